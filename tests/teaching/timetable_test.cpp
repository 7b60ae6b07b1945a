// The timetable's commands: slots by day and period, refused while they clash with another
// slot's class, teacher or room, listed in day-name and period order, and counted.
#include <fstream>

#include "school/school_fixture.hpp"

namespace school_tests {
namespace {

// Runs the timetable commands against seeded classes and subjects, and checks answers, stored
// slots and refusals. slot() builds the three required fields plus extras, both as command input
// and as stored documents for put(). A create copies names from the class and subject records and
// is compared with the slots already stored, so within a test each accepted slot can affect the
// next call. Tests that need stored clashes or malformed fields seed the collection directly,
// since the create command would refuse them.
constexpr std::string_view kSlots = "school_timetable";
constexpr const char* kClassClash = "Class already has a lesson in this period";

class Timetable : public SchoolTest {
protected:
    // Runs before each test, as the test framework builds a new fixture every time. Class "c2" has
    // its id wrapped in "$oid" and its owner under companyId, so finding it by plain "c2" covers
    // both forms. "c3" has a name that is not text; "cx" and "art" belong to another organisation.
    Timetable() {
        put("school_classes", array{object{{"_id", "c1"}, {"orgId", org_}, {"name", "Grade 1A"}},
                                    object{{"_id", object{{"$oid", "c2"}}}, {"companyId", org_}, {"name", "Grade 2B"}},
                                    object{{"_id", "c3"}, {"orgId", org_}, {"name", 3}},
                                    object{{"_id", "cx"}, {"orgId", kOtherOrg}, {"name", "Theirs"}}});
        put("school_subjects", array{object{{"_id", "maths"}, {"orgId", org_}, {"name", "Mathematics"}},
                                     object{{"_id", "art"}, {"orgId", kOtherOrg}, {"name", "Art"}}});
    }

    // Extras are written last, so they add keys such as orgId for seeded slots, and would replace
    // day, period or classId if they carried one of those.
    static object slot(std::string_view day, int period, std::string_view class_id, object extra = {}) {
        object s{{"day", day}, {"period", period}, {"classId", class_id}};
        for (auto& kv : extra) s[kv.key()] = kv.value();
        return s;
    }
    value create(value input) { return data("timetable_create_cmd", object{{"input", std::move(input)}}); }
    std::string create_error(value input) { return error("timetable_create_cmd", object{{"input", std::move(input)}}); }
    value update(const value& id, value patch) {
        return data("timetable_update_cmd", object{{"slotId", id}, {"input", std::move(patch)}});
    }
    std::string update_error(const value& id, value patch) {
        return error("timetable_update_cmd", object{{"slotId", id}, {"input", std::move(patch)}});
    }
    // As with the other wrappers, the argument goes in under one key; null stands for an
    // unfiltered list.
    value list(value filters = nullptr) { return data("timetable_get_cmd", object{{"filters", std::move(filters)}}); }
    value stats() { return data("timetable_get_stats_cmd"); }
};

TEST_F(Timetable, ASlotTakesItsClassAndSubjectNamesAndTheSentExtras) {
    auto s = create(slot("monday", 2, "c1",
                         {{"notes", "Lab"}, {"room", "B12"}, {"subjectName", "Typed"}, {"subjectId", "maths"},
                          {"teacherName", " Mr Dube "}, {"startTime", nullptr}, {"endTime", 940}, {"className", "Fake"},
                          {"_id", "mine"}, {"orgId", kOtherOrg}, {"recordedBy", "someone"}, {"updatedAt", "then"},
                          {"colour", "red"}}));
    // The nine leading keys are present on each created slot, followed by the optional ones in a
    // fixed order, not the order sent. The null startTime and unknown "colour" leave no key
    // behind.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"_id", "orgId", "day", "period", "classId", "className", "recordedBy",
                                                 "createdAt", "updatedAt", "subjectId", "subjectName", "teacherName",
                                                 "room", "endTime", "notes"}));
    EXPECT_NE(s.at("_id"), "mine");
    EXPECT_EQ(s.at("orgId"), value(org_));
    // The typed "Fake" is ignored, because the name is copied from the class record.
    EXPECT_EQ(s.at("className"), "Grade 1A");
    EXPECT_EQ(s.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(s.at("subjectName"), "Mathematics");  // the looked-up name wins over the typed one
    EXPECT_EQ(s.at("teacherName"), " Mr Dube ");    // stored as sent
    // An end time is not checked for its type, so a number is stored as it came.
    EXPECT_EQ(s.at("endTime"), 940);
    EXPECT_EQ(file(kSlots), array{s});

    // An unknown (or another school's) subject keeps the typed name; an empty subjectId is dropped.
    auto typed = create(slot("monday", 3, "c2", {{"subjectId", "art"}, {"subjectName", "Drawing"}}));
    // Shows that the lookup of "c2" matches the wrapped id and the companyId owner.
    EXPECT_EQ(typed.at("className"), "Grade 2B");
    EXPECT_EQ(typed.at("subjectName"), "Drawing");
    EXPECT_FALSE(create(slot("monday", 4, "c1", {{"subjectId", ""}})).as_object().contains("subjectId"));
}

