#pragma once
// The audit log: one entry per recorded action of an organisation, in `audit_logs`. Every
// operation needs the module right "audit"; pruning needs the owner as well.
//
// Other subsystems record entries as a side effect of their own command, whoever acted,
// and an audit failure must never fail that command:
//   side_effect::log_failure(audit::service::record_action(app, ctx, entry),
//                            "[audit] ", "cashier log failed");
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/rights.hpp"
#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace audit::service {

inline constexpr uint64_t kDefaultLimit = 100;

// Stores a copy of `data` (an object) with the session's `orgId`, the signed-in user as
// `actorId`, the current `timestamp` and a new `_id`; answers the stored entry.
Result<boost::json::object> create_audit_log(const AppState& app, const SessionState& session,
                                             const boost::json::value& data);
// The same for an action another subsystem records about whoever acted: the "audit" right
// governs reading the log, not being recorded in it, so no module is asked here.
Result<boost::json::object> record_action(const AppState& app, const admin::access::OwnerContext& actor,
                                          const boost::json::value& data);
// The organisation's entry with this id, or null (also when the collection cannot be read).
Result<boost::json::value> get_audit_log(const AppState& app, const SessionState& session, std::string_view log_id);

// The lists read the organisation's entries; an unreadable collection lists nothing.
// Newest first by `timestamp` text, at most `limit`.
Result<boost::json::array> get_audit_logs_by_org(const AppState& app, const SessionState& session,
                                                 std::string_view org_id, uint64_t limit);
// The entries whose `actorId` names the actor, newest first, at most `limit`.
Result<boost::json::array> get_audit_logs_by_actor(const AppState& app, const SessionState& session,
                                                   std::string_view actor_id, uint64_t limit);
// The entries of one action (case counts), in stored order.
Result<boost::json::array> get_audit_logs_by_action(const AppState& app, const SessionState& session,
                                                    std::string_view org_id, std::string_view action);
// The entries of one resource, and of one resource id when given, in stored order.
Result<boost::json::array> get_audit_logs_by_resource(const AppState& app, const SessionState& session,
                                                      std::string_view org_id, std::string_view resource,
                                                      const std::optional<std::string>& resource_id);
// The entries stamped within both bounds (inclusive; an unreadable bound is none) and the
// entries without a readable time, in stored order.
Result<boost::json::array> get_audit_logs_by_date_range(const AppState& app, const SessionState& session,
                                                        std::string_view org_id, std::string_view start_iso,
                                                        std::string_view end_iso);
// Removes the organisation's entries stamped before the cut-off or not readably stamped;
// answers how many went.
Result<int64_t> delete_old_audit_logs(const AppState& app, const SessionState& session,
                                      std::string_view before_iso);

}  // namespace audit::service
