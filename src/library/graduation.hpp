#pragma once
// The graduation list: one record per graduating student of the organisation, with the
// clearance status on the way to graduation, ceremony details and the certificate number.
// Every function checks module "graduation" first and serves only the session's organisation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::graduation {

inline constexpr std::string_view COLLECTION = "school_graduation";

// The five statuses, in the order the statistics count them; "eligible" is the default.
inline constexpr std::string_view STATUSES[] = {"eligible", "pending_clearance", "cleared", "graduated", "deferred"};

// The organisation's records of the status and education level ("all" or none: any), by
// the student's last name.
Result<std::vector<boost::json::object>> get_graduation(const AppState& app, const SessionState& session,
                                                        std::optional<std::string_view> status,
                                                        std::optional<std::string_view> education_level);
// Puts a student of the organisation on the list, once; the stored record.
Result<boost::json::object> create_graduation(const AppState& app, const SessionState& session,
                                              const boost::json::value& payload);
// Merges the patch into a record; a graduated record without a certificate number receives
// one. The whole updated record.
Result<boost::json::object> update_graduation(const AppState& app, const SessionState& session,
                                              std::string_view record_id, const boost::json::value& patch);
Result<void> delete_graduation(const AppState& app, const SessionState& session, std::string_view record_id);
// Every record, those of each status, and those with a certificate number.
Result<boost::json::object> get_graduation_stats(const AppState& app, const SessionState& session);

}  // namespace school::graduation
