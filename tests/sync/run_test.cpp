// Whole synchronisation runs through the owner's commands, against the wire peer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/collections.hpp"
#include "db/store.hpp"
#include "store_util/docs.hpp"
#include "sync/engine.hpp"
#include "sync/gateway.hpp"
#include "sync/marks.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace js = boost::json;
using Clock = std::chrono::steady_clock;
using Mode = testing_support::FerretServer::Mode;

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(SyncTest, AnOfflineChangeReachesTheServerAfterSyncNow) {
    configure();
    peer_.set_mode(Mode::refuse);
    auto student =
        insert_local("school_students", js::object{{"name", "Ann"}, {"updatedAt", "2024-03-01T08:00:00.000Z"}});
    const std::string id(student.at("_id").as_string());
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0].at("status"), "pending");

    // Unreachable: the run fails and leaves the queue as it was.
    EXPECT_FALSE(error("database_sync_now_cmd").empty());
    EXPECT_EQ(queue()[0].at("status"), "pending");
    EXPECT_EQ(queue()[0].at("retryCount"), 0);

    peer_.set_mode(Mode::serve);
    const auto before = local("school_students");
    auto result = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(result.at("failed"), 0);
    // the queue item, then the documents of orgs and users: the student's copy that the queue
    // sent is on the server already (stamps aside) and is not sent again; each document is
    // compared once, so the copies just sent are not read back as conflicts
    EXPECT_EQ(result.at("pushed"), 3);
    EXPECT_EQ(result.at("pulled"), 0);
    EXPECT_EQ(result.at("conflicts"), 0);
    EXPECT_TRUE(result.at("lastSyncAt").is_string());

    auto on_server = server("school_students");
    ASSERT_EQ(on_server.size(), 1u);
    EXPECT_EQ(on_server[0].at("_id"), js::value(id));
    EXPECT_EQ(on_server[0].at("name"), "Ann");
    EXPECT_EQ(on_server[0].at("orgId"), js::value(org_));
    EXPECT_EQ(on_server[0].at("syncStatus"), "synced");
    EXPECT_TRUE(on_server[0].at("lastSyncedAt").is_string());
    EXPECT_EQ(queue()[0].at("status"), "completed");
    EXPECT_EQ(local("school_students"), before);  // a push leaves the local file alone
    EXPECT_EQ(server("orgs").size(), 1u);
    EXPECT_EQ(server("users").size(), 1u);
}

TEST_F(SyncTest, AServerSideChangeComesBack) {
    configure();
    auto mine = insert_local("school_students", js::object{{"name", "Ann"}, {"updatedAt", "2024-03-01T08:00:00.000Z"}});
    const std::string id(mine.at("_id").as_string());
    insert_server(
        "school_students",
        js::object{{"_id", id}, {"orgId", org_}, {"name", "Ann Smith"}, {"updatedAt", "2024-03-02T08:00:00.000Z"}});
    insert_server(
        "school_students",
        js::object{{"_id", {{"$oid", "65a1b2c3d4e5f60718293a4b"}}}, {"orgId", org_}, {"name", "Ben"}, {"grade", 7}});

    auto result = data("database_pull_cmd").as_object();
    EXPECT_EQ(result.at("pulled"), 2);
    EXPECT_EQ(result.at("conflicts"), 0);
    auto docs = local("school_students");
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].at("name"), "Ann Smith");
    EXPECT_EQ(docs[0].at("syncStatus"), "synced");
    EXPECT_EQ(docs[1].at("_id"), (js::object{{"$oid", "65a1b2c3d4e5f60718293a4b"}}));
    EXPECT_EQ(docs[1].at("grade"), 7);
    EXPECT_FALSE(docs[1].as_object().contains("syncStatus"));  // a new document comes as the server has it

    // Nothing new the second time: both copies are equal, so the local ones stay, and no side
    // changed anything since.
    result = data("database_pull_cmd").as_object();
    EXPECT_EQ(result.at("pulled"), 0);
    EXPECT_EQ(result.at("conflicts"), 0);
    EXPECT_EQ(local("school_students"), docs);
}

// Each case is one document held on both sides; the winner must end up on both sides.
struct ConflictCase {
    const char* name;
    const char* local;  // members besides _id and orgId
    const char* remote;
    bool remote_wins;
};

