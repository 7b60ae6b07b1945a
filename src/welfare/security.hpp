#pragma once
// The security log: card or code scans, gate entries and exits, student ID cards issued and
// visitors registered. Every function checks module "security" first and serves only the
// session's organisation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"

namespace school::security {

inline constexpr std::string_view COLLECTION = "school_security";

// The four kinds, in the order the statistics count them after "total".
inline constexpr std::string_view KINDS[] = {"id_card", "gate_log", "visitor", "scan"};

// The name and number a record keeps of the organisation's student; none when not found.
std::optional<common::StudentCopy> student_snapshot(const AppState& app, std::string_view org,
                                                    std::string_view student_id);

// The organisation's records passing the filters, newest `eventAt` first.
Result<std::vector<boost::json::object>> get_security_records(const AppState& app, const SessionState& session,
                                                              std::optional<std::string_view> org_id,
                                                              std::optional<std::string_view> kind,
                                                              std::optional<std::string_view> student_id);
// Logs an event, with the defaults of its kind (an ID card's number, a gate's direction).
Result<boost::json::object> create_security_record(const AppState& app, const SessionState& session,
                                                   const boost::json::value& payload);
// Merges the patch into a record; the updated document.
Result<boost::json::object> update_security_record(const AppState& app, const SessionState& session,
                                                   std::string_view record_id, const boost::json::value& patch);
Result<void> delete_security_record(const AppState& app, const SessionState& session, std::string_view record_id);
// Counts by kind, and the events of the current UTC date.
Result<boost::json::object> get_security_stats(const AppState& app, const SessionState& session,
                                               std::optional<std::string_view> org_id);

}  // namespace school::security
