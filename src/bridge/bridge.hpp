#pragma once
// The command bridge: the only road from the page to the native operations.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

// The session is handed through to the commands; the bridge never looks inside it.
class SessionState;

namespace bridge {

// The answer to one call: resolved with `value`, or rejected with `value`
// (a JSON string for every rejection the bridge or a command makes).
struct Reply {
    bool resolved = false;
    boost::json::value value;
};

// Runs the command `name` with `args` and answers it. Unknown names are rejected
// with "Command {name} not found".
Reply dispatch(AppState& app, SessionState& session, std::string_view name,
               const boost::json::value& args);

// Hands every answer dispatch gives to `watch` (null: none); tests write them down to compare the
// answers of two builds.
using Watcher = void (*)(std::string_view name, const boost::json::value& args, const Reply& reply);
void watch_answers(Watcher watch);

bool has_command(std::string_view name);
std::vector<std::string> command_names();

// What the argument readers were asked for, noted while an ArgTrace lives on the thread:
// the guards over the command table generate each command's arguments from it.
struct ArgRead {
    std::string key;
    std::string field;      // the field of a record argument; empty for the argument itself
    std::string_view kind;  // the reader: "text", "opt_text", "json", "record", ...
};

class ArgTrace {
public:
    ArgTrace();
    ~ArgTrace();
    ArgTrace(const ArgTrace&) = delete;
    ArgTrace& operator=(const ArgTrace&) = delete;
    const std::vector<ArgRead>& reads() const { return reads_; }
    // Notes one read in the thread's trace, when there is one.
    static void note(std::string_view key, std::string_view field, std::string_view kind);

private:
    ArgTrace* outer_;
    std::vector<ArgRead> reads_;
};

// Thrown by the argument readers; dispatch turns it into the rejection text.
struct ArgError {
    std::string message;
};

// What an adapter sees of one call: the two states and the argument readers.
// Each reader follows the argument kinds of the bridge: a missing required key or a
// value of the wrong type rejects the call before the command's function runs. A reader
// that hands on JSON (json, list, record, records) rejects a number that is not finite
// anywhere inside it (1e400 reads as infinity).
class Call {
public:
    Call(AppState& app, SessionState& session, std::string_view name, const boost::json::value& args)
        : app(app), session(session), name_(name), args_(args) {}

    AppState& app;
    SessionState& session;
    std::string_view name() const { return name_; }

