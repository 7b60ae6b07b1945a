/*
 * Turns a score and its maximum into the text of a grade. grade_for_score works out the
 * percentage, tries the school's own bands through from_scale, and goes on to a built-in scale
 * when no band holds it. exam_grade_for_score only fetches the organisation's settings and hands
 * them to it.
 */
#include "exams/grades.hpp"

#include <cstdio>

#include "exams/exams.hpp"
#include "school/common.hpp"

namespace school::grades {

namespace js = boost::json;
using common::number_of;
using common::opt_text_of;

namespace {

// A band holds a percentage within this much beyond either bound.
constexpr double kTolerance = 0.0001;

// Rounded to `decimals` places, halves to the even neighbour (printf rounds the exact binary value).
std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The first fitting band in stored order wins: with 70 to 80 listed before 80 to 100, exactly 80
// gets the lower band's grade. With 70 to 79 and 80 to 100, 79.5 fits neither and nullopt sends it
// to the built-in scale.
std::optional<std::string> from_scale(const js::array& scale, std::string_view system, double pct) {
    const bool shows_points = system.starts_with("gpa");
    static const js::object kNoKeys;
    for (const auto& element : scale) {
        // An element that is not an object reads as a band without keys, so the defaults below
        // apply: 0 to 100, with the grade "?".
        const auto& band = element.is_object() ? element.get_object() : kNoKeys;
        double low = number_of(band, "min").value_or(0.0);
        double high = number_of(band, "max").value_or(100.0);
        if (!(pct + kTolerance >= low && high + kTolerance >= pct)) continue;
        std::string grade(opt_text_of(band, "grade").value_or("?"));
        if (auto points = number_of(band, "points"); points && shows_points)
            grade.append(" (").append(fixed(*points, 1)).append(")");
        return grade;
    }
    return std::nullopt;
}

// Points from the thresholds 80, 70, 60, 50, 40 downwards, inclusive and without tolerance.
std::string points_from(double pct, const double (&points)[5]) {
    // Floors run from high to low, so the first one reached decides: 65 under gpa_5 reaches 60,
    // the third, and gives "3.0".
    constexpr double kFloors[] = {80, 70, 60, 50, 40};
    for (size_t i = 0; i < 5; ++i)
        if (pct >= kFloors[i]) return fixed(points[i], 1);
    return fixed(0.0, 1);
}

std::string letter(double pct) {
    if (pct >= 80) return "A";
    if (pct >= 70) return "B";
    if (pct >= 60) return "C";
    if (pct >= 50) return "D";
    return "F";
}

}  // namespace

std::string grade_for_score(const js::object* settings, double score, double maximum) {
    // Also keeps the division below from having a zero divisor.
    if (maximum <= 0) return "N/A";
    double pct = score / maximum * 100.0;
    if (!settings) return letter(pct);

    std::string_view system = opt_text_of(*settings, "gradingSystem").value_or("letter");
    if (const auto* scale = common::array_of(*settings, "gradingScale"); scale && !scale->empty())
        if (auto grade = from_scale(*scale, system, pct)) return *grade;

    if (system == "gpa_4") return points_from(pct, {4, 3, 2, 1, 0});
    if (system == "gpa_5") return points_from(pct, {5, 4, 3, 2, 1});
    if (system == "percentage") return fixed(pct, 0) + "%";
    return letter(pct);
}

std::string exam_grade_for_score(const AppState& app, std::string_view org, double score, double maximum) {
    auto settings = exams::load_settings_for_org(app, org);
    return grade_for_score(settings ? &*settings : nullptr, score, maximum);
}

}  // namespace school::grades
