#pragma once
// The organisation's database settings: one document per organisation in the collection
// `database_settings` saying whether and how its records reach a MongoDB server. Secrets
// are stored sealed; the page only ever sees the public view (secrets removed, the
// connection string masked).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace syncing::settings {

inline constexpr std::string_view COLLECTION = "database_settings";
inline constexpr std::string_view kNotOwner = "Only the organisation owner can manage database settings";

// What the settings form sends; an absent field leaves the stored value alone.
struct DatabaseSettingsInput {
    std::optional<std::string> mode;
    std::optional<std::string> mongoUri;
    std::optional<std::string> mongoUsername;
    std::optional<std::string> mongoPassword;
    std::optional<std::string> databaseName;
    std::optional<std::string> collectionPrefix;
    std::optional<bool> sslEnabled;
    std::optional<uint64_t> connectionTimeoutMs;
    std::optional<bool> autoConnect;
    std::optional<bool> autoSync;
    std::optional<uint64_t> syncIntervalSeconds;
    std::optional<uint64_t> retryAttempts;
    std::optional<bool> syncOnStartup;
    std::optional<bool> syncOnShutdown;
    std::optional<bool> syncAfterSave;
    std::optional<bool> backgroundSync;
};

// The organisation id of the signed-in owner; the access errors, or kNotOwner.
Result<std::string> require_owner(const AppState& app, const SessionState& session);

// A new device id: "dev_" and 16 random lower-case hex digits.
std::string device_id();
// The seventeen default keys for the organisation (new device id, both times now).
boost::json::object default_settings(std::string_view org);
// The organisation's stored document as stored (secrets included), else the defaults.
// Never fails, never writes.
boost::json::object get_settings_doc(const AppState& app, std::string_view org);
// The public view: the three sealed keys removed, then hasMongoUri and (when a connection
// string is stored) mongoUriMasked.
boost::json::object strip_secrets(boost::json::object doc);
boost::json::object get_settings_public(const AppState& app, std::string_view org);
// Merges the input into the organisation's document (created from the defaults) and
// answers its public view.
Result<boost::json::object> save_settings_doc(const AppState& app, std::string_view org,
                                              const DatabaseSettingsInput& input);

}  // namespace syncing::settings
