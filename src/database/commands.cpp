// The database commands of the owner's synchronisation panel and logs page. Every one checks
// the owner first and answers an ActionResult; only an unreadable argument rejects the call.
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "database/service.hpp"
#include "sync/engine.hpp"
#include "sync/settings.hpp"

namespace bridge {

namespace {

using RunFn = Result<boost::json::object> (*)(const AppState&, const SessionState&);

// Shared by the commands that take no arguments and match RunFn. The organisation found by the
// check is not passed on; the run receives the session itself. A refusal is wrapped as an
// ActionResult, so the caller gets an answer and not a rejected call.
Reply owner_run(Call& c, RunFn run) {
    auto org = syncing::settings::require_owner(c.app, c.session);
    if (!org) return action(ActionResult::err(org.error()));
    return action(run(c.app, c.session));
}

}  // namespace

// Handlers with arguments read them before the owner is checked, so an unreadable argument rejects
// the call whoever sent it.
void register_database_commands(Table& t) {
    // Here the organisation from the owner check is needed as well, since the settings are looked
    // up by it.
    t.add("database_get_settings_cmd", "owner", [](Call& c) -> Reply {
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        return action(ActionResult::ok(syncing::settings::get_settings_public(c.app, *org)));
    });
    t.add("database_save_settings_cmd", "owner", [](Call& c) -> Reply {
        const auto raw = c.json("input");
        // The next statement takes the value as an object without testing it again, so it relies
        // on fail_arg not returning.
        if (!raw.is_object()) c.fail_arg("input", "invalid type: " + describe(raw) + ", expected a map");
        const RecordFields f(c, "input", raw.get_object());
        // Every field is optional, which keeps a setting that was not sent apart from one sent as
        // false or 0. Designated initialisers must follow the order in which DatabaseSettingsInput
        // declares its members, so a new setting goes in at the matching place.
        const syncing::settings::DatabaseSettingsInput input{
            .mode = f.opt_text("mode"),
            .mongoUri = f.opt_text("mongoUri"),
            .mongoUsername = f.opt_text("mongoUsername"),
            .mongoPassword = f.opt_text("mongoPassword"),
            .databaseName = f.opt_text("databaseName"),
            .collectionPrefix = f.opt_text("collectionPrefix"),
            .sslEnabled = f.opt_boolean("sslEnabled"),
            .connectionTimeoutMs = f.opt_count("connectionTimeoutMs"),
            .autoConnect = f.opt_boolean("autoConnect"),
            .autoSync = f.opt_boolean("autoSync"),
            .syncIntervalSeconds = f.opt_count("syncIntervalSeconds"),
            .retryAttempts = f.opt_count("retryAttempts"),
            .syncOnStartup = f.opt_boolean("syncOnStartup"),
            .syncOnShutdown = f.opt_boolean("syncOnShutdown"),
            .syncAfterSave = f.opt_boolean("syncAfterSave"),
            .backgroundSync = f.opt_boolean("backgroundSync"),
        };
        return action(database::service::save_settings(c.app, c.session, input));
    });
    // Without an override the absent value is passed on, and the choice of address is left to the
    // service.
    t.add("database_test_connection_cmd", "owner", [](Call& c) -> Reply {
        auto uri = c.opt_text("uriOverride");
        return action(database::service::test_connection_cmd(c.app, c.session, uri));
    });
    // Whether the internet is reachable is reported by the caller and handed to the engine as
    // given.
    t.add("database_get_sync_status_cmd", "owner", [](Call& c) -> Reply {
        const bool online = c.boolean("internetOnline");
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        return action(syncing::engine::get_sync_status(c.app, c.session, online));
    });
    // The engine function is passed directly, so its signature has to stay that of RunFn; the push
    // and pull entries below depend on the same.
    t.add("database_sync_now_cmd", "owner", [](Call& c) -> Reply { return owner_run(c, syncing::engine::sync_now); });
    t.add("database_push_cmd", "owner", [](Call& c) -> Reply { return owner_run(c, syncing::engine::push_to_mongo); });
    t.add("database_pull_cmd", "owner",
          [](Call& c) -> Reply { return owner_run(c, syncing::engine::pull_from_mongo); });
    // How far the run in progress is; the shell answers it beside a running synchronisation.
    t.add("database_get_sync_progress_cmd", "owner", [](Call& c) -> Reply {
        // sync_progress receives neither the app nor the session and so cannot check the owner
        // itself; the check has to stand here. Its plain result is also why owner_run does not fit
        // and ActionResult::ok wraps it.
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        return action(ActionResult::ok(syncing::engine::sync_progress()));
    });
    t.add("database_cancel_sync_cmd", "owner",
          [](Call& c) -> Reply { return action(database::service::cancel_sync_cmd(c.app, c.session)); });
    // A missing limit stays distinct from a limit of 0 when it reaches the service.
    t.add("database_list_logs_cmd", "owner", [](Call& c) -> Reply {
        auto limit = c.opt_count("limit");
        return action(database::service::list_logs_cmd(c.app, c.session, limit));
    });
    t.add("database_list_queue_cmd", "owner",
          [](Call& c) -> Reply { return action(database::service::list_queue_cmd(c.app, c.session)); });
    t.add("database_export_logs_cmd", "owner",
          [](Call& c) -> Reply { return action(database::service::export_logs_cmd(c.app, c.session)); });
}

}  // namespace bridge
