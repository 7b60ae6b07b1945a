// The audit log commands, called the way the pages call them, over entries written by the
// commands themselves or laid out directly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "audit/service.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/side_effect.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
using testing_support::register_member;
using testing_support::register_owner;
using testing_support::TestAccount;

// Shared setup for the audit command tests. Two organisations are registered and the session ends
// up with the owner of the second one, so a command called through `ok` or `rejected` acts as
// `owner_` until a test signs in someone else. `ok` hands back the command's answer even when its
// success field is false; `rejected` is for calls refused because of their arguments, and yields
// the message. Entries are laid out with `put` and read back with `collection`, which both go
// straight to the store and past the commands' access checks.
class AuditCommands : public testing_support::AppFixture {
protected:
    // The order matters: both registrations use the same session, and the tests rely on the later
    // one, `owner_`, being signed in afterwards. Swapping the lines would make the commands act
    // for the other organisation.
    void SetUp() override {
        other_ = register_owner(app_, session_, "other@school.test", "Other School");
        owner_ = register_owner(app_, session_);
    }
    // Reads the stored entries of both organisations. A read error fails the test but does not
    // stop it, and an empty array is returned so that later size checks still run. The error text
    // is only evaluated when the read failed.
    js::array collection() {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "audit_logs");
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    // Replaces the whole collection, so a second call drops what the first one stored. The
    // assertion only leaves this helper; the calling test carries on after a failed write.
    void put(js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "audit_logs", std::move(docs)));
    }
    // Path of the collection's file, for tests that overwrite it with unreadable text or compare
    // its inode.
    std::filesystem::path file() const { return app_.db_dir() / db::collections::collection_file("audit_logs"); }
    // An entry of the owner's organisation laid out directly.
    js::object mine(std::string id, js::object rest = {}) const {
        // The id and organisation come first and the extra fields follow in the order given. That
        // order counts where an entry is compared as serialised text. A field in `rest` with the
        // same key replaces the default value in place.
        js::object e{{"_id", id}, {"orgId", owner_.companyId}};
        for (auto& kv : rest) e[kv.key()] = kv.value();
        return e;
    }
    // The counterpart of `mine` for the other organisation, used to show that foreign entries are
    // neither returned nor removed.
    js::object theirs(std::string id, js::object rest = {}) const {
        js::object e{{"_id", id}, {"orgId", other_.companyId}};
        for (auto& kv : rest) e[kv.key()] = kv.value();
        return e;
    }
    // The ids of a successful list answer.
    static std::vector<std::string> ids(const js::value& answer) {
        // A refused answer is recorded here together with its full text. The check does not
        // return, so the `at("data")` below then throws if the answer has no data.
        EXPECT_EQ(answer.at("success"), true) << json::to_string(answer);
        std::vector<std::string> out;
        for (const auto& d : answer.at("data").as_array()) out.emplace_back(d.at("_id").as_string());
        return out;
    }
    // The refusal as serialised text. Comparing whole strings also pins the key order, success
    // before error, and the absence of further fields.
    static std::string failure(std::string_view message) {
        return json::to_string(js::object{{"success", false}, {"error", message}});
    }
    // Keys in the order the object holds them, which Boost.JSON keeps as insertion order until a
    // member is erased.
    static std::vector<std::string> keys(const js::object& o) {
        std::vector<std::string> out;
        for (const auto& kv : o) out.emplace_back(kv.key());
        return out;
    }
    // Without a limit the key is left out altogether, which is a different input from a null
    // limit; the default limit test covers both.
    js::object by_org(std::optional<uint64_t> limit = std::nullopt) {
        js::object args{{"orgId", owner_.companyId}};
        if (limit) args["limit"] = *limit;
        return args;
    }
    // One call of every command, for the refusals they share.
    std::vector<std::pair<const char*, js::object>> every_command() const {
        // The arguments are complete for each command, because a missing one may be rejected
        // before any answer is given, as the create test shows for `data`. The optional limit is
        // left out.
        const auto& org = owner_.companyId;
        return {
            {"audit_create_audit_log_cmd", {{"data", js::object{{"action", "x"}}}}},
            {"audit_get_audit_log_cmd", {{"logId", "a"}}},
            {"audit_get_audit_logs_by_org_cmd", {{"orgId", org}}},
            {"audit_get_audit_logs_by_actor_cmd", {{"actorId", "a"}}},
            {"audit_get_audit_logs_by_action_cmd", {{"orgId", org}, {"action", "x"}}},
            {"audit_get_audit_logs_by_resource_cmd", {{"input", js::object{{"orgId", org}, {"resource", "r"}}}}},
            {"audit_get_audit_logs_by_date_range_cmd", {{"orgId", org}, {"startDateIso", ""}, {"endDateIso", ""}}},
            {"audit_delete_old_audit_logs_cmd", {{"beforeDateIso", "2020-01-01T00:00:00Z"}}},
        };
    }

    // `owner_` is the account signed in after `SetUp`; `other_` owns the foreign organisation
    // whose data must stay out of reach.
    TestAccount other_, owner_;
};

