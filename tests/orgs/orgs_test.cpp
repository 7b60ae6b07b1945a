// The organisation commands and the document access other subsystems use, called the
// way the pages call them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "access/users.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "orgs/service.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
using testing_support::register_member;
using testing_support::register_owner;

// The milliseconds are fixed at 000, so a time with a real fraction of a second does not match.
const std::regex kTimeText(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)");
const std::regex kObjectId("[0-9a-f]{24}");

// Drives the commands by name through ok and rejected. A refusal can take two forms, and the tests
// keep them apart: the call itself fails and rejected gives its message, or the call succeeds and
// its reply holds "success": false with an "error". Stored documents are then read back with
// collection, or seeded with put, to see what a command really wrote.
class OrgCommands : public testing_support::AppFixture {
protected:
    // Signs `u` in as the only account besides those already stored.
    void sign_in_as(OfflineUser u) {
        // The whole list is saved again with the new account at its end, so accounts registered
        // earlier in the test stay in place.
        auto users = auth::users::load_users(app_.secrets_dir()).value_or(std::vector<OfflineUser>{});
        users.push_back(u);
        ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), users));
        ASSERT_TRUE(auth::session::start_session(app_.secrets_dir(), session_, u));
    }
    // Builds an account without registering it, which allows states registration does not give
    // here, such as no company or metadata without a company name.
    static OfflineUser account(std::string id, std::optional<std::string> company, js::object metadata) {
        OfflineUser u;
        u.id = std::move(id);
        // Reads u.id and not id, which has been moved from by now.
        u.email = u.id + "@school.test";
        u.passwordHash = "h";
        u.companyId = std::move(company);
        u.metadata = js::value(std::move(metadata));
        return u;
    }
    // Gives the keys in stored order, which an == between two objects would not check.
    static std::vector<std::string> keys(const js::object& o) {
        std::vector<std::string> out;
        for (const auto& kv : o) out.emplace_back(kv.key());
        return out;
    }
    static std::vector<std::string> names(const js::value& list) {
        std::vector<std::string> out;
        for (const auto& d : list.as_array()) out.emplace_back(d.at("name").as_string());
        return out;
    }
};

// ---- create ------------------------------------------------------------------------------

TEST_F(OrgCommands, CreateRefusals) {
    // The payload is valid, so only the missing session can be the reason for the refusal.
    EXPECT_EQ(rejected("org_create_cmd", js::object{{"data", js::object{{"name", "Acme"}}}}), "Not signed in");
    register_owner(app_, session_);
    const auto before = collection("orgs");
    // The first three are not objects and fail as payloads, even the array that wraps a good one.
    // The rest are objects whose name is missing, not text or blank; the ideographic space U+3000
    // counts as blank, so the check is not limited to ASCII spaces.
    const std::pair<js::value, const char*> cases[] = {
        {nullptr, "Invalid organization payload"},
        {js::array{js::object{{"name", "Acme"}}}, "Invalid organization payload"},
        {"Acme", "Invalid organization payload"},
        {js::object{}, "Organization name is required"},
        {js::object{{"name", "   "}}, "Organization name is required"},
        {js::object{{"name", "\u3000\t"}}, "Organization name is required"},
        {js::object{{"name", 5}}, "Organization name is required"},
        {js::object{{"name", nullptr}}, "Organization name is required"},
    };
    for (const auto& [data, message] : cases) {
        SCOPED_TRACE(json::to_string(data));
        EXPECT_EQ(rejected("org_create_cmd", js::object{{"data", data}}), message);
    }
    EXPECT_EQ(collection("orgs"), before);
    // Leaving out "data" is an argument error, unlike sending it as null, which reaches the
    // payload check above.
    EXPECT_NE(rejected("org_create_cmd", js::object{}).find("missing required key data"), std::string::npos);
}

