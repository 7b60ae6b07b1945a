#pragma once
// The owner's decisions about people: members and join requests of the organisation,
// approving and rejecting requests, members' modules, and the accounts of the
// organisation kept on this device. A member lives in three records kept in step: the
// join request (`join_requests`), the member document (`users`) and the account.
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace admin::service {

// The member views of the company's `users` documents, in stored order ([] when none
// belongs). No access check: the caller decides who may see them.
Result<boost::json::array> list_members(const AppState& app, std::string_view company_id);
// The organisation's join requests, newest integer `requestedAt` first (any other form
// counts as 0; ties keep stored order). No access check.
Result<boost::json::array> list_join_requests(const AppState& app, std::string_view org_id);

// Approves a pending request of the owner's organisation: member document, account,
// then the request marked "approved".
Result<ActionResult> admin_approve_join_request(const AppState& app, const SessionState& session,
                                                std::string_view request_id);
// Marks a request of the owner's organisation "rejected", whatever its status.
Result<ActionResult> admin_reject_join_request(const AppState& app, const SessionState& session,
                                               std::string_view request_id);
// Sets a member's modules exactly as sent, in the member document and the account.
Result<ActionResult> admin_update_user_modules(const AppState& app, const SessionState& session,
                                               std::string_view user_id, const std::vector<std::string>& modules);
// The member views of the organisation's `users` documents: members, and accounts
// waiting to join it.
Result<ActionResult> admin_list_local_users(const AppState& app, const SessionState& session);
// Removes a member (or would-be member) of the organisation: its member documents and
// join requests there, and its account on this device.
Result<ActionResult> admin_delete_local_user(const AppState& app, const SessionState& session,
                                             std::string_view user_id);

// Replaces the user's first `users` document (or appends one) by the member document of
// an approved member of the company.
Result<void> upsert_member_account(const AppState& app, std::string_view user_id, std::string_view email,
                                   std::string_view company_id, std::string_view company_name);
// Gives the user's account, when it is on this device, the membership of the company
// with the module "dashboard". Never fails: a member may have no account here.
void update_offline_user_membership(const AppState& app, std::string_view user_id, std::string_view company_id,
                                    std::string_view company_name);

}  // namespace admin::service
