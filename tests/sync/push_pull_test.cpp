// One collection's push and pull: one cursor over the server collection and ordered bulk
// writes, the organisation's documents only, merging into the local file, and where they stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <set>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"
#include "sync/deletions.hpp"
#include "sync/engine.hpp"
#include "sync/gateway.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace js = boost::json;
namespace engine = syncing::engine;
using testing_support::bson_from_json;

constexpr const char* kColl = "school_students";

template <class Base>
class PushPullOn : public Base {
protected:
    std::unique_ptr<syncing::gateway::Client> client_ = [this] {
        auto c = syncing::gateway::connect({this->peer_.uri(), 2000});
        EXPECT_TRUE(c) << (c ? "" : c.error());
        return c ? std::move(*c) : nullptr;
    }();

    Result<engine::Counts> push(
        std::string_view coll = kColl, engine::CancelCheck cancelled = [] { return false; }) {
        auto server = client_->collection(kDb, coll);
        return engine::push_collection_batched(*server, this->app_.db_dir(), coll, this->org_, cancelled);
    }
    Result<engine::Counts> pull(
        std::string_view coll = kColl, engine::CancelCheck cancelled = [] { return false; }) {
        auto server = client_->collection(kDb, coll);
        return engine::pull_collection_batched(*server, this->app_.db_dir(), coll, this->org_, cancelled);
    }
    // A check that asks to stop from its n-th look on.
    static engine::CancelCheck cancel_from(int n) {
        auto looks = std::make_shared<int>(0);
        return [looks, n] { return ++*looks >= n; };
    }
    std::vector<std::string> find_commands() {
        std::vector<std::string> out;
        for (const auto& d : this->peer_.received()) {
            auto doc = relaxed(d.get());
            if (doc.contains("find")) {
                doc.erase("lsid");
                doc.erase("$db");
                out.push_back(json::to_string(doc));
            }
        }
        return out;
    }
};
using PushPull = PushPullOn<SyncTest>;
// The commands sent: the wire peer records them.
using PeerPushPull = PushPullOn<PeerSyncTest>;

js::array numbered(std::string_view org, int n, std::string_view prefix = "d") {
    js::array docs;
    for (int i = 0; i < n; ++i) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", i);
        const std::string id = std::string(prefix) + digits;
        docs.push_back(js::object{{"_id", id}, {"orgId", org}, {"n", i}});
    }
    return docs;
}

TEST_F(PeerPushPull, PushReadsTheServerOnceAndSendsOrderedBulks) {
    auto docs = numbered(org_, 2500);
    docs.push_back(js::object{{"orgId", org_}, {"name", "no id"}});
    docs.push_back(js::object{{"_id", "theirs"}, {"orgId", "another-org"}});
    docs.push_back(js::object{{"_id", "nobody"}});
    docs.push_back(js::object{{"_id", "by-company"}, {"companyId", org_}});
    write_local(kColl, docs);

    // stopping between batches keeps the batches sent
    auto first = push(kColl, cancel_from(2));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->done, 1000u);
    EXPECT_EQ(peer_.count(kDb, kColl), 1000u);

    // Ten of those sent change here; the other 990 the server holds already, stamps aside.
    auto changed = local(kColl);
    for (size_t i = 0; i < 10; ++i) changed[i].as_object()["n"] = 1000 + int(i);
    write_local(kColl, changed);
    peer_.clear_received();
    auto all = push();
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->done, 1511u);
    EXPECT_EQ(all->conflicts, 0u);
    // one cursor, then the writes in ordered bulks of 1000: the changed copies the server held
    // as replacements, the ones it lacked as inserts
    std::vector<std::string> names;
    size_t replaced = 0, inserted = 0;
    for (const auto& d : peer_.received()) {
        auto doc = relaxed(d.get());
        const std::string name(doc.begin()->key());
        if (name == "update") {
            EXPECT_EQ(doc.at("ordered"), true);
            replaced += doc.at("updates").as_array().size();
        }
        if (name == "insert") {
            EXPECT_EQ(doc.at("ordered"), true);
            inserted += doc.at("documents").as_array().size();
        }
        if (names.empty() || names.back() != name) names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"find", "update", "insert"}));
    EXPECT_EQ(replaced, 10u);
    EXPECT_EQ(inserted, 1501u);
    auto on_server = server(kColl);
    ASSERT_EQ(on_server.size(), 2501u);
    for (const auto& d : on_server) {
        EXPECT_NE(d.at("_id"), "theirs");
        EXPECT_NE(d.at("_id"), "nobody");
    }
    // sent without a conflict: "lastSyncedAt" first; sent as the conflict's winner: "syncStatus" first
    auto keys_of = [](const js::object& o) {
        std::vector<std::string> keys;
        for (const auto& kv : o) keys.emplace_back(kv.key());
        return keys;
    };
    EXPECT_EQ(keys_of(by_id(on_server, "d2000")),
              (std::vector<std::string>{"_id", "orgId", "n", "lastSyncedAt", "syncStatus"}));
    EXPECT_EQ(keys_of(by_id(on_server, "d0007")),
              (std::vector<std::string>{"_id", "orgId", "n", "syncStatus", "lastSyncedAt"}));
    EXPECT_EQ(by_id(on_server, "d0007").at("n"), 1007);
    EXPECT_EQ(local(kColl), changed);
}