TEST_F(OrgCommands, CreateStoresTheSentDocumentWithItsOwnIdOwnerAndTime) {
    auto owner = register_owner(app_, session_);
    js::object settings{{"logoUrl", "l"}, {"tagline", "t"}, {"phone", "p"}, {"receiptFooter", "f"}};
    auto r = ok("org_create_cmd", js::object{{"data", js::object{{"_id", "aaaaaaaaaaaaaaaaaaaaaaaa"},
                                                                 {"name", "  Acme  "},
                                                                 {"ownerId", "someone-else"},
                                                                 {"createdAt", "1999-01-01T00:00:00.000Z"},
                                                                 {"orgSettings", settings},
                                                                 {"extra", js::array{1, 2}}}}});
    ASSERT_EQ(r.at("success"), true);
    const auto& doc = r.at("data").as_object();
    // The removed _id's place goes to the last key; _id itself comes last.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"extra", "name", "ownerId", "createdAt", "orgSettings", "_id"}));
    const std::string id(doc.at("_id").as_string());
    EXPECT_TRUE(std::regex_match(id, kObjectId));
    // The sent id is itself 24 hex digits and would pass the pattern, so only this line shows that
    // it was replaced. The same holds for the sent createdAt below.
    EXPECT_NE(id, "aaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(doc.at("name"), "  Acme  ");
    EXPECT_EQ(doc.at("ownerId"), js::value(owner.id));
    EXPECT_TRUE(std::regex_match(std::string(doc.at("createdAt").as_string()), kTimeText));
    EXPECT_NE(doc.at("createdAt"), "1999-01-01T00:00:00.000Z");
    EXPECT_EQ(doc.at("orgSettings"), settings);
    EXPECT_EQ(doc.at("extra"), (js::array{1, 2}));

    auto orgs = collection("orgs");
    // Registration already stored the owner's first organisation, so the new one is the second.
    ASSERT_EQ(orgs.size(), 2u);
    EXPECT_EQ(orgs[1], doc);

    // The creator's member document now names the new organisation, its name trimmed.
    auto users = collection("users");
    ASSERT_EQ(users.size(), 1u);
    // Compared as text so that key order counts too. The role is "user" even though this account
    // owns the new organisation.
    EXPECT_EQ(json::to_string(users[0]),
              json::to_string(js::object{{"id", owner.id},
                                         {"clerkId", owner.id},
                                         {"email", owner.email},
                                         {"orgId", id},
                                         {"role", "user"},
                                         {"metadata", js::object{{"companyId", id}, {"companyName", "Acme"}}},
                                         {"publicMetadata", js::object{{"companyId", id}, {"companyName", "Acme"}}}}));
}

TEST_F(OrgCommands, CreateKeepsOnlyTheCreatorsOwnCompanyId) {
    auto owner = register_owner(app_, session_);
    // A companyId that is not the caller's is dropped without an error; the create still succeeds.
    auto other = ok("org_create_cmd", js::object{{"data", js::object{{"name", "A"}, {"companyId", "victim"}}}});
    EXPECT_FALSE(other.at("data").as_object().contains("companyId"));
    // The id from registration still counts as the caller's own after the create above, although
    // the member document now names the newer organisation.
    auto own = ok("org_create_cmd", js::object{{"data", js::object{{"name", "B"}, {"companyId", owner.companyId}}}});
    EXPECT_EQ(own.at("data").at("companyId"), js::value(owner.companyId));
}

TEST_F(OrgCommands, CreateNeverOverwritesAnUnreadableCollection) {
    register_owner(app_, session_);
    // Adding an organisation means reading the stored ones first. If a failed read were taken as
    // an empty collection, the write would replace the file with the new document alone.
    testing_support::write_file(file_of("orgs"), "not a sealed file");
    auto message = rejected("org_create_cmd", js::object{{"data", js::object{{"name", "Acme"}}}});
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(testing_support::read_file(file_of("orgs")), "not a sealed file");
}

// ---- search --------------------------------------------------------------------------------

TEST_F(OrgCommands, SearchMatchesNamesWithoutLetterCaseAcrossTheInstallation) {
    register_owner(app_, session_);
    // Stored out of name order so that file order and sorted order can be told apart. The last
    // entries check that a numeric name, a missing name and a bare string are passed over without
    // failing the search.
    put("orgs", js::array{js::object{{"_id", "1"}, {"name", "Zeta Academy"}},
                          js::object{{"_id", "2"}, {"name", "Acme"}},
                          js::object{{"_id", "3"}, {"name", "Beta Academy"}},
                          js::object{{"_id", "4"}, {"name", "Pacific"}},
                          js::object{{"_id", "5"}, {"name", 12}},
                          js::object{{"_id", "6"}},
                          js::object{{"_id", "7"}, {"name", "ÄCME Straße"}},
                          "not a document"});
    struct Case {
        const char* query;
        std::optional<uint64_t> limit;
        std::vector<std::string> names;
    };
    // The query is trimmed and lower-cased, so "  AC " looks for "ac" and also finds it inside
    // "Pacific". The limit applies before sorting: "a" with limit 2 takes Zeta Academy and Acme,
    // the first two matches in the file, and then returns them as Acme, Zeta Academy.
    const Case cases[] = {
        {"  AC ", std::nullopt, {"Acme", "Beta Academy", "Pacific", "Zeta Academy"}},
        {"ac", 1, {"Zeta Academy"}},  // the first match in file order, not the first by name
        {"a", 2, {"Acme", "Zeta Academy"}},
        {"a", 0, {}},
        {"äcme", std::nullopt, {"ÄCME Straße"}},
        {"STRASSE", std::nullopt, {}},  // lower-casing, not case folding
        {"STRAßE", std::nullopt, {"ÄCME Straße"}},
        {"12", std::nullopt, {}},
        {"   ", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        js::object args{{"query", c.query}};
        // Left out when unset, so those cases run with the command's default limit.
        if (c.limit) args["limit"] = *c.limit;
        auto r = ok("org_search_cmd", args);
        EXPECT_EQ(r.at("success"), true);
        EXPECT_EQ(names(r.at("data")), c.names);
    }
    // Documents come back as stored.
    auto r = ok("org_search_cmd", js::object{{"query", "pac"}});
    EXPECT_EQ(json::to_string(r), R"({"success":true,"data":[{"_id":"4","name":"Pacific"}]})");
}

TEST_F(OrgCommands, SearchSortsByteWiseAndStably) {
    register_owner(app_, session_);
    // Sorting uses the lower-cased names: "school" comes before "school a", then the two "school
    // b". Raw bytes would put "SCHOOL B" first. Ids 1 and 3 compare equal and keep their file
    // order, which gives 2, 4, 1, 3. The null limit acts like a missing one.
    put("orgs", js::array{js::object{{"_id", "1"}, {"name", "school b"}},
                          js::object{{"_id", "2"}, {"name", "School"}},
                          js::object{{"_id", "3"}, {"name", "SCHOOL B"}},
                          js::object{{"_id", "4"}, {"name", "school a"}}});
    auto r = ok("org_search_cmd", js::object{{"query", "school"}, {"limit", nullptr}});
    std::vector<std::string> ids;
    for (const auto& d : r.at("data").as_array()) ids.emplace_back(d.at("_id").as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "1", "3"}));
}

