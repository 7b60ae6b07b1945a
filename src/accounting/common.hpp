#pragma once
// What the ledger's files share: the organisation of a call, the readers of stored values
// (a value of another type reads as missing, a number of any form as a double, else 0) and
// the steps that other ledger operations reuse without checking access or seeding again.
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace accounting::service {

// The session's organisation for a read, which needs module "finance" (the pages that show
// the ledger): a sent id other than it is "Forbidden".
Result<std::string> reader_org(const AppState& app, const SessionState& session,
                               std::optional<std::string_view> org_id);
// The same for a write.
Result<std::string> writer_org(const AppState& app, const SessionState& session,
                               std::optional<std::string_view> org_id);

// The settings patch of update_settings, for an organisation already checked and seeded.
Result<bool> apply_settings_patch(const AppState& app, std::string_view org, const boost::json::value& patch);
// The trial balance of an organisation already checked (the chart listing seeds).
Result<boost::json::array> trial_balance_of(const AppState& app, std::string_view org);

// The readers take a Boost.JSON object or a stored document read in place (json/doc.hpp).
template <class Doc>
std::optional<std::string_view> opt_text_in(const Doc& o, std::string_view key) {
    const auto v = o.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_string());
}
template <class Doc>
std::string_view text_in(const Doc& o, std::string_view key) {
    return opt_text_in(o, key).value_or(std::string_view());
}
template <class Doc>
double number_in(const Doc& o, std::string_view key) {
    const auto v = o.if_contains(key);
    return v && v->is_number() ? v->template to_number<double>() : 0.0;
}
template <class Doc>
bool is_posted(const Doc& entry) {
    return text_in(entry, "status") == "posted";
}

}  // namespace accounting::service
