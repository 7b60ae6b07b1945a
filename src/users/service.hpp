#pragma once
// Member documents of the collection `users`: the member list of the signed-in user's
// organisation, the member view the pages show, and the modules a member may open.
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace users::service {

// The member view of each document, same order: "fullName" set, and "email" when one
// is found (the document's text "email", else the first "emailAddresses" entry's).
boost::json::array enrich_members(boost::json::array docs);

// The members of the signed-in user's organisation, in stored order, as member views;
// [] when none belongs.
Result<ActionResult> get_members(const AppState& app, const SessionState& session);

// The owner sets the modules of a member of the organisation: each entry trimmed, blank
// ones dropped. The refusal for a member of another organisation is the failed envelope.
Result<ActionResult> update_user_allowed_modules(const AppState& app, const SessionState& session,
                                                 std::string_view user_id, const std::vector<std::string>& modules);

// How a module edit ended when nothing went wrong on the way.
enum class ModulesSet { done, other_org };

// Sets `modules` as the allowed modules of the user's first `users` document (inside its
// "public_metadata" and "publicMetadata" objects, so their organisation link stays) and
// of the user's account on this device, if any. "User not found" when no document is the
// user's; other_org (nothing written) when that document is not of `company_id`.
Result<ModulesSet> set_member_modules(const AppState& app, std::string_view company_id, std::string_view user_id,
                                      const std::vector<std::string>& modules);

}  // namespace users::service
