#pragma once
// Readers of one member of a stored document, with the fallback for a missing member or
// one of another type.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace json {

// The member's text; `fallback` when it is missing or not a string.
std::string text_or(const boost::json::object& doc, std::string_view key, std::string_view fallback);
// The member as a non-negative JSON integer; `fallback` otherwise (negative, fractional,
// a string, missing).
uint64_t count_or(const boost::json::object& doc, std::string_view key, uint64_t fallback);

}  // namespace json
