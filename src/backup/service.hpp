#pragma once
// The store backup: the organisation's documents of every catalogue collection file,
// decoded, the saved-login file and its sign-in accounts, sealed, in one JSON value; the
// restore that merges such a value back, adding only documents that are not there yet
// (existing data always wins); and the start of another desktop of the school from it.
// Only the organisation's own documents are carried out, and a restore that brings
// another organisation's document, or a file name that is not a catalogue file's, is
// refused before anything is written.
//
// A backup of a big school is hundreds of MB of JSON: the backup card takes it as the text its
// file holds (export_server_backup_text), never as documents it would have to build and write
// again. While a backup or restore runs, progress() says how far it is, asked from another thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/action_result.hpp"
#include "json/doc.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace backup::service {

inline constexpr std::string_view SECRETS_FILE = "login-details.enc.json";

// {"dbName", "files": file name -> documents, "secrets": the saved-login file's JSON or null}.
ActionResult export_server_backup(const std::filesystem::path& data_root, std::string_view org);
// The same with the organisation's sign-in accounts (its members' and those waiting to join
// it, as the account file holds them), sealed under the secrets key, as "accounts".
ActionResult export_backup_with_accounts(const AppState& app, std::string_view org);
// That value's text as the backup file holds it as its member "server": two-space indented,
// every line after the first one level further in; and the number of its files.
struct BackupText {
    std::string text;
    uint64_t files = 0;
};
Result<BackupText> export_server_backup_text(const AppState& app, std::string_view org);
// The backup card carries that text to the page in Base64 as one text of the answer, and a text
// of the answer holds at most boost::json::string::max_size() bytes: for a text too large for
// that, what the card says (else none).
std::optional<std::string> too_large_to_carry(size_t text_bytes);
// Merges a backup value into the store; {"files", "secrets", "totals"}.
ActionResult restore_server_backup_merge(const std::filesystem::path& data_root, std::string_view org,
                                         boost::json::value payload);
// A backup value read from its text in pieces: the value with the insides of (most) arrays of
// its "files" left out, and their documents apart, by the member's place in "files".
struct BackupRead {
    boost::json::value payload;
    std::vector<std::optional<json::doc::List>> lists;
};
// Reads the text of a backup value as the command channel reads a JSON text, the documents on
// several cores, when it is laid out as the backup file holds it (indented, a member of "files" on
// a line of its own); none when it is not, or when something in it (an escape of a UTF-16
// surrogate, a number out of range, a key spelled with an escape or given twice, nesting near the
// channel's limit) needs the whole reading to say what it is.
std::optional<BackupRead> read_backup_text(std::string_view text);
// The same merge for a value so read.
ActionResult restore_server_backup_merge(const std::filesystem::path& data_root, std::string_view org, BackupRead backup);
// Starts a desktop that has no account yet from such a backup's value: the school's sign-in
// accounts and its database settings, with a device id of its own. Its records, its
// organisation's document too, come from the school's server on the first synchronisation,
// not from the backup.
// {"companyId", "companyName", "accounts": how many}.
ActionResult start_desktop_from_backup(const AppState& app, const boost::json::value& payload);
// The first non-blank string of "_id", "id", "invoiceId", "orderId", "orderNumber", "poNumber",
// "clerkId", trimmed.
std::optional<std::string> document_identity(const boost::json::value& document);

// The backup or restore in progress: {"running": false}, or {"running": true, "action": "backup"
// or "restore", "file" (the restore's file in hand, else ""), "fileIndex" (from 1), "fileCount",
// "done" and "total" (records)}.
boost::json::object progress();

// Shows a backup or restore as running for as long as it lives: the adapters take it before they
// read a large argument.
class Running {
public:
    explicit Running(std::string_view action);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

}  // namespace backup::service
