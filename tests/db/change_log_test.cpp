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

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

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
    txn->erase_if([](const json::doc::Value& d) { return d.get_object().at("_id") == "m4"; });
    return txn->commit().has_value();
}

const array kAfterFirstRun{doc("m1", "late"), doc("m3", "absent"), doc("m5")};

TEST_F(ChangeLog, SavesGoToTheLogAndTheNextStartFindsThem) {
    ASSERT_TRUE(another_run([&] { return first_run(dir()); }));
    // The file is as the whole write left it; the changes are in the log beside it.
    EXPECT_EQ(in_file(kMarks), (array{doc("m1"), doc("m2"), doc("m3")}));
    EXPECT_TRUE(fs::exists(log_file()));
    EXPECT_EQ(read(kMarks), kAfterFirstRun);
    for (const auto& m : db::store::list_collection_meta(dir(), DB_NAME)) {
        if (m.collection == kMarks) {
            EXPECT_EQ(m.doc_count, 3u);
        }
    }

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
        txn->erase_if([](const json::doc::Value&) { return true; });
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


// ---- damage, other keys, files put back by hand ----------------------------------------------

// Five commands, each a record of its own: the log the damage tests work on.
bool five_saves(const fs::path& dir) {
    if (!db::store::write_collection(dir, DB_NAME, kMarks, array{doc("m0")})) return false;
    for (int i = 1; i <= 5; ++i) {
        auto txn = CollectionTxn::open(dir, DB_NAME, kMarks);
        if (!txn) return false;
        txn->push_back(doc("m" + std::to_string(i)));
        if (!txn->commit()) return false;
    }
    return true;
}

array marks_through(int last) {
    array out;
    for (int i = 0; i <= last; ++i) out.push_back(doc("m" + std::to_string(i)));
    return out;
}

// Where each record of a log starts, from its header fields (magic, sequence, length).
std::vector<std::pair<size_t, size_t>> record_spans(const std::string& log) {
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = db::change_log::MAGIC.size(); at + 20 <= log.size();) {
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len |= uint32_t(static_cast<unsigned char>(log[at + 12 + i])) << (8 * i);
        const size_t size = 4 + 8 + 4 + 4 + 12 + len + 16;
        spans.emplace_back(at, size);
        at += size;
    }
    return spans;
}

