// The web client's test reads the registered command names from web/data/commands.json;
// this keeps that list equal to the command table.
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/bridge.hpp"
#include "guards/world.hpp"

namespace {

TEST(CommandsList, WebListIsTheCommandTable) {
    const auto listed = guards::web_data("commands.json");
    ASSERT_TRUE(listed.is_array()) << "web/data/commands.json";

    std::vector<std::string> in_file;
    // An entry that is not a string becomes an empty name instead of being dropped, so the list
    // keeps its length and cannot pass for a shorter, correct one.
    for (const auto& n : listed.get_array()) in_file.emplace_back(n.is_string() ? n.get_string() : "");
    const auto registered = bridge::command_names();
    std::string added, removed;
    for (const auto& n : registered)
        if (std::find(in_file.begin(), in_file.end(), n) == in_file.end()) added += " " + n;
    for (const auto& n : in_file)
        if (!bridge::has_command(n)) removed += " " + n;
    // Vector equality also compares order and repeats, which the two difference texts do not: the
    // same names in another order fail with both texts empty, and the message then shows only the
    // command to run.
    EXPECT_TRUE(in_file == registered)
        << "web/data/commands.json is not the command table; run `make commands-list` and commit the file."
        << (added.empty() ? "" : "\n  registered but not listed:" + added)
        << (removed.empty() ? "" : "\n  listed but not registered:" + removed);
}

}  // namespace
