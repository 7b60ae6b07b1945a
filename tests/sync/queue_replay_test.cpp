// Replaying queue items: each item's way through "processing" to its outcome, against the
// peer, and the run's counting and logging of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "sync/engine.hpp"
#include "sync/gateway.hpp"
#include "sync/queue.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace js = boost::json;
namespace engine = syncing::engine;

// Helpers that seed the local queue, push one item through the engine against the peer and read it
// back by its "_id". The tests judge an item by reading it again from the store, because the
// returned outcome says nothing of the status, retry count or error text kept on it.
class QueueReplay : public SyncTest {
protected:
    // Writes the queue as given; items get this organisation and collection unless they say.
    void set_queue(std::vector<js::object> items) {
        // The items are taken by value and moved out one by one. A caller that passes a named
        // vector keeps its own copy, without the defaults filled in here.
        js::array docs;
        for (auto& item : items) {
            // The defaults go by the presence of the key, so an item that names another
            // organisation or collection keeps it; later tests mix such items in.
            if (!item.contains("orgId")) item["orgId"] = org_;
            if (!item.contains("collection")) item["collection"] = "school_students";
            docs.push_back(std::move(item));
        }
        write_local("sync_queue", std::move(docs));
    }
    // Reads the stored queue at each call, so a result kept from before a replay does not change
    // with it.
    js::object item(std::string_view id) { return by_id(queue(), id); }

    // A delete goes with its deletion record, the other items one by one.
    Result<engine::ItemOutcome> replay(std::string_view id, uint64_t retry_limit = 5) {
        auto client = syncing::gateway::connect({peer_.uri(), 2000});
        // A failed connection comes back as an error of the same type as an engine error, so a
        // test that expects an error must also look at its text.
        if (!client) return fail(client.error());
        auto coll = (*client)->collection(kDb, "school_students");
        return replay_on(*coll, **client, item(id), retry_limit);
    }
    Result<engine::ItemOutcome> replay_on(syncing::gateway::Collection& coll, syncing::gateway::Client& client,
                                          const js::object& it, uint64_t retry_limit = 5) {
        // Deletes and other operations take different ways through the engine, and only the
        // deletes need the second collection for their records. The item must have an "operation"
        // key, since at() throws without it.
        if (it.at("operation") != "delete") return engine::process_queue_item(coll, app_.db_dir(), it, retry_limit);
        auto records = client.collection(kDb, "sync_deletions");
        // A single delete is handed over as a run of one, so it goes through the same code as a
        // long run.
        auto outcome = engine::process_queue_deletes(coll, *records, app_.db_dir(), org_, {it}, retry_limit);
        if (!outcome) return fail(outcome.error());
        // The run's counts are folded back into one outcome: with one item, completed is 1 or 0. A
        // refused delete and a deletion that could not be recorded both come out as failed here; a
        // test that must tell them apart calls process_queue_deletes itself.
        return outcome->completed == 1 ? engine::ItemOutcome::applied : engine::ItemOutcome::failed;
    }
};

