#pragma once
// The weekly timetable: one slot per lesson (a class, a day, a period), kept free of clashes.
// A slot clashes with another of the organisation in the same day and period that has the
// same class, the same teacher (`teacherName`) or the same room (`room`); start and end times
// take no part. Every function checks module "timetable" first and serves only the session's
// organisation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::timetable {

inline constexpr std::string_view SLOTS = "school_timetable";

// The organisation's slots of the class and day ("all" or absent: any), by day name in byte
// order, then period.
Result<std::vector<boost::json::object>> get_timetable_slots(const AppState& app, const SessionState& session,
                                                             std::optional<std::string_view> class_id,
                                                             std::optional<std::string_view> day);
// Refused while it clashes; the class name (and subject name) come from the organisation's records.
Result<boost::json::object> create_timetable_slot(const AppState& app, const SessionState& session,
                                                  const boost::json::value& input);
// Merges the patch; the merged slot must clash with no other.
Result<boost::json::object> update_timetable_slot(const AppState& app, const SessionState& session,
                                                  std::string_view slot_id, const boost::json::value& patch);
Result<void> delete_timetable_slot(const AppState& app, const SessionState& session, std::string_view slot_id);
// {slots, classesScheduled, teachersScheduled, conflicts}; conflicts counts the stored clashing
// pairs. An unreadable collection counts as empty.
Result<boost::json::object> get_timetable_stats(const AppState& app, const SessionState& session);

// The clash messages of `candidate` against the organisation's stored slots (leaving out the
// slot `leave_out`), in stored order, class then teacher then room for each slot.
std::vector<std::string> find_conflicts(const boost::json::array& docs, std::string_view org,
                                        const boost::json::object& candidate,
                                        std::optional<std::string_view> leave_out = std::nullopt);
std::vector<std::string> find_conflicts(const json::doc::List& docs, std::string_view org,
                                        const boost::json::object& candidate,
                                        std::optional<std::string_view> leave_out = std::nullopt);

}  // namespace school::timetable
