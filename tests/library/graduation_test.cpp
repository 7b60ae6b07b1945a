/*
 * Exercises the graduation commands end to end: each test sends a command through helpers
 * inherited from the welfare fixture, then compares the reply, the refusal message or the stored
 * school_graduation list. The fixture first adds two students to the school, and the records are
 * made from these or planted directly as stored data. Creating copies the student's details into
 * the record, updating merges a patch and may issue a certificate number, and listing and figures
 * read the result back. Steps inside a test build on each other's stored state, so their order
 * matters.
 */
#include "library_fixture.hpp"

namespace library_tests {
namespace {

// The constructor adds a pair of students who share one id across two organisations. A record that
// came back with the first name "Other" would show that a lookup had left its own organisation.
class Graduation : public welfare_tests::WelfareTest {
protected:
    Graduation() : WelfareTest("graduation", "school_graduation") {
        // The list is read, extended and written back whole, so the students already in it, such
        // as the one behind kTendai, stay available to the tests.
        auto students = file("school_students");
        students.push_back(object{{"_id", kChido},
                                  {"orgId", org_},
                                  {"firstName", "Chido"},
                                  {"studentNumber", "ST261234A"},
                                  {"classId", nullptr},
                                  {"educationLevel", "primary"}});
        students.push_back(object{{"_id", kTheirChido}, {"orgId", kOtherOrg}, {"firstName", "Other"}});
        put("school_students", students);
    }
    value stats() { return data("graduation_get_stats_cmd"); }
    // Builds the expected number from the student number and today's date: "ST261234A" gives
    // "CERT-ST261234A-" followed by the date, and an empty number leaves two dashes in a row.
    std::string certificate(std::string_view number) { return "CERT-" + std::string(number) + "-" + today(); }

    static constexpr const char* kChido = "5f00000000000000000000a3";      // primary, no last name, classId null
    static constexpr const char* kTheirChido = "5f00000000000000000000a3";  // the same id in another organisation
};

TEST_F(Graduation, CreateRefusesInTheOrderOfItsChecks) {
    // Tendai must be on the list before the table runs, because the sixth case expects the refusal
    // for a student who is already there.
    create(object{{"studentId", kTendai}});
    // The checks run from payload shape to studentId, then to the duplicate, then to the student.
    // The "bogus" status gets the duplicate message, so an unknown status is not what stops a
    // create here. A single space is not empty, so it passes the required check and fails only at
    // the lookup.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid graduation payload"},
        {array{}, "Invalid graduation payload"},
        {object{}, "studentId is required"},
        {object{{"studentId", ""}}, "studentId is required"},
        {object{{"studentId", 5}}, "studentId is required"},
        {object{{"studentId", kTendai}, {"status", "bogus"}}, "Student is already on the graduation list"},
        {object{{"studentId", " "}}, "Student not found"},
        {object{{"studentId", kForeign}}, "Student not found"},
    };
    // Taken after the first create, so the later comparison shows that the refused calls added
    // nothing.
    const auto before = stored();
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    EXPECT_EQ(stored(), before);

    // The check looks at this organisation's list only: their record does not stand in the way.
    plant(array{before[0], object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"studentId", kChido}}});
    EXPECT_EQ(create(object{{"studentId", kChido}}).at("studentFirstName"), "Chido");
    // Three records: Tendai's, the planted one of the other organisation, and the new one for
    // Chido.
    EXPECT_EQ(stored().size(), 3u);
    // The same student is refused now that the record on the list is our own.
    EXPECT_EQ(create_error(object{{"studentId", kChido}}), "Student is already on the graduation list");
}