TEST_F(QueueReplay, EachItemEndsCompletedPendingOrFailed) {
    // the server holds "taken": replacing it by a document with another "_id" is refused
    insert_server("school_students", js::object{{"_id", "taken"}, {"orgId", org_}});
    // One row holds the item as queued, the limit for its replay, and what must be found
    // afterwards. Outcome and status are separate because a failed attempt leaves the item
    // "pending" below the limit and "failed" once the limit is reached.
    struct Case {
        const char* name;
        js::object item;
        uint64_t retry_limit;
        engine::ItemOutcome outcome;
        const char* status;
        uint64_t retries;
        const char* error_part;  // nullptr: no "error" key
    };
    // Shared by q2, q3 and q4, so that those rows differ only in their numbers: 0 failures become
    // 1 of 5 and the item stays pending, 4 become 5 of 5 and it fails, and with a limit of 0 the
    // first failure is already enough.
    const js::object refused{{"_id", "other"}, {"orgId", org_}};
    // Two rows start from odd states. q6 has failed 7 times, past the limit of 5, and is still
    // tried; its success keeps the 7 but drops the old error. q7 has text where the retry count
    // belongs, which reads as 0 afterwards, and deleting a document that is not there counts as
    // applied.
    std::vector<Case> cases = {
        {"update applied",
         {{"_id", "q1"},
          {"operation", "update"},
          {"documentId", "s1"},
          {"payload", {{"_id", "s1"}, {"n", 1}}},
          {"status", "pending"},
          {"retryCount", 0}},
         5,
         engine::ItemOutcome::applied,
         "completed",
         0,
         nullptr},
        {"server refusal, first failure",
         {{"_id", "q2"},
          {"operation", "update"},
          {"documentId", "taken"},
          {"payload", refused},
          {"status", "pending"},
          {"retryCount", 0}},
         5,
         engine::ItemOutcome::failed,
         "pending",
         1,
         "immutable"},
        {"server refusal at the limit",
         {{"_id", "q3"},
          {"operation", "update"},
          {"documentId", "taken"},
          {"payload", refused},
          {"status", "pending"},
          {"retryCount", 4}},
         5,
         engine::ItemOutcome::failed,
         "failed",
         5,
         "immutable"},
        {"limit 0 fails at once",
         {{"_id", "q4"},
          {"operation", "update"},
          {"documentId", "taken"},
          {"payload", refused},
          {"status", "pending"},
          {"retryCount", 0}},
         0,
         engine::ItemOutcome::failed,
         "failed",
         1,
         "immutable"},
        {"unknown operation",
         {{"_id", "q5"}, {"operation", "move"}, {"documentId", "s1"}, {"status", "pending"}, {"retryCount", 2}},
         5,
         engine::ItemOutcome::failed,
         "pending",
         3,
         "Unknown operation: move"},
        {"a failed item that now succeeds",
         {{"_id", "q6"},
          {"operation", "upsert"},
          {"documentId", "s6"},
          {"payload", {{"_id", "s6"}}},
          {"status", "failed"},
          {"retryCount", 7},
          {"error", "earlier"}},
         5,
         engine::ItemOutcome::applied,
         "completed",
         7,
         nullptr},
        {"delete of a document the server lacks",
         {{"_id", "q7"},
          {"operation", "delete"},
          {"documentId", "nothing"},
          {"payload", nullptr},
          {"status", "pending"},
          {"retryCount", "x"}},
         5,
         engine::ItemOutcome::applied,
         "completed",
         0,
         nullptr},
    };
    // All items are queued in one write and then replayed in turn. Their ids differ, so each
    // result can still be read from the same queue.
    std::vector<js::object> items;
    for (const auto& c : cases) items.push_back(c.item);
    set_queue(items);
    for (const auto& c : cases) {
        const std::string id(c.item.at("_id").as_string());
        auto outcome = replay(id, c.retry_limit);
        // A refusal or an unknown operation is still a good Result that holds the value failed. An
        // error Result means that the replay itself broke off, and then there is no outcome to
        // dereference below.
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
        EXPECT_EQ(*outcome, c.outcome) << c.name;
        auto after = item(id);
        EXPECT_EQ(after.at("status"), c.status) << c.name;
        EXPECT_EQ(after.at("retryCount"), c.retries) << c.name;
        // The time of the attempt is stamped on success and failure alike, even for the unknown
        // operation.
        EXPECT_TRUE(after.at("lastAttemptAt").is_string()) << c.name;
        // Only a part of the message is compared, as the full wording of a refusal is the
        // server's. The key is checked first because at() throws when it is missing.
        if (c.error_part) {
            ASSERT_TRUE(after.contains("error")) << c.name;
            EXPECT_NE(std::string(after.at("error").as_string()).find(c.error_part), std::string::npos)
                << c.name << ": " << after.at("error");
        } else {
            // The key must be gone, not just null or empty; q6 is the row that enters with an
            // error to be removed.
            EXPECT_FALSE(after.contains("error")) << c.name;
        }
    }
    auto s1 = by_id(server("school_students"), "s1");
    EXPECT_EQ(s1.at("n"), 1);
    std::vector<std::string> keys;
    for (const auto& kv : s1) keys.emplace_back(kv.key());
    // Comparing the vectors checks the order as well as the names: the payload's own fields come
    // first, then the two stamps. q5 also names s1, and its unknown operation must leave nothing
    // here.
    EXPECT_EQ(keys, (std::vector<std::string>{"_id", "n", "lastSyncedAt", "syncStatus"}));
    // The two fields are the "_id" and "orgId" inserted at the start; a replacement that got
    // through would have brought the stamps as well.
    EXPECT_EQ(by_id(server("school_students"), "taken").size(), 2u);  // untouched
}

// A payload that is null and one that is absent are different things. The null one ends the replay
// with an error after the item was marked "processing"; the absent one is sent as an empty
// document and succeeds.
TEST_F(QueueReplay, ItemsThatCannotBeHandledStayProcessing) {
    set_queue({
        {{"_id", "null-payload"},
         {"operation", "update"},
         {"documentId", "s1"},
         {"payload", nullptr},
         {"status", "pending"},
         {"retryCount", 1}},
        {{"_id", "no-payload"}, {"operation", "update"}, {"documentId", "s2"}, {"status", "pending"}},
    });
    auto outcome = replay("null-payload");
    ASSERT_FALSE(outcome);
    // The text shows that the error comes from the payload, since replay also gives an error when
    // it cannot connect.
    EXPECT_EQ(outcome.error(), "Expected document");
    EXPECT_EQ(item("null-payload").at("status"), "processing");
    // No failed attempt is counted, unlike a refusal by the server, which adds one.
    EXPECT_EQ(item("null-payload").at("retryCount"), 1);

    // without a payload the server document holds only its id and the stamps
    ASSERT_TRUE(replay("no-payload"));
    auto s2 = by_id(server("school_students"), "s2");
    std::vector<std::string> keys;
    for (const auto& kv : s2) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"_id", "lastSyncedAt", "syncStatus"}));
}

