#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <regex>
#include <thread>

#include "db/crypto.hpp"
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

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class Store : public ::testing::Test {
protected:
    Result<array> read(std::string_view name) { return db::store::read_collection(dir_, DB_NAME, name); }
    Result<void> write(std::string_view name, array docs) {
        return db::store::write_collection(dir_, DB_NAME, name, std::move(docs));
    }
    std::string sealed_under(const char* key, const array& docs, std::string_view aad) {
        ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", key);
        return *db::crypto::serialize_collection_content(docs, aad);
    }
    db::store::CollectionMeta meta(std::string_view name) {
        for (auto& m : db::store::list_collection_meta(dir_, DB_NAME))
            if (m.collection == name) return m;
        ADD_FAILURE() << "no meta for " << name;
        return {};
    }

    TempDir root_;
    ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
    fs::path dir_ = root_.path() / "db" / "quorinzelk";
};

TEST_F(Store, MissingCollectionsReadEmptyAndCreateNothing) {
    for (const char* name : {"users", "no_such_thing"}) {
        auto r = read(name);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->empty());
    }
    EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Store, FirstWriteCreatesTheDirectoryAndOnePrivateSealedFile) {
    array docs{object{{"name", "Ada"}}, 7, "text", array{1, 2}};
    ASSERT_TRUE(write("school_students", docs));
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"school_students.json"});
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "school_students.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(db::crypto::is_encrypted_envelope(boost::json::parse(read_file(dir_ / "school_students.json"))));
    EXPECT_EQ(*read("school_students"), docs);
}

TEST_F(Store, NamesOutsideTheCatalogueGetTheirOwnFile) {
    ASSERT_TRUE(write("my_things", array{1}));
    EXPECT_TRUE(fs::exists(dir_ / "my_things.collection.json"));
    EXPECT_EQ(*read("my_things"), array{1});
}

TEST_F(Store, EmptyListIsASealedFile) {
    ASSERT_TRUE(write("budgets", array{}));
    auto m = meta("budgets");
    EXPECT_TRUE(m.exists);
    EXPECT_TRUE(m.encrypted);
    EXPECT_EQ(m.doc_count, 0u);
    EXPECT_TRUE(read("budgets")->empty());
}

TEST_F(Store, AssociatedDataBindsTheFileToItsName) {
    ASSERT_TRUE(write("users", array{1}));
    fs::copy_file(dir_ / "users.accounts.json", dir_ / "budgets.json");
    auto r = read("budgets");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decrypt failed (quorinzelk:budgets.json): authentication failed");
    auto other_db = db::store::read_collection(dir_, "otherdb", "users");
    ASSERT_FALSE(other_db);
    EXPECT_EQ(other_db.error(), "decrypt failed (otherdb:users.accounts.json): authentication failed");
}

TEST_F(Store, InvalidNamesTouchNoFile) {
    fs::create_directories(dir_);
    const char* const names[] = {"../escape", "../../secrets/session", "a/b", "/tmp/abs", "a\\b", "x\x01", ".."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto r = read(name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), db::store::INVALID_NAME);
        auto w = write(name, array{1});
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error(), db::store::INVALID_NAME);
        auto t = CollectionTxn::open(dir_, DB_NAME, name);
        EXPECT_FALSE(t);
    }
    EXPECT_TRUE(names_in(dir_).empty());
    EXPECT_EQ(names_in(root_.path() / "db"), std::vector<std::string>{"quorinzelk"});
    EXPECT_EQ(names_in(root_.path()), std::vector<std::string>{"db"});
}

