// The administration panel's commands: its load, the organisation, and the device's
// organisation documents. Each rejects the call with its service's error.
#include "admin/panel.hpp"
#include "bridge/bridge.hpp"

namespace bridge {

void register_admin_panel_commands(Table& t) {
    t.add("admin_load_panel_cmd", "admin",
          [](Call& c) -> Reply { return plain(admin::service::admin_load_panel(c.app, c.session)); });
    t.add("admin_update_org_cmd", "owner", [](Call& c) -> Reply {
        auto company_id = c.text("companyId");
        auto patch = c.json("patch");
        return plain(admin::service::admin_update_org(c.app, c.session, company_id, patch));
    });
    t.add("admin_list_local_companies_cmd", "owner",
          [](Call& c) -> Reply { return plain(admin::service::admin_list_local_companies(c.app, c.session)); });
    t.add("admin_delete_local_company_cmd", "owner", [](Call& c) -> Reply {
        auto company_id = c.text("companyId");
        return plain(admin::service::admin_delete_local_company(c.app, c.session, company_id));
    });
}

}  // namespace bridge
