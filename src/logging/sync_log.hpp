#pragma once
// The sync log: collection `sync_logs`, the entries of every organisation in append
// order, capped at the 500 newest as a whole.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/result.hpp"

namespace logging::sync_log {

inline constexpr std::string_view COLLECTION = "sync_logs";
inline constexpr size_t MAX_ENTRIES = 500;
inline constexpr std::string_view CSV_HEADER = "timestamp,operation,collection,status,durationMs,recordsAffected,error";

// Appends a copy of `entry` (a non-object counts as {}) with "orgId" and then "timestamp"
// set, dropping the oldest entries beyond the cap; the store's error when it cannot.
Result<void> append(const std::filesystem::path& db_dir, std::string_view org, const boost::json::value& entry);
// An entry and the time it was made, for a writer that appends several at once.
struct Timed {
    boost::json::value entry;
    std::string at;  // store_util::iso_now() when it was made
};
// Appends them all, in order, as `append` does each (with its own time as "timestamp"), in one
// write of the collection.
Result<void> append_all(const std::filesystem::path& db_dir, std::string_view org, const std::vector<Timed>& entries);
// The organisation's entries ("orgId" the same text), newest first, at most `limit`;
// [] when the log cannot be read.
boost::json::array list(const std::filesystem::path& db_dir, std::string_view org, size_t limit);
// The organisation's newest 500 entries as CSV: the header, then one line per entry,
// joined by "\n" with none after the last.
std::string export_csv(const std::filesystem::path& db_dir, std::string_view org);

}  // namespace logging::sync_log