// The status list: one table of file states and what it reports for each.
TEST_F(Store, StatusOfFileForms) {
    fs::create_directories(dir_);
    write_file(dir_ / "users.accounts.json", "[1,2,3]");
    write_file(dir_ / "orgs.organizations.json", "  \n");
    write_file(dir_ / "invoices.billing.json",
               sealed_under("some other pass phrase", array{1}, "quorinzelk:invoices.billing.json"));
    write_file(dir_ / "payments.transactions.json", "{\"v\":2}");
    write_file(dir_ / "expenses.ledger.json", "not json");
    fs::create_directory(dir_ / "budgets.json");
    ASSERT_TRUE(write("assets", array{1, 2}));
    struct Row {
        const char* name;
        bool exists, encrypted;
        uint64_t count;
    };
    const Row rows[] = {
        {"users", true, false, 3},   {"orgs", true, false, 0},     {"invoices", true, true, 0},
        {"payments", true, false, 0}, {"expenses", true, false, 0}, {"budgets", true, false, 0},
        {"assets", true, true, 2},   {"tasks", false, false, 0},
    };
    auto all = db::store::list_collection_meta(dir_, DB_NAME);
    ASSERT_EQ(all.size(), 65u);
    EXPECT_EQ(all[0].collection, "users");
    EXPECT_EQ(all[0].file_name, "users.accounts.json");
    EXPECT_EQ(all[0].file_path, (dir_ / "users.accounts.json").string());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto m = meta(row.name);
        EXPECT_EQ(m.exists, row.exists);
        EXPECT_EQ(m.encrypted, row.encrypted);
        EXPECT_EQ(m.doc_count, row.count);
    }
    // The plain file is sealed by its next write, the count unchanged.
    ASSERT_TRUE(write("users", *read("users")));
    EXPECT_TRUE(meta("users").encrypted);
    EXPECT_EQ(meta("users").doc_count, 3u);
    // A blank file reads as empty; a sealed file under another key fails with the cipher's text.
    EXPECT_TRUE(read("orgs")->empty());
    EXPECT_EQ(read("invoices").error(), "decrypt failed (quorinzelk:invoices.billing.json): authentication failed");
}

TEST_F(Store, DirectoryInPlaceOfTheFile) {
    fs::create_directories(dir_ / "budgets.json");
    auto r = read("budgets");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "read \"" + (dir_ / "budgets.json").string() + "\": Is a directory");
    auto w = write("budgets", array{1});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "Is a directory");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"budgets.json"});  // no temporary file left
}

TEST_F(Store, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    ASSERT_TRUE(write("budgets", array{"old"}));
    std::string before = read_file(dir_ / "budgets.json");
    {
        Unwritable lock(dir_);
        if (!lock.ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
        EXPECT_FALSE(write("budgets", array{"new"}));
        auto txn = CollectionTxn::open(dir_, DB_NAME, "budgets");
        ASSERT_TRUE(txn);
        txn->edit().push_back("newer");
        EXPECT_FALSE(txn->commit());
    }
    EXPECT_EQ(read_file(dir_ / "budgets.json"), before);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"budgets.json"});
    EXPECT_EQ(*read("budgets"), array{"old"});  // the failed change is not served from the cache
}

// What is written must open again: a list nested at the file's depth limit round-trips;
// one level more, or a text that is not UTF-8, is refused and the file stays as it was.
TEST_F(Store, RefusesToSealWhatCouldNotBeReadBack) {
    auto nested = [](size_t levels) {  // `levels` arrays, the collection's own list included
        boost::json::value v = array{};
        for (size_t i = 2; i < levels; ++i) v = array{std::move(v)};
        return array{std::move(v)};
    };
    ASSERT_TRUE(write("budgets", nested(db::crypto::kMaxNesting)));
    auto deepest = read("budgets");
    ASSERT_TRUE(deepest) << deepest.error();
    EXPECT_EQ(*deepest, nested(db::crypto::kMaxNesting));
    const std::string before = read_file(dir_ / "budgets.json");

    auto deeper = write("budgets", nested(db::crypto::kMaxNesting + 1));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error(), "A record nested more than 1000 levels deep cannot be stored");
    auto bad_text = write("budgets", array{object{{"name", std::string("\xff\xfe")}}});
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error(), "A record holding text that is not valid UTF-8 cannot be stored");
    auto bad_key = write("budgets", array{object{{std::string("\xc0\xaf"), 1}}});
    EXPECT_FALSE(bad_key);
    EXPECT_EQ(read_file(dir_ / "budgets.json"), before);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"budgets.json"});
}

