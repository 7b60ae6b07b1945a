#pragma once
// The arguments a command reads, found by calling it the way the guards over the command
// table need: signed out, in a scratch data root, supplying each argument its readers ask
// for until they ask for nothing more. From that shape the guards build valid arguments
// (with meaningful values where a test names them) and hostile variants.
//   auto shape = testing_support::discover_shape("school_update_class_cmd");
//   auto args = testing_support::valid_args(shape, pick);
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

namespace testing_support {

// One field of a record argument and the reader that read it ("text", "opt_text", "texts",
// "int64", "opt_boolean", "opt_count").
struct ArgField {
    std::string name;
    std::string kind;
};

// One argument: the readers that read it ("text", "json", "record", "opt_count", ...), in
// the order they did, and the record fields read from it.
struct ArgSpec {
    std::string key;
    std::vector<std::string> kinds;
    std::vector<ArgField> fields;

    // Whether the first reader of the argument refuses it missing.
    bool required() const;
    // The shape the readers expect: "text", "number", "boolean", "count", "list",
    // "record", "records" or "json" (any value).
    std::string form() const;
};

struct CommandShape {
    std::string command;
    std::vector<ArgSpec> args;  // in the order the adapter first read them

    const ArgSpec* find(std::string_view key) const;
};

CommandShape discover_shape(std::string_view command);

// A value for the argument `key` (field empty) or for the field `field` of the record
// argument `key`; none leaves the placeholder of its kind.
using ValuePick = std::function<std::optional<boost::json::value>(std::string_view key, std::string_view field)>;

// A valid placeholder for one reader kind: "x" for texts, 1 for numbers and counts,
// false, [], {} (a record, and any JSON value), [{}] for a list of records.
boost::json::value placeholder(std::string_view kind);

// Arguments every reader of the shape accepts: each required argument and field with
// `pick`'s value or the placeholder of its kind; an optional one only when `pick` gives one.
boost::json::object valid_args(const CommandShape& shape, const ValuePick& pick = {});

}  // namespace testing_support
