#pragma once
// Single secret setting values (connection strings, user names, passwords) stored inside
// ordinary documents as compact JSON {"iv","tag","data"} sealed with AES-256-GCM.
#include <string>
#include <string_view>

#include "db/crypto.hpp"
#include "json/result.hpp"

namespace encryption::secrets {

inline constexpr std::string_view SETTINGS_KEY_SALT = "saffron-pebble-clove-mole-v1";
// The associated data of every value; changing it makes every stored value unreadable.
inline constexpr std::string_view SECRETS_AAD = "quorinzelk:secrets";

// The sealed record of one value, members in stored order.
struct SecretEnvelope {
    std::string iv;
    std::string tag;
    std::string data;
};

// The key source: LOCAL_DB_ENCRYPTION_KEY trimmed, else the default pass phrase.
std::string resolve_secret();
// 64 hex digits are the raw key (the store key too); a pass phrase goes through scrypt with SETTINGS_KEY_SALT.
Result<db::crypto::Key> derive_key(std::string_view source);
// The stored text of a value; "" stays "".
Result<std::string> encrypt_secret(std::string_view plaintext);
// The value of a stored text; "" gives "".
Result<std::string> decrypt_secret(std::string_view stored);
// The display form of a connection string: everything before the last "@" of the authority
// becomes "***:***" ("mongodb://***" when there is no "://" or no "@" in the authority).
std::string mask_mongo_uri(std::string_view uri);

}  // namespace encryption::secrets
