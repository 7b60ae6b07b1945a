// The attendance register's commands: marks recorded as upserts by student, date and class,
// a register saved in one write, the list, and the figures of a day and of the current term.
#include "school/school_fixture.hpp"
#include "school/common.hpp"
#include "school/school_term.hpp"
#include "support/accounts.hpp"

namespace school_tests {
namespace {

// Runs the register's commands through the fixture's session and checks both their answers and the
// stored collection. The helpers wrap arguments in the shape a command takes: data() gives the
// result of a call that must succeed, error() the message of one that is refused, and rejected()
// covers arguments the command cannot read at all. Tests that need marks the commands would not
// produce, such as another school's or one with a numeric date, write the collection directly with
// put(); file() reads it back. Stored order matters in many checks, since matching takes the first
// fit and lists are compared by position.
constexpr std::string_view kMarks = "school_attendance";

class Attendance : public SchoolTest {
protected:
    value upsert(value input) { return data("attendance_upsert_cmd", object{{"input", std::move(input)}}); }
    std::string upsert_error(value input) { return error("attendance_upsert_cmd", object{{"input", std::move(input)}}); }
    value bulk(array entries) { return data("attendance_bulk_upsert_cmd", object{{"entries", std::move(entries)}}); }
    std::string bulk_error(array entries) {
        return error("attendance_bulk_upsert_cmd", object{{"entries", std::move(entries)}});
    }
    // The default sends an explicit null, which must act like no filter at all.
    value list(value filters = nullptr) { return data("attendance_get_cmd", object{{"filters", std::move(filters)}}); }
    // A null class counts the marks of all classes together; a text limits the figures to that
    // class.
    value day(std::string_view date, value class_id = nullptr) {
        return data("attendance_get_stats_cmd", object{{"date", date}, {"classId", std::move(class_id)}});
    }
    value term(value class_id = nullptr) {
        return data("attendance_get_term_stats_cmd", object{{"classId", std::move(class_id)}});
    }
    // Keys in extra follow studentId and date, and one with the same name as either replaces its
    // value.
    static object mark(std::string_view student, std::string_view date, object extra = {}) {
        object m{{"studentId", student}, {"date", date}};
        for (auto& kv : extra) m[kv.key()] = kv.value();
        return m;
    }
    // The current term's first and last day, as the service resolves it without settings.
    static std::pair<std::string, std::string> term_days() {
        // The term depends on the day the test runs, so marks meant to fall inside it are dated
        // from these values and not from fixed dates.
        auto t = school::school_term::term_to_json(
            school::school_term::resolve_school_term(nullptr, school::school_term::now_ms_pub()));
        return {std::string(t.at("startDate").as_string()), std::string(t.at("endDate").as_string())};
    }
    // Marks must stay without this key: the sync tests rely on two copies of a mark having equal
    // times.
    static bool has_updated_at(const array& docs) {
        return std::ranges::any_of(docs, [](const value& d) { return d.as_object().contains("updatedAt"); });
    }
};

TEST_F(Attendance, AFirstMarkTakesTheDefaultsAndOnlyTheModelsKeys) {
    // The input mixes the keys a caller may set with ones the service decides itself (id,
    // organisation, recorder, creation time) and ones a mark does not have. The first kind is
    // kept, the second is replaced and the last is dropped.
    auto m = upsert(object{{"notes", "Sick note"}, {"subjectId", nullptr}, {"classId", "c1"}, {"date", "2026-03-02"},
                           {"studentId", "s1"}, {"colour", "red"}, {"_id", "mine"}, {"orgId", kOtherOrg},
                           {"createdAt", "then"}, {"recordedBy", "someone"}, {"updatedAt", "then"}});
    // The comparison includes key order: the fixed fields come first, then the optional ones in
    // the model's order, although the input sent notes first.
    EXPECT_EQ(keys(m), (std::vector<std::string>{"_id", "orgId", "studentId", "date", "status", "method", "recordedBy",
                                                 "createdAt", "classId", "subjectId", "notes"}));
    EXPECT_NE(m.at("_id"), "mine");
    EXPECT_EQ(m.at("orgId"), value(org_));
    EXPECT_EQ(m.at("status"), "present");
    EXPECT_EQ(m.at("method"), "manual");
    EXPECT_EQ(m.at("recordedBy"), value(owner_.id));
    EXPECT_NE(m.at("createdAt"), "then");
    EXPECT_TRUE(m.at("subjectId").is_null());
    // The answer is the stored document itself, so no key is held on disk that the caller does not
    // see.
    EXPECT_EQ(file(kMarks), array{m});

    // Any status text is stored as sent; a non-text one is "present".
    EXPECT_EQ(upsert(mark("s2", "2026-03-02", {{"status", "Absent"}, {"method", "qr"}})).at("status"), "Absent");
    EXPECT_EQ(upsert(mark("s3", "2026-03-02", {{"status", 3}, {"method", nullptr}})).at("method"), "manual");
    // A single space passes as a student id, since only an empty or non-text one is refused.
    // Optional keys that were not sent are left out, not stored as null.
    EXPECT_EQ(keys(upsert(mark(" ", "2026-03-02"))),
              (std::vector<std::string>{"_id", "orgId", "studentId", "date", "status", "method", "recordedBy", "createdAt"}));
}

// Fields differ in what leaving them out means on a second recording: status and method fall back
// to their defaults, while notes keep their old value. So recording again without a status turns
// "absent" into "present".
TEST_F(Attendance, RecordingAgainChangesTheSameMarkInPlace) {
    auto first = upsert(mark("s1", "2026-03-02", {{"classId", "c1"}, {"status", "absent"}, {"notes", "Bus late"}}));
    auto again = upsert(mark("s1", "2026-03-02", {{"classId", "c1"}, {"subjectId", "maths"}, {"method", "qr"}}));
    EXPECT_EQ(again.at("_id"), first.at("_id"));
    EXPECT_EQ(again.at("createdAt"), first.at("createdAt"));
    EXPECT_EQ(again.at("status"), "present");  // no text status: "present" again
    EXPECT_EQ(again.at("method"), "qr");
    EXPECT_EQ(again.at("notes"), "Bus late");  // no notes sent: kept
    // A subject sent with a later recording is not added to a mark made without one.
    EXPECT_FALSE(again.as_object().contains("subjectId"));
    EXPECT_EQ(keys(again), keys(first));

    // Notes sent as null are different from notes left out: the null overwrites the stored text.
    auto nulled = upsert(mark("s1", "2026-03-02", {{"classId", "c1"}, {"notes", nullptr}}));
    EXPECT_TRUE(nulled.at("notes").is_null());
    EXPECT_EQ(nulled.at("method"), "manual");

    // A mark without notes gets them at its end.
    upsert(mark("s2", "2026-03-02"));
    auto noted = upsert(mark("s2", "2026-03-02", {{"notes", "Excused by phone"}, {"status", "excused"}}));
    EXPECT_EQ(keys(noted).back(), "notes");

    // Five recordings made only two marks, three of them for s1 and two for s2.
    auto stored = file(kMarks);
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_FALSE(has_updated_at(stored));
}

TEST_F(Attendance, TheClassTakesPartInTheMatchOnlyWhenSent) {
    put(kMarks, array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"studentId", "s1"}, {"date", "2026-03-02"},
                             {"status", "late"}},
                      object{{"_id", "m1"}, {"orgId", org_}, {"studentId", "s1"}, {"date", "2026-03-02"}, {"classId", "c1"},
                             {"status", "late"}},
                      object{{"_id", "m2"}, {"orgId", org_}, {"studentId", "s1"}, {"date", "2026-03-02"}, {"status", "late"}}});
    // Without a class: the organisation's first mark of the student and date, whatever its class.
    EXPECT_EQ(upsert(mark("s1", "2026-03-02", {{"status", "absent"}})).at("_id"), "m1");
    // With one: only a mark of that class; "" is a class of its own.
    EXPECT_EQ(upsert(mark("s1", "2026-03-02", {{"classId", "c1"}, {"status", "excused"}})).at("_id"), "m1");
    // Neither "c2" nor "" matches m2, which has no classId at all, so each makes a new mark at the
    // end of the collection.
    auto c2 = upsert(mark("s1", "2026-03-02", {{"classId", "c2"}}));
    auto blank = upsert(mark("s1", "2026-03-02", {{"classId", ""}}));
    EXPECT_EQ(blank.at("classId"), "");
    EXPECT_EQ(upsert(mark("s1", "2026-03-02", {{"classId", ""}, {"status", "late"}})).at("_id"), blank.at("_id"));

    auto stored = file(kMarks);
    ASSERT_EQ(stored.size(), 5u);
    // Position by position: the other school's mark is untouched, m1 went from "late" to "absent"
    // to "excused", m2 is untouched, the c2 mark has the default, and the blank class mark was
    // changed to "late".
    EXPECT_EQ(field(stored, "status"), (std::vector<std::string>{"late", "excused", "late", "present", "late"}));
    EXPECT_EQ(stored[0].at("orgId"), value(kOtherOrg));  // another school's mark is never matched
    EXPECT_EQ(stored[3].at("_id"), c2.at("_id"));
    // A sent class never moves a matched mark into it.
    EXPECT_EQ(stored[1].at("classId"), "c1");
}

