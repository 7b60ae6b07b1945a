/*
 * Checks which academic term a school is in today: a term of the saved calendar that covers the
 * date, or else a default built from the term structure. Settings are saved or planted first and
 * the command is asked afterwards, so each answer reflects the state just made. Unreadable
 * settings do not fail this command, though they do fail reading the settings themselves.
 */
#include "school/school_term.hpp"
#include "school_fixture.hpp"

namespace school_tests {
namespace {

using testing_support::ScopedEnv;

class CurrentTerm : public SchoolTest {};

TEST_F(CurrentTerm, TheSchoolsCalendarTermAsJson) {
    data("school_update_settings_cmd",
         object{{"input", object{{"academicCalendar", array{object{{"_id", "t-past"}, {"name", "Old"}, {"startDate", "1999-01-01"}, {"endDate", "1999-12-31"}},
                                                            object{{"_id", "t-era"}, {"name", " Whole  Era Term "}, {"startDate", "2000-01-01"}, {"endDate", "2999-12-31"}}}}}}});
    // The label is trimmed at its ends but keeps the double blank inside. endMs is the last
    // millisecond of the end date, one short of the year 3000.
    EXPECT_EQ(json::to_string(ok("school_get_current_academic_term_cmd")),
              R"({"success":true,"data":{"id":"t-era","label":"Whole  Era Term","shortLabel":"Whole Era",)"
              R"("startMs":946684800000,"endMs":32503679999999,"startDate":"2000-01-01","endDate":"2999-12-31"}})");
}

TEST_F(CurrentTerm, WithoutUsableSettingsTheDefaultTerms) {
    auto expected = [](std::string_view structure) {
        auto term = school::school_term::default_term_for_structure(structure, school::school_term::now_ms_pub());
        return value(school::school_term::term_to_json(term));
    };
    EXPECT_EQ(data("school_get_current_academic_term_cmd"), expected("terms"));
    data("school_update_settings_cmd", object{{"input", object{{"termStructure", "trimesters"}}}});
    EXPECT_EQ(data("school_get_current_academic_term_cmd"), expected("trimesters"));
    {
        // Settings that cannot be read count as none.
        ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", "another pass phrase");
        // Sealed under another key, the file cannot be opened once the scope ends and the old key
        // returns.
        put("school_settings", array{object{{"orgId", org_}, {"termStructure", "semesters"}}});
    }
    EXPECT_EQ(data("school_get_current_academic_term_cmd"), expected("terms"));
    EXPECT_EQ(error("school_get_settings_cmd"), "decrypt failed (quorinzelk:school_settings.json): authentication failed");
    ok("auth_logout");
    EXPECT_EQ(error("school_get_current_academic_term_cmd"), "Not signed in");
}

}  // namespace
}  // namespace school_tests