// A server collection that notes the item's status at the moment the server is asked.
class WatchingCollection : public syncing::gateway::Collection {
public:
    WatchingCollection(const AppState& app, std::string item) : app_(app), item_(std::move(item)) {}
    // Finds nothing and notes nothing, so a value in "seen" shows that a write was asked for.
    Result<std::vector<syncing::BsonDoc>> find(const bson_t&, const syncing::gateway::FindOptions&) override {
        return std::vector<syncing::BsonDoc>{};
    }
    // note() ends in an error each time, so the replacement is refused with its text. The error is
    // wrapped again because the two Result types differ.
    Result<bool> replace_one(const bson_t&, const bson_t&) override {
        if (auto r = note(); !r) return fail(r.error());
        return false;
    }
    // The delete_ordered of the base class is not overridden here, so the delete case of the test
    // relies on it ending up in this method.
    Result<void> delete_one(const bson_t&) override { return note(); }
    // Empty until a write is asked for. Comparing it with "processing" therefore also fails when
    // the server was never reached.
    std::optional<std::string> seen;

private:
    // Reads the status from the store in the middle of the server call, so it sees what has been
    // written there and not a copy held by the engine. The organisation is fixed to "org", which
    // the test's item must carry. It then refuses, which sends the item down the failure path.
    Result<void> note() {
        for (const auto& i : syncing::queue::list_for_org(app_.db_dir(), "org")) {
            if (i.at("_id") == js::value(item_)) seen = std::string(i.at("status").as_string());
        }
        return fail("server said no");
    }
    // Held by reference: the app must outlive the collection, as the fixture's does in the test
    // below.
    const AppState& app_;
    std::string item_;
};

TEST_F(QueueReplay, AnItemIsProcessingWhileTheServerIsAsked) {
    // Both operations are tried because replay_on sends them through different engine functions,
    // and each must mark the item before it asks the server.
    for (const char* op : {"update", "delete"}) {
        set_queue({{{"_id", "q"},
                    {"orgId", "org"},
                    {"operation", op},
                    {"documentId", "d"},
                    {"payload", js::object{}},
                    {"status", "pending"},
                    {"retryCount", 0}}});
        WatchingCollection server(app_, "q");
        // A real client is needed even with the watching collection: for the delete, the deletion
        // record goes to the peer and only the delete itself goes to the watcher.
        auto client = syncing::gateway::connect({peer_.uri(), 2000});
        ASSERT_TRUE(client) << client.error();
        auto item = syncing::queue::list_for_org(app_.db_dir(), "org").at(0);
        auto outcome = replay_on(server, **client, item);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(server.seen, "processing") << op;
        auto after = syncing::queue::list_for_org(app_.db_dir(), "org").at(0);
        // One failure out of the default limit of 5, so the item goes back from "processing" to
        // "pending".
        EXPECT_EQ(after.at("status"), "pending") << op;
        EXPECT_EQ(after.at("error"), "server said no") << op;
    }
}

// Passes everything on to the real server and names each call it gets; refuses the bulk at the
// first write or delete whose filter names `refuse_id`, after sending those before it.
class Refusing : public syncing::gateway::Collection {
public:
    explicit Refusing(std::unique_ptr<syncing::gateway::Collection> real) : real_(std::move(real)) {}
    // While it is empty, nothing is refused. The test sets it after construction and before the
    // run.
    std::optional<std::string> refuse_id;
    // Keeps the calls in order, so comparing the whole list proves both which bulk was sent and
    // that no single call was made beside it.
    std::vector<std::string> calls;
    Result<std::vector<syncing::BsonDoc>> find(const bson_t& f, const syncing::gateway::FindOptions& o) override {
        calls.push_back("find");
        return real_->find(f, o);
    }
    Result<bool> replace_one(const bson_t& f, const bson_t& d) override {
        calls.push_back("replace_one");
        return real_->replace_one(f, d);
    }
    Result<void> delete_one(const bson_t& f) override {
        calls.push_back("delete_one");
        return real_->delete_one(f);
    }
    Result<void> upsert_with(const bson_t& f, const bson_t& u) override {
        calls.push_back("upsert_with");
        return real_->upsert_with(f, u);
    }
    Written write_ordered(std::vector<syncing::gateway::Write>& writes) override {
        calls.push_back("write_ordered");
        // Finds the first refused write. With six writes and the fifth refused, it stops at 4, the
        // last two are erased and four are sent, as an ordered bulk would do. The erase works on
        // the caller's own vector.
        size_t at = 0;
        while (at < writes.size() && !refused(writes[at].filter)) ++at;
        if (at == writes.size()) return real_->write_ordered(writes);
        writes.erase(writes.begin() + std::ptrdiff_t(at), writes.end());
        auto done = real_->write_ordered(writes);
        // An error from the real server takes precedence over the made-up refusal, and the counts
        // are those of the writes really sent.
        return {done.applied, done.error.value_or("records refused"), done.added};
    }
    Written delete_ordered(const std::vector<syncing::BsonDoc>& filters) override {
        calls.push_back("delete_ordered");
        // The filters are const here, so those before the refused one are copied instead of the
        // rest being erased.
        std::vector<syncing::BsonDoc> before;
        for (const auto& f : filters) {
            if (refused(f)) break;
            before.push_back(f.copy());
        }
        auto done = real_->delete_ordered(before);
        // The refusal is reported only if the list was cut short and the real server had no error
        // of its own.
        if (before.size() < filters.size() && !done.error) done.error = "deletes refused";
        return done;
    }

private:
    // Compares the filter's "_id" in its JSON form with a string, so an id that is written as an
    // object does not match. The refused items in the test below have plain string ids.
    bool refused(const syncing::BsonDoc& filter) const {
        return refuse_id && relaxed(filter.get()).at("_id") == js::value(*refuse_id);
    }
    std::unique_ptr<syncing::gateway::Collection> real_;
};

