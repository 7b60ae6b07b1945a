// Windows of collections: what a window holds and what its figures say is what reading the
// whole collection says, after every kind of change, in this process and in the next one,
// which answers from the window file beside the image without opening the collection.
#include <gtest/gtest.h>

#include <functional>

#include "db/crypto.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using boost::json::array;
using boost::json::object;
using db::store::CollectionTxn;
using db::store::DB_NAME;
using testing_support::kTestKey;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::Unwritable;
using testing_support::write_file;

constexpr std::string_view kName = "window_marks";
const char* const kOrgs[] = {"org-1", "org-2", "org-3"};

// The rule of the tests: marks dated from `since` on; figures: the "late" marks, and every
// document.
std::string g_since = "2026-03-10";

array marks(size_t n) {
    array docs;
    for (size_t i = 0; i < n; ++i) {
        object d{{"_id", "m" + std::to_string(i)}, {"date", "2026-03-" + std::to_string(10 + i % 15)},
                 {"status", i % 4 ? "present" : "late"}, {"n", static_cast<int64_t>(i)}};
        if (i % 5 == 0) d["orgId"] = "org-2";
        else if (i % 7 == 0) d["orgId"] = object{{"$oid", "org-1"}};
        else d["orgId"] = "org-1";
        if (i % 9 == 0) d["companyId"] = "org-3";
        if (i % 13 == 0) d.erase("date");
        docs.push_back(std::move(d));
    }
    docs.push_back("not a document");
    return docs;
}

bool picks(const boost::json::value& doc, std::string_view since) {
    const auto* o = doc.if_object();
    const auto* date = o ? o->if_contains("date") : nullptr;
    return date && date->is_string() && date->get_string() >= since;
}

class Windows : public ::testing::Test {
protected:
    Windows() {
        db::store::keep_images(dir_, images_);
        db::store::tuning().image_floor = 0;
        db::store::tuning().log_floor = 0;  // saves go to the log, as a large collection's do
        db::store::tuning().fold_floor = uint64_t{1} << 40;
        g_since = "2026-03-10";
        db::store::keep_window(kName, {[] { return g_since; },
                                       [](const json::doc::Value& doc, std::string_view since) {
                                           return picks(doc.json(), since);
                                       },
                                       2,
                                       [](const json::doc::Value& doc, std::span<int64_t> add) {
                                           const auto o = doc.if_object();
                                           if (!o) return;
                                           add[1] = 1;
                                           if (auto s = o->if_contains("status"); s && *s == "late") add[0] = 1;
                                       }});
    }
    ~Windows() override {
        db::store::tuning() = saved_;
        db::store::keep_images(dir_, {});
    }
    Result<array> read() { return db::store::read_collection(dir_, DB_NAME, kName); }
    Result<void> write(array docs) { return db::store::write_collection(dir_, DB_NAME, kName, std::move(docs)); }
    void restart() { db::store::release_store(root_.path()); }
    static uint64_t opened() { return db::store::stats().loads + db::store::stats().images_read; }

    // The window against a reading of the whole collection.
    void expect_recount(const char* when) {
        SCOPED_TRACE(when);
        auto window = db::store::read_window(dir_, DB_NAME, kName);
        ASSERT_TRUE(window) << window.error();
        auto all = read();
        ASSERT_TRUE(all) << all.error();
        array expected, got;
        for (const auto& d : *all)
            if (picks(d, g_since)) expected.push_back(d);
        for (const auto& d : (*window)->docs) got.push_back(d.json());
        EXPECT_EQ(json::to_string(got), json::to_string(expected));
        EXPECT_EQ((*window)->since, g_since);
        for (const char* org : kOrgs) {
            int64_t late = 0, docs = 0;
            for (const auto& d : *all) {
                if (!db::ids::org_id_matches(d, org)) continue;
                ++docs;
                if (d.as_object().if_contains("status") && d.as_object().at("status") == "late") ++late;
            }
            EXPECT_EQ((*window)->figure(org, 0), late) << org;
            EXPECT_EQ((*window)->figure(org, 1), docs) << org;
        }
    }

