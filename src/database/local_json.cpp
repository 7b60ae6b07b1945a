/*
 * Runs the owner check in front of the JSON export and import, so that both work on the
 * organisation the check returns and a refused call ends before the sync engine sees the payload.
 */
#include "database/local_json.hpp"

#include "sync/local_json.hpp"
#include "sync/settings.hpp"

namespace database::service {

ActionResult export_local_cmd(const AppState& app, const SessionState& session) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    return ActionResult::ok(syncing::engine::export_local_json(app.db_dir(), *org));
}

ActionResult import_local_cmd(const AppState& app, const SessionState& session, const boost::json::value& payload) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    return ActionResult::from(syncing::engine::import_local_json(app.db_dir(), *org, payload));
}

}  // namespace database::service
