/*
 * Holds the table of named commands and runs one call at a time through it, turning the outcome
 * into a reply that is either a value or an error message. A table must be installed first;
 * dispatch then looks the command up, checks how deep the arguments nest, and hands its adapter a
 * Call over them. The adapter pulls typed arguments out of the Call, whose readers throw ArgError
 * on a bad one, and that exception becomes a rejected reply. Saves made meanwhile are gathered in
 * one store unit and finished before the reply leaves.
 */
#include "bridge/bridge.hpp"

#include "db/crypto.hpp"
#include "db/store.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bridge/channel.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"

namespace bridge {

namespace {

// For key "page" and command "show" the text starts "invalid args `page` for command `show`: " and
// ends with the reason.
std::string join_msg(std::string_view key, std::string_view command, std::string_view reason) {
    std::string m = "invalid args `";
    m.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return m;
}

}  // namespace

// Names a value's type, and for scalars its content, so that it can follow "invalid type: " in a
// message. Arrays and objects give one word only, which keeps the message short however large the
// argument is.
std::string describe(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return std::string("boolean `") + (v.get_bool() ? "true" : "false") + "`";
        case boost::json::kind::int64: return "integer `" + std::to_string(v.get_int64()) + "`";
        case boost::json::kind::uint64: return "integer `" + std::to_string(v.get_uint64()) + "`";
        case boost::json::kind::double_: {
            double d = v.get_double();
            // NaN and the infinities have no JSON spelling, so they are worded here before
            // format_double is reached.
            if (std::isnan(d)) return "floating point `NaN`";
            if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
            return "floating point `" + json::format_double(d) + "`";
        }
        case boost::json::kind::string: return "string " + json::to_string(v);
        case boost::json::kind::array: return "sequence";
        case boost::json::kind::object: return "map";
    }
    return "value";
}

Reply resolve(boost::json::value v) { return Reply{true, std::move(v)}; }
Reply reject(std::string message) { return Reply{false, boost::json::value(std::move(message))}; }

// ---- argument readers -------------------------------------------------------------

namespace {
// One per thread: a trace sees only the reads made on the thread that created it.
thread_local ArgTrace* current_trace = nullptr;
}  // namespace

// Traces nest as a stack. The newest one receives the reads and its destructor puts the previous
// one back, so they must be destroyed in reverse order of creation, on the same thread.
ArgTrace::ArgTrace() : outer_(current_trace) { current_trace = this; }
ArgTrace::~ArgTrace() { current_trace = outer_; }

void ArgTrace::note(std::string_view key, std::string_view field, std::string_view kind) {
    // Key and field are copied, but kind is stored as a view, so it has to outlive the trace; the
    // readers here pass string literals.
    if (current_trace) current_trace->reads_.push_back({std::string(key), std::string(field), kind});
}

const boost::json::value* Call::find(std::string_view key) const {
    // Arguments that are not an object count as having no keys: optional readers then give nothing
    // and required ones report the key as missing.
    if (!args_.is_object()) return nullptr;
    return args_.get_object().if_contains(key);
}

// Only absence fails here. A key present with null is returned, and the typed reader then refuses
// it as "invalid type: null".
const boost::json::value& Call::required(std::string_view key) const {
    const auto* v = find(key);
    if (!v) {
        std::string reason = "command ";
        reason.append(name_).append(" missing required key ").append(key);
        throw ArgError{join_msg(key, name_, reason)};
    }
    return *v;
}

// Leaves only by throwing; readers such as opt_count rely on that and have no return after it.
void Call::mismatch(std::string_view key, const boost::json::value& found, std::string_view expected) const {
    std::string reason = "invalid type: " + describe(found) + ", expected ";
    reason.append(expected);
    throw ArgError{join_msg(key, name_, reason)};
}

void Call::fail_arg(std::string_view key, std::string_view message) const {
    throw ArgError{join_msg(key, name_, message)};
}

std::string Call::text(std::string_view key) const {
    // Noted before the lookup, so a trace also holds reads that go on to fail.
    ArgTrace::note(key, {}, "text");
    const auto& v = required(key);
    if (!v.is_string()) mismatch(key, v, "a string");
    return std::string(v.get_string());
}

std::optional<std::string> Call::opt_text(std::string_view key) const {
    ArgTrace::note(key, {}, "opt_text");
    const auto* v = find(key);
    // An absent key and an explicit null mean the same to the optional readers; a value of the
    // wrong type is still an error, not an empty result.
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) mismatch(key, *v, "a string");
    return std::string(v->get_string());
}

