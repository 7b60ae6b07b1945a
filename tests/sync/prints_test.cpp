// The fingerprints of a local collection: what they tell apart, that those carried through the
// store's commits are the ones worked out afresh from the changed file, and that a file which
// holds its collection whole is known after a start without being read.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "db/store.hpp"
#include "store_util/docs.hpp"
#include "support/fixture.hpp"
#include "sync/prints.hpp"
#include "sync_fixture.hpp"

namespace {

namespace js = boost::json;
namespace prints = syncing::prints;

TEST(Prints, TheContentCountsNotTheStampsNorWhereTheIdStands) {
    const auto body = [](const char* text) { return prints::body_hash(js::parse(text)); };
    const uint64_t plain = body(R"({"_id":"a","orgId":"o","n":2,"name":"Ann"})");
    EXPECT_EQ(body(R"({"orgId":"o","n":2,"name":"Ann","_id":"a","syncStatus":"synced","lastSyncedAt":"t"})"), plain);
    EXPECT_EQ(prints::body_hash(js::object{{"_id", "a"}, {"orgId", "o"}, {"n", uint64_t(2)}, {"name", "Ann"}}), plain);
    for (const char* other : {R"({"_id":"a","orgId":"o","n":2.0,"name":"Ann"})", R"({"_id":"a","orgId":"o","n":2,"name":"Anna"})",
                              R"({"_id":"a","n":2,"orgId":"o","name":"Ann"})", R"({"_id":"a","orgId":"o","n":[2],"name":"Ann"})",
                              R"({"_id":"a","orgId":"o","n":2,"name":"Ann","x":null})"}) {
        EXPECT_NE(body(other), plain) << other;
    }
    EXPECT_NE(prints::id_hash(js::string("65a1b2c3d4e5f60718293a4b")),
              prints::id_hash(js::object{{"$oid", "65a1b2c3d4e5f60718293a4b"}}));
}

class PrintsInStore : public testing_support::AppFixture {
protected:
    static constexpr const char* kColl = "school_attendance";
    sync_tests::EverySaveLogged logged_;

    // The fingerprints as they would be worked out afresh from the file.
    static void expect_same(const prints::Local& carried, const prints::Local& fresh, const std::string& where) {
        ASSERT_EQ(carried.rows.size(), fresh.rows.size()) << where;
        for (size_t k = 0; k < fresh.rows.size(); ++k) {
            EXPECT_EQ(carried.rows[k].id, fresh.rows[k].id) << where << " " << k;
            EXPECT_EQ(carried.rows[k].body, fresh.rows[k].body) << where << " " << k;
            EXPECT_EQ(carried.rows[k].pos, fresh.rows[k].pos) << where << " " << k;
            EXPECT_EQ(carried.find(fresh.rows[k].id), &carried.rows[k]) << where << " " << k;
        }
        EXPECT_EQ(carried.foreign, fresh.foreign) << where;
        EXPECT_EQ(carried.duplicates, fresh.duplicates) << where;
        EXPECT_TRUE(carried.digest == fresh.digest) << where;
    }
    std::shared_ptr<const prints::Local> afresh() {
        static uint64_t version = 1;
        auto docs = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, kColl);
        EXPECT_TRUE(docs);
        return prints::of("/nowhere/fresh", kColl, "o", json::doc::List(*docs), ++version);
    }
};

// Random changes of the file as commands, imports and runs make them: replacements (in place or
// whole, keeping the id, giving it to another organisation, naming another id or none), appends,
// removals one at a time in any order and many at once, mixed in one commit, two commits in one
// transaction, a Unit, changes never committed, and the file written whole. Beside the
// organisation's documents are another's, documents without an id and ids of every form.
TEST_F(PrintsInStore, CarriedThroughTheStoresCommitsTheyAreThoseWorkedOutAfresh) {
    std::mt19937 rng(5);
    int next_id = 0;
    auto make = [&](int kind) {
        const std::string id = "d" + std::to_string(next_id++);
        js::object doc;
        if (kind == 0) doc["_id"] = id;
        else if (kind == 1) doc["id"] = id;
        else if (kind == 2) doc["_id"] = js::object{{"$oid", (std::string(24, '0') + std::to_string(next_id)).substr(std::to_string(next_id).size())}};
        if (kind != 4) doc["orgId"] = rng() % 4 ? "o" : "other";
        doc["v"] = int(rng() % 1000);
        return js::value(std::move(doc));
    };
    auto any_kind = [&] { return int(rng() % 6 == 0 ? 3 + rng() % 2 : rng() % 3); };  // 3: no id; 4: no organisation
    js::array start;
    for (int i = 0; i < 300; ++i) start.push_back(make(any_kind()));
    put(kColl, start);
    ASSERT_TRUE(prints::current(app_.db_dir(), kColl, "o"));

    for (int step = 0; step < 80; ++step) {
        const std::string where = "step " + std::to_string(step);
        const int shape = int(rng() % 10);
        std::optional<db::store::Unit> unit;
        if (shape == 1) unit.emplace();
        bool carries = true;
        {
            auto txn = db::store::CollectionTxn::open(app_.db_dir(), db::store::DB_NAME, kColl);
            ASSERT_TRUE(txn);
            const int commits = shape == 2 ? 2 : 1;
            for (int c = 0; c < commits; ++c) {
                for (int k = 0, n = 1 + int(rng() % 8); k < n; ++k) {
                    const size_t size = txn->docs().size();
                    const int what = int(rng() % 7);
                    if (what == 0 && size > 0) {
                        const size_t i = rng() % size;
                        js::value doc = txn->docs()[i].json();
                        if (auto* o = doc.if_object()) {
                            const int change = int(rng() % 4);
                            if (change == 1 && o->contains("orgId")) (*o)["orgId"] = (*o)["orgId"] == "o" ? "other" : "o";
                            if (change == 2) doc = make(any_kind());
                            if (change != 2) (*o)["v"] = int(rng() % 1000);
                        }
                        txn->set(i, std::move(doc));
                    } else if (what == 1 && size > 0) {
                        if (auto* o = txn->at(rng() % size).if_object()) (*o)["v"] = int(rng() % 1000);
                    } else if (what <= 3) {
                        txn->push_back(make(any_kind()));
                    } else if (what <= 5 && size > 0) {
                        txn->erase(rng() % size);
                    } else {
                        const int m = int(rng() % 17);
                        txn->erase_if([&](const json::doc::Value& d) {
                            const auto o = d.if_object();
                            if (!o) return false;
                            const auto v = o->if_contains("v");
                            return v && v->is_int64() && v->get_int64() % 17 == m;
                        });
                    }
                }
                if (shape == 3) {
                    carries = false;  // never committed: undone
                    break;
                }
                ASSERT_TRUE(txn->commit()) << where;
            }
        }
        if (shape == 4) {
            carries = false;  // written whole
            auto docs = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, kColl);
            ASSERT_TRUE(docs);
            docs->push_back(make(0));
            ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, kColl, std::move(*docs)));
        }
        if (unit) {
            ASSERT_TRUE(unit->finish()) << where;
        }
        const uint64_t read = prints::documents_read();
        const auto carried = prints::current(app_.db_dir(), kColl, "o");
        ASSERT_TRUE(carried) << where;
        if (carries) {
            EXPECT_EQ(prints::documents_read(), read) << where << " was worked out again";
        }
        expect_same(*carried, *afresh(), where);
    }
}

