#pragma once
// The owner's administration panel: the organisation's contact and settings keys, and the
// organisation documents on this device that the owner owns. Every failure of these
// services rejects the call; the ActionResult carries the two refusals of a deletion.
#include <string_view>

#include <boost/json.hpp>

#include "app/state.hpp"
#include "auth/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"

namespace admin::service {

// Copies the contact keys (name, email, address, taxId, logoUrl, phone, website) and the
// settings objects (orgSettings, notificationSettings, themeSettings) that `patch` has
// onto the owner's own organisation document; answers the document as written.
Result<ActionResult> admin_update_org(const AppState& app, const SessionState& session, std::string_view company_id,
                                      const boost::json::value& patch);
// The organisation documents of this device that the signed-in owner owns, in file order.
Result<ActionResult> admin_list_local_companies(const AppState& app, const SessionState& session);
// Removes the owner's organisation documents with this id (another organisation's are
// "Company not found"); the organisation in use is refused. Only `orgs` changes.
Result<ActionResult> admin_delete_local_company(const AppState& app, const SessionState& session,
                                                std::string_view company_id);

}  // namespace admin::service
