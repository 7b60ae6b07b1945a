#pragma once
// User requests (collection `user_requests`): free-form documents a signed-in user files
// for the organisation. The system keeps their identity, organisation and times; the
// page decides every other key. Every operation answers in the envelope.
#include <cstdint>
#include <string_view>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "store_util/app_state.hpp"

namespace user_requests::service {

inline constexpr uint64_t kDefaultLimit = 300;

// Stores the page's object with the session's organisation and the current time.
ActionResult create_user_request(const AppState& app, const SessionState& session, const boost::json::value& data);
// The organisation's request with that id, or null.
ActionResult get_user_request(const AppState& app, const SessionState& session, std::string_view request_id);
// Merges the patch (one level deep); a status "completed" stamps `completedAt` unless sent.
ActionResult update_user_request(const AppState& app, const SessionState& session, std::string_view request_id,
                                 const boost::json::value& data);
// True when the request was removed.
ActionResult delete_user_request(const AppState& app, const SessionState& session, std::string_view request_id);

// Every list is newest `createdAt` first (byte order of the text; a missing one last).
ActionResult get_user_requests_for_current_org(const AppState& app, const SessionState& session, uint64_t limit);
ActionResult get_user_requests_by_org(const AppState& app, const SessionState& session, std::string_view org_id);
// Those whose "status" is exactly `status`.
ActionResult get_user_requests_by_status(const AppState& app, const SessionState& session, std::string_view org_id,
                                         std::string_view status);
// Those whose "userId" (either id form) is `user_id`.
ActionResult get_user_requests_by_user(const AppState& app, const SessionState& session, std::string_view user_id);

}  // namespace user_requests::service
