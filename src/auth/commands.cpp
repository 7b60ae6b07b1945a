// The account commands: sign-in and sign-out, the current user, registration, and the
// lists the sign-in and join screens show before anyone is signed in.
#include "auth/service.hpp"
#include "bridge/bridge.hpp"

namespace bridge {

namespace {

// Shared by sign-in and both registrations, so the page gets one shape of answer from all three.
// It goes through login_response, which leaves the password out.
Reply login_answer(Result<OfflineUser> user) {
    if (!user) return reject(std::move(user.error()));
    return resolve(auth::service::login_response(*user));
}

}  // namespace

void register_auth_commands(Table& t) {
    t.add("auth_login", "open", [](Call& c) -> Reply {
        auto identifier = c.text("identifier");
        auto password = c.text("password");
        return login_answer(auth::service::authenticate(c.app, c.session, identifier, password));
    });
    t.add("auth_logout", "open", [](Call& c) -> Reply {
        return plain(auth::session::clear_session(c.app.secrets_dir(), c.session));
    });
    // Nobody being signed in is a normal answer, null, not a rejection; otherwise the shape is
    // that of sign-in.
    t.add("auth_get_current_user", "open", [](Call& c) -> Reply {
        auto user = auth::session::get_current_user(c.app, c.session);
        if (!user) return resolve(nullptr);
        return resolve(auth::service::login_response(*user));
    });
    t.add("auth_has_users", "open", [](Call& c) -> Reply { return plain(auth::service::has_users(c.app)); });
    t.add("auth_list_public_profiles", "open",
          [](Call& c) -> Reply { return plain(auth::service::list_public_profiles(c.app)); });
    // The service asks for the owner again, because it needs the owner's company to choose which
    // accounts to list.
    t.add("auth_list_offline_users", "owner",
          [](Call& c) -> Reply { return plain(auth::service::list_offline_users(c.app, c.session)); });
    // Deleting one's own account is refused inside the ActionResult; the other refusals come back
    // as the error of the Result around it.
    t.add("auth_delete_offline_user", "owner", [](Call& c) -> Reply {
        auto user_id = c.text("userId");
        return plain(auth::service::delete_offline_user(c.app, c.session, user_id));
    });
    t.add("auth_register_owner", "open", [](Call& c) -> Reply {
        auto email = c.text("email");
        auto password = c.text("password");
        // The optional names stay empty when absent, which the service tells apart from text that
        // was sent.
        auto username = c.opt_text("username");
        auto first = c.opt_text("firstName");
        auto last = c.opt_text("lastName");
        auto company = c.text("companyName");
        return login_answer(
            auth::service::register_owner(c.app, c.session, email, password, username, first, last, company));
    });
    // The company id is required, but may be the placeholder for "no organisation", which the
    // service stores as empty text.
    t.add("auth_register_join", "open", [](Call& c) -> Reply {
        auto email = c.text("email");
        auto password = c.text("password");
        auto username = c.opt_text("username");
        auto first = c.opt_text("firstName");
        auto last = c.opt_text("lastName");
        auto company_id = c.text("companyId");
        auto company_name = c.text("companyName");
        auto owner_id = c.text("ownerId");
        return login_answer(auth::service::register_join(c.app, c.session, email, password, username, first, last,
                                                         company_id, company_name, owner_id));
    });
    // Open because the join form needs the companies before the person has an account.
    t.add("auth_list_companies", "open",
          [](Call& c) -> Reply { return plain(auth::service::list_companies_for_register(c.app)); });
}

}  // namespace bridge