    TempDir root_;
    ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
    fs::path dir_ = root_.path() / "db" / "quorinzelk";
    fs::path images_ = root_.path() / "db" / "quorinzelk.images";
    db::store::Tuning saved_ = db::store::tuning();
};

// The index of the first document the rule picks, and of one it does not.
size_t first_picked(const array& docs, bool picked) {
    for (size_t i = 0; i < docs.size(); ++i)
        if (picks(docs[i], g_since) == picked && docs[i].is_object()) return i;
    return 0;
}

TEST_F(Windows, EveryKindOfChangeIsFollowedHereAndAtTheNextStart) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool followed_from_file;  // the next start answers without opening the collection
    };
    auto in_txn = [&](const std::function<void(CollectionTxn&)>& f) {
        auto txn = CollectionTxn::open(dir_, DB_NAME, kName);
        ASSERT_TRUE(txn) << txn.error();
        f(*txn);
        ASSERT_TRUE(txn->commit());
    };
    object late_today{{"_id", "new"}, {"orgId", "org-2"}, {"date", "2026-03-20"}, {"status", "late"}};
    object old_one{{"_id", "old"}, {"orgId", "org-1"}, {"date", "2026-01-02"}, {"status", "late"}};
    const std::vector<Case> cases = {
        {"a picked document added", [&] { in_txn([&](auto& t) { t.push_back(late_today); }); }, true},
        {"a document not picked added", [&] { in_txn([&](auto& t) { t.push_back(old_one); }); }, true},
        {"added, then changed and removed in one commit",
         [&] {
             in_txn([&](auto& t) {
                 t.push_back(late_today);
                 t.push_back(old_one);
                 t.at(t.docs().size() - 2).as_object()["status"] = "present";
                 t.erase(t.docs().size() - 1);
             });
         },
         true},
        {"a picked document replaced by one not picked",
         [&] { in_txn([&](auto& t) { t.set(first_picked(t.docs().json(), true), old_one); }); }, true},
        {"a picked document changed in place",
         [&] {
             in_txn([&](auto& t) { t.at(first_picked(t.docs().json(), true)).as_object()["status"] = "late"; });
         },
         true},
        {"a picked document removed", [&] { in_txn([&](auto& t) { t.erase(first_picked(t.docs().json(), true)); }); },
         true},
        {"documents removed at once",
         [&] {
             in_txn([&](auto& t) {
                 t.erase_if([](const json::doc::Value& d) { return picks(d.json(), g_since) && d.json().at("n").as_int64() % 3 == 0; });
             });
         },
         true},
        {"a document not picked replaced by a picked one",
         [&] { in_txn([&](auto& t) { t.set(first_picked(t.docs().json(), false), late_today); }); }, false},
        {"a document not picked removed", [&] { in_txn([&](auto& t) { t.erase(first_picked(t.docs().json(), false)); }); },
         false},
        // Written whole while being changed, the file has no image until its next fold.
        {"the whole list changed", [&] { in_txn([&](auto& t) { t.edit().erase(t.edit().begin() + 3); }); }, false},
        {"changes never committed",
         [&] {
             auto txn = CollectionTxn::open(dir_, DB_NAME, kName);
             ASSERT_TRUE(txn);
             txn->push_back(late_today);
             txn->erase(0);
         },
         true},
        {"a document changed in place over two commits",
         [&] {
             auto txn = CollectionTxn::open(dir_, DB_NAME, kName);
             ASSERT_TRUE(txn);
             const size_t i = first_picked(txn->docs().json(), true);
             txn->at(i).as_object()["status"] = "late";
             ASSERT_TRUE(txn->commit());
             txn->at(i).as_object()["status"] = "present";
             txn->at(i).as_object()["orgId"] = "org-3";
             ASSERT_TRUE(txn->commit());
         },
         true},
        {"two commits in one command",
         [&] {
             db::store::Unit unit;
             in_txn([&](auto& t) { t.push_back(late_today); });
             in_txn([&](auto& t) { t.erase(first_picked(t.docs().json(), true)); });
             ASSERT_TRUE(unit.finish());
         },
         true},
        {"a command whose record cannot be written",
         [&] {
             in_txn([&](auto& t) { t.push_back(old_one); });  // the log exists, and is locked below
             Unwritable locked(dir_ / "store.changes.log");
             if (!locked.ok()) return;
             db::store::Unit unit;
             in_txn([&](auto& t) { t.push_back(late_today); });
             EXPECT_FALSE(unit.finish());
         },
         true},
        {"folded into the file", [&] {
             in_txn([&](auto& t) { t.push_back(late_today); });
             ASSERT_TRUE(db::store::fold(dir_, DB_NAME, kName));
         },
         true},
        // Read after it, the file put back has a window of its own at the next start.
        {"the file put back by hand (a restore)",
         [&] {
             array other = marks(40);
             other.push_back(late_today);
             write_file(dir_ / "window_marks.collection.json",
                        *db::crypto::serialize_collection_content(other, "quorinzelk:window_marks.collection.json"));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write(marks(120)));
        restart();
        expect_recount("written");
        c.change();
        expect_recount("after the change");
        restart();
        const uint64_t before = opened();
        auto cold = db::store::read_window(dir_, DB_NAME, kName);
        ASSERT_TRUE(cold) << cold.error();
        EXPECT_EQ(opened() == before, c.followed_from_file);
        expect_recount("at the next start");
        // Opened whole, it goes on from the window it had.
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, kName);
            ASSERT_TRUE(txn);
            txn->push_back(late_today);
            ASSERT_TRUE(txn->commit());
        }
        expect_recount("after a change at the next start");
        restart();
    }
}

