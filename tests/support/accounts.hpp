#pragma once
// Signed-in starting points for tests of every subsystem, made through the same
// commands the pages call:
//   auto owner = testing_support::register_owner(app_, session_);
//   auto member = testing_support::register_member(app_, session_, owner, "m@x", {"finance"});
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "store_util/app_state.hpp"

namespace testing_support {

struct TestAccount {
    std::string id;
    std::string email;
    std::string password;
    std::string companyId;            // empty for an account without an organisation
    boost::json::object user;         // the answer's "user"
    boost::json::object sessionUser;  // the answer's "sessionUser"
};

// Registers an owner with a new organisation (auth_register_owner) and leaves the owner
// signed in.
TestAccount register_owner(AppState& app, SessionState& session, std::string_view email = "owner@school.test",
                           std::string_view company_name = "Test School",
                           std::string_view password = "owner-password");

// Signs in (auth_login) and answers the account.
TestAccount sign_in(AppState& app, SessionState& session, std::string_view identifier, std::string_view password);

// A member of the owner's organisation: signs up to join (auth_register_join), the owner
// approves the request and grants the listed modules (none: the approval's "dashboard"),
// a `role` other than "user" is written into the account, and the member is left signed in.
TestAccount register_member(AppState& app, SessionState& session, const TestAccount& owner, std::string_view email,
                            const std::vector<std::string>& modules = {}, std::string_view role = "user",
                            std::string_view password = "member-password");

}  // namespace testing_support
