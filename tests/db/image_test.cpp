// Compact images of collection files: a collection opened from its image is the one its file
// gives, and an image is read only while it stands for that very file. The numbers a collection
// holds read back bit for bit whichever way it is opened; a damaged file its image stands for is
// found and mended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <functional>
#include <limits>

#include "app/startup.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "db/store_internal.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "support/planted_school.hpp"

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
using testing_support::write_file;

// Every kind of value the store tells apart, in documents of a register's shape and some not.
array varied_docs(size_t n) {
    array docs;
    for (size_t i = 0; i < n; ++i) {
        object d{{"_id", "m" + std::to_string(i)},
                 {"orgId", "org-1"},
                 {"studentId", "s" + std::to_string(i % 97)},
                 {"date", "2026-12-" + std::to_string(10 + i % 7)},
                 {"status", i % 5 ? "present" : "absent"},
                 {"n", static_cast<int64_t>(i) - 500},
                 {"amount", i % 3 ? 12.5 : 40.0},
                 {"lines", array{object{{"code", "1000"}, {"debit", 0.1}}, object{{"nested", array{nullptr, true, false}}}}}};
        if (i % 11 == 0) d["note"] = "Tafadzwa's £ note \u00e9\u4e2d " + std::string(60, 'x') + std::to_string(i);
        docs.push_back(std::move(d));
    }
    docs.push_back(std::numeric_limits<int64_t>::min());
    docs.push_back(std::numeric_limits<uint64_t>::max());
    docs.push_back(-0.0);
    docs.push_back(1e300);
    docs.push_back("");
    docs.push_back(array{});
    docs.push_back(object{});
    return docs;
}

class Images : public ::testing::Test {
protected:
    Images() {
        db::store::keep_images(dir_, images_);
        db::store::tuning().image_floor = 0;
    }
    ~Images() override {
        db::store::tuning() = saved_;
        db::store::keep_images(dir_, {});
    }
    Result<array> read(std::string_view name = "school_attendance") {
        return db::store::read_collection(dir_, DB_NAME, name);
    }
    Result<void> write(array docs, std::string_view name = "school_attendance") {
        return db::store::write_collection(dir_, DB_NAME, name, std::move(docs));
    }
    // As the next process would find the store: nothing of it cached.
    void restart() { db::store::release_store(root_.path()); }
    fs::path image() const { return images_ / "school_attendance.image"; }
    static uint64_t read_from_images() { return db::store::stats().images_read; }

    TempDir root_;
    ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
    fs::path dir_ = root_.path() / "db" / "quorinzelk";
    fs::path images_ = root_.path() / "db" / "quorinzelk.images";
    db::store::Tuning saved_ = db::store::tuning();
};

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

