// The organisation commands: create, search, the caller's own organisation, and the local
// sync of the account's organisation. Each rejects the call with its service's error.
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "orgs/service.hpp"

namespace bridge {

// Each handler only unpacks the arguments and passes them on with the session; who may do what is
// decided in the service.
void register_orgs_commands(Table& t) {
    t.add("org_create_cmd", "signed-in", [](Call& c) -> Reply {
        auto data = c.json("data");
        return plain(orgs::service::create_org(c.app, c.session, data));
    });
    t.add("org_search_cmd", "signed-in", [](Call& c) -> Reply {
        auto query = c.text("query");
        // The default applies only when the page sends no limit.
        auto limit = c.opt_count("limit").value_or(orgs::service::kDefaultSearchLimit);
        return plain(orgs::service::search_orgs(c.app, c.session, query, limit));
    });
    t.add("org_get_cmd", "signed-in", [](Call& c) -> Reply {
        // The service compares this id with the caller's own organisation, so it cannot select
        // another one.
        auto org_id = c.text("orgId");
        return plain(orgs::service::get_org(c.app, c.session, org_id));
    });
    t.add("org_sync_local_cmd", "signed-in", [](Call& c) -> Reply {
        // Stays empty when no record is sent, and the service then uses the account's own details.
        // A record with none of its fields set has the same effect.
        std::optional<orgs::service::SyncLocalOrgInput> input;
        if (auto rec = c.opt_record("input", {"companyId", "companyName", "email"}, "SyncLocalOrgInput")) {
            RecordFields f(c, "input", *rec);
            input = orgs::service::SyncLocalOrgInput{f.opt_text("companyId"), f.opt_text("companyName"),
                                                     f.opt_text("email")};
        }
        return plain(orgs::service::sync_local_org_to_database(c.app, c.session, input));
    });
}

}  // namespace bridge
