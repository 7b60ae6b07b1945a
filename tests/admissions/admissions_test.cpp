/*
 * Tests the admissions commands from the stored file outward: a test plants documents or creates
 * them by command, runs a command through the fixture, then compares both the answer and the JSON
 * collection it leaves behind. An application moves from pending through the status table to
 * accepted, and enrolment then writes a student and marks the application with that student's id.
 * Two tests skip the store and feed the number generator directly, with a scripted source of
 * candidates or in bulk. Key order is compared as well as values, so the order in which fields are
 * written is part of what is checked.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <regex>

#include "admissions/admissions.hpp"
#include "school/school_fixture.hpp"
#include "store_util/time.hpp"

namespace school_tests {
namespace {

namespace admissions = school::admissions;

// Thin wrappers over the fixture's calls. create, list, update and enrol go through data and hand
// back the result, while update_error goes through error and hands back the message, so the choice
// of helper already states whether success is expected.
class Admissions : public SchoolTest {
protected:
    value create(object input) { return data("admissions_create_cmd", object{{"input", std::move(input)}}); }
    // Called without an argument, this still sends the filters key, with null in it; null must
    // therefore mean no filtering.
    value list(value filters = nullptr) { return data("admissions_get_cmd", object{{"filters", std::move(filters)}}); }
    value update(std::string_view id, object patch) {
        return data("admissions_update_cmd", object{{"admissionId", id}, {"input", std::move(patch)}});
    }
    std::string update_error(std::string_view id, object patch) {
        return error("admissions_update_cmd", object{{"admissionId", id}, {"input", std::move(patch)}});
    }
    value enrol(std::string_view id) { return data("admissions_enroll_cmd", object{{"admissionId", id}}); }
    // Plants applications of this school (orgId added) after what is stored.
    void plant(std::initializer_list<object> docs) {
        // The whole collection is read, extended and put back, so planted documents bypass the
        // commands and their checks. That is how tests get states no command would produce, such
        // as a missing or unknown status.
        auto all = file("school_admissions");
        for (auto d : docs) {
            // Overwrites any orgId given in the document, so another school's applications have to
            // be stored with put instead. A newly added key goes to the end of the object, which
            // shows in the key order expected after an update.
            d["orgId"] = org_;
            all.push_back(std::move(d));
        }
        put("school_admissions", all);
    }
    // Returns a copy, so a caller can hold it as a "before" picture across a command. An unknown
    // id records a failure and yields an empty object, on which a later at() throws.
    object stored(std::string_view id) {
        for (const auto& d : file("school_admissions"))
            if (d.as_object().at("_id") == value(id)) return d.as_object();
        ADD_FAILURE() << "no application " << id;
        return {};
    }
    static object named(std::string_view first = "Tendai", std::string_view last = "Moyo") {
        return object{{"firstName", first}, {"lastName", last}};
    }
};

// ---- create ---------------------------------------------------------------------------------

TEST_F(Admissions, CreateStoresAPendingApplicationInTheListedOrder) {
    // The input is deliberately out of order and mixes three kinds of key: ones the command sets
    // itself (_id, orgId, applicationNumber, status, createdAt), one it does not know (favourite),
    // and optional ones holding 0, null or an empty string.
    auto a = create(object{{"notes", 0},
                           {"lastName", " Moyo "},
                           {"firstName", "  Tendai"},
                           {"status", "accepted"},
                           {"applicationNumber", "APP269999Z"},
                           {"_id", "mine"},
                           {"orgId", kOtherOrg},
                           {"createdAt", "2000-01-01T00:00:00.000Z"},
                           {"favourite", "blue"},
                           {"interviewDate", nullptr},
                           {"guardianName", "Rudo Moyo"},
                           {"previousSchool", object{{"name", "Hill Primary"}}},
                           {"educationLevel", "high_school"},
                           {"gender", ""}});
    // Of the optional values only the null is dropped: interviewDate is missing here, while the
    // empty gender and the notes of 0 are kept. The order is the command's own, since notes came
    // first in the input and ends up last.
    EXPECT_EQ(keys(a), (std::vector<std::string>{"_id", "orgId", "applicationNumber", "firstName", "lastName", "status",
                                                 "createdAt", "updatedAt", "educationLevel", "gender", "guardianName",
                                                 "previousSchool", "notes"}));
    // Twenty-four lowercase hex digits; the enrolment test relies on this length when it takes the
    // last six for the student number.
    EXPECT_TRUE(std::regex_match(std::string(a.at("_id").as_string()), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(a.at("orgId"), value(org_));
    EXPECT_TRUE(std::regex_match(std::string(a.at("applicationNumber").as_string()),
                                 std::regex("APP" + admissions::year_suffix() + "[0-9]{4}[A-HJ-NP-Z]")));
    EXPECT_EQ(a.at("firstName"), "Tendai");
    EXPECT_EQ(a.at("lastName"), "Moyo");
    EXPECT_EQ(a.at("status"), "pending");
    EXPECT_NE(a.at("createdAt"), "2000-01-01T00:00:00.000Z");
    EXPECT_EQ(a.at("notes"), 0);
    EXPECT_EQ(a.at("previousSchool"), (object{{"name", "Hill Primary"}}));
    // The stored document must equal the answer in full, so nothing is added or lost between
    // writing and replying.
    EXPECT_EQ(file("school_admissions"), array{a});
}

TEST_F(Admissions, CreateRefusesAMissingNameFirstNameFirst) {
    // The first two inputs are not objects and fail before any field is looked at. A name must be
    // text with something left after trimming, and a no-break space counts as blank. Where both
    // names are blank, the message is about firstName, which fixes the order of the checks.
    const std::pair<value, std::string> cases[] = {
        {value("Tendai"), "Invalid application payload"},
        {array{}, "Invalid application payload"},
        {object{{"lastName", "Moyo"}}, "firstName is required"},
        {object{{"firstName", 7}, {"lastName", "Moyo"}}, "firstName is required"},
        {object{{"firstName", nullptr}, {"lastName", "Moyo"}}, "firstName is required"},
        {object{{"firstName", " \u00a0\t"}, {"lastName", " "}}, "firstName is required"},
        {object{{"firstName", "Tendai"}, {"lastName", "  "}}, "lastName is required"},
        {object{{"firstName", "Tendai"}, {"lastName", false}}, "lastName is required"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(error("admissions_create_cmd", object{{"input", input}}), message) << json::to_string(input);
    EXPECT_TRUE(file("school_admissions").empty());
    // 1e400 reads as infinity, as the shell parses the page's text.
    auto r = bridge::dispatch(app_, session_, "admissions_create_cmd",
                              boost::json::parse(R"({"input":{"firstName":"A","lastName":"B","notes":[1e400]}})"));
    // JSON has no form for infinity, so this input is turned down by the call not resolving,
    // rather than by an answer carrying an error message. The file must still be empty afterwards.
    EXPECT_FALSE(r.resolved);
    EXPECT_TRUE(file("school_admissions").empty());
}

TEST(ApplicationNumbers, TheFirstFreeCandidateIgnoringCaseElseTheYearsNumbersInOrder) {
    std::vector<std::string> drawn;
    size_t next = 0;
    // Hands out the scripted candidates in turn and starts over at the end, so one entry stands
    // for a generator that keeps repeating itself. next is also the count of draws, which is
    // checked below.
    auto from = [&](std::string_view) { return drawn[next++ % drawn.size()]; };

    drawn = {"APP261234K"};
    next = 0;
    EXPECT_EQ(admissions::pick_application_number({}, "26", from), "APP261234K");

    // A stored number in other letter case clashes; one of another length does not.
    drawn = {"APP261234K", "APP260042B"};
    // The first draw clashes with "app261234k" and is passed over. The second is free because the
    // stored "APP260042B " has a trailing space and so a different length. The stored number 7 is
    // not text and must be skipped without an error.
    next = 0;
    std::vector<object> docs{object{{"applicationNumber", "app261234k"}}, object{{"applicationNumber", "APP260042B "}},
                             object{{"applicationNumber", 7}}};
    EXPECT_EQ(admissions::pick_application_number(docs, "26", from), "APP260042B");

    // Every one of the hundred candidates taken: the year's numbers in order, the first free one.
    drawn = {"APP261234K"};
    // All draws give the taken APP261234K, so after 100 of them the search walks the year from
    // 0000A. A is taken in lower case and B in upper case, which leaves APP260000C.
    next = 0;
    docs = {object{{"applicationNumber", "APP261234K"}}, object{{"applicationNumber", "app260000a"}},
            object{{"applicationNumber", "APP260000B"}}};
    EXPECT_EQ(admissions::pick_application_number(docs, "26", from), "APP260000C");
    EXPECT_EQ(next, 100u);

    // Only when every number of the year is taken does the draw fail.
    docs.clear();
    // Fills the year but for its last number: 10,000 digit groups times 24 letters is 240,000
    // numbers, and 239,999 of them are stored. The walk then has to reach the very end to find
    // APP269999Z.
    for (int n = 0; n <= 9999; ++n) {
        // Four digits and the closing zero byte; n stops at 9999, so the text fits exactly.
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04d", n);
        for (char letter : std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ"))
            if (n != 9999 || letter != 'Z') docs.push_back(object{{"applicationNumber", "APP26" + std::string(digits) + letter}});
    }
    EXPECT_EQ(admissions::pick_application_number(docs, "26", from), "APP269999Z");
    docs.push_back(object{{"applicationNumber", "APP269999Z"}});
    auto none = admissions::pick_application_number(docs, "26", from);
    // Stops the test if a number came back after all, because error() may be read only when there
    // is no value.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Could not generate a unique application number. Try again.");
}

// The output is random, so the shape is checked over 500 draws to give a stray letter or a lost
// leading zero a fair chance to show.
TEST(ApplicationNumbers, RandomCandidatesHaveTheShape) {
    static const std::regex shape("APP31[0-9]{4}[A-HJ-NP-Z]");
    for (int i = 0; i < 500; ++i) EXPECT_TRUE(std::regex_match(admissions::random_application_number("31"), shape));
}

// ---- list and figures ----------------------------------------------------------------------

TEST_F(Admissions, ListFiltersExactlyAndComesNewestFirst) {
    // Stored in an order that matches neither the dates nor the expected result, with another
    // school's newer application first, so both sorting and the school boundary have to do real
    // work.
    put("school_admissions",
        array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"status", "pending"}, {"createdAt", "2026-03-01T00:00:00.000Z"}},
              object{{"_id", "nodate1"}, {"orgId", org_}, {"status", "pending"}},
              object{{"_id", "old"}, {"orgId", org_}, {"status", "pending"}, {"educationLevel", "primary"},
                     {"createdAt", "2026-01-01T00:00:00.000Z"}},
              object{{"_id", "prefix"}, {"orgId", org_}, {"status", "interview"}, {"createdAt", "2026-02-01"}},
              object{{"_id", "new"}, {"orgId", org_}, {"status", "pending"}, {"educationLevel", "tertiary"},
                     {"createdAt", "2026-02-01T09:00:00.000Z"}},
              object{{"_id", "nodate2"}, {"orgId", org_}, {"status", "Pending"}, {"createdAt", 5}}});
    // Dates compare as text: "2026-02-01T09:00:00.000Z" is newer than its own prefix "2026-02-01".
    // A missing createdAt and one of 5 both count as no date; they go last and keep their stored
    // order.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"new", "prefix", "old", "nodate1", "nodate2"}));
    // The status "all" gives the same list as no filter, although no application has that status.
    EXPECT_EQ(field(list(object{{"status", "all"}}), "_id"), field(list(), "_id"));
    // Matching respects letter case, so nodate2 with "Pending" is left out here and is the sole
    // match in the next check.
    EXPECT_EQ(field(list(object{{"status", "pending"}}), "_id"), (std::vector<std::string>{"new", "old", "nodate1"}));
    EXPECT_EQ(field(list(object{{"status", "Pending"}}), "_id"), (std::vector<std::string>{"nodate2"}));
    EXPECT_EQ(field(list(object{{"status", "pending"}, {"educationLevel", "tertiary"}}), "_id"),
              (std::vector<std::string>{"new"}));
    // Filters may also come as an array read by position: the school, then a status left open by
    // null, then the education level.
    EXPECT_EQ(field(list(array{value(org_), nullptr, "primary"}), "_id"), (std::vector<std::string>{"old"}));

    // Naming another school is refused outright instead of giving an empty list.
    EXPECT_EQ(error("admissions_get_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    // A filter of the wrong type makes the call itself be rejected, unlike the foreign orgId
    // above, which comes back as an ordinary error message.
    EXPECT_NE(rejected("admissions_get_cmd", object{{"filters", object{{"status", 3}}}}), "");
}

// With nothing stored, each status is still reported, with a zero, so a reader of the figures need
// not handle missing keys.
TEST_F(Admissions, StatisticsCountTheExactStatuses) {
    EXPECT_EQ(data("admissions_get_stats_cmd"),
              (object{{"total", 0}, {"pending", 0}, {"interview", 0}, {"accepted", 0}, {"waitlisted", 0},
                       {"enrolled", 0}, {"rejected", 0}}));
    plant({object{{"_id", "a"}, {"status", "pending"}}, object{{"_id", "b"}, {"status", "pending"}},
           object{{"_id", "c"}, {"status", "Accepted"}}, object{{"_id", "d"}}, object{{"_id", "e"}, {"status", "enrolled"}},
           object{{"_id", "f"}, {"status", "waitlisted"}}, object{{"_id", "g"}, {"status", "rejected"}},
           object{{"_id", "h"}, {"status", "interview"}}, object{{"_id", "i"}, {"status", "accepted"}}});
    // Added through put because plant would replace the foreign orgId. The pending count must stay
    // at 2 with this one in the file.
    put("school_admissions", [&] {
        auto all = file("school_admissions");
        all.push_back(object{{"_id", "x"}, {"orgId", kOtherOrg}, {"status", "pending"}});
        return all;
    }());
    // The named counts add up to 7 while the total is 9: "Accepted" with a capital and the
    // application without a status count in the total alone.
    const object want{{"total", 9}, {"pending", 2}, {"interview", 1}, {"accepted", 1}, {"waitlisted", 1},
                      {"enrolled", 1}, {"rejected", 1}};
    EXPECT_EQ(data("admissions_get_stats_cmd"), want);
    EXPECT_EQ(data("admissions_get_stats_cmd", object{{"orgId", org_}}), want);
    EXPECT_EQ(error("admissions_get_stats_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
}

// ---- status moves ----------------------------------------------------------------------------

TEST_F(Admissions, StatusMovesFollowTheTable) {
    struct Case {
        const char* from;  // nullptr: no status stored
        const char* to;
        const char* refusal;  // nullptr: allowed
    };
    // Three rules show beyond the plain moves. Keeping the same status is allowed, even an unknown
    // one such as "archived". A missing status is treated as pending. Enrolled can be neither left
    // nor reached by an update, and each of these has its own message.
    const Case cases[] = {
        {"pending", "interview", nullptr},
        {"pending", "waitlisted", nullptr},
        {"pending", "accepted", nullptr},
        {"pending", "rejected", nullptr},
        {"interview", "pending", nullptr},
        {"interview", "waitlisted", nullptr},
        {"waitlisted", "interview", nullptr},
        {"waitlisted", "accepted", nullptr},
        {"waitlisted", "pending", "Cannot change status from waitlisted to pending"},
        {"accepted", "pending", nullptr},
        {"accepted", "rejected", nullptr},
        {"accepted", "interview", "Cannot change status from accepted to interview"},
        {"accepted", "waitlisted", "Cannot change status from accepted to waitlisted"},
        {"rejected", "pending", nullptr},
        {"rejected", "accepted", nullptr},
        {"rejected", "interview", "Cannot change status from rejected to interview"},
        {"accepted", "accepted", nullptr},
        {"archived", "archived", nullptr},
        {"archived", "pending", "Cannot change status from archived to pending"},
        {nullptr, "rejected", nullptr},
        {nullptr, "Pending", "Cannot change status from pending to Pending"},
        {"enrolled", "pending", "Enrolled applications cannot change status"},
        {"enrolled", "enrolled", nullptr},
        {"accepted", "enrolled", "Use enrol to create a student record from an accepted application"},
        {"pending", "enrolled", "Use enrol to create a student record from an accepted application"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh application per row (app0, app1 and so on), so no move starts from what an
        // earlier row left.
        std::string id = "app" + std::to_string(n++);
        object doc{{"_id", id}, {"firstName", "T"}, {"updatedAt", "2026-01-01T00:00:00.000Z"}};
        // For a null from, the key is left out altogether instead of being stored as null.
        if (c.from) doc["status"] = c.from;
        plant({doc});
        const auto before = stored(id);
        // Uses ok rather than data or error because rows differ in outcome; the whole answer is
        // needed to look at either success or error.
        auto answer = ok("admissions_update_cmd", object{{"admissionId", id}, {"input", object{{"status", c.to}}}});
        std::string label = std::string(c.from ? c.from : "(none)") + " -> " + c.to;
        if (c.refusal) {
            EXPECT_EQ(answer.at("error"), c.refusal) << label;
            // Compares the full document, so a refused move may not even touch updatedAt.
            EXPECT_EQ(stored(id), before) << label;
        } else {
            EXPECT_EQ(answer.at("success"), true) << label << " " << json::to_string(answer);
            EXPECT_EQ(stored(id).at("status"), c.to) << label;
        }
    }
}

TEST_F(Admissions, UpdateMergesThePatchAndStampsDecisions) {
    // The planted times lie at fixed values, so a kept createdAt can be told from a renewed
    // updatedAt.
    plant({object{{"_id", "a1"}, {"applicationNumber", "APP260001A"}, {"firstName", "Tendai"}, {"status", "pending"},
                  {"createdAt", "2026-01-01T00:00:00.000Z"}, {"updatedAt", "2026-01-01T00:00:00.000Z"}}});
    // Along with the real change, the patch tries to set the identity, the school, the number and
    // the times. firstName is 5 and room is an unknown key, to show that an update, unlike create,
    // neither checks names nor drops unknown fields.
    auto a = update("a1", object{{"status", "accepted"},
                                 {"decision", "rejected"},
                                 {"decidedAt", "1999"},
                                 {"updatedAt", "1999"},
                                 {"_id", "other"},
                                 {"orgId", kOtherOrg},
                                 {"companyId", kOtherOrg},
                                 {"createdAt", "1999"},
                                 {"applicationNumber", "APP269999Z"},
                                 {"firstName", 5},
                                 {"room", "B2"}});
    // Existing keys keep their place and new ones follow: decision, decidedAt, then room.
    // companyId is gone. orgId stands after updatedAt because plant added it last.
    EXPECT_EQ(keys(a), (std::vector<std::string>{"_id", "applicationNumber", "firstName", "status", "createdAt",
                                                 "updatedAt", "orgId", "decision", "decidedAt", "room"}));
    EXPECT_EQ(a.at("_id"), "a1");
    EXPECT_EQ(a.at("orgId"), value(org_));
    EXPECT_EQ(a.at("applicationNumber"), "APP260001A");
    EXPECT_EQ(a.at("createdAt"), "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(a.at("firstName"), 5);
    // The decision follows the new status, "accepted", over the "rejected" sent in the same patch.
    EXPECT_EQ(a.at("decision"), "accepted");
    EXPECT_NE(a.at("decidedAt"), "1999");
    EXPECT_NE(a.at("updatedAt"), "1999");
    EXPECT_EQ(a, stored("a1"));

    // The same decision again stamps it anew; another update leaves it as it was.
    put("school_admissions", [&] {
        auto all = file("school_admissions");
        // An older stamp is written straight into the file, so a renewed one must differ however
        // fast the test runs.
        all[0].as_object()["decidedAt"] = "2026-01-02T00:00:00.000Z";
        return all;
    }());
    EXPECT_NE(update("a1", object{{"status", "accepted"}}).at("decidedAt"), "2026-01-02T00:00:00.000Z");
    auto later = update("a1", object{{"notes", "called"}, {"decision", "mine"}});
    // Without a status in the patch, decision is an ordinary field and is stored as sent; the next
    // update, to rejected, overwrites it again.
    EXPECT_EQ(later.at("decision"), "mine");
    EXPECT_EQ(update("a1", object{{"status", "rejected"}}).at("decision"), "rejected");

    // A status that is not text is stored unchecked.
    EXPECT_TRUE(update("a1", object{{"status", nullptr}}).at("status").is_null());
}

TEST_F(Admissions, UpdateAndDeleteReachOnlyTheSchoolsOwnApplications) {
    // Stored before plant appends, so the other school's application is at index 0 in the checks
    // below.
    put("school_admissions", array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"status", "pending"}}});
    plant({object{{"_id", "mine"}, {"status", "enrolled"}}});
    const auto before = file("school_admissions");
    // Another school's application gives the same message as an id that does not exist, so the
    // answer does not reveal that it is there.
    EXPECT_EQ(update_error("theirs", object{{"notes", "x"}}), "Application not found");
    EXPECT_EQ(update_error("nobody", object{{"notes", "x"}}), "Application not found");
    EXPECT_EQ(update("mine", object{}).at("status"), "enrolled");  // an enrolled application still takes patches
    EXPECT_EQ(error("admissions_update_cmd", object{{"admissionId", "mine"}, {"input", array{}}}), "Invalid patch");
    EXPECT_EQ(error("admissions_delete_cmd", object{{"admissionId", "theirs"}}), "Application not found");
    EXPECT_EQ(file("school_admissions")[0], before[0]);

    // An enrolled application can be deleted, and the second attempt then finds nothing. The other
    // school's document has to come through unchanged.
    auto deleted = ok("admissions_delete_cmd", object{{"admissionId", "mine"}});
    EXPECT_EQ(deleted, (object{{"success", true}, {"data", nullptr}}));
    EXPECT_EQ(error("admissions_delete_cmd", object{{"admissionId", "mine"}}), "Application not found");
    EXPECT_EQ(file("school_admissions"), (array{before[0]}));
}

// ---- enrolment -----------------------------------------------------------------------------

TEST_F(Admissions, EnrolmentWritesTheStudentFromTheApplication) {
    // Filled with all the fields a student takes over, plus programApplied, interviewDate and
    // notes, which belong to the application and must not appear on the student.
    auto a = create(object{{"firstName", "Tendai"},
                           {"lastName", "Moyo"},
                           {"educationLevel", "high_school"},
                           {"dateOfBirth", "2012-05-04"},
                           {"gender", "female"},
                           {"guardianName", "Rudo Moyo"},
                           {"guardianPhone", "+263 77 123 4567"},
                           {"guardianEmail", "rudo@example.test"},
                           {"previousSchool", "Hill Primary"},
                           {"programApplied", "Form 1"},
                           {"interviewDate", "2026-01-20"},
                           {"notes", "sibling enrolled"}});
    std::string id(a.at("_id").as_string());
    // Still pending, so enrolment has to be refused before a student is written.
    EXPECT_EQ(error("admissions_enroll_cmd", object{{"admissionId", id}}), "Application must be accepted before enrolment");
    EXPECT_TRUE(file("school_students").empty());
    update(id, object{{"status", "accepted"}});

    auto result = enrol(id);
    EXPECT_EQ(keys(result), (std::vector<std::string>{"admission", "studentId"}));
    EXPECT_EQ(result.at("admission"), stored(id));
    EXPECT_EQ(stored(id).at("status"), "enrolled");

    auto students = file("school_students");
    ASSERT_EQ(students.size(), 1u);
    const auto& s = students[0].as_object();
    // The student has its own fixed order and, unlike an application, no updatedAt.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"_id", "orgId", "studentNumber", "firstName", "lastName", "status",
                                                 "createdAt", "educationLevel", "dateOfBirth", "gender", "guardianName",
                                                 "guardianPhone", "guardianEmail", "previousSchool"}));
    EXPECT_EQ(s.at("_id"), result.at("studentId"));
    std::string sid(s.at("_id").as_string());
    // The student number is "ST", the year suffix and the last six digits of the student's own id:
    // substr(18) of 24. With suffix 26 and an id ending in a1b2c3 it would be ST26a1b2c3.
    EXPECT_EQ(s.at("studentNumber"), value("ST" + admissions::year_suffix() + sid.substr(18)));
    EXPECT_EQ(s.at("orgId"), value(org_));
    EXPECT_EQ(s.at("status"), "active");
    for (auto key : {"firstName", "lastName", "educationLevel", "dateOfBirth", "gender", "guardianName", "guardianPhone",
                     "guardianEmail", "previousSchool"})
        EXPECT_EQ(s.at(key), a.at(key)) << key;

    // The students page finds the new student.
    auto listed = data("school_get_students_cmd");
    // Stops here on a wrong count, since the next line reads the first element.
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].at("_id"), result.at("studentId"));
}

TEST_F(Admissions, EnrolmentCopiesOnlyTheKeysTheApplicationHolds) {
    // Has no lastName, a firstName that is not text and a gender of null, to tell an absent key
    // from one with an empty value.
    object bare{{"_id", "bare"}, {"status", "accepted"}, {"firstName", 7}};
    bare["gender"] = nullptr;
    plant({bare});
    enrol("bare");
    const object s = file("school_students")[0].as_object();
    // Both name keys are written regardless, the absent lastName as an empty string. Other fields
    // depend on the key being present: gender is carried over as null, while dateOfBirth and the
    // guardian fields do not appear.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"_id", "orgId", "studentNumber", "firstName", "lastName", "status",
                                                 "createdAt", "gender"}));
    EXPECT_EQ(s.at("firstName"), 7);
    EXPECT_EQ(s.at("lastName"), "");
    EXPECT_TRUE(s.at("gender").is_null());
}

TEST_F(Admissions, AnApplicationIsEnrolledOnce) {
    // The second application has no status, which for enrolment is the same as not accepted.
    plant({object{{"_id", "a"}, {"status", "accepted"}, {"firstName", "T"}, {"lastName", "M"}},
           object{{"_id", "p"}}});
    auto result = enrol("a");
    EXPECT_EQ(stored("a").at("studentId"), result.at("studentId"));
    EXPECT_EQ(error("admissions_enroll_cmd", object{{"admissionId", "a"}}), "Application already enrolled");
    EXPECT_EQ(error("admissions_enroll_cmd", object{{"admissionId", "p"}}), "Application must be accepted before enrolment");
    EXPECT_EQ(error("admissions_enroll_cmd", object{{"admissionId", "none"}}), "Application not found");
    EXPECT_EQ(file("school_students").size(), 1u);

    // No patch reopens it: a status of no text is refused like any other, the link cannot be
    // cleared, and the link alone decides even when the status text says otherwise.
    EXPECT_EQ(update_error("a", object{{"status", nullptr}}), "Enrolled applications cannot change status");
    EXPECT_EQ(update_error("a", object{{"status", 3}}), "Enrolled applications cannot change status");
    // The patch as a whole succeeds; its null for studentId is ignored and the link stays.
    EXPECT_EQ(update("a", object{{"studentId", nullptr}, {"notes", "kept"}}).at("studentId"), result.at("studentId"));
    // Edits the file directly to get a linked application whose status says "accepted", a state
    // the refusals above keep updates from reaching.
    auto linked = file("school_admissions");
    for (auto& d : linked)
        if (d.at("_id") == value("a")) d.as_object()["status"] = "accepted";
    put("school_admissions", linked);
    // Going by the status text alone, accepted to pending would be allowed and a second enrolment
    // would go ahead. The stored studentId has to block both.
    EXPECT_EQ(update_error("a", object{{"status", "pending"}}), "Enrolled applications cannot change status");
    EXPECT_EQ(error("admissions_enroll_cmd", object{{"admissionId", "a"}}), "Application already enrolled");
    EXPECT_EQ(file("school_students").size(), 1u);
}

// Writing the application's "enrolled" mark fails after the student was written (the file
// would grow past the size limit): the student goes again, so a retry makes only one.
TEST_F(Admissions, AMarkThatCannotBeWrittenTakesTheStudentBack) {
    array many;
    // The notes alone come to 400 times 200, or 80,000 characters. Half the file's size is then
    // still ample for one student, while rewriting the applications must exceed it.
    for (int i = 0; i < 400; ++i)
        many.push_back(object{{"_id", "filler" + std::to_string(i)}, {"orgId", org_}, {"notes", std::string(200, 'x')}});
    many.push_back(object{{"_id", "a"}, {"orgId", org_}, {"status", "accepted"}, {"firstName", "T"}, {"lastName", "M"}});
    put("school_admissions", many);
    const auto file_size = std::filesystem::file_size(file_of("school_admissions"));

    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with an error instead, which the command can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // Lowers the soft limit and leaves the hard one alone, so the old value can be put back
    // without special rights.
    limit.rlim_cur = file_size / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto answer = ok("admissions_enroll_cmd", object{{"admissionId", "a"}});
    // Put back before the first expectation, because the limit holds for the whole process and
    // would also hit the retry below and later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(answer.at("success"), false) << json::to_string(answer);
    EXPECT_TRUE(file("school_students").empty());
    // The failed write must leave the old file readable and complete, with the application still
    // accepted, or the retry could not succeed.
    EXPECT_EQ(stored("a").at("status"), "accepted");
    enrol("a");
    EXPECT_EQ(file("school_students").size(), 1u);
}

TEST_F(Admissions, EnrolmentQueuesTheStudentAndTheApplication) {
    enable_sync();
    plant({object{{"_id", "a"}, {"status", "accepted"}, {"firstName", "T"}, {"lastName", "M"}}});
    auto result = enrol("a");
    std::vector<std::string> changes;
    for (const auto& q : queued())
        changes.push_back(std::string(q.at("collection").as_string()) + " " + std::string(q.at("operation").as_string()));
    // The student is queued before the application that refers to it, the same order in which they
    // are written. The new student also goes out as "update", and the planted document is not
    // queued.
    EXPECT_EQ(changes, (std::vector<std::string>{"school_students update", "school_admissions update"}));
}

TEST_F(Admissions, EveryCommandNeedsTheAdmissionsModule) {
    // The arguments have the right form, but no application "a" exists. The module message must
    // come anyway, so access is checked before the lookup.
    const std::pair<const char*, object> calls[] = {
        {"admissions_get_cmd", object{}},
        {"admissions_get_stats_cmd", object{}},
        {"admissions_create_cmd", object{{"input", named()}}},
        {"admissions_update_cmd", object{{"admissionId", "a"}, {"input", object{}}}},
        {"admissions_delete_cmd", object{{"admissionId", "a"}}},
        {"admissions_enroll_cmd", object{{"admissionId", "a"}}},
    };
    // From here the session acts as the new member, who has finance but not admissions.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"finance"});
    for (const auto& [name, args] : calls)
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the admissions module") << name;
    // The same call with the right module succeeds, which shows that the refusals came from the
    // module and not from being an ordinary member.
    testing_support::register_member(app_, session_, owner_, "registrar@school.test", {"admissions"});
    EXPECT_EQ(data("admissions_create_cmd", object{{"input", named()}}).at("status"), "pending");
    // Once signed out, the missing session is reported ahead of both the module and the unknown
    // application.
    ok("auth_logout");
    for (const auto& [name, args] : calls) EXPECT_EQ(error(name, args), "Not signed in") << name;
}

}  // namespace
}  // namespace school_tests