TEST_F(Images, TheNumbersACollectionHoldsReadBackBitForBitWhicheverWayItOpens) {
    const auto values = amounts();
    struct Case {
        const char* way;
        const char* name;
        size_t pad;  // 2,500 bytes a document make the file larger than a whole read takes
        std::function<void(const array&)> store_and_reopen;
        uint64_t db::store::Stats::*read_so = nullptr;  // what the read counts
    };
    auto without_image = [&](std::string_view name) { fs::remove(images_ / (std::string(name) + ".image")); };
    // Written without the amounts, which then go to the change log in one save.
    auto write_then_log = [&](std::string_view name, const array& docs) {
        db::store::tuning().log_floor = 0;
        db::store::tuning().fold_floor = uint64_t{1} << 40;
        array bare = docs;
        for (auto& d : bare) d.as_object().erase("paidAmount");
        ASSERT_TRUE(write(bare, name));
        auto txn = CollectionTxn::open(dir_, DB_NAME, name);
        ASSERT_TRUE(txn) << txn.error();
        for (size_t i = 0; i < docs.size(); ++i) txn->set(i, docs[i]);
        const auto records = db::store::stats().log_records;
        ASSERT_TRUE(txn->commit());
        ASSERT_EQ(db::store::stats().log_records, records + 1);
    };
    const std::vector<Case> cases = {
        {"from the cache", "school_fee_invoices", 0, [&](const array& docs) { ASSERT_TRUE(write(docs, "school_fee_invoices")); }},
        {"from its file after a restart, read whole", "school_students", 0,
         [&](const array& docs) {
             ASSERT_TRUE(write(docs, "school_students"));
             restart();
             without_image("school_students");
         },
         &db::store::Stats::loads},
        {"from its file after a restart, read in pieces", "school_exam_results", 2'500,
         [&](const array& docs) {
             ASSERT_TRUE(write(docs, "school_exam_results"));
             restart();
             without_image("school_exam_results");
         },
         &db::store::Stats::streamed},
        {"from its change log after a restart", "school_library_loans", 0,
         [&](const array& docs) {
             write_then_log("school_library_loans", docs);
             restart();
         }},
        {"from its file after a fold of the log and a restart", "cashier_transactions", 2'500,
         [&](const array& docs) {
             write_then_log("cashier_transactions", docs);
             ASSERT_TRUE(db::store::fold(dir_, DB_NAME, "cashier_transactions"));
             restart();
             without_image("cashier_transactions");
         },
         &db::store::Stats::streamed},
        {"from its image after a restart", "school_attendance", 2'500,
         [&](const array& docs) {
             ASSERT_TRUE(write(docs, "school_attendance"));
             restart();
         },
         &db::store::Stats::images_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const array docs = invoices(values, c.pad);
        c.store_and_reopen(docs);
        const auto before = db::store::stats();
        auto got = read(c.name);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(amount_bits(*got), amount_bits(docs));
        if (c.read_so) {
            EXPECT_EQ(db::store::stats().*c.read_so, before.*c.read_so + 1);
        }
        // And written again as read, the file holds the same text.
        EXPECT_EQ(json::to_string(*got), json::to_string(docs));
    }
}

TEST_F(Images, ACollectionOpensFromItsImageAsItsFileGivesIt) {
    const array docs = varied_docs(3'000);
    ASSERT_TRUE(write(docs));
    ASSERT_TRUE(fs::exists(image()));
    struct stat st;
    ASSERT_EQ(::stat(image().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    restart();
    const auto before = read_from_images();
    auto snap = db::store::read_shared(dir_, DB_NAME, "school_attendance");
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(read_from_images(), before + 1);
    EXPECT_EQ(json::to_string((*snap)->json()), json::to_string(docs));
    // Read in place and through an index as a parsed list is.
    size_t absent = 0;
    for (const auto& d : **snap)
        if (auto o = d.if_object(); o && o->if_contains("status") && *o->if_contains("status") == "absent") ++absent;
    EXPECT_EQ((*snap)->count_where("status", "absent"), absent);
    EXPECT_EQ((*snap)->where("date", "2026-12-12").size(), 429u);  // i % 7 == 2 below 3,000
    // Changes go on from it as from a parsed list.
    {
        auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
        ASSERT_TRUE(txn) << txn.error();
        txn->push_back(object{{"_id", "new"}, {"status", "late"}, {"note", "Tafadzwa's £ note"}});
        txn->at(1).as_object()["status"] = "late";
        ASSERT_TRUE(txn->commit());
    }
    restart();
    auto again = read();
    ASSERT_TRUE(again) << again.error();
    array expected = docs;
    expected.push_back(object{{"_id", "new"}, {"status", "late"}, {"note", "Tafadzwa's £ note"}});
    expected[1].as_object()["status"] = "late";
    EXPECT_EQ(json::to_string(*again), json::to_string(expected));
}

TEST_F(Images, TheLogsChangesApplyOverTheImageOfTheFile) {
    db::store::tuning().log_floor = 0;  // every save goes to the log
    db::store::tuning().fold_floor = uint64_t{1} << 40;
    const array docs = varied_docs(500);
    ASSERT_TRUE(write(docs));
    {
        auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
        ASSERT_TRUE(txn) << txn.error();
        txn->push_back("appended");
        txn->set(0, "replaced");
        txn->erase(2);
        ASSERT_TRUE(txn->commit());
    }
    ASSERT_TRUE(fs::exists(dir_ / "store.changes.log"));
    array expected = docs;
    expected.push_back("appended");
    expected[0] = "replaced";
    expected.erase(expected.begin() + 2);
    restart();
    const auto before = read_from_images();
    EXPECT_EQ(json::to_string(*read()), json::to_string(expected));
    EXPECT_EQ(read_from_images(), before + 1);
    // A clean exit folds them into the file, and the image follows the file.
    ASSERT_TRUE(db::store::settle(dir_, DB_NAME));
    restart();
    EXPECT_EQ(json::to_string(*read()), json::to_string(expected));
    EXPECT_EQ(read_from_images(), before + 2);
    EXPECT_FALSE(fs::exists(dir_ / "store.changes.log"));
}

TEST_F(Images, AnImageIsReadOnlyWhileItStandsForTheFileAsItIs) {
    const array docs = varied_docs(300);
    const array other{object{{"_id", "x"}, {"status", "present"}}};
    const std::string aad = "quorinzelk:school_attendance.json";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<array()> expected;
    };
    const std::vector<Case> cases = {
        {"the file replaced by another sealed file",
         [&] { write_file(dir_ / "school_attendance.json", *db::crypto::serialize_collection_content(other, aad)); },
         [&] { return other; }},
        {"the file written again with the same text",
         [&] { write_file(dir_ / "school_attendance.json", read_file(dir_ / "school_attendance.json")); },
         [&] { return docs; }},
        {"a byte of the image changed",
         [&] {
             std::string bytes = read_file(image());
             bytes[bytes.size() / 2] ^= 1;
             write_file(image(), bytes);
         },
         [&] { return docs; }},
        {"the image cut short",
         [&] {
             std::string bytes = read_file(image());
             write_file(image(), bytes.substr(0, bytes.size() - 5));
         },
         [&] { return docs; }},
        {"the image of another collection in its place",
         [&] {
             ASSERT_TRUE(write(docs, "school_exam_results"));
             fs::copy_file(images_ / "school_exam_results.image", image(), fs::copy_options::overwrite_existing);
         },
         [&] { return docs; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write(docs));
        ASSERT_TRUE(fs::exists(image()));
        restart();
        c.change();
        const auto before = read_from_images();
        auto r = read();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(json::to_string(*r), json::to_string(c.expected()));
        EXPECT_EQ(read_from_images(), before);
        // The file read through makes the image again, which the next start reads.
        restart();
        EXPECT_EQ(json::to_string(*read()), json::to_string(c.expected()));
        EXPECT_EQ(read_from_images(), before + 1);
        restart();
    }
}

TEST_F(Images, UnderAnotherKeyTheFileSaysWhatItWouldWithoutAnImage) {
    ASSERT_TRUE(write(varied_docs(300)));
    restart();
    ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", std::string(64, 'b').c_str());
    const auto before = read_from_images();
    auto r = read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decrypt failed (quorinzelk:school_attendance.json): authentication failed");
    EXPECT_EQ(read_from_images(), before);
    EXPECT_TRUE(fs::exists(image()));  // for when the key is back
}

TEST_F(Images, AnImageLeftHalfWrittenGoesAtTheNextStart) {
    ASSERT_TRUE(write(varied_docs(10)));
    restart();
    const fs::path half = images_ / "school_attendance.tmp.123.0123456789abcdef";
    write_file(half, "ZELKIMG1");
    ASSERT_TRUE(db::store::claim_store(dir_));
    EXPECT_FALSE(fs::exists(half));
    EXPECT_TRUE(fs::exists(image()));
}

// A byte of the file's data changed in place, its size, inode and times as they were (all but
// the change time, which only the system sets).
void change_a_byte(const fs::path& file) {
    std::string text = read_file(file);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const size_t at = text.size() / 2;  // inside the data
    const char changed = text[at] == 'A' ? 'B' : 'A';
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &changed, 1, static_cast<off_t>(at)), 1);
    ::close(fd);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// What a fault below the file system leaves: a byte of the file changed while its identity (its
// change time too) and the image that names it stay as they were. A change made here moves the
// change time, so the image of `docs` is made again for the identity the file now has.
void damage_below_the_file_system(const fs::path& dir, std::string_view name, const array& docs) {
    const auto loc = db::store::detail::locate(dir, DB_NAME, name);
    const std::string head = read_file(loc.path).substr(0, 512);
    change_a_byte(loc.path);
    db::store::detail::ImageJob image;
    image.docs = std::make_shared<const json::doc::List>(docs);
    image.id = *db::file_io::current_id(loc.path);
    image.sealing = {*db::crypto::sealed_member(head, "iv"), *db::crypto::sealed_member(head, "tag")};
    image.key = *db::crypto::master_key();
    db::store::detail::write_image(loc, image);
}

TEST_F(Images, ADamagedFileWhoseImageStandsForItIsWrittenAgainFromTheImage) {
    db::store::tuning().log_floor = 0;  // saves go to the change log
    const array docs = varied_docs(3'000);
    const std::string aad = "quorinzelk:school_attendance.json";
    const fs::path file = dir_ / "school_attendance.json";
    struct Case {
        const char* what;
        bool logged;      // a save waits in the change log, not yet folded into the file
        bool background;  // the check runs on the store's own thread, as in the program
    };
    for (const Case c : {Case{"nothing in the change log", false, false}, Case{"a save in the change log", true, false},
                         Case{"on the store's own thread", true, true}}) {
        SCOPED_TRACE(c.what);
        db::store::tuning().background = c.background;
        ASSERT_TRUE(write(docs));
        array expected = docs;
        if (c.logged) {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            ASSERT_TRUE(txn) << txn.error();
            txn->push_back(object{{"_id", "late"}, {"amount", 110299.76999999999}});
            ASSERT_TRUE(txn->commit());
            expected.push_back(object{{"_id", "late"}, {"amount", 110299.76999999999}});
        }
        restart();
        damage_below_the_file_system(dir_, "school_attendance", docs);
        ASSERT_FALSE(db::crypto::parse_collection_content(read_file(file), aad));
        const auto images_before = read_from_images();
        auto r = read();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(read_from_images(), images_before + 1);
        EXPECT_EQ(json::to_string(*r), json::to_string(expected));

        testing::internal::CaptureStderr();
        db::store::check_files(dir_, DB_NAME);
        if (c.background) restart();  // once the store's thread has done what it had to
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[store] " + aad + " was damaged (decrypt failed (" + aad +
                      "): authentication failed): written again from its image\n");
        auto mended = db::crypto::parse_collection_content(read_file(file), aad);
        ASSERT_TRUE(mended) << mended.error();
        EXPECT_EQ(json::to_string(*mended), json::to_string(expected));
        // The next start reads the file as it is, with its image or without.
        restart();
        EXPECT_EQ(json::to_string(*read()), json::to_string(expected));
        restart();
        fs::remove_all(images_);
        EXPECT_EQ(json::to_string(*read()), json::to_string(expected));
        restart();
    }
}

TEST_F(Images, AFileOpenedFromItsImageIsCheckedOnceAndAnIntactOneIsLeftAsItIs) {
    ASSERT_TRUE(write(varied_docs(3'000)));
    restart();
    struct stat before;
    ASSERT_EQ(::stat((dir_ / "school_attendance.json").c_str(), &before), 0);
    const auto images_before = read_from_images();
    ASSERT_TRUE(read());
    ASSERT_EQ(read_from_images(), images_before + 1);
    const auto writes = db::store::stats().whole_writes;
    testing::internal::CaptureStderr();
    db::store::check_files(dir_, DB_NAME);
    db::store::check_files(dir_, DB_NAME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(db::store::stats().whole_writes, writes);
    struct stat after;
    ASSERT_EQ(::stat((dir_ / "school_attendance.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(Images, ADamagedFileWithoutAnImageThatStandsForItKeepsItsError) {
    ASSERT_TRUE(write(varied_docs(3'000)));
    restart();
    // Changed through the file system: its change time moves, so its image no longer stands for it.
    change_a_byte(dir_ / "school_attendance.json");
    const std::string damaged = read_file(dir_ / "school_attendance.json");
    const auto images_before = read_from_images();
    auto r = read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decrypt failed (quorinzelk:school_attendance.json): authentication failed");
    EXPECT_EQ(read_from_images(), images_before);
    testing::internal::CaptureStderr();
    db::store::check_files(dir_, DB_NAME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(dir_ / "school_attendance.json"), damaged);
}

// The files the program opened from their images before a sign-in are checked once it is in.
TEST(SignIn, ChecksTheFilesOpenedFromTheirImages) {
    TempDir root;
    ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", kTestKey);
    const auto saved = db::store::tuning();
    db::store::tuning().image_floor = 0;
    ASSERT_TRUE(app::prepare_data_root(root.path()));
    AppState app(root.path());
    SessionState session;
    const auto owner = testing_support::register_owner(app, session);
    const array docs = varied_docs(300);
    ASSERT_TRUE(db::store::write_collection(app.db_dir(), DB_NAME, "school_attendance", docs));
    db::store::release_store(root.path());
    ASSERT_TRUE(app::prepare_data_root(root.path()));
    damage_below_the_file_system(app.db_dir(), "school_attendance", docs);
    ASSERT_TRUE(db::store::read_collection(app.db_dir(), DB_NAME, "school_attendance"));
    testing::internal::CaptureStderr();
    SessionState again;
    testing_support::sign_in(app, again, owner.email, owner.password);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("school_attendance.json was damaged"), std::string::npos);
    const std::string aad = "quorinzelk:school_attendance.json";
    auto mended = db::crypto::parse_collection_content(read_file(app.db_dir() / "school_attendance.json"), aad);
    ASSERT_TRUE(mended) << mended.error();
    EXPECT_EQ(json::to_string(*mended), json::to_string(docs));
    db::store::tuning() = saved;
}

TEST_F(Images, NoImageIsKeptUnlessTheStoreIsToldWhere) {
    db::store::keep_images(dir_, {});
    ASSERT_TRUE(write(varied_docs(10)));
    restart();
    ASSERT_TRUE(read());
    EXPECT_FALSE(fs::exists(images_));
}

// Every collection of a planted school, opened from its image, reads as its file.
TEST(PlantedSchoolImages, EveryCollectionReadsAsItsFile) {
    TempDir root;
    ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", kTestKey);
    const auto saved = db::store::tuning();
    db::store::tuning().image_floor = 0;
    AppState app(root.path());
    ASSERT_TRUE(app::prepare_data_root(root.path()));
    SessionState session;
    (void)testing_support::plant_school(app, session, testing_support::SchoolScale::full().divided(100));
    ASSERT_TRUE(db::store::settle(app.db_dir(), DB_NAME));
    auto texts = [&] {
        std::map<std::string, std::string> out;
        for (auto name : db::collections::STORE_COLLECTIONS) {
            auto docs = db::store::read_collection(app.db_dir(), DB_NAME, name);
            EXPECT_TRUE(docs) << name << ": " << docs.error();
            if (docs) out[std::string(name)] = json::to_string(*docs);
        }
        return out;
    };
    // The first read of each file makes its image; the next start reads the images.
    db::store::release_store(root.path());
    const auto from_files = texts();
    db::store::release_store(root.path());
    const auto before = db::store::stats().images_read;
    const auto from_images = texts();
    EXPECT_GT(db::store::stats().images_read, before + 10);
    EXPECT_EQ(from_images, from_files);
    db::store::tuning() = saved;
}

}  // namespace
