#pragma once
// The receipt design of an organisation: nineteen show switches kept on its organisation
// document as `receiptDesignSettings`, and a branding block derived from that document at
// every read. Neither is stored together: every read builds {settings, branding} anew.
#include <array>
#include <string_view>
#include <utility>

#include <boost/json.hpp>

namespace receipt::service {

// The switches in their order, with their defaults.
extern const std::array<std::pair<std::string_view, bool>, 19> kDesignSwitches;
// The tagline of an organisation that set none.
inline constexpr std::string_view kDefaultTagline = "Managed with care, every day";

// The defaults overlaid with the switches of `given` (any values, unchanged); other keys
// are dropped, and anything but an object gives the defaults.
boost::json::object merge_receipt_design_settings(const boost::json::value& given);
// {companyName, logoUrl, tagline, phone, email, address, footerText} from the organisation
// document's trimmed texts, each with its fall-back (null for the three contact texts).
boost::json::object build_receipt_branding(const boost::json::value& org_doc);
// {settings, branding} of an organisation document.
boost::json::object build_receipt_design_config(const boost::json::value& org_doc);

}  // namespace receipt::service
