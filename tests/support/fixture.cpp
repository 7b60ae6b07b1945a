/*
 * Gives a test its own data folder, environment and command entry, and undoes what it changed when
 * its objects go away. AppFixture builds the app state on a TempDir and prepares the data root
 * there; call sends a named command with its arguments as JSON text, and ok and rejected wrap it
 * with the outcome the test expects. collection and put go to the store directly, beside the
 * commands. A failed expectation is reported to GoogleTest and the helper still returns, so a test
 * goes on after it.
 */
#include "support/fixture.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>

#include "app/startup.hpp"
#include "bridge/channel.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"

namespace testing_support {

namespace fs = std::filesystem;

namespace {
// Tests look at files between calls: the store does its folding and reading ahead when a test
// asks for it (settle, fold), not on its own thread in between.
const bool kStoreInForeground = [] {
    db::store::tuning().background = false;
    return true;
}();
}  // namespace

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        auto p = fs::temp_directory_path() / ("zelk-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // create_directory gives false for a name that already exists, so the loop draws new
        // numbers until this call itself has made the folder.
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
}

TempDir::~TempDir() {
    // A store in it is this process's no longer, as when the program ends.
    db::store::release_store(path_);
    std::error_code ec;
    // A test may leave the folder without its write bit, which would stop the removal of what is
    // in it; the owner's rights are added back first. Errors go to ec, since a destructor must not
    // throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) {
        had_ = true;
        // Copied, because the text getenv points to may change with the setenv below.
        old_ = v;
    }
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

AppFixture::AppFixture() : app_(root_.path()) {
    auto r = app::prepare_data_root(root_.path());
    if (!r) ADD_FAILURE() << r.error();
}

bridge::Reply AppFixture::call(std::string_view name, const boost::json::value& args) {
    // Through text and the channel's reader, as the page's arguments arrive.
    return bridge::dispatch_text(app_, session_, name, json::to_string(args));
}

boost::json::value AppFixture::ok(std::string_view name, const boost::json::value& args) {
    auto r = call(name, args);
    EXPECT_TRUE(r.resolved) << name << " rejected: " << json::to_string(r.value);
    return r.value;
}

std::string AppFixture::rejected(std::string_view name, const boost::json::value& args) {
    auto r = call(name, args);
    EXPECT_FALSE(r.resolved) << name << " resolved: " << json::to_string(r.value);
    return r.value.is_string() ? std::string(r.value.get_string()) : json::to_string(r.value);
}

namespace {
bool set_immutable(const fs::path& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = false;
    // The present flags are read first so that the others stay as they were. Both calls fail on a
    // file system without such flags, and the result is then false.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
}  // namespace

Unwritable::Unwritable(const fs::path& path) : dir_(path) {
    // Without root only a directory can be locked (a file's mode does not stop a rename over it).
    if (::geteuid() != 0) ok_ = fs::is_directory(path) && ::chmod(path.c_str(), 0500) == 0;
    else ok_ = set_immutable(path, true);
}

Unwritable::~Unwritable() {
    if (!ok_) return;
    if (::geteuid() != 0) ::chmod(dir_.c_str(), 0700);
    else set_immutable(dir_, false);
}

boost::json::array AppFixture::collection(std::string_view name) {
    auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, name);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(boost::json::array{});
}

void AppFixture::put(std::string_view name, boost::json::array docs) {
    auto r = db::store::write_collection(app_.db_dir(), db::store::DB_NAME, name, std::move(docs));
    EXPECT_TRUE(r) << r.error();
}

fs::path AppFixture::file_of(std::string_view name) const {
    return app_.db_dir() / db::collections::collection_file(name);
}

ino_t AppFixture::inode(std::string_view name) const {
    struct stat st {};
    EXPECT_EQ(::stat(file_of(name).c_str(), &st), 0);
    return st.st_ino;
}

fs::path repository_file(std::string_view relative) {
    const char* fixtures = std::getenv("ZELK_TEST_FIXTURES");  // <repository>/tests/fixtures
    if (!fixtures) {
        ADD_FAILURE() << "ZELK_TEST_FIXTURES is not set";
        return {};
    }
    // Two steps up from the fixtures folder: with /r/tests/fixtures and web/a.json the answer is
    // /r/web/a.json.
    return fs::path(fixtures).parent_path().parent_path() / relative;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, std::string_view content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace testing_support
