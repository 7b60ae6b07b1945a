// Saves that go to the change log: what the next start of the program finds, the fold into
// the file, a torn or foreign record, and a file replaced behind the store. A "run" of the
// program is a child process: this process then opens the directory as a new start would.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "db/change_log.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using boost::json::array;
using boost::json::object;
using boost::json::value;
using db::store::CollectionTxn;
using db::store::DB_NAME;
using testing_support::kTestKey;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr const char* kOtherKey = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
constexpr std::string_view kMarks = "school_attendance";
constexpr std::string_view kClasses = "school_classes";

object doc(std::string_view id, std::string_view status = "present") {
    return object{{"_id", id}, {"orgId", "org"}, {"status", status}};
}

class ChangeLog : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = db::store::tuning();
        // Every sealed file is large enough to log; nothing folds unless asked.
        db::store::tuning().log_floor = 0;
        db::store::tuning().fold_floor = uint64_t{1} << 40;
    }
    void TearDown() override { db::store::tuning() = saved_; }

    // Runs `work` as a run of the program of its own; true when it went through.
    static bool another_run(const std::function<bool()>& work) {
        pid_t pid = ::fork();
        if (pid == 0) ::_exit(work() ? 0 : 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The collection as its file alone holds it.
    array in_file(std::string_view name) {
        auto file = dir() / db::collections::collection_file(name);
        auto docs = db::crypto::parse_collection_content(testing_support::read_file(file),
                                                         std::string(DB_NAME) + ":" + file.filename().string());
        EXPECT_TRUE(docs) << docs.error();
        return docs ? *docs : array{};
    }
    array read(std::string_view name) {
        auto docs = db::store::read_collection(dir(), DB_NAME, name);
        EXPECT_TRUE(docs) << docs.error();
        return docs ? *docs : array{};
    }
    fs::path dir() const { return root_.path() / "db"; }
    fs::path log_file() const { return dir() / db::change_log::FILE_NAME; }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir root_;
    ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
    db::store::Tuning saved_;
};

// The first run writes three marks whole, then changes them in every recorded way.
bool first_run(const fs::path& dir) {
    if (!db::store::write_collection(dir, DB_NAME, kMarks, array{doc("m1"), doc("m2"), doc("m3")})) return false;
    {
        auto txn = CollectionTxn::open(dir, DB_NAME, kMarks);
        if (!txn) return false;
        txn->push_back(doc("m4"));
        txn->at(0).as_object()["status"] = "late";
        txn->erase(1);  // m2
        txn->set(1, doc("m3", "absent"));
        if (!txn->commit()) return false;
    }
    auto txn = CollectionTxn::open(dir, DB_NAME, kMarks);
    if (!txn) return false;
    txn->push_back(doc("m5"));
    txn->erase_if([](const value& d) { return d.at("_id") == "m4"; });
    return txn->commit().has_value();
}

const array kAfterFirstRun{doc("m1", "late"), doc("m3", "absent"), doc("m5")};

TEST_F(ChangeLog, SavesGoToTheLogAndTheNextStartFindsThem) {
    ASSERT_TRUE(another_run([&] { return first_run(dir()); }));
    // The file is as the whole write left it; the changes are in the log beside it.
    EXPECT_EQ(in_file(kMarks), (array{doc("m1"), doc("m2"), doc("m3")}));
    EXPECT_TRUE(fs::exists(log_file()));
    EXPECT_EQ(read(kMarks), kAfterFirstRun);
    for (const auto& m : db::store::list_collection_meta(dir(), DB_NAME))
        if (m.collection == kMarks) EXPECT_EQ(m.doc_count, 3u);

    // A clean exit folds them in: the file alone holds the collection, and nothing else is left.
    ASSERT_TRUE(db::store::settle(dir(), DB_NAME));
    EXPECT_EQ(in_file(kMarks), kAfterFirstRun);
    EXPECT_EQ(files(), std::vector<std::string>{"school_attendance.json"});
    EXPECT_TRUE(another_run([&] { return db::store::read_collection(dir(), DB_NAME, kMarks) == kAfterFirstRun; }));
}

TEST_F(ChangeLog, AFoldKeepsTheChangesMadeAfterIt) {
    ASSERT_TRUE(another_run([&] {
        if (!first_run(dir()) || !db::store::fold(dir(), DB_NAME, kMarks)) return false;
        auto txn = CollectionTxn::open(dir(), DB_NAME, kMarks);
        if (!txn) return false;
        txn->push_back(doc("m6"));
        return txn->commit().has_value();
    }));
    EXPECT_EQ(in_file(kMarks), kAfterFirstRun);
    auto all = kAfterFirstRun;
    all.push_back(doc("m6"));
    EXPECT_EQ(read(kMarks), all);
}

TEST_F(ChangeLog, OneCommandsSavesAreOneRecordAndUnsavedChangesAreUndone) {
    ASSERT_TRUE(db::store::write_collection(dir(), DB_NAME, kMarks, array{doc("m1")}));
    ASSERT_TRUE(db::store::write_collection(dir(), DB_NAME, kClasses, array{doc("c1")}));
    const auto before = db::store::stats().log_records;
    {
        db::store::Unit unit;
        for (auto name : {kMarks, kClasses}) {
            auto txn = CollectionTxn::open(dir(), DB_NAME, name);
            ASSERT_TRUE(txn);
            txn->push_back(doc("new"));
            ASSERT_TRUE(txn->commit());
        }
        ASSERT_TRUE(unit.finish());
    }
    EXPECT_EQ(db::store::stats().log_records, before + 1);
    {
        auto txn = CollectionTxn::open(dir(), DB_NAME, kMarks);
        ASSERT_TRUE(txn);
        txn->push_back(doc("dropped"));
        txn->at(0).as_object()["status"] = "absent";
        txn->erase(1);
        txn->erase_if([](const value&) { return true; });
    }
    EXPECT_EQ(read(kMarks), (array{doc("m1"), doc("new")}));
    EXPECT_EQ(db::store::stats().log_records, before + 1);
}

TEST_F(ChangeLog, ATornLastRecordIsDroppedAndTheLogGoesOn) {
    ASSERT_TRUE(another_run([&] {
        if (!db::store::write_collection(dir(), DB_NAME, kMarks, array{doc("m1")})) return false;
        for (auto id : {"m2", "m3"}) {
            auto txn = CollectionTxn::open(dir(), DB_NAME, kMarks);
            if (!txn) return false;
            txn->push_back(doc(id));
            if (!txn->commit()) return false;
        }
        return true;
    }));
    fs::resize_file(log_file(), fs::file_size(log_file()) - 5);  // the last record cut short
    EXPECT_EQ(read(kMarks), (array{doc("m1"), doc("m2")}));
    {
        auto txn = CollectionTxn::open(dir(), DB_NAME, kMarks);
        ASSERT_TRUE(txn);
        txn->push_back(doc("m4"));
        ASSERT_TRUE(txn->commit());
    }
    auto log = db::change_log::decode_all(testing_support::read_file(log_file()), *db::crypto::master_key(), DB_NAME);
    EXPECT_FALSE(log.torn);
    ASSERT_TRUE(db::store::settle(dir(), DB_NAME));
    EXPECT_EQ(in_file(kMarks), (array{doc("m1"), doc("m2"), doc("m4")}));
}

TEST_F(ChangeLog, UnderAnotherKeyTheLogIsLeftAsItIs) {
    ASSERT_TRUE(another_run([&] { return first_run(dir()); }));
    const auto bytes = testing_support::read_file(log_file());
    {
        ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", kOtherKey);
        auto docs = db::store::read_collection(dir(), DB_NAME, kMarks);
        ASSERT_FALSE(docs);
        EXPECT_TRUE(docs.error().starts_with("decrypt failed")) << docs.error();
    }
    EXPECT_EQ(testing_support::read_file(log_file()), bytes);
    EXPECT_EQ(read(kMarks), kAfterFirstRun);
}

TEST_F(ChangeLog, AFileReplacedBehindTheStoreSetsItsLoggedChangesAside) {
    ASSERT_TRUE(another_run([&] { return first_run(dir()); }));
    const array restored{doc("r1")};
    testing_support::write_file(dir() / "school_attendance.json",
                                *db::crypto::serialize_collection_content(restored, "quorinzelk:school_attendance.json"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(kMarks), restored);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("replaced outside the store"), std::string::npos);
}

}  // namespace