TEST_F(Store, TemporaryFileName) {
    std::string pid = std::to_string(::getpid());
    std::regex users("users\\.accounts\\.tmp\\." + pid + "\\.[0-9a-f]{16}");
    std::regex audit("audit_logs\\.collection\\.tmp\\." + pid + "\\.[0-9a-f]{16}");
    EXPECT_TRUE(std::regex_match(db::store::temp_file_name("users.accounts.json"), users));
    EXPECT_TRUE(std::regex_match(db::store::temp_file_name("audit_logs.collection.json"), audit));
    EXPECT_NE(db::store::temp_file_name("budgets.json"), db::store::temp_file_name("budgets.json"));
}

TEST_F(Store, LeftoverTemporaryFileIsIgnored) {
    ASSERT_TRUE(write("users", array{"kept"}));
    write_file(dir_ / db::store::temp_file_name("users.accounts.json"), "{\n  \"v\": 1,\n  \"al");
    EXPECT_EQ(*read("users"), array{"kept"});
    EXPECT_EQ(meta("users").doc_count, 1u);
}

// A writer killed at any moment, temporary file written or not, leaves a collection that opens.
TEST_F(Store, KilledWriterLeavesAReadableCollection) {
    array big;
    for (int i = 0; i < 20000; ++i) big.push_back(object{{"i", i}, {"pad", std::string(40, 'x')}});
    ASSERT_TRUE(write("school_students", big));
    for (int round = 0; round < 6; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            array docs = big;
            for (int k = 0;; ++k) {
                docs[0].as_object()["i"] = k;
                (void)db::store::write_collection(dir_, DB_NAME, "school_students", docs);
            }
        }
        ::usleep(static_cast<useconds_t>(20000 + round * 13000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        auto r = read("school_students");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->size(), big.size());
    }
}

// ---- cache and transactions --------------------------------------------------------------------

TEST_F(Store, FileReplacedBehindTheCacheIsReadAgain) {
    ASSERT_TRUE(write("users", array{"one"}));
    EXPECT_EQ(*read("users"), array{"one"});
    // Replaced by rename (a restore), then rewritten in place with the same length.
    write_file(dir_ / "other", sealed_under(kTestKey, array{"two"}, "quorinzelk:users.accounts.json"));
    fs::rename(dir_ / "other", dir_ / "users.accounts.json");
    EXPECT_EQ(*read("users"), array{"two"});
    write_file(dir_ / "users.accounts.json", "[\"333\"]    ");
    EXPECT_EQ(*read("users"), array{"333"});
    // Same inode and length: the change time tells, once the clock has moved on a tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write_file(dir_ / "users.accounts.json", "[\"444\"]    ");
    EXPECT_EQ(*read("users"), array{"444"});
    fs::remove(dir_ / "users.accounts.json");
    EXPECT_TRUE(read("users")->empty());
}

TEST_F(Store, KeyChangeIsSeenThroughTheCache) {
    ASSERT_TRUE(write("users", array{"one"}));
    ASSERT_TRUE(read("users"));
    {
        ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", "a different pass phrase");
        auto r = read("users");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind("decrypt failed (", 0), 0u);
    }
    EXPECT_EQ(*read("users"), array{"one"});
}

TEST_F(Store, SnapshotsStayAsTheyWereRead) {
    ASSERT_TRUE(write("users", array{"one"}));
    auto snap = db::store::read_shared(dir_, DB_NAME, "users");
    ASSERT_TRUE(snap);
    {
        auto txn = CollectionTxn::open(dir_, DB_NAME, "users");
        txn->edit().push_back("two");
        ASSERT_TRUE(txn->commit());
    }
    EXPECT_EQ((*snap)->json(), array{"one"});
    EXPECT_EQ(*read("users"), (array{"one", "two"}));
}

TEST_F(Store, UncommittedChangesAreDropped) {
    ASSERT_TRUE(write("users", array{"one"}));
    {
        auto txn = CollectionTxn::open(dir_, DB_NAME, "users");
        txn->edit().push_back("two");
        EXPECT_EQ(txn->docs().size(), 2u);
    }
    EXPECT_EQ(*read("users"), array{"one"});
}