// A run of deletes goes as one ordered bulk of deletion records, then one ordered bulk of deletes;
// where either stops, the items before are done, and the one it stopped at and those after are
// handled as if alone: a refused delete counts a failed attempt, a refused record none, and the
// items not tried stay as they were.
TEST_F(QueueReplay, ARunOfDeletesGoesTogetherAndStopsWhereTheServerDoes) {
    const std::string hex = "65a1b2c3d4e5f60718293a4b";
    const char* queued_at = "2024-05-01T00:00:00.000Z";
    struct Case {
        const char* name;
        size_t items;
        std::optional<size_t> refused_delete;  // the item whose delete the server refuses
        std::optional<size_t> refused_record;  // the item whose deletion record it refuses
        // The count before the run. With the limit of 5 used below, 0 becomes 1 and the item stays
        // pending, while 4 becomes 5 and it fails.
        uint64_t retries_of_refused;
        // Looked at only when a delete is refused. When a record is refused, the item is compared
        // with its own state from before.
        const char* status_of_refused;
    };
    const std::vector<Case> cases = {
        {"all applied", 300, std::nullopt, std::nullopt, 0, nullptr},
        {"a delete refused", 6, 3, std::nullopt, 0, "pending"},
        {"a delete refused at the limit", 6, 3, std::nullopt, 4, "failed"},
        {"a record refused", 6, std::nullopt, 4, 0, "pending"},
    };
    auto client = syncing::gateway::connect({peer_.uri(), 2000});
    ASSERT_TRUE(client) << client.error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with empty server collections; documents left by the one before would
        // clash with the ids inserted again and spoil the counts at the end.
        peer_.drop(kDb, "school_students");
        peer_.drop(kDb, "sync_deletions");
        // d1 was made on the server (an ObjectId): both forms of its id go; the last item failed before
        std::vector<std::string> ids;
        std::vector<js::object> items;
        for (size_t i = 0; i < c.items; ++i) {
            ids.push_back(i == 1 ? hex : "d" + std::to_string(i));
            js::object item{{"_id", "q" + std::to_string(i)}, {"operation", "delete"}, {"documentId", ids[i]},
                            {"createdAt", queued_at}, {"status", "pending"}, {"retryCount", 0}};
            // An empty optional equals no index, so rows without a refusal need no check of their
            // own.
            if (c.refused_delete == i || c.refused_record == i) item["retryCount"] = c.retries_of_refused;
            // This item is past the limit but still belongs to the run. When all are applied it
            // completes and keeps its 7; when the run stops earlier it must keep its status, count
            // and error.
            if (i + 1 == c.items) {
                item["status"] = "failed";
                item["retryCount"] = 7;
                item["error"] = "earlier";
            }
            items.push_back(std::move(item));
        }
        set_queue(items);
        // At most six documents are put on the server. In the case of 300 the other 294 deletes
        // find nothing to remove and must complete all the same.
        for (size_t i = 0; i < std::min<size_t>(c.items, 6); ++i) {
            const js::value id = i == 1 ? js::value(js::object{{"$oid", hex}}) : js::value(ids[i]);
            insert_server("school_students", js::object{{"_id", id}, {"orgId", org_}});
        }
        // of two deletions of one document the later time stands
        insert_server("sync_deletions", js::object{{"_id", "school_students:d0"}, {"orgId", org_}, {"collection", "school_students"},
                                                    {"documentId", "d0"}, {"deletedAt", "2099-01-01T00:00:00.000Z"}});
        // Against the queued time in 2024, the 2099 of d0 is later and has to stay, while the 2000
        // of d2 is earlier and has to give way.
        insert_server("sync_deletions", js::object{{"_id", "school_students:d2"}, {"orgId", org_}, {"collection", "school_students"},
                                                    {"documentId", "d2"}, {"deletedAt", "2000-01-01T00:00:00.000Z"}});

        // This name hides the fixture's server() function, which is why the checks below call it
        // through this->.
        Refusing server((*client)->collection(kDb, "school_students"));
        Refusing records((*client)->collection(kDb, "sync_deletions"));
        if (c.refused_delete) server.refuse_id = ids[*c.refused_delete];
        // A deletion record has the collection and the document id, joined by a colon, as its
        // "_id".
        if (c.refused_record) records.refuse_id = "school_students:" + ids[*c.refused_record];
        int befores = 0;
        std::vector<js::object> pending;
        // Taken from the stored queue and not from "items", since set_queue filled in the
        // organisation and collection on its own copy only.
        for (const auto& i : queue()) pending.push_back(i);
        auto outcome = engine::process_queue_deletes(server, records, app_.db_dir(), org_, pending, 5, {},
                                                     [&] { ++befores; });
        ASSERT_TRUE(outcome) << outcome.error();

        // The number of items done, which is also the index of the first one not done: 300, 3, 3
        // and 4 for the four cases.
        const size_t stop = c.refused_delete.value_or(c.refused_record.value_or(c.items));
        EXPECT_EQ(outcome->completed, stop);
        // The flag counts as 0 or 1, because a run stops at its first refused delete. A refused
        // record is not a failure of the item; it is reported through "unrecorded" instead.
        EXPECT_EQ(outcome->failed, c.refused_delete.has_value());
        EXPECT_EQ(outcome->unrecorded, c.refused_record ? std::optional<std::string>("records refused") : std::nullopt);
        // one bulk each, whatever the number of items; deletes only of recorded deletions
        EXPECT_EQ(records.calls, std::vector<std::string>{"write_ordered"});
        EXPECT_EQ(server.calls, std::vector<std::string>{"delete_ordered"});
        EXPECT_EQ(befores, 1);

        for (size_t i = 0; i < c.items; ++i) {
            SCOPED_TRACE(ids[i]);
            const auto after = item("q" + std::to_string(i));
            const auto& before = items[i];
            if (i < stop) {
                EXPECT_EQ(after.at("status"), "completed");
                EXPECT_EQ(after.at("retryCount"), before.at("retryCount"));
                EXPECT_FALSE(after.contains("error"));
            } else if (i == stop && c.refused_delete) {
                EXPECT_EQ(after.at("status"), c.status_of_refused);
                EXPECT_EQ(after.at("retryCount"), c.retries_of_refused + 1);
                EXPECT_EQ(after.at("error"), "deletes refused");
            } else {
                // Covers the items never tried and the one whose record was refused. None of them
                // may be left in "processing" or have an attempt counted.
                EXPECT_EQ(after.at("status"), before.at("status"));
                EXPECT_EQ(after.at("retryCount"), before.at("retryCount"));
                EXPECT_EQ(after.contains("error"), before.contains("error"));
            }
        }
        // the server's documents of the items done are gone, the others are there
        size_t left = 0;
        for (const auto& d : this->server("school_students")) {
            // Only d1 was stored with an ObjectId, so an id that is an object can be mapped back
            // to its hex text.
            const std::string id = d.at("_id").is_object() ? hex : std::string(d.at("_id").as_string());
            const size_t at = size_t(std::find(ids.begin(), ids.end(), id) - ids.begin());
            EXPECT_GE(at, stop) << id;
            ++left;
        }
        // The number of inserted documents less those deleted: 6 - 6 = 0 for the full run, 6 - 3 =
        // 3 for a refused delete, 6 - 4 = 2 for a refused record.
        EXPECT_EQ(left, std::min<size_t>(c.items, 6) - std::min<size_t>(stop, 6));
        // every deletion recorded up to the refused record, each with its fields, the later time standing
        const auto recorded = this->server("sync_deletions");
        // Records go ahead of the deletes, so a refused delete still leaves all six recorded
        // although only three documents are gone. A refused record leaves four.
        EXPECT_EQ(recorded.size(), c.refused_record.value_or(c.items));  // d0's and d2's among them
        for (size_t i = 0; i < c.refused_record.value_or(c.items); ++i) {
            SCOPED_TRACE(ids[i]);
            const auto r = by_id(recorded, "school_students:" + ids[i]);
            EXPECT_EQ(r.at("orgId"), js::value(org_));
            EXPECT_EQ(r.at("collection"), "school_students");
            EXPECT_EQ(r.at("documentId"), js::value(ids[i]));
            EXPECT_EQ(r.at("deletedAt"), i == 0 ? "2099-01-01T00:00:00.000Z" : queued_at);
        }
    }
}