TEST_F(Graduation, CreateCopiesTheStudentInItsOrder) {
    // The input mixes accepted fields with ones the caller may not set, in an order unlike the
    // expected one, so that both the filtering and the key order show in the result.
    auto doc = create(object{{"gownSize", "M"},
                             {"notes", nullptr},
                             {"ceremonyDate", 42},
                             {"studentFirstName", "forged"},
                             {"className", "forged"},
                             {"_id", "mine"},
                             {"orgId", kOtherOrg},
                             {"companyId", kOtherOrg},
                             {"status", "Graduated"},
                             {"studentId", kChido},
                             {"educationLevel", "tertiary"}});
    // The record's own keys come first, then those copied from the student, then the optional
    // ones. gownSize is sent before ceremonyDate yet stored after it, so the order is the
    // command's and not the caller's. The null notes leave no key at all.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "orgId", "studentId", "status", "recordedBy", "createdAt",
                                                   "updatedAt", "studentFirstName", "studentLastName", "studentNumber",
                                                   "classId", "educationLevel", "ceremonyDate", "gownSize"}));
    const auto& d = doc.as_object();
    // "Graduated" with a capital is not a known status, and creating falls back to "eligible"
    // where an update would refuse it.
    EXPECT_EQ(d.at("status"), "eligible");
    EXPECT_EQ(d.at("studentFirstName"), "Chido");
    // Chido's student record has no lastName, and the copy holds an empty text instead of leaving
    // the key out.
    EXPECT_EQ(d.at("studentLastName"), "");
    EXPECT_EQ(d.at("studentNumber"), "ST261234A");
    EXPECT_TRUE(d.at("classId").is_null());
    EXPECT_EQ(d.at("educationLevel"), "tertiary");  // the sent level, in the student's place
    // An optional field is stored as it was sent: a number stays a number, even in a date field.
    EXPECT_EQ(d.at("ceremonyDate"), 42);
    EXPECT_EQ(d.at("orgId"), value(org_));
    EXPECT_EQ(d.at("recordedBy"), value(owner_.id));
    EXPECT_NE(d.at("_id"), "mine");
    EXPECT_EQ(stored(), array{doc});

    // A student without a level takes the sent one last; a null one leaves the student's.
    auto tendai = create(object{{"studentId", kTendai}, {"status", "cleared"}, {"educationLevel", "primary"},
                                {"program", "Sciences"}});
    // program follows educationLevel in the input but comes before it in the record, since Tendai
    // brings no level whose place the sent one could take.
    EXPECT_EQ(keys(tendai).back(), "educationLevel");
    EXPECT_EQ(tendai.at("status"), "cleared");
    // Chido's first record has to go, or the second create would be refused as a duplicate.
    remove(doc.at("_id"));
    EXPECT_EQ(create(object{{"studentId", kChido}, {"educationLevel", nullptr}}).at("educationLevel"), "primary");
    // Holds the id of Tendai's current record, so that each round can remove it before creating
    // the next one.
    auto listed = tendai.at("_id");
    // A status that is a number or null is treated like an unknown one: the create succeeds with
    // "eligible".
    for (const value& status : {value(5), value(nullptr)}) {
        remove(listed);
        auto again = create(object{{"studentId", kTendai}, {"status", status}});
        EXPECT_EQ(again.at("status"), "eligible") << json::to_string(status);
        listed = again.at("_id");
    }
}

TEST_F(Graduation, GraduatingIssuesACertificateNumberOnce) {
    auto record = create(object{{"studentId", kChido}, {"status", "graduated"}});
    EXPECT_FALSE(record.as_object().contains("certificateNumber"));  // created graduated: none until an update
    const auto id = record.at("_id");
    // The patch does not mention the status. The number is issued because the merged record is
    // graduated, not because this update made it so.
    EXPECT_EQ(update(id, object{{"notes", "x"}}).at("certificateNumber"), value(certificate("ST261234A")));
    // Once issued, the number stands even when the student number it was built from changes.
    EXPECT_EQ(update(id, object{{"studentNumber", "changed"}}).at("certificateNumber"), value(certificate("ST261234A")));

    // From here one record goes through the whole table, and each step starts from what the step
    // before left stored.
    auto tendai = create(object{{"studentId", kTendai}}).at("_id");
    struct Step {
        object patch;
        value want;  // null: no certificate number
    };
    // A number is issued when the merged status is "graduated" and the certificate field holds no
    // usable text: "", null and 7 all lead to a new one, while "X" is kept. A null student number
    // gives "GRAD" in its place, but an empty one is used as it is. In the last step the status 3
    // is not "graduated", so the null stays.
    const Step steps[] = {
        {{{"status", "pending_clearance"}}, nullptr},
        {{{"status", "cleared"}}, nullptr},
        {{{"status", "graduated"}, {"certificateNumber", ""}}, value(certificate("ST251234A"))},
        {{{"certificateNumber", "X"}}, "X"},
        {{{"status", "graduated"}, {"notes", "again"}}, "X"},
        {{{"certificateNumber", nullptr}, {"studentNumber", nullptr}}, value(certificate("GRAD"))},
        {{{"certificateNumber", 7}, {"studentNumber", ""}}, value(certificate(""))},
        {{{"certificateNumber", nullptr}, {"status", 3}}, nullptr},
    };
    for (const auto& [patch, want] : steps) {
        auto updated = update(tendai, patch).as_object();
        // The key may be absent, as in the first steps, or present with null, as after the last
        // one. Both count as no number.
        const auto* number = updated.if_contains("certificateNumber");
        if (want.is_null()) EXPECT_TRUE(!number || number->is_null()) << json::to_string(patch);
        else EXPECT_EQ(*number, want) << json::to_string(patch);
    }
}