TEST_F(OrgCommands, SearchDefaultLimitIsTen) {
    register_owner(app_, session_);
    js::array docs;
    // Twelve matches, two more than the default, so the first search is cut to 10 while a limit of
    // 50 returns them all.
    for (int i = 0; i < 12; ++i) docs.push_back(js::object{{"_id", std::to_string(i)}, {"name", "Org " + std::to_string(i)}});
    put("orgs", docs);
    EXPECT_EQ(ok("org_search_cmd", js::object{{"query", "org"}}).at("data").as_array().size(), 10u);
    EXPECT_EQ(ok("org_search_cmd", js::object{{"query", "org"}, {"limit", 50}}).at("data").as_array().size(), 12u);
}

TEST_F(OrgCommands, SearchRefusals) {
    EXPECT_EQ(rejected("org_search_cmd", js::object{{"query", "a"}}), "Not signed in");
    register_owner(app_, session_);
    // A negative limit or a query that is not text is refused while the arguments are parsed, with
    // a message that names the argument and the command.
    EXPECT_EQ(rejected("org_search_cmd", js::object{{"query", "a"}, {"limit", -1}}),
              "invalid args `limit` for command `org_search_cmd`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(rejected("org_search_cmd", js::object{{"query", 3}}),
              "invalid args `query` for command `org_search_cmd`: invalid type: integer `3`, expected a string");
    // A blank query does not read the store; any other does.
    testing_support::write_file(file_of("orgs"), "garbage");
    EXPECT_EQ(json::to_string(ok("org_search_cmd", js::object{{"query", " "}})), R"({"success":true,"data":[]})");
    EXPECT_FALSE(rejected("org_search_cmd", js::object{{"query", "a"}}).empty());
}