TEST_F(Store, NestedTransactionOnOneCollectionSharesItsList) {
    auto opened = CollectionTxn::open(dir_, DB_NAME, "users");
    ASSERT_TRUE(opened);
    std::optional<CollectionTxn> outer(std::move(*opened));
    outer->edit().push_back("outer");
    {
        auto inner = CollectionTxn::open(dir_, DB_NAME, "users");
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->docs().json(), array{"outer"});
        inner->edit().push_back("inner");
        ASSERT_TRUE(inner->commit());
        // Plain reads inside the transaction see it too.
        EXPECT_EQ(*read("users"), (array{"outer", "inner"}));
    }
    outer->edit().push_back("last");
    ASSERT_TRUE(outer->commit());
    outer.reset();
    EXPECT_EQ(*read("users"), (array{"outer", "inner", "last"}));
}

TEST_F(Store, TwoThreadsReadChangeWriteWithoutLosingAChange) {
    constexpr int kPerThread = 60;
    ASSERT_TRUE(write("school_students", array{object{{"count", 0}}}));
    auto worker = [&](const char* who) {
        for (int i = 0; i < kPerThread; ++i) {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_students");
            ASSERT_TRUE(txn) << txn.error();
            auto& docs = txn->edit();
            auto& counter = docs[0].as_object()["count"];
            counter = counter.as_int64() + 1;
            docs.push_back(object{{"by", who}, {"i", i}});
            ASSERT_TRUE(txn->commit());
        }
    };
    std::thread a(worker, "a"), b(worker, "b");
    // Plain readers alongside always see a whole list.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            auto r = read("school_students");
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ((*r)[0].as_object().at("count").as_int64() + 1, static_cast<int64_t>(r->size()));
        }
    });
    a.join();
    b.join();
    done = true;
    reader.join();
    auto r = read("school_students");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].as_object().at("count").as_int64(), 2 * kPerThread);
    EXPECT_EQ(r->size(), static_cast<size_t>(2 * kPerThread + 1));
}

// ---- one process per store directory --------------------------------------------------------

// Runs `work` in a new process of its own (what this one holds of the store is not its) and
// gives its exit status.
int in_another_process(const fs::path& root, const std::function<int()>& work) {
    pid_t child = ::fork();
    if (child == 0) {
        db::store::release_store(root);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two processes on one store each trust their own cache and write over what the other saved:
// a second one is refused every read and write, on the directory itself (no file beside the
// collections), while the first goes on; another store directory is not refused; and once the
// first lets go, the directory can be taken again.
TEST_F(Store, ASecondProcessIsRefusedTheStore) {
    ASSERT_TRUE(write("users", array{"first"}));
    auto refused = [](const Result<void>& r) { return !r && r.error().starts_with(db::store::OPEN_ELSEWHERE); };
    EXPECT_EQ(in_another_process(root_.path(), [&] {
        auto docs = read("users");
        const bool read_refused = !docs && docs.error().starts_with(db::store::OPEN_ELSEWHERE);
        const bool write_refused = refused(write("users", array{"second"}));
        auto txn = CollectionTxn::open(dir_, DB_NAME, "school_students");
        return read_refused && write_refused && !txn && db::store::claim_store(dir_) == Result<bool>(false) ? 0 : 1;
    }), 0);
    TempDir other;
    EXPECT_EQ(in_another_process(root_.path(), [&] {
        return db::store::write_collection(other.path(), DB_NAME, "users", array{"elsewhere"}) ? 0 : 1;
    }), 0);
    ASSERT_TRUE(write("users", array{"first", "again"}));
    EXPECT_EQ(*read("users"), (array{"first", "again"}));
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"users.accounts.json"});

    db::store::release_store(root_.path());
    EXPECT_EQ(in_another_process(root_.path(), [&] {
        return db::store::claim_store(dir_) == Result<bool>(true) && write("users", array{"second"}) ? 0 : 1;
    }), 0);
    EXPECT_EQ(*read("users"), array{"second"});
}