TEST_F(PushPull, AnInsertThatFindsTheDocumentThereReplacesIt) {
    write_local(kColl, numbered(org_, 3));
    // The server gets d0001 after the comparison read it: the insert becomes a replacement.
    class Late : public syncing::gateway::Collection {
    public:
        explicit Late(std::unique_ptr<syncing::gateway::Collection> real) : real_(std::move(real)) {}
        Result<std::vector<syncing::BsonDoc>> find(const bson_t& f, const syncing::gateway::FindOptions& o) override {
            return real_->find(f, o);
        }
        Result<bool> replace_one(const bson_t& f, const bson_t& d) override { return real_->replace_one(f, d); }
        Result<void> delete_one(const bson_t& f) override { return real_->delete_one(f); }
        Result<void> scan(const bson_t& f, uint32_t n, const syncing::gateway::BatchSink& sink) override {
            auto r = real_->scan(f, n, sink);
            (void)real_->replace_one(bson_from_json(R"({"_id":"d0001"})").get(),
                                     bson_from_json(R"({"_id":"d0001","v":"late"})").get());
            return r;
        }
        Written write_ordered(std::vector<syncing::gateway::Write>& w) override { return real_->write_ordered(w); }

    private:
        std::unique_ptr<syncing::gateway::Collection> real_;
    } late(client_->collection(kDb, kColl));
    auto r = engine::push_collection_batched(late, app_.db_dir(), kColl, org_, [] { return false; });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->done, 3u);
    auto on_server = server(kColl);
    ASSERT_EQ(on_server.size(), 3u);
    EXPECT_EQ(by_id(on_server, "d0001").at("n"), 1);
    EXPECT_FALSE(by_id(on_server, "d0001").contains("v"));
}

TEST_F(PushPull, ADocumentNamedByIdAloneGoesUnderThatIdAndOnce) {
    write_local(kColl, js::array{js::object{{"id", "member-1"}, {"orgId", org_}, {"name", "Ann"}}});
    auto first = push();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->done, 1u);
    auto on_server = server(kColl);
    ASSERT_EQ(on_server.size(), 1u);
    EXPECT_EQ(on_server[0].begin()->key(), "_id");
    EXPECT_EQ(on_server[0].at("_id"), "member-1");
    // found again by that id: nothing to send, nothing to take
    auto again = engine::compare_collection(*client_->collection(kDb, kColl), app_.db_dir(), kColl, org_, true, true,
                                            [] { return false; }, {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->push.done, 0u);
    EXPECT_EQ(again->pull.done, 0u);
    EXPECT_EQ(server(kColl).size(), 1u);
    EXPECT_EQ(local(kColl).size(), 1u);
}

