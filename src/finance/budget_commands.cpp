// The budgets, their two reports, the financial summary and the monthly trends. Service
// failures travel inside the ActionResult; unreadable arguments reject the call.
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "finance/budgets.hpp"
#include "finance/summary.hpp"

namespace bridge {

namespace service = finance::service;

// Every handler here works in two steps: it reads its arguments from the Call into locals, then
// hands them with the app and session to one service function, whose result goes through action().
// The budget handlers decide nothing about budgets themselves; the service resolves the
// organisation and the module right again before it touches the store.
void register_finance_budget_commands(Table& t) {
    // ---- budgets
    t.add("finance_get_budgets_by_org_cmd", "module:finance", [](Call& c) -> Reply {
        // Passed on still optional, so a call without an orgId leaves the choice of organisation
        // to the service.
        auto org_id = c.opt_text("orgId");
        return action(service::get_budgets_by_org(c.app, c.session, org_id));
    });
    t.add("finance_create_budget_cmd", "module:finance", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(service::create_budget(c.app, c.session, data));
    });
    t.add("finance_update_budget_cmd", "module:finance", [](Call& c) -> Reply {
        auto budget_id = c.text("budgetId");
        auto data = c.json("data");
        return action(service::update_budget(c.app, c.session, budget_id, data));
    });
    t.add("finance_update_budget_status_cmd", "module:finance", [](Call& c) -> Reply {
        auto input = c.record("input", {"budgetId", "status", "approvedBy"}, "UpdateBudgetStatusInput");
        RecordFields f(c, "input", input);
        auto budget_id = f.text("budgetId");
        // The text goes on unchanged. Only the exact value "approved" makes the service add the
        // approver and the approval time.
        auto status = f.text("status");
        (void)f.opt_text("approvedBy");  // read for its type only: the approver is the signed-in user
        return action(service::update_budget_status(c.app, c.session, budget_id, status));
    });
    t.add("finance_delete_budget_cmd", "module:finance", [](Call& c) -> Reply {
        auto budget_id = c.text("budgetId");
        return action(service::delete_budget(c.app, c.session, budget_id));
    });
    t.add("finance_get_budget_variance_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(service::get_budget_variance(c.app, c.session, org_id));
    });
    t.add("finance_get_budget_analytics_cmd", "module:finance", [](Call& c) -> Reply {
        // The period is matched as plain text against each budget's own `period`; leaving it out
        // takes in approved budgets of every period.
        auto input = read_text_filters(c, "input", {"orgId", "period"}, "BudgetAnalyticsInput");
        return action(service::get_budget_analytics(c.app, c.session, input.get("orgId"), input.get("period")));
    });

    // ---- the period figures
    t.add("finance_get_financial_summary_cmd", "module:finance|audit", [](Call& c) -> Reply {
        // This command is registered for finance or audit, while the others here name finance
        // alone. Both dates stay optional texts on their way to the service.
        auto input = read_text_filters(c, "input", {"orgId", "startDate", "endDate"}, "FinancialSummaryInput");
        return action(service::get_financial_summary(c.app, c.session, input.get("orgId"), input.get("startDate"),
                                                     input.get("endDate")));
    });
    t.add("finance_get_finance_monthly_trends_cmd", "module:finance", [](Call& c) -> Reply {
        auto input = c.opt_record("input", {"orgId", "months"}, "MonthlyTrendsInput");
        // Declared outside the block because the whole input may be absent; both then reach the
        // service empty, as they do when the record leaves them out.
        std::optional<std::string> org_id;
        std::optional<uint64_t> months;
        if (input) {
            // Checked only when an input was sent, before any field is read from it.
            require_record_length(c, "input", 2);
            RecordFields f(c, "input", *input);
            org_id = f.opt_text("orgId");
            months = f.opt_count("months");
        }
        return action(service::get_finance_monthly_trends(c.app, c.session, org_id, months));
    });
}

}  // namespace bridge
