#pragma once
// Join requests (collection `join_requests`): a person with an account on this device
// asks to become a member of an organisation. The owner's decisions on them are in
// admin/membership.hpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace join_requests::service {

// One request brought in from another installation.
struct OfflineJoinRequestInput {
    std::string companyId;
    std::string userId;
    std::string userEmail;
    std::string userName;
    std::string status;
    int64_t requestedAt = 0;  // ms since the epoch; below 1 means the time of the import
};

// A new pending request of the signed-in account for the organisation, under the
// account's own e-mail and the name sent.
Result<ActionResult> create_join_request(const AppState& app, const SessionState& session, std::string_view org_id,
                                         std::string_view user_name);
// The owner takes in the requests for the own organisation that are not there yet (same
// user and status); data {"imported": n}.
Result<ActionResult> import_offline_join_requests(const AppState& app, const SessionState& session,
                                                  const std::vector<OfflineJoinRequestInput>& requests);
// The requests of the signed-in user's organisation, newest time-text `requestedAt` first
// (any other form counts as 0; ties keep stored order).
Result<ActionResult> get_join_requests_for_current_org(const AppState& app, const SessionState& session);

}  // namespace join_requests::service