TEST_F(PushPull, PushLeavesAnotherOrganisationsServerDocumentAlone) {
    write_local(kColl, js::array{js::object{{"_id", "shared-id"}, {"orgId", org_}, {"v", "ours"}}});
    insert_server(kColl, js::object{{"_id", "shared-id"}, {"orgId", "another-org"}, {"v", "theirs"}});
    auto r = push();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->done, 0u);
    EXPECT_EQ(r->conflicts, 0u);
    EXPECT_EQ(server(kColl).at(0).at("v"), "theirs");
    EXPECT_EQ(local(kColl).at(0).at("v"), "ours");
}

TEST_F(PushPull, PushTakesNewerServerCopiesIntoTheFileInOneWrite) {
    write_local(kColl, numbered(org_, 3));
    for (int i : {0, 2}) {
        char id[8];
        std::snprintf(id, sizeof id, "d%04d", i);
        insert_server(
            kColl, js::object{{"_id", id}, {"orgId", org_}, {"n", 100 + i}, {"updatedAt", "2024-01-01T00:00:00.000Z"}});
    }
    auto r = push();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->done, 1u);
    EXPECT_EQ(r->conflicts, 0u);  // compared for the first time: not known to be changed on both sides
    auto docs = local(kColl);
    EXPECT_EQ(docs[0].at("n"), 100);
    EXPECT_EQ(docs[0].at("syncStatus"), "synced");
    EXPECT_EQ(docs[1].at("n"), 1);
    EXPECT_EQ(docs[2].at("n"), 102);
    EXPECT_EQ(by_id(server(kColl), "d0000").at("n"), 100);  // a server copy that won is not sent back
}

// A server that answers look-ups with a newer copy, while a command saves an even newer
// local change at that very moment.
class RacingServer : public syncing::gateway::Collection {
public:
    std::function<void()> during_find;
    Result<std::vector<syncing::BsonDoc>> find(const bson_t&, const syncing::gateway::FindOptions&) override {
        during_find();
        std::vector<syncing::BsonDoc> out;
        out.push_back(
            bson_from_json(R"({"_id":"d1","orgId":"ORG","v":"server","updatedAt":"2024-02-01T00:00:00.000Z"})"));
        return out;
    }
    Result<bool> replace_one(const bson_t&, const bson_t&) override { return false; }
    Result<void> delete_one(const bson_t&) override { return {}; }
};

TEST_F(PushPull, AServerWinDoesNotUndoALocalChangeMadeMeanwhile) {
    write_local(kColl, js::array{js::object{
                           {"_id", "d1"}, {"orgId", "ORG"}, {"v", "old"}, {"updatedAt", "2024-01-01T00:00:00.000Z"}}});
    RacingServer server;
    server.during_find = [&] {
        auto r = store_util::update_doc_by_id(app_, kColl, "ORG", "d1",
                                              js::object{{"v", "edited"}, {"updatedAt", "2024-03-01T00:00:00.000Z"}});
        ASSERT_TRUE(r);
    };
    auto r = engine::push_collection_batched(server, app_.db_dir(), kColl, "ORG", [] { return false; });
    ASSERT_TRUE(r);
    EXPECT_EQ(local(kColl).at(0).at("v"), "edited");
}

TEST_F(PeerPushPull, PullReadsOneCursorAndMergesInBatches) {
    auto docs = numbered(org_, 2500);
    std::vector<js::value> shuffled(docs.begin(), docs.end());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto& d : shuffled) insert_server(kColl, d.as_object());
    write_local(kColl, js::array{js::object{
                           {"_id", "d0010"}, {"orgId", org_}, {"n", -1}, {"updatedAt", "2030-01-01T00:00:00.000Z"}}});

    auto r = pull();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->done, 2499u);
    EXPECT_EQ(r->conflicts, 0u);
    auto after = local(kColl);
    ASSERT_EQ(after.size(), 2500u);
    EXPECT_EQ(after[0].at("n"), -1);  // the newer local copy stays, in its place
    for (size_t i = 1; i < after.size(); ++i) EXPECT_TRUE(after[i].at("n").as_int64() >= 0);
    const std::vector<std::string> want = {R"({"find":"school_students","filter":{},"batchSize":1000})"};
    EXPECT_EQ(find_commands(), want);
    EXPECT_EQ(peer_.open_cursors(), 0u);
}

