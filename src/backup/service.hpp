#pragma once
// The store backup: the organisation's documents of every catalogue collection file,
// decoded, and the saved-login file, in one JSON value; and the restore that merges such
// a value back, adding only documents that are not there yet. Existing data always wins.
// Only the organisation's own documents are carried out, and a restore that brings
// another organisation's document, or a file name that is not a catalogue file's, is
// refused before anything is written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "json/action_result.hpp"

namespace backup::service {

inline constexpr std::string_view SECRETS_FILE = "login-details.enc.json";

// {"dbName", "files": file name -> documents, "secrets": the saved-login file's JSON or null}.
ActionResult export_server_backup(const std::filesystem::path& data_root, std::string_view org);
// Merges a backup value into the store; {"files", "secrets", "totals"}.
ActionResult restore_server_backup_merge(const std::filesystem::path& data_root, std::string_view org,
                                         boost::json::value payload);
// The first non-blank string of "_id", "id", "invoiceId", "orderId", "orderNumber", "poNumber",
// "clerkId", trimmed.
std::optional<std::string> document_identity(const boost::json::value& document);

}  // namespace backup::service
