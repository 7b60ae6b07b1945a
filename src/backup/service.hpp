#pragma once
// The store backup: the organisation's documents of every catalogue collection file,
// decoded, the saved-login file and its sign-in accounts, sealed, in one JSON value; the
// restore that merges such a value back, adding only documents that are not there yet
// (existing data always wins); and the start of another desktop of the school from it.
// Only the organisation's own documents are carried out, and a restore that brings
// another organisation's document, or a file name that is not a catalogue file's, is
// refused before anything is written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "json/action_result.hpp"
#include "store_util/app_state.hpp"

namespace backup::service {

inline constexpr std::string_view SECRETS_FILE = "login-details.enc.json";

// {"dbName", "files": file name -> documents, "secrets": the saved-login file's JSON or null}.
ActionResult export_server_backup(const std::filesystem::path& data_root, std::string_view org);
// The same with the organisation's sign-in accounts (its members' and those waiting to join
// it, as the account file holds them), sealed under the secrets key, as "accounts".
ActionResult export_backup_with_accounts(const AppState& app, std::string_view org);
// Merges a backup value into the store; {"files", "secrets", "totals"}.
ActionResult restore_server_backup_merge(const std::filesystem::path& data_root, std::string_view org,
                                         boost::json::value payload);
// Starts a desktop that has no account yet from such a backup's value: the school's sign-in
// accounts and its database settings, with a device id of its own. Its records, its
// organisation's document too, come from the school's server on the first synchronisation,
// not from the backup.
// {"companyId", "companyName", "accounts": how many}.
ActionResult start_desktop_from_backup(const AppState& app, const boost::json::value& payload);
// The first non-blank string of "_id", "id", "invoiceId", "orderId", "orderNumber", "poNumber",
// "clerkId", trimmed.
std::optional<std::string> document_identity(const boost::json::value& document);

}  // namespace backup::service
