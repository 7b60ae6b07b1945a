#pragma once
// What every finance module needs (invoices, payments, expenses, settings, the mirrors, the
// cashier, budgets, payroll's expense mirror, the reports), in one place.
//
//   Access            finance_org: the module right ("finance", "cashier"), then the requested
//                     orgId (resolve_target_org). Both refusals are the answer's message.
//   Key removal       remove_key / remove_keys: the last key takes the removed key's place
//                     (boost::json::object::erase), the order the finance documents keep.
//                     protect_created (a create) and protect_patch (an update) remove what the
//                     page may not set: `_id`, `orgId`, `createdAt`, another organisation's
//                     `companyId`; stamp_actors puts the signed-in user into `createdBy`,
//                     `recordedBy` and `approvedBy` where the page sent them.
//   Numbers           number_value (a JSON number), decimal_text (a whole text that reads as a
//                     finite decimal), amount_value (either), amount_or_zero, number_or_zero;
//                     page_number_text and page_time_ms read and write as the pages do.
//   Ids and orders    as_id, id_matches (with alternate id keys), sort_created_desc, sort_date_desc.
//   Input records     read_date_range (DateRangeInput: an object, or an array of exactly the two
//                     texts); bridge::read_text_filters for any other record of optional texts.
//   Date ranges       day_range (DateRangeInput: from the start instant through the end's UTC
//                     day; undated documents kept), expense_in_date_range (`date`, else
//                     `createdAt`; before 2000 counts as now), cashier_in_period (a cashier
//                     transaction's `createdAt`; before 2000 counts as now, undated counts always).
//   Clock             every rule that reads the time takes a Clock (default store_util::now_ms),
//                     so tests can pin "now".
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/rights.hpp"
#include "access/session.hpp"
#include "bridge/record_fields.hpp"
#include "json/fields.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace finance::common {

using Clock = int64_t (*)();

// ---- key removal --------------------------------------------------------------------------------

// Removes the key; the object's last key moves into its place.
void remove_key(boost::json::object& o, std::string_view key);
// remove_key of each key, in the order given.
void remove_keys(boost::json::object& o, std::initializer_list<std::string_view> keys);
// Removes a `companyId` that is not `org`: the page never names the owner.
void drop_foreign_company(boost::json::object& o, std::string_view org);
// A create's payload: removes `_id` (and `createdAt` when `drop_created`), then a `companyId`
// that is not `org`.
void protect_created(boost::json::object& payload, std::string_view org, bool drop_created);
// An update's patch: removes `_id`, `orgId`, `createdAt`, then a `companyId` that is not `org`.
void protect_patch(boost::json::object& patch, std::string_view org);
// `createdBy`, `recordedBy` and `approvedBy`, where present, become the signed-in user.
using store_util::stamp_actors;

// ---- numbers ------------------------------------------------------------------------------------

using json::number_of;
using json::number_value;
using json::opt_text_of;
using json::text_of;

// A text that is wholly one decimal number (sign, digits, point, exponent; no blanks), finite.
std::optional<double> decimal_text(std::string_view s);
// The readers below take a Boost.JSON value or object, or a stored document read in place
// (json/doc.hpp).
// A JSON number, or a text that decimal_text reads.
template <class Value>
std::optional<double> amount_value(const Value& v);
// The key's amount_value, else 0.
template <class Doc>
double amount_or_zero(const Doc& doc, std::string_view key);
// A number as the pages write one (String(n)): 350, 12.5, never 350.0.
std::string page_number_text(double d);
// A time text as the pages read one: an instant, or a calendar day ("2026-03-05") at 00:00 UTC.
std::optional<int64_t> page_time_ms(std::string_view text);
// The key's JSON number, else 0.
template <class Doc>
double number_or_zero(const Doc& doc, std::string_view key);

// Money compares within a tenth of a cent.
inline constexpr double kMoneyTolerance = 0.001;

// ---- input records ------------------------------------------------------------------------------

using bridge::DateRangeInput;
using bridge::read_date_range;

// ---- date ranges ----------------------------------------------------------------------------------

using store_util::day_range;
using store_util::DayRange;

// The UTC calendar year of a time value.
int64_t utc_year(int64_t ms);

}  // namespace finance::common

namespace finance::service {

using common::Clock;

// ---- access and the organisation ----------------------------------------------------------------

inline constexpr std::string_view FINANCE = "finance";
inline constexpr std::string_view CASHIER = "cashier";
// The reads the audit page shows besides the finance pages (the pending expenses, the overdue
// invoices of the summary, the cashier's transactions, which the accounts page lists too).
inline constexpr std::string_view FINANCE_READERS[] = {FINANCE, "audit"};
inline constexpr std::string_view CASHIER_READERS[] = {CASHIER, FINANCE, "audit"};

// The organisation to act for: the requested one when it is the session's own, else "Cannot
// access another organization"; none requested is the session's.
Result<std::string> resolve_target_org(std::string_view session_org, std::optional<std::string_view> requested);
// The module right (any one of `modules`), then resolve_target_org; the account and the
// organisation to act for.
Result<admin::access::OwnerContext> finance_org(const AppState& app, const SessionState& session,
                                                std::span<const std::string_view> modules,
                                                std::optional<std::string_view> requested = std::nullopt);
inline Result<admin::access::OwnerContext> finance_org(const AppState& app, const SessionState& session,
                                                       std::string_view module,
                                                       std::optional<std::string_view> requested = std::nullopt) {
    return finance_org(app, session, std::span(&module, 1), requested);
}

// ---- ids and list orders --------------------------------------------------------------------------

// A text, or the text under "$oid" of an object; none otherwise.
std::optional<std::string> as_id(const boost::json::value& v);
std::optional<std::string> as_id(const json::doc::Value& v);
// The document's `_id`, else the first alternate key in order, names `id` exactly.
template <class Doc>
bool id_matches(const Doc& doc, std::string_view id, std::initializer_list<std::string_view> alternate_keys = {});
// Stable, newest first by the key's text (byte order; missing or not text last).
void sort_created_desc(std::vector<boost::json::object>& docs);
void sort_date_desc(std::vector<boost::json::object>& docs);

// ---- the dated rules -------------------------------------------------------------------------------

// An expense's time (`date`, else `createdAt`, read above 0) within the inclusive bounds; a
// time before the year 2000 counts as now; an undated expense is in every range.
// The time expense_in_date_range places the expense at; none: undated (in every range).
template <class Doc>
std::optional<int64_t> expense_time(const Doc& expense, Clock clock = store_util::now_ms);
template <class Doc>
bool expense_in_date_range(const Doc& expense, std::optional<int64_t> lower, std::optional<int64_t> upper,
                           Clock clock = store_util::now_ms);
// A cashier transaction's `createdAt` within [start, end]: undated, unreadable or exactly 0
// counts in every period; a positive time before the year 2000 counts as now (a clock of 0:
// every period).
// The time cashier_in_period places the transaction at; none: in every period.
template <class Doc>
std::optional<int64_t> cashier_time(const Doc& transaction, Clock clock = store_util::now_ms);
template <class Doc>
bool cashier_in_period(const Doc& transaction, int64_t start, int64_t end, Clock clock = store_util::now_ms);

}  // namespace finance::service
