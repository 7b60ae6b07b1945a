// The six analytics commands: read the optional `input` record, call the service, answer its
// ActionResult unchanged.
#include "analytics/service.hpp"
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"

namespace bridge {

namespace {

using Dashboard = ActionResult (*)(const AppState&, const SessionState&, std::optional<std::string_view>);

// The service function is a template argument, so each dashboard becomes a plain function of its
// own that can be registered without a capture. This works only for services with the exact
// signature of `Dashboard`.
template <Dashboard figures>
Reply dashboard(Call& c) {
    auto input = read_text_filters(c, "input", {"orgId"}, "AnalyticsOrgInput");
    return action(figures(c.app, c.session, input.get("orgId")));
}

}  // namespace

void register_analytics_commands(Table& t) {
    // Has its own handler because it takes a range where the dashboards take an orgId.
    t.add("analytics_get_reports_page_data_cmd", "module:reports; empty when signed out", [](Call& c) -> Reply {
        auto input = read_text_filters(c, "input", {"range"}, "ReportsPageInput");
        return action(analytics::service::get_reports_page_data(c.app, c.session, input.get("range")));
    });
    using namespace analytics::service;
    // The notes on signed-out callers follow the services: the overview and inventory dashboards
    // give zero figures to a caller without an organisation, while the other three return the
    // refusal of the module check.
    t.add("analytics_get_overview_analytics_cmd", "module:finance; empty when signed out", dashboard<get_overview_analytics>);
    t.add("analytics_get_finance_analytics_cmd", "module:finance", dashboard<get_finance_analytics>);
    t.add("analytics_get_hr_analytics_cmd", "module:staff", dashboard<get_hr_analytics>);
    t.add("analytics_get_marketing_analytics_cmd", "module:finance", dashboard<get_marketing_analytics>);
    t.add("analytics_get_inventory_and_pos_analytics_cmd", "module:finance; empty when signed out",
          dashboard<get_inventory_and_pos_analytics>);
}

}  // namespace bridge
