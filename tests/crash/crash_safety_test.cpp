// The store survives being killed at any moment of a write. A scripted workload of
// collection writes runs in a child process that is killed (SIGKILL) at its Nth call that
// changes a file (write, pwrite, fchmod, fsync, fdatasync, ftruncate, rename, link, unlink), a
// write of more than one byte cut in half first; for every N until the workload ends. Each
// kill is followed by runs of the program as a user's next days would be: start again and
// look (every collection opens and holds what its last acknowledged write gave it, or what the
// write in flight was giving it, never a mix, a command whole or absent, and no temporary file
// is left), then a run that makes one more acknowledged save and exits cleanly, then a start
// that finds that save and everything before it as it was. The undo files a kill leaves are
// renamed first to the pid of a running process (1): they must be decided by the log, not by
// whether their writer still runs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "app/startup.hpp"
#include "bridge/bridge.hpp"
#include "crash/school_commands.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/fixture.hpp"

// ---- the calls that change files, counted in the child ---------------------------------------

namespace {

long kill_at = 0;  // 0: not counting
long calls = 0;

template <class F>
F real(const char* name) {
    static_assert(std::is_pointer_v<F>);
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void count_call() {
    if (kill_at && ++calls == kill_at) ::kill(::getpid(), SIGKILL);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (kill_at && calls + 1 == kill_at && n > 1) (void)next(fd, buf, n / 2);  // torn, then killed
    count_call();
    return next(fd, buf, n);
}
int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    count_call();
    return next(fd);
}
int fchmod(int fd, mode_t mode) {
    static auto next = real<int (*)(int, mode_t)>("fchmod");
    count_call();
    return next(fd, mode);
}
int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    count_call();
    return next(from, to);
}
int unlink(const char* path) {
    static auto next = real<int (*)(const char*)>("unlink");
    count_call();
    return next(path);
}
int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    count_call();
    return next(fd);
}
int ftruncate(int fd, off_t length) {
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    count_call();
    return next(fd, length);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (kill_at && calls + 1 == kill_at && n > 1) (void)next(fd, buf, n / 2, at);  // torn, then killed
    count_call();
    return next(fd, buf, n, at);
}
int link(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("link");
    count_call();
    return next(from, to);
}

}  // extern "C"

