// The school dashboard's one command. Its failures travel inside the ActionResult.
#include "bridge/bridge.hpp"
#include "school/dashboard.hpp"

namespace bridge {

void register_school_dashboard_commands(Table& t) {
    // Its figures come from windows the store keeps.
    school::dashboard::keep_windows();
    t.add("school_get_dashboard_stats_cmd", "signed-in", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(school::dashboard::get_school_dashboard_stats(c.app, c.session, org_id));
    });
}

}  // namespace bridge