// Walked without recursion: an argument may be nested deeper than the stack would allow.
const boost::json::value& Call::finite(std::string_view key, const boost::json::value& v) const {
    // The pointers refer into the argument itself, so nothing is copied. The last child is taken
    // first: with several non-finite numbers the message names the one met first in that order.
    std::vector<const boost::json::value*> todo{&v};
    while (!todo.empty()) {
        const auto* at = todo.back();
        todo.pop_back();
        if (at->is_double() && !std::isfinite(at->get_double())) {
            throw ArgError{join_msg(key, name_, "invalid value: " + describe(*at) + ", expected a finite number")};
        } else if (at->is_array()) {
            for (const auto& e : at->get_array()) todo.push_back(&e);
        } else if (at->is_object()) {
            for (const auto& kv : at->get_object()) todo.push_back(&kv.value());
        }
    }
    // Hands back the value it was given, so that a reader can check and use it in one expression.
    return v;
}

boost::json::value Call::json(std::string_view key) const {
    ArgTrace::note(key, {}, "json");
    return finite(key, required(key));
}

std::string Call::base64(std::string_view key) const {
    // Goes through text(), so a missing or non-string argument fails there, and a trace shows the
    // read as "text".
    auto bytes = db::crypto::base64_decode(text(key));
    if (!bytes) fail_arg(key, bytes.error());
    return std::move(*bytes);
}

boost::json::value Call::json_base64(std::string_view key) const {
    auto v = read_args(base64(key), name_);
    // The parser was given the command's name and its error is thrown as it stands, without the
    // usual prefix from join_msg.
    if (!v) throw ArgError{std::move(v.error())};
    finite(key, *v);
    return std::move(*v);
}

double Call::number(std::string_view key) const {
    ArgTrace::note(key, {}, "number");
    const auto& v = required(key);
    auto d = json::number_value(v);
    if (!d) mismatch(key, v, "a finite f64");
    return *d;
}

std::optional<double> Call::opt_number(std::string_view key) const {
    ArgTrace::note(key, {}, "opt_number");
    const auto* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    auto d = json::number_value(*v);
    if (!d) mismatch(key, *v, "a finite f64");
    return d;
}

bool Call::boolean(std::string_view key) const {
    ArgTrace::note(key, {}, "boolean");
    const auto& v = required(key);
    if (!v.is_bool()) mismatch(key, v, "a boolean");
    return v.get_bool();
}

std::optional<uint64_t> Call::opt_count(std::string_view key) const {
    ArgTrace::note(key, {}, "opt_count");
    const auto* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    // A count may be held as unsigned or signed: 5 passes in either form and -1 is refused as an
    // invalid value. A double, even 5.0, falls through to the mismatch.
    if (v->is_uint64()) return v->get_uint64();
    if (v->is_int64()) {
        if (v->get_int64() < 0) {
            std::string reason = "invalid value: " + describe(*v) + ", expected u64";
            throw ArgError{join_msg(key, name_, reason)};
        }
        return static_cast<uint64_t>(v->get_int64());
    }
    mismatch(key, *v, "u64");
}

boost::json::array Call::list(std::string_view key) const {
    ArgTrace::note(key, {}, "list");
    const auto& v = required(key);
    if (!v.is_array()) mismatch(key, v, "a sequence");
    return finite(key, v).get_array();
}

namespace {
// Accepts a record as an object, returned with whatever keys it has, or as an array of values in
// field order. With fields a, b, c the array [1, 2] becomes {"a": 1, "b": 2}; c stays absent, so
// the caller must cope with missing fields. Four elements would be refused.
boost::json::object record_from(const Call& c, std::string_view key, const boost::json::value& v,
                                std::initializer_list<std::string_view> fields, std::string_view type) {
    const std::string named = type.empty() ? std::string() : "struct " + std::string(type);
    if (v.is_object()) return v.get_object();
    if (v.is_array()) {
        const auto& a = v.get_array();
        if (a.size() > fields.size()) {
            std::string reason = "invalid length " + std::to_string(a.size()) + ", expected " +
                                 (named.empty() ? std::string("struct") : named) + " with " +
                                 std::to_string(fields.size()) + " elements";
            c.fail_arg(key, reason);
        }
        boost::json::object o;
        size_t i = 0;
        for (auto f : fields) {
            if (i >= a.size()) break;
            o[f] = a[i++];
        }
        return o;
    }
    c.fail_arg(key, "invalid type: " + describe(v) + ", expected " + (named.empty() ? std::string("a map") : named));
}
}  // namespace

