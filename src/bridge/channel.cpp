/*
 * Turns the JSON text of a call's arguments into a value and hands it to dispatch, or answers with
 * a rejection. read_args scans the text once to repair surrogate escapes and measure nesting, and
 * leaves the judgement of the syntax to the JSON parser. too_deep_key makes the same depth check
 * on a value already built. Both count the argument object as level 1, so their limits must stay
 * equal.
 */
#include "bridge/channel.hpp"

#include <vector>

#include "json/reader.hpp"

namespace bridge {

namespace {

// Gives -1 when the text ends too soon or a character is no hex digit. That lies in neither
// surrogate range, so lead and trail may take the result unchecked.
int hex4(std::string_view s, size_t at) {
    if (at + 4 > s.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + 4; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v << 4 | d;
    }
    return v;
}

bool lead(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool trail(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The raw key text (quotes included) read back as the key.
std::string key_of(std::string_view quoted) {
    boost::system::error_code ec;
    auto v = json::parse(quoted, ec);
    return !ec && v.is_string() ? std::string(v.get_string()) : std::string(quoted);
}

}  // namespace

std::string too_deep(std::string_view key, std::string_view command) {
    std::string m = "invalid args ";
    if (!key.empty()) m.append("`").append(key).append("` ");
    m.append("for command `").append(command).append("`: nested deeper than ");
    return m + std::to_string(kMaxArgDepth) + " levels";
}

Result<boost::json::value> read_args(std::string text, std::string_view command) {
    // One pass over the text: unpaired surrogate escapes become \ufffd in place (same
    // length), and the nesting is measured with the top-level key it happens under.
    const size_t limit = kMaxArgDepth + 1;  // the argument object itself is one level
    size_t depth = 0;
    bool top_object = false;
    size_t last_string = std::string::npos, last_string_end = 0;
    std::string_view key;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            size_t start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] != '\\') continue;
                if (i + 1 < text.size() && text[i + 1] == 'u') {
                    int u = hex4(text, i + 2);
                    if (u < 0) {  // not an escape JSON knows: the parse below refuses it
                        ++i;
                        continue;
                    }
                    if (lead(u) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                        trail(hex4(text, i + 8))) {
                        i += 11;
                        continue;
                    }
                    if (lead(u) || trail(u)) text.replace(i + 2, 4, "fffd");
                    i += 5;
                } else {
                    ++i;
                }
            }
            // String values at level 1 land here too, but in JSON a colon follows only a key, so
            // the branch below picks up the right one.
            if (depth == 1) last_string = start, last_string_end = i;
        } else if (c == ':' && depth == 1 && top_object && last_string != std::string::npos) {
            key = std::string_view(text).substr(last_string, last_string_end + 1 - last_string);
        } else if (c == '{' || c == '[') {
            if (depth == 0) top_object = c == '{';
            // The limit is 513: an argument of 512 nested arrays passes, and one more fails here
            // before the parser runs.
            if (++depth > limit) return fail(too_deep(top_object ? key_of(key) : std::string(), command));
        } else if (c == '}' || c == ']') {
            // A stray closing bracket must not wrap the unsigned depth; the parser reports it.
            if (depth > 0) --depth;
        }
    }
    boost::json::parse_options options;
    // Boost.JSON stops at 32 levels by default, which would refuse arguments the scan has just let
    // through.
    options.max_depth = limit;
    boost::system::error_code ec;
    auto v = json::parse(text, ec, {}, options);
    if (ec) {
        std::string m = "invalid args for command `";
        return fail(m.append(command).append("`: ").append(ec.message()));
    }
    return v;
}

Reply dispatch_text(AppState& app, SessionState& session, std::string_view name, std::string args) {
    // The name comes first, so an unknown command is answered as such even when its argument text
    // is unreadable.
    if (!has_command(name)) return dispatch(app, session, name, nullptr);
    auto v = read_args(std::move(args), name);
    if (!v) return reject(std::move(v.error()));
    return dispatch(app, session, name, *v);
}

std::optional<std::string> too_deep_key(const boost::json::value& args) {
    const size_t limit = kMaxArgDepth + 1;
    struct Item {
        const boost::json::value* v;
        size_t depth;
        std::string_view key;
    };
    std::vector<Item> todo{{&args, 1, {}}};
    bool top_object = args.is_object();
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        if (it.depth > limit) return std::string(top_object ? it.key : std::string_view());
        if (const auto* o = it.v->if_object()) {
            for (const auto& kv : *o) {
                // Scalars add no level. The key chosen at level 1 is handed down, so a deep value
                // still names its argument.
                if (kv.value().is_structured()) todo.push_back({&kv.value(), it.depth + 1, it.depth == 1 ? std::string_view(kv.key()) : it.key});
            }
        } else if (const auto* a = it.v->if_array()) {
            for (const auto& e : *a) {
                if (e.is_structured()) todo.push_back({&e, it.depth + 1, it.key});
            }
        }
    }
    return std::nullopt;
}

}  // namespace bridge
