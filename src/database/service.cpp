/*
 * Answers the settings, connection, sync, log and queue commands. Each one first runs the same
 * owner check and returns its error before anything else happens. The work itself is then handed
 * to the sync or logging code, and its outcome is wrapped as an ActionResult.
 */
#include "database/service.hpp"

#include "logging/sync_log.hpp"
#include "sync/engine.hpp"
#include "sync/queue.hpp"

namespace database::service {

namespace js = boost::json;

ActionResult save_settings(const AppState& app, const SessionState& session,
                           const syncing::settings::DatabaseSettingsInput& input) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    return ActionResult::from(syncing::settings::save_settings_doc(app, *org, input));
}

ActionResult test_connection_cmd(const AppState& app, const SessionState& session,
                                 const std::optional<std::string>& uri_override) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    // Here the organisation serves only as the check: the test is given the session instead.
    return ActionResult::from(syncing::engine::test_connection(app, session, uri_override));
}

ActionResult cancel_sync_cmd(const AppState& app, const SessionState& session) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    // The flag names no organisation. Setting it does not wait for a running synchronisation, so
    // the answer confirms the request and not the stop.
    syncing::engine::CANCEL_SYNC.store(true);
    return ActionResult::ok(js::object{{"cancelled", true}});
}

ActionResult list_logs_cmd(const AppState& app, const SessionState& session, std::optional<uint64_t> limit) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    // Only an absent limit becomes 50; an explicit 0 is passed on as 0.
    return ActionResult::ok(logging::sync_log::list(app.db_dir(), *org, limit.value_or(DEFAULT_LOG_LIMIT)));
}

ActionResult list_queue_cmd(const AppState& app, const SessionState& session) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    // An empty queue is answered with an empty array, not an error.
    js::array items;
    for (auto& item : syncing::queue::list_for_org(app.db_dir(), *org)) items.push_back(std::move(item));
    return ActionResult::ok(std::move(items));
}

ActionResult export_logs_cmd(const AppState& app, const SessionState& session) {
    auto org = syncing::settings::require_owner(app, session);
    if (!org) return ActionResult::err(org.error());
    return ActionResult::ok(js::string(logging::sync_log::export_csv(app.db_dir(), *org)));
}

}  // namespace database::service
