// Profile commands: the signed-in user's profile, its edit, and the greeting name.
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "user_profile/service.hpp"

namespace bridge {

// The profile calls demand a signed-in user, while the display name is open, because it has an
// answer even when no profile can be read.
void register_user_profile_commands(Table& t) {
    t.add("user_profile_get_current_cmd", "signed-in", [](Call& c) -> Reply {
        return action(user_profile::service::get_current_user_profile(c.app, c.session));
    });
    t.add("user_profile_update_current_cmd", "signed-in", [](Call& c) -> Reply {
        // The 5 matches the number of keys listed below, so adding a field means changing both.
        require_record_length(c, "input", 5);
        auto input = c.record("input", {"firstName", "lastName", "username", "phone", "imageUrl"});
        RecordFields f(c, "input", input);
        user_profile::service::UserProfileInput in;
        in.firstName = f.text("firstName");
        in.lastName = f.text("lastName");
        // These three may be absent, and an absent one leaves the value in an existing user
        // document alone.
        in.username = f.opt_text("username");
        in.phone = f.opt_text("phone");
        in.imageUrl = f.opt_text("imageUrl");
        return action(user_profile::service::update_current_user_profile(c.app, c.session, in));
    });
    t.add("user_profile_get_display_name_cmd", "open", [](Call& c) -> Reply {
        return resolve(boost::json::value(user_profile::service::get_profile_display_name(c.app, c.session)));
    });
}

}  // namespace bridge
