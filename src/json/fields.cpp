/*
 * Looks up members of JSON objects by key and sorts lists of objects by the texts of chosen
 * members, for Boost.JSON objects and stored documents alike. Lookups by key go through `member`,
 * and the typed readers treat a member of the wrong type like a missing one. The text readers
 * return views into the document, which must therefore outlive them; text_or copies instead. The
 * sort builds on text_of, so it too depends on the documents staying in place while it compares.
 */
#include "json/fields.hpp"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace json {

// The pointer leads into `doc` itself, so it holds only while `doc` lives and is not changed.
const boost::json::value* member(const boost::json::object& doc, std::string_view key) {
    // Boost.JSON searches a small object comparing every key's bytes; comparing lengths first
    // skips nearly all of them, and scans of whole collections spend most of their time here.
    if (doc.size() > 32) return doc.if_contains(key);
    for (const auto& kv : doc) {
        if (same_text(kv.key(), key)) return &kv.value();
    }
    return nullptr;
}

std::optional<doc::Value> member(const doc::Object& doc, std::string_view key) { return doc.if_contains(key); }

namespace {

// Each reader once, for Boost.JSON objects and stored documents alike: `member` gives a
// pointer-like value (a pointer or an optional).
template <class Object>
std::string text_or_in(const Object& doc, std::string_view key, std::string_view fallback) {
    const auto v = member(doc, key);
    // The copy is made before `v` goes away, so the result no longer depends on the document or on
    // `fallback`.
    return v && v->is_string() ? std::string(v->get_string()) : std::string(fallback);
}

template <class Object>
uint64_t count_or_in(const Object& doc, std::string_view key, uint64_t fallback) {
    const auto v = member(doc, key);
    if (!v) return fallback;
    if (v->is_uint64()) return v->get_uint64();
    // An ordinary count such as 7 is held as signed and is taken here. The sign test must come
    // before the cast: -1 would otherwise turn into 18446744073709551615 instead of giving the
    // fallback.
    if (v->is_int64() && v->get_int64() >= 0) return uint64_t(v->get_int64());
    return fallback;
}

template <class Object>
std::optional<std::string_view> opt_text_in(const Object& doc, std::string_view key) {
    // For a stored document `v` is a local optional, so the view returned below relies on the text
    // belonging to the document and not to `v`.
    const auto v = member(doc, key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_string());
}

template <class Value>
std::optional<double> number_in(const Value& v) {
    double d;
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992. Callers
    // that need every digit use int64_of.
    if (v.is_int64()) d = static_cast<double>(v.get_int64());
    else if (v.is_uint64()) d = static_cast<double>(v.get_uint64());
    else if (v.is_double()) d = v.get_double();
    else return std::nullopt;
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

template <class Object>
std::optional<int64_t> int64_in(const Object& doc, std::string_view key) {
    const auto v = member(doc, key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    // The parser keeps an integer as unsigned only above the signed range.
    if (v->is_uint64() && v->get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(v->get_uint64());
    return std::nullopt;
}

template <class Object>
bool is_true_in(const Object& doc, std::string_view key) {
    const auto v = member(doc, key);
    return v && v->is_bool() && v->get_bool();
}

}  // namespace

std::string text_or(const boost::json::object& doc, std::string_view key, std::string_view fallback) {
    return text_or_in(doc, key, fallback);
}
std::string text_or(const doc::Object& doc, std::string_view key, std::string_view fallback) {
    return text_or_in(doc, key, fallback);
}

uint64_t count_or(const boost::json::object& doc, std::string_view key, uint64_t fallback) {
    return count_or_in(doc, key, fallback);
}
uint64_t count_or(const doc::Object& doc, std::string_view key, uint64_t fallback) {
    return count_or_in(doc, key, fallback);
}

std::optional<std::string_view> opt_text_of(const boost::json::object& doc, std::string_view key) {
    return opt_text_in(doc, key);
}
std::optional<std::string_view> opt_text_of(const doc::Object& doc, std::string_view key) {
    return opt_text_in(doc, key);
}

// A missing member, one of another type and an empty text all give the same result here;
// opt_text_of keeps the empty text apart from the other two.
std::string_view text_of(const boost::json::object& doc, std::string_view key) {
    return opt_text_of(doc, key).value_or(std::string_view());
}
std::string_view text_of(const doc::Object& doc, std::string_view key) {
    return opt_text_of(doc, key).value_or(std::string_view());
}

std::optional<double> number_value(const boost::json::value& v) { return number_in(v); }
std::optional<double> number_value(const doc::Value& v) { return number_in(v); }

std::optional<double> number_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = member(doc, key);
    if (!v) return std::nullopt;
    return number_value(*v);
}
std::optional<double> number_of(const doc::Object& doc, std::string_view key) {
    const auto v = member(doc, key);
    if (!v) return std::nullopt;
    return number_value(*v);
}

std::optional<int64_t> int64_of(const boost::json::object& doc, std::string_view key) { return int64_in(doc, key); }
std::optional<int64_t> int64_of(const doc::Object& doc, std::string_view key) { return int64_in(doc, key); }

bool is_true(const boost::json::object& doc, std::string_view key) { return is_true_in(doc, key); }
bool is_true(const doc::Object& doc, std::string_view key) { return is_true_in(doc, key); }

const boost::json::array* array_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = member(doc, key);
    return v ? v->if_array() : nullptr;
}
std::optional<doc::Array> array_of(const doc::Object& doc, std::string_view key) {
    const auto v = member(doc, key);
    // if_array gives none for another type, so both ways of failing end in the same empty result.
    return v ? v->if_array() : std::nullopt;
}

const boost::json::object* object_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = member(doc, key);
    return v ? v->if_object() : nullptr;
}
std::optional<doc::Object> object_of(const doc::Object& doc, std::string_view key) {
    const auto v = member(doc, key);
    return v ? v->if_object() : std::nullopt;
}

