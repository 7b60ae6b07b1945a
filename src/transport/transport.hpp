#pragma once
// School transport: bus routes and the students placed on them. Every function checks module
// "transport" first and serves only the session's organisation. A student holds at most one
// active allocation, and a route with an integer capacity takes no more active allocations.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

#include "access/session.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"

namespace school::transport {

inline constexpr std::string_view ROUTES = "school_transport_routes";
inline constexpr std::string_view ALLOCATIONS = "school_transport_allocations";

// An allocation holds its seat unless its `status` is a text other than "active": a missing
// or non-text status counts as active.
bool is_active(const boost::json::object& allocation);
bool is_active(const json::doc::Object& allocation);

// ---- routes ----------------------------------------------------------------------------------

// The organisation's routes by `name`.
Result<std::vector<boost::json::object>> get_routes(const AppState& app, const SessionState& session);
Result<boost::json::object> create_route(const AppState& app, const SessionState& session,
                                         const boost::json::value& input);
Result<boost::json::object> update_route(const AppState& app, const SessionState& session, std::string_view route_id,
                                         const boost::json::value& patch);
// Refused while an active allocation names the route, or when the allocations cannot be read.
Result<void> delete_route(const AppState& app, const SessionState& session, std::string_view route_id);
// {routes, vehicles, students, allocations}; unreadable collections count as empty.
Result<boost::json::object> get_transport_stats(const AppState& app, const SessionState& session);

// ---- allocations -----------------------------------------------------------------------------

// The organisation's allocations of one route (absent or "all": every route), by `studentName`.
Result<std::vector<boost::json::object>> get_transport_allocations(const AppState& app, const SessionState& session,
                                                                   std::optional<std::string_view> route_id);
Result<boost::json::object> create_transport_allocation(const AppState& app, const SessionState& session,
                                                        const boost::json::value& input);
// Stores the patch unchecked (no capacity or one-per-student test).
Result<boost::json::object> update_transport_allocation(const AppState& app, const SessionState& session,
                                                        std::string_view allocation_id,
                                                        const boost::json::value& patch);
Result<void> delete_transport_allocation(const AppState& app, const SessionState& session,
                                         std::string_view allocation_id);

}  // namespace school::transport
