/*
 * Finds out what a command reads by running it again and again, then builds arguments from what
 * was found. discover_shape feeds each traced read back as a placeholder value until a round adds
 * nothing, and valid_args turns the resulting shape into one arguments object, letting the
 * caller's pick override placeholders.
 */
#include "support/command_args.hpp"

#include <algorithm>

#include "app/startup.hpp"
#include "bridge/bridge.hpp"
#include "support/fixture.hpp"

namespace testing_support {

namespace js = boost::json;

namespace {

bool optional_kind(std::string_view kind) { return kind.starts_with("opt_"); }

}  // namespace

// Later readers do not count: kinds of "opt_text" then "text" is not required. Neither is an
// argument known only through its fields, whose kinds are empty.
bool ArgSpec::required() const { return !kinds.empty() && !optional_kind(kinds.front()); }

std::string ArgSpec::form() const {
    // A structured reader says more than "any JSON value": a record is also read as JSON
    // to check its length, a filter record as JSON once it passed.
    for (const auto& k : kinds) {
        // Drops the four characters of "opt_", so "opt_count" gives "count". With kinds "json"
        // then "record" the loop passes over the first and answers "record".
        std::string_view base = optional_kind(k) ? std::string_view(k).substr(4) : std::string_view(k);
        if (base != "json") return std::string(base);
    }
    return "json";
}

// The pointer leads into args and holds only while that vector is unchanged; an unknown key gives
// null.
const ArgSpec* CommandShape::find(std::string_view key) const {
    for (const auto& a : args)
        if (a.key == key) return &a;
    return nullptr;
}

js::value placeholder(std::string_view kind) {
    if (optional_kind(kind)) kind = kind.substr(4);
    if (kind == "text") return "x";
    if (kind == "number" || kind == "count" || kind == "int64") return kind == "int64" ? js::value(0) : js::value(1);
    if (kind == "boolean") return false;
    if (kind == "list" || kind == "texts") return js::array{};
    if (kind == "records") return js::array{js::object{}};
    return js::object{};  // record, json
}

CommandShape discover_shape(std::string_view command) {
    CommandShape shape{std::string(command), {}};
    // Declared before app and session, so it is destroyed after them and the folder outlives its
    // users.
    TempDir root;
    ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", kTestKey);
    (void)app::prepare_data_root(root.path());
    AppState app(root.path());
    SessionState session;

    js::object args;
    // A refused read can hide the ones after it, hence the rounds. For example, round one meets
    // the record "input" and supplies {}, round two meets its text field "name" and supplies "x",
    // and round three adds nothing and ends the loop. The limit of 64 stops a command that keeps
    // asking for new names.
    for (int round = 0; round < 64; ++round) {
        bridge::ArgTrace trace;
        (void)bridge::dispatch(app, session, command, args);
        bool grew = false;
        for (const auto& r : trace.reads()) {
            auto it = std::find_if(shape.args.begin(), shape.args.end(), [&](const ArgSpec& a) { return a.key == r.key; });
            if (it == shape.args.end()) {
                shape.args.push_back(ArgSpec{r.key, {}, {}});
                // push_back may move the elements, so the iterator is taken anew.
                it = shape.args.end() - 1;
            }
            if (r.field.empty()) {
                if (std::find(it->kinds.begin(), it->kinds.end(), r.kind) == it->kinds.end())
                    it->kinds.emplace_back(r.kind);
                // The first reader's placeholder stays; a later reader of another kind is noted in
                // kinds but does not replace the value.
                if (!args.contains(r.key)) {
                    args[r.key] = placeholder(r.kind);
                    grew = true;
                }
                continue;
            }
            auto f = std::find_if(it->fields.begin(), it->fields.end(), [&](const ArgField& x) { return x.name == r.field; });
            if (f == it->fields.end()) it->fields.push_back(ArgField{r.field, std::string(r.kind)});
            // The field lives in the record, or in the first record of a list of them.
            js::value& holder = args[r.key];
            // If the argument holds neither an object nor a list starting with one, record stays
            // null: the field is noted in the shape but no value is supplied, and the round does
            // not count as grown.
            js::object* record = holder.if_object();
            if (auto* list = holder.if_array(); list && !list->empty()) record = (*list)[0].if_object();
            if (record && !record->contains(r.field)) {
                (*record)[r.field] = placeholder(r.kind);
                grew = true;
            }
        }
        if (!grew) break;
    }
    return shape;
}

js::object valid_args(const CommandShape& shape, const ValuePick& pick) {
    js::object out;
    for (const auto& a : shape.args) {
        auto chosen = pick ? pick(a.key, {}) : std::nullopt;
        // An optional argument with fields is kept for now, since pick may name one of them; it is
        // dropped further down if its record stays empty.
        if (!chosen && !a.required() && a.fields.empty()) continue;
        js::value v = chosen ? *chosen : placeholder(a.form());
        // A value picked for the whole argument wins, and its fields are then not asked for.
        if (!chosen && !a.fields.empty()) {
            js::object record;
            for (const auto& f : a.fields) {
                auto fv = pick ? pick(a.key, f.name) : std::nullopt;
                if (!fv && optional_kind(f.kind)) continue;
                record[f.name] = fv ? *fv : placeholder(f.kind);
            }
            if (record.empty() && !a.required()) continue;
            v = a.form() == "records" ? js::value(js::array{record}) : js::value(record);
        }
        out[a.key] = std::move(v);
    }
    return out;
}

}  // namespace testing_support
