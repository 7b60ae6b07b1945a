/*
 * Checks how a school's current term is worked out from its settings and one instant in UTC
 * milliseconds. The small builders turn dates into instants and calendar entries into a settings
 * object, which goes to resolve_school_term; a usable calendar decides there, and otherwise
 * default_term_for_structure divides the year. Two tables go below that path, to the default terms
 * and to parse_ymd, which reads the calendar's dates. The instant is passed in each time, so the
 * results don't depend on the day the tests run.
 */
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "school/school_term.hpp"
#include "store_util/time.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using namespace school::school_term;

// The time value of a time text; "+999" style offsets are added by the callers.
int64_t at(std::string_view iso) { return *store_util::parse_iso_ms(iso); }
// Midnight UTC at the start of the date. A term's last millisecond is therefore written as the
// next day's value less one.
int64_t day(std::string_view date) { return at(std::string(date) + "T00:00:00Z"); }

// Sets neither _id nor isCurrent, so the resolver generates the id; tests that need those keys add
// them afterwards.
object entry(std::string_view name, std::string_view start, std::string_view end) {
    return object{{"name", name}, {"startDate", start}, {"endDate", end}};
}
// Leaves termStructure out, so a calendar that is discarded falls back to the three-term year and
// a "T" id.
object with_calendar(array calendar) { return object{{"academicCalendar", std::move(calendar)}}; }

TEST(SchoolTerm, DefaultTermAsJson) {
    auto term = resolve_school_term(nullptr, at("2026-02-10T12:00:00Z"));
    // Comparing the whole text pins the key order as well as the values. 1777593599999 is
    // 1767225600000 plus the 120 days of January to April, less one millisecond.
    EXPECT_EQ(json::to_string(term_to_json(term)),
              "{\"id\":\"2026-T1\",\"label\":\"Term 1 \u00b7 Jan\u2013Apr 2026\",\"shortLabel\":\"T1 2026\","
              "\"startMs\":1767225600000,\"endMs\":1777593599999,\"startDate\":\"2026-01-01\","
              "\"endDate\":\"2026-04-30\"}");
    // The end is inclusive: the last millisecond of 30 April still belongs to the term.
    EXPECT_EQ(term.endMs, day("2026-05-01") - 1);
}

TEST(SchoolTerm, DefaultTermsOfEachStructure) {
    struct Case {
        const char* structure;
        int64_t now;
        const char *id, *label, *short_label, *start, *end;
    };
    // Several instants sit on a boundary. 2026-06-30T23:59:59 plus 999 ms is still S1, and one
    // millisecond later S2 begins. A structure that isn't recognised, a capitalised one included,
    // gives three terms.
    const Case cases[] = {
        {"semesters", at("2026-06-30T23:59:59Z") + 999, "2026-S1", "Semester 1 \u00b7 Jan\u2013Jun 2026", "S1 2026",
         "2026-01-01", "2026-06-30"},
        {"semesters", at("2026-07-01T00:00:00Z"), "2026-S2", "Semester 2 \u00b7 Jul\u2013Dec 2026", "S2 2026",
         "2026-07-01", "2026-12-31"},
        {"trimesters", at("2026-04-30T23:59:59Z"), "2026-TRI1", "Trimester 1 \u00b7 Jan\u2013Apr 2026", "Tri1 2026",
         "2026-01-01", "2026-04-30"},
        {"trimesters", at("2026-05-01T00:00:00Z"), "2026-TRI2", "Trimester 2 \u00b7 May\u2013Aug 2026", "Tri2 2026",
         "2026-05-01", "2026-08-31"},
        {"trimesters", at("2026-12-31T23:59:59Z"), "2026-TRI3", "Trimester 3 \u00b7 Sep\u2013Dec 2026", "Tri3 2026",
         "2026-09-01", "2026-12-31"},
        {"terms", at("2026-08-31T12:00:00Z"), "2026-T2", "Term 2 \u00b7 May\u2013Aug 2026", "T2 2026", "2026-05-01",
         "2026-08-31"},
        {"terms", at("2027-09-01T00:00:00Z"), "2027-T3", "Term 3 \u00b7 Sep\u2013Dec 2027", "T3 2027", "2027-09-01",
         "2027-12-31"},
        {"Semesters", at("2026-07-01T00:00:00Z"), "2026-T2", "Term 2 \u00b7 May\u2013Aug 2026", "T2 2026", "2026-05-01",
         "2026-08-31"},  // compared exactly
        {"quarters", at("2026-01-01T00:00:00Z"), "2026-T1", "Term 1 \u00b7 Jan\u2013Apr 2026", "T1 2026", "2026-01-01",
         "2026-04-30"},
    };
    for (const auto& c : cases) {
        auto json = term_to_json(default_term_for_structure(c.structure, c.now));
        // Names the row in a failure message, since the checks below look alike for all rows.
        SCOPED_TRACE(std::string(c.structure) + " " + std::to_string(c.now));
        EXPECT_EQ(json.at("id"), c.id);
        EXPECT_EQ(json.at("label"), c.label);
        EXPECT_EQ(json.at("shortLabel"), c.short_label);
        EXPECT_EQ(json.at("startDate"), c.start);
        EXPECT_EQ(json.at("endDate"), c.end);
        EXPECT_EQ(json.at("startMs"), day(c.start));
        // The end date counts as a full day: 2026-06-30 gives its own midnight plus 86400000, less
        // one.
        EXPECT_EQ(json.at("endMs"), day(c.end) + 86400000 - 1);
    }
}

