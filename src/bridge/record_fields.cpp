/*
 * Reads the fields of record arguments into C++ types and shapes the answers of list commands. A
 * bad field ends in Call::fail_arg, which does not return, so the code after a check may rely on
 * it. The RecordFields readers note each field in ArgTrace before looking at it, so a call that is
 * then rejected still leaves its trace. The filter, date range and list window helpers read
 * straight from the Call.
 */
#include "bridge/record_fields.hpp"

namespace bridge {

// A field holding null counts as present here; the caller's type check then rejects it.
const boost::json::value& RecordFields::required(std::string_view field) const {
    const auto* v = record_.if_contains(field);
    if (!v) call_.fail_arg(key_, "missing field `" + std::string(field) + "`");
    return *v;
}

void RecordFields::mismatch(const boost::json::value& found, std::string_view expected) const {
    call_.fail_arg(key_, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

std::string RecordFields::text(std::string_view field) const {
    ArgTrace::note(key_, field, "text");
    const auto& v = required(field);
    if (!v.is_string()) mismatch(v, "a string");
    return std::string(v.get_string());
}

std::optional<std::string> RecordFields::opt_text(std::string_view field) const {
    ArgTrace::note(key_, field, "opt_text");
    const auto* v = record_.if_contains(field);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) mismatch(*v, "a string");
    return std::string(v->get_string());
}

// An empty array gives an empty vector, while null or a single element that is not a string
// rejects the call.
std::vector<std::string> RecordFields::texts(std::string_view field) const {
    ArgTrace::note(key_, field, "texts");
    const auto& v = required(field);
    if (!v.is_array()) mismatch(v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v.get_array().size());
    for (const auto& e : v.get_array()) {
        if (!e.is_string()) mismatch(e, "a string");
        out.emplace_back(e.get_string());
    }
    return out;
}

int64_t RecordFields::int64(std::string_view field) const {
    ArgTrace::note(key_, field, "int64");
    const auto& v = required(field);
    if (v.is_int64()) return v.get_int64();
    // The parser uses uint64 only above the signed range, so 9223372036854775808 is a wrong value,
    // while 1.0, a double, is a wrong type.
    if (v.is_uint64()) call_.fail_arg(key_, "invalid value: " + describe(v) + ", expected i64");
    mismatch(v, "i64");
}

std::optional<bool> RecordFields::opt_boolean(std::string_view field) const {
    ArgTrace::note(key_, field, "opt_boolean");
    const auto* v = record_.if_contains(field);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_bool()) mismatch(*v, "a boolean");
    return v->get_bool();
}

std::optional<uint64_t> RecordFields::opt_count(std::string_view field) const {
    ArgTrace::note(key_, field, "opt_count");
    const auto* v = record_.if_contains(field);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_uint64()) return v->get_uint64();
    // The parser stores small integers as int64, so 25 arrives here; -1 goes on to the value error
    // and 2.5 to the type error.
    if (v->is_int64() && v->get_int64() >= 0) return uint64_t(v->get_int64());
    if (v->is_int64()) call_.fail_arg(key_, "invalid value: " + describe(*v) + ", expected u64");
    mismatch(*v, "u64");
}

// Works on the argument as sent, since a record already turned into an object no longer shows its
// length. With fields at 3, an array of 2 is rejected.
void require_record_length(const Call& call, std::string_view key, size_t fields) {
    auto v = call.json(key);
    if (!v.is_array() || v.get_array().size() == fields) return;
    call.fail_arg(key, "invalid length " + std::to_string(v.get_array().size()) + ", expected struct with " +
                           std::to_string(fields) + " elements");
}

// An empty text counts as given. The view points into this object and must not outlive it.
std::optional<std::string_view> TextFilters::get(std::string_view field) const {
    for (const auto& [name, value] : values_)
        if (name == field) return std::string_view(value);
    return std::nullopt;
}

TextFilters read_text_filters(const Call& c, std::string_view key, std::initializer_list<std::string_view> fields,
                              std::string_view type) {
    TextFilters out;
    auto record = c.opt_record(key, fields, type);
    if (!record) return out;
    // opt_record takes a shorter array too; a filter array names every field.
    if (auto raw = c.json(key); raw.is_array() && raw.get_array().size() != fields.size()) {
        // With startDate and endDate as fields and no type, an array of one text gives "invalid
        // length 1, expected struct with 2 elements".
        std::string named = type.empty() ? std::string("struct") : "struct " + std::string(type);
        c.fail_arg(key, "invalid length " + std::to_string(raw.get_array().size()) + ", expected " + named + " with " +
                            std::to_string(fields.size()) + " elements");
    }
    for (auto field : fields) {
        const auto* v = record->if_contains(field);
        // Null leaves no entry, so get answers the same for null and missing.
        if (!v || v->is_null()) continue;
        if (!v->is_string()) c.fail_arg(key, "invalid type: " + describe(*v) + ", expected a string");
        out.values_.emplace_back(std::string(field), std::string(v->get_string()));
    }
    return out;
}

DateRangeInput read_date_range(const Call& c, std::string_view key) {
    auto fields = read_text_filters(c, key, {"startDate", "endDate"});
    DateRangeInput out;
    // Copied, because the view points into the local fields.
    if (auto s = fields.get("startDate")) out.start_date = std::string(*s);
    if (auto e = fields.get("endDate")) out.end_date = std::string(*e);
    return out;
}

boost::json::value read_input(const Call& c, std::string_view key) { return c.json(key); }

ListWindow read_list_window(const Call& c) {
    auto search = c.opt_text("search");
    return {store_util::ListSearch(search), c.opt_count("limit")};
}

Reply list_answer(Result<std::vector<boost::json::object>> docs, std::optional<uint64_t> limit,
                  std::optional<std::string_view> newest_key) {
    // Tests whether a limit was sent, not its size: 0 still goes to newest_window. A failed read
    // goes to action either way.
    if (!docs || !limit) return action(std::move(docs));
    return action(Result<boost::json::object>(store_util::newest_window(std::move(*docs), *limit, newest_key)));
}

}  // namespace bridge
