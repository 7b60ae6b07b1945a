// The owner's whole-record commands: JSON export and import of the synchronised records,
// and the store backup and restore. Each checks the owner first and answers an
// ActionResult; only a missing "payload" rejects the call. Another desktop of the school
// starts from the backup before anyone is signed in on it.
//
// The backup card takes and sends the backup value as the text its file holds, in Base64 (a text
// the page hands on without reading it), and asks how far a backup or restore is while it runs:
// the shell answers that beside the running command.
#include "backup/service.hpp"
#include "bridge/bridge.hpp"
#include "database/local_json.hpp"
#include "db/crypto.hpp"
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
    t.add("backup_export_server_text_cmd", "owner", [](Call& c) -> Reply {
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        backup::service::Running running("backup");
        auto backup = backup::service::export_server_backup_text(c.app, *org);
        if (!backup) return action(ActionResult::err(backup.error()));
        if (auto refused = backup::service::too_large_to_carry(backup->text.size()))
            return action(ActionResult::err(std::move(*refused)));
        boost::json::string text;
        text.resize(db::crypto::base64_size(backup->text.size()));
        db::crypto::base64_encode_to(backup->text, text.data());
        std::string().swap(backup->text);
        return action(ActionResult::ok(boost::json::object{{"fileCount", backup->files}, {"text", std::move(text)}}));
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
    t.add("backup_restore_server_text_cmd", "owner", [](Call& c) -> Reply {
        backup::service::Running running("restore");
        // Read on several cores when laid out as the backup file holds it; else as the channel
        // reads any argument, which then says what is wrong with it.
        auto read = backup::service::read_backup_text(c.base64("text"));
        boost::json::value payload = read ? boost::json::value() : c.json_base64("text");
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        if (read) return action(backup::service::restore_server_backup_merge(c.app.data_dir, *org, std::move(*read)));
        return action(backup::service::restore_server_backup_merge(c.app.data_dir, *org, std::move(payload)));
    });
    t.add("backup_get_progress_cmd", "owner", [](Call& c) -> Reply {
        auto org = syncing::settings::require_owner(c.app, c.session);
        if (!org) return action(ActionResult::err(org.error()));
        return action(ActionResult::ok(backup::service::progress()));
    });
}

}  // namespace bridge
