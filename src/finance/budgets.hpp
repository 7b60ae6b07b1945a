#pragma once
// Budgets: an amount set aside for one expense category over a date window, with what has
// been spent recomputed from the stored expenses on every read (never stored back), and the
// two reports over the approved budgets (variance rows, analytics). Module "finance".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "finance/common.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace finance::service {

inline constexpr std::string_view BUDGETS = "budgets";

// The organisation's budgets, newest `createdAt` first, each with its live `spent`.
Result<std::vector<boost::json::object>> get_budgets_by_org(const AppState& app, const SessionState& session,
                                                            std::optional<std::string_view> org_id);
// Stores the payload (an object) with `orgId`, and `spent` 0, `status` "draft" and `createdBy`
// where the payload lacks them.
Result<boost::json::object> create_budget(const AppState& app, const SessionState& session,
                                          const boost::json::value& data);
// Merges the patch (an object); `_id`, `orgId` and `createdAt` are kept.
Result<boost::json::object> update_budget(const AppState& app, const SessionState& session,
                                          std::string_view budget_id, const boost::json::value& data);
// Sets any status; "approved" also stamps `approvedBy` (the signed-in user) and `approvedAt`.
Result<boost::json::object> update_budget_status(const AppState& app, const SessionState& session,
                                                 std::string_view budget_id, std::string_view status);
Result<bool> delete_budget(const AppState& app, const SessionState& session, std::string_view budget_id);

// What the expenses of the budget's category (approved or pending, dated within the
// budget's window, both ends inclusive to the second) add up to, as stored.
double compute_budget_spent(const std::vector<boost::json::object>& expenses, const boost::json::object& budget);

// The approved budgets in stored order, each with `spent`, `variance` and `variancePercentage`.
Result<std::vector<boost::json::object>> get_budget_variance(const AppState& app, const SessionState& session,
                                                             std::optional<std::string_view> org_id);
// Totals, utilisation and the breakdown by category of the approved budgets (of one `period`
// label when given).
Result<boost::json::object> get_budget_analytics(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> org_id,
                                                 std::optional<std::string_view> period);

}  // namespace finance::service
