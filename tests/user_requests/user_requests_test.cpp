// User requests: free-form documents of an organisation, kept and listed for any
// signed-in member; every answer is the envelope.
#include <gtest/gtest.h>

#include <regex>

#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;

// Each test starts with an owner and a member of the same organisation. The member is registered
// last and is the one signed in when the test body begins, which is why a created request is
// expected to carry member_.id. Swapping the two calls in SetUp would change who acts in every
// test.
class UserRequests : public testing_support::AppFixture {
protected:
    void SetUp() override {
        owner_ = testing_support::register_owner(app_, session_, "owner@x", "Hill");
        member_ = testing_support::register_member(app_, session_, owner_, "member@x");
    }
    // Reads the collection through the store, not through a command, so a test can compare what
    // was kept with what was answered. A read that gives no value becomes an empty array:
    // stored().empty() does not tell a missing collection from an empty one.
    js::array stored() {
        return db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "user_requests").value_or(js::array{});
    }
    // Seeds the collection past the commands, so documents can have shapes that create would not
    // produce, such as a foreign orgId or a numeric createdAt. A failed ASSERT_TRUE leaves only
    // this helper; the calling test runs on.
    void put(js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "user_requests", std::move(docs)));
    }
    // Puts a directory where the collection's file belongs, so the path exists but cannot be read
    // or written as a file. The file has to go first, because a directory cannot be created over
    // it.
    void break_store() {
        const auto file = app_.db_dir() / db::collections::collection_file("user_requests");
        std::filesystem::remove(file);
        std::filesystem::create_directories(file);
    }
    // The whole envelope as text. Comparing text also fixes the order of the keys and the absence
    // of extra ones, which a comparison of JSON objects would not.
    std::string answer(std::string_view name, const js::value& args = js::object{}) {
        return json::to_string(ok(name, args));
    }
    // The ids of a list answer, in order.
    std::vector<std::string> ids(std::string_view name, const js::object& args = {}) {
        // The success check is an EXPECT because gtest's fatal assertions need a function that
        // returns void. After a failure the function still goes on to read data.
        auto r = ok(name, args);
        EXPECT_EQ(r.at("success"), true) << json::to_string(r);
        std::vector<std::string> out;
        for (const auto& d : r.at("data").as_array()) out.emplace_back(d.at("_id").as_string());
        return out;
    }
    std::string org() const { return owner_.companyId; }
    testing_support::TestAccount owner_, member_;
};

// Each command gets the arguments it requires, since a missing one is rejected before the command
// can answer with an envelope. The ids name nothing stored: these calls are meant to stop at the
// account check.
const std::pair<const char*, js::object> kCommands[] = {
    {"user_requests_create_user_request_cmd", {{"data", js::object{}}}},
    {"user_requests_get_user_request_cmd", {{"requestId", "r"}}},
    {"user_requests_update_user_request_cmd", {{"requestId", "r"}, {"data", js::object{}}}},
    {"user_requests_delete_user_request_cmd", {{"requestId", "r"}}},
    {"user_requests_get_user_requests_by_org_cmd", {{"orgId", "o"}}},
    {"user_requests_get_user_requests_by_status_cmd", {{"orgId", "o"}, {"status", "open"}}},
    {"user_requests_get_user_requests_by_user_cmd", {{"userId", "u"}}},
    {"user_requests_get_user_requests_for_current_org_cmd", {}},
};

TEST_F(UserRequests, EveryFailureIsTheEnvelope) {
    // Moves the session from the member to an account that has asked to join but is not linked to
    // the organisation yet. It is signed in, so the commands fail on the missing company and not
    // on the missing session.
    ok("auth_register_join", js::object{{"email", "waiting@x"},
                                         {"password", "pw-secret"},
                                         {"companyId", org()},
                                         {"companyName", "Hill"},
                                         {"ownerId", owner_.id}});
    for (const auto& [command, args] : kCommands)
        EXPECT_EQ(answer(command, args), R"({"success":false,"error":"No company linked to this account"})") << command;
    ok("auth_logout");
    for (const auto& [command, args] : kCommands)
        EXPECT_EQ(answer(command, args), R"({"success":false,"error":"Not signed in"})") << command;
    // The create command ran once in each loop; neither refused call left a document behind.
    EXPECT_TRUE(stored().empty());
}