TEST_F(Windows, ALaterSinceLetsDocumentsGoAndAnEarlierOneReadsThemAgain) {
    ASSERT_TRUE(write(marks(120)));
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "at the next start" : "in this process");
        g_since = "2026-03-10";
        expect_recount("as written");
        if (restarted) restart();
        g_since = "2026-03-20";
        expect_recount("later");
        if (restarted) restart();
        g_since = "2026-03-01";
        expect_recount("earlier");
        restart();
        g_since = "2026-03-10";
        ASSERT_TRUE(db::store::fold(dir_, DB_NAME, kName));
    }
}

TEST_F(Windows, AWindowFileIsReadOnlyWhileItStandsForTheFileAsItIs) {
    const fs::path file = images_ / "window_marks.collection.window";
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a byte of it changed",
         [&] {
             std::string bytes = read_file(file);
             bytes[bytes.size() - 20] ^= 1;
             write_file(file, bytes);
         }},
        {"cut short", [&] { write_file(file, read_file(file).substr(0, 100)); }},
        {"the collection file written again with the same text",
         [&] { write_file(dir_ / "window_marks.collection.json", read_file(dir_ / "window_marks.collection.json")); }},
        {"under another key", [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write(marks(60)));
        ASSERT_TRUE(fs::exists(file));
        restart();
        c.change();
        std::optional<ScopedEnv> other;
        if (std::string_view(c.what) == "under another key") other.emplace("LOCAL_DB_ENCRYPTION_KEY", std::string(64, 'b').c_str());
        const uint64_t before = opened();
        auto window = db::store::read_window(dir_, DB_NAME, kName);
        if (other) {
            ASSERT_FALSE(window);
            EXPECT_EQ(window.error(), read().error());
            continue;
        }
        ASSERT_TRUE(window) << window.error();
        EXPECT_GT(opened(), before);
        expect_recount("read through");
        restart();
    }
}

TEST_F(Windows, ACollectionWithoutARuleHasNoWindow) {
    auto window = db::store::read_window(dir_, DB_NAME, "budgets");
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), "no window is kept of budgets");
}

}  // namespace
