#pragma once
// The arguments of one call as the command channel carries them: the JSON text the
// page's bridge wrote, read here so that the shell only moves text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "bridge/bridge.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace bridge {

// How deep an argument's value may nest (arrays and objects inside the argument object).
inline constexpr size_t kMaxArgDepth = 512;

// Reads the argument text of a call of `command`. An unpaired UTF-16 surrogate escape
// (which the page's JSON writer makes of a lone surrogate) reads as U+FFFD. A value nested
// deeper than kMaxArgDepth, or text that is not JSON, fails with the argument error.
Result<boost::json::value> read_args(std::string text, std::string_view command);

// One call as the channel carries it: an unknown name is rejected as dispatch rejects it,
// then the argument text is read (a failure rejects with its argument error) and dispatched.
Reply dispatch_text(AppState& app, SessionState& session, std::string_view name, std::string args);

// The argument error for an argument of `command` nested deeper than kMaxArgDepth;
// `key` is empty when the arguments are not an object.
std::string too_deep(std::string_view key, std::string_view command);

// The argument whose value nests deeper than kMaxArgDepth (its name, or "" when the
// arguments themselves are not an object), if any. Walks without recursion.
std::optional<std::string> too_deep_key(const boost::json::value& args);

}  // namespace bridge