// A start: the store let go of, then taken up again; and a file another writer replaced.
TEST_F(PrintsInStore, AFileThatHoldsItsCollectionWholeIsKnownAfterAStartWithoutBeingRead) {
    const auto folder = root_.path() / "notes";
    prints::keep_notes(app_.db_dir(), "o", folder);
    js::array docs;
    for (int i = 0; i < 50; ++i) docs.push_back(js::object{{"_id", "m" + std::to_string(i)}, {"orgId", "o"}, {"v", i}});
    put(kColl, docs);
    const auto first = prints::current(app_.db_dir(), kColl, "o");
    ASSERT_TRUE(first);
    auto digest = prints::resting_digest(app_.db_dir(), kColl, "o");
    ASSERT_TRUE(digest);
    EXPECT_TRUE(*digest == first->digest);

    // A change in the log: the file does not hold the collection whole.
    ASSERT_TRUE(store_util::update_doc_by_id(app_, kColl, "o", "m7", js::object{{"v", 700}}));
    EXPECT_FALSE(prints::resting_digest(app_.db_dir(), kColl, "o"));
    const auto changed = prints::current(app_.db_dir(), kColl, "o");
    // Folded in (as at a clean exit), then a start: known without a read.
    ASSERT_TRUE(db::store::settle(app_.db_dir(), db::store::DB_NAME));
    db::store::release_store(app_.db_dir());
    const auto loads = db::store::stats().loads;
    digest = prints::resting_digest(app_.db_dir(), kColl, "o");
    EXPECT_EQ(db::store::stats().loads, loads);
    ASSERT_TRUE(digest);
    EXPECT_TRUE(*digest == changed->digest);
    EXPECT_FALSE(*digest == first->digest);
    EXPECT_TRUE(*digest == afresh()->digest);

    // Replaced whole by another writer (a restore): the note names another file.
    db::store::release_store(app_.db_dir());
    docs.push_back(js::object{{"_id", "m50"}, {"orgId", "o"}, {"v", 50}});
    put(kColl, docs);
    db::store::release_store(app_.db_dir());
    EXPECT_FALSE(prints::resting_digest(app_.db_dir(), kColl, "o"));
    EXPECT_TRUE(prints::current(app_.db_dir(), kColl, "o")->digest == afresh()->digest);
    // and noted again once worked out
    digest = prints::resting_digest(app_.db_dir(), kColl, "o");
    ASSERT_TRUE(digest);
    EXPECT_TRUE(*digest == afresh()->digest);
}

TEST(Prints, ATableWithChangesIsTheTableOfTheChangedPrints) {
    std::vector<prints::Print> all;
    for (uint64_t id = 1; id <= 50; ++id) all.push_back({id * 7919 % 1000, id});
    const prints::Table table(all);
    // later puts of an id stand; drops win over puts
    std::vector<prints::Print> put{{3, 100}, {5000, 1}, {all[4].id, 200}, {5000, 2}, {all[9].id, 300}};
    const std::vector<uint64_t> drop{all[9].id, all[20].id, 424242};
    const auto changed = table.with(put, drop);
    std::map<uint64_t, uint64_t> expected;
    for (const auto& p : all) expected[p.id] = p.body;
    for (const auto& p : put) expected[p.id] = p.body;
    for (uint64_t id : drop) expected.erase(id);
    std::vector<prints::Print> want;
    for (const auto& [id, body] : expected) want.push_back({id, body});
    const prints::Table reference(want);
    ASSERT_EQ(changed.prints().size(), reference.prints().size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(changed.prints()[i].id, want[i].id);
        EXPECT_EQ(changed.prints()[i].body, want[i].body);
    }
    EXPECT_TRUE(changed.digest() == reference.digest());
    EXPECT_FALSE(changed.digest() == table.digest());
    // the mark of another organisation's server document does not change the digest
    EXPECT_TRUE(table.with({{all[0].id, all[0].body | prints::FOREIGN}}, {}).digest() == table.digest());
}

}  // namespace