TEST_F(Attendance, AMarkNeedsAnObjectAStudentAndADateInThatOrder) {
    // In the first object both fields are bad, and the student is the one reported. The numeric id
    // and date show that numbers are not turned into text.
    const std::pair<value, std::string> cases[] = {
        {array{}, "Invalid attendance payload"},
        {"s1", "Invalid attendance payload"},
        {object{{"date", 5}}, "studentId is required"},
        {object{{"studentId", ""}, {"date", "2026-03-02"}}, "studentId is required"},
        {object{{"studentId", 7}, {"date", "2026-03-02"}}, "studentId is required"},
        {object{{"studentId", "s1"}}, "date is required"},
        {object{{"studentId", "s1"}, {"date", ""}}, "date is required"},
        {object{{"studentId", "s1"}, {"date", 20260302}}, "date is required"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(upsert_error(input), message) << json::to_string(input);
    // A refused mark writes nothing, so the collection's file is not even created.
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_attendance.json"));
    // Leaving out the input argument altogether is an unreadable call, not a payload the command
    // can answer with its own message.
    EXPECT_NE(rejected("attendance_upsert_cmd", object{}), "");
}

TEST_F(Attendance, ARegisterIsSavedInOneWriteUpToItsFirstBadEntry) {
    // Without sync switched on there would be no pending changes for queued() to count further
    // down.
    enable_sync();
    EXPECT_EQ(bulk(array{}), (object{{"count", 0}}));
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_attendance.json"));

    // The count is of entries handled, not of marks made: three entries, but the first and third
    // share student, date and class, so two marks are stored.
    EXPECT_EQ(bulk(array{mark("s1", "2026-03-02", {{"classId", "c1"}}), mark("s2", "2026-03-02", {{"status", "absent"}}),
                         mark("s1", "2026-03-02", {{"classId", "c1"}, {"status", "late"}})}),
              (object{{"count", 3}}));
    auto stored = file(kMarks);
    // The third entry changed the mark the first one made, as one-by-one recording would.
    EXPECT_EQ(field(stored, "status"), (std::vector<std::string>{"late", "absent"}));
    EXPECT_EQ(queued().size(), 2u);  // one pending change per mark

    // The third entry lacks a student. The two before it are still saved, s3 as a new mark and s2
    // changed to "present", while s4 after it is not reached.
    EXPECT_EQ(bulk_error(array{mark("s3", "2026-03-03"), mark("s2", "2026-03-02", {{"status", "present"}}),
                               object{{"date", "2026-03-03"}}, mark("s4", "2026-03-03")}),
              "studentId is required");
    stored = file(kMarks);
    EXPECT_EQ(field(stored, "studentId"), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(field(stored, "status"), (std::vector<std::string>{"late", "present", "present"}));
    // Only s3 adds a pending change; the second change to s2 joins the one already waiting for
    // that mark.
    EXPECT_EQ(queued().size(), 3u);
    EXPECT_FALSE(has_updated_at(stored));

    // With the bad entry in first place there is nothing before it to save, so s5 is not stored
    // and the three marks remain.
    EXPECT_EQ(bulk_error(array{42, mark("s5", "2026-03-03")}), "Invalid attendance payload");
    EXPECT_EQ(file(kMarks).size(), 3u);

    EXPECT_NE(rejected("attendance_bulk_upsert_cmd", object{{"entries", object{}}}), "");
    // 1e400 reads as infinity, as the shell parses the page's text.
    EXPECT_FALSE(bridge::dispatch(app_, session_, "attendance_bulk_upsert_cmd",
                                  boost::json::parse(R"({"entries":[{"studentId":"s1","date":"d","x":1e400}]})"))
                     .resolved);
}

// Registers taken one after another find their marks again however the collection changed
// between them: another command's delete moves every later mark up one place.
TEST_F(Attendance, ARegisterFindsItsMarksAfterTheCollectionChangedBetweenRegisters) {
    // After these three registers the marks stand as s1, s2 of the 3rd, s2 of the 2nd, s3.
    // Deleting the first moves s2 of the 2nd from index 2 to 1 and s3 from 3 to 2, so a remembered
    // index 2 would now change s3's mark instead of s2's.
    bulk(array{mark("s1", "2026-03-02")});
    bulk(array{mark("s2", "2026-03-03")});
    bulk(array{mark("s2", "2026-03-02"), mark("s3", "2026-03-03")});
    ok("attendance_delete_cmd", object{{"recordId", file(kMarks)[0].at("_id")}});
    bulk(array{mark("s2", "2026-03-02", {{"status", "late"}}), mark("s3", "2026-03-03", {{"status", "absent"}})});
    auto stored = file(kMarks);
    // Still three marks: the last register found both of its own and added none.
    EXPECT_EQ(field(stored, "studentId"), (std::vector<std::string>{"s2", "s2", "s3"}));
    EXPECT_EQ(field(stored, "date"), (std::vector<std::string>{"2026-03-03", "2026-03-02", "2026-03-03"}));
    EXPECT_EQ(field(stored, "status"), (std::vector<std::string>{"present", "late", "absent"}));
}

TEST_F(Attendance, TheListFiltersByteForByteLatestDateFirst) {
    // Mark d names its organisation under "companyId" and still belongs to the school, c has no
    // date, f has a numeric one, and e is another school's.
    put(kMarks, array{object{{"_id", "a"}, {"orgId", org_}, {"studentId", "s1"}, {"date", "2026-03-01"}, {"classId", "c1"}},
                      object{{"_id", "b"}, {"orgId", org_}, {"studentId", "s2"}, {"date", "2026-03-02"}, {"classId", "C1"}},
                      object{{"_id", "c"}, {"orgId", org_}, {"studentId", "s1"}},
                      object{{"_id", "d"}, {"companyId", org_}, {"studentId", "s2"}, {"date", "2026-03-01"}, {"classId", "c1"}},
                      object{{"_id", "e"}, {"orgId", kOtherOrg}, {"studentId", "s1"}, {"date", "2026-03-09"}},
                      object{{"_id", "f"}, {"orgId", org_}, {"studentId", "s1"}, {"date", 20260309}},
                      object{{"_id", "g"}, {"orgId", org_}, {"studentId", "s3"}, {"date", "2026-03-02"}, {"classId", ""}}});
    // Marks of equal date keep their stored order, as b before g and a before d. Those without a
    // text date come last, so f's 20260309 does not put it ahead of b.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"b", "g", "a", "d", "c", "f"}));
    // Filters match exactly: "c1" does not find "C1", "" finds only the mark whose class is the
    // empty text, and "all" is no wildcard. A null filter is ignored. In the array form the date
    // takes the second place.
    const std::pair<value, std::vector<std::string>> cases[] = {
        {object{{"date", "2026-03-01"}}, {"a", "d"}},
        {object{{"classId", "c1"}}, {"a", "d"}},
        {object{{"classId", ""}}, {"g"}},
        {object{{"classId", "all"}}, {}},
        {object{{"studentId", "s1"}, {"date", nullptr}}, {"a", "c", "f"}},
        {object{{"orgId", org_}, {"studentId", "s2"}}, {"b", "d"}},
        {array{nullptr, "2026-03-02", nullptr, nullptr}, {"b", "g"}},
    };
    for (const auto& [filters, ids] : cases) EXPECT_EQ(field(list(filters), "_id"), ids) << json::to_string(filters);

    // An empty orgId counts as another organisation and is refused, not treated as left out.
    for (auto other : {kOtherOrg, ""})
        EXPECT_EQ(error("attendance_get_cmd", object{{"filters", object{{"orgId", other}}}}),
                  "Cannot access another organization");
    // A filter of the wrong type, or an array shorter than the four places used above, makes the
    // call unreadable instead of being skipped.
    EXPECT_NE(rejected("attendance_get_cmd", object{{"filters", object{{"date", 5}}}}), "");
    EXPECT_NE(rejected("attendance_get_cmd", object{{"filters", array{nullptr, "2026-03-02"}}}), "");
}

TEST_F(Attendance, TheDayFiguresCountTheFourStatusesOfTheDateAndClass) {
    array marks;
    // "Present" and "" match none of the four statuses. They still count in the total, so the four
    // figures add up to 5 while the total is 7.
    const std::pair<const char*, const char*> day_marks[] = {
        {"present", "c1"}, {"present", "c1"}, {"absent", "c1"}, {"late", "c2"}, {"excused", "c1"}, {"Present", "c1"}, {"", "c2"}};
    int n = 0;
    for (auto [status, cls] : day_marks)
        marks.push_back(object{{"orgId", org_}, {"studentId", "s" + std::to_string(++n)}, {"date", "2026-03-02"},
                               {"status", status}, {"classId", cls}});
    marks.push_back(object{{"orgId", org_}, {"studentId", "s1"}, {"date", "2026-03-03"}, {"status", "present"}});
    marks.push_back(object{{"orgId", kOtherOrg}, {"studentId", "s1"}, {"date", "2026-03-02"}, {"status", "present"}});
    put(kMarks, std::move(marks));

    EXPECT_EQ(day("2026-03-02"),
              (object{{"total", 7}, {"present", 2}, {"absent", 1}, {"late", 1}, {"excused", 1}}));
    // Class c1 loses the "late" and the "" mark, which are both in c2. That leaves 5, with
    // "Present" again counted only in the total.
    EXPECT_EQ(day("2026-03-02", "c1"),
              (object{{"total", 5}, {"present", 2}, {"absent", 1}, {"late", 0}, {"excused", 1}}));
    EXPECT_EQ(day("2026-03-04"), (object{{"total", 0}, {"present", 0}, {"absent", 0}, {"late", 0}, {"excused", 0}}));
    // The date has no default: leaving it out is rejected just as a number is, even when a class
    // is given.
    EXPECT_NE(rejected("attendance_get_stats_cmd", object{{"classId", "c1"}}), "");
    EXPECT_NE(rejected("attendance_get_stats_cmd", object{{"date", 5}}), "");
}

TEST_F(Attendance, TheTermFiguresCountTheMarksDatedInTheCurrentTerm) {
    auto [first, last] = term_days();
    auto plain = term();
    EXPECT_EQ(keys(plain), (std::vector<std::string>{"total", "present", "absent", "late", "excused", "attendanceRate", "term"}));
    // With no marks the rate must be 0 and not the result of dividing by zero. Comparing the text
    // also shows that it is written as a floating-point number, "0.0" and not "0".
    EXPECT_EQ(json::to_string(plain.at("attendanceRate")), "0.0");
    EXPECT_EQ(plain.at("term").at("startDate"), value(first));
    EXPECT_EQ(keys(plain.at("term")),
              (std::vector<std::string>{"id", "label", "shortLabel", "startMs", "endMs", "startDate", "endDate"}));

    // 1 present of 8 marks in the term, on its first and last days among them.
    array marks;
    const char* statuses[] = {"present", "absent", "absent", "late", "late", "excused", "Present", "absent"};
    // Odd indexes fall on the first day and even ones on the last, so a term that left out either
    // end would lose four of the eight marks.
    for (int i = 0; i < 8; ++i)
        marks.push_back(object{{"orgId", org_}, {"studentId", "s" + std::to_string(i)}, {"date", i % 2 ? first : last},
                               {"status", statuses[i]}, {"classId", "c1"}});
    // Outside it: the day after, the last day with a time after it, another school's, no date.
    marks.push_back(object{{"orgId", org_}, {"studentId", "s1"}, {"date", "9999-01-01"}, {"status", "present"}});
    // As text, the last day with a time behind it sorts after the bare last day, so it lies past
    // the end of the term.
    marks.push_back(object{{"orgId", org_}, {"studentId", "s1"}, {"date", last + "T10:00"}, {"status", "present"}});
    marks.push_back(object{{"orgId", kOtherOrg}, {"studentId", "s1"}, {"date", first}, {"status", "present"}});
    marks.push_back(object{{"orgId", org_}, {"studentId", "s1"}, {"status", "present"}});
    marks.push_back(object{{"orgId", org_}, {"studentId", "s9"}, {"date", first}, {"status", "present"}, {"classId", "c2"}});
    marks.push_back(object{{"orgId", org_}, {"studentId", "s8"}, {"date", first}, {"status", "present"}, {"classId", "c2"}});
    put(kMarks, std::move(marks));

    auto c1 = term("c1");
    EXPECT_EQ(c1.at("total"), 8);
    EXPECT_EQ(c1.at("present"), 1);
    EXPECT_EQ(c1.at("absent"), 3);
    // 1 of 8 is 12.5 percent, which rounds up to 13. The "Present" mark adds to the total only;
    // counting it as present would give 25.
    EXPECT_EQ(json::to_string(c1.at("attendanceRate")), "13.0");
    // 2 present of 3: 66.67 rounds to 67.
    EXPECT_EQ(json::to_string(term("c2").at("attendanceRate")), "100.0");
    auto all = term();
    // The eight marks of c1 and the two of c2; the four outside marks stay out. Present are 1 + 2
    // = 3 of 10, hence 30.
    EXPECT_EQ(all.at("total"), 10);
    EXPECT_EQ(json::to_string(all.at("attendanceRate")), "30.0");
    // A school's own marks alone, one dated by an ObjectId (no date at all).
    put(kMarks, array{object{{"orgId", org_}, {"studentId", "a"}, {"date", first}, {"status", "present"}},
                      object{{"orgId", org_}, {"studentId", "b"}, {"date", first}, {"status", "present"}},
                      object{{"orgId", org_}, {"studentId", "c"}, {"date", first}, {"status", "late"}},
                      object{{"orgId", org_}, {"studentId", "d"}, {"date", object{{"$oid", first}}}, {"status", "late"}}});
    // 2 present of the 3 marks with a text date give 66.67, rounded to 67. If the mark with the
    // object date counted, it would be 2 of 4, or 50.
    EXPECT_EQ(json::to_string(term().at("attendanceRate")), "67.0");
    EXPECT_EQ(term().at("total"), 3);
}

TEST_F(Attendance, ARegisterSavedTodayShowsOnTheSchoolDashboard) {
    const std::string today = school::common::today();
    // s2 is sent without a status and so counts as present, while the mark from 2000 must not show
    // in today's figures.
    bulk(array{mark("s1", today, {{"status", "late"}}), mark("s2", today), mark("s3", "2000-01-01")});
    auto figures = data("school_get_dashboard_stats_cmd");
    EXPECT_EQ(figures.at("attendanceToday"), 2);
    EXPECT_EQ(figures.at("attendancePresent"), 1);
    EXPECT_EQ(figures.at("attendanceLate"), 1);
}

TEST_F(Attendance, DeletingRemovesOnlyTheOrganisationsMark) {
    // Both marks answer to the id "m1", one as plain text and one in the ObjectId form, and the
    // other school's stands first. The delete has to pass over it and take the school's own.
    put(kMarks, array{object{{"_id", "m1"}, {"orgId", kOtherOrg}, {"studentId", "s1"}, {"date", "2026-03-02"}},
                      object{{"_id", object{{"$oid", "m1"}}}, {"orgId", org_}, {"studentId", "s1"}, {"date", "2026-03-02"}}});
    EXPECT_EQ(ok("attendance_delete_cmd", object{{"recordId", "m1"}}), (object{{"success", true}, {"data", nullptr}}));
    // The other school's m1 is still stored, yet the answer is the same as for an id that does not
    // exist.
    EXPECT_EQ(error("attendance_delete_cmd", object{{"recordId", "m1"}}), "Attendance record not found");
    EXPECT_EQ(field(file(kMarks), "orgId"), (std::vector<std::string>{kOtherOrg}));
    EXPECT_NE(rejected("attendance_delete_cmd", object{{"recordId", 1}}), "");
}

}  // namespace
}  // namespace school_tests
