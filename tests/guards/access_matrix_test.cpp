// Who may run each registered command: for every command, the answer to a caller who is
// signed out, to a member of A without module rights, to B's owner reaching for A's records,
// and to A's owner, with the arguments of guards::args_for.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "access/departments.hpp"
#include "guards/access_table.hpp"
#include "guards/arguments.hpp"
#include "guards/world.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;
using guards::DataRoot;
using guards::World;

bool holds_text(const js::value& v, std::string_view needle) {
    switch (v.kind()) {
        case js::kind::string: return std::string_view(v.get_string()).find(needle) != std::string_view::npos;
        case js::kind::array:
            return std::any_of(v.get_array().begin(), v.get_array().end(), [&](const js::value& e) { return holds_text(e, needle); });
        case js::kind::object:
            for (const auto& kv : v.get_object()) {
                if (std::string_view(kv.key()).find(needle) != std::string_view::npos || holds_text(kv.value(), needle))
                    return true;
            }
            return false;
        default: return false;
    }
}

// Whether the arguments name one of A's records (A's organisation itself included).
bool names_a_record(const js::object& args) {
    const World& w = World::get();
    for (const auto& id : {w.orgA, w.memberA.id, w.ownerA.id, w.classA, w.studentA, w.logA, w.userRequestA,
                           w.joinRequestA}) {
        if (holds_text(args, id)) return true;
    }
    return std::any_of(w.recordsA.begin(), w.recordsA.end(), [&](const auto& r) { return holds_text(args, r.second); });
}

using guards::args_for;
using guards::override_of;

std::optional<std::string_view> access_of(std::string_view command) {
    for (const auto& [name, access] : guards::kAccessTable)
        if (name == command) return access;
    return std::nullopt;
}

std::string shown(const bridge::Reply& r) { return (r.resolved ? "resolved " : "rejected ") + json::to_string(r.value); }

// ---- the table itself --------------------------------------------------------------------

TEST(AccessTable, ListsEveryRegisteredCommandOnce) {
    const auto names = bridge::command_names();
    for (const auto& name : names) {
        EXPECT_TRUE(access_of(name)) << "command " << name << " has no row in tests/guards/access_table.hpp: add "
                                     << "{\"" << name << "\", \"<class>\"} with <class> open, signed-in, "
                                     << "module:<key>, owner, admin or developer";
    }
    std::set<std::string_view> seen;
    std::string_view previous;
    for (const auto& [name, access] : guards::kAccessTable) {
        EXPECT_TRUE(bridge::has_command(name))
            << "tests/guards/access_table.hpp has a row for " << name << ", which is not a registered command";
        EXPECT_TRUE(seen.insert(name).second) << "two rows for " << name;
        EXPECT_LT(previous, name) << "rows out of order at " << name;
        previous = name;
        const bool known = access == "open" || access == "signed-in" || access == "owner" || access == "admin" ||
                           access == "developer" ||
                           (access.starts_with("module:") && access.size() > 7);
        EXPECT_TRUE(known) << name << ": unknown class \"" << access << "\"";
    }
}

TEST(AccessTable, ModuleKeysAreKeysThePagesGrant) {
    std::set<std::string> keys;
    for (const auto& d : admin::departments::table()) {
        keys.insert(d.id);
        keys.insert(d.accessKey);
        for (const auto& p : d.pages) keys.insert(p.moduleKey);
    }
    for (const auto& [name, access] : guards::kAccessTable) {
        if (!access.starts_with("module:")) continue;
        EXPECT_TRUE(keys.contains(std::string(access.substr(7))))
            << name << ": " << access << " is no key of web/data/departments.json";
    }
}

TEST(AccessTable, OverridesNameRegisteredCommands) {
    std::string unknown;
    EXPECT_TRUE(guards::overrides_name_commands(&unknown)) << "tests/guards/arguments.cpp sets arguments of "
                                                           << unknown << ", which is not a registered command";
}

// ---- every command against every caller ------------------------------------------------

class AccessMatrix : public ::testing::TestWithParam<std::string> {};

