#pragma once
// The signed-in user's own profile: read from and written to both the account and the
// user's document in `users`, and the name the pages greet the user with.
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "store_util/app_state.hpp"

namespace user_profile::service {

// The edit the profile page sends.
struct UserProfileInput {
    std::string firstName;
    std::string lastName;
    std::optional<std::string> username;
    std::optional<std::string> phone;
    std::optional<std::string> imageUrl;
};

// The profile as answered; an absent field is left out.
struct UserProfileData {
    std::string id;
    std::string email;
    std::string firstName;
    std::string lastName;
    std::optional<std::string> username;
    std::optional<std::string> phone;
    std::optional<std::string> imageUrl;
    std::optional<std::string> role;
    std::string companyId;
    std::optional<std::string> companyName;
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const UserProfileData& p);

ActionResult get_current_user_profile(const AppState& app, const SessionState& session);
// Applies the edit to the user document and the account and answers the new profile.
ActionResult update_current_user_profile(const AppState& app, const SessionState& session,
                                         const UserProfileInput& input);
// The names, else the user name, else the e-mail before its "@"; "User" when the
// profile cannot be read.
std::string get_profile_display_name(const AppState& app, const SessionState& session);

}  // namespace user_profile::service