// The queue's order holds on the server: an insert between deletes of its document, or a delete
// of another collection, ends the run of deletes that go together.
TEST_F(QueueReplay, DeletesGoTogetherOnlyWithoutAnotherWriteBetween) {
    configure();
    for (const char* id : {"a", "b", "d"}) insert_server("school_students", js::object{{"_id", id}, {"orgId", org_}});
    insert_server("school_classes", js::object{{"_id", "c"}, {"orgId", org_}});
    // Leaves out "orgId", which set_queue adds.
    auto del = [](const char* q, const char* id, const char* coll = "school_students") {
        return js::object{{"_id", q}, {"collection", coll}, {"operation", "delete"}, {"documentId", id},
                          {"status", "pending"}, {"retryCount", 0}};
    };
    // The order decides the result for "a": it is deleted, inserted again and deleted again. If q3
    // went ahead of q2 together with q1, the insert would leave "a" on the server and the count
    // below would not be 0.
    set_queue({del("q1", "a"),
               {{"_id", "q2"}, {"operation", "insert"}, {"documentId", "a"}, {"payload", {{"_id", "a"}, {"orgId", org_}}},
                {"status", "pending"}, {"retryCount", 0}},
               del("q3", "a"), del("q4", "b"), del("q5", "c", "school_classes"), del("q6", "d")});
    auto result = engine::sync_collections(app_, org_, "queue");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->at("pushed"), 6);
    EXPECT_EQ(result->at("failed"), 0);
    for (const auto& i : queue()) EXPECT_EQ(i.at("status"), "completed") << i.at("_id");
    EXPECT_EQ(peer_.count(kDb, "school_students"), 0u);
    EXPECT_EQ(peer_.count(kDb, "school_classes"), 0u);
    // Five deletes leave four records, because both deletions of "a" share one record id. The list
    // is sorted so that the check does not hang on the order the server returns.
    std::vector<std::string> recorded;
    for (const auto& r : server("sync_deletions")) recorded.emplace_back(r.at("_id").as_string());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::string>{"school_classes:c", "school_students:a", "school_students:b",
                                                  "school_students:d"}));
}

