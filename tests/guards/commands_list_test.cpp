// The web client's test reads the registered command names from web/data/commands.json;
// this keeps that list equal to the command table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bridge/bridge.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;

TEST(CommandsList, WebListIsTheCommandTable) {
    const char* fixtures = std::getenv("ZELK_TEST_FIXTURES");
    ASSERT_NE(fixtures, nullptr) << "run through ctest (ZELK_TEST_FIXTURES names tests/fixtures)";
    const auto file = fs::path(fixtures).parent_path().parent_path() / "web" / "data" / "commands.json";
    boost::system::error_code ec;
    auto listed = boost::json::parse(testing_support::read_file(file), ec);
    ASSERT_FALSE(ec) << file << ": " << ec.message();
    ASSERT_TRUE(listed.is_array()) << file;

    std::vector<std::string> in_file;
    for (const auto& n : listed.get_array()) in_file.emplace_back(n.is_string() ? n.get_string() : "");
    const auto registered = bridge::command_names();
    std::string added, removed;
    for (const auto& n : registered)
        if (std::find(in_file.begin(), in_file.end(), n) == in_file.end()) added += " " + n;
    for (const auto& n : in_file)
        if (!bridge::has_command(n)) removed += " " + n;
    EXPECT_TRUE(in_file == registered)
        << "web/data/commands.json is not the command table; run `make commands-list` and commit the file."
        << (added.empty() ? "" : "\n  registered but not listed:" + added)
        << (removed.empty() ? "" : "\n  listed but not registered:" + removed);
}

}  // namespace