const ConflictCase kConflictCases[] = {
    {"local a day newer", R"({"updatedAt":"2024-05-02T00:00:00.000Z"})", R"({"updatedAt":"2024-05-01T00:00:00.000Z"})",
     false},
    {"remote newer", R"({"updatedAt":"2024-05-01T00:00:00.000Z"})", R"({"updatedAt":"2024-05-01T00:00:01.000Z"})",
     true},
    {"no times, remote version 2", R"({})", R"({"version":2})", true},
    {"no times, remote version 2.0", R"({})", R"({"version":2.0})", false},
    {"no times, remote version -1", R"({})", R"({"version":-1})", false},
    {"equal times and versions", R"({"updatedAt":"2024-05-01T00:00:00.000Z","version":3})",
     R"({"updatedAt":"2024-05-01T00:00:00.000Z","version":3})", false},
    {"equal times, remote version higher", R"({"updatedAt":"2024-05-01T00:00:00.000Z","version":3})",
     R"({"updatedAt":"2024-05-01T00:00:00.000Z","version":4})", true},
    {"local updatedAt null hides its createdAt", R"({"updatedAt":null,"createdAt":"2024-06-01T00:00:00.000Z"})",
     R"({"updatedAt":"2024-01-01T00:00:00.000Z"})", true},
    {"createdAt counts without updatedAt", R"({"createdAt":"2024-06-01T00:00:00.000Z"})",
     R"({"createdAt":"2024-01-01T00:00:00.000Z"})", false},
};

class ConflictRun : public SyncTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConflictRun, TheRuleDecidesWhichCopyBothSidesKeep) {
    const std::string mode = GetParam();
    configure();
    js::array locals;
    uint64_t remote_wins = 0;
    for (size_t i = 0; i < std::size(kConflictCases); ++i) {
        const auto& c = kConflictCases[i];
        const std::string id = "case" + std::to_string(i);
        js::object l{{"_id", id}, {"orgId", org_}, {"side", "local"}};
        const auto local_members = js::parse(c.local);
        for (const auto& kv : local_members.as_object()) l[kv.key()] = kv.value();
        js::object r{{"_id", id}, {"orgId", org_}, {"side", "remote"}};
        const auto remote_members = js::parse(c.remote);
        for (const auto& kv : remote_members.as_object()) r[kv.key()] = kv.value();
        locals.push_back(l);
        insert_server("school_classes", r);
        remote_wins += c.remote_wins;
    }
    write_local("school_classes", locals);

