#pragma once
// Readers of one member of a stored document, with the fallback for a missing member or
// one of another type (nothing throws), and the one text-key order of the lists.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

namespace json {

// a == b, without a library call for the short keys and 24-digit ids that scans compare
// millions of times.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const size_t n = a.size();
    if (n == 24) {
        uint64_t x[3], y[3];
        std::memcpy(x, a.data(), 24);
        std::memcpy(y, b.data(), 24);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
    }
    if (n <= 16) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    return std::memcmp(a.data(), b.data(), n) == 0;
}

// The member `key` of `doc`, or nullptr: doc.if_contains(key), faster on stored documents.
const boost::json::value* member(const boost::json::object& doc, std::string_view key);
// The member's text; `fallback` when it is missing or not a string.
std::string text_or(const boost::json::object& doc, std::string_view key, std::string_view fallback);
// The member as a non-negative JSON integer; `fallback` otherwise (negative, fractional,
// a string, missing).
uint64_t count_or(const boost::json::object& doc, std::string_view key, uint64_t fallback);

// The key's text; none when it is missing or not a string.
std::optional<std::string_view> opt_text_of(const boost::json::object& doc, std::string_view key);
// The key's text, or "" when it is missing or not a string.
std::string_view text_of(const boost::json::object& doc, std::string_view key);
// A JSON number (integer or floating point) as a double; none when it is not a number or
// not finite.
std::optional<double> number_value(const boost::json::value& v);
// The key's number_value; none when the key is missing.
std::optional<double> number_of(const boost::json::object& doc, std::string_view key);
// The key's value when it is a JSON integer within the signed 64-bit range; none for anything
// else (2.0, 2.5, "2", a value above the largest signed 64-bit integer).
std::optional<int64_t> int64_of(const boost::json::object& doc, std::string_view key);
// True only when the key holds the JSON value true.
bool is_true(const boost::json::object& doc, std::string_view key);
// The key's array or object; nullptr when missing or of another type.
const boost::json::array* array_of(const boost::json::object& doc, std::string_view key);
const boost::json::object* object_of(const boost::json::object& doc, std::string_view key);

// The same readers over a stored document read in place (json/doc.hpp).
std::optional<doc::Value> member(const doc::Object& doc, std::string_view key);
std::string text_or(const doc::Object& doc, std::string_view key, std::string_view fallback);
uint64_t count_or(const doc::Object& doc, std::string_view key, uint64_t fallback);
std::optional<std::string_view> opt_text_of(const doc::Object& doc, std::string_view key);
std::string_view text_of(const doc::Object& doc, std::string_view key);
std::optional<double> number_value(const doc::Value& v);
std::optional<double> number_of(const doc::Object& doc, std::string_view key);
std::optional<int64_t> int64_of(const doc::Object& doc, std::string_view key);
bool is_true(const doc::Object& doc, std::string_view key);
std::optional<doc::Array> array_of(const doc::Object& doc, std::string_view key);
std::optional<doc::Object> object_of(const doc::Object& doc, std::string_view key);

// The members `keys` names, found in one pass over the document; a missing one is empty. For a
// scan that reads many members of every document: each lookup alone walks the members again.
template <size_t N>
std::array<std::optional<doc::Value>, N> members_of(const doc::Object& doc, const std::array<std::string_view, N>& keys) {
    std::array<std::optional<doc::Value>, N> found;
    size_t left = N;
    for (const auto m : doc) {
        for (size_t i = 0; i < N; ++i) {
            if (found[i] || !same_text(m.key(), keys[i])) continue;
            found[i] = m.value();  // the first of a repeated key, as if_contains finds
            if (--left == 0) return found;
            break;
        }
    }
    return found;
}
// A member found so as a text: none (opt_text_of) or "" (text_of) when it is missing or not a string.
inline std::optional<std::string_view> opt_text_of(const std::optional<doc::Value>& v) {
    if (!v || !v->is_string()) return std::nullopt;
    return v->get_string();
}
inline std::string_view text_of(const std::optional<doc::Value>& v) { return opt_text_of(v).value_or(std::string_view()); }

enum class Order { ascending, descending };  // descending: newest first for dated keys

// Stable sort by the keys' texts, compared byte by byte (a prefix first, upper-case before
// lower-case); a missing or non-text value counts as "". Equal documents keep their order.
void sort_by_text_keys(std::vector<boost::json::object>& docs, std::initializer_list<std::string_view> keys,
                       Order order = Order::ascending);
// The same order for documents read in place.
void sort_by_text_keys(std::vector<doc::Object>& docs, std::initializer_list<std::string_view> keys,
                       Order order = Order::ascending);

}  // namespace json
