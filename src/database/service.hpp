#pragma once
// The owner's database commands that are more than one call: each checks the owner first
// and answers an ActionResult.
#include <cstdint>
#include <optional>
#include <string>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "store_util/app_state.hpp"
#include "sync/settings.hpp"

namespace database::service {

inline constexpr uint64_t DEFAULT_LOG_LIMIT = 50;

// Saves the settings form; the public view of the saved document.
ActionResult save_settings(const AppState& app, const SessionState& session,
                           const syncing::settings::DatabaseSettingsInput& input);
// The connection test, with the form's connection string when one was typed.
ActionResult test_connection_cmd(const AppState& app, const SessionState& session,
                                 const std::optional<std::string>& uri_override);
// Asks a running synchronisation to stop between items; {"cancelled": true}.
ActionResult cancel_sync_cmd(const AppState& app, const SessionState& session);
// The organisation's sync log, newest first, at most `limit` (50 when absent).
ActionResult list_logs_cmd(const AppState& app, const SessionState& session, std::optional<uint64_t> limit);
// The organisation's change-queue items in queue order, whatever their status.
ActionResult list_queue_cmd(const AppState& app, const SessionState& session);
// The organisation's sync log as CSV text.
ActionResult export_logs_cmd(const AppState& app, const SessionState& session);

}  // namespace database::service