    auto result = data(mode == "push" ? "database_push_cmd" : "database_pull_cmd").as_object();
    const uint64_t local_wins = std::size(kConflictCases) - remote_wins;
    if (mode == "push") {
        // orgs and users hold one document each, which the server does not have yet
        EXPECT_EQ(result.at("pushed"), local_wins + 2);
    } else {
        EXPECT_EQ(result.at("pulled"), remote_wins);
    }
    // Copies compared for the first time: no completed run tells that both sides changed them.
    EXPECT_EQ(result.at("conflicts"), 0);
    const auto after_local = local("school_classes");
    const auto after_server = server("school_classes");
    for (size_t i = 0; i < std::size(kConflictCases); ++i) {
        const auto& c = kConflictCases[i];
        const std::string id = "case" + std::to_string(i);
        const auto l = by_id(after_local, id);
        const auto s = by_id(after_server, id);
        const char* winner = c.remote_wins ? "remote" : "local";
        EXPECT_EQ(l.at("side"), winner) << c.name << " (local file)";
        if (mode == "push") {
            EXPECT_EQ(s.at("side"), winner) << c.name << " (server)";
            if (!c.remote_wins) {
                EXPECT_EQ(s.at("syncStatus"), "synced") << c.name;
            }
        } else {
            EXPECT_EQ(s.at("side"), "remote") << c.name << " (a pull never writes the server)";
        }
        // the side that took the other's copy holds it stamped
        if (c.remote_wins) {
            EXPECT_EQ(l.at("syncStatus"), "synced") << c.name;
            EXPECT_TRUE(l.at("lastSyncedAt").is_string()) << c.name;
        } else {
            EXPECT_FALSE(l.contains("syncStatus")) << c.name << ": the local copy stays as it was";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PushAndPull, ConflictRun, ::testing::Values("push", "pull"));

// The wire peer shows that nothing was asked of the server.
TEST_F(PeerSyncTest, RunsAreRefusedBeforeAnythingIsRecorded) {
    // no settings: mode "local"
    EXPECT_EQ(error("database_sync_now_cmd"), "MongoDB sync is disabled in local-only mode");
    configure({{"mongoUri", ""}});
    EXPECT_EQ(error("database_push_cmd"), "No MongoDB connection string configured");
    configure();
    syncing::engine::SYNC_IN_PROGRESS.store(true);
    EXPECT_EQ(error("database_pull_cmd"), "Sync already in progress");
    configure({{"mode", "local"}});
    EXPECT_EQ(error("database_pull_cmd"), "MongoDB sync is disabled in local-only mode");  // checked first
    syncing::engine::SYNC_IN_PROGRESS.store(false);
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(peer_.received_names().empty());
}

TEST_F(SyncTest, ASecondRunWhileOneIsActiveIsRefused) {
    configure({{"connectionTimeoutMs", 10000}});
    peer_.set_mode(Mode::hang);  // the first run waits in its first request
    auto first = std::async(std::launch::async, [&] { return syncing::engine::sync_collections(app_, org_, "full"); });
    while (!syncing::engine::SYNC_IN_PROGRESS.load()) std::this_thread::yield();
    EXPECT_EQ(error("database_sync_now_cmd"), "Sync already in progress");
    peer_.set_mode(Mode::serve);
    (void)first.get();
    EXPECT_FALSE(syncing::engine::SYNC_IN_PROGRESS.load());
    auto again = data("database_sync_now_cmd");
    EXPECT_TRUE(again.is_object());
}

TEST_F(SyncTest, AFullRunLogsEverySynchronisedCollection) {
    configure();
    auto result = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(std::vector<std::string>({"pushed", "pulled", "failed", "conflicts", "durationMs", "lastSyncAt"}), [&] {
        std::vector<std::string> keys;
        for (const auto& kv : result) keys.emplace_back(kv.key());
        return keys;
    }());
    auto entries = log();
    ASSERT_EQ(entries.size(), db::collections::SYNCED_COLLECTIONS.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[entries.size() - 1 - i].as_object();  // newest first
        std::vector<std::string> keys;
        for (const auto& kv : e) keys.emplace_back(kv.key());
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"operation", "collection", "status", "durationMs", "orgId", "timestamp"}));
        EXPECT_EQ(e.at("operation"), "full");
        EXPECT_EQ(e.at("collection"), js::value(db::collections::SYNCED_COLLECTIONS[i]));
        EXPECT_EQ(e.at("status"), "success");
    }
    auto status = data("database_get_sync_status_cmd", js::object{{"internetOnline", false}}).as_object();
    EXPECT_EQ(status.at("lastSyncAt"), result.at("lastSyncAt"));
    EXPECT_EQ(status.at("lastSyncError"), nullptr);
}

TEST_F(SyncTest, ThePrefixNamesTheServerCollections) {
    configure({{"collectionPrefix", "  north  "}});
    insert_local("school_students", js::object{{"name", "Ann"}});
    data("database_push_cmd");
    EXPECT_EQ(server("school_students").size(), 0u);
    EXPECT_EQ(peer_.count(kDb, "north_school_students"), 1u);
}

TEST_F(SyncTest, ADownServerFailsTheRunWithinTheTimeOut) {
    constexpr long long kTimeout = 1000, kSlack = 2500;
    configure({{"connectionTimeoutMs", kTimeout}});
    insert_local("school_students", js::object{{"name", "Ann"}});
    const auto previous = syncing::engine::last_sync_at();
    for (auto mode : {Mode::refuse, Mode::hang}) {
        peer_.set_mode(mode);
        const auto start = Clock::now();
        const std::string text = error("database_sync_now_cmd");
        EXPECT_LE(ms_since(start), kTimeout + kSlack);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(syncing::engine::last_sync_error(), text);
        EXPECT_EQ(syncing::engine::last_sync_at(), previous);
        auto failure = log(1).at(0).as_object();
        EXPECT_EQ(failure.at("operation"), "full");
        EXPECT_EQ(failure.at("collection"), "*");
        EXPECT_EQ(failure.at("status"), "failed");
        EXPECT_EQ(failure.at("error"), js::value(text));

        const auto tested_at = Clock::now();
        auto test = data("database_test_connection_cmd").as_object();
        EXPECT_LE(ms_since(tested_at), kTimeout + kSlack);
        EXPECT_EQ(test.size(), 2u);
        EXPECT_EQ(test.at("success"), false);
        EXPECT_FALSE(test.at("message").as_string().empty());

        auto status = data("database_get_sync_status_cmd", js::object{{"internetOnline", true}}).as_object();
        EXPECT_EQ(status.at("mongoConnected"), false);
        EXPECT_EQ(status.at("lastSyncError"), js::value(text));
    }
    EXPECT_EQ(queue().at(0).at("status"), "pending");
}