// One bit flipped anywhere in a record (its magic, sequence, length, checksum, nonce, sealed
// text or tag) or in the header: the store never opens the collection with fewer saves. It says
// what is damaged and where, and leaves the log and the files exactly as they are.
TEST_F(ChangeLog, DamageInsideTheLogIsNeverTakenForATornTail) {
    ASSERT_TRUE(another_run([&] { return five_saves(dir()); }));
    const std::string log = testing_support::read_file(log_file());
    const std::string file = testing_support::read_file(dir() / "school_attendance.json");
    const auto spans = record_spans(log);
    ASSERT_EQ(spans.size(), 5u);
    ASSERT_EQ(spans.back().first + spans.back().second, log.size());
    struct Flip {
        size_t byte;
        std::string said;  // what the error names
    };
    std::vector<Flip> flips;
    for (size_t at : {size_t{0}, size_t{5}, size_t{7}}) flips.push_back({at, "header"});
    for (const auto& [at, size] : spans)
        for (size_t offset : {size_t{0}, size_t{4}, size_t{12}, size_t{14}, size_t{16}, size_t{20}, size_t{32}, size / 2,
                              size - 1})
            flips.push_back({at + offset, "at byte " + std::to_string(at)});
    for (const auto& flip : flips) {
        for (int bit : {0, 7}) {
            SCOPED_TRACE("byte " + std::to_string(flip.byte) + ", bit " + std::to_string(bit));
            TempDir copy;
            const fs::path db = copy.path() / "db";
            fs::create_directories(db);
            std::string damaged = log;
            damaged[flip.byte] = static_cast<char>(damaged[flip.byte] ^ (1 << bit));
            testing_support::write_file(db / db::change_log::FILE_NAME, damaged);
            testing_support::write_file(db / "school_attendance.json", file);
            testing::internal::CaptureStderr();
            auto docs = db::store::read_collection(db, DB_NAME, kMarks);
            const auto said = testing::internal::GetCapturedStderr();
            if (docs) {
                EXPECT_EQ(*docs, marks_through(5)) << "a save went missing without a word";
                continue;
            }
            EXPECT_NE(docs.error().find("store.changes.log"), std::string::npos) << docs.error();
            EXPECT_NE(docs.error().find(flip.said), std::string::npos) << docs.error();
            EXPECT_NE(said.find(docs.error()), std::string::npos) << "start-up says it too: " << said;
            EXPECT_FALSE(db::store::write_collection(db, DB_NAME, "school_classes", array{doc("c1")}));
            EXPECT_FALSE(db::store::settle(db, DB_NAME));
            EXPECT_EQ(testing_support::read_file(db / db::change_log::FILE_NAME), damaged);
            EXPECT_EQ(testing_support::read_file(db / "school_attendance.json"), file);
            EXPECT_EQ(names_in(db), (std::vector<std::string>{"school_attendance.json", "store.changes.log"}));
            // Mended, it opens with every save.
            db::store::release_store(copy.path());
            testing_support::write_file(db / db::change_log::FILE_NAME, log);
            EXPECT_EQ(db::store::read_collection(db, DB_NAME, kMarks), marks_through(5));
        }
    }
    // Cut short at the very end (a crash while appending the last record), it is dropped.
    for (size_t cut : {size_t{1}, size_t{17}, spans.back().second - 1}) {
        SCOPED_TRACE("the last record cut by " + std::to_string(cut) + " bytes");
        TempDir copy;
        const fs::path db = copy.path() / "db";
        fs::create_directories(db);
        testing_support::write_file(db / db::change_log::FILE_NAME, log.substr(0, log.size() - cut));
        testing_support::write_file(db / "school_attendance.json", file);
        EXPECT_EQ(db::store::read_collection(db, DB_NAME, kMarks), marks_through(4));
    }
}

// After a crash the key changes: the log's records stay as they are for the key that sealed
// them, and hold back only what they could belong to. What opens under this key opens and is
// saved; at the clean exit the log keeps exactly those records; under the old key again
// everything of theirs is back.
TEST_F(ChangeLog, RecordsUnderAnotherKeyHoldBackOnlyWhatTheyCouldHold) {
    ASSERT_TRUE(another_run([&] { return first_run(dir()); }));
    testing_support::write_file(dir() / "budgets.json", "[{\"_id\":\"plain\"}]");
    const auto bytes = testing_support::read_file(log_file());
    ASSERT_TRUE(another_run([&] {
        ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", kOtherKey);
        testing::internal::CaptureStderr();
        const bool claimed = db::store::claim_store(dir()) == Result<bool>(true);  // start-up says it
        const auto said = testing::internal::GetCapturedStderr();
        auto marks = db::store::read_collection(dir(), DB_NAME, kMarks);
        bool ok = claimed && said.find("another key than LOCAL_DB_ENCRYPTION_KEY") != std::string::npos && !marks &&
                  marks.error() == "decrypt failed (quorinzelk:school_attendance.json): authentication failed";
        // A collection never written, and one the log does not hold, read and save, also together.
        ok = ok && db::store::read_collection(dir(), DB_NAME, kClasses) == array{};
        ok = ok && db::store::read_collection(dir(), DB_NAME, "budgets") == array{object{{"_id", "plain"}}};
        {
            db::store::Unit unit;
            ok = ok && db::store::write_collection(dir(), DB_NAME, kClasses, array{doc("c1")}) &&
                 db::store::write_collection(dir(), DB_NAME, "budgets", array{doc("b1")}) && unit.finish();
        }
        ok = ok && db::store::read_collection(dir(), DB_NAME, kClasses) == array{doc("c1")};
        auto settled = db::store::settle(dir(), DB_NAME);
        return ok && !settled && settled.error().find("another key") != std::string::npos;
    }));
    EXPECT_EQ(testing_support::read_file(log_file()), bytes);
    EXPECT_EQ(read(kMarks), kAfterFirstRun);
    ASSERT_TRUE(db::store::settle(dir(), DB_NAME));
    EXPECT_FALSE(fs::exists(log_file()));
}

