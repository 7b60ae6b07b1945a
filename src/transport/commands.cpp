// The transport commands: routes, their figures and the students allocated to them.
// Every service failure travels inside the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "school/common.hpp"
#include "transport/transport.hpp"

namespace bridge {

namespace transport = school::transport;
using school::common::read_input;
using school::common::read_text_filters;

// Registers each command under a name, a module permission and a handler without captures.
// Handlers read their arguments before calling the service, so an unreadable one rejects with no
// service code run, while the service's own refusals come back through action.
void register_transport_commands(Table& t) {
    // ---- routes
    t.add("transport_get_routes_cmd", "module:transport",
          [](Call& c) -> Reply { return action(transport::get_routes(c.app, c.session)); });
    t.add("transport_create_route_cmd", "module:transport", [](Call& c) -> Reply {
        // The input is passed on whole; the handler picks no fields from it.
        auto input = read_input(c, "input");
        return action(transport::create_route(c.app, c.session, input));
    });
    t.add("transport_update_route_cmd", "module:transport", [](Call& c) -> Reply {
        // The route to change is named by this argument, separately from the patch, and is read
        // before it.
        auto route_id = c.text("routeId");
        auto input = read_input(c, "input");
        return action(transport::update_route(c.app, c.session, route_id, input));
    });
    t.add("transport_delete_route_cmd", "module:transport", [](Call& c) -> Reply {
        auto route_id = c.text("routeId");
        return action(transport::delete_route(c.app, c.session, route_id));
    });
    t.add("transport_get_stats_cmd", "module:transport",
          [](Call& c) -> Reply { return action(transport::get_transport_stats(c.app, c.session)); });

    // ---- allocations
    t.add("transport_get_allocations_cmd", "module:transport", [](Call& c) -> Reply {
        // The one filter is optional, and its holder stays in a local so that text it owns lasts
        // until the service returns.
        auto filters = read_text_filters(c, "filters", {"routeId"});
        return action(transport::get_transport_allocations(c.app, c.session, filters.get("routeId")));
    });
    t.add("transport_create_allocation_cmd", "module:transport", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(transport::create_transport_allocation(c.app, c.session, input));
    });
    t.add("transport_update_allocation_cmd", "module:transport", [](Call& c) -> Reply {
        // An allocation is addressed by its own id, not by its route, here and in the delete
        // below.
        auto allocation_id = c.text("allocationId");
        auto input = read_input(c, "input");
        return action(transport::update_transport_allocation(c.app, c.session, allocation_id, input));
    });
    t.add("transport_delete_allocation_cmd", "module:transport", [](Call& c) -> Reply {
        auto allocation_id = c.text("allocationId");
        return action(transport::delete_transport_allocation(c.app, c.session, allocation_id));
    });
}

}  // namespace bridge
