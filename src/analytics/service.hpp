#pragma once
// Read-only figures over the records every other module stores: the reports page's data
// (summary, monthly trend, fee and admission mixes, attendance breakdown) and five dashboard
// summaries. Each call finds the session's organisation and reads the collections afresh,
// one pass over each; nothing is written and nothing is kept between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "store_util/app_state.hpp"

namespace analytics::service {

// ---- shared helpers --------------------------------------------------------------------------

// The time a document counts at: the first of `completedAt`, `createdAt`, `date` that is text
// store_util::parse_iso_ms reads (a bare date does not); 0 when none is.
template <class Doc>
int64_t doc_when_ms(const Doc& doc);
// The field is text holding the needle, ASCII letters compared without case.
template <class Doc>
bool field_contains(const Doc& doc, std::string_view key, std::string_view needle);
// The first and last millisecond (UTC) of a calendar month, month 1..12.
std::pair<int64_t, int64_t> month_bounds_ms(int64_t year, int64_t month);

// The number a stored field stands for: a JSON number, or a text that is wholly a decimal
// number (sign, digits, point, exponent; "inf" words too); 0 for anything else.
template <class Doc>
double numeric_value(const Doc& doc, std::string_view key);
// Two decimals, nearest hundredth (ties to even), no grouping: "1250.50", "-40.00".
std::string money_text(double amount);
// value ÷ target × 100, rounded half away from zero, held to 0..100; 0 when not a number.
int64_t progress(double value, double target);

// ---- the reports page --------------------------------------------------------------------------

// The reported period (both ends included) and how many months the trend shows.
struct ReportPeriod {
    int64_t start_ms = 0;
    int64_t end_ms = 0;
    int trend_months = 6;
};
// The period of a range at `now_ms`; "term" takes the term's bounds (the caller resolves the
// term only for that range), every unlisted text is "30d".
ReportPeriod report_period(std::string_view range, int64_t now_ms, int64_t term_start_ms = 0,
                           int64_t term_end_ms = 0);

// One trend month: "Mar 26" and its inclusive window.
struct TrendMonth {
    std::string label;
    int64_t first_ms;
    int64_t last_ms;
};
// The `count` calendar months ending with the one holding `now_ms`, oldest first.
std::vector<TrendMonth> trend_months(int64_t now_ms, int count);

// The report of the session's organisation for a range ("30d" when none); the empty report
// when nobody is signed in. Never a failure.
ActionResult get_reports_page_data(const AppState& app, const SessionState& session,
                                   std::optional<std::string_view> range);

// ---- the dashboard summaries ------------------------------------------------------------------
// `org_id` absent reads the session's organisation; any other than it is refused.

ActionResult get_overview_analytics(const AppState& app, const SessionState& session,
                                    std::optional<std::string_view> org_id);
ActionResult get_finance_analytics(const AppState& app, const SessionState& session,
                                   std::optional<std::string_view> org_id);
ActionResult get_hr_analytics(const AppState& app, const SessionState& session,
                              std::optional<std::string_view> org_id);
ActionResult get_marketing_analytics(const AppState& app, const SessionState& session,
                                     std::optional<std::string_view> org_id);
ActionResult get_inventory_and_pos_analytics(const AppState& app, const SessionState& session,
                                             std::optional<std::string_view> org_id);

}  // namespace analytics::service