TEST_F(UserRequests, CreateKeepsThePagesKeysAndSetsItsOwn) {
    // A member, not only the owner, files requests.
    auto r = ok("user_requests_create_user_request_cmd",
                js::object{{"data", js::parse(R"({"_id":"x","title":"Projector","requestId":"r","orgId":"o",
                                                  "createdAt":"c","companyId":"other","createdBy":"someone",
                                                  "status":"open"})")}});
    ASSERT_EQ(r.at("success"), true);
    const auto& d = r.at("data").as_object();
    // The expected order can be traced from the eight keys sent. Removing _id puts status first,
    // removing requestId puts createdBy third, and removing companyId, by then the last key, moves
    // nothing. That leaves status, title, createdBy, orgId, createdAt; the system's values
    // overwrite the last three in place and the new _id goes to the end.
    std::vector<std::string> keys;
    for (const auto& kv : d) keys.emplace_back(kv.key());
    // Removing a key moves the last key into its place; the system's keys go in place or at the end.
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "title", "createdBy", "orgId", "createdAt", "_id"}));
    EXPECT_EQ(d.at("orgId"), js::value(org()));
    EXPECT_EQ(d.at("createdBy"), js::value(member_.id));
    EXPECT_TRUE(std::regex_match(std::string(d.at("_id").as_string()), std::regex("[0-9a-f]{24}")));
    // The page's "c" has been replaced by a UTC time whose milliseconds are written as 000.
    EXPECT_TRUE(std::regex_match(std::string(d.at("createdAt").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
    EXPECT_EQ(stored().size(), 1u);
    // Equality of JSON objects ignores key order, so this compares keys and values only.
    EXPECT_EQ(stored()[0], r.at("data"));
    // The organisation's own companyId is kept.
    auto own = ok("user_requests_create_user_request_cmd", js::object{{"data", js::object{{"companyId", org()}}}});
    EXPECT_EQ(own.at("data").at("companyId"), js::value(org()));

    // An array, a text and null are all present values of the wrong type, so the command itself
    // refuses them in an envelope. Leaving data out altogether is different: the call is rejected
    // while its arguments are read.
    for (js::value bad : {js::value(js::array{1}), js::value("text"), js::value(nullptr)}) {
        EXPECT_EQ(answer("user_requests_create_user_request_cmd", js::object{{"data", bad}}),
                  R"({"success":false,"error":"Invalid user request payload"})");
    }
    // The two accepted creates are there and the three refused ones added nothing.
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_TRUE(rejected("user_requests_create_user_request_cmd", js::object{}).find("missing required key data") !=
                std::string::npos);
}

TEST_F(UserRequests, GetUpdateDeleteWithinTheOrganisation) {
    // One request of the member's organisation and one of another. The first already holds
    // approvedBy and createdBy, so the update below shows which of the two is replaced.
    put(js::parse(R"([{"_id":"mine","orgId":")" + org() +
                  R"(","status":"open","createdAt":"2026-01-01T00:00:00.000Z","approvedBy":"x","createdBy":"c"},
                    {"_id":"theirs","orgId":"other","status":"open"}])")
            .as_array());
    EXPECT_EQ(answer("user_requests_get_user_request_cmd", js::object{{"requestId", "nosuch"}}),
              R"({"success":true,"data":null})");
    // A request of another organisation answers exactly like an id that does not exist, so the
    // caller cannot learn that it is there.
    EXPECT_EQ(answer("user_requests_get_user_request_cmd", js::object{{"requestId", "theirs"}}),
              R"({"success":true,"data":null})");
    EXPECT_EQ(ok("user_requests_get_user_request_cmd", js::object{{"requestId", "mine"}}).at("data").at("status"), "open");

    const std::string not_found = R"({"success":false,"error":"User request not found"})";
    for (const char* id : {"nosuch", "theirs"}) {
        // The data is 5, which is no valid patch, yet the answer is "not found": the record is
        // looked up before the patch is checked. The array sent for "mine" below gets past the
        // lookup and fails on the patch.
        EXPECT_EQ(answer("user_requests_update_user_request_cmd", js::object{{"requestId", id}, {"data", 5}}), not_found);
        EXPECT_EQ(answer("user_requests_delete_user_request_cmd", js::object{{"requestId", id}}), not_found);
    }
    EXPECT_EQ(answer("user_requests_update_user_request_cmd", js::object{{"requestId", "mine"}, {"data", js::array{}}}),
              R"({"success":false,"error":"Invalid user request patch"})");

    // "Completed" in any letter case stamps completedAt; the system's keys and who acted are not the page's.
    auto r = ok("user_requests_update_user_request_cmd",
                js::object{{"requestId", "mine"},
                           {"data", js::parse(R"({"status":"Completed","orgId":"x","createdAt":"x","_id":"x",
                                                  "companyId":"other","approvedBy":"page","createdBy":"page","note":1})")}});
    ASSERT_EQ(r.at("success"), true) << json::to_string(r);
    const auto& d = r.at("data").as_object();
    EXPECT_EQ(d.at("_id"), "mine");
    EXPECT_EQ(d.at("orgId"), js::value(org()));
    EXPECT_EQ(d.at("createdAt"), "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(d.at("status"), "Completed");
    // approvedBy held "x" and the patch said "page"; the result is the id of the signed-in member.
    // createdBy, in contrast, keeps its stored "c".
    EXPECT_EQ(d.at("approvedBy"), js::value(member_.id));
    EXPECT_EQ(d.at("createdBy"), "c");
    // The patch named another organisation as companyId; the key is dropped, not stored.
    EXPECT_FALSE(d.contains("companyId"));
    EXPECT_EQ(d.at("note"), 1);
    EXPECT_TRUE(std::regex_match(std::string(d.at("completedAt").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
    EXPECT_EQ(stored()[0], r.at("data"));
    // A given completedAt is kept; another status leaves it alone.
    r = ok("user_requests_update_user_request_cmd",
           js::object{{"requestId", "mine"}, {"data", js::object{{"status", "completed"}, {"completedAt", "given"}}}});
    // The previous update had stamped a time. A completedAt in the patch wins over that stored
    // stamp, and the status "completed" does not stamp a new one over it.
    EXPECT_EQ(r.at("data").at("completedAt"), "given");
    r = ok("user_requests_update_user_request_cmd", js::object{{"requestId", "mine"}, {"data", js::object{{"status", "open"}}}});
    EXPECT_EQ(r.at("data").at("completedAt"), "given");

    EXPECT_EQ(answer("user_requests_delete_user_request_cmd", js::object{{"requestId", "mine"}}),
              R"({"success":true,"data":true})");
    // Stops the test here if the size is wrong, as the next line reads the first element.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].at("_id"), "theirs");

    // With the collection unreadable, get answers null and update and delete answer "not found",
    // the same as for an absent id. Create has to write, so it reports the failure; only the type
    // of its error is checked.
    break_store();
    EXPECT_EQ(answer("user_requests_get_user_request_cmd", js::object{{"requestId", "theirs"}}),
              R"({"success":true,"data":null})");
    EXPECT_EQ(answer("user_requests_delete_user_request_cmd", js::object{{"requestId", "theirs"}}), not_found);
    EXPECT_EQ(answer("user_requests_update_user_request_cmd", js::object{{"requestId", "theirs"}, {"data", js::object{}}}),
              not_found);
    EXPECT_TRUE(ok("user_requests_create_user_request_cmd", js::object{{"data", js::object{}}}).at("error").is_string());
}

TEST_F(UserRequests, ListOrdersAndFilters) {
    // The documents cover the ways of belonging to an organisation (orgId, companyId, or an orgId
    // wrapped in $oid) and of being dated (a time, no createdAt, a number). "foreign" has the
    // newest date, so a missing organisation filter would show it at the head of a list.
    put(js::parse(R"([
        {"_id":"ten","orgId":")" + org() + R"(","createdAt":"2026-01-02T10:00:00.000Z","status":"open","userId":"u1"},
        {"_id":"none","orgId":")" + org() + R"(","status":"Open","userId":{"$oid":"u1"}},
        {"_id":"eleven","companyId":")" + org() + R"(","createdAt":"2026-01-02T11:00:00.000Z","status":"open","userId":"u2"},
        {"_id":"foreign","orgId":"other","createdAt":"2026-01-03T00:00:00.000Z","status":"open","userId":"u1"},
        {"_id":"number","orgId":")" + org() + R"(","createdAt":5,"status":"open "},
        {"_id":"ten-too","orgId":{"$oid":")" + org() + R"("},"createdAt":"2026-01-02T10:00:00.000Z","userId":5}
    ])").as_array());
    // Newest first. "ten" and "ten-too" share a time and keep their stored order. "none" has no
    // createdAt and "number" holds 5; both follow the dated ones, again in stored order.
    const std::vector<std::string> all{"eleven", "ten", "ten-too", "none", "number"};
    EXPECT_EQ(ids("user_requests_get_user_requests_for_current_org_cmd"), all);
    // A null limit counts as no limit given.
    EXPECT_EQ(ids("user_requests_get_user_requests_for_current_org_cmd", {{"limit", nullptr}}), all);
    // The limit is applied after sorting: "eleven" is third in the collection but comes first
    // here.
    EXPECT_EQ(ids("user_requests_get_user_requests_for_current_org_cmd", {{"limit", 2}}),
              (std::vector<std::string>{"eleven", "ten"}));
    // Zero means no documents, not an unlimited list.
    EXPECT_TRUE(ids("user_requests_get_user_requests_for_current_org_cmd", {{"limit", 0}}).empty());
    EXPECT_EQ(ids("user_requests_get_user_requests_by_org_cmd", {{"orgId", org()}}), all);
    // The status is compared exactly: no case folding, no trimming.
    EXPECT_EQ(ids("user_requests_get_user_requests_by_status_cmd", {{"orgId", org()}, {"status", "open"}}),
              (std::vector<std::string>{"eleven", "ten"}));
    // "number" has the status "open " with a trailing space, so it is found neither here nor under
    // "open".
    EXPECT_EQ(ids("user_requests_get_user_requests_by_status_cmd", {{"orgId", org()}, {"status", "Open"}}),
              std::vector<std::string>{"none"});
    // The user id matches as plain text and inside $oid, while the number 5 matches nothing.
    // "foreign" also has u1 but stays out: the list is confined to the caller's organisation
    // although the command takes no orgId.
    EXPECT_EQ(ids("user_requests_get_user_requests_by_user_cmd", {{"userId", "u1"}}),
              (std::vector<std::string>{"ten", "none"}));
    // Asking for another organisation is refused outright and not answered with an empty list.
    // Both commands get a status here; the first does not need it and ignores it.
    for (const char* command : {"user_requests_get_user_requests_by_org_cmd", "user_requests_get_user_requests_by_status_cmd"}) {
        EXPECT_EQ(answer(command, js::object{{"orgId", "other"}, {"status", "open"}}),
                  R"({"success":false,"error":"Cannot access another organization"})");
    }
    // The limit must be an unsigned whole number. Other values are rejected while the arguments
    // are read, so the error is the call's own and not an envelope.
    const std::string prefix = "invalid args `limit` for command `user_requests_get_user_requests_for_current_org_cmd`: ";
    EXPECT_EQ(rejected("user_requests_get_user_requests_for_current_org_cmd", js::object{{"limit", -1}}),
              prefix + "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(rejected("user_requests_get_user_requests_for_current_org_cmd", js::object{{"limit", 2.5}}),
              prefix + "invalid type: floating point `2.5`, expected u64");
    EXPECT_EQ(rejected("user_requests_get_user_requests_for_current_org_cmd", js::object{{"limit", "5"}}),
              prefix + "invalid type: string \"5\", expected u64");

    // Lists treat an unreadable collection as an empty one and still report success.
    break_store();
    for (const auto& [command, args] : {std::pair<const char*, js::object>{"user_requests_get_user_requests_for_current_org_cmd", {}},
                                        {"user_requests_get_user_requests_by_org_cmd", {{"orgId", org()}}},
                                        {"user_requests_get_user_requests_by_status_cmd", {{"orgId", org()}, {"status", "open"}}},
                                        {"user_requests_get_user_requests_by_user_cmd", {{"userId", "u1"}}}}) {
        EXPECT_EQ(answer(command, args), R"({"success":true,"data":[]})") << command;
    }
}

TEST_F(UserRequests, DefaultLimitIs300) {
    js::array docs;
    // One document more than the default limit, so exactly one must drop out.
    for (int i = 0; i < 301; ++i) {
        char at[32];
        // Spreads i over minutes and seconds to give each document its own time: 299 becomes
        // 00:04:59 and 300 becomes 00:05:00. The zero padding makes the order of the texts the
        // order of the times.
        std::snprintf(at, sizeof at, "2026-01-01T00:%02d:%02d.000Z", i / 60, i % 60);
        docs.push_back(js::object{{"_id", "r" + std::to_string(i)}, {"orgId", org()}, {"createdAt", at}});
    }
    put(std::move(docs));
    auto listed = ids("user_requests_get_user_requests_for_current_org_cmd");
    ASSERT_EQ(listed.size(), 300u);
    EXPECT_EQ(listed.front(), "r300");
    // The oldest, r0, is the one cut off.
    EXPECT_EQ(listed.back(), "r1");
    EXPECT_EQ(ids("user_requests_get_user_requests_for_current_org_cmd", {{"limit", 5}}),
              (std::vector<std::string>{"r300", "r299", "r298", "r297", "r296"}));
    // The list by organisation has no such default and returns all 301.
    EXPECT_EQ(ids("user_requests_get_user_requests_by_org_cmd", {{"orgId", org()}}).size(), 301u);
}

}  // namespace