namespace {

// Saves keep coming while the store's own thread folds the log into the file between them.
TEST_F(ChangeLog, FoldsOffTheCommandPathLoseNothing) {
    db::store::tuning().fold_floor = 0;
    db::store::tuning().fold_share = 0;  // every save is due to be folded
    db::store::tuning().background = true;
    array expected{doc("m0")};
    ASSERT_TRUE(db::store::write_collection(dir(), DB_NAME, kMarks, expected));
    const auto folds = db::store::stats().folds;
    for (int i = 1; i <= 200; ++i) {
        auto txn = CollectionTxn::open(dir(), DB_NAME, kMarks);
        ASSERT_TRUE(txn);
        txn->push_back(doc("m" + std::to_string(i)));
        if (i % 3 == 0) txn->at(0).as_object()["status"] = "late" + std::to_string(i);
        ASSERT_TRUE(txn->commit());
        expected.push_back(doc("m" + std::to_string(i)));
        if (i % 3 == 0) expected[0].as_object()["status"] = "late" + std::to_string(i);
    }
    ASSERT_TRUE(db::store::settle(dir(), DB_NAME));
    db::store::tuning().background = false;
    EXPECT_GT(db::store::stats().folds, folds);
    EXPECT_EQ(in_file(kMarks), expected);
    EXPECT_EQ(files(), std::vector<std::string>{"school_attendance.json"});
}

}  // namespace

namespace {

// A read asked for while the same file is being read ahead waits for that read.
TEST_F(ChangeLog, AReadAheadIsSharedNotRepeated) {
    array marks;
    for (int i = 0; i < 20'000; ++i) marks.push_back(doc("m" + std::to_string(i)));
    ASSERT_TRUE(another_run([&] { return db::store::write_collection(dir(), DB_NAME, kMarks, marks).has_value(); }));
    EXPECT_TRUE(another_run([&] {
        db::store::tuning().background = true;
        const auto loads = db::store::stats().loads;
        db::store::preload(dir(), DB_NAME, {std::string(kMarks)});
        auto first = db::store::read_shared(dir(), DB_NAME, kMarks);
        auto again = db::store::read_shared(dir(), DB_NAME, kMarks);
        db::store::settle(dir(), DB_NAME);  // the read ahead is over
        return first && again && (*first)->size() == 20'000 && db::store::stats().loads == loads + 1;
    }));
}

}  // namespace