TEST_F(QueueReplay, AFullRunCountsAndLogsItsItems) {
    configure();
    // One item for each way a run can treat it: applied, failed again, broken off by a null
    // payload, already completed, and belonging to another organisation.
    set_queue({
        {{"_id", "ok"},
         {"operation", "update"},
         {"documentId", "s1"},
         {"payload", {{"_id", "s1"}}},
         {"status", "pending"},
         {"retryCount", 0}},
        {{"_id", "bad-op"}, {"operation", "move"}, {"documentId", "s1"}, {"status", "failed"}, {"retryCount", 5}},
        {{"_id", "stuck"},
         {"operation", "update"},
         {"documentId", "s3"},
         {"payload", nullptr},
         {"status", "pending"},
         {"retryCount", 0}},
        {{"_id", "done"},
         {"operation", "update"},
         {"documentId", "s4"},
         {"payload", {{"_id", "s4"}}},
         {"status", "completed"},
         {"retryCount", 0}},
        {{"_id", "theirs"},
         {"orgId", "another-org"},
         {"operation", "update"},
         {"documentId", "s5"},
         {"payload", {{"_id", "s5"}}},
         {"status", "pending"},
         {"retryCount", 0}},
    });
    data("database_sync_now_cmd");
    EXPECT_EQ(item("ok").at("status"), "completed");
    EXPECT_EQ(item("bad-op").at("status"), "failed");
    // The item had failed 5 times before and is still taken up by a full run, which adds one.
    EXPECT_EQ(item("bad-op").at("retryCount"), 6);
    EXPECT_EQ(item("stuck").at("status"), "processing");
    EXPECT_EQ(peer_.count(kDb, "school_students"), 1u);  // neither the completed nor another organisation's item

    auto entries = log();
    // The log also holds entries for other operations, so the queue's own are picked out first.
    js::array queue_entries;
    for (const auto& e : entries) {
        if (e.at("operation") == "queue") queue_entries.push_back(e);
    }
    // Only the item that could not be handled is logged. The unknown operation leaves its mark on
    // the item itself and makes no entry.
    ASSERT_EQ(queue_entries.size(), 1u);
    const auto& q = queue_entries[0].as_object();
    std::vector<std::string> keys;
    for (const auto& kv : q) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"operation", "collection", "status", "error", "orgId", "timestamp"}));
    EXPECT_EQ(q.at("collection"), "school_students");
    EXPECT_EQ(q.at("error"), "Expected document");

    // No run is in progress, so the item left "processing" waits like a pending one...
    auto status = data("database_get_sync_status_cmd", js::object{{"internetOnline", true}}).as_object();
    // A failed item counts both here and in failedCount, so the two numbers overlap. The two
    // synced ones are "ok" and "done"; the other organisation's item is in none of them.
    EXPECT_EQ(status.at("pendingCount"), 2);  // bad-op (failed) and stuck
    EXPECT_EQ(status.at("failedCount"), 1);
    EXPECT_EQ(status.at("syncedCount"), 2);
    // ...and the next run takes it up again.
    auto result = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(result.at("failed"), 2);
    size_t queue_logs = 0;
    // The comparison adds 1 or 0, and the expected 2 is one entry from each run for the same stuck
    // item.
    for (const auto& e : log()) queue_logs += e.at("operation") == "queue";
    EXPECT_EQ(queue_logs, 2u);
}

