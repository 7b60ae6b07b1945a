#pragma once
// Sign-in, sign-out, the current user and registration, over the account file, the
// session and the `users`, `orgs` and `join_requests` collections.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/offline_user.hpp"
#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace auth::service {

// The answer of sign-in, registration and the current-user query:
// {"user": the account without its hash, "sessionUser": its session user}.
boost::json::object login_response(const OfflineUser& user);

// Signs in by e-mail or user name; "Invalid email/username or password" when either
// is wrong. Starts the session and rewrites the account's document in `users`.
Result<OfflineUser> authenticate(const AppState& app, SessionState& session, std::string_view identifier,
                                 std::string_view password);

// Replaces (or appends) the account's document in `users`, keyed by its "id". The
// document never carries the password hash.
Result<void> sync_user_to_db(const AppState& app, const OfflineUser& user);

// Every account as a PublicProfile, in file order; no session needed.
Result<std::vector<PublicProfile>> list_public_profiles(const AppState& app);
// Whether any account exists; no session needed.
Result<bool> has_users(const AppState& app);

// A new owner with a new organisation, signed in. "Company name is required" when the
// name is blank.
Result<OfflineUser> register_owner(const AppState& app, SessionState& session, std::string_view email,
                                   std::string_view password, const std::optional<std::string>& username,
                                   const std::optional<std::string>& first_name,
                                   const std::optional<std::string>& last_name, std::string_view company_name);

// A new pending member with a join request for the organisation, signed in.
Result<OfflineUser> register_join(const AppState& app, SessionState& session, std::string_view email,
                                  std::string_view password, const std::optional<std::string>& username,
                                  const std::optional<std::string>& first_name,
                                  const std::optional<std::string>& last_name, std::string_view company_id,
                                  std::string_view company_name, std::string_view owner_id);

// One organisation offered by the join form.
struct CompanyOption {
    std::string id;
    std::string name;
    std::string createdByUserId;
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const CompanyOption& c);

// Every organisation of the device with an id and a text name; no session needed.
Result<std::vector<CompanyOption>> list_companies_for_register(const AppState& app);

// The owner's view of the accounts of their organisation (members, and accounts
// waiting to join it), without hashes, in file order.
Result<boost::json::array> list_offline_users(const AppState& app, const SessionState& session);
// Deletes an account of the owner's organisation; the owner's own account is refused.
Result<ActionResult> delete_offline_user(const AppState& app, const SessionState& session,
                                         std::string_view user_id);

}  // namespace auth::service