// ---- get ---------------------------------------------------------------------------------

TEST_F(OrgCommands, GetServesOnlyTheCallersOrganisation) {
    EXPECT_EQ(rejected("org_get_cmd", js::object{{"orgId", "x"}}), "Not signed in");
    // The second registration takes over the session, so the caller below is the owner of "Test
    // School" and "Other School" is the foreign organisation.
    auto other = register_owner(app_, session_, "other@school.test", "Other School");
    auto owner = register_owner(app_, session_);
    auto r = ok("org_get_cmd", js::object{{"orgId", owner.companyId}});
    EXPECT_EQ(r.at("success"), true);
    EXPECT_EQ(r.at("data").at("name"), "Test School");
    EXPECT_EQ(r.at("data").at("_id"), js::value(owner.companyId));

    // Another school's id and an unknown one get the same reply, so the caller cannot learn which
    // organisations exist. The id is compared exactly: a leading space makes even the caller's own
    // id fail.
    for (const std::string& id : {other.companyId, std::string("nope"), " " + owner.companyId, std::string()}) {
        EXPECT_EQ(json::to_string(ok("org_get_cmd", js::object{{"orgId", id}})),
                  R"({"success":false,"error":"Organization not found"})");
    }
    // The caller's own organisation without a document fails the call.
    put("orgs", js::array{});
    EXPECT_EQ(rejected("org_get_cmd", js::object{{"orgId", owner.companyId}}), "Organization not found");
}

TEST_F(OrgCommands, GetWithoutACompanyFailsWithTheResolutionError) {
    sign_in_as(account("offline_1_aaaaaaaaaaaa", std::nullopt, {{"role", "pending"}}));
    // The account's company is resolved before the asked id matters, and a failure there rejects
    // the call instead of giving a "success": false reply.
    EXPECT_EQ(rejected("org_get_cmd", js::object{{"orgId", "x"}}), "No company linked to this account");
}

// ---- local sync ----------------------------------------------------------------------------