// A copy of a collection file put back by hand while its saves are in the log is what the
// user restored: the log is not applied to it. Nor when the collection was rewritten whole in
// between; and the collection always opens.
TEST_F(ChangeLog, ACopyPutBackByHandIsNotUndoneByTheLog) {
    const fs::path file = dir() / "school_attendance.json";
    const fs::path kept = root_.path() / "copy.json";
    for (bool rewritten : {false, true}) {
        SCOPED_TRACE(rewritten ? "rewritten whole in between" : "saves in the log only");
        ASSERT_TRUE(another_run([&] { return first_run(dir()); }));
        const array at_copy = in_file(kMarks);
        fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(another_run([&] {
            // Another collection's changes keep the log's older records (and marks) alive.
            if (!db::store::write_collection(dir(), DB_NAME, kClasses, array{doc("c0")})) return false;
            auto save = [&](std::string_view name, const std::function<void(CollectionTxn&)>& change) {
                db::store::Unit unit;
                auto txn = CollectionTxn::open(dir(), DB_NAME, name);
                if (!txn) return false;
                change(*txn);
                return txn->commit() && unit.finish();
            };
            if (!save(kClasses, [](CollectionTxn& txn) { txn.push_back(doc("c1")); })) return false;
            if (!rewritten) return save(kMarks, [](CollectionTxn& txn) { txn.push_back(doc("logged")); });
            // Whole, then a change by position that only the rewritten list has.
            return save(kMarks, [](CollectionTxn& txn) { txn.edit().push_back(doc("whole")); }) &&
                   save(kMarks, [](CollectionTxn& txn) { txn.set(3, doc("whole", "late")); });
        }));
        fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
        testing::internal::CaptureStderr();
        EXPECT_EQ(read(kMarks), at_copy);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("replaced outside the store"), std::string::npos);
        EXPECT_TRUE(db::store::settle(dir(), DB_NAME));
        EXPECT_EQ(in_file(kMarks), at_copy);
        db::store::release_store(root_.path());
        fs::remove_all(dir());
    }
}

// Changes that do not fit their collection (a log of an earlier version of the program, whose
// marks name no file, beside a file put back by hand) never make it unreadable: it opens as its
// file holds it, the changes set aside with a line on standard error.
TEST_F(ChangeLog, ChangesThatDoNotFitNeverMakeACollectionUnreadable) {
    ASSERT_TRUE(db::store::write_collection(dir(), DB_NAME, kMarks, array{doc("m1")}));
    db::store::release_store(root_.path());
    const auto file = testing_support::read_file(dir() / "school_attendance.json");
    const auto iv = boost::json::parse(file).at("iv").as_string();
    const auto key = *db::crypto::master_key();
    std::string log(db::change_log::MAGIC);
    log += *db::change_log::encode(key, DB_NAME, 1, R"([{"c":"school_attendance","m":")" + std::string(iv) + R"(","t":0}])");
    log += *db::change_log::encode(key, DB_NAME, 2, R"([{"c":"school_attendance","o":[["e",4,"m9"]]}])");
    testing_support::write_file(log_file(), log);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(kMarks), array{doc("m1")});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not fit its logged changes"), std::string::npos);
    EXPECT_TRUE(db::store::settle(dir(), DB_NAME));
    EXPECT_EQ(in_file(kMarks), array{doc("m1")});
}

// The whole store directory copied elsewhere after a crash (every file a new one): the saves
// in its log are still there.
TEST_F(ChangeLog, AStoreCopiedWholeKeepsTheSavesOfItsLog) {
    ASSERT_TRUE(another_run([&] { return first_run(dir()); }));
    TempDir elsewhere;
    fs::copy(dir(), elsewhere.path() / "db", fs::copy_options::recursive);
    EXPECT_EQ(db::store::read_collection(elsewhere.path() / "db", DB_NAME, kMarks), kAfterFirstRun);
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
