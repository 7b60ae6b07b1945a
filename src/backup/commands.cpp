// The owner's whole-record commands: JSON export and import of the synchronised records,
// and the store backup and restore. Each checks the owner first and answers an
// ActionResult; only a missing "payload" rejects the call.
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
        return action(backup::service::export_server_backup(c.app.data_dir, *org));
    });
    t.add("backup_restore_server_cmd", "owner", [](Call& c) -> Reply {
        auto payload = c.json("payload");
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        return action(backup::service::restore_server_backup_merge(c.app.data_dir, *org, std::move(payload)));
    });
}

}  // namespace bridge