TEST_F(OrgCommands, SyncCreatesTheMissingDocumentOfTheOwnersOrganisation) {
    auto owner = register_owner(app_, session_);
    // Replacing the collection removes the document registration made, leaving the owner linked to
    // an organisation that is not stored. The other school's document must survive the sync.
    put("orgs", js::array{js::object{{"_id", "someone"}, {"name", "Else"}}});
    // The extra fields are there to be lost, which shows below that the member document is not
    // merged.
    put("users", js::array{js::object{{"id", owner.id}, {"firstName", "Ann"}, {"extra", 1}}});
    auto r = ok("org_sync_local_cmd", js::object{{"input", nullptr}});
    ASSERT_EQ(r.at("success"), true) << json::to_string(r);
    const auto& doc = r.at("data").as_object();
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "name", "email", "ownerId", "createdAt"}));
    EXPECT_EQ(doc.at("_id"), js::value(owner.companyId));
    EXPECT_EQ(doc.at("name"), "Test School");  // from the account's metadata
    EXPECT_EQ(doc.at("email"), js::value(owner.email));
    EXPECT_EQ(doc.at("ownerId"), js::value(owner.id));
    EXPECT_TRUE(std::regex_match(std::string(doc.at("createdAt").as_string()), kTimeText));
    auto orgs = collection("orgs");
    ASSERT_EQ(orgs.size(), 2u);
    EXPECT_EQ(orgs[1], doc);
    // The member document is replaced whole by its seven keys.
    auto users = collection("users");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(keys(users[0].as_object()),
              (std::vector<std::string>{"id", "clerkId", "email", "orgId", "role", "metadata", "publicMetadata"}));
    EXPECT_EQ(users[0].at("metadata").at("companyName"), "Test School");

    // A second run changes nothing but writes both collections again.
    const auto orgs_inode = inode("orgs"), users_inode = inode("users");
    auto again = ok("org_sync_local_cmd");
    EXPECT_EQ(again.at("data"), doc);
    EXPECT_EQ(collection("orgs"), orgs);
    EXPECT_EQ(collection("users"), users);
    EXPECT_NE(inode("orgs"), orgs_inode);
    EXPECT_NE(inode("users"), users_inode);
}

TEST_F(OrgCommands, SyncNamesANewDocumentCompanyWithoutAName) {
    // The metadata holds no company name and none is sent, so the fallback "Company" is used, in
    // the new organisation and in the member document alike. The owner role is what lets the sync
    // create the document.
    sign_in_as(account("offline_2_bbbbbbbbbbbb", "org9", {{"role", "owner"}}));
    auto r = ok("org_sync_local_cmd");
    EXPECT_EQ(json::to_string(r.at("data").at("name")), R"("Company")");
    EXPECT_EQ(r.at("data").at("email"), "offline_2_bbbbbbbbbbbb@school.test");
    EXPECT_EQ(collection("users")[0].at("metadata").at("companyName"), "Company");
    // Sent fields are taken as sent: an empty name too, and a different e-mail.
    r = ok("org_sync_local_cmd", js::object{{"input", js::object{{"companyName", ""}, {"email", "desk@x"}}}});
    EXPECT_EQ(r.at("data").at("name"), "");
    EXPECT_EQ(r.at("data").at("email"), "desk@x");
    EXPECT_EQ(collection("users")[0].at("metadata").at("companyName"), "");
}

TEST_F(OrgCommands, SyncRefreshesTheOwnersDocumentInPlace) {
    auto owner = register_owner(app_, session_);
    auto before = collection("orgs")[0].as_object();
    // Only the company id is trimmed, for the comparison with the caller's own; the name is stored
    // with its spaces. The unknown field is neither refused nor stored, and since the values are
    // set in place the key order and createdAt stay as they were.
    auto r = ok("org_sync_local_cmd",
                js::object{{"input", js::object{{"companyId", "  " + owner.companyId + " "},
                                                {"companyName", " New Name "},
                                                {"ignored", 1}}}});
    ASSERT_EQ(r.at("success"), true) << json::to_string(r);
    auto after = collection("orgs")[0].as_object();
    EXPECT_EQ(keys(after), keys(before));
    EXPECT_EQ(after.at("name"), " New Name ");
    EXPECT_EQ(after.at("email"), js::value(owner.email));
    EXPECT_EQ(after.at("createdAt"), before.at("createdAt"));
    // The array form of the record, fields in declaration order.
    r = ok("org_sync_local_cmd", js::object{{"input", js::array{nullptr, "Arr", "a@b"}}});
    EXPECT_EQ(r.at("data").at("name"), "Arr");
    EXPECT_EQ(r.at("data").at("email"), "a@b");
}