// No settings, no calendar, an empty one and one that isn't a list all lead to the term structure.
// The same object is changed step by step, so "semesters" stays in force until the last change.
TEST(SchoolTerm, SettingsWithoutACalendarUseTheirStructure) {
    const int64_t now = at("2026-03-01T00:00:00Z");
    EXPECT_EQ(resolve_school_term(nullptr, now).id, "2026-T1");
    object s{{"termStructure", "semesters"}};
    EXPECT_EQ(resolve_school_term(&s, now).id, "2026-S1");
    s["academicCalendar"] = array{};
    EXPECT_EQ(resolve_school_term(&s, now).id, "2026-S1");
    s["academicCalendar"] = "not a list";
    EXPECT_EQ(resolve_school_term(&s, now).id, "2026-S1");
    s["termStructure"] = 7;  // not text: three terms
    EXPECT_EQ(resolve_school_term(&s, now).id, "2026-T1");
}

TEST(SchoolTerm, OneCalendarTermStaysCurrentAfterItEnds) {
    auto s = with_calendar(array{entry("Term 1 2026", "2026-01-05", "2026-04-10")});
    auto inside = resolve_school_term(&s, at("2026-04-10T23:59:59Z") + 999);
    // A generated id joins the entry's position in the list and its start in milliseconds, here
    // cal-0-1767571200000.
    EXPECT_EQ(inside.id, "cal-0-" + std::to_string(day("2026-01-05")));
    EXPECT_EQ(inside.label, "Term 1 2026");
    EXPECT_EQ(inside.shortLabel, "Term 1");
    EXPECT_EQ(inside.startMs, day("2026-01-05"));
    EXPECT_EQ(inside.endMs, day("2026-04-11") - 1);
    // One millisecond past the end date, no entry contains the instant, none is marked current and
    // none lies ahead, so the last rule applies.
    auto after = resolve_school_term(&s, at("2026-04-11T00:00:00Z"));
    EXPECT_EQ(after.id, inside.id);  // the latest-ending term
}

