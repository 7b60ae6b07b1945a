#pragma once
// Developer settings: one document per organisation (collection `developer_settings`)
// holding the developer-mode switch, the free variables and the bootstrap script that the
// interface runs, sandboxed, while the switch is on. Anyone of the organisation reads
// them; the owner, or an account whose role is "admin" or "developer", changes them.
// Saving queues no synchronisation change.
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/rights.hpp"
#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace developer::service {

// The sample script an organisation starts from: logs, and sets the theme colour from
// the variable accentColor.
extern const std::string_view kDefaultBootstrapScript;

// The settings of an organisation that saved none: {orgId, devModeEnabled false,
// variables {}, bootstrapScript, updatedAt now}, without an `_id`.
boost::json::object default_settings(std::string_view org_id);

// Whether the account may change the organisation's own code (developer settings, override
// files): the owner, or an account whose role is "admin" or "developer".
Result<bool> may_change_code(const AppState& app, const admin::access::OwnerContext& ctx);

// The organisation's stored settings, or its defaults. `org_id`, when given and not empty,
// must be the session's organisation.
Result<boost::json::object> get_developer_settings(const AppState& app, const SessionState& session,
                                                   const std::optional<std::string>& org_id);
// Sets every key of `settings` (an object) but `_id` and `orgId` on the stored (or default)
// document, stamps who saved it and when, and stores it; answers the stored document.
Result<boost::json::object> update_developer_settings(const AppState& app, const SessionState& session,
                                                      const std::optional<std::string>& org_id,
                                                      const boost::json::value& settings);

}  // namespace developer::service
