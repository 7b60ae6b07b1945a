// The admissions commands: applications, their figures, and enrolment.
// Every service failure travels inside the ActionResult; only unreadable arguments reject.
#include "admissions/admissions.hpp"
#include "bridge/bridge.hpp"
#include "school/common.hpp"

namespace bridge {

namespace admissions = school::admissions;
using school::common::read_input;
using school::common::read_text_filters;

// Each handler reads its arguments first and then makes one service call, whose Result action()
// turns into the reply. The text "module:admissions" names the same module that the service checks
// itself, so the two have to be changed together.
void register_admissions_commands(Table& t) {
    t.add("admissions_get_cmd", "module:admissions", [](Call& c) -> Reply {
        // The orgId given here does not choose an organisation: the service checks it against the
        // session's and fails if they differ.
        auto f = read_text_filters(c, "filters", {"orgId", "status", "educationLevel"});
        return action(admissions::get_admissions(c.app, c.session, f.get("orgId"), f.get("status"), f.get("educationLevel")));
    });
    t.add("admissions_get_stats_cmd", "module:admissions", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(admissions::get_admission_stats(c.app, c.session, org_id));
    });
    t.add("admissions_create_cmd", "module:admissions", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(admissions::create_admission(c.app, c.session, input));
    });
    t.add("admissions_update_cmd", "module:admissions", [](Call& c) -> Reply {
        auto id = c.text("admissionId");
        // The input is the patch itself and the id travels beside it, so an id inside the patch
        // does not decide which application is changed.
        auto input = read_input(c, "input");
        return action(admissions::update_admission(c.app, c.session, id, input));
    });
    t.add("admissions_delete_cmd", "module:admissions", [](Call& c) -> Reply {
        auto id = c.text("admissionId");
        return action(admissions::delete_admission(c.app, c.session, id));
    });
    t.add("admissions_enroll_cmd", "module:admissions", [](Call& c) -> Reply {
        auto id = c.text("admissionId");
        return action(admissions::enroll_admission(c.app, c.session, id));
    });
}

}  // namespace bridge
