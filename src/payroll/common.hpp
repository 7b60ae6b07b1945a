#pragma once
// What payroll records and leave requests share: the create stamps, the orgId argument of the
// organisation lists, the employee filter, newest-first sorting and the guarded delete.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace payroll::common {

// `createdAt`, then `updatedAt`, each its own reading of the clock, in place or appended.
void stamp_times(boost::json::object& doc);
// The time a key holds (store_util::parse_iso_ms), else 0: undated documents sort as 1970.
int64_t time_key(const boost::json::object& doc, std::string_view key);
// A stable sort, largest first by `compare` (negative: a before b in ascending order).
void sort_newest_first(std::vector<boost::json::object>& docs,
                       const std::function<int(const boost::json::object&, const boost::json::object&)>& compare);
// Keeps the first `limit` documents.
void keep_first(std::vector<boost::json::object>& docs, uint64_t limit);
// The document's `employeeId` (text, or text under "$oid") is exactly `employee_id`.
bool employee_is(const boost::json::object& doc, std::string_view employee_id);
// The module check (any one of `modules`), then the orgId argument (only the session's
// organisation), then the organisation's documents in stored order.
Result<std::vector<boost::json::object>> read_for_org_arg(const AppState& app, const SessionState& session,
                                                          std::span<const std::string_view> modules,
                                                          std::string_view collection, std::string_view org_id);
// Removes the organisation's document with this `_id` in one read-change-write: `not_found`
// when it holds none, the store's text when it cannot be read or written; true once removed.
Result<bool> delete_org_record(const AppState& app, std::string_view collection, std::string_view org,
                               std::string_view id, std::string_view not_found);

}  // namespace payroll::common