TEST_F(QueueReplay, ADeleteOfADocumentFromTheServerReachesItsObjectId) {
    configure();
    const std::string oid = "65a1b2c3d4e5f60718293a4b";
    insert_server("school_students", js::object{{"_id", {{"$oid", oid}}}, {"orgId", org_}, {"name", "Ben"}});
    // The pull gives the document a local copy, which can then be deleted under the plain hex text
    // of its id.
    data("database_pull_cmd");
    ASSERT_EQ(local("school_students").size(), 1u);
    auto gone = store_util::delete_doc_by_id(app_, "school_students", org_, oid);
    ASSERT_TRUE(gone && *gone);
    ASSERT_EQ(queue().size(), 1u);
    // The queue keeps the id as plain text, without a sign that the server holds an ObjectId. The
    // run has to reach the document under that other form, which the count of 0 below proves.
    EXPECT_EQ(queue()[0].at("documentId"), js::value(oid));
    data("database_sync_now_cmd");
    EXPECT_EQ(queue()[0].at("status"), "completed");
    EXPECT_EQ(peer_.count(kDb, "school_students"), 0u);
    // Still empty after the full run, so the deleted document was not brought back.
    EXPECT_EQ(local("school_students").size(), 0u);
}

TEST_F(QueueReplay, AnUpdateOfADocumentFromTheServerReplacesItsObjectId) {
    configure();
    const std::string oid = "65a1b2c3d4e5f60718293a4b";
    insert_server("school_students", js::object{{"_id", {{"$oid", oid}}}, {"orgId", org_}, {"name", "Ben"}});
    data("database_pull_cmd");
    auto changed =
        store_util::update_doc_by_id(app_, "school_students", org_, oid,
                                     js::object{{"name", "Benjamin"}, {"updatedAt", "2030-01-01T00:00:00.000Z"}});
    ASSERT_TRUE(changed) << changed.error();
    ASSERT_EQ(queue().size(), 1u);
    auto result = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(queue()[0].at("status"), "completed") << json::to_string(queue()[0]);
    auto docs = server("school_students");
    // Had the id been sent as a string, the upsert would have matched nothing and added a second
    // document beside the first.
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].at("_id"), (js::object{{"$oid", oid}}));
    EXPECT_EQ(docs[0].at("name"), "Benjamin");
}

