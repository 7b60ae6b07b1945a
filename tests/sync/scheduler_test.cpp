// The background scheduler: its wait and its choice of organisations as pure functions,
// and a cycle loop that outlives a failing run.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "db/store.hpp"
#include "sync/engine.hpp"
#include "sync/scheduler.hpp"
#include "db/collections.hpp"
#include "support/fixture.hpp"
#include "sync_fixture.hpp"

namespace {

namespace js = boost::json;
namespace scheduler = syncing::scheduler;

js::object settings(js::value mode, js::value background, js::value interval, js::value org = "o1",
                    js::value auto_sync = true) {
    js::object d{{"orgId", org}, {"mode", mode}, {"autoSync", auto_sync}, {"backgroundSync", background}};
    if (!interval.is_null()) d["syncIntervalSeconds"] = interval;
    return d;
}

TEST(SchedulerWait, FollowsTheFirstHybridBackgroundDocument) {
    struct Case {
        const char* name;
        js::array docs;
        uint64_t wait;
    };
    const Case cases[] = {
        {"no settings", {}, 240},
        {"interval 300", {settings("hybrid", true, 300)}, 240},
        {"interval 60", {settings("hybrid", true, 60)}, 0},
        {"interval 30", {settings("hybrid", true, 30)}, 0},
        {"interval 0", {settings("hybrid", true, 0)}, 0},
        {"interval -1", {settings("hybrid", true, -1)}, 240},
        {"interval 120.5", {settings("hybrid", true, 120.5)}, 240},
        {"interval as text", {settings("hybrid", true, "600")}, 240},
        {"no interval", {settings("hybrid", true, nullptr)}, 240},
        {"the first of two", {settings("hybrid", true, 600), settings("hybrid", true, 120)}, 540},
        {"autoSync plays no part", {settings("hybrid", true, 900, "o1", false)}, 840},
        {"a first document without a usable interval ends the search",
         {settings("hybrid", true, "x"), settings("hybrid", true, 120)},
         240},
        {"other modes and switches are passed over",
         {settings("mongodb", true, 100), settings("Hybrid", true, 100), settings("hybrid", false, 100),
          settings("hybrid", "true", 100), js::value("not a document"), settings("hybrid", true, 1000)},
         940},
    };
    for (const auto& c : cases) EXPECT_EQ(scheduler::wait_seconds(c.docs), c.wait) << c.name;
}

TEST(SchedulerRuns, SelectTheHybridOrganisationsWithBothSwitches) {
    const js::array docs = {
        settings("hybrid", true, 300, "a"),
        settings("mongodb", true, 300, "b"),
        settings("Hybrid", true, 300, "c"),
        settings("local", true, 300, "d"),
        settings("hybrid", true, 300, "e", false),
        settings("hybrid", true, 300, "f", "true"),
        settings("hybrid", false, 300, "g"),
        settings("hybrid", true, 300, js::object{{"$oid", "65a1b2c3d4e5f60718293a4b"}}),
        settings("hybrid", true, 300, ""),
        settings(nullptr, true, 300, "h"),
        settings("hybrid", true, 300, "i"),
    };
    EXPECT_EQ(syncing::engine::background_orgs(docs), (std::vector<std::string>{"a", "i"}));
}

class SchedulerCycle : public testing_support::AppFixture {
protected:
    void store_settings(js::array docs) {
        ASSERT_TRUE(
            db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "database_settings", std::move(docs)));
    }
    std::vector<uint64_t> sleeps_;
    int runs_ = 0;
    scheduler::CycleSteps steps_{[this](uint64_t s) { sleeps_.push_back(s); }, [this](const AppState&) { ++runs_; }};
};

TEST_F(SchedulerCycle, SleepsRunsAndSleepsTheWait) {
    store_settings({settings("hybrid", true, 90)});
    scheduler::run_cycle(app_, steps_);
    EXPECT_EQ(sleeps_, (std::vector<uint64_t>{60, 30}));
    EXPECT_EQ(runs_, 1);
}

TEST_F(SchedulerCycle, UnreadableSettingsEndTheCycleAfterTheFirstSleep) {
    testing_support::write_file(app_.db_dir() / "database_settings.json", "{ not a sealed file");
    scheduler::run_cycle(app_, steps_);
    EXPECT_EQ(sleeps_, (std::vector<uint64_t>{60}));
    EXPECT_EQ(runs_, 0);
}

TEST_F(SchedulerCycle, TheLoopOutlivesFailingRuns) {
    std::atomic<int> cycles{0};
    std::atomic<int> runs{0};
    scheduler::CycleSteps failing{
        [](uint64_t) {},
        [&](const AppState&) {
            const int n = ++runs;
            if (n == 1) throw std::runtime_error("a run went wrong");
            if (n == 2) throw 42;  // not even an exception type
        },
    };
    testing::internal::CaptureStderr();
    // on a thread of its own, as at start-up
    std::thread loop([&] { scheduler::scheduler_loop(app_, failing, [&] { return cycles++ < 4; }); });
    loop.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs.load(), 4);
    EXPECT_NE(err.find("[sync] background cycle failed: a run went wrong"), std::string::npos) << err;
    EXPECT_NE(err.find("[sync] background cycle failed: unknown exception"), std::string::npos) << err;
}

class BackgroundPass : public sync_tests::SyncTest {};

TEST_F(BackgroundPass, RunsTheSelectedOrganisationsUnlessARunIsActive) {
    configure({{"autoSync", false}});
    syncing::engine::run_background_sync(app_);
    EXPECT_TRUE(log().empty());

    configure({{"autoSync", true}});
    syncing::engine::SYNC_IN_PROGRESS.store(true);
    syncing::engine::run_background_sync(app_);
    syncing::engine::SYNC_IN_PROGRESS.store(false);
    EXPECT_TRUE(log().empty());

    insert_local("school_students", js::object{{"name", "Ann"}});
    syncing::engine::run_background_sync(app_);
    EXPECT_EQ(log().size(), db::collections::SYNCED_COLLECTIONS.size());
    EXPECT_EQ(log(1).at(0).at("operation"), "full");
    EXPECT_EQ(peer_.count(sync_tests::kDb, "school_students"), 1u);
}

TEST(SchedulerStart, StartsAndReturnsAtOnce) {
    testing_support::TempDir root;
    EXPECT_TRUE(scheduler::start_background_scheduler(root.path()));
}

}  // namespace
