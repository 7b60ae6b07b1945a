#pragma once
// Alumni records: graduates' profiles with their employment, alumni events and donations,
// one collection told apart by `kind`. Every function checks module "alumni" first and
// serves only the session's organisation. No student record is read: a `studentId` is kept
// as sent.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::alumni {

inline constexpr std::string_view COLLECTION = "school_alumni";

// The three kinds; a create of any other kind makes a "profile".
inline constexpr std::string_view KINDS[] = {"profile", "event", "donation"};
inline constexpr std::string_view EMPLOYMENT_STATUSES[] = {"employed", "self_employed", "unemployed", "studying",
                                                           "unknown"};

// The organisation's records of the kind and education level ("all" or none: any), the
// most recently changed first.
Result<std::vector<boost::json::object>> get_alumni(const AppState& app, const SessionState& session,
                                                    std::optional<std::string_view> kind,
                                                    std::optional<std::string_view> education_level);
// Stores a new record; the stored document.
Result<boost::json::object> create_alumni(const AppState& app, const SessionState& session,
                                          const boost::json::value& payload);
// Merges the patch into a record; the whole updated document.
Result<boost::json::object> update_alumni(const AppState& app, const SessionState& session, std::string_view record_id,
                                          const boost::json::value& patch);
Result<void> delete_alumni(const AppState& app, const SessionState& session, std::string_view record_id);
// Profiles, events, donations, the employed, the donation total and every record.
Result<boost::json::object> get_alumni_stats(const AppState& app, const SessionState& session);

}  // namespace school::alumni