TEST_F(Timetable, ACreateIsCheckedInTheOrderOfItsFields) {
    // A case may have several things wrong, and the first failing check decides the message: with
    // only a period of 0, the missing day is reported. The period must be a JSON integer from 1 to
    // 12, so 3.0 and "3" fail although their value is in range. The class is looked up last, and a
    // missing class, another organisation's and one without a text name get the same answer.
    const std::pair<value, std::string> cases[] = {
        {array{}, "Invalid timetable payload"},
        {object{{"period", 0}}, "day is required (monday\u2013sunday)"},
        {slot("Monday", 1, "c1"), "day is required (monday\u2013sunday)"},
        {slot(" monday", 1, "c1"), "day is required (monday\u2013sunday)"},
        {slot("mon", 1, "c1"), "day is required (monday\u2013sunday)"},
        {object{{"day", "friday"}, {"classId", "c1"}}, "period must be between 1 and 12"},
        {slot("friday", 0, "c1"), "period must be between 1 and 12"},
        {slot("friday", 13, "c1"), "period must be between 1 and 12"},
        {slot("friday", -1, "c1"), "period must be between 1 and 12"},
        {object{{"day", "friday"}, {"period", 3.0}, {"classId", "c1"}}, "period must be between 1 and 12"},
        {object{{"day", "friday"}, {"period", "3"}, {"classId", "c1"}}, "period must be between 1 and 12"},
        {object{{"day", "friday"}, {"period", 3}}, "classId is required"},
        {slot("friday", 3, ""), "classId is required"},
        {slot("friday", 3, "nope"), "Class not found"},
        {slot("friday", 3, "cx"), "Class not found"},
        {slot("friday", 3, "c3"), "Class not found"},  // a name that is no text
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // None of the refusals may have written a slot.
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_timetable.json"));
}

TEST_F(Timetable, ClashesAreTheSameClassTeacherOrRoomInOneDayAndPeriod) {
    create(slot("monday", 1, "c1", {{"teacherName", "Mr Dube"}, {"room", "B12"}, {"startTime", "08:00"}, {"endTime", "08:40"}}));
    // The candidate has no teacher or room, so only the class can match.
    EXPECT_EQ(create_error(slot("monday", 1, "c1")), kClassClash);
    // The three messages of one slot, in order, the candidate's texts in them.
    EXPECT_EQ(create_error(slot("monday", 1, "c1", {{"teacherName", "Mr Dube"}, {"room", "B12"}})),
              "Class already has a lesson in this period; Teacher Mr Dube is already scheduled in this period; "
              "Room B12 is already booked in this period");
    // Class "c2" is free in this period and no teacher is sent, which leaves the room as the one
    // clash.
    EXPECT_EQ(create_error(slot("monday", 1, "c2", {{"room", "B12"}})), "Room B12 is already booked in this period");

    // No clash: another day or period, another letter case or spacing, empty names, overlapping times.
    const object accepted[] = {
        slot("tuesday", 1, "c1", {{"teacherName", "Mr Dube"}}),
        slot("monday", 2, "c1", {{"teacherName", "Mr Dube"}, {"startTime", "08:20"}, {"endTime", "09:00"}}),
        slot("monday", 1, "c2", {{"teacherName", "mr dube"}, {"room", "B12 "}}),
        slot("monday", 3, "c2", {{"teacherName", ""}, {"room", ""}}),
        slot("monday", 3, "c1", {{"teacherName", ""}, {"room", ""}}),
    };
    // Each accepted slot is stored and becomes something the next is compared with. The two slots
    // in Monday's period 3 have different classes and the same empty teacher and room, so they
    // show that empty names never match. The 08:20 start overlaps the 08:40 end of period 1, but
    // only day and period are compared.
    for (const auto& input : accepted) create(input);

    // Two stored slots of one teacher give the teacher's message twice.
    put(kSlots, array{slot("friday", 5, "c1", {{"orgId", org_}, {"teacherName", "Ms Ncube"}}),
                      slot("friday", 5, "c2", {{"orgId", org_}, {"teacherName", "Ms Ncube"}}),
                      slot("friday", 6, "c1", {{"orgId", kOtherOrg}, {"teacherName", "Ms Ncube"}, {"room", "Hall"}})});
    // Messages are grouped by stored slot: the first gives class and teacher, the second, of class
    // "c2", only the teacher.
    EXPECT_EQ(create_error(slot("friday", 5, "c1", {{"teacherName", "Ms Ncube"}})),
              std::string(kClassClash) + "; Teacher Ms Ncube is already scheduled in this period; "
                                         "Teacher Ms Ncube is already scheduled in this period");
    // Another school's slots never clash.
    create(slot("friday", 6, "c1", {{"teacherName", "Ms Ncube"}, {"room", "Hall"}}));
    // put() dropped the earlier slots, so this is the three seeded ones plus the one just created.
    EXPECT_EQ(file(kSlots).size(), 4u);
}

TEST_F(Timetable, AnUpdateMergesThePatchAndLeavesItselfOutOfTheClashTest) {
    auto s = create(slot("monday", 1, "c1", {{"teacherName", "Mr Dube"}, {"room", "B12"}}));
    auto other = create(slot("monday", 2, "c2", {{"teacherName", "Ms Ncube"}}));
    const value id = s.at("_id");

    // The merged slot still has its own day, period, class, teacher and room. If the stored copy
    // were not left out of the comparison, even this edit of the notes would be refused.
    auto noted = update(id, object{{"notes", "Bring books"}});
    EXPECT_EQ(noted.at("notes"), "Bring books");
    EXPECT_NE(noted.at("updatedAt"), "then");

    // Moving onto the other slot's period clashes with its teacher; nothing is written.
    auto before = file(kSlots);
    // The merge happens before the clash test: the candidate is Monday, period 2, class "c1", room
    // "B12", with the patched teacher. The other slot has class "c2" and no room, so one message
    // results.
    EXPECT_EQ(update_error(id, object{{"period", 2}, {"teacherName", "Ms Ncube"}}),
              "Teacher Ms Ncube is already scheduled in this period");
    EXPECT_EQ(file(kSlots), before);

    // Unchecked on an edit: a period out of range, an unknown class (keeping the old name).
    auto moved = update(id, object{{"period", 13}, {"classId", "nope"}, {"_id", "x"}, {"orgId", kOtherOrg},
                                   {"createdAt", "then"}, {"recordedBy", "someone"}, {"updatedAt", "then"}, {"extra", true}});
    EXPECT_EQ(moved.at("period"), 13);
    EXPECT_EQ(moved.at("classId"), "nope");
    EXPECT_EQ(moved.at("className"), "Grade 1A");
    // The identity keys and the creation details in the patch are ignored, while the unknown
    // "extra" is kept and added at the end.
    EXPECT_EQ(moved.at("_id"), id);
    EXPECT_EQ(moved.at("orgId"), value(org_));
    EXPECT_EQ(moved.at("createdAt"), s.at("createdAt"));
    EXPECT_EQ(moved.at("recordedBy"), value(owner_.id));
    EXPECT_NE(moved.at("updatedAt"), "then");
    EXPECT_EQ(keys(moved).back(), "extra");
    // A known class and subject bring their names along.
    auto renamed = update(id, object{{"classId", "c2"}, {"subjectId", "maths"}, {"className", "Typed"}});
    // As on a create, the name found through the id wins over the "Typed" one in the same patch.
    EXPECT_EQ(renamed.at("className"), "Grade 2B");
    EXPECT_EQ(renamed.at("subjectName"), "Mathematics");

    // A text day must match exactly, without trimming or folding of case. Null is no text and is
    // stored as sent.
    for (const char* day : {"Monday", "mon", "monday "}) EXPECT_EQ(update_error(id, object{{"day", day}}), "Invalid day");
    EXPECT_TRUE(update(id, object{{"day", nullptr}}).at("day").is_null());
    EXPECT_EQ(update_error(id, array{}), "Invalid patch");
    // An empty patch is valid in itself, so the missing slot is what gets reported.
    EXPECT_EQ(update_error("nope", object{}), "Timetable slot not found");

    // Replaces the collection with one slot of another organisation, which neither an update nor a
    // delete may reach.
    put(kSlots, array{object{{"_id", "t1"}, {"orgId", kOtherOrg}, {"day", "monday"}, {"period", 1}}});
    EXPECT_EQ(update_error("t1", object{{"notes", "x"}}), "Timetable slot not found");
    EXPECT_EQ(error("timetable_delete_cmd", object{{"slotId", "t1"}}), "Timetable slot not found");
    EXPECT_EQ(file(kSlots).size(), 1u);
    (void)other;
}

TEST_F(Timetable, TheListComesInDayNameThenPeriodOrder) {
    array stored;
    int n = 0;
    // The ids run from "t1" to "t11" in this order, with odd numbers in class "c1" and even ones
    // in "c2". "t9" has a fractional period, "t10" a numeric day, and "t11" repeats the day and
    // period of "t4".
    for (auto [day, period] : std::initializer_list<std::pair<value, value>>{
             {"wednesday", 1}, {"monday", 3}, {"friday", 2}, {"monday", 1}, {"sunday", 1}, {"tuesday", 4},
             {"thursday", 1}, {"saturday", 1}, {"monday", 2.5}, {5, 1}, {"monday", 1}})
        stored.push_back(object{{"_id", "t" + std::to_string(++n)}, {"orgId", org_}, {"day", day}, {"period", period},
                                {"classId", n % 2 ? "c1" : "c2"}});
    stored.push_back(object{{"_id", "x"}, {"orgId", kOtherOrg}, {"day", "monday"}, {"period", 1}, {"classId", "c1"}});
    put(kSlots, std::move(stored));
    // Days sort as text, so Friday comes before Monday and Wednesday is last. The numeric day of
    // "t10" sorts before any name, and the period 2.5 of "t9" before period 1. "t4" and "t11" tie
    // and keep their stored order.
    const std::vector<std::string> all{"t10", "t3", "t9", "t4", "t11", "t2", "t8", "t5", "t7", "t6", "t1"};
    EXPECT_EQ(field(list(), "_id"), all);
    EXPECT_EQ(field(list(object{{"day", "all"}, {"classId", "all"}}), "_id"), all);
    EXPECT_EQ(field(list(object{{"day", "monday"}}), "_id"), (std::vector<std::string>{"t9", "t4", "t11", "t2"}));
    // The array form is read by position, class first and then day. Of the four Monday slots only
    // "t4" and "t2" have even numbers.
    EXPECT_EQ(field(list(array{"c2", "monday"}), "_id"), (std::vector<std::string>{"t4", "t2"}));
    // An empty class id is a real filter here, and no slot matches it; only "all" or null lifts
    // the filter.
    EXPECT_EQ(field(list(object{{"classId", ""}}), "_id"), std::vector<std::string>{});
    // The array form needs both positions filled; one element is rejected.
    EXPECT_NE(rejected("timetable_get_cmd", object{{"filters", array{"c2"}}}), "");
}

TEST_F(Timetable, TheFiguresCountSlotsClassesTeachersAndStoredClashingPairs) {
    EXPECT_EQ(stats(), (object{{"slots", 0}, {"classesScheduled", 0}, {"teachersScheduled", 0}, {"conflicts", 0}}));
    // Six of the seven slots belong to the organisation. "c1" and "c2" make two classes, and the
    // empty and the numeric class id together add one more. "Mr Dube" and "mr dube" are two
    // teachers, while the empty name is none. The room "B1" recurs, but never in the same day and
    // integer period.
    put(kSlots, array{slot("monday", 1, "c1", {{"orgId", org_}, {"teacherName", "Mr Dube"}}),
                      slot("monday", 1, "c2", {{"orgId", org_}, {"teacherName", "Mr Dube"}}),
                      slot("monday", 1, "", {{"orgId", org_}, {"teacherName", "Mr Dube"}}),
                      slot("monday", 2, "c1", {{"orgId", org_}, {"teacherName", "mr dube"}, {"room", "B1"}}),
                      slot("tuesday", 2, "c2", {{"orgId", org_}, {"teacherName", ""}, {"room", "B1"}}),
                      object{{"orgId", org_}, {"day", "tuesday"}, {"period", 2.0}, {"room", "B1"}, {"classId", 9}},
                      slot("monday", 1, "c1", {{"orgId", kOtherOrg}, {"teacherName", "Mr Dube"}})});
    // Three slots of one teacher in one period make three pairs; a period of 2.0 is no period 2.
    EXPECT_EQ(stats(), (object{{"slots", 6}, {"classesScheduled", 3}, {"teachersScheduled", 2}, {"conflicts", 3}}));
    // The temporary stream truncates the file and closes at the end of the statement, so the text
    // is on disk before the next command reads it.
    std::ofstream(app_.db_dir() / "school_timetable.json") << "not a sealed file";
    EXPECT_EQ(stats(), (object{{"slots", 0}, {"classesScheduled", 0}, {"teachersScheduled", 0}, {"conflicts", 0}}));
}

TEST_F(Timetable, ADeleteAnswersNothingAndASecondOneNotFound) {
    auto s = create(slot("monday", 1, "c1"));
    // A successful delete still carries a "data" key, set to null.
    EXPECT_EQ(ok("timetable_delete_cmd", object{{"slotId", s.at("_id")}}), (object{{"success", true}, {"data", nullptr}}));
    EXPECT_EQ(error("timetable_delete_cmd", object{{"slotId", s.at("_id")}}), "Timetable slot not found");
    // The collection is left empty once its only slot is gone.
    EXPECT_EQ(file(kSlots), array{});
}

}  // namespace
}  // namespace school_tests