// Documents created since the collection's last completed run go as one ordered bulk of inserts
// (a server that finds a document by scanning its table answers an insert at once, a replacement
// with upsert only after the scan); one the server holds after all, written there by another
// program, is replaced as the upsert would have done; a document that run held goes as the
// replacement. The server, the queue and the counts end as replacements alone would leave them.
TEST_F(PeerSyncTest, DocumentsNewSinceTheLastRunGoAsInsertsAndOneTheServerHoldsIsReplaced) {
    configure();
    const auto held = insert_local("school_students", js::object{{"name", "Held"}});
    const std::string held_id(held.at("_id").as_string());
    // This completed run is the dividing line: "Held" was sent in it, and the documents made after
    // it count as new.
    data("database_sync_now_cmd");
    ASSERT_TRUE(store_util::update_doc_by_id(app_, "school_students", org_, held_id, js::object{{"name", "Held 2"}}));
    std::vector<std::string> fresh;
    for (const char* name : {"A", "B", "C"})
        fresh.emplace_back(insert_local("school_students", js::object{{"name", name}}).at("_id").as_string());
    // Same "_id" as the local B but another name, so the insert runs into a duplicate key and the
    // final name shows which version won.
    insert_server("school_students", js::object{{"_id", fresh[1]}, {"orgId", org_}, {"name", "B from elsewhere"}});

    // Drops the commands of the first run, so that only those of the second are compared.
    peer_.clear_received();
    auto result = data("database_sync_now_cmd").as_object();
    // Each document counts once, although C is sent in two inserts and B in an insert and a
    // replacement.
    EXPECT_EQ(result.at("pushed"), 4) << json::to_string(result);
    EXPECT_EQ(result.at("failed"), 0);
    // what went to the students, in order: the held one replaced, the new ones inserted up to the
    // one the server held, that one replaced, then the rest inserted
    std::vector<std::string> writes;
    // Turns the received commands into short lines: one line for a whole insert with all its ids,
    // but one line for each update, so the grouping of the inserts can be seen.
    for (const auto& d : peer_.received()) {
        const auto command = relaxed(d.get());
        if (command.contains("insert") && command.at("insert") == "school_students") {
            std::string ids;
            for (const auto& doc : command.at("documents").as_array()) ids += " " + std::string(doc.at("_id").as_string());
            writes.push_back("insert" + ids);
        } else if (command.contains("update") && command.at("update") == "school_students") {
            for (const auto& u : command.at("updates").as_array()) {
                EXPECT_EQ(u.at("upsert"), true);
                writes.push_back("replace " + std::string(u.at("q").at("_id").as_string()));
            }
        }
    }
    // The ordered insert of A, B and C stores A, stops at B and never tries C. So B follows as a
    // replacement and C in an insert of its own, while A is not sent again.
    EXPECT_EQ(writes, (std::vector<std::string>{"replace " + held_id, "insert " + fresh[0] + " " + fresh[1] + " " + fresh[2],
                                                "replace " + fresh[1], "insert " + fresh[2]}));
    auto on_server = server("school_students");
    ASSERT_EQ(on_server.size(), 4u);
    EXPECT_EQ(by_id(on_server, held_id).at("name"), "Held 2");
    for (size_t i = 0; i < fresh.size(); ++i) {
        const auto doc = by_id(on_server, fresh[i]);
        EXPECT_EQ(doc.at("name"), js::value(std::string(1, char('A' + i))));
        EXPECT_EQ(doc.at("syncStatus"), "synced");
        EXPECT_TRUE(doc.at("lastSyncedAt").is_string());
    }
    for (const auto& item : queue()) EXPECT_EQ(item.at("status"), "completed") << json::to_string(item);
    // nothing left to send, and nothing comes back
    result = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(result.at("pushed"), 0) << json::to_string(result);
    EXPECT_EQ(result.at("pulled"), 0) << json::to_string(result);
}

TEST_F(QueueReplay, CancelWhileIdleIsForgottenByTheNextRun) {
    configure();
    data("database_cancel_sync_cmd");
    // With no run to take notice of it, the flag stays set; the next run has to clear it, or it
    // would stop before its first collection.
    EXPECT_TRUE(engine::CANCEL_SYNC.load());
    data("database_sync_now_cmd");
    EXPECT_EQ(log().size(), db::collections::SYNCED_COLLECTIONS.size());  // every collection ran
}

TEST_F(QueueReplay, CancelStopsARunBetweenItems) {
    configure();
    constexpr int kItems = 40;
    std::vector<js::object> items;
    // Updates to different documents go one at a time, which leaves points between items where the
    // run can stop. A row of deletes would go as one bulk.
    for (int i = 0; i < kItems; ++i) {
        const std::string id = "s" + std::to_string(i);
        items.push_back({{"_id", "q" + std::to_string(i)},
                         {"operation", "update"},
                         {"documentId", id},
                         {"payload", {{"_id", id}}},
                         {"status", "pending"},
                         {"retryCount", 0}});
    }
    set_queue(items);
    // A run started elsewhere (as the scheduler's are) while this thread serves commands.
    std::optional<Result<js::object>> result;
    std::thread runner([&] { result = engine::sync_collections(app_, org_, "full"); });
    // As soon as the first item reaches the server, hold the store so the run cannot go on
    // before the cancellation is in.
    while (peer_.count(kDb, "school_students") == 0) std::this_thread::yield();
    {
        // The inner scope releases the lock before the join. If it were held until then, the run
        // would wait for the store and this thread for the run.
        std::lock_guard hold(db::store::DB_WRITE_LOCK);
        EXPECT_EQ(data("database_cancel_sync_cmd"), (js::object{{"cancelled", true}}));
    }
    runner.join();
    ASSERT_TRUE(result && *result) << (result ? result->error() : "no result");
    const auto pushed = (**result).at("pushed").to_number<int64_t>();
    // A range and not a fixed number, because the run may finish more items between the first
    // write seen on the peer and the moment the lock is taken.
    EXPECT_GE(pushed, 1);
    EXPECT_LT(pushed, kItems);
    size_t completed = 0;
    for (const auto& i : queue()) completed += i.at("status") == "completed";
    // The item under way when the cancellation came is finished and counted, so the reported
    // number and the stored statuses agree.
    EXPECT_EQ(completed, size_t(pushed));
    EXPECT_TRUE(log().empty());  // no collection was taken up
    // A cancelled run also sets the time of the last sync, the same one it reports in its result.
    EXPECT_EQ(engine::last_sync_at(), std::string((**result).at("lastSyncAt").as_string()));
}

}  // namespace
}  // namespace sync_tests
