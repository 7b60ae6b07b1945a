// The owner's whole-record commands: JSON export and import of the synchronised records,
// and the store backup and restore. Each checks the owner first and answers an
// ActionResult; only a missing "payload" rejects the call. Another desktop of the school
// starts from the backup before anyone is signed in on it.
#include "backup/service.hpp"
#include "bridge/bridge.hpp"
#include "database/local_json.hpp"
#include "sync/settings.hpp"

namespace bridge {

void register_backup_commands(Table& t) {
    t.add("database_export_local_cmd", "owner",
          [](Call& c) -> Reply { return action(database::service::export_local_cmd(c.app, c.session)); });
    t.add("database_import_local_cmd", "owner", [](Call& c) -> Reply {
        auto payload = c.json("payload");
        return action(database::service::import_local_cmd(c.app, c.session, payload));
    });
    t.add("backup_export_server_cmd", "owner", [](Call& c) -> Reply {
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        return action(backup::service::export_backup_with_accounts(c.app, *org));
    });
    t.add("backup_restore_server_cmd", "owner", [](Call& c) -> Reply {
        auto payload = c.json("payload");
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        return action(backup::service::restore_server_backup_merge(c.app.data_dir, *org, std::move(payload)));
    });
    // Before anyone is signed in: a desktop with no account yet starts from the school's backup.
    t.add("backup_start_desktop_cmd", "open", [](Call& c) -> Reply {
        auto payload = c.json("payload");
        return action(backup::service::start_desktop_from_backup(c.app, payload));
    });
}

}  // namespace bridge