// An undo file (the file a command replaced whole, kept until its record is out) is decided by
// the log alone: one that is another name of the file in place goes and the file stays; one
// whose command left no record is put back, whatever process its name says wrote it.
TEST_F(Store, UndoFilesAreDecidedByTheLogWhateverTheirPid) {
    ASSERT_TRUE(write("users", array{"kept"}));
    ASSERT_TRUE(write("budgets", array{"kept"}));
    db::store::release_store(root_.path());
    // Cut short between the link and the rename: the undo file is the live file itself.
    ASSERT_EQ(::link((dir_ / "users.accounts.json").c_str(), (dir_ / "users.accounts.undo.1.0123456789abcdef").c_str()), 0);
    // Cut short after the rename, before the record: the new file is in place, the old one waits.
    ASSERT_EQ(in_another_process(root_.path(), [&] {
        db::store::Unit unit;
        if (!write("budgets", array{"half"}) || !write("school_classes", array{"half"})) return 1;
        std::fflush(nullptr);
        ::_exit(0);  // before the Unit's end
    }), 0);
    for (const auto& name : names_in(dir_))
        if (name.find(".undo.") != std::string::npos && !name.starts_with("users"))
            fs::rename(dir_ / name, dir_ / std::regex_replace(name, std::regex("\\.undo\\.[0-9]+\\."), ".undo." + std::to_string(::getpid()) + "."));
    EXPECT_EQ(*read("users"), array{"kept"});
    EXPECT_EQ(*read("budgets"), array{"kept"});
    EXPECT_TRUE(read("school_classes")->empty());
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"budgets.json", "users.accounts.json"}));
    // Saves after it stand at every later start.
    ASSERT_TRUE(write("users", array{"later"}));
    for (int start = 0; start < 2; ++start) {
        db::store::release_store(root_.path());
        EXPECT_EQ(*read("users"), array{"later"});
    }
}

// ---- failures inside a command ---------------------------------------------------------------

// A checkpoint whose record cannot be written fails: nothing of what it held is stored, every
// later save of the command fails with the same text, and so does the command's end.
TEST_F(Store, ACheckpointThatCannotWriteFailsTheCommand) {
    db::store::Tuning saved = db::store::tuning();
    db::store::tuning().log_floor = 0;
    ASSERT_TRUE(write("school_attendance", array{"m0"}));
    {
        // Every change of it goes to the log now; the log is made and cannot grow.
        auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
        ASSERT_TRUE(txn);
        txn->push_back("m1");
        ASSERT_TRUE(txn->commit());
    }
    const auto log = dir_ / "store.changes.log";
    ASSERT_TRUE(fs::exists(log));
    std::string said;
    {
        Unwritable locked(log);
        if (!locked.ok()) GTEST_SKIP() << "cannot lock a file here";
        db::store::Unit unit;
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            txn->push_back("m2");
            ASSERT_TRUE(txn->commit());
        }
        auto checkpoint = db::store::Unit::checkpoint();
        ASSERT_FALSE(checkpoint);
        said = checkpoint.error();
        auto later = write("budgets", array{"after"});
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error(), said);
        auto end = unit.finish();
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error(), said);
    }
    EXPECT_EQ(*read("school_attendance"), (array{"m0", "m1"}));
    EXPECT_TRUE(read("budgets")->empty());
    db::store::release_store(root_.path());
    EXPECT_EQ(*read("school_attendance"), (array{"m0", "m1"}));
    db::store::tuning() = saved;
}

// A whole change of a collection whose saves the command holds writes nothing before the
// command's end; left uncommitted, it gives back the list as the command's saves left it.
TEST_F(Store, AWholeChangeInACommandWritesNothingBeforeItsEnd) {
    db::store::Tuning saved = db::store::tuning();
    db::store::tuning().log_floor = 0;
    ASSERT_TRUE(write("school_attendance", array{"m0"}));
    const auto records = db::store::stats().log_records;
    {
        db::store::Unit unit;
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            txn->push_back("m1");
            ASSERT_TRUE(txn->commit());
        }
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            txn->push_back("dropped");
            txn->edit().push_back("dropped too");
        }
        EXPECT_EQ(db::store::stats().log_records, records);
        EXPECT_EQ(*read("school_attendance"), (array{"m0", "m1"}));
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            txn->edit().push_back("m2");
            ASSERT_TRUE(txn->commit());
        }
        EXPECT_EQ(db::store::stats().log_records, records);
        ASSERT_TRUE(unit.finish());
    }
    db::store::release_store(root_.path());
    EXPECT_EQ(*read("school_attendance"), (array{"m0", "m1", "m2"}));
    db::store::tuning() = saved;
}

