// Who may run each registered command: for every command, held to the access class it is
// registered with, the answer to a caller who is signed out, to a member of A without module
// rights (granted each of the command's modules alone, and granted every key that opens none
// of them), to a developer, to B's owner reaching for A's records, and to A's owner, with the
// arguments of guards::args_for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "access/departments.hpp"
#include "guards/arguments.hpp"
#include "guards/world.hpp"
#include "json/writer.hpp"
#include "support/answers.hpp"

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

using Kind = bridge::Access::Kind;

// Whether the matrix knows what each caller gets under the class: a kind added to
// bridge::Access fails every command of it until the matrix below is taught the kind.
bool known(bridge::Access access) {
    switch (access.kind()) {
        case Kind::open:
        case Kind::signed_in:
        case Kind::module:
        case Kind::owner:
        case Kind::admin:
        case Kind::developer: return true;
    }
    return false;
}

// What a member without a module class's modules is told: the class's own (first) module.
std::string module_refusal(bridge::Access access) {
    return "Access denied: you are not assigned the " + std::string(access.module()) + " module";
}

// Every key of the departments table (ids, access keys, page keys) whose expansion opens none
// of `modules`: a member holding them all may still run nothing of a class of those modules.
js::array keys_opening_none_of(const std::vector<std::string_view>& modules) {
    std::set<std::string> keys;
    for (const auto& d : admin::departments::table()) {
        keys.insert(d.id);
        keys.insert(d.accessKey);
        for (const auto& p : d.pages) keys.insert(p.moduleKey);
    }
    js::array out;
    for (const auto& k : keys) {
        const auto opened = admin::departments::expand_module_keys({k});
        const bool opens = std::ranges::any_of(modules, [&](std::string_view m) { return std::ranges::find(opened, m) != opened.end(); });
        if (!opens) out.emplace_back(k);
    }
    return out;
}

std::string shown(const bridge::Reply& r) { return (r.resolved ? "resolved " : "rejected ") + json::to_string(r.value); }

// ZELK_ACCESS_MATRIX_DUMP=<file> writes every answer the matrix sees, one line each, with what
// differs between two runs of one build masked (A's and B's ids by their names; fresh ids,
// numbers, times and the temporary folder), so that two builds' answers compare byte for byte.
std::string masked(std::string text) {
    static const auto names = World::get().names();
    for (const auto& [name, id] : names) {
        if (id.empty()) continue;
        for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + name.size()))
            text.replace(at, id.size(), name);
    }
    return testing_support::masked(std::move(text));
}

void observe(std::string_view command, std::string_view access, std::string_view caller, const bridge::Reply& r) {
    static const char* path = std::getenv("ZELK_ACCESS_MATRIX_DUMP");
    if (!path) return;
    static std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = masked(shown(r));
    out << command << '\t' << access << '\t' << caller << '\t' << text << '\n' << std::flush;
}

// ---- the table itself --------------------------------------------------------------------

TEST(AccessTable, ModuleKeysAreKeysThePagesGrant) {
    std::set<std::string> keys;
    for (const auto& d : admin::departments::table()) {
        keys.insert(d.id);
        keys.insert(d.accessKey);
        for (const auto& p : d.pages) keys.insert(p.moduleKey);
    }
    for (const auto& c : bridge::table().commands()) {
        if (c.access.kind() != Kind::module) continue;
        for (auto module : c.access.modules())
            EXPECT_TRUE(keys.contains(std::string(module)))
                << c.name << ": " << module << " of " << c.access.text() << " is no key of web/data/departments.json";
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
    const bridge::Access access = bridge::table().find(command)->access;
    ASSERT_TRUE(known(access)) << command << ": the guards do not know the class \"" << access.text() << "\"";
    const World& w = World::get();
    const js::object args = args_for(command);
    const bool gated = access.kind() != Kind::open && access.kind() != Kind::signed_in;
    const bool role_gated = access.kind() == Kind::developer || access.kind() == Kind::admin;
    SCOPED_TRACE(command + " " + json::to_string(args));

    {  // (a) nobody signed in
        DataRoot run(w);
        run.sign_out();
        const auto before = run.files();
        auto r = run.call(command, args);
        observe(command, access.text(), "signed-out", r);
        if (access.kind() == Kind::open) {
            EXPECT_FALSE(guards::access_refusal(r)) << "signed out: " << shown(r);
        } else if (access.empty_when_signed_out()) {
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
        observe(command, access.text(), "member", r);
        if (gated) {
            EXPECT_TRUE(guards::refused(r)) << "member without rights: " << shown(r);
            if (access.kind() == Kind::module) {
                EXPECT_EQ(guards::failure_text(r), module_refusal(access)) << "member without rights: " << shown(r);
            } else if (role_gated) {
                EXPECT_TRUE(guards::failure_text(r).starts_with("Only the organisation owner")) << "member: " << shown(r);
            }
            EXPECT_TRUE(run.files() == before) << "member without rights: the store changed";
        } else {
            EXPECT_FALSE(guards::access_refusal(r)) << "member: " << shown(r);
        }
    }
    if (access.kind() == Kind::module) {
        for (auto module : access.modules()) {  // (b') the same member granted exactly one of its modules
            DataRoot run(w);
            run.sign_in_member_with(js::array{js::value(module)});
            auto r = run.call(command, args);
            observe(command, access.text(), module == access.module() ? "member-granted" : "member-granted " + std::string(module), r);
            EXPECT_FALSE(guards::access_refusal(r)) << "member granted " << module << ": " << shown(r);
        }
        {  // (b+) and granted every key that opens none of its modules
            DataRoot run(w);
            run.sign_in_member_with(keys_opening_none_of(access.modules()));
            const auto before = run.files();
            auto r = run.call(command, args);
            observe(command, access.text(), "member-other-keys", r);
            EXPECT_EQ(guards::failure_text(r), module_refusal(access)) << "member with other keys: " << shown(r);
            EXPECT_TRUE(run.files() == before) << "member with other keys: the store changed";
        }
    }
    if (role_gated) {  // (b'') a member whose role is "developer"
        DataRoot run(w);
        run.sign_in(w.developerA);
        const auto before = run.files();
        auto r = run.call(command, args);
        observe(command, access.text(), "developer", r);
        if (access.kind() == Kind::developer) {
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
        observe(command, access.text(), "ownerB", r);
        for (const auto& m : w.markersA) {
            if (holds_text(args, m)) continue;  // an id B's owner sent may come back
            EXPECT_FALSE(holds_text(r.value, m)) << "B's owner was given A's " << m << ": " << shown(r);
        }
        if (names_a_record(args) && access.kind() != Kind::open) {
            EXPECT_TRUE(run.contents() == before) << "B's owner changed the store through A's ids: " << shown(r);
        } else if (gated) {
            EXPECT_FALSE(guards::access_refusal(r)) << "B's owner, on B's own records: " << shown(r);
        }
    }
    {  // (d) A's owner
        DataRoot run(w);
        run.sign_in(w.ownerA);
        auto r = run.call(command, args);
        observe(command, access.text(), "ownerA", r);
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
