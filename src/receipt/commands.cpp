// The receipt design commands: the read for the cashier and the designer, the owner's
// update. Failures are answered inside the ActionResult.
#include "bridge/bridge.hpp"
#include "receipt/service.hpp"

namespace bridge {

void register_receipt_commands(Table& t) {
    t.add("receipt_get_design_for_current_org_cmd", "open", [](Call& c) -> Reply {  // null when signed out
        return action(receipt::service::get_receipt_design_for_current_org(c.app, c.session));
    });
    t.add("receipt_update_design_for_current_org_cmd", "owner", [](Call& c) -> Reply {
        auto settings = c.json("settings");
        return action(receipt::service::update_receipt_design_for_current_org(c.app, c.session, settings));
    });
}

}  // namespace bridge
