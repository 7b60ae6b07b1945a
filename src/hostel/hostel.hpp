#pragma once
// Hostel rooms and the students allocated to them. Every function checks module "hostel" first
// and serves only the session's organisation. Only the status "active" (exactly) takes a bed:
// a room's `occupied` is recounted from its active allocations after every change of one, and
// a student holds at most one active allocation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"

namespace school::hostel {

inline constexpr std::string_view ROOMS = "school_hostel_rooms";
inline constexpr std::string_view ALLOCATIONS = "school_hostel_allocations";

// The statuses an allocation may take; a create always writes "active".
inline constexpr std::string_view STATUSES[] = {"active", "reserved", "checked_out"};

// ---- rooms -----------------------------------------------------------------------------------

// The organisation's rooms of one hostel (absent or "all": every hostel), by hostel name and then
// room number, both as text.
Result<std::vector<boost::json::object>> get_rooms(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> hostel_name);
// A room with `capacity` (an integer, at least 1; 4 when not an integer), `occupied` 0 and `gender`.
Result<boost::json::object> create_room(const AppState& app, const SessionState& session,
                                        const boost::json::value& input);
// Stores the patch unchecked; `occupied` stays the allocations' own.
Result<boost::json::object> update_room(const AppState& app, const SessionState& session, std::string_view room_id,
                                        const boost::json::value& patch);
// Refused while an active allocation names the room, or when the allocations cannot be read.
Result<void> delete_room(const AppState& app, const SessionState& session, std::string_view room_id);
// {rooms, capacity, occupied, available, residents, occupancyPct (a float)}; unreadable
// collections count as empty, and the sums stop at the 64-bit bounds.
Result<boost::json::object> get_hostel_stats(const AppState& app, const SessionState& session);

// ---- allocations -----------------------------------------------------------------------------

// Places a student in a room that has a free bed; the room is then recounted.
Result<boost::json::object> create_allocation(const AppState& app, const SessionState& session,
                                              const boost::json::value& input);
// Stores the patch; the first change to "checked_out" stamps `checkOutDate`. The room the
// allocation named, and the one it names after a move, are recounted.
Result<boost::json::object> update_allocation(const AppState& app, const SessionState& session,
                                              std::string_view allocation_id, const boost::json::value& patch);
Result<void> delete_allocation(const AppState& app, const SessionState& session, std::string_view allocation_id);
// The organisation's allocations of one status (absent or "all": every status), by `studentName`.
Result<std::vector<boost::json::object>> get_allocations(const AppState& app, const SessionState& session,
                                                         std::optional<std::string_view> status);

// Sets the room's `occupied` to the number of its active allocations, and writes it.
Result<void> recount_occupied(const AppState& app, std::string_view org, std::string_view room_id);

}  // namespace school::hostel
