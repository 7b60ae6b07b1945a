// User-request commands: every answer, failures included, is the envelope.
#include "bridge/bridge.hpp"
#include "user_requests/service.hpp"

namespace bridge {

// The handlers only decode arguments and wrap the result. Which organisation a call may touch is
// decided in the service from the session, so a new command should pass c.session on as these do.
void register_user_requests_commands(Table& t) {
    using namespace user_requests::service;
    t.add("user_requests_create_user_request_cmd", "signed-in", [](Call& c) -> Reply {
        // Taken as raw JSON: the service itself refuses anything but an object, with its own
        // message.
        auto data = c.json("data");
        return action(create_user_request(c.app, c.session, data));
    });
    t.add("user_requests_get_user_request_cmd", "signed-in", [](Call& c) -> Reply {
        auto id = c.text("requestId");
        return action(get_user_request(c.app, c.session, id));
    });
    t.add("user_requests_update_user_request_cmd", "signed-in", [](Call& c) -> Reply {
        auto id = c.text("requestId");
        auto data = c.json("data");
        return action(update_user_request(c.app, c.session, id, data));
    });
    t.add("user_requests_delete_user_request_cmd", "signed-in", [](Call& c) -> Reply {
        auto id = c.text("requestId");
        return action(delete_user_request(c.app, c.session, id));
    });
    t.add("user_requests_get_user_requests_by_org_cmd", "signed-in", [](Call& c) -> Reply {
        // The organisation id sent by the page does not select the data; the service compares it
        // with the session's organisation and refuses a different one.
        auto org = c.text("orgId");
        return action(get_user_requests_by_org(c.app, c.session, org));
    });
    t.add("user_requests_get_user_requests_by_status_cmd", "signed-in", [](Call& c) -> Reply {
        auto org = c.text("orgId");
        auto status = c.text("status");
        return action(get_user_requests_by_status(c.app, c.session, org, status));
    });
    t.add("user_requests_get_user_requests_by_user_cmd", "signed-in", [](Call& c) -> Reply {
        // This id may be another user's, since the service filters the requests of the whole
        // organisation by it.
        auto user = c.text("userId");
        return action(get_user_requests_by_user(c.app, c.session, user));
    });
    t.add("user_requests_get_user_requests_for_current_org_cmd", "signed-in", [](Call& c) -> Reply {
        // An absent limit falls back to the service's default.
        auto limit = c.opt_count("limit").value_or(kDefaultLimit);
        return action(get_user_requests_for_current_org(c.app, c.session, limit));
    });
}

}  // namespace bridge
