// The store survives being killed at any moment of a write. A scripted workload of
// collection writes runs in a child process that is killed (SIGKILL) at its Nth call that
// changes a file (write, fchmod, fsync, rename, unlink), a write of more than one byte cut
// in half first; for every N until the workload ends. Afterwards every collection opens and
// holds what its last acknowledged write gave it, or what the write in flight was giving
// it, never a mix; and after the next start-up no temporary file is left.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "app/startup.hpp"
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

}  // extern "C"

namespace {

namespace fs = std::filesystem;
namespace js = boost::json;
using db::store::DB_NAME;

// One step of the workload: the collection it writes and the list it leaves there.
struct Step {
    std::string collection;
    js::array after;
    bool in_txn;  // a CollectionTxn commit rather than write_collection
};

js::object student(int i) {
    return js::object{{"_id", "s" + std::to_string(i)}, {"orgId", "org"}, {"firstName", "Student " + std::to_string(i)}};
}

std::vector<Step> workload() {
    std::vector<Step> steps;
    js::array students, classes, notes;
    auto add = [&](std::string name, js::array& list, bool txn) { steps.push_back({std::move(name), list, txn}); };
    students.push_back(student(1));
    add("school_students", students, false);
    classes.push_back(js::object{{"_id", "c1"}, {"name", "1A"}});
    add("school_classes", classes, true);
    students.push_back(student(2));
    add("school_students", students, true);
    notes.push_back(js::object{{"_id", "n1"}, {"text", std::string(100'000, 'n')}});
    add("budgets", notes, false);
    classes[0].as_object()["name"] = "1B";
    add("school_classes", classes, true);
    for (int i = 3; i < 400; ++i) students.push_back(student(i));
    add("school_students", students, false);
    notes.push_back(js::object{{"_id", "n2"}, {"text", "short"}});
    add("budgets", notes, true);
    classes.clear();
    add("school_classes", classes, false);
    students.erase(students.begin());
    add("school_students", students, true);
    return steps;
}

// Runs the workload in this (child) process, telling `ack` the index of each step written.
[[noreturn]] void run_workload(const fs::path& dir, const std::vector<Step>& steps, int ack, long kill_at_call) {
    static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
    kill_at = kill_at_call;
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        Result<void> done;
        if (s.in_txn) {
            auto txn = db::store::CollectionTxn::open(dir, DB_NAME, s.collection);
            if (!txn) ::_exit(3);
            txn->edit() = s.after;
            done = txn->commit();
        } else {
            done = db::store::write_collection(dir, DB_NAME, s.collection, s.after);
        }
        if (!done) ::_exit(2);
        const unsigned char index = static_cast<unsigned char>(i);
        if (real_write(ack, &index, 1) != 1) ::_exit(4);
    }
    kill_at = 0;
    ::_exit(0);
}

TEST(CrashSafety, EveryKillPointLeavesOldOrNewContentAndNoTemporaryFile) {
    testing_support::ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey);
    const auto steps = workload();
    long kill_points = 0;
    for (long n = 1;; ++n) {
        testing_support::TempDir root;
        ASSERT_TRUE(app::prepare_data_root(root.path()));
        const fs::path dir = AppState(root.path()).db_dir();
        int pipe_fd[2];
        ASSERT_EQ(::pipe(pipe_fd), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fd[0]);
            run_workload(dir, steps, pipe_fd[1], n);
        }
        ::close(pipe_fd[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        size_t acked = 0;
        for (unsigned char index; ::read(pipe_fd[0], &index, 1) == 1; ++acked) ASSERT_EQ(index, acked);
        ::close(pipe_fd[0]);
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            << "kill point " << n << ": the workload failed (status " << status << ")";
        SCOPED_TRACE("killed at call " + std::to_string(n) + ", after " + std::to_string(acked) + " acknowledged writes");

        // The next start-up, then every collection: its last acknowledged list, or the one in flight.
        ASSERT_TRUE(app::prepare_data_root(root.path()));
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path().filename();
        for (const std::string name : {"school_students", "school_classes", "budgets"}) {
            std::vector<js::array> allowed{js::array{}};
            for (size_t i = 0; i < acked; ++i)
                if (steps[i].collection == name) allowed = {steps[i].after};
            if (acked < steps.size() && steps[acked].collection == name) allowed.push_back(steps[acked].after);
            auto docs = db::store::read_collection(dir, DB_NAME, name);
            ASSERT_TRUE(docs) << name << ": " << docs.error();
            EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), *docs) != allowed.end())
                << name << " holds neither its last acknowledged list nor the one in flight: "
                << json::to_string(*docs).substr(0, 200);
        }
        if (finished) {
            EXPECT_EQ(acked, steps.size());
            break;
        }
        ++kill_points;
        ASSERT_LT(n, 1000) << "the workload never ends";
    }
    EXPECT_GT(kill_points, static_cast<long>(steps.size()));
    RecordProperty("kill_points", static_cast<int>(kill_points));
    std::printf("crash safety: %ld kill points over %zu writes\n", kill_points, steps.size());
}

}  // namespace
