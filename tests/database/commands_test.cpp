// Who may call the database commands, and how their arguments are read.
#include <gtest/gtest.h>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "sync/engine.hpp"

namespace {

namespace js = boost::json;

// One database command with arguments it accepts. They have to be well formed, because a bad
// argument rejects the call before the owner check that the table is used to test.
struct Command {
    const char* name;
    js::object args;
};

const std::vector<Command> kCommands = {
    {"database_get_settings_cmd", {}},
    {"database_save_settings_cmd", {{"input", {{"mode", "hybrid"}}}}},
    {"database_test_connection_cmd", {{"uriOverride", "mongodb://127.0.0.1:1"}}},
    {"database_get_sync_status_cmd", {{"internetOnline", true}}},
    {"database_sync_now_cmd", {}},
    {"database_push_cmd", {}},
    {"database_pull_cmd", {}},
    {"database_cancel_sync_cmd", {}},
    {"database_list_logs_cmd", {}},
    {"database_list_queue_cmd", {}},
    {"database_export_logs_cmd", {}},
};

class DatabaseCommands : public testing_support::AppFixture {
protected:
    // Gives the whole answer, success flag included, so that refusals can be compared as complete
    // objects.
    js::object answer(std::string_view name, const js::object& args = {}) { return ok(name, args).as_object(); }
    // A collection that cannot be read comes back as an empty array, the same as one with no
    // documents.
    js::array stored(std::string_view collection) {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, collection);
        return r ? *r : js::array{};
    }
};

// The member has the "admin" role and the "settings" permission and is still refused: being the
// owner is what counts. The session must be the member's when the loop starts.
TEST_F(DatabaseCommands, OnlyTheOwnerGetsIn) {
    auto owner = testing_support::register_owner(app_, session_);
    testing_support::register_member(app_, session_, owner, "admin@school.test", {"settings"}, "admin");
    for (const auto& c : kCommands) {
        EXPECT_EQ(
            answer(c.name, c.args),
            (js::object{{"success", false}, {"error", "Only the organisation owner can manage database settings"}}))
            << c.name;
    }
    // The table includes the cancel and the save commands, so this shows that a refused call has
    // no effect: the process-wide cancel flag stays down and no settings are stored.
    EXPECT_FALSE(syncing::engine::CANCEL_SYNC.load());
    EXPECT_TRUE(stored("database_settings").empty());

    // The second loop means something only once nobody is signed in, so a failed logout ends the
    // test here.
    ASSERT_TRUE(call("auth_logout").resolved);
    for (const auto& c : kCommands) {
        EXPECT_EQ(answer(c.name, c.args), (js::object{{"success", false}, {"error", "Not signed in"}})) << c.name;
    }
}

TEST_F(DatabaseCommands, ArgumentsAreReadBeforeTheOwnerCheck) {
    // signed out: a refused argument rejects the call all the same
    EXPECT_NE(rejected("database_get_sync_status_cmd", {}).find("missing required key internetOnline"),
              std::string::npos);
    // The string "yes" is not converted to a boolean.
    EXPECT_NE(
        rejected("database_get_sync_status_cmd", js::object{{"internetOnline", "yes"}}).find("expected a boolean"),
        std::string::npos);
    // The limit is unsigned, so -1 is refused as an argument and not cut to 0.
    EXPECT_NE(rejected("database_list_logs_cmd", js::object{{"limit", -1}}).find("expected u64"), std::string::npos);
    EXPECT_NE(rejected("database_test_connection_cmd", js::object{{"uriOverride", 5}}).find("expected a string"),
              std::string::npos);
}

TEST_F(DatabaseCommands, CancelLogsQueueAndExport) {
    auto owner = testing_support::register_owner(app_, session_);
    EXPECT_EQ(answer("database_cancel_sync_cmd"), (js::object{{"success", true}, {"data", {{"cancelled", true}}}}));
    // Reads the flag and lowers it in one step. It is shared by the whole process, so left up it
    // would still be set for whatever runs next.
    EXPECT_TRUE(syncing::engine::CANCEL_SYNC.exchange(false));

    js::array entries;
    // Sixty entries, more than the default limit of 50, so that a cut list can be told from a full
    // one.
    for (int i = 0; i < 60; ++i) {
        entries.push_back(js::object{{"operation", "full"},
                                     {"collection", "c" + std::to_string(i)},
                                     {"status", "success"},
                                     {"durationMs", i},
                                     {"orgId", owner.companyId},
                                     {"timestamp", "t"}});
    }
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "sync_logs", entries));
    struct Case {
        js::object args;
        size_t count;
    };
    // A limit left out or null means 50, 0 really means none, and 100 gives the 60 there are.
    for (const auto& c :
         {Case{{}, 50}, Case{{{"limit", nullptr}}, 50}, Case{{{"limit", 0}}, 0}, Case{{{"limit", 100}}, 60}}) {
        auto a = answer("database_list_logs_cmd", c.args);
        EXPECT_EQ(a.at("data").as_array().size(), c.count) << json::to_string(c.args);
    }
    // The last entry stored comes first. The timestamps are all "t", so the order rests on the
    // position in the collection.
    EXPECT_EQ(answer("database_list_logs_cmd", {{"limit", 1}}).at("data").at(0).at("collection"), "c59");

    auto csv = answer("database_export_logs_cmd").at("data");
    ASSERT_TRUE(csv.is_string());
    // The heading line is 71 characters long, line break included.
    EXPECT_EQ(std::string(csv.as_string()).substr(0, 71),
              "timestamp,operation,collection,status,durationMs,recordsAffected,error\n");

    // the queue: every status, in queue order, only the organisation's
    const js::array items = {
        js::object{{"_id", "a"}, {"orgId", owner.companyId}, {"status", "pending"}},
        js::object{{"_id", "b"}, {"orgId", "another-org"}, {"status", "pending"}},
        js::object{{"_id", "c"}, {"orgId", {{"$oid", owner.companyId}}}, {"status", "processing"}},
        js::object{{"_id", "d"}, {"companyId", owner.companyId}, {"status", "completed"}},
    };
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "sync_queue", items));
    // An item belongs to the organisation by a plain orgId, by an orgId wrapped in "$oid" or by
    // companyId. Item b, of another organisation, is the one left out.
    EXPECT_EQ(answer("database_list_queue_cmd").at("data"), (js::array{items[0], items[2], items[3]}));
    testing_support::write_file(app_.db_dir() / "sync_queue.json", "not a collection");
    // A queue file that cannot be parsed gives an empty list and not an error.
    EXPECT_EQ(answer("database_list_queue_cmd"), (js::object{{"success", true}, {"data", js::array{}}}));
}

}  // namespace
