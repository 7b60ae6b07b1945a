// Join-request commands: asking to join, the owner's import and list, and the owner's
// decisions (the same as the administration's approve and reject).
#include "admin/membership.hpp"
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "join_requests/service.hpp"

namespace bridge {

// The services called here already answer with an ActionResult, so plain passes on their result.
// The second text of each command says who may call it: anyone signed in may ask or list, while
// importing and deciding are for the owner.
void register_join_requests_commands(Table& t) {
    t.add("join_requests_create_cmd", "signed-in", [](Call& c) -> Reply {
        auto input = c.record("input", {"orgId", "userEmail", "userName"});
        RecordFields f(c, "input", input);
        auto org_id = f.text("orgId");
        (void)f.text("userEmail");  // read for its form; the account's own e-mail is stored
        auto user_name = f.text("userName");
        return plain(join_requests::service::create_join_request(c.app, c.session, org_id, user_name));
    });
    t.add("join_requests_import_offline_cmd", "owner", [](Call& c) -> Reply {
        // All records are read into the list before the service is called, so an unreadable one
        // stops the import with nothing stored.
        std::vector<join_requests::service::OfflineJoinRequestInput> requests;
        for (const auto& r :
             c.records("requests", {"companyId", "userId", "userEmail", "userName", "status", "requestedAt"})) {
            RecordFields f(c, "requests", r);
            // The values fill OfflineJoinRequestInput by position: their order must stay that of
            // the struct's members, since swapping two of the texts would still compile.
            requests.push_back({f.text("companyId"), f.text("userId"), f.text("userEmail"), f.text("userName"),
                                f.text("status"), f.int64("requestedAt")});
        }
        return plain(join_requests::service::import_offline_join_requests(c.app, c.session, requests));
    });
    t.add("join_requests_get_for_current_org_cmd", "signed-in", [](Call& c) -> Reply {
        return plain(join_requests::service::get_join_requests_for_current_org(c.app, c.session));
    });
    t.add("join_requests_approve_cmd", "owner", [](Call& c) -> Reply {
        auto request_id = c.text("requestId");
        // Handed to the administration's service, so a decision made here follows the same path as
        // one made there.
        return plain(admin::service::admin_approve_join_request(c.app, c.session, request_id));
    });
    t.add("join_requests_reject_cmd", "owner", [](Call& c) -> Reply {
        auto request_id = c.text("requestId");
        return plain(admin::service::admin_reject_join_request(c.app, c.session, request_id));
    });
}

}  // namespace bridge