// ---- writing ---------------------------------------------------------------------------------

TEST_F(AuditCommands, CreateStampsOrganisationActorTimeAndId) {
    // The payload tries to set the id, organisation, time and actor itself. The checks below show
    // that those four are overwritten, while `createdAt`, `action` and `before` are kept as sent.
    auto r = ok("audit_create_audit_log_cmd",
                js::object{{"data", js::object{{"_id", "ffffffffffffffffffffffff"},
                                               {"orgId", other_.companyId},
                                               {"timestamp", "2001-01-01T00:00:00.000Z"},
                                               {"action", "student.update"},
                                               {"actorId", "someone-else"},
                                               {"before", js::object{{"name", "A"}}},
                                               {"createdAt", "sent"}}}});
    ASSERT_EQ(r.at("success"), true) << json::to_string(r);
    const auto& e = r.at("data").as_object();
    // The order is part of the expectation. Overwritten keys keep their place, but `_id` is
    // removed and added again at the end. Boost.JSON's plain `erase` fills the gap with the last
    // member, which is why `createdAt` stands first here.
    EXPECT_EQ(keys(e), (std::vector<std::string>{"createdAt", "orgId", "timestamp", "action", "actorId", "before", "_id"}));
    EXPECT_EQ(e.at("orgId"), js::value(owner_.companyId));
    EXPECT_EQ(e.at("actorId"), js::value(owner_.id));
    EXPECT_EQ(e.at("action"), "student.update");
    EXPECT_EQ(e.at("createdAt"), "sent");
    const std::string ts(e.at("timestamp").as_string());
    // The stamp has whole seconds, with the milliseconds always written as 000.
    EXPECT_TRUE(std::regex_match(ts, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
    // ISO times sort as text, so this is enough to show that the sent 2001 stamp was replaced.
    EXPECT_GT(ts, std::string("2020"));
    const std::string id(e.at("_id").as_string());
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{24}")));
    EXPECT_NE(id, "ffffffffffffffffffffffff");
    auto stored = collection();
    ASSERT_EQ(stored.size(), 1u);
    // The answer must be the entry exactly as stored, including the generated id, and not an echo
    // of the payload.
    EXPECT_EQ(stored[0], e);

    // Without the keys the writer sets, they follow the sent ones.
    r = ok("audit_create_audit_log_cmd", js::object{{"data", js::object{{"action", "a"}, {"resource", "r"}}}});
    EXPECT_EQ(keys(r.at("data").as_object()),
              (std::vector<std::string>{"action", "resource", "orgId", "timestamp", "actorId", "_id", "createdAt"}));
    // An absent `createdAt` takes the same value as `timestamp`; above, a sent one was left alone.
    EXPECT_EQ(r.at("data").at("createdAt"), r.at("data").at("timestamp"));
}

// A `companyId` in the payload survives only if it is the session's own. A foreign one is dropped
// without an error and the entry is still created under the owner's `orgId`. The field matters
// because the list and prune tests show that an entry with just a `companyId` counts as that
// organisation's.
TEST_F(AuditCommands, CreateKeepsOnlyTheOwnCompanyId) {
    auto r = ok("audit_create_audit_log_cmd", js::object{{"data", js::object{{"companyId", other_.companyId}}}});
    EXPECT_FALSE(r.at("data").as_object().contains("companyId"));
    r = ok("audit_create_audit_log_cmd", js::object{{"data", js::object{{"companyId", owner_.companyId}}}});
    EXPECT_EQ(r.at("data").at("companyId"), js::value(owner_.companyId));
    // The other organisation sees none of them.
    testing_support::sign_in(app_, session_, other_.email, other_.password);
    EXPECT_TRUE(ids(ok("audit_get_audit_logs_by_org_cmd", js::object{{"orgId", other_.companyId}})).empty());
}

// A `data` value of the wrong type gets an ordinary failure answer, even an array that holds an
// object. A missing `data` key is different: the call itself is rejected and there is no answer to
// inspect.
TEST_F(AuditCommands, CreateRefusesPayloadsThatAreNotObjects) {
    for (js::value data : {js::value(nullptr), js::value(js::array{js::object{}}), js::value("entry"), js::value(3)}) {
        EXPECT_EQ(json::to_string(ok("audit_create_audit_log_cmd", js::object{{"data", data}})),
                  failure("Invalid audit log payload"));
    }
    EXPECT_TRUE(collection().empty());
    EXPECT_NE(rejected("audit_create_audit_log_cmd", js::object{}).find("missing required key data"),
              std::string::npos);
}

// If the existing collection cannot be read, creating must fail and leave the file as it was.
// Starting over with an empty list would wipe out the log.
TEST_F(AuditCommands, CreateAnswersTheStoresError) {
    testing_support::write_file(file(), "garbage");
    auto r = ok("audit_create_audit_log_cmd", js::object{{"data", js::object{}}});
    EXPECT_EQ(r.at("success"), false);
    EXPECT_FALSE(r.at("error").as_string().empty());
    EXPECT_EQ(testing_support::read_file(file()), "garbage");
}

// ---- access ---------------------------------------------------------------------------------

TEST_F(AuditCommands, EveryCommandNeedsTheAuditRight) {
    // With the session cleared, the sign-in refusal must come first for all the commands, whatever
    // their arguments.
    ASSERT_TRUE(auth::session::clear_session(app_.secrets_dir(), session_));
    for (const auto& [name, args] : every_command()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(json::to_string(ok(name, args)), failure("Not signed in"));
    }
    // Registering a member also signs the session in as that member. This one has only the finance
    // module, so even pruning answers with the missing module and not with the owner rule, which
    // shows that the audit right is checked first.
    register_member(app_, session_, owner_, "clerk@school.test", {"finance"});
    for (const auto& [name, args] : every_command()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(json::to_string(ok(name, args)), failure("Access denied: you are not assigned the audit module"));
    }
    EXPECT_TRUE(collection().empty());
}

TEST_F(AuditCommands, MembersWithTheRightReadAndWriteButOnlyTheOwnerPrunes) {
    // This old entry is bait: the prune calls below use a cut-off of 2030 and would remove it if
    // they were let through.
    put(js::array{mine("old", {{"timestamp", "2000-01-01T00:00:00.000Z"}})});
    // The audit module gives access to a plain user, and the admin role gives it without any
    // module. Neither is enough to prune.
    for (const auto& [email, modules, role] :
         {std::tuple{"auditor@school.test", std::vector<std::string>{"audit"}, "user"},
          std::tuple{"admin@school.test", std::vector<std::string>{}, "admin"}}) {
        SCOPED_TRACE(email);
        auto member = register_member(app_, session_, owner_, email, modules, role);
        auto r = ok("audit_create_audit_log_cmd", js::object{{"data", js::object{{"action", "login"}}}});
        ASSERT_EQ(r.at("success"), true) << json::to_string(r);
        EXPECT_EQ(r.at("data").at("actorId"), js::value(member.id));
        EXPECT_EQ(ids(ok("audit_get_audit_logs_by_actor_cmd", js::object{{"actorId", member.id}})).size(), 1u);
        EXPECT_EQ(json::to_string(ok("audit_delete_old_audit_logs_cmd",
                                     js::object{{"beforeDateIso", "2030-01-01T00:00:00Z"}})),
                  failure("Only the organisation owner can perform this action"));
    }
    // The old entry plus one created by each of the two members; the refused prunes removed
    // nothing.
    EXPECT_EQ(collection().size(), 3u);
}

// The organisation argument is compared exactly. An empty string does not fall back to the
// session's organisation, and the own id with a trailing space is refused as well. A foreign
// organisation gets an error here and not an empty list.
TEST_F(AuditCommands, OrganisationArgumentsMustBeTheSessionsOwn) {
    put(js::array{theirs("t1", {{"action", "x"}, {"resource", "r"}})});
    const std::string refused = failure("Cannot access another organization");
    for (const std::string& org : {other_.companyId, std::string(""), owner_.companyId + " "}) {
        SCOPED_TRACE(org);
        EXPECT_EQ(json::to_string(ok("audit_get_audit_logs_by_org_cmd", js::object{{"orgId", org}})), refused);
        EXPECT_EQ(json::to_string(ok("audit_get_audit_logs_by_action_cmd", js::object{{"orgId", org}, {"action", "x"}})),
                  refused);
        EXPECT_EQ(json::to_string(ok("audit_get_audit_logs_by_resource_cmd",
                                     js::object{{"input", js::object{{"orgId", org}, {"resource", "r"}}}})),
                  refused);
        EXPECT_EQ(json::to_string(ok("audit_get_audit_logs_by_date_range_cmd",
                                     js::object{{"orgId", org}, {"startDateIso", ""}, {"endDateIso", ""}})),
                  refused);
    }
}

// ---- reading ---------------------------------------------------------------------------------

TEST_F(AuditCommands, OneEntryOfTheOrganisationOrNull) {
    // Looking up an entry of the other organisation gives the same null as an unknown id, so the
    // answer does not reveal that it exists.
    put(js::array{theirs("shared"), mine("e1", {{"action", "a"}}), theirs("t1")});
    EXPECT_EQ(json::to_string(ok("audit_get_audit_log_cmd", js::object{{"logId", "e1"}})),
              json::to_string(js::object{{"success", true}, {"data", mine("e1", {{"action", "a"}})}}));
    for (const char* id : {"t1", "nope", "shared", ""}) {
        EXPECT_EQ(json::to_string(ok("audit_get_audit_log_cmd", js::object{{"logId", id}})),
                  R"({"success":true,"data":null})");
    }
    // An unreadable collection also reads as null with success, so a caller cannot tell it from a
    // missing entry.
    testing_support::write_file(file(), "garbage");
    EXPECT_EQ(json::to_string(ok("audit_get_audit_log_cmd", js::object{{"logId", "e1"}})),
              R"({"success":true,"data":null})");
}

TEST_F(AuditCommands, ListByOrganisationIsNewestFirstAndLimited) {
    // Covers the sort rules in one list. Newest comes first; `b1` and `b2` share a time and keep
    // their stored order; entries whose timestamp is missing or not a string come last, also in
    // stored order. `t1` is the newest but foreign, and `c` belongs to the organisation through
    // `companyId` alone.
    put(js::array{mine("undated"),
                  mine("b1", {{"timestamp", "2024-05-01T10:00:00.000Z"}}),
                  theirs("t1", {{"timestamp", "2030-01-01T00:00:00.000Z"}}),
                  mine("a", {{"timestamp", "2024-06-01T10:00:00.000Z"}}),
                  mine("b2", {{"timestamp", "2024-05-01T10:00:00.000Z"}}),
                  mine("number", {{"timestamp", 5}}),
                  js::object{{"_id", "c"}, {"companyId", owner_.companyId}, {"timestamp", "2023-01-01T00:00:00.000Z"}}});
    EXPECT_EQ(ids(ok("audit_get_audit_logs_by_org_cmd", by_org())),
              (std::vector<std::string>{"a", "b1", "b2", "c", "undated", "number"}));
    EXPECT_EQ(ids(ok("audit_get_audit_logs_by_org_cmd", by_org(2))), (std::vector<std::string>{"a", "b1"}));
    // Zero is a real limit and gives an empty list; it does not mean the default.
    EXPECT_TRUE(ids(ok("audit_get_audit_logs_by_org_cmd", by_org(0))).empty());
}

TEST_F(AuditCommands, ListByOrganisationDefaultsToAHundred) {
    js::array docs;
    // Entry i is stamped i seconds after midnight, so e104 gets 00:01:44 and is the newest. The
    // default of 100 drops the five oldest, e0 to e4, and the list ends with e5.
    for (int i = 0; i < 105; ++i) {
        char ts[32];
        std::snprintf(ts, sizeof ts, "2024-01-01T00:%02d:%02d.000Z", i / 60, i % 60);
        docs.push_back(mine("e" + std::to_string(i), {{"timestamp", ts}}));
    }
    put(docs);
    auto list = ids(ok("audit_get_audit_logs_by_org_cmd", by_org()));
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front(), "e104");
    EXPECT_EQ(list.back(), "e5");
    // A null limit counts as absent, while a fraction is rejected as an argument.
    EXPECT_EQ(ids(ok("audit_get_audit_logs_by_org_cmd", js::object{{"orgId", owner_.companyId}, {"limit", nullptr}})).size(),
              100u);
    EXPECT_NE(rejected("audit_get_audit_logs_by_org_cmd", js::object{{"orgId", owner_.companyId}, {"limit", 1.5}})
                  .find("expected u64"),
              std::string::npos);
}

// These lists answer success with no entries when the file cannot be read, unlike create and
// prune, which report the failure.
TEST_F(AuditCommands, ListsOfAnUnreadableCollectionAreEmpty) {
    testing_support::write_file(file(), "garbage");
    const std::string empty = R"({"success":true,"data":[]})";
    EXPECT_EQ(json::to_string(ok("audit_get_audit_logs_by_org_cmd", by_org())), empty);
    EXPECT_EQ(json::to_string(ok("audit_get_audit_logs_by_actor_cmd", js::object{{"actorId", "a"}})), empty);
    EXPECT_EQ(json::to_string(ok("audit_get_audit_logs_by_action_cmd",
                                 js::object{{"orgId", owner_.companyId}, {"action", "a"}})),
              empty);
}

TEST_F(AuditCommands, ListByActorReadsBothIdFormsWithinTheOrganisation) {
    // The actor id matches as plain text or wrapped in `$oid`, and a number never matches. This
    // command takes no organisation argument, so the foreign entry is left out without an error.
    // Results are newest first, which puts `oid` from February before `text` from January and
    // makes it the one kept with a limit of 1.
    put(js::array{mine("text", {{"actorId", "u1"}, {"timestamp", "2024-01-01T00:00:00.000Z"}}),
                  theirs("theirs", {{"actorId", "u1"}, {"timestamp", "2024-09-01T00:00:00.000Z"}}),
                  mine("oid", {{"actorId", js::object{{"$oid", "u1"}}}, {"timestamp", "2024-02-01T00:00:00.000Z"}}),
                  mine("other", {{"actorId", "u2"}}),
                  mine("none"),
                  mine("number", {{"actorId", 1}})});
    EXPECT_EQ(ids(ok("audit_get_audit_logs_by_actor_cmd", js::object{{"actorId", "u1"}})),
              (std::vector<std::string>{"oid", "text"}));
    EXPECT_EQ(ids(ok("audit_get_audit_logs_by_actor_cmd", js::object{{"actorId", "u1"}, {"limit", 1}})),
              (std::vector<std::string>{"oid"}));
    EXPECT_TRUE(ids(ok("audit_get_audit_logs_by_actor_cmd", js::object{{"actorId", "U1"}})).empty());
}

TEST_F(AuditCommands, ListByActionMatchesExactlyInStoredOrder) {
    js::array docs;
    // 120 matches are more than the hundred that the organisation list defaults to, so this shows
    // that the action list has no such cap.
    for (int i = 0; i < 120; ++i) docs.push_back(mine("e" + std::to_string(i), {{"action", "fees.pay"}}));
    docs.push_back(mine("case", {{"action", "Fees.Pay"}}));
    docs.push_back(theirs("theirs", {{"action", "fees.pay"}}));
    put(docs);
    auto list = ids(ok("audit_get_audit_logs_by_action_cmd", js::object{{"orgId", owner_.companyId}, {"action", "fees.pay"}}));
    ASSERT_EQ(list.size(), 120u);
    EXPECT_EQ(list.front(), "e0");
    EXPECT_EQ(list.back(), "e119");
    EXPECT_EQ(ids(ok("audit_get_audit_logs_by_action_cmd", js::object{{"orgId", owner_.companyId}, {"action", "FEES.PAY"}})),
              std::vector<std::string>{});
}

TEST_F(AuditCommands, ListByResourceWithAndWithoutAResourceId) {
    put(js::array{mine("r1", {{"resource", "student"}, {"resourceId", "s1"}}),
                  mine("r2", {{"resource", "student"}, {"resourceId", js::object{{"$oid", "s1"}}}}),
                  mine("r3", {{"resource", "student"}}),
                  mine("r4", {{"resource", "student"}, {"resourceId", "s2"}}),
                  mine("r5", {{"resource", "invoice"}, {"resourceId", "s1"}}),
                  theirs("t1", {{"resource", "student"}, {"resourceId", "s1"}})});
    auto list = [&](js::value resource_id) {
        js::object input{{"orgId", owner_.companyId}, {"resource", "student"}};
        // The marker text leaves the key out entirely, to tell that case from a null `resourceId`.
        // Both must mean no filter, so `r3`, which has no resource id, is listed too. The type
        // test has to come first because `get_string` requires a string.
        if (!resource_id.is_string() || resource_id.get_string() != "<missing>") input["resourceId"] = resource_id;
        return ids(ok("audit_get_audit_logs_by_resource_cmd", js::object{{"input", input}}));
    };
    EXPECT_EQ(list("<missing>"), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
    EXPECT_EQ(list(nullptr), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
    EXPECT_EQ(list("s1"), (std::vector<std::string>{"r1", "r2"}));
    // The record's array form, fields in declaration order.
    EXPECT_EQ(ids(ok("audit_get_audit_logs_by_resource_cmd",
                     js::object{{"input", js::array{owner_.companyId, "invoice"}}})),
              (std::vector<std::string>{"r5"}));
}

// Unreadable filters are rejected with the exact reason, prefixed by argument and command name. A
// null input is refused even though a null `resourceId` inside it is accepted.
TEST_F(AuditCommands, ResourceFilterInputMustBeReadable) {
    const std::string prefix = "invalid args `input` for command `audit_get_audit_logs_by_resource_cmd`: ";
    const std::pair<js::value, std::string> cases[] = {
        {js::object{{"resource", "r"}}, "missing field `orgId`"},
        {js::object{{"orgId", owner_.companyId}}, "missing field `resource`"},
        {js::object{{"orgId", 1}, {"resource", "r"}}, "invalid type: integer `1`, expected a string"},
        {js::object{{"orgId", owner_.companyId}, {"resource", "r"}, {"resourceId", false}},
         "invalid type: boolean `false`, expected a string"},
        {"x", "invalid type: string \"x\", expected struct AuditResourceFilterInput"},
        {nullptr, "invalid type: null, expected struct AuditResourceFilterInput"},
    };
    for (const auto& [input, reason] : cases) {
        SCOPED_TRACE(json::to_string(input));
        EXPECT_EQ(rejected("audit_get_audit_logs_by_resource_cmd", js::object{{"input", input}}), prefix + reason);
    }
}

TEST_F(AuditCommands, ListByDateRangeKeepsBoundsAndUndatedEntries) {
    put(js::array{mine("before", {{"timestamp", "2024-02-29T23:59:59.000Z"}}),
                  mine("start", {{"timestamp", "2024-03-01T00:00:00.000Z"}}),
                  mine("inside", {{"timestamp", "2024-03-15T12:00:00Z"}}),
                  mine("end", {{"timestamp", "2024-03-31T23:59:59.999Z"}}),
                  mine("after", {{"timestamp", "2024-04-01T00:00:00.000Z"}}),
                  mine("undated"),
                  mine("epoch", {{"timestamp", "1970-01-01T00:00:00.000Z"}}),
                  mine("unreadable", {{"timestamp", "yesterday"}}),
                  mine("number", {{"timestamp", 1709251200000}}),
                  theirs("theirs", {{"timestamp", "2024-03-15T12:00:00Z"}})});
    auto range = [&](const char* start, const char* end) {
        return ids(ok("audit_get_audit_logs_by_date_range_cmd",
                      js::object{{"orgId", owner_.companyId}, {"startDateIso", start}, {"endDateIso", end}}));
    };
    // Entries without a usable time are kept by any range, since they cannot be shown to lie
    // outside it. That covers missing, unparsable and numeric timestamps, and also the 1970 epoch
    // itself, which is treated as no date.
    const std::vector<std::string> undated{"undated", "epoch", "unreadable", "number"};
    // Rebuilds the expected list in stored order, because the command filters without sorting. The
    // names here must follow the order of the `put` above.
    auto with_undated = [&](std::vector<std::string> dated) {
        std::vector<std::string> out;
        for (const auto& id : {"before", "start", "inside", "end", "after", "undated", "epoch", "unreadable", "number"}) {
            if (std::find(dated.begin(), dated.end(), id) != dated.end() ||
                std::find(undated.begin(), undated.end(), id) != undated.end())
                out.emplace_back(id);
        }
        return out;
    };
    // Both bounds are inclusive and compared in whole seconds: the entry at 23:59:59.999 still
    // counts as within an end of 23:59:59.
    EXPECT_EQ(range("2024-03-01T00:00:00.000Z", "2024-03-31T23:59:59Z"), with_undated({"start", "inside", "end"}));
    // A date without a time is no bound at all.
    EXPECT_EQ(range("2024-03-01", "2024-03-31T23:59:59Z"), with_undated({"before", "start", "inside", "end"}));
    EXPECT_EQ(range("", ""), with_undated({"before", "start", "inside", "end", "after"}));
    // An unreadable end is ignored like an empty one, and only the start applies.
    EXPECT_EQ(range("2024-04-01T00:00:00Z", "nonsense"), with_undated({"after"}));
}

// ---- pruning ---------------------------------------------------------------------------------

TEST_F(AuditCommands, PruneRemovesTheOrganisationsOlderAndUndatedEntries) {
    put(js::array{mine("old", {{"timestamp", "2024-02-29T23:59:59.000Z"}}),
                  theirs("theirs-old", {{"timestamp", "2000-01-01T00:00:00.000Z"}}),
                  mine("midnight", {{"timestamp", "2024-03-01T00:00:00.000Z"}}),
                  mine("undated"),
                  theirs("theirs-undated"),
                  mine("epoch", {{"timestamp", "1970-01-01T00:00:00.000Z"}}),
                  js::object{{"_id", "by-company"}, {"companyId", owner_.companyId}, {"timestamp", "2001-01-01T00:00:00Z"}},
                  mine("new", {{"timestamp", "2024-05-01T00:00:00.000Z"}})});
    // The four removed are `old`, `undated`, `epoch` and `by-company`. The cut-off is exclusive,
    // so `midnight`, which equals it, stays. Entries with no usable date go, whereas the date
    // range list keeps them. The other organisation's entries remain however old they are, and the
    // survivors keep their order.
    EXPECT_EQ(json::to_string(ok("audit_delete_old_audit_logs_cmd", js::object{{"beforeDateIso", "2024-03-01T00:00:00Z"}})),
              R"({"success":true,"data":4})");
    std::vector<std::string> left;
    for (const auto& d : collection()) left.emplace_back(d.at("_id").as_string());
    EXPECT_EQ(left, (std::vector<std::string>{"theirs-old", "midnight", "theirs-undated", "new"}));

    // Nothing left to remove: 0, and the file is written again all the same.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    EXPECT_EQ(json::to_string(ok("audit_delete_old_audit_logs_cmd", js::object{{"beforeDateIso", "2024-03-01T00:00:00Z"}})),
              R"({"success":true,"data":0})");
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    // A different inode shows that the write put a new file in place of the old one and did not
    // change it where it was.
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(AuditCommands, PruneNeedsAReadableCutOffAndCollection) {
    put(js::array{mine("undated")});
    // Unlike a range bound, an unreadable cut-off is refused and not ignored. The stored entry is
    // undated, so any prune that went ahead would have removed it.
    for (const char* cut : {"2024-03-01", "", "later", "2024-03-01 00:00"}) {
        EXPECT_EQ(json::to_string(ok("audit_delete_old_audit_logs_cmd", js::object{{"beforeDateIso", cut}})),
                  failure("Invalid beforeDate"));
    }
    EXPECT_EQ(collection().size(), 1u);
    // A prune that cannot read the collection must fail without rewriting the file.
    testing_support::write_file(file(), "garbage");
    auto r = ok("audit_delete_old_audit_logs_cmd", js::object{{"beforeDateIso", "2024-03-01T00:00:00Z"}});
    EXPECT_EQ(r.at("success"), false);
    EXPECT_EQ(testing_support::read_file(file()), "garbage");
}

// ---- the side-effect form other subsystems use -------------------------------------------

TEST_F(AuditCommands, ASideEffectFailureIsOneLineOnStandardError) {
    register_member(app_, session_, owner_, "cashier@school.test", {"cashier"});
    ::testing::internal::CaptureStderr();
    // Calls the service directly, as other code does when logging is secondary to its own work.
    // The result is passed to `log_failure`, which turns an error into one line made of the
    // prefix, the label and the reason, and does not throw. The cashier lacks the audit right, so
    // nothing is stored.
    side_effect::log_failure(audit::service::create_audit_log(app_, session_, js::object{{"action", "cashier.create"}}),
                             "[audit] ", "cashier log failed");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[audit] cashier log failed: Access denied: you are not assigned the audit module\n");
    EXPECT_TRUE(collection().empty());

    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    ::testing::internal::CaptureStderr();
    // The same call by the owner succeeds, stores one entry and prints nothing. Each capture has
    // to be ended by `GetCapturedStderr` before another begins, because GoogleTest allows only one
    // at a time.
    side_effect::log_failure(audit::service::create_audit_log(app_, session_, js::object{{"action", "cashier.create"}}),
                             "[audit] ", "cashier log failed");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(collection().size(), 1u);
}

}  // namespace