// A pull inside a command's Unit, as the owner's command runs it, takes the server's documents
// in a batch at a time: the file is written whole once (it is new), and each later batch is one
// record of the change log, not the whole file again.
TEST_F(PeerPushPull, APullInACommandWritesEachBatchOnceNotTheWholeFileEachTime) {
    EverySaveLogged logged;
    for (const auto& d : numbered(org_, 12000)) insert_server(kColl, d.as_object());
    db::store::Unit unit;
    const auto before = db::store::stats();
    auto r = pull();
    ASSERT_TRUE(r) << r.error();
    const auto after = db::store::stats();
    EXPECT_EQ(r->done, 12000u);
    EXPECT_EQ(after.whole_writes - before.whole_writes, 1u);
    EXPECT_EQ(after.log_records - before.log_records, 2u);
    ASSERT_TRUE(unit.finish());
    EXPECT_EQ(local(kColl), numbered(org_, 12000));
}

// The real server, each batch of its cursor handed to `each` with its number (from 1) and the
// engine's sink, whose answer goes back to the cursor; the scan then fails with `fails_with`.
class EachBatch : public syncing::gateway::Collection {
public:
    using Each = std::function<bool(int, std::vector<syncing::BsonDoc>&, const syncing::gateway::BatchSink&)>;
    EachBatch(std::unique_ptr<syncing::gateway::Collection> real, Each each, std::optional<std::string> fails_with = {})
        : real_(std::move(real)), each_(std::move(each)), fails_with_(std::move(fails_with)) {}
    Result<std::vector<syncing::BsonDoc>> find(const bson_t& f, const syncing::gateway::FindOptions& o) override {
        return real_->find(f, o);
    }
    Result<bool> replace_one(const bson_t& f, const bson_t& d) override { return real_->replace_one(f, d); }
    Result<void> delete_one(const bson_t& f) override { return real_->delete_one(f); }
    Result<void> scan(const bson_t& f, uint32_t n, const syncing::gateway::BatchSink& sink) override {
        int batches = 0;
        auto r = real_->scan(f, n, [&](std::vector<syncing::BsonDoc>& batch) { return each_(++batches, batch, sink); });
        if (fails_with_) return fail(*fails_with_);
        return r;
    }

private:
    std::unique_ptr<syncing::gateway::Collection> real_;
    Each each_;
    std::optional<std::string> fails_with_;
};

// The server's next batch is on its way while the last one is settled and merged.
TEST_F(PeerPushPull, TheNextBatchIsReadWhileOneIsMerged) {
    for (const auto& d : numbered(org_, 2500)) insert_server(kColl, d.as_object());
    std::promise<void> second_read;
    EachBatch watching(client_->collection(kDb, kColl), [&](int k, auto& batch, const auto& sink) {
        if (k == 2) second_read.set_value();
        return sink(batch);
    });
    auto second = second_read.get_future();
    bool overlapped = false;
    auto r = engine::compare_collection(watching, app_.db_dir(), kColl, org_, false, true, [] { return false; },
                                        [&](std::string_view step, uint64_t done, uint64_t) {
                                            // the first batch settled, before the next is taken up
                                            if (step == "compare" && done == 1000)
                                                overlapped = second.wait_for(std::chrono::seconds(30)) ==
                                                             std::future_status::ready;
                                        });
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(overlapped);
    EXPECT_EQ(r->pull.done, 2500u);
    EXPECT_EQ(local(kColl), numbered(org_, 2500));
}

