// The commands of discipline incidents, health records, the security log and the
// communications log. Every service failure travels inside the ActionResult; only
// unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "school/common.hpp"
#include "welfare/communications.hpp"
#include "welfare/discipline.hpp"
#include "welfare/health.hpp"
#include "welfare/security.hpp"

namespace bridge {

using school::common::read_input;
using school::common::read_text_filters;

// Each area registers the same five steps: get, create, update, delete and stats. A lambda only
// reads its arguments from the Call, passes them with the app and session to one service function,
// and wraps the outcome with action. Validation, organisation scoping and defaults belong to the
// services, so a new rule goes there and not here. The lambdas capture nothing, so no state is
// shared between commands or calls.
void register_school_welfare_commands(Table& t) {
    // ---- discipline
    t.add("discipline_get_cmd", "module:discipline", [](Call& c) -> Reply {
        // Each key fetched below is also in this list, so a new filter has to be added in both
        // places. `f` is a local that outlives the service call, which takes its filters as string
        // views.
        auto f = read_text_filters(c, "filters", {"orgId", "studentId", "recordType", "status"}, "DisciplineFilters");
        return action(school::discipline::get_discipline_records(c.app, c.session, f.get("orgId"), f.get("studentId"),
                                                                 f.get("recordType"), f.get("status")));
    });
    t.add("discipline_create_cmd", "module:discipline", [](Call& c) -> Reply {
        // The payload goes on whole; create_incident rejects a value that is not an object and
        // checks the fields.
        auto input = read_input(c, "input");
        return action(school::discipline::create_incident(c.app, c.session, input));
    });
    t.add("discipline_update_cmd", "module:discipline", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        // Only the keys to change need to be sent, since update_incident merges them into the
        // stored record.
        auto input = read_input(c, "input");
        return action(school::discipline::update_incident(c.app, c.session, record_id, input));
    });
    t.add("discipline_delete_cmd", "module:discipline", [](Call& c) -> Reply {
        // The id alone does not decide what is removed: delete_incident looks for it within the
        // session's organisation.
        auto record_id = c.text("recordId");
        return action(school::discipline::delete_incident(c.app, c.session, record_id));
    });
    t.add("discipline_get_stats_cmd", "module:discipline", [](Call& c) -> Reply {
        // orgId may be left out. When sent it has to pass the service's organisation check, and
        // the counts are still made over the session's own organisation.
        auto org_id = c.opt_text("orgId");
        return action(school::discipline::get_discipline_stats(c.app, c.session, org_id));
    });

    // ---- health
    t.add("health_get_cmd", "module:health", [](Call& c) -> Reply {
        // Health has no status filter, so the list is one key shorter than the one for discipline.
        auto f = read_text_filters(c, "filters", {"orgId", "studentId", "recordType"}, "HealthFilters");
        return action(
            school::health::get_health_records(c.app, c.session, f.get("orgId"), f.get("studentId"), f.get("recordType")));
    });
    t.add("health_create_cmd", "module:health", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(school::health::create_health_record(c.app, c.session, input));
    });
    t.add("health_update_cmd", "module:health", [](Call& c) -> Reply {
        // The id travels as its own argument, apart from the patch, so the record to edit does not
        // depend on what the patch contains.
        auto record_id = c.text("recordId");
        auto input = read_input(c, "input");
        return action(school::health::update_health_record(c.app, c.session, record_id, input));
    });
    t.add("health_delete_cmd", "module:health", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        return action(school::health::delete_health_record(c.app, c.session, record_id));
    });
    t.add("health_get_stats_cmd", "module:health", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(school::health::get_health_stats(c.app, c.session, org_id));
    });

    // ---- the security log
    t.add("security_get_cmd", "module:security", [](Call& c) -> Reply {
        // The filters go on by position, and here "kind" comes before "studentId", whereas
        // discipline and health put the student second. All three come from the same f.get, so the
        // compiler would not notice a swap.
        auto f = read_text_filters(c, "filters", {"orgId", "kind", "studentId"}, "SecurityFilters");
        return action(
            school::security::get_security_records(c.app, c.session, f.get("orgId"), f.get("kind"), f.get("studentId")));
    });
    t.add("security_create_cmd", "module:security", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(school::security::create_security_record(c.app, c.session, input));
    });
    t.add("security_update_cmd", "module:security", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        auto input = read_input(c, "input");
        return action(school::security::update_security_record(c.app, c.session, record_id, input));
    });
    t.add("security_delete_cmd", "module:security", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        return action(school::security::delete_security_record(c.app, c.session, record_id));
    });
    t.add("security_get_stats_cmd", "module:security", [](Call& c) -> Reply {
        // Read as optional text, so a call without orgId is still a valid request for the
        // statistics.
        auto org_id = c.opt_text("orgId");
        return action(school::security::get_security_stats(c.app, c.session, org_id));
    });

    // ---- the communications log
    t.add("communications_get_cmd", "module:communications", [](Call& c) -> Reply {
        // There is no orgId among these filters, because get_communications takes its organisation
        // from the session alone.
        auto f = read_text_filters(c, "filters", {"kind", "status"}, "CommunicationsFilters");
        return action(school::communications::get_communications(c.app, c.session, f.get("kind"), f.get("status")));
    });
    t.add("communications_create_cmd", "module:communications", [](Call& c) -> Reply {
        // create_communication insists on a title and a known kind, but replaces an unknown status
        // or audience with a default.
        auto input = read_input(c, "input");
        return action(school::communications::create_communication(c.app, c.session, input));
    });
    t.add("communications_update_cmd", "module:communications", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        // A patch that leaves the record "sent" or "published" can also make the service add
        // `sentAt`, so the returned document may hold more than was sent.
        auto input = read_input(c, "input");
        return action(school::communications::update_communication(c.app, c.session, record_id, input));
    });
    t.add("communications_delete_cmd", "module:communications", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        return action(school::communications::delete_communication(c.app, c.session, record_id));
    });
    // Takes no arguments at all: the organisation comes from the session and the service has no
    // filters for its counts.
    t.add("communications_get_stats_cmd", "module:communications",
          [](Call& c) -> Reply { return action(school::communications::get_communications_stats(c.app, c.session)); });
}

}  // namespace bridge