TEST_F(Graduation, UpdateRefusesAnUnknownStatusFirst) {
    auto doc = create(object{{"studentId", kTendai}});
    const auto id = doc.at("_id");
    // The id is unknown and the status is wrong, and the status is reported: the patch is checked
    // before the record is looked up.
    EXPECT_EQ(update_error("unknown", object{{"status", "Graduated"}}), "Invalid graduation status");
    EXPECT_EQ(update_error(id, object{{"status", "Graduated"}}), "Invalid graduation status");
    EXPECT_EQ(update_error("unknown", "x"), "Invalid patch");
    EXPECT_EQ(update_error("unknown", object{}), "Graduation record not found");
    EXPECT_EQ(stored(), array{doc});

    // Five of these fields are fixed at creation, and updatedAt is set by the command itself. The
    // rest may be changed by the caller.
    auto updated = update(id, object{{"studentId", kChido},
                                     {"orgId", kOtherOrg},
                                     {"createdAt", "2000"},
                                     {"recordedBy", "someone"},
                                     {"_id", "x"},
                                     {"updatedAt", "2000"},
                                     {"program", nullptr},
                                     {"studentLastName", "Moyo-Dube"},
                                     {"gownSize", "L"}})
                       .as_object();
    for (auto key : {"_id", "orgId", "studentId", "createdAt", "recordedBy"})
        EXPECT_EQ(updated.at(key), doc.at(key)) << key;
    EXPECT_NE(updated.at("updatedAt"), "2000");
    // An update stores a null it is sent, whereas a create leaves the key out.
    EXPECT_TRUE(updated.at("program").is_null());
    EXPECT_EQ(updated.at("studentLastName"), "Moyo-Dube");
    EXPECT_EQ(keys(updated).back(), "gownSize");
    EXPECT_EQ(stored(), array{value(updated)});

    // Puts a record of the other organisation beside ours, so that its id exists in the store when
    // the update and the delete are refused.
    plant(array{updated, object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"studentId", kChido}}});
    EXPECT_EQ(update_error("theirs", object{{"notes", "x"}}), "Graduation record not found");
    EXPECT_EQ(error("graduation_delete_cmd", object{{"recordId", "theirs"}}), "Graduation record not found");
    EXPECT_TRUE(remove(id).is_null());
    EXPECT_EQ(error("graduation_delete_cmd", object{{"recordId", id}}), "Graduation record not found");
    // What remains is the other organisation's record.
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Graduation, TheListFiltersAndSortsByLastName) {
    plant(array{object{{"_id", "moyo"}, {"orgId", org_}, {"studentLastName", "moyo"}, {"status", "cleared"},
                       {"educationLevel", "primary"}},
                object{{"_id", "banda"}, {"orgId", org_}, {"studentLastName", "Banda"}, {"status", "eligible"}},
                object{{"_id", "empty"}, {"companyId", org_}, {"studentLastName", ""}, {"status", "All"}},
                object{{"_id", "none"}, {"orgId", org_}, {"status", "cleared"}, {"educationLevel", "Primary"}},
                object{{"_id", "banda2"}, {"orgId", org_}, {"studentLastName", "Banda"}, {"educationLevel", "primary"}},
                object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"studentLastName", "A"}}});
    // Records without a last name, whether empty or absent, come first. Equal names keep their
    // stored order, as "banda" and "banda2" show. The record "empty" belongs to us through
    // companyId alone.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"empty", "none", "banda", "banda2", "moyo"}));
    EXPECT_EQ(list(object{{"status", "all"}}).as_array().size(), 5u);
    // Only the lowercase "all" lifts the filter. "All" is compared as an ordinary status and finds
    // the one record that has it.
    EXPECT_EQ(field(list(object{{"status", "All"}}), "_id"), (std::vector<std::string>{"empty"}));
    EXPECT_EQ(field(list(object{{"status", "cleared"}}), "_id"), (std::vector<std::string>{"none", "moyo"}));
    // Filters may also come as an array, read by position: status first, then education level. The
    // record "none" is left out because its level is "Primary" with a capital.
    EXPECT_EQ(field(list(array{nullptr, "primary"}), "_id"), (std::vector<std::string>{"banda2", "moyo"}));
    EXPECT_EQ(field(list(object{{"status", "cleared"}, {"educationLevel", "primary"}}), "_id"),
              (std::vector<std::string>{"moyo"}));
    // An empty status is a real filter, not the lack of one, and no planted record has an empty
    // status.
    EXPECT_EQ(list(object{{"status", ""}}), array{});
    // Two filters are expected by position, so an array of one is turned away while the arguments
    // are read, with the type's name in the reason.
    const std::string reason = rejected("graduation_get_cmd", object{{"filters", array{"cleared"}}});
    EXPECT_NE(reason.find("struct GraduationFilters"), std::string::npos) << reason;
    rejected("graduation_get_cmd", object{{"filters", object{{"status", 1}}}});
}

