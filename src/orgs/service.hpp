#pragma once
// Organisation documents (collection `orgs`, one per organisation, its `_id` the organisation
// id) and the member document that joins an account to one (collection `users`). Writes of
// both collections queue no synchronisation change: a run pushes them whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/offline_user.hpp"
#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace orgs::service {

inline constexpr std::string_view kOrgNotFound = "Organization not found";

// ---- for other subsystems -------------------------------------------------------------

// A copy of the organisation's document; "Organization not found" when there is none.
Result<boost::json::object> get_org_doc(const AppState& app, std::string_view org_id);
// Replaces the organisation's document whole by `doc`; nothing is written when it has none.
Result<void> persist_org(const AppState& app, std::string_view org_id, boost::json::object doc);

// What the local sync may change of a document that exists already.
enum class Refresh {
    name_and_email,  // the given name and e-mail overwrite the stored ones (owner only)
    nothing,         // the stored document stays as it is
};
// Makes sure the account's organisation has its document and the account its member
// document. A missing organisation document is created (named `name` or "Company", with
// `email` or null) only for an account that owns the organisation by its own account;
// another account never becomes an owner this way.
Result<void> sync_local_org(const AppState& app, const OfflineUser& account, std::string_view company_id,
                            const std::optional<std::string>& name, const std::optional<std::string>& email,
                            Refresh refresh = Refresh::name_and_email);
// Links the account's member document to the organisation: a document of this
// organisation gets id, clerkId, email, orgId, the companyId and companyName of both
// metadata objects merged in, keeping every other key and a stored role; any other (or a
// new one) is exactly {id, clerkId, email, orgId, role "user", metadata, publicMetadata}.
Result<void> upsert_member_account(const AppState& app, std::string_view account_id, std::string_view email,
                                   std::string_view org_id, std::string_view company_name);

// ---- the organisation commands ----------------------------------------------------------
// The error side rejects the call; the ActionResult is the answer, refusals included.

// A new organisation owned by the signed-in account, which becomes its member.
Result<ActionResult> create_org(const AppState& app, const SessionState& session, const boost::json::value& data);
// Organisations of the whole installation whose name contains the query (no letter
// case): the first `limit` matches in file order, then sorted by name.
Result<ActionResult> search_orgs(const AppState& app, const SessionState& session, std::string_view query,
                                 uint64_t limit);
inline constexpr uint64_t kDefaultSearchLimit = 10;
// The caller's own organisation; any other id is "Organization not found".
Result<ActionResult> get_org(const AppState& app, const SessionState& session, std::string_view org_id);

// What the page knows of the account's organisation (each field optional).
struct SyncLocalOrgInput {
    std::optional<std::string> companyId;
    std::optional<std::string> companyName;
    std::optional<std::string> email;
};
// The local sync for the signed-in account's own organisation; answers its document.
Result<ActionResult> sync_local_org_to_database(const AppState& app, const SessionState& session,
                                                const std::optional<SyncLocalOrgInput>& input);

}  // namespace orgs::service
