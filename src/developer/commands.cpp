// The developer settings commands. Failures are answered inside the ActionResult; only an
// argument that cannot be read rejects the call.
#include "bridge/bridge.hpp"
#include "developer/service.hpp"

namespace bridge {

void register_developer_commands(Table& t) {
    t.add("developer_get_settings_cmd", "signed-in", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(developer::service::get_developer_settings(c.app, c.session, org_id));
    });
    t.add("developer_update_settings_cmd", "developer", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto settings = c.json("settings");
        return action(developer::service::update_developer_settings(c.app, c.session, org_id, settings));
    });
}

}  // namespace bridge
