#pragma once
// The organisation's money for a period (the summary) and for each of the last months (the
// trends), in its reporting currency. Each document's status, time and converted amount are
// read once and added to the period or month that holds it. Module "finance".
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "finance/common.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace finance::service {

// Mirrors payroll into expenses and the till and orders into payments, then the period's
// revenue by source, expenses, net income, receivables, payables and counts. Without both
// dates the period is the current UTC month; otherwise from the start instant through the
// end's UTC day.
Result<boost::json::object> get_financial_summary(const AppState& app, const SessionState& session,
                                                  std::optional<std::string_view> org_id,
                                                  std::optional<std::string_view> start_date,
                                                  std::optional<std::string_view> end_date,
                                                  Clock clock = store_util::now_ms);
// {month "Mmm yy", revenue, expenses} for the `months` UTC months ending with the current one
// (6 when absent, at least 1, at most 24), oldest first; no mirror runs.
Result<std::vector<boost::json::object>> get_finance_monthly_trends(const AppState& app, const SessionState& session,
                                                                    std::optional<std::string_view> org_id,
                                                                    std::optional<uint64_t> months,
                                                                    Clock clock = store_util::now_ms);

}  // namespace finance::service
