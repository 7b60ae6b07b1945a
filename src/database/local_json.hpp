#pragma once
// The owner's JSON export and import of the organisation's synchronised records.
#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "store_util/app_state.hpp"

namespace database::service {

// The organisation's export object.
ActionResult export_local_cmd(const AppState& app, const SessionState& session);
// Merges a parsed export file into the organisation's records; {"imported": n}.
ActionResult import_local_cmd(const AppState& app, const SessionState& session, const boost::json::value& payload);

}  // namespace database::service
