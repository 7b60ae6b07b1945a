#pragma once
// Discipline incidents: conduct records, good and bad, each against one student of the
// organisation, with behaviour points (negative for sanctions, positive for commendations).
// Every function checks module "discipline" first and serves only the session's organisation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"

namespace school::discipline {

inline constexpr std::string_view COLLECTION = "school_discipline";

// The allowed value equal to the text (exactly: case and spaces count), or none.
std::optional<std::string_view> normalize_type(std::string_view type);
std::optional<std::string_view> normalize_status(std::string_view status);
std::optional<std::string_view> normalize_severity(std::string_view severity);
// The points a new incident of the type gets when the page sends none.
int64_t default_points(std::string_view type);
// The name and number the incidents keep of the organisation's student; none when not found.
std::optional<common::StudentCopy> student_name(const AppState& app, std::string_view org, std::string_view student_id);

// The organisation's incidents passing the filters, newest `incidentDate` first.
Result<std::vector<boost::json::object>> get_discipline_records(const AppState& app, const SessionState& session,
                                                                std::optional<std::string_view> org_id,
                                                                std::optional<std::string_view> student_id,
                                                                std::optional<std::string_view> record_type,
                                                                std::optional<std::string_view> status);
// Records an incident; the stored document.
Result<boost::json::object> create_incident(const AppState& app, const SessionState& session,
                                            const boost::json::value& payload);
// Merges the patch into an incident (points are never recomputed); the updated document.
Result<boost::json::object> update_incident(const AppState& app, const SessionState& session,
                                            std::string_view record_id, const boost::json::value& patch);
Result<void> delete_incident(const AppState& app, const SessionState& session, std::string_view record_id);
// Counts by status and type, and the sum of the whole-number points.
Result<boost::json::object> get_discipline_stats(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> org_id);

}  // namespace school::discipline