// The server's cursor fails after two batches, while a command saves a student between them:
// what the pull took before the failure stays, with the command's student, and so they are after
// a start (the store let go of without its clean exit, as a kill leaves it).
TEST_F(PeerPushPull, APullThatFailsPartWayKeepsWhatItTookAndWhatACommandSaved) {
    EverySaveLogged logged;
    for (const auto& d : numbered(org_, 2500)) insert_server(kColl, d.as_object());
    std::string saved_id;
    EachBatch failing(
        client_->collection(kDb, kColl),
        [&](int k, auto& batch, const auto& sink) {
            if (k == 2) {
                auto saved = store_util::insert_org_doc(app_, kColl, org_, js::object{{"n", -1}});
                EXPECT_TRUE(saved);
                if (saved) saved_id = std::string(saved->at("_id").as_string());
            }
            return k < 3 && sink(batch);
        },
        "connection lost");
    auto r = engine::pull_collection_batched(failing, app_.db_dir(), kColl, org_, [] { return false; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "connection lost");
    auto kept = [&] {
        const auto docs = local(kColl);
        std::set<std::string> ids;
        for (const auto& d : docs) ids.insert(std::string(d.at("_id").as_string()));
        return ids;
    };
    std::set<std::string> want{saved_id};
    for (int i = 0; i < 2000; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "d%04d", i);
        want.insert(id);
    }
    EXPECT_EQ(kept(), want);
    db::store::release_store(app_.db_dir());
    EXPECT_EQ(kept(), want);
}

TEST_F(PushPull, CancellingBetweenBatchesKeepsWhatCameBefore) {
    for (const auto& d : numbered(org_, 1500)) insert_server(kColl, d.as_object());
    auto r = pull(kColl, cancel_from(1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->done, 1000u);
    EXPECT_EQ(local(kColl).size(), 1000u);
}

TEST_F(PushPull, PullTakesOnlyTheOrganisationsDocuments) {
    write_local(kColl, js::array{js::object{{"_id", "theirs-local"}, {"orgId", "another-org"}, {"v", "theirs"}}});
    insert_server(kColl, js::object{{"_id", "a"}, {"orgId", "another-org"}});
    insert_server(kColl, js::object{{"_id", "b"}});
    insert_server(kColl, js::object{{"_id", "c"}, {"orgId", {{"$oid", "65a1b2c3d4e5f60718293a4b"}}}});
    insert_server(kColl, js::object{{"_id", "theirs-local"}, {"orgId", org_}, {"v", "overwritten?"}});
    insert_server(kColl, js::object{{"_id", "mine"}, {"orgId", org_}});
    auto r = pull();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->done, 1u);
    auto docs = local(kColl);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].at("v"), "theirs");
    EXPECT_EQ(docs[1].at("_id"), "mine");

    // in "orgs", the organisation's own document (by its id)
    insert_server("orgs", js::object{{"_id", org_}, {"name", "Renamed"}, {"updatedAt", "2099-01-01T00:00:00.000Z"}});
    insert_server("orgs", js::object{{"_id", "another-org"}, {"name", "Other"}});
    auto orgs = pull("orgs");
    ASSERT_TRUE(orgs);
    EXPECT_EQ(orgs->done, 1u);
    ASSERT_EQ(local("orgs").size(), 1u);
    EXPECT_EQ(local("orgs").at(0).at("name"), "Renamed");
}

// A pulled student's number is taken: the store's index of the numbers, built before the pull,
// follows what the pull merged in.
TEST_F(PushPull, APulledStudentsNumberIsTakenForTheNextEnrolment) {
    const auto clock = [] { return int64_t{1767225600000}; };
    const auto number = [&](uint64_t k) { return school::service::student_number_candidate(clock(), k, "26"); };
    write_local(kColl, js::array{js::object{{"_id", "here"}, {"orgId", org_}, {"studentNumber", number(0)}}});
    EXPECT_EQ(*school::service::next_student_number(app_, org_, clock), number(1));
    std::string pulled = number(1);
    for (auto& ch : pulled) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    insert_server(kColl, js::object{{"_id", "there"}, {"orgId", org_}, {"studentNumber", pulled}});
    ASSERT_TRUE(pull());
    EXPECT_EQ(*school::service::next_student_number(app_, org_, clock), number(2));
}