TEST_F(OrgCommands, SyncRefusesAnotherOrganisationAndAccountsWithoutOne) {
    EXPECT_EQ(rejected("org_sync_local_cmd"), "Not signed in");
    auto other = register_owner(app_, session_, "other@school.test", "Other School");
    auto owner = register_owner(app_, session_);
    const auto orgs = collection("orgs");
    const auto users = collection("users");
    // A foreign id and an unknown one get the same answer, and the check comes before either
    // collection is written, as the snapshots below confirm.
    for (const std::string& id : {other.companyId, std::string("nope")}) {
        EXPECT_EQ(json::to_string(ok("org_sync_local_cmd",
                                     js::object{{"input", js::object{{"companyId", id}, {"companyName", "X"}}}})),
                  R"({"success":false,"error":"Cannot access another organization"})");
    }
    EXPECT_EQ(collection("orgs"), orgs);
    EXPECT_EQ(collection("users"), users);
    // A blank company id counts as none.
    auto r = ok("org_sync_local_cmd", js::object{{"input", js::object{{"companyId", "  "}}}});
    EXPECT_EQ(r.at("data").at("_id"), js::value(owner.companyId));

    // No company at all: also when the page names one.
    sign_in_as(account("offline_3_cccccccccccc", std::nullopt, {{"role", "pending"}}));
    // The missing link on the account is reported even when the named organisation exists, so
    // naming one does not attach the account to it. Unlike org_get_cmd, this command answers with
    // a reply and does not reject.
    for (js::value input : {js::value(nullptr), js::value(js::object{{"companyId", owner.companyId}})}) {
        EXPECT_EQ(json::to_string(ok("org_sync_local_cmd", js::object{{"input", input}})),
                  R"({"success":false,"error":"No company id linked to this account"})");
    }
}

TEST_F(OrgCommands, SyncByAMemberNeitherCreatesNorRenamesTheOrganisation) {
    auto owner = register_owner(app_, session_);
    auto member = register_member(app_, session_, owner, "m@school.test", {"finance"});
    const auto orgs = collection("orgs");
    // The call succeeds and returns the stored organisation unchanged. The name sent by the member
    // reaches only that member's own document, so the two can differ afterwards.
    auto r = ok("org_sync_local_cmd", js::object{{"input", js::object{{"companyName", "Taken"}, {"email", "m@x"}}}});
    ASSERT_EQ(r.at("success"), true);
    EXPECT_EQ(r.at("data"), orgs[0]);
    EXPECT_EQ(collection("orgs"), orgs);
    // The member's own member document is still written.
    bool found = false;
    // The member is looked up by id because other accounts may have documents here too; without
    // the found flag the test would pass even if no document matched.
    for (const auto& d : collection("users")) {
        if (d.at("id") == js::value(member.id)) {
            found = true;
            EXPECT_EQ(d.at("orgId"), js::value(owner.companyId));
            EXPECT_EQ(d.at("metadata").at("companyName"), "Taken");
        }
    }
    EXPECT_TRUE(found);
    // Without the document a member does not become its owner.
    put("orgs", js::array{});
    EXPECT_EQ(rejected("org_sync_local_cmd"), "Organization not found");
    EXPECT_TRUE(collection("orgs").empty());
}

TEST_F(OrgCommands, SyncInputMustBeARecordOfTexts) {
    register_owner(app_, session_);
    const std::string prefix = "invalid args `input` for command `org_sync_local_cmd`: ";
    // The input may be an object or an array of up to three elements. With four elements the
    // length is reported even though the first is not text either, and with one element its type
    // is reported and not the shortness of the array.
    const std::pair<js::value, std::string> cases[] = {
        {5, "invalid type: integer `5`, expected struct SyncLocalOrgInput"},
        {"x", "invalid type: string \"x\", expected struct SyncLocalOrgInput"},
        {true, "invalid type: boolean `true`, expected struct SyncLocalOrgInput"},
        {js::array{1, 2, 3, 4}, "invalid length 4, expected struct SyncLocalOrgInput with 3 elements"},
        {js::object{{"companyName", 5}}, "invalid type: integer `5`, expected a string"},
        {js::object{{"email", js::object{}}}, "invalid type: map, expected a string"},
        {js::array{1}, "invalid type: integer `1`, expected a string"},
    };
    const auto orgs = collection("orgs");
    for (const auto& [input, reason] : cases) {
        SCOPED_TRACE(json::to_string(input));
        EXPECT_EQ(rejected("org_sync_local_cmd", js::object{{"input", input}}), prefix + reason);
    }
    // The arguments are refused before any work is done, so the organisation stays as registered.
    EXPECT_EQ(collection("orgs"), orgs);
}

