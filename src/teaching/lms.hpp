#pragma once
// Learning items: courses, assignments, quizzes, forums and materials, kept as the page
// describes them (only the title, the kind and the status are checked; nothing is looked up).
// Every function checks module "lms" first and serves only the session's organisation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::lms {

inline constexpr std::string_view ITEMS = "school_lms";

// The organisation's items of the kind and status ("all" or absent: any), newest `updatedAt` first.
Result<std::vector<boost::json::object>> get_lms_items(const AppState& app, const SessionState& session,
                                                       std::optional<std::string_view> kind,
                                                       std::optional<std::string_view> status);
Result<boost::json::object> create_lms_item(const AppState& app, const SessionState& session,
                                            const boost::json::value& input);
// Merges the patch; a text `kind` or `status` must be a known one.
Result<boost::json::object> update_lms_item(const AppState& app, const SessionState& session, std::string_view item_id,
                                            const boost::json::value& patch);
Result<void> delete_lms_item(const AppState& app, const SessionState& session, std::string_view item_id);
// {total, course, assignment, quiz, forum, material, published}; an unreadable collection counts as empty.
Result<boost::json::object> get_lms_stats(const AppState& app, const SessionState& session);

}  // namespace school::lms
