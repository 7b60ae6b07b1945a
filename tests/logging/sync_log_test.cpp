// The sync log: the cap, the organisation's listing and the CSV text.
#include <gtest/gtest.h>

#include "db/store.hpp"
#include "logging/sync_log.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
namespace sync_log = logging::sync_log;

// Seeds and reads the "sync_logs" collection straight through the store, so appending, listing and
// CSV export are each checked against stored data and not against one another. Each test starts
// from what it stores itself, oldest entry first, which is the order the cap and the listing
// depend on.
class SyncLog : public testing_support::AppFixture {
protected:
    const std::filesystem::path dir_ = app_.db_dir();
    // The ASSERT macros need a void function, so a failed read is only recorded here and gives an
    // empty array; the caller's own checks then fail on the missing entries.
    js::array stored() {
        auto r = db::store::read_collection(dir_, db::store::DB_NAME, "sync_logs");
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : js::array{};
    }
    // Replaces the whole collection. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void store(js::array entries) {
        ASSERT_TRUE(db::store::write_collection(dir_, db::store::DB_NAME, "sync_logs", entries));
    }
};

TEST_F(SyncLog, AppendStampsTheOrganisationAndTimeInTheWritersOrder) {
    // Both stamps overwrite what the writer sent, "old" and "x", but in place: "timestamp" stays
    // first and "orgId" last instead of moving to the end.
    ASSERT_TRUE(sync_log::append(dir_, "o1", js::object{{"timestamp", "old"}, {"operation", "push"}, {"orgId", "x"}}));
    ASSERT_TRUE(sync_log::append(dir_, "o1", js::value("not an entry")));
    auto entries = stored();
    ASSERT_EQ(entries.size(), 2u);
    const auto& first = entries[0].as_object();
    std::vector<std::string> keys;
    // The keys are collected by walking the object because == on Boost.JSON objects ignores key
    // order.
    for (const auto& kv : first) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "operation", "orgId"}));
    EXPECT_EQ(first.at("orgId"), "o1");
    EXPECT_EQ(first.at("timestamp").as_string().size(), 24u);
    EXPECT_EQ(entries[1].as_object().size(), 2u);  // {} with the two stamps
}

TEST_F(SyncLog, TheCollectionKeepsThe500Newest) {
    js::array entries;
    // Entry 0 belongs to another organisation, so the test shows that the cap counts the
    // collection as a whole: 500 stored plus 1 appended is 501, and n = 0 is dropped although "o1"
    // did the writing.
    for (int i = 0; i < 500; ++i) entries.push_back(js::object{{"n", i}, {"orgId", i == 0 ? "other" : "o1"}});
    store(entries);
    ASSERT_TRUE(sync_log::append(dir_, "o1", js::object{{"n", 500}}));
    auto after = stored();
    ASSERT_EQ(after.size(), 500u);
    EXPECT_EQ(after.front().at("n"), 1);  // the oldest went, whichever organisation's
    EXPECT_EQ(after.back().at("n"), 500);
}

// A run's entries go in one write, each with the time it was made, and under the same cap.
TEST_F(SyncLog, AppendAllWritesEachAsAppendWouldInOneWrite) {
    js::array entries;
    // 499 stored entries plus the 3 appended make 502, so n = 0 and n = 1 go and the front becomes
    // n = 2. The new entries then sit at indexes 497 to 499 in the order they were passed.
    for (int i = 0; i < 499; ++i) entries.push_back(js::object{{"n", i}, {"orgId", "o1"}});
    store(entries);
    ASSERT_TRUE(sync_log::append_all(dir_, "o2",
                                     {{js::object{{"n", 499}, {"orgId", "x"}}, "2026-01-01T00:00:01.000Z"},
                                      {js::value(7), "2026-01-01T00:00:02.000Z"},
                                      {js::object{{"n", 501}}, "2026-01-01T00:00:03.000Z"}}));
    auto after = stored();
    ASSERT_EQ(after.size(), 500u);
    EXPECT_EQ(after.front().at("n"), 2);
    EXPECT_EQ(after[497], (js::object{{"n", 499}, {"orgId", "o2"}, {"timestamp", "2026-01-01T00:00:01.000Z"}}));
    // The bare 7 is treated like an empty object, so only the organisation and its own time
    // remain.
    EXPECT_EQ(after[498], (js::object{{"orgId", "o2"}, {"timestamp", "2026-01-01T00:00:02.000Z"}}));
    EXPECT_EQ(after[499].at("n"), 501);
    // An empty run succeeds and leaves the full collection as it was.
    ASSERT_TRUE(sync_log::append_all(dir_, "o2", {}));
    EXPECT_EQ(stored(), after);
}