TEST_P(AccessMatrix, AnswersEachCaller) {
    const std::string& command = GetParam();
    const auto access = access_of(command);
    ASSERT_TRUE(access) << "no row for " << command << " in tests/guards/access_table.hpp";
    const World& w = World::get();
    const js::object args = args_for(command);
    const bool gated = *access != "open" && *access != "signed-in";
    SCOPED_TRACE(command + " " + json::to_string(args));

    {  // (a) nobody signed in
        DataRoot run(w);
        run.sign_out();
        const auto before = run.files();
        auto r = run.call(command, args);
        if (*access == "open") {
            EXPECT_FALSE(guards::access_refusal(r)) << "signed out: " << shown(r);
        } else if (std::ranges::find(guards::kEmptyWhenSignedOut, command) != std::end(guards::kEmptyWhenSignedOut)) {
            EXPECT_FALSE(guards::refused(r)) << "signed out: " << shown(r);
            EXPECT_TRUE(run.files() == before) << "signed out: the store changed";
        } else {
            EXPECT_TRUE(guards::refused(r) && guards::failure_text(r) == "Not signed in") << "signed out: " << shown(r);
            EXPECT_TRUE(run.files() == before) << "signed out: the store changed";
        }
    }
    {  // (b) a member of A without module rights
        DataRoot run(w);
        run.sign_in(w.memberA);
        const auto before = run.files();
        auto r = run.call(command, args);
        if (gated) {
            EXPECT_TRUE(guards::refused(r)) << "member without rights: " << shown(r);
            if (access->starts_with("module:")) {
                EXPECT_TRUE(guards::failure_text(r).starts_with("Access denied")) << "member without rights: " << shown(r);
            } else if (*access == "developer" || *access == "admin") {
                EXPECT_TRUE(guards::failure_text(r).starts_with("Only the organisation owner")) << "member: " << shown(r);
            }
            EXPECT_TRUE(run.files() == before) << "member without rights: the store changed";
        } else {
            EXPECT_FALSE(guards::access_refusal(r)) << "member: " << shown(r);
        }
    }
    if (access->starts_with("module:")) {  // (b') the same member granted exactly that module
        DataRoot run(w);
        run.sign_in(w.ownerA);
        js::array modules{js::value(access->substr(7))};
        auto granted = run.call("admin_update_user_modules_cmd",
                                js::object{{"input", js::object{{"userId", w.memberA.id}, {"allowedModules", modules}}}});
        ASSERT_FALSE(guards::refused(granted)) << shown(granted);
        run.sign_in(w.memberA);
        auto r = run.call(command, args);
        EXPECT_FALSE(guards::access_refusal(r)) << "member granted " << *access << ": " << shown(r);
    }
    if (*access == "developer" || *access == "admin") {  // (b'') a member whose role is "developer"
        DataRoot run(w);
        run.sign_in(w.developerA);
        const auto before = run.files();
        auto r = run.call(command, args);
        if (*access == "developer") {
            EXPECT_FALSE(guards::access_refusal(r)) << "developer: " << shown(r);
        } else {  // the code, not the organisation's administration
            EXPECT_TRUE(guards::refused(r) && guards::failure_text(r).starts_with("Only the organisation owner"))
                << "developer: " << shown(r);
            EXPECT_TRUE(run.files() == before) << "developer: the store changed";
        }
    }
    {  // (c) B's owner with A's record ids
        DataRoot run(w);
        run.sign_in(w.ownerB);
        const auto before = run.contents();
        auto r = run.call(command, args);
        for (const auto& m : w.markersA) {
            if (holds_text(args, m)) continue;  // an id B's owner sent may come back
            EXPECT_FALSE(holds_text(r.value, m)) << "B's owner was given A's " << m << ": " << shown(r);
        }
        if (names_a_record(args) && *access != "open") {
            EXPECT_TRUE(run.contents() == before) << "B's owner changed the store through A's ids: " << shown(r);
        } else if (gated) {
            EXPECT_FALSE(guards::access_refusal(r)) << "B's owner, on B's own records: " << shown(r);
        }
    }
    {  // (d) A's owner
        DataRoot run(w);
        run.sign_in(w.ownerA);
        auto r = run.call(command, args);
        const auto* o = override_of(command);
        if (o && !o->owner_failure.empty()) {
            EXPECT_EQ(guards::failure_text(r), o->owner_failure) << shown(r);
        } else {
            EXPECT_FALSE(guards::refused(r)) << "A's owner: " << shown(r);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, AccessMatrix, ::testing::ValuesIn(bridge::command_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
