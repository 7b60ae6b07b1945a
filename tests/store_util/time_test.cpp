/*
 * Checks the conversions between millisecond times, ISO text, calendar dates and local month keys.
 * Text is written in whole seconds and read from fixed positions, and a round trip ties the two
 * directions together. Times before 1970 matter most, because the text truncates toward zero while
 * dates are floored to the day. The last test changes the process's time zone and must restore it
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <tuple>

#include "store_util/time.hpp"

namespace {

using namespace store_util;

TEST(TimeText, FromTimeValues) {
    // Milliseconds are dropped, not rounded, so 1768472430123 prints as 10:20:30.000. Years past
    // 9999 simply grow wider than four places.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1500, "1970-01-01T00:00:01.000Z"},
        {-1000, "1969-12-31T23:59:59.000Z"},
        {-1, "1970-01-01T00:00:00.000Z"},    // whole seconds truncate toward zero
        {-1001, "1969-12-31T23:59:59.000Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {1709251199000, "2024-02-29T23:59:59.000Z"},
        {1768472430123, "2026-01-15T10:20:30.000Z"},
        {-62167219200000, "0000-01-01T00:00:00.000Z"},
        {253402300799000, "9999-12-31T23:59:59.000Z"},
        {253402300800000, "10000-01-01T00:00:00.000Z"},
        {-62198755200000, "-001-01-01T00:00:00.000Z"},  // the sign counts toward the four places
    };
    for (auto [ms, text] : cases) EXPECT_EQ(ms_to_iso(ms), text) << ms;
}

TEST(TimeText, ParsesFixedPositions) {
    // The parser needs 19 bytes, does not check which separators stand between the fields, and
    // ignores what follows the seconds. Oversized fields carry: month 13, day 40 of 2026 is 9
    // February 2027, and 99:99:99 adds 4 days 4:40:39, giving 13 February 04:40:39.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"1970-01-01T00:00:00", 0},
        {"1969-12-31T23:59:59.000Z", -1000},
        {"2026-01-15T10:20:30.123Z", 1768472430000},
        {"2026-01-15T10:20:30+02:00", 1768472430000},  // offsets are ignored
        {"2026-01-15 10:20:30", 1768472430000},
        {"2026/01/15T10:20:30", 1768472430000},
        {"2026-13-40T99:99:99.000Z", 1802493639000},  // fields carry over
        {"-001-01-01T00:00:00.000Z", -62198755200000},
        {"2026-+1-15T10:20:30", 1768472430000},       // a sign and one digit is a field
        {"2026-01-15", std::nullopt},
        {"1970-01-01T00:00:0", std::nullopt},           // 18 bytes
        {"2026-1-15T10:20:30.000Z", std::nullopt},      // the fields shift
        {" 2026-01-15T10:20:30", std::nullopt},         // leading space
        {"2026-01-15T10:20:3a", std::nullopt},
        {"2026-01-15T10:20:+", std::nullopt},
        {"2026-01-15T10:20: 1", std::nullopt},
        {"20\xc3\xa9-01-15T10:20:30", std::nullopt},   // a multi-byte character inside a field
        {"", std::nullopt},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(parse_iso_ms(text), ms) << text;
}

TEST(TimeText, RoundTripsWholeSecondsOfYearsZeroTo9999) {
    const int64_t first = -62167219200000, last = 253402300799000;
    // The step is 3652 days plus 1:02:03, so the time of day shifts along with the date over about
    // a thousand samples. It stays a whole number of seconds, as the text keeps no fraction.
    for (int64_t v = first; v <= last; v += 86400000LL * 3652 + 3723000) {
        EXPECT_EQ(parse_iso_ms(ms_to_iso(v)), v) << v;
    }
    // The steps do not land on the last second, so it is checked by itself.
    EXPECT_EQ(parse_iso_ms(ms_to_iso(last)), last);
    EXPECT_EQ(parse_iso_ms(ms_to_iso(first)), first);
}

TEST(TimeText, DaysFromCivil) {
    // Day 0 is 1 March of year 0, which puts a leap day at the end of the counted year. 1 January
    // of year 0 is therefore -60 (31 days of January and 29 of February), and 719468 is the
    // distance to the Unix epoch.
    EXPECT_EQ(days_from_civil(0, 3, 1), 0);
    EXPECT_EQ(days_from_civil(1970, 1, 1), 719468);
    EXPECT_EQ(days_from_civil(0, 1, 1), -60);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 730485);
}

TEST(TimeText, DatesOfTimeValues) {
    struct Case {
        int64_t ms;
        CivilDate date;
    };
    // Exact midnight belongs to the day it begins: -86400000 is still 31 December, and one
    // millisecond earlier is the 30th.
    const Case cases[] = {
        {0, {1970, 1, 1}},
        {-1, {1969, 12, 31}},  // floored to the day, unlike the time text
        {-86400000, {1969, 12, 31}},
        {-86400001, {1969, 12, 30}},
        {951868799999, {2000, 2, 29}},
        {1777593599999, {2026, 4, 30}},
        {1777593600000, {2026, 5, 1}},
    };
    for (const auto& c : cases) {
        auto d = utc_date_of_ms(c.ms);
        EXPECT_EQ(std::tuple(d.year, d.month, d.day), std::tuple(c.date.year, c.date.month, c.date.day)) << c.ms;
    }
    EXPECT_EQ(date_start_ms(1970, 1, 1), 0);
    EXPECT_EQ(date_start_ms(1969, 12, 31), -86400000);
    EXPECT_EQ(date_start_ms(2026, 5, 1), 1777593600000);
    EXPECT_EQ(date_start_ms(2026, 2, 30), date_start_ms(2026, 3, 2));  // days carry over
}

TEST(TimeText, NowIsCurrentTimeText) {
    static const std::regex shape("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.000Z");
    int64_t before = now_ms();
    std::string t = iso_now();
    EXPECT_TRUE(std::regex_match(t, shape)) << t;
    auto parsed = parse_iso_ms(t);
    ASSERT_TRUE(parsed);
    EXPECT_LE(*parsed, now_ms());
    // iso_now cuts to the whole second, so its time may lie before the first reading. If before
    // ended in 500 ms, the text could read 500 ms earlier, hence the rounding down.
    EXPECT_GE(*parsed, before - before % 1000);
}

// The pages read months in the machine's zone: two hours east of UTC, the last two hours of
// February in UTC are already March.
TEST(TimeText, LocalMonthsFollowTheMachinesZone) {
    const char* before = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards before serves just
    // to tell whether TZ was set at all.
    const std::string kept = before ? before : "";
    // POSIX zone text counts westward, so CAT-2 means two hours ahead of UTC. tzset makes the C
    // library take up the change.
    setenv("TZ", "CAT-2", 1);
    tzset();
    const int64_t march_begins = *parse_iso_ms("2026-02-28T22:00:00.000Z");
    EXPECT_EQ(local_month_key(march_begins), "2026-03");
    EXPECT_EQ(local_month_key(march_begins - 1'000), "2026-02");
    // An hour into March and its last local second both lead back to the same start.
    EXPECT_EQ(local_month_start_ms(march_begins + 3'600'000), march_begins);
    EXPECT_EQ(local_month_start_ms(*parse_iso_ms("2026-03-31T21:59:59.000Z")), march_begins);
    // 23:00 UTC is already 01:00 on 1 January in this zone, so the year changes along with the
    // month.
    EXPECT_EQ(local_month_key(*parse_iso_ms("0999-12-31T23:00:00.000Z")), "1000-01");
    // Many times, newest first and back again, each in its month as local_month_key puts it.
    LocalMonths months;
    // One LocalMonths object serves the whole list, which crosses month ends in both directions,
    // so a month wrongly carried over from an earlier call would show.
    for (const char* at : {"2026-03-31T21:59:59.000Z", "2026-03-31T22:00:00.000Z", "2026-03-01T00:00:00.000Z",
                           "2026-02-28T21:59:59.999Z", "2026-02-28T22:00:00.000Z", "2025-12-31T22:00:00.000Z",
                           "2026-04-30T21:59:59.999Z"}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(months.key(*parse_iso_ms(at)), local_month_key(*parse_iso_ms(at)));
    }
    // An unset TZ is removed again, not left as an empty string. The checks above are EXPECTs,
    // which do not return early, so a failed one still reaches this restore.
    if (before) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
