#pragma once
// Shared test fixtures: a fresh data root per test, the two states, and calling a
// command by name the way the page does.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <string>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "bridge/bridge.hpp"
#include "store_util/app_state.hpp"

namespace testing_support {

// A temporary directory removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value nullptr: unset
    ~ScopedEnv();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// A raw 64-hex key, so most tests skip the pass-phrase derivation.
inline constexpr const char* kTestKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A data root prepared as start-up prepares it, with the states a command receives.
class AppFixture : public ::testing::Test {
protected:
    AppFixture();

    bridge::Reply call(std::string_view name, const boost::json::value& args = boost::json::object{});
    // Calls a command that must resolve, and gives its answer.
    boost::json::value ok(std::string_view name, const boost::json::value& args = boost::json::object{});
    // Calls a command that must reject, and gives the rejection text.
    std::string rejected(std::string_view name, const boost::json::value& args = boost::json::object{});

    // A stored collection as it is on disk, and a way to plant one (whole file).
    boost::json::array collection(std::string_view name);
    void put(std::string_view name, boost::json::array docs);
    std::filesystem::path file_of(std::string_view name) const;
    // The file's inode: a rewrite goes through a new file and a rename.
    ino_t inode(std::string_view name) const;

    TempDir root_;
    ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
    AppState app_;
    SessionState session_;
};

// Makes a directory refuse new files, or a file refuse being replaced, also for root (the
// immutable flag), until destroyed. ok() is false where that cannot be done (the file system
// lacks the flag; a file, for anyone but root, whose mode cannot stop a rename over it); tests
// then skip.
class Unwritable {
public:
    explicit Unwritable(const std::filesystem::path& path);
    ~Unwritable();
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    bool ok() const { return ok_; }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

// A file of the repository (`relative` to its top, "web/data/departments.cases.json"),
// found from ZELK_TEST_FIXTURES; an empty path, and a test failure, when that is not set.
std::filesystem::path repository_file(std::string_view relative);

// Reads a file whole.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view content);

}  // namespace testing_support
