/*
 * Checks how member documents and the signed-in account become staff list entries, and who may ask
 * for that list. The mapping tests call the service functions directly on parsed JSON and compare
 * whole entries, so a key that should be absent matters as much as one that should be present. The
 * StaffList tests go through the commands, first with planted users documents and then as members
 * of different departments.
 */
#include "payroll_fixture.hpp"

#include "payroll/service.hpp"

namespace payroll_tests {
namespace {

namespace svc = payroll::service;

class StaffList : public PayrollTest {};

// Boost.JSON compares objects without regard to key order but does notice an extra key, so a role
// or department that was not found must produce no key at all.
value entry(const svc::HrEmployee& e) { return boost::json::value_from(e); }

// Several rows turn on one rule: a key that is present decides, even when its value is unusable. A
// null id stops clerkId from being tried and the look-up goes on to _id; null metadata hides
// public_metadata; a numeric dep hides department; a null top-level role hides the one in
// metadata.
TEST(HrEmployeeMapping, MemberDocuments) {
    struct Case {
        const char* what;
        const char* member;
        // The complete expected entry: id, email and name are there even when empty, role and
        // department only when found.
        const char* entry;
    };
    // The name is first and last name joined by a blank, else the e-mail, else the id. Only the
    // joined text is trimmed: " Rudo " and "Moyo" with a trailing no-break space give "Rudo
    // Moyo", with two blanks left inside.
    const Case cases[] = {
        {"names from the profile", R"({"id":"u1","email":"a@x","metadata":{"firstName":"Rudo","lastName":"Moyo","role":"teacher","dep":"Science"}})",
         R"({"id":"u1","email":"a@x","name":"Rudo Moyo","role":"teacher","department":"Science"})"},
        {"a number id gives the $oid", R"({"id":5,"_id":{"$oid":"abc"},"email":"a@x"})", R"({"id":"abc","email":"a@x","name":"a@x"})"},
        {"id null stops the look-up at id", R"({"id":null,"clerkId":"clerk","_id":"doc"})", R"({"id":"doc","email":"","name":"doc"})"},
        {"clerkId without id", R"({"clerkId":"clerk","email_address":"b@x"})", R"({"id":"clerk","email":"b@x","name":"b@x"})"},
        {"nothing at all", R"({})", R"({"id":"","email":"","name":""})"},
        {"metadata null hides public_metadata", R"({"id":"u","email":"c@x","metadata":null,"public_metadata":{"firstName":"X"}})",
         R"({"id":"u","email":"c@x","name":"c@x"})"},
        {"public_metadata without metadata", R"({"id":"u","public_metadata":{"first_name":"Tino","last_name":"Dube"}})",
         R"({"id":"u","email":"","name":"Tino Dube"})"},
        {"top-level names are not read", R"({"id":"u","firstName":"Top","lastName":"Level"})", R"({"id":"u","email":"","name":"u"})"},
        {"a first name alone", R"({"id":"u","metadata":{"firstName":"Rudo"}})", R"({"id":"u","email":"","name":"Rudo"})"},
        {"inner spaces stay", R"({"id":"u","metadata":{"firstName":" Rudo ","lastName":"Moyo\u00a0"}})",
         R"({"id":"u","email":"","name":"Rudo  Moyo"})"},
        {"top-level role null wins", R"({"id":"u","role":null,"metadata":{"role":"teacher"}})", R"({"id":"u","email":"","name":"u"})"},
        {"top-level role text", R"({"id":"u","role":"bursar","metadata":{"role":"teacher"}})",
         R"({"id":"u","email":"","name":"u","role":"bursar"})"},
        {"dep a number hides department", R"({"id":"u","metadata":{"dep":4,"department":"Maths"}})", R"({"id":"u","email":"","name":"u"})"},
        {"department when no dep", R"({"id":"u","metadata":{"department":"Maths"}})",
         R"({"id":"u","email":"","name":"u","department":"Maths"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry(svc::hr_employee_from_member(boost::json::parse(c.member).as_object())), boost::json::parse(c.entry))
            << c.what;
}

TEST_F(StaffList, MembersInStoredOrderOrTheSignedInUserAlone) {
    // Without member documents: the signed-in account, named by its e-mail when it has no names.
    auto alone = data("payroll_get_org_members_for_hr_cmd");
    ASSERT_EQ(alone.as_array().size(), 1u);
    EXPECT_EQ(alone.at(0).at("id"), value(owner_.id));
    EXPECT_EQ(alone.at(0).at("email"), value(owner_.email));

    // Membership is recognised by orgId, by companyId or by an orgId held as an $oid object. Only
    // the document of the other organisation should drop out.
    put("users", array{object{{"id", "u2"}, {"orgId", org_}, {"email", "b@x"}},
                       object{{"id", "theirs"}, {"orgId", kOtherOrg}},
                       object{{"id", "u1"}, {"companyId", org_}, {"metadata", object{{"firstName", "Ann"}}}},
                       object{{"id", "u1"}, {"orgId", object{{"$oid", org_}}}}});
    // Both documents with the id u1 are listed, so entries are not merged by id. The last one has
    // neither names nor e-mail and is named by its id. The signed-in owner is no longer added once
    // member documents exist.
    EXPECT_EQ(field(data("payroll_get_org_members_for_hr_cmd"), "name"), (std::vector<std::string>{"b@x", "Ann", "u1"}));
}

TEST(HrEmployeeMapping, TheAccountEntry) {
    OfflineUser account;
    account.id = "acc";
    account.email = "me@x";
    EXPECT_EQ(entry(svc::hr_employee_from_account(account)), boost::json::parse(R"({"id":"acc","email":"me@x","name":"me@x"})"));
    account.firstName = "Rudo";
    // The null dep hides department here as well, so the expected entry has a role but no
    // department.
    account.metadata = boost::json::parse(R"({"role":"teacher","dep":null,"department":"Maths"})");
    EXPECT_EQ(entry(svc::hr_employee_from_account(account)),
              boost::json::parse(R"({"id":"acc","email":"me@x","name":"Rudo","role":"teacher"})"));
}

// A member who opens the staff and leave pages (key "staff") runs the commands they call; a
// member of another department runs none of them.
TEST_F(StaffList, TheStaffPagesKeyOpensLeaveAndTheStaffList) {
    // The calls that follow are answered for the new member, not for the owner.
    testing_support::register_member(app_, session_, owner_, "hr@school.test", {"staff"});
    EXPECT_FALSE(data("payroll_get_org_members_for_hr_cmd").as_array().empty());
    EXPECT_TRUE(requests().as_array().empty());
    EXPECT_TRUE(request(object{{"status", "Pending"}}).is_object());
    // The same key lets the member list payroll records; the list is empty because none were
    // created.
    EXPECT_TRUE(records().as_array().empty());

    testing_support::register_member(app_, session_, owner_, "lib@school.test", {"library"});
    // Each refusal names the module the command belongs to: payroll for the staff list and the
    // records, hr for leave requests.
    EXPECT_EQ(error("payroll_get_org_members_for_hr_cmd"), "Access denied: you are not assigned the payroll module");
    EXPECT_EQ(error("payroll_get_leave_requests_for_current_org_cmd", object{{"limit", nullptr}}),
              "Access denied: you are not assigned the hr module");
    EXPECT_EQ(error("payroll_create_record_cmd", object{{"data", object{}}}),
              "Access denied: you are not assigned the payroll module");
}

}  // namespace
}  // namespace payroll_tests
