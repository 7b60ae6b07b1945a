#pragma once
// The owner's administration panel: the organisation's contact and settings keys, and the
// organisation documents on this device that the owner owns. Every failure of these
// services rejects the call; the ActionResult carries the two refusals of a deletion.
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace admin::service {

// Who and which organisation the panel is for; absent parts are left out of the JSON.
struct CompanyContextDto {
    bool success = true;
    std::string companyId;
    std::optional<std::string> companyName;
    std::optional<std::string> email;
    std::optional<std::string> error;
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const CompanyContextDto& c);

// Everything the administration page shows, in one answer.
struct AdminLoadPanelDto {
    CompanyContextDto companyContext;
    boost::json::value org;           // the organisation document
    boost::json::array joinRequests;  // the owner's only; [] for anyone else
    boost::json::array members;       // the organisation's member views
    bool isOwner = false;
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const AdminLoadPanelDto& p);

// The panel of the signed-in account's organisation. Makes sure the organisation document
// exists (only the owner's own account creates it; no name or e-mail is overwritten) and
// rewrites the account's member document on the way.
Result<AdminLoadPanelDto> admin_load_panel(const AppState& app, const SessionState& session);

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
