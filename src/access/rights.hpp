#pragma once
// The access checks every command that acts for a user starts with: who is signed in,
// which organisation that account belongs to, whether it may open a module, and
// whether it owns the organisation. They hold nothing between calls: the account file,
// `users` and `orgs` are read afresh each time.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

#include "access/offline_user.hpp"
#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace admin::access {

inline constexpr std::string_view kNoCompany = "No company linked to this account";
inline constexpr std::string_view kOtherOrganization = "Cannot access another organization";

// The signed-in account and the organisation it acts for.
struct OwnerContext {
    OfflineUser user;
    std::string company_id;
};

// A signed-in account and its organisation: "Not signed in", or the resolution error.
Result<OwnerContext> session_org(const AppState& app, const SessionState& session);
// The same, when the account may open `module`: the owner and role "admin" open every
// module, everyone opens "profile", "settings" and "dashboard", others the modules
// their account lists, expanded over the department table.
Result<OwnerContext> session_org_for_module(const AppState& app, const SessionState& session,
                                            std::string_view module);
// The same, when the account may open any one of `modules` (a read that pages of several
// modules show, a write that a page of another module makes); the refusal names the first,
// the command's own module, as it names the one module of a command of one.
Result<OwnerContext> session_org_for_any_module(const AppState& app, const SessionState& session,
                                                std::span<const std::string_view> modules);
// The same, for the owner or a member whose role is "admin" (who open every module).
Result<OwnerContext> require_owner_or_admin(const AppState& app, const SessionState& session);
// The same, when the account owns its organisation.
Result<OwnerContext> require_owner(const AppState& app, const SessionState& session);

// A command's optional orgId serves only the session's organisation: absent passes, any
// other id (the empty one too) is "Cannot access another organization".
Result<void> check_org_arg(std::optional<std::string_view> given, std::string_view session_org);

// The account's organisation: its companyId, its metadata's companyId, or the orgId of
// its document in `users`; "No company linked to this account" otherwise.
Result<std::string> resolve_company_id(const OfflineUser& user, const AppState& app);
// Role "owner", named as companyOwnerId, or the ownerId of the organisation document.
Result<bool> is_company_owner(const OfflineUser& user, const AppState& app, std::string_view company_id);
// An account the owner of `company_id` manages: a member of it, or waiting to join it.
Result<bool> account_in_company(const OfflineUser& user, const AppState& app, std::string_view company_id);
// A `users` document of the company: orgId/companyId, or companyId inside
// public_metadata, publicMetadata or private_metadata.
bool member_belongs_to_company(const boost::json::value& doc, std::string_view company_id);
bool member_belongs_to_company(const json::doc::Value& doc, std::string_view company_id);
// Whether a document of `collection` is the organisation's: in "orgs" its own document (by
// `_id`), in "users" a member of it, elsewhere by orgId (either id form) or companyId.
bool owned_by_org(std::string_view collection, const boost::json::value& doc, std::string_view org);
bool owned_by_org(std::string_view collection, const json::doc::Value& doc, std::string_view org);
// The texts of the metadata's "allowedModules" array; none when it is not an array.
std::optional<std::vector<std::string>> user_allowed_modules(const OfflineUser& user);

}  // namespace admin::access
