/*
 * Runs start-up against real temporary directories: choosing the data root, creating its
 * directories, clearing leftovers, and holding the root for one process. setup_app reads
 * ZELK_DATA_DIR and goes through the same preparation that the PrepareDataRoot cases call
 * directly. Environment variables are process-wide, so the cases that depend on one set it
 * themselves through ScopedEnv. Failures come back as text whose prefix names the step that
 * failed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/startup.hpp"
#include "db/store.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(DataRoot, TrimmedValueUsedAsWritten) {
    TempDir home;
    ScopedEnv h("HOME", home.path().c_str());
    // An inherited XDG_DATA_HOME would take the place of the HOME-based fallback, as
    // XdgDataHomeWins shows.
    ScopedEnv x("XDG_DATA_HOME", nullptr);
    const fs::path fallback = home.path() / ".local/share/co.quorinzelk.school";
    struct Case { const char* env; fs::path expect; };
    // Trimming covers Unicode spaces such as U+3000 and U+00A0 as well as ASCII ones, and a
    // relative path stays relative. Blank text, an unset variable and a byte that cannot occur in
    // UTF-8 (0xff) lead to the fallback instead of an error.
    const Case cases[] = {
        {"  /srv/zelk data \t", "/srv/zelk data"},
        {"\u3000/srv/z\u00a0", "/srv/z"},
        {"rel/dir", "rel/dir"},
        {"", fallback},
        {" \t\n\u2003", fallback},
        {"bad\xff", fallback},
        {nullptr, fallback},
    };
    for (const auto& c : cases) {
        auto r = app::resolve_data_root(c.env);
        ASSERT_TRUE(r) << r.error();
        // Streaming a null char pointer is undefined, so the unset case prints a word instead.
        EXPECT_EQ(*r, c.expect) << (c.env ? c.env : "(unset)");
    }
}

TEST(DataRoot, XdgDataHomeWins) {
    ScopedEnv x("XDG_DATA_HOME", "/xdg/data");
    auto r = app::resolve_data_root(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, fs::path("/xdg/data/co.quorinzelk.school"));
}

TEST(PrepareDataRoot, CreatesOnlyTheTwoDirectories) {
    TempDir t;
    // Neither the root nor its parent exists yet, so the whole chain has to be created.
    auto root = t.path() / "nested" / "root";
    ASSERT_TRUE(app::prepare_data_root(root));
    EXPECT_TRUE(fs::is_directory(root / "db" / "quorinzelk"));
    EXPECT_TRUE(fs::is_empty(root / "db" / "quorinzelk"));
    struct stat st{};
    ASSERT_EQ(::stat((root / "secrets").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode; what remains must give access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // a second start finds everything in place
    ASSERT_TRUE(app::prepare_data_root(root));
    // The walk covers every depth, so a lock or marker file left inside the root by either start
    // would raise the count.
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::recursive_directory_iterator(root)) ++n;
    EXPECT_EQ(n, 3u);  // db, db/quorinzelk, secrets and nothing else
}

TEST(PrepareDataRoot, FailuresNameTheDirectory) {
    TempDir t;
    testing_support::write_file(t.path() / "plain", "x");
    auto r = app::prepare_data_root(t.path() / "plain");
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(r.error().rfind("create db dir: ", 0), 0u) << r.error();

    // Here the obstacle sits at the second step: db is created before secrets fails, and it stays,
    // as nothing is rolled back.
    fs::create_directories(t.path() / "r2");
    testing_support::write_file(t.path() / "r2" / "secrets", "x");
    r = app::prepare_data_root(t.path() / "r2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("create secrets dir: ", 0), 0u) << r.error();
    EXPECT_TRUE(fs::is_directory(t.path() / "r2" / "db" / "quorinzelk"));
}

TEST(PrepareDataRoot, ReadOnlyParent) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
    TempDir t;
    // Read and search without write: the directory can be entered, but no entry can be created in
    // it.
    fs::permissions(t.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = app::prepare_data_root(t.path() / "root");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("create db dir: ", 0), 0u);
    EXPECT_FALSE(fs::exists(t.path() / "root" / "secrets"));
}

TEST(SetupApp, FailureEndsTheProcessWith101) {
    TempDir t;
    testing_support::write_file(t.path() / "file", "x");
    ScopedEnv d("ZELK_DATA_DIR", (t.path() / "file").c_str());
    // The block runs in a child process, so its exit does not end the test run. If setup_app
    // wrongly succeeded, the child would exit with 0 and fail the match on 101; the text is looked
    // for in its stderr.
    EXPECT_EXIT(
        {
            auto r = app::setup_app();
            if (!r) app::fail_startup(r.error());
            std::exit(0);
        },
        ::testing::ExitedWithCode(101), "create db dir: ");
}

TEST(SetupApp, RegistersStatesOnTheChosenRoot) {
    TempDir t;
    // The padding shows that setup_app trims the variable as resolve_data_root does.
    ScopedEnv d("ZELK_DATA_DIR", ("  " + t.path().string() + "  ").c_str());
    auto r = app::setup_app();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->app->data_dir, t.path());
    EXPECT_EQ(r->app->db_dir(), t.path() / "db" / "quorinzelk");
    EXPECT_TRUE(r->session);
}

// A write cut short by a crash leaves its temporary file; start-up, which holds the data root
// for this process alone, removes every one (whatever process wrote it) and nothing else.
TEST(SetupApp, RemovesTheTemporaryFilesOfWritesCutShort) {
    TempDir t;
    const fs::path db = t.path() / "db" / "quorinzelk";
    fs::create_directories(db);
    // Yields the id of a process that has ended: the child leaves at once, and waitpid reaps it,
    // since an unreaped child still occupies its id. _exit skips the exit handlers and buffers
    // copied from the parent.
    pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // A temporary name is the collection, ".tmp.", a process id, a dot and 16 hex digits, for
    // example school_students.tmp.4321.0123456789abcdef. notes.tmp.txt has ".tmp." but not the
    // rest, so it must survive.
    const std::string hex = ".0123456789abcdef";
    const std::string dead = "school_students.tmp." + std::to_string(gone) + hex;
    const std::string running = "school_classes.tmp." + std::to_string(::getppid()) + hex;
    const std::string own = "orgs.organizations.tmp." + std::to_string(::getpid()) + hex;
    for (const auto& name : {dead, running, own, std::string("school_students.json"), std::string("notes.tmp.txt")})
        testing_support::write_file(db / name, "x");

    ScopedEnv d("ZELK_DATA_DIR", t.path().c_str());
    auto r = app::setup_app();
    ASSERT_TRUE(r) << r.error();
    for (const auto& name : {dead, running, own}) EXPECT_FALSE(fs::exists(db / name)) << name;
    EXPECT_TRUE(fs::exists(db / "school_students.json"));
    EXPECT_TRUE(fs::exists(db / "notes.tmp.txt"));
}

// One process per data root: a second start is refused with the text the shell tells apart,
// a data root of its own is not, and the first one's root is free again once it lets go.
TEST(SetupApp, ASecondProcessOnTheDataRootIsRefused) {
    TempDir first, other;
    ASSERT_TRUE(app::prepare_data_root(first.path()));
    // The child reports through its exit code: 0 when it got the root, 7 when it was refused as
    // already open by a text ending in the path, 1 for another failure. A child that did not exit
    // normally gives -1.
    auto in_a_second_process = [](const fs::path& root) {
        pid_t child = ::fork();
        if (child == 0) {
            db::store::release_store(root);  // what this process holds is not the child's
            auto r = app::prepare_data_root(root);
            ::_exit(r ? 0 : app::already_open(r.error()) && r.error().ends_with(root.string()) ? 7 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(in_a_second_process(first.path()), 7);
    EXPECT_EQ(in_a_second_process(other.path()), 0);
    db::store::release_store(first.path());
    EXPECT_EQ(in_a_second_process(first.path()), 0);
    // Both spellings lead to the same directory, so the id must follow the directory and not the
    // text of the path.
    EXPECT_EQ(app::instance_id(first.path()), app::instance_id(first.path() / "db" / ".."));
    EXPECT_NE(app::instance_id(first.path()), app::instance_id(other.path()));
}

}  // namespace
