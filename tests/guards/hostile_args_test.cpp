// Every registered command through bridge::dispatch with hostile arguments, as A's owner:
// each argument (and each field of a record argument) missing, null, of another type, a
// megabyte of text, nested 10,000 deep, with "__proto__" keys, control characters, climbing
// names, text that is not UTF-8 and numbers that are not finite; then seeded random mixes.
// No answer may be anything but a rejection text or the command's own answer form, no
// exception may escape, a number that is not finite is refused, whatever is stored opens
// again, and nothing outside the data root may change.
// ZELK_GUARDS_SEED=<n> repeats another run of the random mixes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>

#include "access/users.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "guards/arguments.hpp"
#include "guards/world.hpp"
#include "json/writer.hpp"
#include "support/command_args.hpp"

namespace {

namespace fs = std::filesystem;
namespace js = boost::json;
using guards::DataRoot;
using guards::World;

constexpr size_t kDepth = 10'000;
constexpr int kRandomMixes = 6;

uint64_t base_seed() {
    if (const char* s = std::getenv("ZELK_GUARDS_SEED")) return std::strtoull(s, nullptr, 10);
    return 20240601;
}

// A place outside the data root that hostile names aim at.
std::string escape_dir() { return "/tmp/zelk-hostile-" + std::to_string(::getpid()); }

js::value nested_arrays(size_t depth) {
    js::value v = js::array{};
    for (size_t i = 1; i < depth; ++i) {
        js::array outer;
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    return v;
}

js::value nested_objects(size_t depth) {
    js::value v = js::object{};
    for (size_t i = 1; i < depth; ++i) {
        js::object outer;
        outer["a"] = std::move(v);
        v = std::move(outer);
    }
    return v;
}

// The values every argument and field meets, whatever it expects.
const std::vector<std::pair<std::string, js::value>>& hostile_values() {
    static const auto values = [] {
        std::vector<std::pair<std::string, js::value>> v;
        const double inf = std::numeric_limits<double>::infinity();
        v.emplace_back("null", nullptr);
        v.emplace_back("1 MB of text", js::value(std::string(1 << 20, 'a')));
        v.emplace_back("arrays 10,000 deep", nested_arrays(kDepth));
        v.emplace_back("objects 10,000 deep", nested_objects(kDepth));
        v.emplace_back("__proto__ keys", js::object{{"__proto__", js::object{{"polluted", true}}},
                                                    {"constructor", js::object{{"prototype", js::object{{"polluted", true}}}}}});
        v.emplace_back("control characters", js::value(std::string("a\0b\x01\x1f\x7f\n\r\t\x1b[31m", 15)));
        v.emplace_back("climbing name", js::value("../../../../../../../../.." + escape_dir() + "/climbed"));
        v.emplace_back("climbing name to a sibling", js::value("../outside/sentinel.txt"));
        v.emplace_back("climbing name, back slashes", js::value("..\\..\\outside\\x"));
        v.emplace_back("absolute name", js::value(escape_dir() + "/absolute"));
        v.emplace_back("dots", js::value(".."));
        v.emplace_back("not UTF-8", js::value(std::string("\xff\xfe\xed\xa0\x80 \xc0\xaf")));
        v.emplace_back("NaN", std::nan(""));
        v.emplace_back("infinity", inf);
        v.emplace_back("minus infinity", -inf);
        v.emplace_back("largest double", std::numeric_limits<double>::max());
        v.emplace_back("minus zero", -0.0);
        v.emplace_back("smallest integer", std::numeric_limits<int64_t>::min());
        v.emplace_back("largest unsigned", std::numeric_limits<uint64_t>::max());
        v.emplace_back("minus one", -1);
        v.emplace_back("fraction", 1.5);
        v.emplace_back("true", true);
        v.emplace_back("empty text", "");
        v.emplace_back("text", "x");
        v.emplace_back("empty list", js::array{});
        v.emplace_back("list of junk", js::array{nullptr, 1, "x", js::array{}, js::object{}});
        v.emplace_back("empty map", js::object{});
        v.emplace_back("extended JSON wrapper", js::object{{"$oid", "zz"}});
        v.emplace_back("map of hostile keys", js::object{{"", 1}, {std::string("\0", 1), 2}, {"$where", "1"},
                                                          {"a.b", 3}, {"../x", 4}, {"_id", js::object{{"$oid", "zz"}}}});
        return v;
    }();
    return values;
}

const js::value& pick(std::mt19937_64& rng) {
    const auto& v = hostile_values();
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)].second;
}

struct Case {
    std::string what;
    js::value args;
    bool non_finite = false;  // a number that is not finite: refused, whatever the command (S14)
};

bool is_non_finite(const js::value& v) { return v.is_double() && !std::isfinite(v.get_double()); }