TEST_F(SyncLog, ListGivesTheOrganisationsEntriesNewestFirst) {
    // Only n = 1 and n = 4 belong to "o1" here: the wrapped "$oid" form does not count as a match
    // in the listing, and the bare 5 has no organisation at all.
    store({js::object{{"n", 1}, {"orgId", "o1"}}, js::object{{"n", 2}, {"orgId", "o2"}},
           js::object{{"n", 3}, {"orgId", {{"$oid", "o1"}}}}, js::object{{"n", 4}, {"orgId", "o1"}}, js::value(5)});
    auto all = sync_log::list(dir_, "o1", 10);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].at("n"), 4);
    EXPECT_EQ(all[1].at("n"), 1);
    EXPECT_EQ(sync_log::list(dir_, "o1", 1).size(), 1u);
    EXPECT_TRUE(sync_log::list(dir_, "o1", 0).empty());
    // Reading and writing treat an unreadable file differently: the listing comes back empty and
    // the CSV is its header row alone, while an append has to fail so that the file is not
    // replaced.
    testing_support::write_file(dir_ / "sync_logs.json", "garbage");
    EXPECT_TRUE(sync_log::list(dir_, "o1", 10).empty());
    EXPECT_EQ(sync_log::export_csv(dir_, "o1"),
              "timestamp,operation,collection,status,durationMs,recordsAffected,error");
    EXPECT_FALSE(sync_log::append(dir_, "o1", js::object{}));  // unreadable: nothing written
    EXPECT_EQ(testing_support::read_file(dir_ / "sync_logs.json"), "garbage");
}

TEST_F(SyncLog, TheCsvIsExact) {
    store({
        js::object{{"operation", "full"},
                   {"collection", "school_students"},
                   {"status", "success"},
                   {"durationMs", 12},
                   {"orgId", "o1"},
                   {"timestamp", "2024-05-01T10:00:00.000Z"}},
        js::object{{"operation", "queue"},
                   {"collection", "invoices"},
                   {"status", "failed"},
                   {"error", "a, b,c"},
                   {"orgId", "o1"},
                   {"timestamp", "2024-05-01T10:00:01.000Z"}},
        js::object{{"operation", "push"},
                   {"collection", "a,b"},
                   {"status", "failed"},
                   {"error", "x"},
                   {"durationMs", "7"},
                   {"recordsAffected", nullptr},
                   {"orgId", "o1"},
                   {"timestamp", "t3"}},
        js::object{{"operation", 5},
                   {"status", "success"},
                   {"durationMs", nullptr},
                   {"recordsAffected", 2.5},
                   {"error", 9},
                   {"orgId", "o1"}},
        js::object{{"operation", "full"}, {"orgId", "other"}},
    });
    // Rows run from the last stored entry to the first, with no line break after the final one.
    // Commas in the error text become semicolons, so "a, b,c" gives "a; b;c". The two number
    // columns are written as JSON: the text "7" keeps its quotes, a stored null prints as null,
    // and a missing key leaves the column empty. An operation or error that is not text, such as 5
    // or 9, is left empty too.
    EXPECT_EQ(sync_log::export_csv(dir_, "o1"),
              "timestamp,operation,collection,status,durationMs,recordsAffected,error\n"
              ",,,success,null,2.5,\n"
              "t3,push,a,b,failed,\"7\",null,x\n"
              "2024-05-01T10:00:01.000Z,queue,invoices,failed,,,a; b;c\n"
              "2024-05-01T10:00:00.000Z,full,school_students,success,12,,");
}

}  // namespace
