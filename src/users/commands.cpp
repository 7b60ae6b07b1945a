// Member commands: the organisation's member list and the owner's module edit.
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "users/service.hpp"

namespace bridge {

// Fills the table with two entries whose lambdas capture nothing: the app, session and arguments
// come from the Call. get_members and update_user_allowed_modules check the session's rights
// again, so they do not rely on the text given here.
void register_users_commands(Table& t) {
    t.add("users_get_members_cmd", "module:audit",
          [](Call& c) -> Reply { return plain(users::service::get_members(c.app, c.session)); });
    t.add("users_update_allowed_modules_cmd", "owner", [](Call& c) -> Reply {
        auto input = c.record("input", {"userId", "allowedModules"});
        RecordFields f(c, "input", input);
        auto user_id = f.text("userId");
        auto modules = f.texts("allowedModules");
        return plain(users::service::update_user_allowed_modules(c.app, c.session, user_id, modules));
    });
}

}  // namespace bridge
