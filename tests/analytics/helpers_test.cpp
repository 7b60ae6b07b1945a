// The pure rules under every analytics figure: a document's time, the text test, month
// bounds, the period of a range, the trend's months, numbers read from stored fields, money
// texts and progress figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "analytics/service.hpp"
#include "store_util/time.hpp"

namespace {

namespace an = analytics::service;
using boost::json::object;

// The result is read without a check, so the text given must be a valid time.
int64_t at(std::string_view iso) { return *store_util::parse_iso_ms(iso); }
std::string iso(int64_t ms) { return store_util::ms_to_iso(ms); }

TEST(DocWhen, TheFirstReadableTimeOfCompletedCreatedDate) {
    // The times are tried in the order completedAt, createdAt, date, and the first readable text
    // wins; 0 stands for none. A number, null or a bare day such as 2026-01-15 does not read. An
    // offset is not applied: 02:02:02+03:00 counts as 02:02:02 UTC.
    const std::pair<object, int64_t> cases[] = {
        {object{{"completedAt", "soon"}, {"createdAt", "2026-03-04T10:00:00.000Z"}, {"date", "2026-01-01T00:00:00.000Z"}},
         at("2026-03-04T10:00:00Z")},
        {object{{"completedAt", "2026-05-01T08:00:00Z"}, {"createdAt", "2026-03-04T10:00:00.000Z"}},
         at("2026-05-01T08:00:00Z")},
        {object{{"createdAt", 1767225600000}}, 0},
        {object{{"createdAt", nullptr}, {"date", "2026-02-02T02:02:02+03:00"}}, at("2026-02-02T02:02:02Z")},
        {object{{"date", "2026-01-15"}}, 0},
        {object{}, 0},
    };
    for (const auto& [doc, want] : cases) EXPECT_EQ(an::doc_when_ms(doc), want) << boost::json::serialize(doc);
}

TEST(FieldContains, AsciiCaseFoldedSubstringOfATextField) {
    // Both sides are folded, so "ON FE" is found inside "Tuition Fees". A field that holds a
    // number has no text to search, so 7 does not match "7".
    const object doc{{"paymentType", "Tuition Fees"}, {"paymentTypeId", 7}, {"name", "ÉCOLE School"}};
    EXPECT_TRUE(an::field_contains(doc, "paymentType", "tuition"));
    EXPECT_TRUE(an::field_contains(doc, "paymentType", "ON FE"));
    EXPECT_TRUE(an::field_contains(doc, "paymentType", ""));
    EXPECT_FALSE(an::field_contains(doc, "paymentTypeId", "7"));
    EXPECT_FALSE(an::field_contains(doc, "missing", ""));
    EXPECT_TRUE(an::field_contains(doc, "name", "school"));
    EXPECT_FALSE(an::field_contains(doc, "name", "école"));  // only A-Z fold
}

TEST(MonthBounds, InclusiveUtcWindowsAcrossLeapYearsYearEndsAndTheEpoch) {
    const struct {
        int64_t year, month;
        std::string first, last;
    } cases[] = {
        {2024, 2, "2024-02-01T00:00:00.000Z", "2024-02-29T23:59:59.000Z"},
        {2025, 12, "2025-12-01T00:00:00.000Z", "2025-12-31T23:59:59.000Z"},
        {2023, 2, "2023-02-01T00:00:00.000Z", "2023-02-28T23:59:59.000Z"},
    };
    for (const auto& c : cases) {
        auto [first, last] = an::month_bounds_ms(c.year, c.month);
        EXPECT_EQ(iso(first), c.first);
        EXPECT_EQ(iso(last), c.last);  // the text drops the milliseconds
        // Checked on the number because the text cannot show it. This suits months after 1970: a
        // negative time has a negative remainder, as -1 % 1000 is -1.
        EXPECT_EQ(last % 1000, 999);
    }
    // December 1969 ends one millisecond before the epoch and January 1970 starts on it, so the
    // windows meet with no gap.
    EXPECT_EQ(an::month_bounds_ms(1969, 12).second, -1);
    EXPECT_EQ(an::month_bounds_ms(1970, 1).first, 0);
}

TEST(ReportPeriod, EachRangeAtAFixedDay) {
    const int64_t march10 = at("2026-03-10T15:30:00Z");
    const int64_t may20 = at("2026-05-20T01:00:00Z");
    const int64_t end10 = at("2026-03-10T23:59:59Z") + 999;
    // Today is one of the days counted: 7d on 10 March starts on 4 March, 30d on 9 February. 90d
    // and 12m start on the first of a month, three and twelve months back, so 20 May gives 1
    // February. An unknown range such as "30D" works as 30d.
    const struct {
        std::string_view range;
        int64_t now;
        std::string start;
        int months;
    } cases[] = {
        {"7d", march10, "2026-03-04T00:00:00.000Z", 6},    {"30d", march10, "2026-02-09T00:00:00.000Z", 6},
        {"30D", march10, "2026-02-09T00:00:00.000Z", 6},   {"", march10, "2026-02-09T00:00:00.000Z", 6},
        {"90d", may20, "2026-02-01T00:00:00.000Z", 3},     {"12m", may20, "2025-05-01T00:00:00.000Z", 12},
        {"90d", at("2026-02-03T00:00:00Z"), "2025-11-01T00:00:00.000Z", 3},
    };
    for (const auto& c : cases) {
        auto p = an::report_period(c.range, c.now);
        EXPECT_EQ(iso(p.start_ms), c.start) << c.range;
        EXPECT_EQ(p.trend_months, c.months) << c.range;
    }
    // The period runs to the last millisecond of the current day, not to the moment of asking.
    EXPECT_EQ(an::report_period("7d", march10).end_ms, end10);
    // A term that ends after today stops at today; one that starts later is an empty period.
    auto term = an::report_period("term", march10, at("2026-01-05T00:00:00Z"), at("2026-04-30T00:00:00Z"));
    EXPECT_EQ(term.start_ms, at("2026-01-05T00:00:00Z"));
    EXPECT_EQ(term.end_ms, end10);
    EXPECT_EQ(term.trend_months, 3);
    // A term already over keeps its own end.
    auto ended = an::report_period("term", march10, at("2025-09-01T00:00:00Z"), at("2025-12-20T00:00:00Z"));
    EXPECT_EQ(ended.end_ms, at("2025-12-20T00:00:00Z"));
}

TEST(TrendMonths, LabelsAndWindowsOldestFirst) {
    auto labels = [](const std::vector<an::TrendMonth>& months) {
        std::vector<std::string> out;
        for (const auto& m : months) out.push_back(m.label);
        return out;
    };
    // The current month is one of the six, so March 2026 reaches back to October 2025.
    EXPECT_EQ(labels(an::trend_months(at("2026-03-10T00:00:00Z"), 6)),
              (std::vector<std::string>{"Oct 25", "Nov 25", "Dec 25", "Jan 26", "Feb 26", "Mar 26"}));
    EXPECT_EQ(labels(an::trend_months(at("2026-05-20T00:00:00Z"), 3)), (std::vector<std::string>{"Mar 26", "Apr 26", "May 26"}));
    auto year = an::trend_months(at("2026-05-20T00:00:00Z"), 12);
    EXPECT_EQ(year.front().label, "Jun 25");
    EXPECT_EQ(year.back().label, "May 26");
    EXPECT_EQ(an::trend_months(at("2005-01-31T23:00:00Z"), 1).front().label, "Jan 05");
    // Each window starts a millisecond after the one before it ends, so a record falls neither in
    // two months nor in a gap.
    for (size_t i = 1; i < year.size(); ++i) EXPECT_EQ(year[i].first_ms, year[i - 1].last_ms + 1);
}

TEST(NumericValue, NumbersAndWholeDecimalTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    // The whole text must be a number: a space, a comma or an unfinished exponent makes it 0.
    // "nan" is 0 as well, but infinity is let through, and 1e400 overflows to it.
    const std::pair<boost::json::value, double> cases[] = {
        {12, 12.0},       {-4.25, -4.25},   {"250.5", 250.5}, {"-40", -40.0},  {"+3", 3.0},
        {"1e3", 1000.0},  {".5", 0.5},      {"250,5", 0.0},   {"abc", 0.0},    {" 250", 0.0},
        {"250 ", 0.0},    {"", 0.0},        {"1e", 0.0},      {"0x10", 0.0},   {"nan", 0.0},
        {"inf", inf},     {"-Infinity", -inf}, {"1e400", inf}, {true, 0.0},    {nullptr, 0.0},
        {boost::json::array{1}, 0.0},
    };
    for (const auto& [v, want] : cases)
        EXPECT_EQ(an::numeric_value(object{{"amount", v}}, "amount"), want) << boost::json::serialize(v);
    EXPECT_EQ(an::numeric_value(object{}, "amount"), 0.0);
}

TEST(MoneyAndProgress, TwoDecimalsAndClampedRoundedPercentages) {
    // 0.125 is exact in binary, so it lies midway between two cents and goes to the even one,
    // 0.12.
    const std::pair<double, std::string> money[] = {
        {0.0, "0.00"}, {1250.5, "1250.50"}, {-40.0, "-40.00"}, {-1000.0, "-1000.00"}, {0.125, "0.12"}, {1e7, "10000000.00"},
    };
    for (const auto& [amount, want] : money) EXPECT_EQ(an::money_text(amount), want);
    // Halves go up: 500 of 100000 is 0.5 percent and gives 1, while 99.499 gives 99. Results stay
    // within 0 and 100, with NaN as 0 and infinity as 100.
    const struct {
        double value, target;
        int64_t want;
    } progress[] = {
        {500, 100000, 1},  {99499, 100000, 99}, {150000, 100000, 100}, {-1000, 50000, 0}, {1, 200, 1},
        {15, 1000, 2},     {3, 200, 2},         {0, 10, 0},            {std::nan(""), 10, 0},
        {std::numeric_limits<double>::infinity(), 10, 100},
    };
    for (const auto& c : progress) EXPECT_EQ(an::progress(c.value, c.target), c.want) << c.value << "/" << c.target;
}

}  // namespace