TEST_F(SyncTest, ARunInWhichEveryCollectionFailedIsAFailure) {
    // The server answers its ping, but no collection of an empty database name can be used.
    configure({{"databaseName", ""}});
    const auto previous = syncing::engine::last_sync_at();
    const std::string text = error("database_sync_now_cmd");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(syncing::engine::last_sync_at(), previous);
    EXPECT_EQ(syncing::engine::last_sync_error(), text);
    auto entries = log();
    ASSERT_EQ(entries.size(), db::collections::SYNCED_COLLECTIONS.size() + 1);
    EXPECT_EQ(entries[0].at("collection"), "*");
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].at("status"), "failed");
}

TEST_F(SyncTest, AConnectionStringThatDoesNotParseFailsTheRun) {
    configure({{"mongoUri", "not a connection string"}});
    const std::string text = error("database_sync_now_cmd");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(syncing::engine::last_sync_error(), text);
    auto entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("collection"), "*");
    std::vector<std::string> keys;
    for (const auto& kv : entries[0].as_object()) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"operation", "collection", "status", "durationMs", "error", "orgId",
                                              "timestamp"}));
}

TEST_F(SyncTest, PushAndPullModesDoOnlyTheirPart) {
    configure();
    insert_local("school_students", js::object{{"name", "Ann"}});  // queued
    insert_server("school_classes", js::object{{"_id", "c1"}, {"orgId", org_}});

    auto pushed = data("database_push_cmd").as_object();
    EXPECT_EQ(queue().at(0).at("status"), "pending");  // the queue waits for a full run
    EXPECT_EQ(server("school_students").size(), 1u);
    EXPECT_EQ(local("school_classes").size(), 0u);
    EXPECT_EQ(pushed.at("pulled"), 0);
    EXPECT_EQ(log(1).at(0).at("operation"), "push");

    peer_.drop(kDb, "school_students");
    auto pulled = data("database_pull_cmd").as_object();
    EXPECT_EQ(pulled.at("pushed"), 0);
    EXPECT_EQ(server("school_students").size(), 0u);
    EXPECT_EQ(local("school_classes").size(), 1u);
    EXPECT_EQ(queue().at(0).at("status"), "pending");
}

}  // namespace
}  // namespace sync_tests

namespace sync_tests {
namespace {

// A collection unchanged here and on the server since the last completed comparison is left out:
// a server document written without raising the collection's counter (as no desktop of this
// system writes) is not seen, until the counter moves; a local change is always sent.
TEST_F(SyncTest, ACollectionUnchangedOnBothSidesIsLeftOut) {
    configure();
    insert_local("school_students", js::object{{"name", "Ann"}});
    data("database_sync_now_cmd");
    insert_server("school_students", js::object{{"_id", "quiet"}, {"orgId", org_}, {"name", "Bo"}});
    auto repeat = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(repeat.at("pushed"), 0);
    EXPECT_EQ(repeat.at("pulled"), 0);
    EXPECT_EQ(local("school_students").size(), 1u);
    EXPECT_EQ(log(1).at(0).at("status"), "success");

    // A desktop of the version before the journal raises the counter alone after its writes:
    // with no entry to tell what changed, the collection is compared whole again.
    auto client = syncing::gateway::connect({peer_.uri(), 2000});
    ASSERT_TRUE(client);
    auto marks = (*client)->collection(kDb, syncing::marks::COLLECTION);
    auto raised = (*marks).upsert_and_get(testing_support::bson_from_json(R"({"_id":")" + org_ + R"(:school_students"})").get(),
                                          testing_support::bson_from_json(R"({"$inc":{"seq":1}})").get());
    ASSERT_TRUE(raised) << raised.error();
    EXPECT_EQ(relaxed(raised->get()).at("seq"), 2);  // the first run's push made it 1
    auto after = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(after.at("pulled"), 1);
    EXPECT_EQ(local("school_students").size(), 2u);

    // A change here is sent, and raises the counter.
    auto docs = local("school_students");
    docs[0].as_object()["name"] = "Ann Changed";
    write_local("school_students", docs);
    auto sent = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(sent.at("pushed"), 1);
    EXPECT_EQ(by_id(server("school_students"), std::string(docs[0].at("_id").as_string())).at("name"), "Ann Changed");
    auto counters = syncing::marks::load(*marks, org_);
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->at("school_students").seq, 3);
    EXPECT_EQ(counters->at("school_students").unjournaled(), 1);
}

}  // namespace
}  // namespace sync_tests
