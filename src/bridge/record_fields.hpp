#pragma once
// The fields of one record argument (read with Call::record or Call::records), read the
// way the adapters read arguments: a missing or mistyped field rejects the call with the
// argument message naming the record's key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "bridge/bridge.hpp"
#include "store_util/lists.hpp"

namespace bridge {

class RecordFields {
public:
    RecordFields(const Call& call, std::string_view key, const boost::json::object& record)
        : call_(call), key_(key), record_(record) {}

    std::string text(std::string_view field) const;
    // Missing and null read as absent.
    std::optional<std::string> opt_text(std::string_view field) const;
    // An array of strings.
    std::vector<std::string> texts(std::string_view field) const;
    // A JSON integer within the signed 64-bit range.
    int64_t int64(std::string_view field) const;
    // Missing and null read as absent; otherwise true or false.
    std::optional<bool> opt_boolean(std::string_view field) const;
    // Missing and null read as absent; otherwise a non-negative JSON integer.
    std::optional<uint64_t> opt_count(std::string_view field) const;

private:
    const boost::json::value& required(std::string_view field) const;
    [[noreturn]] void mismatch(const boost::json::value& found, std::string_view expected) const;

    const Call& call_;
    std::string_view key_;
    const boost::json::object& record_;
};

// Rejects a record sent as an array of other than `fields` elements, for records whose
// trailing fields are optional (an object is left to the field readers).
void require_record_length(const Call& call, std::string_view key, size_t fields);

// A filter argument of optional texts.
class TextFilters {
public:
    // The field's text; none when the field, or the whole argument, was absent or null.
    std::optional<std::string_view> get(std::string_view field) const;

private:
    friend TextFilters read_text_filters(const Call&, std::string_view, std::initializer_list<std::string_view>,
                                         std::string_view);
    std::vector<std::pair<std::string, std::string>> values_;
};

// Reads an optional record of optional texts: absent or null is no record; an object (other
// keys ignored) or an array of exactly the fields, in order. Any other form, or a field that
// is neither text nor null, rejects the call with the argument message, which names the record
// as "struct <type>" when a type is given.
TextFilters read_text_filters(const Call& c, std::string_view key, std::initializer_list<std::string_view> fields,
                              std::string_view type = {});

// The two optional texts of a DateRangeInput argument; both absent when it was not given.
struct DateRangeInput {
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
};
// An object, or an array of exactly the two texts (startDate, endDate).
DateRangeInput read_date_range(const Call& c, std::string_view key);

// A required argument of any JSON value; a non-finite number anywhere in it (1e400 reads as
// infinity) rejects the call with the argument message.
boost::json::value read_input(const Call& c, std::string_view key);

// The optional `search` and `limit` arguments of a list that a page asks for in parts.
struct ListWindow {
    store_util::ListSearch search;
    std::optional<uint64_t> limit;
};
ListWindow read_list_window(const Call& c);

// A list command's answer: the list as before when no limit was sent; with one, its newest
// part and the count of all (store_util::newest_window).
Reply list_answer(Result<std::vector<boost::json::object>> docs, std::optional<uint64_t> limit,
                  std::optional<std::string_view> newest_key = std::nullopt);

}  // namespace bridge