namespace {

namespace fs = std::filesystem;
namespace js = boost::json;
using db::store::DB_NAME;

// One step of the workload: a command that leaves the lists given in `after`, one save of each
// (a Unit of its own when it writes two).
struct Step {
    std::vector<std::pair<std::string, js::array>> after;
    bool in_txn;  // CollectionTxn commits rather than write_collection
};

js::object student(int i) {
    return js::object{{"_id", "s" + std::to_string(i)}, {"orgId", "org"}, {"firstName", "Student " + std::to_string(i)}};
}

std::vector<Step> workload() {
    std::vector<Step> steps;
    js::array students, classes, notes;
    students.push_back(student(1));
    steps.push_back({{{"school_students", students}}, false});
    classes.push_back(js::object{{"_id", "c1"}, {"name", "1A"}});
    students.push_back(student(2));
    steps.push_back({{{"school_classes", classes}, {"school_students", students}}, true});
    notes.push_back(js::object{{"_id", "n1"}, {"text", std::string(100'000, 'n')}});
    steps.push_back({{{"budgets", notes}}, false});
    classes[0].as_object()["name"] = "1B";
    notes.push_back(js::object{{"_id", "n2"}, {"text", "short"}});
    steps.push_back({{{"school_classes", classes}, {"budgets", notes}}, true});
    for (int i = 3; i < 400; ++i) students.push_back(student(i));
    steps.push_back({{{"school_students", students}}, false});
    classes.clear();
    students.erase(students.begin());
    steps.push_back({{{"school_classes", classes}, {"school_students", students}}, false});
    return steps;
}

const char* const kWorkloadCollections[] = {"school_students", "school_classes", "budgets"};

// Runs the workload in this (child) process, telling `ack` the index of each step written.
[[noreturn]] void run_workload(const fs::path& dir, const std::vector<Step>& steps, int ack, long kill_at_call) {
    static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
    kill_at = kill_at_call;
    for (size_t i = 0; i < steps.size(); ++i) {
        Result<void> done;
        {
            db::store::Unit unit;
            for (const auto& [collection, after] : steps[i].after) {
                if (steps[i].in_txn) {
                    auto txn = db::store::CollectionTxn::open(dir, DB_NAME, collection);
                    if (!txn) ::_exit(3);
                    txn->edit() = after;
                    done = txn->commit();
                } else {
                    done = db::store::write_collection(dir, DB_NAME, collection, after);
                }
                if (!done) ::_exit(2);
            }
            done = unit.finish();
        }
        if (!done) ::_exit(2);
        const unsigned char index = static_cast<unsigned char>(i);
        if (real_write(ack, &index, 1) != 1) ::_exit(4);
    }
    kill_at = 0;
    ::_exit(0);
}

// One run of a workload in a child process (which sets its own kill point): how many of its
// steps it acknowledged (a byte each on the pipe), and how it ended.
struct KilledRun {
    size_t acked = 0;
    bool in_order = true;  // the acknowledgements came step by step
    bool finished = false;
    bool killed = false;
};

KilledRun run_killed(const std::function<void(int ack)>& workload) {
    KilledRun out;
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return out;
    pid_t child = ::fork();
    if (child < 0) return out;
    if (child == 0) {
        ::close(pipe_fd[0]);
        workload(pipe_fd[1]);
        ::_exit(5);  // a workload ends the process itself
    }
    ::close(pipe_fd[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (unsigned char index; ::read(pipe_fd[0], &index, 1) == 1; ++out.acked) out.in_order &= index == out.acked;
    ::close(pipe_fd[0]);
    out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return out;
}

// Renames the undo files a killed run left to the pid of a process that runs (1), as a reboot
// or a wrapped pid count would have it.
void undo_files_of_a_running_process(const fs::path& dir) {
    static const std::regex undo("(.*\\.undo\\.)[0-9]+(\\.[0-9a-f]{16})");
    for (const auto& e : fs::directory_iterator(dir)) {
        const auto name = e.path().filename().string();
        std::smatch m;
        if (std::regex_match(name, m, undo)) fs::rename(e.path(), dir / (m[1].str() + "1" + m[2].str()));
    }
}

// A run of the program that starts, does `work` (true when its save was acknowledged) and
// exits cleanly; true when all of that went through.
bool clean_run(const fs::path& root, const std::function<bool(AppState&)>& work) {
    db::store::release_store(root);  // this process is not running the program meanwhile
    pid_t child = ::fork();
    if (child == 0) {
        if (!app::prepare_data_root(root)) ::_exit(1);
        AppState app(root);
        if (!work(app)) ::_exit(2);
        if (!db::store::settle(app.db_dir(), DB_NAME)) ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files of the store directory at rest after a clean exit: the collection files alone.
void expect_at_rest(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().extension() == ".json") << e.path().filename() << " is left at rest";
}

TEST(CrashSafety, EveryKillPointLeavesOldOrNewContentAndLaterRunsKeepEverySave) {
    testing_support::ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey);
    const auto steps = workload();
    long kill_points = 0;
    for (long n = 1;; ++n) {
        testing_support::TempDir root;
        ASSERT_TRUE(app::prepare_data_root(root.path()));
        const fs::path dir = AppState(root.path()).db_dir();
        db::store::release_store(root.path());
        const auto run = run_killed([&](int ack) { run_workload(dir, steps, ack, n); });
        ASSERT_TRUE(run.in_order && (run.finished || run.killed)) << "kill point " << n << ": the workload failed";
        const size_t acked = run.acked;
        const bool finished = run.finished;
        SCOPED_TRACE("killed at call " + std::to_string(n) + ", after " + std::to_string(acked) + " acknowledged steps");
        undo_files_of_a_running_process(dir);

        // The next start-up, then every collection: its last acknowledged list, or the one in
        // flight; the step in flight whole or absent.
        ASSERT_TRUE(app::prepare_data_root(root.path()));
        for (const auto& e : fs::directory_iterator(dir)) {
            EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path().filename();
            EXPECT_EQ(e.path().filename().string().find(".undo."), std::string::npos) << e.path().filename();
        }
        std::map<std::string, js::array> found;
        for (const std::string name : kWorkloadCollections) {
            auto docs = db::store::read_collection(dir, DB_NAME, name);
            ASSERT_TRUE(docs) << name << ": " << docs.error();
            found[name] = *docs;
        }
        auto state_after = [&](size_t count) {
            std::map<std::string, js::array> state;
            for (const std::string name : kWorkloadCollections) state[name] = js::array{};
            for (size_t i = 0; i < count; ++i)
                for (const auto& [collection, after] : steps[i].after) state[collection] = after;
            return state;
        };
        const bool whole = found == state_after(acked);
        const bool in_flight = acked < steps.size() && found == state_after(acked + 1);
        EXPECT_TRUE(whole || in_flight) << "the collections hold neither the acknowledged steps nor those and the one "
                                           "in flight: students " << found["school_students"].size() << ", classes "
                                        << json::to_string(found["school_classes"]) << ", notes "
                                        << found["budgets"].size();

        // The next day: one more save of the collections the steps wrote, acknowledged, a clean exit.
        const js::object extra{{"_id", "later"}, {"note", "saved after the crash"}};
        ASSERT_TRUE(clean_run(root.path(), [&](AppState& app) {
            db::store::Unit unit;
            for (const char* name : {"school_students", "school_classes"}) {
                auto txn = db::store::CollectionTxn::open(app.db_dir(), DB_NAME, name);
                if (!txn) return false;
                txn->push_back(extra);
                if (!txn->commit()) return false;
            }
            return unit.finish().has_value();
        })) << "the save after the crash";
        // And the start after it: that save, and everything before it as the first start found it.
        ASSERT_TRUE(app::prepare_data_root(root.path()));
        for (const std::string name : kWorkloadCollections) {
            auto expected = found[name];
            if (name != "budgets") expected.push_back(extra);
            auto docs = db::store::read_collection(dir, DB_NAME, name);
            ASSERT_TRUE(docs) << name << ": " << docs.error();
            EXPECT_EQ(*docs, expected) << name << " lost an acknowledged save";
        }
        expect_at_rest(dir);
        db::store::release_store(root.path());
        if (finished) {
            EXPECT_EQ(acked, steps.size());
            break;
        }
        ++kill_points;
        ASSERT_LT(n, 1000) << "the workload never ends";
    }
    EXPECT_GT(kill_points, static_cast<long>(steps.size()));
    RecordProperty("kill_points", static_cast<int>(kill_points));
    std::printf("crash safety: %ld kill points over %zu steps\n", kill_points, steps.size());
}

// ---- commands over the change log ------------------------------------------------------------
// A school's registers and till payments, their saves in the change log (every file counts as
// large here), a fold between them and the clean exit at the end, killed at every call that
// changes a file. Afterwards every collection opens, no acknowledged command is lost, and the
// command in flight is all there or not at all: a register's marks, and a till payment's
// transaction with its journal entry, payment copy, paid invoice and audit entry.

constexpr std::string_view kFirstDay = "2026-03-02";
constexpr std::string_view kSecondDay = "2026-03-03";
constexpr std::string_view kThirdDay = "2026-03-04";

struct Planted {
    std::string org;
};

// The school every run starts from (crash_school::plant), planted by a run of its own.
Planted plant_school(const fs::path& root) {
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fd[0]);
        const std::string out = crash_school::plant(root);
        static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
        if (out.empty() || real_write(pipe_fd[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(3);
        ::_exit(0);
    }
    ::close(pipe_fd[1]);
    Planted p;
    char buf[64];
    for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) p.org.append(buf, static_cast<size_t>(n));
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) p.org.clear();
    return p;
}

using crash_school::Command;
const Command kCommandSteps[] = {Command::Register, Command::Till, Command::Fold, Command::Register, Command::Till, Command::Settle};

[[noreturn]] void run_commands(const fs::path& root, const std::string& org, int ack, long kill_at_call) {
    static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
    AppState app(root);
    SessionState session;
    session.restore(app.secrets_dir());
    db::store::tuning().log_floor = 0;
    db::store::tuning().background = false;
    int registers = 0;
    kill_at = kill_at_call;
    for (size_t i = 0; i < std::size(kCommandSteps); ++i) {
        const auto day = kCommandSteps[i] == Command::Register && registers++ > 0 ? kSecondDay : kFirstDay;
        const bool done = crash_school::run(app, session, kCommandSteps[i], org, day).ok;
        if (!done) ::_exit(2);
        const unsigned char index = static_cast<unsigned char>(i);
        if (real_write(ack, &index, 1) != 1) ::_exit(4);
    }
    kill_at = 0;
    ::_exit(0);
}

TEST(CrashSafety, ACommandIsStoredWholeOrNotAtAllThroughTheLogAndItsFolds) {
    testing_support::ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey);
    db::store::tuning().background = false;
    testing_support::TempDir planted_root;
    const auto planted = plant_school(planted_root.path());
    ASSERT_FALSE(planted.org.empty()) << "the school could not be planted";
    long kill_points = 0;
    for (long n = 1;; ++n) {
        testing_support::TempDir root;
        fs::copy(planted_root.path(), root.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const auto run = run_killed([&](int ack) { run_commands(root.path(), planted.org, ack, n); });
        ASSERT_TRUE(run.in_order && (run.finished || run.killed)) << "kill point " << n << ": the workload failed";
        const size_t acked = run.acked;
        const bool finished = run.finished;
        SCOPED_TRACE("killed at call " + std::to_string(n) + ", after " + std::to_string(acked) + " acknowledged steps");
        undo_files_of_a_running_process(AppState(root.path()).db_dir());

        ASSERT_TRUE(app::prepare_data_root(root.path()));
        const fs::path dir = AppState(root.path()).db_dir();
        std::map<std::string, std::string> text;  // every collection, as the store opens it
        for (auto name : db::collections::STORE_COLLECTIONS) {
            auto docs = db::store::read_collection(dir, DB_NAME, name);
            ASSERT_TRUE(docs) << name << " does not open: " << docs.error();
            text[std::string(name)] = json::to_string(*docs);
        }
        // Which steps had to be there, and the one that may be.
        size_t registers = 0, tills = 0;
        for (size_t i = 0; i < acked; ++i) {
            registers += kCommandSteps[i] == Command::Register;
            tills += kCommandSteps[i] == Command::Till;
        }
        const bool in_flight = !finished && acked < std::size(kCommandSteps);
        auto count = [](const std::string& hay, const std::string& needle) {
            size_t c = 0;
            for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++c;
            return c;
        };
        for (size_t r = 0; r < 2; ++r) {
            const auto marks = count(text["school_attendance"], "\"date\":\"" + std::string(r ? kSecondDay : kFirstDay) + "\"");
            const bool must = r < registers;
            const bool may = in_flight && kCommandSteps[acked] == Command::Register && r == registers;
            EXPECT_TRUE(marks == (must ? 2u : 0u) || (may && marks == 2u)) << "register " << r << ": " << marks << " marks";
        }
        auto txs = db::store::read_collection(dir, DB_NAME, "cashier_transactions");
        std::vector<std::string> ids;
        for (const auto& t : *txs)
            if (t.at("orgId") == js::value(planted.org)) ids.emplace_back(t.at("_id").as_string());
        const bool may_till = in_flight && kCommandSteps[acked] == Command::Till;
        EXPECT_TRUE(ids.size() == tills || (may_till && ids.size() == tills + 1)) << ids.size() << " till payments";
        for (const auto& id : ids) {
            EXPECT_GE(count(text["journal_entries"], id), 1u) << "the journal entry of " << id;
            EXPECT_GE(count(text["payments"], id), 1u) << "the payment copy of " << id;
            EXPECT_EQ(count(text["audit_logs"], "cashier_transaction:" + id), 1u) << "the audit entry of " << id;
        }
        if (!ids.empty()) {
            EXPECT_NE(text["school_fee_invoices"].find("\"lastPaymentId\":\"" + ids.back()), std::string::npos)
                << "the invoice paid by " << ids.back();
        }
        const std::string paid[] = {"\"paidAmount\":0", "\"paidAmount\":75", "\"paidAmount\":150"};
        EXPECT_NE(text["school_fee_invoices"].find(paid[ids.size()]), std::string::npos) << text["school_fee_invoices"];
        if (finished) expect_at_rest(dir);

        // The next day's register, acknowledged, and a clean exit; then a start that finds it
        // and everything else as the start after the kill found it.
        ASSERT_TRUE(clean_run(root.path(), [&](AppState& app) {
            db::store::tuning().log_floor = 0;
            SessionState session;
            session.restore(app.secrets_dir());
            js::array entries;
            for (auto id : {"stu1", "stu2"})
                entries.push_back(js::object{{"studentId", id}, {"classId", "cls1"}, {"date", kThirdDay}, {"status", "late"}});
            auto r = bridge::dispatch(app, session, "attendance_bulk_upsert_cmd", js::object{{"entries", std::move(entries)}});
            return r.resolved && r.value.as_object().at("success").as_bool();
        })) << "the register after the crash";
        ASSERT_TRUE(app::prepare_data_root(root.path()));
        for (auto name : db::collections::STORE_COLLECTIONS) {
            auto docs = db::store::read_collection(dir, DB_NAME, name);
            ASSERT_TRUE(docs) << name << " does not open after the clean run: " << docs.error();
            const auto now = json::to_string(*docs);
            if (name == "school_attendance") {
                EXPECT_EQ(count(now, "\"date\":\"" + std::string(kThirdDay) + "\""), 2u) << "the register after the crash";
                for (auto day : {kFirstDay, kSecondDay}) {
                    const std::string mark = "\"date\":\"" + std::string(day) + "\"";
                    EXPECT_EQ(count(now, mark), count(text[std::string(name)], mark)) << day << " after the clean run";
                }
            } else {
                EXPECT_EQ(now, text[std::string(name)]) << name << " changed by a later run";
            }
        }
        expect_at_rest(dir);
        db::store::release_store(root.path());
        if (finished) break;
        ++kill_points;
        ASSERT_LT(n, 3000) << "the workload never ends";
    }
    EXPECT_GT(kill_points, 20);
    RecordProperty("kill_points", static_cast<int>(kill_points));
    std::printf("crash safety over commands: %ld kill points\n", kill_points);
}

}  // namespace
