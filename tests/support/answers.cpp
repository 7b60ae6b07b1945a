/*
 * Records command answers as tab-separated lines, with the parts that change from run to run
 * replaced by fixed marks. dump_answers_if_asked opens the output and then registers write_down
 * with the bridge, which masks the arguments and the reply and appends one line under g_lock.
 */
#include "support/answers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "bridge/bridge.hpp"
#include "json/writer.hpp"

namespace testing_support {

std::string masked(std::string text) {
    // Compiled once, at the first call. The masks run in this order, each over the result of the
    // one before. The word boundaries keep lengths exact: 1700000000000 becomes <ms>, while a
    // number of 12 or 14 digits stays.
    static const std::pair<std::regex, const char*> kFresh[] = {
        {std::regex(R"(\b[0-9a-f]{24}\b)"), "<id>"},
        {std::regex(R"(offline_[0-9]+_[0-9a-f]+)"), "<user>"},
        {std::regex(R"(zelk-test-[0-9]+(/run-[0-9]+)?)"), "<root>"},
        {std::regex(R"(zelk-hostile-[0-9]+)", std::regex::icase), "<hostile>"},
        {std::regex(R"(\bST[0-9]{2}[0-9a-f]{6}\b)"), "ST<n>"},
        {std::regex(R"(\bID-[0-9a-f]{8}\b)"), "ID-<n>"},
        {std::regex(R"re(\\"(iv|tag|data)\\":\\"[^\\]*\\")re"), "\\\"$1\\\":<sealed>"},
        {std::regex(R"re("(durationMs|latencyMs)":[0-9]+)re"), "\"$1\":<n>"},
        {std::regex(R"(127\.0\.0\.1:[0-9]+)"), "127.0.0.1:<port>"},
        {std::regex(R"(\b(ST|APP)[0-9]{6}[A-Z]\b)"), "$1<n>"},
        {std::regex(R"(\bFEE-[0-9A-F]{8}\b)"), "FEE-<n>"},
        {std::regex(R"(\bdev_[0-9a-f]{16}\b)"), "dev_<n>"},
        {std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?Z)"), "<time>"},
        {std::regex(R"(\b1[0-9]{12}\b)"), "<ms>"},
    };
    for (const auto& [pattern, mask] : kFresh) text = std::regex_replace(text, pattern, mask);
    return text;
}

namespace {

std::mutex g_lock;
std::ofstream* g_out = nullptr;

void write_down(std::string_view name, const boost::json::value& args, const bridge::Reply& reply) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // An answer given while no test is running gets "-" as its test name.
    std::string line = test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("-");
    line.append("\t").append(name).append("\t").append(masked(json::to_string(args)));
    line.append("\t").append(reply.resolved ? "resolved " : "rejected ").append(masked(json::to_string(reply.value)));
    // The line is built before locking, so the lock covers only the write and lines from several
    // threads do not mix.
    std::lock_guard lock(g_lock);
    *g_out << line << '\n' << std::flush;
}

}  // namespace

void dump_answers_if_asked(const char* program) {
    const char* folder = std::getenv("ZELK_ANSWERS_DUMP");
    if (!folder || !*folder) return;
    const auto file = std::filesystem::path(folder) / (std::filesystem::path(program).filename().string() + ".txt");
    // Opened before write_down is registered, because that function uses g_out without a null
    // check. An earlier file of the same name is emptied; the folder itself is not created.
    g_out = new std::ofstream(file, std::ios::binary | std::ios::trunc);
    bridge::watch_answers(write_down);
}

}  // namespace testing_support