// The rules are tried in order: an entry containing now, one marked current, the nearest one
// ahead, then the latest to end. Each row leaves the earlier rules without a match, so that the
// rule it names decides.
TEST(SchoolTerm, ChoosingAmongCalendarTerms) {
    // Gives each entry its own _id, which the resolver returns unchanged, so a row can name its
    // winner by a letter.
    auto e = [](std::string_view id, std::string_view start, std::string_view end, bool current = false) {
        object o = entry("T " + std::string(id), start, end);
        o["_id"] = id;
        if (current) o["isCurrent"] = true;
        return o;
    };
    const int64_t now = at("2026-06-15T10:00:00Z");
    struct Case {
        const char* what;
        array calendar;
        const char* chosen;
    };
    // Ties matter too. With two entries containing now, the first listed wins. In the row for the
    // latest ending, a and b both end on 2026-05-01 and b, listed second, is chosen.
    const Case cases[] = {
        {"the first containing now", array{e("a", "2026-01-01", "2026-03-31"), e("b", "2026-06-01", "2026-07-31"),
                                           e("c", "2026-06-10", "2026-06-20")},
         "b"},
        {"else the first current one", array{e("a", "2026-01-01", "2026-03-31"), e("b", "2026-01-01", "2026-02-01", true),
                                             e("c", "2027-01-01", "2027-03-01", true)},
         "b"},
        {"else the earliest ahead", array{e("a", "2026-09-01", "2026-12-01"), e("b", "2026-07-01", "2026-08-01"),
                                          e("c", "2026-07-01", "2026-07-15")},
         "b"},
        {"else the latest ending", array{e("a", "2026-01-01", "2026-05-01"), e("b", "2025-01-01", "2026-05-01"),
                                         e("c", "2026-02-01", "2026-04-01")},
         "b"},
        {"an end before the start is skipped", array{e("a", "2026-07-01", "2026-06-01"), e("b", "2026-06-01", "2026-06-30")},
         "b"},
        {"isCurrent must be true itself",
         array{[&] {
                   auto o = e("a", "2026-01-01", "2026-02-01");
                   // If the text "true" counted, a would win as the current entry. Instead b wins,
                   // because it ends on 2026-04-01 and a on 2026-02-01.
                   o["isCurrent"] = "true";
                   return o;
               }(),
               e("b", "2026-03-01", "2026-04-01")},
         "b"},
    };
    for (const auto& c : cases) {
        auto s = with_calendar(c.calendar);
        EXPECT_EQ(resolve_school_term(&s, now).id, c.chosen) << c.what;
    }
}

TEST(SchoolTerm, AnUnreadableDateDiscardsTheCalendar) {
    // This instant lies inside Term 1, so a default id in the answer shows that one bad entry made
    // the resolver drop the good one as well.
    const int64_t now = at("2026-02-01T00:00:00Z");
    auto s = with_calendar(array{entry("Term 1", "2026-01-05", "2026-04-10"), entry("Term 2", "2026-13-01", "2026-08-01")});
    EXPECT_EQ(resolve_school_term(&s, now).id, "2026-T1");
    s = with_calendar(array{entry("Term 1", "2026-01-05", "2026-04-10"), object{{"name", "Term 2"}, {"startDate", "2026-05-01"}}});
    EXPECT_EQ(resolve_school_term(&s, now).id, "2026-T1");  // a missing date too
    // An entry without a name is passed over, bad dates and all.
    s = with_calendar(array{entry("  ", "x", "y"), 42, entry("Term 1", "2026-01-05", "2026-04-10")});
    // The position counts the elements passed over: the blank name is 0, the number 42 is 1, and
    // Term 1 is 2.
    EXPECT_EQ(resolve_school_term(&s, now).id, "cal-2-" + std::to_string(day("2026-01-05")));
    // Every element skipped: the structure's default term.
    s = with_calendar(array{entry("Backwards", "2026-05-01", "2026-04-01")});
    // Set after with_calendar, which builds a new object and would lose the key.
    s["termStructure"] = "trimesters";
    EXPECT_EQ(resolve_school_term(&s, now).id, "2026-TRI1");
}

