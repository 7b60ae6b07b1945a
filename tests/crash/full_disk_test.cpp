// A full disk at every kind of write. The school's commands (a register, a new subject written
// whole, a till payment across its collections, a fold and the clean exit) run on a data root
// in an 8 MiB tmpfs, filled so that a little less room is left each time, page by page, until
// every write finds room: each write of the log, of a whole file, of a fold and of the log's
// header meets a full disk at some level. A command that fails answers the system's error;
// one that answers success is there after the next start; every collection opens; each
// command is whole or absent. The tmpfs is mounted in a private mount namespace of a child
// process (root is needed for that; where it is refused, the test is skipped).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "app/startup.hpp"
#include "crash/school_commands.hpp"
#include "db/store.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using crash_school::Command;
using db::store::DB_NAME;

constexpr std::string_view kNoSpace = "No space left on device";
constexpr size_t kPage = 4096;

struct Step {
    Command command;
    const char* name;
    std::string_view day;
};
const Step kSteps[] = {
    {Command::Register, "register", "2026-03-02"}, {Command::Subject, "subject", {}}, {Command::Till, "till", {}},
    {Command::Fold, "fold", {}},                   {Command::Register, "register", "2026-03-03"},
    {Command::Till, "till", {}},                   {Command::Settle, "clean exit", {}},
};

// Fills the file system at `point` so that `room` bytes are left.
bool leave_room(const fs::path& point, size_t room) {
    struct statvfs st;
    if (::statvfs(point.c_str(), &st) != 0) return false;
    const size_t free = static_cast<size_t>(st.f_bavail) * st.f_frsize;
    if (free <= room) return true;
    int fd = ::open((point / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(free - room)) == 0;
    ::close(fd);
    return ok;
}

// The whole run, in the child: one line per finding ("fail ...", "skip ...", "failed <step>",
// "done <levels>").
void run_on_a_small_disk(const std::function<void(const std::string&)>& say) {
    if (::unshare(CLONE_NEWNS) != 0) return say(std::string("skip unshare(CLONE_NEWNS) refused: ") + std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return say(std::string("skip a private mount namespace refused: ") + std::strerror(errno));
    testing_support::TempDir base, point;
    const std::string org = crash_school::plant(base.path());
    if (org.empty()) return say("fail the school could not be planted");
    if (::mount("zelk-full-disk", point.path().c_str(), "tmpfs", 0, "size=8m,mode=0700") != 0)
        return say(std::string("skip mounting a tmpfs refused: ") + std::strerror(errno));
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }  // before its directory goes
    } unmount{point.path()};
    db::store::tuning().log_floor = 0;  // every save of a sealed file goes to the log
    db::store::tuning().background = false;
    size_t levels = 0;
    // Registers saved before the disk fills leave the log's last page more or less full, so that
    // each append meets the end of the room at another point.
    const std::string_view earlier_days[] = {"2026-02-23", "2026-02-24"};
    for (size_t earlier = 0; earlier <= std::size(earlier_days); ++earlier) {
        bool all_went = false;
        for (size_t level = 0; !all_went; ++level, ++levels) {
            if (level > 200) return say("fail the commands never all find room");
            const fs::path root = point.path() / "root";
            std::error_code ec;
            fs::copy(base.path(), root, fs::copy_options::recursive, ec);
            if (ec) return say("fail copying the school: " + ec.message());
            auto where = [&](const std::string& what) {
                return "fail with " + std::to_string(level) + " pages free after " + std::to_string(earlier) + " registers: " + what;
            };
            if (auto r = app::prepare_data_root(root); !r) return say(where("start-up: " + r.error()));
            AppState app(root);
            SessionState session;
            session.restore(app.secrets_dir());
            for (size_t i = 0; i < earlier; ++i)
                if (!crash_school::run(app, session, Command::Register, org, earlier_days[i]).ok)
                    return say(where("a register with room"));
            if (!leave_room(point.path(), level * kPage)) return say(where("filling the disk"));

            std::vector<bool> went;
            for (const auto& step : kSteps) {
                auto answer = crash_school::run(app, session, step.command, org, step.day);
                went.push_back(answer.ok);
                if (answer.ok) continue;
                say(std::string("failed ") + step.name);
                if (answer.error.find(kNoSpace) == std::string::npos && answer.error.find("could not be folded") == std::string::npos)
                    say(where(std::string(step.name) + " failed with \"" + answer.error + "\""));
            }
            all_went = std::all_of(went.begin(), went.end(), [](bool w) { return w; });

            // Room again, and the next start: what was answered as saved is there, and nothing else.
            fs::remove(point.path() / "filler", ec);
            db::store::release_store(root);
            if (auto r = app::prepare_data_root(root); !r) return say(where("the next start: " + r.error()));
            const auto found = crash_school::look(app);
            if (!found.unopened.empty()) say(where("a collection does not open: " + found.unopened));
            for (size_t i = 0; i < earlier; ++i)
                if (found.marks(earlier_days[i]) != 2) say(where("a register saved before the disk filled is not whole"));
            size_t tills = 0;
            for (size_t i = 0; i < std::size(kSteps); ++i) {
                const auto& step = kSteps[i];
                if (step.command == Command::Register && found.marks(step.day) != (went[i] ? 2u : 0u))
                    say(where("the register of " + std::string(step.day) + " has " + std::to_string(found.marks(step.day)) +
                              " marks after answering " + (went[i] ? "success" : "its failure")));
                if (step.command == Command::Subject && found.subjects() != (went[i] ? 1u : 0u))
                    say(where("the subject is " + std::string(went[i] ? "missing" : "there though it failed")));
                if (step.command == Command::Till && went[i]) ++tills;
            }
            const auto ids = found.tills(org);
            if (ids.size() != tills)
                say(where(std::to_string(ids.size()) + " till payments stored, " + std::to_string(tills) + " answered as saved"));
            for (const auto& id : ids) {
                if (found.count("journal_entries", id) < 1 || found.count("payments", id) < 1 ||
                    found.count("audit_logs", "cashier_transaction:" + id) != 1)
                    say(where("till payment " + id + " is not whole"));
            }
            const std::string paid[] = {"\"paidAmount\":0", "\"paidAmount\":75", "\"paidAmount\":150"};
            if (ids.size() < 3 && found.count("school_fee_invoices", paid[ids.size()]) != 1)
                say(where("the invoice does not show " + std::to_string(ids.size()) + " payments"));
            if (auto r = db::store::settle(app.db_dir(), DB_NAME); !r) say(where("the clean exit with room: " + r.error()));
            for (const auto& e : fs::directory_iterator(app.db_dir(), ec))
                if (e.path().extension() != ".json") say(where(e.path().filename().string() + " is left at rest"));
            db::store::release_store(root);
            fs::remove_all(root, ec);
        }
    }
    say("done " + std::to_string(levels));
}

