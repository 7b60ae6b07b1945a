// The asset register's commands. Every service failure travels inside the ActionResult; only
// unreadable arguments reject (a non-finite number anywhere in a payload among them).
#include "assets/service.hpp"
#include "bridge/bridge.hpp"

namespace bridge {

namespace service = assets::service;

// Adds the asset commands to the shared table, each under the "module:assets" guard string. A
// handler reads its arguments by their page-side names, passes them to the service with the
// application and session states, and wraps the outcome with action. Arguments are read into
// locals one statement at a time, which fixes the order of reading; inside the service call itself
// that order would be unspecified.
void register_assets_commands(Table& t) {
    t.add("assets_create_asset_cmd", "module:assets", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(service::create_asset(c.app, c.session, data));
    });
    t.add("assets_get_asset_cmd", "module:assets", [](Call& c) -> Reply {
        auto asset_id = c.text("assetId");
        return action(service::get_asset(c.app, c.session, asset_id));
    });
    t.add("assets_update_asset_cmd", "module:assets", [](Call& c) -> Reply {
        auto asset_id = c.text("assetId");
        auto data = c.json("data");
        return action(service::update_asset(c.app, c.session, asset_id, data));
    });
    t.add("assets_delete_asset_cmd", "module:assets", [](Call& c) -> Reply {
        auto asset_id = c.text("assetId");
        return action(service::delete_asset(c.app, c.session, asset_id));
    });
    t.add("assets_assign_asset_to_user_cmd", "module:assets", [](Call& c) -> Reply {
        auto asset_id = c.text("assetId");
        auto user_id = c.text("userId");
        return action(service::assign_asset_to_user(c.app, c.session, asset_id, user_id));
    });
    // The tag goes before the organisation here, while the status lookup below takes the
    // organisation first. Both values are read the same way, so the compiler would not notice a
    // swap.
    t.add("assets_get_asset_by_tag_cmd", "module:assets", [](Call& c) -> Reply {
        auto tag = c.text("tag");
        auto org_id = c.text("orgId");
        return action(service::get_asset_by_tag(c.app, c.session, tag, org_id));
    });
    t.add("assets_get_assets_by_org_cmd", "module:assets", [](Call& c) -> Reply {
        auto org_id = c.text("orgId");
        return action(service::get_assets_by_org(c.app, c.session, org_id));
    });
    t.add("assets_get_assets_by_user_cmd", "module:assets", [](Call& c) -> Reply {
        auto user_id = c.text("userId");
        return action(service::get_assets_by_user(c.app, c.session, user_id));
    });
    t.add("assets_get_assets_by_status_cmd", "module:assets", [](Call& c) -> Reply {
        auto org_id = c.text("orgId");
        auto status = c.text("status");
        return action(service::get_assets_by_status(c.app, c.session, org_id, status));
    });
    // Takes no organisation from the page, only the states and a limit. When the call carries no
    // limit, the service's default is used.
    t.add("assets_get_assets_for_current_org_cmd", "module:assets", [](Call& c) -> Reply {
        auto limit = c.opt_count("limit").value_or(service::kDefaultLimit);
        return action(service::get_assets_for_current_org(c.app, c.session, limit));
    });
}

}  // namespace bridge