TEST_F(PushPull, ADocumentWhoseDeleteIsQueuedDoesNotComeBack) {
    configure();
    auto doc = insert_local(kColl, js::object{{"name", "Ann"}});
    const std::string id(doc.at("_id").as_string());
    data("database_sync_now_cmd");
    ASSERT_EQ(peer_.count(kDb, kColl), 1u);
    ASSERT_TRUE(store_util::delete_doc_by_id(app_, kColl, org_, id));
    data("database_pull_cmd");  // the queue is not replayed by a pull
    EXPECT_EQ(local(kColl).size(), 0u);
    data("database_sync_now_cmd");
    EXPECT_EQ(peer_.count(kDb, kColl), 0u);
}

// Passes everything on to the real server, and keeps the filters the engine looked and deleted by.
class Recording : public syncing::gateway::Collection {
public:
    explicit Recording(std::unique_ptr<syncing::gateway::Collection> real) : real_(std::move(real)) {}
    std::vector<js::value> looked;          // find and scan filters
    std::vector<js::array> deleted;         // each ordered bulk of deletes, or one delete
    Result<std::vector<syncing::BsonDoc>> find(const bson_t& f, const syncing::gateway::FindOptions& o) override {
        looked.push_back(relaxed(f));
        return real_->find(f, o);
    }
    Result<void> scan(const bson_t& f, uint32_t n, const syncing::gateway::BatchSink& sink) override {
        looked.push_back(relaxed(f));
        return real_->scan(f, n, sink);
    }
    Result<bool> replace_one(const bson_t& f, const bson_t& d) override { return real_->replace_one(f, d); }
    Result<void> delete_one(const bson_t& f) override {
        deleted.push_back(js::array{relaxed(f)});
        return real_->delete_one(f);
    }
    Written delete_ordered(const std::vector<syncing::BsonDoc>& filters) override {
        js::array bulk;
        for (const auto& f : filters) bulk.push_back(relaxed(f.get()));
        deleted.push_back(std::move(bulk));
        return real_->delete_ordered(filters);
    }
    Written write_ordered(std::vector<syncing::gateway::Write>& w) override { return real_->write_ordered(w); }

private:
    std::unique_ptr<syncing::gateway::Collection> real_;
};

