#pragma once
// Staff leave requests (`leave_requests`): stored as the page sends them, with no workflow of
// their own (`status` is free text the page sets). Every function checks module "hr" first and
// serves only the session's organisation. Lists are newest `submittedDate` first.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace payroll::leave_service {

inline constexpr std::string_view REQUESTS = "leave_requests";
inline constexpr size_t kDefaultRequestLimit = 300;

// Stores the payload with `createdAt`, `updatedAt`, and `submittedDate` and `requestId` unless sent.
Result<boost::json::object> create_leave_request(const AppState& app, const SessionState& session,
                                                 const boost::json::value& data);
// The organisation's request with this `_id`, or null (also when the collection cannot be read).
Result<boost::json::value> get_leave_request(const AppState& app, const SessionState& session,
                                             std::string_view request_id);
// Merges the patch (never `_id`, `orgId`, `createdAt`, another organisation's `companyId`) and
// stamps `updatedAt`.
Result<boost::json::object> update_leave_request(const AppState& app, const SessionState& session,
                                                 std::string_view request_id, const boost::json::value& patch);
Result<bool> delete_leave_request(const AppState& app, const SessionState& session, std::string_view request_id);

// orgId must be the session's organisation.
Result<std::vector<boost::json::object>> get_leave_requests_by_org(const AppState& app, const SessionState& session,
                                                                   std::string_view org_id);
// `status` exactly as given (case counts).
Result<std::vector<boost::json::object>> get_leave_requests_by_status(const AppState& app,
                                                                      const SessionState& session,
                                                                      std::string_view org_id,
                                                                      std::string_view status);
Result<std::vector<boost::json::object>> get_leave_requests_by_employee(const AppState& app,
                                                                        const SessionState& session,
                                                                        std::string_view employee_id);
// The newest `limit` (300 when none).
Result<std::vector<boost::json::object>> get_leave_requests_for_current_org(const AppState& app,
                                                                            const SessionState& session,
                                                                            std::optional<uint64_t> limit);

}  // namespace payroll::leave_service
