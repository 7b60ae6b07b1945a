#pragma once
// The only JSON parser of the program: Boost.JSON's, with the same options, errors, kinds and
// limits, except that every number that is not an integer is read correctly rounded. Boost 1.81
// reads a number of 16 or more digits up to one unit in the last place off (110299.76999999999
// as 110299.77), so a value the writer wrote shortest would not read back as itself.
#include <boost/json.hpp>

#include <cstddef>
#include <memory>
#include <string_view>

namespace json {

// Parses `text` as one JSON value; null and `ec` set when it does not parse.
boost::json::value parse(std::string_view text, boost::system::error_code& ec, boost::json::storage_ptr sp = {},
                         const boost::json::parse_options& options = {});
// Throws boost::system::system_error when it does not parse (texts the program itself holds).
boost::json::value parse(std::string_view text, const boost::json::parse_options& options = {});

// A text given in parts, as boost::json::stream_parser takes it.
class StreamParser {
public:
    explicit StreamParser(const boost::json::parse_options& options = {});
    ~StreamParser();
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;
    // Starts a new value, its memory from `sp`.
    void reset(boost::json::storage_ptr sp = {});
    // The next part; fails on text after a complete value. Gives how much of it was read.
    size_t write(const char* data, size_t size, boost::system::error_code& ec);
    // No more text: fails when the value is incomplete.
    void finish(boost::system::error_code& ec);
    // The value parsed (after finish without error).
    boost::json::value release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace json