// Every delete names one "_id" by equality: a server that scans finds that one at once, and an
// "$or" or "$in" of ids only by reading every document. A queued delete of a hex id (which a
// document from the server holds as an ObjectId) goes as one ordered bulk of both forms; a server
// copy that a recorded deletion outdates, which the comparison reads anyway, by its own id, unless
// a local copy changed after the deletion replaces it; and nothing is looked up by a list of ids.
TEST_F(PushPull, DeletesNameOneIdByEquality) {
    const std::string hex = "65a1b2c3d4e5f60718293a4b";
    Recording server(client_->collection(kDb, kColl));
    insert_server(kColl, js::object{{"_id", {{"$oid", hex}}}, {"orgId", org_}});
    const js::object item{{"_id", "q1"},           {"collection", kColl}, {"operation", "delete"},
                          {"documentId", hex},      {"status", "pending"}, {"retryCount", 0}};
    auto records = client_->collection(kDb, "sync_deletions");
    auto replayed = engine::process_queue_deletes(server, *records, app_.db_dir(), org_, {item}, 5);
    ASSERT_TRUE(replayed) << replayed.error();
    EXPECT_EQ(replayed->completed, 1u);
    EXPECT_EQ(server.deleted, (std::vector<js::array>{{js::object{{"_id", hex}}, js::object{{"_id", {{"$oid", hex}}}}}}));
    EXPECT_EQ(this->server(kColl).size(), 0u);
    // the form the document was last held under, when the run knows it, alone
    server.deleted.clear();
    insert_server(kColl, js::object{{"_id", {{"$oid", hex}}}, {"orgId", org_}});
    replayed = engine::process_queue_deletes(server, *records, app_.db_dir(), org_, {item}, 5, {js::object{{"$oid", hex}}});
    ASSERT_TRUE(replayed) << replayed.error();
    EXPECT_EQ(replayed->completed, 1u);
    EXPECT_EQ(server.deleted, (std::vector<js::array>{{js::object{{"_id", {{"$oid", hex}}}}}}));
    EXPECT_EQ(this->server(kColl).size(), 0u);

    server.deleted.clear();
    const char* then = "2024-01-01T00:00:00.000Z";
    for (const char* id : {"gone-here", "changed-here"}) insert_server(kColl, js::object{{"_id", id}, {"orgId", org_}, {"updatedAt", then}});
    write_local(kColl, js::array{js::object{{"_id", "changed-here"}, {"orgId", org_}, {"updatedAt", "2024-03-01T00:00:00.000Z"}}});
    syncing::deletions::Deletions deletions;
    for (const char* id : {"gone-here", "changed-here"}) deletions.add(kColl, id, "2024-02-01T00:00:00.000Z");
    auto r = engine::compare_collection(server, app_.db_dir(), kColl, org_, true, true, [] { return false; }, {}, nullptr,
                                        {}, &deletions);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(server.deleted, (std::vector<js::array>{{js::object{{"_id", "gone-here"}}}}));
    EXPECT_EQ(server.looked, std::vector<js::value>{js::object{}});
    EXPECT_EQ(r->push.done, 2u);  // the delete, and the newer local copy
    EXPECT_EQ(r->deleted, std::vector<std::string>{"gone-here"});
    auto on_server = this->server(kColl);
    ASSERT_EQ(on_server.size(), 1u);
    EXPECT_EQ(on_server[0].at("updatedAt"), "2024-03-01T00:00:00.000Z");
    EXPECT_EQ(local(kColl).size(), 1u);  // the deleted one is not taken
}

TEST_F(PushPull, NumbersComeBackFromTheServerAsTheyWentAndStaySoAfterARestart) {
    const std::vector<double> amounts = {110299.76999999999, 42907.549999999996, 914941.0700000001,
                                         95930.59199999999, 35127.49 + 75172.28, 1e300, -0.5};
    js::array docs;
    for (size_t i = 0; i < amounts.size(); ++i)
        docs.push_back(js::object{{"_id", "d" + std::to_string(i)}, {"orgId", org_}, {"amount", amounts[i]}});
    write_local(kColl, docs);
    ASSERT_TRUE(push());
    write_local(kColl, {});
    auto pulled = pull();
    ASSERT_TRUE(pulled) << pulled.error();
    EXPECT_EQ(pulled->done, amounts.size());
    auto amount_of = [&](const js::array& got, size_t i) {
        for (const auto& d : got)
            if (d.at("_id").as_string() == "d" + std::to_string(i)) return d.at("amount").get_double();
        ADD_FAILURE() << "d" << i << " is missing";
        return 0.0;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "as pulled" : "after a restart");
        const auto got = local(kColl);
        for (size_t i = 0; i < amounts.size(); ++i) EXPECT_EQ(amount_of(got, i), amounts[i]) << i;
        db::store::release_store(root_.path());
    }
}

TEST_F(PushPull, AnUnreadableFileFailsThePullAndStaysAsItWas) {
    write_local(kColl, numbered(org_, 2));
    const auto file = app_.db_dir() / "school_students.json";
    const std::string sealed = testing_support::read_file(file);
    insert_server(kColl, js::object{{"_id", "x"}, {"orgId", org_}});
    {
        testing_support::ScopedEnv other_key("LOCAL_DB_ENCRYPTION_KEY",
                                             "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
        auto r = pull();
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("decrypt"), std::string::npos) << r.error();
        auto pushed = push();  // nothing readable, nothing sent
        ASSERT_TRUE(pushed);
        EXPECT_EQ(pushed->done, 0u);
    }
    EXPECT_EQ(testing_support::read_file(file), sealed);
}

}  // namespace
}  // namespace sync_tests
