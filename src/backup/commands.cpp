// The owner's whole-record commands: JSON export and import of the synchronised records.
// Each checks the owner first and answers an ActionResult; only a missing "payload"
// rejects the call.
#include "bridge/bridge.hpp"
#include "database/local_json.hpp"

namespace bridge {

void register_backup_commands(Table& t) {
    t.add("database_export_local_cmd",
          [](Call& c) -> Reply { return action(database::service::export_local_cmd(c.app, c.session)); });
    t.add("database_import_local_cmd", [](Call& c) -> Reply {
        auto payload = c.json("payload");
        return action(database::service::import_local_cmd(c.app, c.session, payload));
    });
}

}  // namespace bridge
