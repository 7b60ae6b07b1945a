// Every attendance, timetable and learning-item command checks its module first.
#include "school/school_fixture.hpp"
#include "support/accounts.hpp"

namespace school_tests {
namespace {

// Sends the teaching commands first with nobody signed in, then as a member who holds only another
// module, and expects the exact refusal text. One table pairs each command with its module and
// arguments, so the same list drives both passes and the module name completes the expected
// message. A last test shows what a granted module allows and what stays refused.
struct Command {
    std::string module;
    std::string name;
    object args;
};

// Each command with arguments it can read.
const std::vector<Command>& commands() {
    // The ids point at nothing stored and the inputs are empty. A command that looked at them
    // before checking access would answer with another message, such as "studentId is required",
    // and the comparison would fail.
    static const std::vector<Command> all{
        {"attendance", "attendance_get_cmd", {}},
        {"attendance", "attendance_get_stats_cmd", {{"date", "2026-03-02"}}},
        {"attendance", "attendance_get_term_stats_cmd", {}},
        {"attendance", "attendance_upsert_cmd", {{"input", object{}}}},
        {"attendance", "attendance_bulk_upsert_cmd", {{"entries", array{}}}},
        {"attendance", "attendance_delete_cmd", {{"recordId", "x"}}},
        {"timetable", "timetable_get_cmd", {}},
        {"timetable", "timetable_create_cmd", {{"input", object{}}}},
        {"timetable", "timetable_update_cmd", {{"slotId", "x"}, {"input", object{}}}},
        {"timetable", "timetable_delete_cmd", {{"slotId", "x"}}},
        {"timetable", "timetable_get_stats_cmd", {}},
        {"lms", "lms_get_cmd", {}},
        {"lms", "lms_create_cmd", {{"input", object{}}}},
        {"lms", "lms_update_cmd", {{"itemId", "x"}, {"input", object{}}}},
        {"lms", "lms_delete_cmd", {{"itemId", "x"}}},
        {"lms", "lms_get_stats_cmd", {}},
    };
    return all;
}

class TeachingAccess : public SchoolTest {};

TEST_F(TeachingAccess, EveryCommandChecksItsModuleFirst) {
    ok("auth_logout");
    for (const auto& c : commands()) EXPECT_EQ(error(c.name, c.args), "Not signed in") << c.name;

    // From here the session is the new member's, whose only module is finance, so the refusal is
    // about the module and no longer about signing in.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"finance"});
    for (const auto& c : commands())
        EXPECT_EQ(error(c.name, c.args), "Access denied: you are not assigned the " + c.module + " module") << c.name;
}

TEST_F(TeachingAccess, ATeacherWithAttendanceRecordsAsThemselves) {
    auto teacher = testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"attendance"});
    // The input names the owner as recorder, but the stored value must come from the session,
    // which is now the teacher's.
    auto mark = data("attendance_upsert_cmd",
                     object{{"input", object{{"studentId", "s1"}, {"date", "2026-03-02"}, {"recordedBy", owner_.id}}}});
    EXPECT_EQ(mark.at("recordedBy"), value(teacher.id));
    EXPECT_EQ(mark.at("orgId"), value(org_));
    EXPECT_EQ(error("timetable_get_cmd"), "Access denied: you are not assigned the timetable module");
    EXPECT_EQ(error("lms_get_stats_cmd"), "Access denied: you are not assigned the lms module");
}

}  // namespace
}  // namespace school_tests
