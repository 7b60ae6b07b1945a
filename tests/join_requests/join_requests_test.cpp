// Asking to join, the owner's import of requests from another installation, and the
// organisation's list of requests.
#include <regex>

#include "support/members_fixture.hpp"
#include "store_util/time.hpp"

namespace {

using namespace members_test;

// These tests send the join-request commands through the fixture and check both the answer and
// what the collections hold afterwards. SetUp registers an owner, joins a second account and
// empties join_requests, so a test starts signed in as the joining account; those about import or
// listing switch with as(owner_). Documents are put into the collections as JSON, run through
// doc() where they need the ids made in SetUp. A refusal takes one of two forms: an answer with
// success false, read with create() or answer(), or a rejected command, read with rejected().
class JoinRequests : public Members {
protected:
    // {{ORG}} and {{ME}} in a JSON text become the owner's organisation and the signed-in account.
    js::value doc(std::string text) {
        // The pairs are built on each call, so they carry the ids of the accounts that SetUp made
        // for the running test.
        for (auto [from, to] : {std::pair<std::string, std::string>{"{{ORG}}", owner_.companyId}, {"{{ME}}", me_}}) {
            // The search starts again from the front after each replacement. It ends because the
            // ids put in do not contain the placeholder themselves.
            for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        }
        return js::parse(text);
    }
    // Returns the answer as text, so callers compare the whole reply, key order included. The
    // default email differs from the account's own, ann@x.
    std::string create(std::string_view org, std::string_view email = "typed@elsewhere", std::string_view name = "Ann") {
        return answer("join_requests_create_cmd",
                      js::object{{"input", js::object{{"orgId", org}, {"userEmail", email}, {"userName", name}}}});
    }
    void SetUp() override {
        owner_ = testing_support::register_owner(app_, session_, "owner@x", "Hill");
        // Needs owner_ filled first. The account joined here stays signed in, which is why created
        // requests carry its id and email.
        me_ = join(owner_, "ann@x");
        put("join_requests", {});
    }
    testing_support::TestAccount owner_;
    std::string me_;
};

// Refusals about the organisation, a pending request or membership are answers with success false;
// only the signed-out call is rejected as a command.
TEST_F(JoinRequests, CreateRefusals) {
    struct Case {
        const char* name;
        const char* requests;  // JSON of `join_requests` before
        const char* users;     // JSON of `users` before
        // Empty stands for the owner's organisation, whose id is not a constant the table could
        // spell out.
        std::string org;
        const char* error;
    };
    // The row where the account is both pending and a member fixes the order of the checks: the
    // pending message wins. The other rows cover each spelling of a link, orgId or companyId for
    // the organisation and id or clerkId for the account.
    const Case cases[] = {
        {"no such organisation", "[]", "[]", "nosuchorg", "Company not found"},
        {"the placeholder names none", "[]", "[]", "000000000000000000000001", "Company not found"},
        {"pending by orgId", R"([{"_id":"r1","orgId":"{{ORG}}","userId":"{{ME}}","status":"pending"}])", "[]", "",
         "You already have a pending request for this company"},
        {"pending by registration's companyId", R"([{"_id":"r1","companyId":"{{ORG}}","userId":"{{ME}}","status":"pending"}])",
         "[]", "", "You already have a pending request for this company"},
        {"pending comes before member",
         R"([{"_id":"r1","orgId":{"$oid":"{{ORG}}"},"userId":"{{ME}}","status":"pending"}])",
         R"([{"id":"{{ME}}","orgId":"{{ORG}}"}])", "", "You already have a pending request for this company"},
        {"member by id", "[]", R"([{"id":"{{ME}}","orgId":"{{ORG}}"}])", "", "You are already a member of this company"},
        {"member by clerkId", "[]", R"([{"clerkId":"{{ME}}","companyId":"{{ORG}}"}])", "",
         "You are already a member of this company"},
    };
    for (const auto& c : cases) {
        // Both collections are replaced for each row, so no row sees what an earlier one left.
        put("join_requests", doc(c.requests).as_array());
        put("users", doc(c.users).as_array());
        const auto before = stored("join_requests");
        EXPECT_EQ(create(c.org.empty() ? owner_.companyId : c.org),
                  std::string(R"({"success":false,"error":")") + c.error + "\"}")
            << c.name;
        // A refused create must leave the collection exactly as it was, not merely without a new
        // pending request.
        EXPECT_EQ(stored("join_requests"), before) << c.name;
    }
    // Signing out comes last, since every row above needs the session.
    ok("auth_logout");
    EXPECT_EQ(rejected("join_requests_create_cmd",
                       js::object{{"input", js::object{{"orgId", owner_.companyId}, {"userEmail", "e"}, {"userName", "n"}}}}),
              "Not signed in");
}

TEST_F(JoinRequests, CreateStoresAPendingRequestUnderTheAccountsOwnEmail) {
    // Requests of other statuses, and member documents that are not the account's, do not block.
    put("join_requests", doc(R"([{"_id":"r1","orgId":"{{ORG}}","userId":"{{ME}}","status":"rejected"}])").as_array());
    // The first document has the account's clerkId but also an id of another value, 5, and so does
    // not make it a member; in CreateRefusals a clerkId without an id does. The second is the
    // account's own, but in another organisation.
    put("users", doc(R"([{"id":5,"clerkId":"{{ME}}","orgId":"{{ORG}}"},{"id":"{{ME}}","orgId":"other"}])").as_array());
    // The input in its array form, read by position as orgId, userEmail, userName. The email given
    // here must not reach the stored request.
    auto r = ok("join_requests_create_cmd",
                js::object{{"input", js::array{owner_.companyId, "someone.else@x", "Ann Lee"}}});
    ASSERT_EQ(r.at("success"), true);
    const auto& d = r.at("data").as_object();
    std::vector<std::string> keys;
    for (const auto& kv : d) keys.emplace_back(kv.key());
    // Comparing vectors fixes the order of the keys as well as their set.
    EXPECT_EQ(keys, (std::vector<std::string>{"_id", "orgId", "userId", "userEmail", "userName", "status", "requestedAt"}));
    EXPECT_TRUE(std::regex_match(std::string(d.at("_id").as_string()), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(d.at("orgId"), js::value(owner_.companyId));
    EXPECT_EQ(d.at("userId"), js::value(me_));
    EXPECT_EQ(d.at("userEmail"), "ann@x");
    EXPECT_EQ(d.at("userName"), "Ann Lee");
    EXPECT_EQ(d.at("status"), "pending");
    // The milliseconds are literal zeros: a created request is stamped in whole seconds.
    EXPECT_TRUE(std::regex_match(std::string(d.at("requestedAt").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
    auto all = stored("join_requests");
    // The rejected request put above and the new one, appended after it.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], r.at("data"));
    // Now one is pending.
    EXPECT_EQ(create(owner_.companyId), R"({"success":false,"error":"You already have a pending request for this company"})");
}

// Shows which collections a create can do without: join_requests and orgs must be readable, users
// need not be.
TEST_F(JoinRequests, StoreFailuresRejectTheCreate) {
    break_collection("join_requests");
    EXPECT_TRUE(rejected("join_requests_create_cmd",
                         js::object{{"input", js::object{{"orgId", owner_.companyId}, {"userEmail", "e"}, {"userName", "n"}}}})
                    .ends_with("Is a directory"));
    // An unreadable member collection finds no member.
    mend_collection("join_requests");
    break_collection("users");
    EXPECT_EQ(ok("join_requests_create_cmd",
                 js::object{{"input", js::object{{"orgId", owner_.companyId}, {"userEmail", "e"}, {"userName", "n"}}}})
                  .at("success"),
              true);
    // The create just above left a pending request, yet this one fails with the store's error and
    // not with the pending answer: an unreadable orgs outweighs it.
    break_collection("orgs");
    EXPECT_TRUE(rejected("join_requests_create_cmd",
                         js::object{{"input", js::object{{"orgId", owner_.companyId}, {"userEmail", "e"}, {"userName", "n"}}}})
                    .ends_with("Is a directory"));
}

TEST_F(JoinRequests, ArgumentForms) {
    const std::string create_prefix = "invalid args `input` for command `join_requests_create_cmd`: ";
    const std::string import_prefix = "invalid args `requests` for command `join_requests_import_offline_cmd`: ";
    // An import element that decodes. The two helpers below each change one member of a fresh
    // copy, so a case has a single thing wrong with it.
    auto full = [&] {
        return js::object{{"companyId", owner_.companyId}, {"userId", "u"},         {"userEmail", "e"},
                          {"userName", "n"},               {"status", "pending"}, {"requestedAt", 5}};
    };
    auto without = [&](std::string_view key) {
        auto o = full();
        o.erase(key);
        return o;
    };
    auto with = [&](std::string_view key, js::value v) {
        auto o = full();
        o[key] = std::move(v);
        return o;
    };
    struct Case {
        const char* command;
        js::object args;
        std::string error;
    };
    // An array that is too short is reported by the first field it lacks, one that is too long by
    // its length. 18446744073709551615 is the largest uint64, so it is an integer but out of range
    // for i64. In the case of length 7 a good element stands first, which the check after the loop
    // relies on.
    const Case cases[] = {
        {"join_requests_create_cmd", {{"input", js::object{{"orgId", "o"}, {"userName", "n"}}}},
         create_prefix + "missing field `userEmail`"},
        {"join_requests_create_cmd", {{"input", js::object{{"orgId", 5}, {"userEmail", "e"}, {"userName", "n"}}}},
         create_prefix + "invalid type: integer `5`, expected a string"},
        {"join_requests_create_cmd", {{"input", js::array{"o", "e"}}}, create_prefix + "missing field `userName`"},
        {"join_requests_create_cmd", {{"input", js::array{"o", "e", "n", "x"}}},
         create_prefix + "invalid length 4, expected struct with 3 elements"},
        {"join_requests_import_offline_cmd", {{"requests", js::array{without("status")}}},
         import_prefix + "missing field `status`"},
        {"join_requests_import_offline_cmd", {{"requests", js::array{with("requestedAt", "5")}}},
         import_prefix + "invalid type: string \"5\", expected i64"},
        {"join_requests_import_offline_cmd", {{"requests", js::array{with("requestedAt", 1.5)}}},
         import_prefix + "invalid type: floating point `1.5`, expected i64"},
        {"join_requests_import_offline_cmd", {{"requests", js::array{with("requestedAt", 18446744073709551615ull)}}},
         import_prefix + "invalid value: integer `18446744073709551615`, expected i64"},
        {"join_requests_import_offline_cmd", {{"requests", js::array{full(), js::array{"c", "u", "e", "n", "s", 1, 2}}}},
         import_prefix + "invalid length 7, expected struct with 6 elements"},
        {"join_requests_import_offline_cmd", {{"requests", js::object{}}},
         import_prefix + "invalid type: map, expected a sequence"},
    };
    // Import is open to the owner alone, so under another account its cases would meet that
    // refusal.
    as(owner_);
    for (const auto& c : cases) EXPECT_EQ(rejected(c.command, c.args), c.error) << c.error;
    EXPECT_TRUE(stored("join_requests").empty());  // a bad element imports nothing
    // The array form of an import element reads like the object form.
    EXPECT_EQ(answer("join_requests_import_offline_cmd",
                     js::object{{"requests", js::array{js::array{owner_.companyId, "u", "e", "n", "pending", 5000}}}}),
              R"({"success":true,"data":{"imported":1}})");
}

TEST_F(JoinRequests, ImportRules) {
    as(owner_);
    auto input = [&](std::string_view company, std::string_view status, int64_t at) {
        return js::object{{"companyId", company}, {"userId", "u1"},   {"userEmail", "u1@x"},
                          {"userName", "U One"},  {"status", status}, {"requestedAt", at}};
    };
    auto import = [&](js::array requests) {
        return answer("join_requests_import_offline_cmd", js::object{{"requests", std::move(requests)}});
    };
    // Another organisation's request is skipped, the collection rewritten as it was.
    put("join_requests", doc(R"([{"_id":"r0","orgId":"elsewhere","userId":"u1","status":"pending"}])").as_array());
    // The request names a company other than the owner's. It is passed over without an error and
    // only the count shows it.
    EXPECT_EQ(import(js::array{input("elsewhere", "pending", 5000)}), R"({"success":true,"data":{"imported":0}})");
    EXPECT_EQ(stored("join_requests").size(), 1u);
    // A request of the same user with that status, but of another organisation, does not count.
    const int64_t before = store_util::now_ms() / 1000 * 1000;
    // One user may have requests of different statuses, so both go in. The first has time 0, which
    // is replaced by the current time; the second keeps its own.
    EXPECT_EQ(import(js::array{input(owner_.companyId, "pending", 0), input(owner_.companyId, "approved", 86400000)}),
              R"({"success":true,"data":{"imported":2}})");
    auto all = stored("join_requests");
    ASSERT_EQ(all.size(), 3u);
    const auto& first = all[1].as_object();
    std::vector<std::string> keys;
    for (const auto& kv : first) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"_id", "orgId", "userId", "userEmail", "userName", "status", "requestedAt"}));
    EXPECT_EQ(first.at("orgId"), js::value(owner_.companyId));
    EXPECT_EQ(first.at("userEmail"), "u1@x");
    EXPECT_EQ(first.at("userName"), "U One");
    auto stamped = store_util::parse_iso_ms(first.at("requestedAt").as_string());
    // Must hold before the value is dereferenced below.
    ASSERT_TRUE(stamped);
    // The lower bound was cut to the whole second because the stamp may be too: a clock at 5678 ms
    // gives a bound of 5000, which a stamp of 5000 still meets.
    EXPECT_GE(*stamped, before);
    EXPECT_LE(*stamped, store_util::now_ms());
    EXPECT_EQ(all[2].at("status"), "approved");
    // 86400000 ms is 86400 seconds, one day after the epoch.
    EXPECT_EQ(all[2].at("requestedAt"), "1970-01-02T00:00:00.000Z");

    // An empty list touches no store at all.
    break_collection("join_requests");
    // Succeeds although the collection cannot be read; the next call, with one request, fails on
    // the same collection.
    EXPECT_EQ(import(js::array{}), R"({"success":true,"data":{"imported":0}})");
    EXPECT_TRUE(rejected("join_requests_import_offline_cmd", js::object{{"requests", js::array{input(owner_.companyId, "pending", 1)}}})
                    .ends_with("Is a directory"));
}

TEST_F(JoinRequests, ImportNeedsTheOwner) {
    // An empty list succeeds for the owner, as ImportRules shows, so each rejection here comes
    // from who is calling.
    const js::object args{{"requests", js::array{}}};
    EXPECT_EQ(rejected("join_requests_import_offline_cmd", args), "No company linked to this account");  // waiting
    // Leaves the new member signed in, so the next call is made by someone who has a company but
    // does not own it.
    testing_support::register_member(app_, session_, owner_, "member@x");
    EXPECT_EQ(rejected("join_requests_import_offline_cmd", args), "Only the organisation owner can perform this action");
    ok("auth_logout");
    EXPECT_EQ(rejected("join_requests_import_offline_cmd", args), "Not signed in");
}

// Newest first; requests without a readable time follow in the order they are stored.
TEST_F(JoinRequests, CurrentOrganisationListOrder) {
    as(owner_);
    // The organisation is matched as a plain orgId, as a companyId and as an {"$oid"} object; the
    // request of another organisation is left out though its date is the latest.
    put("join_requests", doc(R"([
        {"_id":"feb","orgId":"{{ORG}}","requestedAt":"2026-02-01T00:00:00.000Z"},
        {"_id":"int","companyId":"{{ORG}}","requestedAt":500},
        {"_id":"foreign","orgId":"other","userId":"{{ME}}","requestedAt":"2026-04-01T00:00:00.000Z"},
        {"_id":"mar","orgId":{"$oid":"{{ORG}}"},"requestedAt":"2026-03-01T00:00:00.000Z"},
        {"_id":"none","orgId":"{{ORG}}"},
        {"_id":"junk","orgId":"{{ORG}}","requestedAt":"not a time"},
        {"_id":"mar2","orgId":"{{ORG}}","requestedAt":"2026-03-02"}
    ])").as_array());
    std::vector<std::string> ids;
    auto listed = ok("join_requests_get_for_current_org_cmd");
    EXPECT_EQ(listed.at("success"), true);
    for (const auto& r : listed.at("data").as_array()) ids.emplace_back(r.at("_id").as_string());
    // A date without a time is too short to read: it counts as 0 with the other forms.
    EXPECT_EQ(ids, (std::vector<std::string>{"mar", "feb", "int", "none", "junk", "mar2"}));
    // Each request as stored.
    EXPECT_EQ(json::to_string(listed.at("data").as_array()[2]),
              R"({"_id":"int","companyId":")" + owner_.companyId + R"(","requestedAt":500})");

    break_collection("join_requests");
    // Listing answers an unreadable collection with an empty list, where create and import reject.
    EXPECT_EQ(answer("join_requests_get_for_current_org_cmd"), R"({"success":true,"data":[]})");
    ok("auth_logout");
    EXPECT_EQ(rejected("join_requests_get_for_current_org_cmd"), "Not signed in");
}

}  // namespace