TEST(SchoolTerm, CalendarIdsAndLabels) {
    auto s = with_calendar(array{entry("a", "2020-01-01", "2020-01-02"), entry("b", "2020-01-03", "2020-01-04"),
                                 entry("Before", "1969-12-31", "1969-12-31")});
    // -1 is the last millisecond of 1969-12-31. The first dash ends the position and the second is
    // the minus sign of a start before 1970.
    EXPECT_EQ(resolve_school_term(&s, -1).id, "cal-2--86400000");
    struct Case {
        const char *name, *label, *short_label;
    };
    // The label is the trimmed name with its inner white space kept. The short label joins the
    // first two words with one space, and a single long word is cut to 12 characters.
    const Case cases[] = {
        {"Michaelmas", "Michaelmas", "Michaelmas"},           // one word of 10 letters
        {"Autumn Term Two", "Autumn Term Two", "Autumn Term"},  // the first two words
        {"Extraordinarily", "Extraordinarily", "Extraordinar"}, // 15 letters: the first 12
        {"  Term\t\u3000 1  ", "Term\t\u3000 1", "Term 1"},      // Unicode white space trims and splits
        {"\u00c9t\u00e9-trimestre", "\u00c9t\u00e9-trimestre", "\u00c9t\u00e9-trimestr"},  // code points, not bytes
    };
    for (const auto& c : cases) {
        auto one = with_calendar(array{entry(c.name, "2026-01-01", "2026-12-31")});
        one.at("academicCalendar").as_array()[0].as_object()["_id"] = "";  // empty: a generated id
        // Instant 0 is in 1970, so the only entry is chosen as the nearest one ahead.
        auto t = resolve_school_term(&one, 0);
        EXPECT_EQ(t.label, c.label);
        EXPECT_EQ(t.shortLabel, c.short_label);
        EXPECT_EQ(t.id, "cal-0-" + std::to_string(day("2026-01-01")));
    }
    auto kept = with_calendar(array{object{{"_id", " x "}, {"name", "T"}, {"startDate", "2026-01-01"}, {"endDate", "2026-01-02"}}});
    EXPECT_EQ(resolve_school_term(&kept, 0).id, " x ");  // taken as stored
}

TEST(SchoolTerm, ReadingCalendarDates) {
    struct Case {
        std::string_view text;
        std::optional<std::tuple<int64_t, int64_t, int64_t>> date;
    };
    // Text is trimmed and cut to 10 bytes before it is split into numbers. The month must be 1 to
    // 12 and the day 1 to 31, whatever the month's length.
    const Case cases[] = {
        {"2026-01-05", std::tuple(2026, 1, 5)},
        {"  2026-01-05 \n", std::tuple(2026, 1, 5)},
        {"2026-1-5", std::tuple(2026, 1, 5)},
        {"2026-01-05T08:00:00Z", std::tuple(2026, 1, 5)},  // the first 10 bytes
        {"2026-02-30", std::tuple(2026, 2, 30)},           // runs on into March
        {"+2026-01-05", std::nullopt},                     // 10 bytes: "+2026-01-0" then a day of 0
        {"+2026-1-05", std::tuple(2026, 1, 5)},
        {"2026-01-05-extra", std::tuple(2026, 1, 5)},
        {"2026-00-10", std::nullopt},
        {"2026-01-32", std::nullopt},
        {"2026-01", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"2026--1-05", std::nullopt},
        {"2026-01-0\u00e9", std::nullopt},  // the tenth byte ends inside a character
        {"2026-01-1a", std::nullopt},
        {"2026-+1-05", std::tuple(2026, 1, 5)},
    };
    for (const auto& c : cases) {
        auto d = parse_ymd(c.text);
        if (!c.date) {
            EXPECT_FALSE(d) << c.text;
            // The checks below dereference the date, so a refused text must stop here.
            continue;
        }
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(std::tuple(d->year, d->month, d->day), *c.date) << c.text;
    }
    auto s = with_calendar(array{entry("Feb", "2026-02-30", "2026-03-05")});
    // February 2026 has 28 days, so day 30 lands two days later, on 2 March.
    EXPECT_EQ(resolve_school_term(&s, 0).startMs, day("2026-03-02"));
}

}  // namespace