TEST_F(Graduation, TheFiguresCountStatusesAndCertificates) {
    auto empty = stats();
    EXPECT_EQ(keys(empty), (std::vector<std::string>{"total", "eligible", "pending_clearance", "cleared", "graduated",
                                                     "deferred", "certificates"}));
    for (const auto& kv : empty.as_object()) EXPECT_EQ(kv.value(), 0) << kv.key();
    plant(array{object{{"orgId", org_}, {"status", "eligible"}},
                object{{"orgId", org_}, {"status", "graduated"}, {"certificateNumber", "C-1"}},
                object{{"orgId", org_}, {"status", "graduated"}, {"certificateNumber", ""}},
                object{{"orgId", org_}, {"status", "deferred"}, {"certificateNumber", "X"}},
                object{{"orgId", org_}, {"status", "archived"}},
                object{{"orgId", kOtherOrg}, {"status", "eligible"}}});
    // The status counts add up to 4 against a total of 5, because "archived" has no figure of its
    // own. Certificates count any record with a non-empty number, whatever its status: "C-1" and
    // the deferred "X", but not "".
    EXPECT_EQ(stats(), value(object{{"total", 5},
                                    {"eligible", 1},
                                    {"pending_clearance", 0},
                                    {"cleared", 0},
                                    {"graduated", 2},
                                    {"deferred", 1},
                                    {"certificates", 2}}));
    // With an unreadable list the figures fall back to zero, while the listing reports an error.
    testing_support::write_file(file_of("school_graduation"), "garbage");
    EXPECT_EQ(stats().at("total"), 0);
    EXPECT_NE(error("graduation_get_cmd"), "");
    // An unreadable list cannot take a new record, but the store says why only once the student is known.
    EXPECT_EQ(create_error(object{{"studentId", kForeign}}), "Student not found");
    EXPECT_NE(create_error(object{{"studentId", kTendai}}), "Student not found");
}

TEST_F(Graduation, WritesQueueTheirChanges) {
    enable_sync();
    auto id = create(object{{"studentId", kTendai}}).at("_id");
    update(id, object{{"status", "graduated"}});
    auto items = queued();
    // An assertion that stops the test, because the next lines index into the items. The create
    // and the update share one queued item, which carries the latest payload.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("collection"), "school_graduation");
    EXPECT_EQ(items[0].at("payload").at("certificateNumber"), value(certificate("ST251234A")));
    remove(id);
    items = queued();
    // The delete is queued as an item of its own behind the earlier one.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].at("operation"), "delete");
}

TEST_F(Graduation, EveryCommandNeedsTheGraduationModule) {
    ok("auth_logout");
    EXPECT_EQ(error("graduation_create_cmd", object{{"input", object{{"studentId", kTendai}}}}), "Not signed in");
    // The new member has the library module but not graduation, and the session is theirs from
    // here on.
    testing_support::register_member(app_, session_, owner_, "registrar@school.test", {"library"});
    // The ids and inputs would fail later checks, yet the expected answer is the module refusal,
    // so access is decided before the arguments' content.
    const std::pair<std::string, object> commands[] = {
        {"graduation_get_cmd", {}},
        {"graduation_get_stats_cmd", {}},
        {"graduation_create_cmd", {{"input", object{{"studentId", kTendai}}}}},
        {"graduation_update_cmd", {{"recordId", "x"}, {"input", object{}}}},
        {"graduation_delete_cmd", {{"recordId", "x"}}},
    };
    for (const auto& [name, args] : commands)
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the graduation module") << name;
    EXPECT_FALSE(std::filesystem::exists(file_of("school_graduation")));
}

}  // namespace
}  // namespace library_tests
