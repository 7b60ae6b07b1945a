#pragma once
// The receipt design of an organisation: nineteen show switches kept on its organisation
// document as `receiptDesignSettings`, and a branding block derived from that document at
// every read. Neither is stored together: every read builds {settings, branding} anew.
#include <array>
#include <string_view>
#include <utility>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace receipt::service {

// The switches in their order, with their defaults.
extern const std::array<std::pair<std::string_view, bool>, 19> kDesignSwitches;
// The tagline of an organisation that set none.
inline constexpr std::string_view kDefaultTagline = "Powered by Quorin Zelk";

// The defaults overlaid with the switches of `given` (any values, unchanged); other keys
// are dropped, and anything but an object gives the defaults.
boost::json::object merge_receipt_design_settings(const boost::json::value& given);
// {companyName, logoUrl, tagline, phone, email, address, footerText} from the organisation
// document's trimmed texts, each with its fall-back (null for the three contact texts).
boost::json::object build_receipt_branding(const boost::json::value& org_doc);
// {settings, branding} of an organisation document.
boost::json::object build_receipt_design_config(const boost::json::value& org_doc);

// The design of the signed-in user's organisation; always a success, with null data when
// there is nobody signed in, no organisation or no organisation document to read.
ActionResult get_receipt_design_for_current_org(const AppState& app, const SessionState& session);
// The owner's: stores the sent switches merged over the defaults (not over the stored
// ones) on the organisation document; answers the design read back.
Result<boost::json::object> update_receipt_design_for_current_org(const AppState& app, const SessionState& session,
                                                                  const boost::json::value& settings);

}  // namespace receipt::service
