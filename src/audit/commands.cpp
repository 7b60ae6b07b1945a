// The audit log commands. Every failure is answered inside the ActionResult; only an
// argument that cannot be read rejects the call.
#include "audit/service.hpp"
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"

namespace bridge {

// Handlers read their arguments in separate statements before the service call, because C++ leaves
// the order in which call arguments are evaluated open.
void register_audit_commands(Table& t) {
    using namespace audit::service;
    t.add("audit_create_audit_log_cmd", "module:audit", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(create_audit_log(c.app, c.session, data));
    });
    t.add("audit_get_audit_log_cmd", "module:audit", [](Call& c) -> Reply {
        auto id = c.text("logId");
        return action(get_audit_log(c.app, c.session, id));
    });
    // The rights named here go with kTrailReaders in the service, which checks the session again;
    // a change to one needs the same change to the other.
    t.add("audit_get_audit_logs_by_org_cmd", "module:audit|logs", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        // The default stands in only for an absent limit; a limit that was sent is passed on as it
        // is.
        auto limit = c.opt_count("limit").value_or(kDefaultLimit);
        return action(get_audit_logs_by_org(c.app, c.session, org, limit));
    });
    t.add("audit_get_audit_logs_by_actor_cmd", "module:audit", [](Call& c) -> Reply {
        auto actor = c.text("actorId");
        auto limit = c.opt_count("limit").value_or(kDefaultLimit);
        return action(get_audit_logs_by_actor(c.app, c.session, actor, limit));
    });
    t.add("audit_get_audit_logs_by_action_cmd", "module:audit", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        auto what = c.text("action");
        return action(get_audit_logs_by_action(c.app, c.session, org, what));
    });
    t.add("audit_get_audit_logs_by_resource_cmd", "module:audit", [](Call& c) -> Reply {
        auto input = c.record("input", {"orgId", "resource", "resourceId"}, "AuditResourceFilterInput");
        RecordFields f(c, "input", input);
        auto org = f.text("orgId");
        auto resource = f.text("resource");
        // Left out, it stays empty and the service lists all entries of the resource.
        auto resource_id = f.opt_text("resourceId");
        return action(get_audit_logs_by_resource(c.app, c.session, org, resource, resource_id));
    });
    t.add("audit_get_audit_logs_by_date_range_cmd", "module:audit", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        // Both bounds travel as text. The service parses them and treats one it cannot read as an
        // open end.
        auto start = c.text("startDateIso");
        auto end = c.text("endDateIso");
        return action(get_audit_logs_by_date_range(c.app, c.session, org, start, end));
    });
    // The service asks for the "audit" module as well as the owner, and refuses a date it cannot
    // read.
    t.add("audit_delete_old_audit_logs_cmd", "owner", [](Call& c) -> Reply {
        auto before = c.text("beforeDateIso");
        return action(delete_old_audit_logs(c.app, c.session, before));
    });
}

}  // namespace bridge
