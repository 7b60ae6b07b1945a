#pragma once
// The only JSON serialiser of the program. Boost.JSON's own serialiser writes
// 12.5 as 1.25E1 and infinity as Infinity; stored files and answers need the
// shortest round-trip form ("12.5", "5.0", "1e16") and never a non-finite number.
#include <boost/json.hpp>
#include <string>

namespace json {

namespace doc {
class Value;
}

// Compact text: no whitespace between tokens.
std::string to_string(const boost::json::value& v);
// Two-space indented text, one member or element per line.
std::string to_pretty_string(const boost::json::value& v);

// Appends the compact text of `v` to `out` (for writers of large documents).
void append(std::string& out, const boost::json::value& v);
// Appends the compact text of an array without wrapping (copying) it into a value.
void append(std::string& out, const boost::json::array& a);
// The same for a stored value read in place (json/doc.hpp), without building its Boost.JSON value.
void append(std::string& out, const doc::Value& v);
// Appends the two-space indented text of `v` as it stands `depth` levels deep in an indented
// text (its lines after the first indented that much more); depth 0 is to_pretty_string.
void append_pretty(std::string& out, const boost::json::value& v, int depth = 0);
void append_pretty(std::string& out, const doc::Value& v, int depth = 0);
// The shortest text that reads back as `d`; "null" for a non-finite value.
std::string format_double(double d);

}  // namespace json