TEST(FullDisk, EveryKindOfWriteFailsAsItsCommandAndNothingAcknowledgedIsLost) {
    testing_support::ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey);
    int pipe_fd[2];
    ASSERT_EQ(::pipe(pipe_fd), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fd[0]);
        auto say = [&](const std::string& line) {
            const std::string text = line + "\n";
            (void)!::write(pipe_fd[1], text.data(), text.size());
        };
        try {
            run_on_a_small_disk(say);
        } catch (const std::exception& e) {
            say(std::string("fail ") + e.what());
        }
        ::_exit(0);
    }
    ::close(pipe_fd[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run on the small disk ended abnormally (" << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "status " + std::to_string(WEXITSTATUS(status))) << "):\n" << out;

    std::istringstream lines(out);
    std::set<std::string> failed;
    bool done = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("skip ")) GTEST_SKIP() << line.substr(5);
        if (line.starts_with("fail ")) ADD_FAILURE() << line.substr(5);
        if (line.starts_with("failed ")) failed.insert(line.substr(7));
        if (line.starts_with("done ")) {
            done = true;
            std::printf("full disk: %s levels of room\n", line.substr(5).c_str());
        }
    }
    EXPECT_TRUE(done) << out;
    // Every kind of write met the full disk at some level.
    for (const auto& step : kSteps) EXPECT_TRUE(failed.contains(step.name)) << step.name << " never met a full disk";
}

}  // namespace