boost::json::object Call::record(std::string_view key, std::initializer_list<std::string_view> fields,
                                 std::string_view type) const {
    ArgTrace::note(key, {}, "record");
    const auto& v = required(key);
    return record_from(*this, key, finite(key, v), fields, type);
}

std::optional<boost::json::object> Call::opt_record(std::string_view key,
                                                    std::initializer_list<std::string_view> fields,
                                                    std::string_view type) const {
    ArgTrace::note(key, {}, "opt_record");
    const auto* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return record_from(*this, key, finite(key, *v), fields, type);
}

std::vector<boost::json::object> Call::records(std::string_view key,
                                               std::initializer_list<std::string_view> fields) const {
    ArgTrace::note(key, {}, "records");
    const auto& v = required(key);
    if (!v.is_array()) mismatch(key, v, "a sequence");
    // One walk covers the whole list, so the elements need no check of their own below. A single
    // element of the wrong shape fails the entire argument.
    finite(key, v);
    std::vector<boost::json::object> out;
    for (const auto& e : v.get_array()) out.push_back(record_from(*this, key, e, fields, {}));
    return out;
}

// ---- the table ----------------------------------------------------------------------

void Table::add(std::string_view name, Access access, Adapter adapter) {
    entries_.push_back(Command{std::string(name), access, adapter});
}

// Sorting serves twice: find() searches by halves and needs the order, and equal names become
// neighbours, so comparing each entry with the one before finds every duplicate. A duplicate stops
// the program.
void Table::seal() {
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (size_t i = 1; i < entries_.size(); ++i) {
        if (entries_[i].name == entries_[i - 1].name) {
            std::fprintf(stderr, "duplicate command %s\n", entries_[i].name.c_str());
            std::abort();
        }
    }
}

const Command* Table::find(std::string_view name) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const auto& e, std::string_view n) { return e.name < n; });
    // lower_bound gives the first name not less than the one sought, which may be a different
    // command, hence the second comparison. The pointer returned refers into the table and lasts
    // only while its entries stay unchanged.
    if (it == entries_.end() || it->name != name) return nullptr;
    return &*it;
}

std::vector<std::string> Table::names() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.name);
    return out;
}

namespace {

Table g_table;
bool g_installed = false;

}  // namespace

void install(Table table) {
    // Sealed before it is stored, since lookups depend on the sorted order.
    table.seal();
    g_table = std::move(table);
    g_installed = true;
}

const Table& table() {
    if (!g_installed) {
        std::fprintf(stderr, "no command table installed\n");
        std::abort();
    }
    return g_table;
}

bool has_command(std::string_view name) { return table().find(name) != nullptr; }
std::vector<std::string> command_names() { return table().names(); }

namespace {

// Atomic, so the watcher can be set while another thread is dispatching.
std::atomic<Watcher> g_watcher{nullptr};

Reply run(AppState& app, SessionState& session, std::string_view name, const boost::json::value& args) {
    const Command* command = table().find(name);
    if (!command) return reject("Command " + std::string(name) + " not found");
    // Checked before a Call exists, so no adapter is handed arguments nested beyond the limit.
    if (auto key = too_deep_key(args)) return reject(too_deep(*key, name));
    Call call(app, session, name, args);
    // The command's saves, across every collection it touches, are stored together.
    db::store::Unit unit;
    Reply reply;
    try {
        reply = command->adapter(call);
    } catch (const ArgError& e) {
        reply = reject(e.message);
    }
    // Reached after a rejected argument as well as after a normal reply. If storing fails, its
    // error replaces the adapter's answer, so a caller is not told of success for saves that were
    // not stored.
    if (auto saved = unit.finish(); !saved) return reject(saved.error());
    return reply;
}

}  // namespace

void watch_answers(Watcher watch) { g_watcher = watch; }

Reply dispatch(AppState& app, SessionState& session, std::string_view name, const boost::json::value& args) {
    Reply reply = run(app, session, name, args);
    // Loaded once, so the pointer tested is the one called even if it is changed meanwhile. The
    // watcher runs after the saves are finished and sees the final reply, including that of an
    // unknown command.
    if (auto watch = g_watcher.load()) watch(name, args, reply);
    return reply;
}

}  // namespace bridge
