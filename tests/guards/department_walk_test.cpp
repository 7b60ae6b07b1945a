// The navigation model walked natively: for each key of the table alone (a department's or a
// page's), every page the key opens (web/data/departments.json, expanded as the module check
// expands it) and every command that page calls (web/data/page-commands.json, which the
// window's walk in web/e2e/departments.test.mjs holds to what the pages ask for) answers that
// member without an access refusal. And the other way round: a command whose class names
// several modules names only the modules of pages that call it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "access/departments.hpp"
#include "guards/arguments.hpp"
#include "guards/world.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;
using Kind = bridge::Access::Kind;

const js::object& lists() {
    static const js::value file = guards::web_data("page-commands.json");
    static const js::object empty;
    return file.is_object() ? file.get_object() : empty;
}

std::vector<std::string> texts(const js::value* list) {
    std::vector<std::string> out;
    if (list && list->is_array())
        for (const auto& v : list->get_array()) out.emplace_back(v.is_string() ? v.get_string() : "");
    return out;
}

// The dashboard's figures and charts, each with the command it reads and the page whose
// opening it follows.
std::vector<std::pair<std::string, std::string>> dashboard_reads() {
    static const js::value table = guards::web_data("dashboard-figures.json");
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* part : {"figures", "charts"}) {
        const auto* list = table.is_object() ? table.get_object().if_contains(part) : nullptr;
        for (const auto& v : list && list->is_array() ? list->get_array() : js::array{}) {
            const auto* command = v.is_object() ? v.get_object().if_contains("command") : nullptr;
            if (command && command->is_string())
                out.emplace_back(std::string(command->get_string()), std::string(v.at("path").as_string()));
        }
    }
    return out;
}

// The commands a page calls for a member who opens `opened`, with those of the frame every
// page is shown in.
std::vector<std::string> commands_of(std::string_view path, const std::set<std::string>& opened = {}) {
    auto out = texts(lists().if_contains("frame"));
    if (const auto* pages = lists().if_contains("pages"); pages && pages->is_object()) {
        const auto own = texts(pages->get_object().if_contains(path));
        out.insert(out.end(), own.begin(), own.end());
    }
    if (path == "/dashboard") {
        for (const auto& [command, page] : dashboard_reads())
            if (opened.contains(page)) out.push_back(command);
    }
    return out;
}

// Every key of the table a member's list may hold: the departments' ids and access keys (the
// administration page grants these; an approved member starts with "dashboard") and the
// pages' keys.
std::vector<std::string> table_keys() {
    std::set<std::string> out;
    for (const auto& d : admin::departments::table()) {
        out.insert(d.id);
        out.insert(d.accessKey);
        for (const auto& p : d.pages) out.insert(p.moduleKey);
    }
    return {out.begin(), out.end()};
}

// The pages a member holding only `key` opens, as the pages decide it: a page key among the
// expanded keys, or one every member opens; the administration page's key opens nothing.
std::set<std::string> pages_opened_by(const std::string& key) {
    const auto opened = admin::departments::expand_module_keys({key});
    std::set<std::string> out;
    for (const auto& d : admin::departments::table()) {
        for (const auto& p : d.pages) {
            const bool always = p.moduleKey == "dashboard" || p.moduleKey == "settings" || p.moduleKey == "profile";
            if (p.moduleKey != "admin" && (always || std::ranges::find(opened, p.moduleKey) != opened.end()))
                out.insert(p.path);
        }
    }
    return out;
}

TEST(DepartmentWalk, EveryPageHasAListOfRegisteredCommands) {
    const auto* pages = lists().if_contains("pages");
    ASSERT_TRUE(pages && pages->is_object()) << "web/data/page-commands.json has no \"pages\"";
    std::set<std::string> paths;
    for (const auto& d : admin::departments::table())
        for (const auto& p : d.pages) paths.insert(p.path);
    for (const auto& path : paths) EXPECT_TRUE(pages->get_object().contains(path)) << path << " has no list";
    for (const auto& kv : pages->get_object()) {
        EXPECT_TRUE(paths.contains(std::string(kv.key()))) << kv.key() << " is no page of web/data/departments.json";
        for (const auto& name : commands_of(kv.key())) EXPECT_TRUE(bridge::has_command(name)) << kv.key() << ": " << name;
    }
}

TEST(DepartmentWalk, EachKeyAloneRunsTheCommandsOfThePagesItOpens) {
    const guards::World& w = guards::World::get();
    for (const auto& key : table_keys()) {
        guards::DataRoot run(w);
        run.sign_in_member_with(js::array{js::value(key)});
        const auto opened = pages_opened_by(key);
        for (const auto& path : opened) {
            for (const auto& name : commands_of(path, opened)) {
                const auto access = bridge::table().find(name)->access;
                // The owner's, an admin's and a developer's commands are no module's: the
                // pages ask for them only for those, and the matrix holds them.
                if (access.kind() != Kind::module && access.kind() != Kind::signed_in && access.kind() != Kind::open) continue;
                auto r = run.call(name, guards::args_for(name));
                EXPECT_FALSE(guards::access_refusal(r))
                    << "\"" << key << "\" opens " << path << ", which calls " << name << " (" << access.text()
                    << "): " << json::to_string(r.value);
            }
        }
    }
}

// A member approved with no department holds "dashboard" alone: no assignment. It opens the
// always-open pages only, and every other page's own commands refuse it.
TEST(DepartmentWalk, AMemberWithoutAssignmentsRunsOnlyTheAlwaysOpenPages) {
    const auto opened = pages_opened_by("dashboard");
    EXPECT_EQ(opened, (std::set<std::string>{"/dashboard", "/profile", "/settings"}));
    std::set<std::string> open_commands;
    for (const auto& path : opened)
        for (const auto& name : commands_of(path, opened)) open_commands.insert(name);
    const guards::World& w = guards::World::get();
    guards::DataRoot run(w);
    run.sign_in_member_with(js::array{"dashboard"});
    int refused = 0;
    for (const auto& path : {"/reports", "/communications", "/notifications", "/fees", "/school"}) {
        for (const auto& name : commands_of(path)) {
            if (open_commands.contains(name) || bridge::table().find(name)->access.kind() != Kind::module) continue;
            auto r = run.call(name, guards::args_for(name));
            EXPECT_TRUE(guards::access_refusal(r)) << path << " calls " << name << ": " << json::to_string(r.value);
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(DepartmentWalk, AClassOfSeveralModulesNamesOnlyPagesThatCallIt) {
    std::map<std::string, std::set<std::string>> page_keys_of;  // command -> keys of the pages calling it
    for (const auto& d : admin::departments::table())
        for (const auto& p : d.pages)
            for (const auto& name : commands_of(p.path)) page_keys_of[name].insert(p.moduleKey);
    for (const auto& c : bridge::table().commands()) {
        const auto modules = c.access.modules();
        if (c.access.kind() != Kind::module || modules.size() < 2) continue;
        for (auto module : std::span(modules).subspan(1))
            EXPECT_TRUE(page_keys_of[c.name].contains(std::string(module)))
                << c.name << " (" << c.access.text() << ") names " << module << ", but no page of that key calls it";
    }
}

}  // namespace