    std::string text(std::string_view key) const;
    std::optional<std::string> opt_text(std::string_view key) const;
    // Null passes on as null; a non-finite number anywhere in it (1e400 reads as infinity)
    // rejects the call.
    boost::json::value json(std::string_view key) const;
    // The bytes of a text the page sends in Base64 (a large text it hands on without reading it).
    std::string base64(std::string_view key) const;
    // A JSON value so sent, as its text: read as the channel reads the arguments, and held to
    // what json() holds a value to.
    boost::json::value json_base64(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> opt_number(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<uint64_t> opt_count(std::string_view key) const;
    boost::json::array list(std::string_view key) const;
    // A record: an object (other keys kept, the subsystem ignores them), or an array
    // of the fields in declaration order, turned into the object form. With a `type`
    // name the errors name the record ("expected struct SyncLocalOrgInput").
    boost::json::object record(std::string_view key, std::initializer_list<std::string_view> fields,
                               std::string_view type = {}) const;
    std::optional<boost::json::object> opt_record(std::string_view key,
                                                  std::initializer_list<std::string_view> fields,
                                                  std::string_view type = {}) const;
    std::vector<boost::json::object> records(std::string_view key,
                                             std::initializer_list<std::string_view> fields) const;

    // Fails the argument `key` with a reading error of a subsystem's record reader.
    [[noreturn]] void fail_arg(std::string_view key, std::string_view message) const;

private:
    const boost::json::value* find(std::string_view key) const;  // nullptr when missing
    const boost::json::value& required(std::string_view key) const;
    const boost::json::value& finite(std::string_view key, const boost::json::value& v) const;
    [[noreturn]] void mismatch(std::string_view key, const boost::json::value& found,
                               std::string_view expected) const;

    std::string_view name_;
    const boost::json::value& args_;
};

// Answer helpers for adapters.
Reply resolve(boost::json::value v);
Reply reject(std::string message);
inline Reply action(ActionResult r) { return resolve(std::move(r).to_json()); }
template <class T>
Reply action(Result<T> r) {
    return action(ActionResult::from(std::move(r)));
}
// Commands that fail by rejection: the value resolves, the message rejects.
// An envelope answer resolves as the envelope (its own failure form included).
inline Reply plain(Result<ActionResult> r) {
    if (!r) return reject(std::move(r.error()));
    return action(*r);
}
template <class T>
Reply plain(Result<T> r) {
    if (!r) return reject(std::move(r.error()));
    if constexpr (std::is_void_v<T>) return resolve(nullptr);
    else return resolve(boost::json::value_from(std::move(*r)));
}

// Describes a JSON value the way the argument errors name what they found.
std::string describe(const boost::json::value& v);

using Adapter = Reply (*)(Call&);

// Who may run a command, declared where it is registered, as one of these texts:
//   "open"          no session needed
//   "signed-in"     any signed-in member of the organisation
//   "module:<key>"  a member granted the module <key> (the owner and admins pass every module)
//   "module:<key>|<key>|..."  a member granted any one of the modules: a read that the pages of
//                   several modules show, or a write that a page of another module makes (the
//                   fees page sets a class's term fee); the first is the command's own module,
//                   which the refusal names
//   "owner"         the organisation's owner
//   "admin"         the owner, or a member whose role is "admin"
//   "developer"     the owner, or a member whose role is "admin" or "developer"
// A class may end in "; empty when signed out": a caller without a session gets the command's
// empty answer (success, nothing read) rather than "Not signed in".
// Any other text does not compile. Dispatch does not check it: each command's service checks
// its caller, so that a refusal keeps the command's own answer form and comes after its
// argument errors; the guards hold every command's answers to its class.
class Access {
public:
    enum class Kind { open, signed_in, module, owner, admin, developer };

    consteval Access(const char* text)
        : text_(text), class_(class_of(text_)), kind_(kind_of(class_)), empty_signed_out_(class_ != text_) {}

    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    // The first key of a "module:" class, the one its refusal names; empty for the others.
    std::string_view module() const {
        const auto keys = modules_of(class_);
        return keys.empty() ? std::string_view() : keys.front();
    }
    // Every key of a "module:" class, in order; none for the others.
    std::vector<std::string_view> modules() const { return modules_of(class_); }
    bool empty_when_signed_out() const { return empty_signed_out_; }

private:
    static constexpr std::string_view kModule = "module:";
    static constexpr std::string_view kEmptySignedOut = "; empty when signed out";
    static consteval std::string_view class_of(std::string_view t) {
        return t.ends_with(kEmptySignedOut) ? t.substr(0, t.size() - kEmptySignedOut.size()) : t;
    }
    // The keys of a "module:" class split at "|"; none for another class.
    static constexpr std::vector<std::string_view> modules_of(std::string_view t) {
        std::vector<std::string_view> keys;
        if (!t.starts_with(kModule)) return keys;
        t.remove_prefix(kModule.size());
        for (size_t bar = t.find('|'); bar != std::string_view::npos; bar = t.find('|')) {
            keys.push_back(t.substr(0, bar));
            t.remove_prefix(bar + 1);
        }
        keys.push_back(t);
        return keys;
    }
    // Each key a word of lower-case letters and "_", none named twice.
    static consteval bool valid_modules(std::string_view t) {
        const auto keys = modules_of(t);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].empty()) return false;
            for (char c : keys[i])
                if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
            for (size_t j = 0; j < i; ++j)
                if (keys[j] == keys[i]) return false;
        }
        return true;
    }
    // Never defined: reaching it while compiling a class is the error that names the fault.
    static void unknown_access_class();
    static consteval Kind kind_of(std::string_view t) {
        if (t == "open") return Kind::open;
        if (t == "signed-in") return Kind::signed_in;
        if (t == "owner") return Kind::owner;
        if (t == "admin") return Kind::admin;
        if (t == "developer") return Kind::developer;
        if (t.starts_with(kModule) && valid_modules(t)) return Kind::module;
        unknown_access_class();
        return Kind::open;
    }

    std::string_view text_;
    std::string_view class_;  // the text without its signed-out note
    Kind kind_;
    bool empty_signed_out_;
};

// One registered command.
struct Command {
    std::string name;
    Access access;
    Adapter adapter;
};

class Table {
public:
    void add(std::string_view name, Access access, Adapter adapter);
    const Command* find(std::string_view name) const;
    // Every command, sorted by name once installed.
    const std::vector<Command>& commands() const { return entries_; }
    std::vector<std::string> names() const;

private:
    std::vector<Command> entries_;  // sorted by name once installed
    friend void install(Table table);
    void seal();
};

// Makes `table` the one dispatch answers from. The program's start-up installs it once,
// before any call; a name added twice ends the program.
void install(Table table);
// The installed table; asked before one is installed, it ends the program.
const Table& table();

}  // namespace bridge