TEST_F(Store, AListPutInPlaceIsSavedWholeOrDropped) {
    db::store::Tuning saved = db::store::tuning();
    db::store::tuning().log_floor = 0;  // a change of one document goes to the log
    ASSERT_TRUE(write("school_attendance", array{"m0"}));
    const auto whole = db::store::stats().whole_writes;
    {
        db::store::Unit unit;
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            txn->push_back("m1");
            ASSERT_TRUE(txn->commit());
        }
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            txn->replace(json::doc::List(array{"dropped"}));
            EXPECT_EQ(txn->docs().json(), array{"dropped"});
        }
        // Not committed: the list is as the Unit's save left it.
        EXPECT_EQ(*read("school_attendance"), (array{"m0", "m1"}));
        {
            auto txn = CollectionTxn::open(dir_, DB_NAME, "school_attendance");
            json::doc::List list = txn->docs();
            list.push_back("m2");
            txn->replace(std::move(list));
            ASSERT_TRUE(txn->commit());
        }
        ASSERT_TRUE(unit.finish());
    }
    EXPECT_EQ(db::store::stats().whole_writes, whole + 1);
    db::store::release_store(root_.path());
    EXPECT_EQ(*read("school_attendance"), (array{"m0", "m1", "m2"}));
    db::store::tuning() = saved;
}

}  // namespace

namespace {

// A register's marks and journal-like entries: objects inside arrays, and texts holding what a
// cut between documents looks for.
array large_collection(size_t n, bool texts_like_cuts) {
    array docs;
    for (size_t i = 0; i < n; ++i) {
        object d{{"_id", "m" + std::to_string(i)}, {"orgId", "org-1"}, {"status", i % 7 ? "present" : "absent"},
                 {"lines", array{object{{"code", "1000"}, {"debit", 12.5}}, object{{"code", "4000"}, {"credit", 12.5}}}}};
        if (texts_like_cuts) d["note"] = "pasted {\"a\":1},{\"b\":2} and },{ again " + std::to_string(i);
        docs.push_back(std::move(d));
    }
    return docs;
}

}  // namespace

TEST_F(Store, ALargeSealedFileOpensInPiecesAsItWouldWhole) {
    const std::string aad = "quorinzelk:school_attendance.json";
    fs::create_directories(dir_);
    for (bool tricky : {false, true}) {
        SCOPED_TRACE(tricky ? "texts holding cuts" : "plain");
        const array docs = large_collection(40'000, tricky);
        const std::string sealed = *db::crypto::serialize_collection_content(docs, aad);
        ASSERT_GT(sealed.size(), size_t{4} << 20);
        write_file(dir_ / "school_attendance.json", sealed);
        const auto before = db::store::stats();
        auto r = read("school_attendance");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(json::to_string(*r), json::to_string(docs));
        EXPECT_EQ(db::store::stats().loads, before.loads + 1);
        // Plain documents are cut where documents meet; a cut that lands in a text is read whole.
        if (!tricky) {
            EXPECT_EQ(db::store::stats().streamed, before.streamed + 1);
        }
    }
    // A damaged file says what the whole reading says.
    std::string sealed = *db::crypto::serialize_collection_content(large_collection(40'000, false), aad);
    sealed[sealed.size() / 2] = sealed[sealed.size() / 2] == 'A' ? 'B' : 'A';
    write_file(dir_ / "school_attendance.json", sealed);
    auto r = read("school_attendance");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), db::crypto::parse_collection_content(sealed, aad).error());
}