// ---- member upsert and the document access of other subsystems ----------------------------

TEST_F(OrgCommands, MemberUpsertMatchesByIdOrElseClerkId) {
    // Three candidates for "u1". The first has another id, and clerkId counts only when there is
    // no id. The second has no id and matches by clerkId. The third matches by id but comes later,
    // and only the first match in file order is replaced.
    put("users", js::array{js::object{{"id", "u2"}, {"clerkId", "u1"}, {"keep", true}},
                           js::object{{"clerkId", "u1"}, {"firstName", "Old"}},
                           js::object{{"id", "u1"}, {"extra", 1}}});
    ASSERT_TRUE(orgs::service::upsert_member_account(app_, "u1", "u1@x", "org1", "Org One"));
    auto users = collection("users");
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].at("keep"), true);  // its id differs, so its clerkId does not count
    EXPECT_EQ(json::to_string(users[1]),
              R"({"id":"u1","clerkId":"u1","email":"u1@x","orgId":"org1","role":"user",)"
              R"("metadata":{"companyId":"org1","companyName":"Org One"},)"
              R"("publicMetadata":{"companyId":"org1","companyName":"Org One"}})");
    EXPECT_EQ(users[2].at("extra"), 1);

    // No document matches "u3", so one is added and the three become four.
    ASSERT_TRUE(orgs::service::upsert_member_account(app_, "u3", "u3@x", "org1", "Org One"));
    EXPECT_EQ(collection("users").size(), 4u);
}

TEST_F(OrgCommands, OrgDocumentReadAndReplace) {
    // The wrapped "$oid" form and the plain text both count as the id "o1", so two documents match
    // and the first in the file is the one read and replaced.
    put("orgs", js::array{js::object{{"_id", js::object{{"$oid", "o1"}}}, {"name", "First"}},
                          js::object{{"_id", "o1"}, {"name", "Second"}},
                          js::object{{"_id", "o2"}, {"name", "Other"}}});
    auto doc = orgs::service::get_org_doc(app_, "o1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->at("name"), "First");
    EXPECT_EQ(orgs::service::get_org_doc(app_, "o3").error(), "Organization not found");

    // Replaced whole, nothing added.
    ASSERT_TRUE(orgs::service::persist_org(app_, "o1", js::object{{"_id", "o1"}, {"receiptDesignSettings", js::object{}}}));
    auto orgs = collection("orgs");
    EXPECT_EQ(json::to_string(orgs[0]), R"({"_id":"o1","receiptDesignSettings":{}})");
    EXPECT_EQ(orgs[1].at("name"), "Second");

    // No such document: the file stays untouched.
    const auto bytes = testing_support::read_file(file_of("orgs"));
    // This counts as success, so a caller cannot tell from the result that nothing was replaced,
    // and no document is added for the unknown id.
    ASSERT_TRUE(orgs::service::persist_org(app_, "o9", js::object{{"_id", "o9"}}));
    EXPECT_EQ(testing_support::read_file(file_of("orgs")), bytes);

    // An unreadable file is an error for both calls, which keeps it apart from the successful
    // no-match case above.
    testing_support::write_file(file_of("orgs"), "garbage");
    EXPECT_FALSE(orgs::service::get_org_doc(app_, "o1"));
    EXPECT_FALSE(orgs::service::persist_org(app_, "o1", js::object{}));
}

}  // namespace
