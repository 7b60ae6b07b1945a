#pragma once
// Health records: clinic visits, immunizations, chronic conditions, medication and
// emergencies, each filed against one student of the organisation. Every function checks
// module "health" first and serves only the session's organisation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"

namespace school::health {

inline constexpr std::string_view COLLECTION = "school_health";

// The five record types, in the order the statistics count them; "clinic_visit" is the default.
inline constexpr std::string_view TYPES[] = {"clinic_visit", "immunization", "chronic_condition", "medication",
                                             "emergency"};

// The name and number the records keep of the organisation's student; none when not found.
std::optional<common::StudentCopy> student_snapshot(const AppState& app, std::string_view org,
                                                    std::string_view student_id);

// The organisation's records passing the filters, newest `recordDate` first.
Result<std::vector<boost::json::object>> get_health_records(const AppState& app, const SessionState& session,
                                                            std::optional<std::string_view> org_id,
                                                            std::optional<std::string_view> student_id,
                                                            std::optional<std::string_view> record_type);
// Files a record; the stored document.
Result<boost::json::object> create_health_record(const AppState& app, const SessionState& session,
                                                 const boost::json::value& payload);
// Merges the patch into a record; the whole updated document.
Result<boost::json::object> update_health_record(const AppState& app, const SessionState& session,
                                                 std::string_view record_id, const boost::json::value& patch);
Result<void> delete_health_record(const AppState& app, const SessionState& session, std::string_view record_id);
// The number of records, and of each type.
Result<boost::json::object> get_health_stats(const AppState& app, const SessionState& session,
                                             std::optional<std::string_view> org_id);

}  // namespace school::health
