// The member list of the signed-in user's organisation, and the member view.
#include "support/members_fixture.hpp"
#include "users/service.hpp"

namespace {

using namespace members_test;

class MemberList : public Members {};

// Runs without the app: enrich_members takes an array of documents and returns it with the view's
// keys added.
TEST(MemberView, NameAndEmail) {
    struct Case {
        const char* doc;
        const char* view;
    };
    // The full name is the text first and last names, joined and trimmed. Without either, it is
    // the part of the e-mail before the "@", or the whole text if there is none. An email that is
    // not text is replaced in place by the first entry of emailAddresses: 7 becomes "b@y", which
    // gives "b". With nothing usable it is "Unknown User". A value that is not an object passes
    // through unchanged.
    const Case cases[] = {
        {R"({"firstName":"Ann","lastName":"Lee","email":"a@x"})",
         R"({"firstName":"Ann","lastName":"Lee","email":"a@x","fullName":"Ann Lee"})"},
        {R"({"firstName":"Ann"})", R"({"firstName":"Ann","fullName":"Ann"})"},
        {R"({"lastName":" Lee "})", R"({"lastName":" Lee ","fullName":"Lee"})"},
        // Blank names are names: the e-mail is not used.
        {R"({"firstName":"   ","email":"a@x"})", R"({"firstName":"   ","email":"a@x","fullName":""})"},
        {R"({"email":"ann.lee@x"})", R"({"email":"ann.lee@x","fullName":"ann.lee"})"},
        {R"({"email":"no-at-sign"})", R"({"email":"no-at-sign","fullName":"no-at-sign"})"},
        {R"({"email":"@x"})", R"({"email":"@x","fullName":""})"},
        {R"({"email":""})", R"({"email":"","fullName":""})"},
        {R"({"firstName":5,"email":7,"emailAddresses":[{"emailAddress":"b@y"},{"emailAddress":"c@z"}]})",
         R"({"firstName":5,"email":"b@y","emailAddresses":[{"emailAddress":"b@y"},{"emailAddress":"c@z"}],"fullName":"b"})"},
        {R"({"emailAddresses":[{"emailAddress":3}]})", R"({"emailAddresses":[{"emailAddress":3}],"fullName":"Unknown User"})"},
        {R"({"emailAddresses":[]})", R"({"emailAddresses":[],"fullName":"Unknown User"})"},
        {R"({})", R"({"fullName":"Unknown User"})"},
        {R"("not a document")", R"("not a document")"},
    };
    for (const auto& c : cases) {
        auto out = users::service::enrich_members(js::array{js::parse(c.doc)});
        EXPECT_EQ(json::to_string(out[0]), c.view) << c.doc;
    }
}

TEST_F(MemberList, MembersOfTheOrganisation) {
    // Here a missing session rejects the call; it is not reported in an envelope.
    EXPECT_EQ(rejected("users_get_members_cmd"), "Not signed in");
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    // "c" has a foreign orgId but belongs through publicMetadata, so one matching place is enough.
    // "g" names the organisation only under metadata, which does not count.
    put("users", js::parse(R"([
        {"id":"a","orgId":"other","firstName":"Other"},
        {"id":"b","orgId":")" + org + R"(","firstName":"Bea"},
        {"id":"c","orgId":"other","publicMetadata":{"companyId":")" + org + R"("},"email":"c@x"},
        {"id":"d","public_metadata":{"companyId":")" + org + R"("}},
        {"id":"e","private_metadata":{"companyId":")" + org + R"("}},
        {"id":"f","companyId":")" + org + R"("},
        {"id":"g","metadata":{"companyId":")" + org + R"("}}
    ])").as_array());
    auto r = ok("users_get_members_cmd");
    EXPECT_EQ(r.at("success"), true);
    std::vector<std::string> ids;
    for (const auto& d : r.at("data").as_array()) ids.emplace_back(d.at("id").as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "d", "e", "f"}));
    // Index 1 is "c", which has no names, so its name comes from "c@x".
    EXPECT_EQ(r.at("data").as_array()[1].at("fullName"), "c");

    // Replaces the seven documents; no match is a success with an empty list.
    put("users", js::parse(R"([{"id":"a","orgId":"other"}])").as_array());
    EXPECT_EQ(answer("users_get_members_cmd"), R"({"success":true,"data":[]})");
    // An unreadable collection, unlike one without matches, is an error.
    break_collection("users");
    EXPECT_TRUE(rejected("users_get_members_cmd").ends_with("Is a directory"));
}

}  // namespace
