// A stored number reads back bit for bit whichever way the store gives the collection back: from
// the cache, its file (read whole or in pieces), its change log, a fold, its image or none.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr std::string_view kName = "school_fee_invoices";

// What the program computes (sums of two-decimal amounts) and what a page may send: doubles whose
// shortest text has 16 or 17 digits.
std::vector<double> amounts() {
    std::vector<double> out = {110299.76999999999, 42907.549999999996, 914941.0700000001, 95930.59199999999,
                               35127.49 + 75172.28, 0.1 + 0.2, -0.0, 1e300, 5e-324};
    for (int64_t i = 1; i <= 400; ++i)
        out.push_back(static_cast<double>(i * 7919 % 10'000'000) / 100 + static_cast<double>(i * 104'729 % 100'000'000) / 100);
    return out;
}

// One invoice per amount, the amount also deep inside; `pad` makes the file large.
array invoices(const std::vector<double>& values, size_t pad) {
    array docs;
    for (size_t i = 0; i < values.size(); ++i)
        docs.push_back(object{{"_id", "inv" + std::to_string(i)},
                              {"paidAmount", values[i]},
                              {"lines", array{object{{"debit", values[i]}, {"n", static_cast<int64_t>(i)}}}},
                              {"note", std::string(pad, 'x')}});
    return docs;
}

// The bits of every amount the documents hold, in order; a missing one reads as a marker.
std::vector<uint64_t> amount_bits(const array& docs) {
    std::vector<uint64_t> out;
    for (const auto& d : docs) {
        const auto& o = d.as_object();
        for (const auto* v : {o.if_contains("paidAmount"), &o.at("lines").as_array()[0].at("debit")})
            out.push_back(v && v->is_double() ? std::bit_cast<uint64_t>(v->get_double()) : ~uint64_t{0});
    }
    return out;
}

// A store directory of its own, with its images kept beside it.
struct Store {
    Store() { db::store::keep_images(dir, images); }
    ~Store() {
        db::store::tuning() = saved;
        db::store::keep_images(dir, {});
    }
    void restart() { db::store::release_store(root.path()); }
    array read() {
        auto docs = db::store::read_collection(dir, DB_NAME, kName);
        EXPECT_TRUE(docs) << docs.error();
        return docs ? *docs : array{};
    }
    void write(const array& docs) { ASSERT_TRUE(db::store::write_collection(dir, DB_NAME, kName, docs)); }

    TempDir root;
    ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
    fs::path dir = root.path() / "db" / "quorinzelk";
    fs::path images = root.path() / "db" / "quorinzelk.images";
    db::store::Tuning saved = db::store::tuning();
};

TEST(StoredNumbers, ReadBackBitForBitWhicheverWayTheStoreGivesThem) {
    const auto values = amounts();
    struct Case {
        const char* way;
        size_t pad;  // 2,500 bytes a document make the file larger than a whole read takes
        std::function<void(Store&, const array&)> store_and_reopen;
        uint64_t db::store::Stats::*read_so = nullptr;  // what the read counts, when it reads anew
    };
    // Written without the amounts, which then go to the change log one save each.
    auto write_then_log = [&](Store& t, const array& docs) {
        db::store::tuning().log_floor = 0;
        db::store::tuning().fold_floor = uint64_t{1} << 40;
        array bare = docs;
        for (auto& d : bare) d.as_object().erase("paidAmount");
        t.write(bare);
        auto txn = CollectionTxn::open(t.dir, DB_NAME, kName);
        ASSERT_TRUE(txn) << txn.error();
        for (size_t i = 0; i < docs.size(); ++i) txn->set(i, docs[i]);
        const auto records = db::store::stats().log_records;
        ASSERT_TRUE(txn->commit());
        ASSERT_EQ(db::store::stats().log_records, records + 1);
    };
    const std::vector<Case> cases = {
        {"from the cache", 0, [](Store& t, const array& docs) { t.write(docs); }},
        {"from its file after a restart, read whole", 0,
         [&](Store& t, const array& docs) {
             db::store::keep_images(t.dir, {});
             t.write(docs);
             t.restart();
         },
         &db::store::Stats::loads},
        {"from its file after a restart, read in pieces", 2'500,
         [&](Store& t, const array& docs) {
             db::store::keep_images(t.dir, {});
             t.write(docs);
             t.restart();
         },
         &db::store::Stats::streamed},
        {"from its change log after a restart", 0,
         [&](Store& t, const array& docs) {
             write_then_log(t, docs);
             t.restart();
         }},
        {"from its file after a fold of the log and a restart", 2'500,
         [&](Store& t, const array& docs) {
             write_then_log(t, docs);
             ASSERT_TRUE(db::store::fold(t.dir, DB_NAME, kName));
             db::store::keep_images(t.dir, {});
             t.restart();
         }},
        {"from its image after a restart", 2'500,
         [&](Store& t, const array& docs) {
             t.write(docs);
             ASSERT_TRUE(fs::exists(t.images / "school_fee_invoices.image"));
             t.restart();
         },
         &db::store::Stats::images_read},
        {"from its file once its image is gone", 2'500,
         [&](Store& t, const array& docs) {
             t.write(docs);
             t.restart();
             fs::remove_all(t.images);
         },
         &db::store::Stats::streamed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        Store t;
        const array docs = invoices(values, c.pad);
        c.store_and_reopen(t, docs);
        const auto before = db::store::stats();
        EXPECT_EQ(amount_bits(t.read()), amount_bits(docs));
        if (c.read_so) {
            EXPECT_EQ(db::store::stats().*c.read_so, before.*c.read_so + 1);
        }
        // And written again as read, the file holds the same text.
        EXPECT_EQ(json::to_string(t.read()), json::to_string(docs));
    }
}

}  // namespace