namespace {
// Each document's keys are read once, not once per comparison.
template <class Doc, class Read>
void sort_by_texts(std::vector<Doc>& docs, std::initializer_list<std::string_view> keys, Order order, Read read) {
    // Sorts positions rather than documents: the key texts go into one table, the positions are
    // sorted by it, and then each document is moved once to its place. With fewer than two
    // documents or no keys the list stays as it is.
    const size_t n = docs.size(), k = keys.size();
    if (n < 2 || k == 0) return;
    std::vector<std::string_view> table;
    table.reserve(n * k);
    // One row per document, one column per key: the text of document a for key j is at a * k + j.
    // With two keys, document 3 has entries 6 and 7.
    for (const auto& d : docs)
        for (auto key : keys) table.push_back(text_of(read(d), key));
    auto compare = [&](size_t a, size_t b) {
        for (size_t j = 0; j < k; ++j) {
            // The first key that differs decides. Rows ("A", "10") and ("A", "2") tie on the first
            // key, and "10" comes first on the second, because texts are compared and not numbers.
            int c = table[a * k + j].compare(table[b * k + j]);
            if (c != 0) return order == Order::ascending ? c < 0 : c > 0;
        }
        // Equal rows must give false in both orders, as std::stable_sort requires.
        return false;
    };
    std::vector<size_t> idx(n);
    std::iota(idx.begin(), idx.end(), size_t{0});
    // Positions start in ascending order, so ties keep the input order even when descending;
    // reversing an ascending result would turn them round.
    std::stable_sort(idx.begin(), idx.end(), compare);
    std::vector<Doc> sorted;
    sorted.reserve(n);
    // Documents may move only now that the comparisons are over, since the table's views point
    // into them.
    for (size_t i : idx) sorted.push_back(std::move(docs[i]));
    docs = std::move(sorted);
}
}  // namespace

void sort_by_text_keys(std::vector<boost::json::object>& docs, std::initializer_list<std::string_view> keys,
                       Order order) {
    // The reference return type matters: without it the lambda would return a copy, and the table
    // would keep views into a destroyed object.
    sort_by_texts(docs, keys, order, [](const boost::json::object& d) -> const boost::json::object& { return d; });
}

void sort_by_text_keys(std::vector<doc::Object>& docs, std::initializer_list<std::string_view> keys, Order order) {
    sort_by_texts(docs, keys, order, [](const doc::Object& d) -> const doc::Object& { return d; });
}

}  // namespace json