std::vector<Case> cases_for(const testing_support::CommandShape& shape, const js::object& valid, uint64_t seed) {
    std::vector<Case> out;
    // The arguments themselves not a map.
    for (const auto& whole : {js::value(nullptr), js::value(js::array{js::value(valid)}), js::value("x"), js::value(7)})
        out.push_back({"arguments " + bridge::describe(whole), whole});

    auto with = [&](std::string_view key, const js::value& v) {
        js::object a = valid;
        a[key] = v;
        return a;
    };
    for (const auto& spec : shape.args) {
        js::object missing = valid;
        missing.erase(spec.key);
        out.push_back({spec.key + " missing", missing});
        for (const auto& [name, v] : hostile_values())
            out.push_back({spec.key + " " + name, with(spec.key, v), is_non_finite(v)});

        // Inside a record or a JSON map the command accepts: each field, and hostile extra keys.
        const auto* record = valid.if_contains(spec.key) ? valid.at(spec.key).if_object() : nullptr;
        if (!record) continue;
        std::vector<std::string> fields;
        for (const auto& kv : *record) fields.emplace_back(kv.key());
        for (const auto& f : spec.fields)
            if (!record->contains(f.name)) fields.push_back(f.name);
        for (const auto& field : fields) {
            js::object r = *record;
            r.erase(field);
            out.push_back({spec.key + "." + field + " missing", with(spec.key, r)});
            for (const auto& [name, v] : hostile_values()) {
                js::object changed = *record;
                changed[field] = v;
                out.push_back({spec.key + "." + field + " " + name, with(spec.key, changed), is_non_finite(v)});
            }
        }
        js::object extra = *record;
        for (const auto& kv : hostile_values().back().second.as_object()) extra[kv.key()] = kv.value();
        extra["__proto__"] = js::object{{"polluted", true}};
        out.push_back({spec.key + " with hostile keys", with(spec.key, extra)});
    }

    // Seeded mixes: several arguments and fields hostile at once.
    std::mt19937_64 rng(seed);
    for (int i = 0; i < kRandomMixes; ++i) {
        js::object a = valid;
        for (auto& kv : a) {
            if (rng() % 2) {
                kv.value() = pick(rng);
            } else if (auto* o = kv.value().if_object()) {
                for (auto& f : *o)
                    if (rng() % 2) f.value() = pick(rng);
            }
        }
        if (rng() % 2) a["unexpected"] = pick(rng);
        out.push_back({"random mix " + std::to_string(i) + " of seed " + std::to_string(seed), a});
    }
    return out;
}

// Every path under `dir` and the bytes of its files.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? testing_support::read_file(e.path()) : "";
    }
    return out;
}

size_t total_calls = 0;

class CountCalls : public ::testing::Environment {
    void TearDown() override {
        if (total_calls) std::printf("hostile arguments: %zu calls\n", total_calls);
    }
};
const auto* const count_calls = ::testing::AddGlobalTestEnvironment(new CountCalls);

class HostileArguments : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileArguments, AnswerInTheirFormAndStayInTheDataRoot) {
    const std::string& command = GetParam();
    const World& w = World::get();
    testing_support::TempDir cage;
    fs::create_directories(cage.path() / "outside");
    testing_support::write_file(cage.path() / "outside" / "sentinel.txt", "sentinel");
    const auto outside = tree(cage.path() / "outside");
    DataRoot run(w, cage.path() / "data");
    run.sign_in(w.ownerA);

    const auto shape = testing_support::discover_shape(command);
    const js::object valid = guards::args_for(command);
    // The command's own answer form, from a call it accepts.
    const bool envelope = [&] {
        auto r = run.call(command, valid);
        return r.resolved && guards::is_envelope(r.value);
    }();

    const uint64_t seed = base_seed() ^ std::hash<std::string>{}(command);
    size_t calls = 0;
    for (const auto& c : cases_for(shape, valid, seed)) {
        run.sign_in(w.ownerA);  // a case may have signed out or in as someone else
        auto r = run.call(command, c.args);
        ++calls;
        ++total_calls;
        if (c.non_finite) {
            EXPECT_TRUE(guards::refused(r))
                << c.what << ": a number that is not finite was taken: " << json::to_string(r.value).substr(0, 300);
        }
        if (!r.resolved) {
            EXPECT_TRUE(r.value.is_string() && !r.value.get_string().empty())
                << c.what << ": a rejection that is no text: " << json::to_string(r.value);
        } else if (envelope) {
            bool ok = guards::is_envelope(r.value);
            if (ok && !r.value.get_object().begin()->value().get_bool()) {
                const auto* e = r.value.get_object().if_contains("error");
                ok = e && e->is_string();
            }
            EXPECT_TRUE(ok) << c.what << ": not an answer of the command's form: "
                            << json::to_string(r.value).substr(0, 300);
        }
    }
    // Whatever was stored opens again.
    for (const auto& e : fs::directory_iterator(run.app.db_dir())) {
        const auto name = e.path().filename().string();
        if (!name.ends_with(".json")) continue;  // the store's own log and temporary files
        const auto aad = std::string(db::store::DB_NAME) + ":" + name;
        auto docs = db::crypto::parse_collection_content(testing_support::read_file(e.path()), aad);
        EXPECT_TRUE(docs) << name << " no longer opens: " << docs.error();
    }
    auto accounts = auth::users::load_users(run.app.secrets_dir());
    EXPECT_TRUE(accounts) << "the account file no longer opens: " << accounts.error();
    EXPECT_TRUE(tree(cage.path() / "outside") == outside) << "a file outside the data root changed";
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(cage.path())) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"data", "outside"})) << "a file was made beside the data root";
    EXPECT_FALSE(fs::exists(escape_dir())) << "a climbing or absolute name reached " << escape_dir();
    RecordProperty("calls", static_cast<int>(calls));
}

INSTANTIATE_TEST_SUITE_P(Commands, HostileArguments, ::testing::ValuesIn(bridge::command_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
