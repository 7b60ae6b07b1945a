// The grade a recorded score gets from the school's grading settings: its own bands first,
// with their tolerance, then the built-in scale of its grading system.
#include "exams/grades.hpp"
#include "exams_fixture.hpp"

namespace exams_tests {
namespace {

class Grades : public ExamsTest {
protected:
    // The grade a score out of `max_score` is stored with, under these settings (null: none stored).
    std::string grade(const value& settings, value score, value max_score) {
        if (settings.is_null()) put("school_settings", array{});
        else put("school_settings", array{settings});
        put(kExams, array{object{{"_id", "e1"}, {"orgId", org_}, {"title", "Test"}, {"maxScore", std::move(max_score)}}});
        put(kResults, array{});
        auto r = record("e1", "s1", std::move(score));
        return r.is_object() ? std::string(r.at("grade").as_string()) : "<failed>";
    }
    object settings(value system, value scale = nullptr) {
        object s{{"orgId", org_}};
        if (!system.is_null()) s["gradingSystem"] = std::move(system);
        if (!scale.is_null()) s["gradingScale"] = std::move(scale);
        return s;
    }
};

object band(value min, value max, value grade, value points = nullptr) {
    object b;
    if (!min.is_null()) b["min"] = std::move(min);
    if (!max.is_null()) b["max"] = std::move(max);
    if (!grade.is_null()) b["grade"] = std::move(grade);
    if (!points.is_null()) b["points"] = std::move(points);
    return b;
}

TEST_F(Grades, TheSchoolsBandsAndTheBuiltInScales) {
    const array ab{band(80, 100, "A", 4), band(70, 79, "B", 3)};
    struct Case {
        value settings;
        value score, max;
        std::string grade;
    };
    const Case cases[] = {
        // No settings: the letter scale, inclusive thresholds without tolerance.
        {nullptr, 85, 100, "A"},
        {nullptr, 80, 100, "A"},
        {nullptr, 79.99, 100, "B"},
        {nullptr, 4, 5, "A"},  // 4 / 5 * 100 is exactly 80
        {nullptr, 50, 100, "D"},
        {nullptr, 49.99, 100, "F"},
        {nullptr, -3, 100, "F"},
        {nullptr, 120, 100, "A"},
        // A maximum of 0 or below, whatever the settings.
        {nullptr, 0, 0, "N/A"},
        {settings("percentage", array{band(0, 100, "X")}), 5, 0.0, "N/A"},
        {settings("gpa_4"), 5, -5, "N/A"},
        // "percentage": no decimals, halves to even.
        {settings("percentage"), 33, 40, "82%"},  // 82.5
        {settings("percentage"), 7, 8, "88%"},    // 87.5
        {settings("percentage"), 1, 3, "33%"},
        {settings("percentage"), 45, 50, "90%"},
        {settings("percentage"), -10, 100, "-10%"},
        {settings("percentage"), 120, 100, "120%"},
        {settings("gpa_4"), 65, 100, "2.0"},
        {settings("gpa_4"), 45, 100, "0.0"},
        {settings("gpa_4"), 80, 100, "4.0"},
        {settings("gpa_5"), 45, 100, "1.0"},
        {settings("gpa_5"), 39, 100, "0.0"},
        {settings("gpa_5"), 95, 100, "5.0"},
        {settings("letter"), 61, 100, "C"},
        {settings(nullptr), 71, 100, "B"},  // settings without a system grade by letter
        {settings(5), 71, 100, "B"},
        // Another name is another system: letters, for want of a holding band.
        {settings("GPA_4"), 65, 100, "C"},
        {settings(" gpa_4"), 65, 100, "C"},
        {settings("gpa"), 65, 100, "C"},
        // The school's bands, tolerance 0.0001 beyond either bound.
        {settings("gpa_4", ab), 85, 100, "A (4.0)"},
        {settings("gpa_4", ab), 79.00005, 100, "B (3.0)"},
        {settings("gpa_4", ab), 79.0002, 100, "3.0"},  // between the bands: the built-in scale
        {settings("gpa_4", ab), 79.5, 100, "3.0"},
        {settings("gpa_4", ab), 69.99995, 100, "B (3.0)"},
        {settings("gpa_4", ab), 120, 100, "4.0"},  // above every band
        {settings("gpa_5", ab), 120, 100, "5.0"},
        {settings("percentage", ab), 120, 100, "120%"},
        {settings("letter", ab), 85, 100, "A"},  // points only under a gpa system
        {settings("gpa", ab), 85, 100, "A (4.0)"},
        {settings("gpa_5", array{band(nullptr, nullptr, nullptr, 3.5)}), 10, 100, "? (3.5)"},
        {settings("gpa_5", array{band(nullptr, nullptr, nullptr, "3.5")}), 10, 100, "?"},
        {settings("gpa_4", array{band(0, 100, "P", 3.25)}), 10, 100, "P (3.2)"},
        {settings("letter", array{band(0, 100, 7)}), 10, 100, "?"},
        {settings("letter", array{5}), 10, 100, "?"},  // an element that is no object spans 0 to 100
        {settings("letter", array{band(60, 100, "Early"), band(50, 100, "Late")}), 70, 100, "Early"},
        {settings("letter", array{band("60", "100", "Text bounds")}), 30, 100, "Text bounds"},  // 0 to 100
        {settings("letter", array{band(-1e300, 1e300, "Wide")}), -5, 100, "Wide"},
        // A scale that is no array, or an empty one, is none.
        {settings("gpa_4", object{{"min", 0}, {"max", 100}, {"grade", "X"}}), 65, 100, "2.0"},
        {settings("gpa_4", array{}), 65, 100, "2.0"},
        {settings("gpa_4", "A-F"), 65, 100, "2.0"},
        // The exam's maximum when it is a number, else 100.
        {nullptr, 55, "50", "D"},
        {nullptr, 55, nullptr, "D"},
        {nullptr, 55, 50, "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grade(c.settings, c.score, c.max), c.grade)
            << json::to_string(c.settings) << " " << json::to_string(c.score) << "/" << json::to_string(c.max);
}

TEST_F(Grades, OnlyTheOrganisationsFirstSettingsCount) {
    put("school_settings", array{object{{"orgId", kOtherOrg}, {"gradingSystem", "gpa_5"}},
                                 object{{"companyId", org_}, {"gradingSystem", "percentage"}},
                                 object{{"orgId", org_}, {"gradingSystem", "gpa_4"}}});
    put(kExams, array{object{{"_id", "e1"}, {"orgId", org_}, {"title", "Test"}, {"maxScore", 40}}});
    EXPECT_EQ(record("e1", "s1", 33).at("grade"), "82%");
    // Unreadable settings are none: the letter scale.
    testing_support::write_file(file_of("school_settings"), "not a sealed collection");
    EXPECT_EQ(record("e1", "s1", 33).at("grade"), "A");
}

TEST(GradeForScore, ReadsNoSettingsAsTheLetterScale) {
    EXPECT_EQ(school::grades::grade_for_score(nullptr, 59.999, 100), "D");
    EXPECT_EQ(school::grades::grade_for_score(nullptr, 1, 0), "N/A");
    const boost::json::object gpa{{"gradingSystem", "gpa_4"}, {"gradingScale", boost::json::array{}}};
    EXPECT_EQ(school::grades::grade_for_score(&gpa, 70, 100), "3.0");
}

}  // namespace
}  // namespace exams_tests
