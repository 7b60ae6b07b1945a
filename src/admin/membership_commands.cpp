// The administration's membership commands: decisions on join requests, members'
// modules, and the organisation's accounts on this device.
#include "admin/membership.hpp"
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"

namespace bridge {

// Each handler reads its arguments by the names the caller sends, hands them to one
// `admin::service` function and turns the result into a reply with `plain`. Those functions call
// `require_owner` themselves, so the ownership check does not rest on the "owner" given here.
void register_admin_membership_commands(Table& t) {
    t.add("admin_approve_join_request_cmd", "owner", [](Call& c) -> Reply {
        auto request_id = c.text("requestId");
        return plain(admin::service::admin_approve_join_request(c.app, c.session, request_id));
    });
    t.add("admin_reject_join_request_cmd", "owner", [](Call& c) -> Reply {
        auto request_id = c.text("requestId");
        return plain(admin::service::admin_reject_join_request(c.app, c.session, request_id));
    });
    t.add("admin_update_user_modules_cmd", "owner", [](Call& c) -> Reply {
        // The two arguments arrive inside one `input` record, unlike the other commands, which
        // read theirs directly from the call. A field added later must be named in this list and
        // read through `f`.
        auto input = c.record("input", {"userId", "allowedModules"});
        RecordFields f(c, "input", input);
        auto user_id = f.text("userId");
        auto modules = f.texts("allowedModules");
        return plain(admin::service::admin_update_user_modules(c.app, c.session, user_id, modules));
    });
    t.add("admin_list_local_users_cmd", "owner",
          [](Call& c) -> Reply { return plain(admin::service::admin_list_local_users(c.app, c.session)); });
    t.add("admin_delete_local_user_cmd", "owner", [](Call& c) -> Reply {
        auto user_id = c.text("userId");
        return plain(admin::service::admin_delete_local_user(c.app, c.session, user_id));
    });
}

}  // namespace bridge
