#pragma once
// The account file "offline-users.json" in the data root's "secrets" directory: every
// local account of the installation, in registration order. Each operation reads the
// whole file and, when it changes something, rewrites it whole.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/offline_user.hpp"
#include "json/result.hpp"

namespace auth::users {

inline constexpr std::string_view kUsersFile = "offline-users.json";

// Every account in file order; a missing or blank file is an empty list.
Result<std::vector<OfflineUser>> load_users(const std::filesystem::path& secrets_dir);
// Replaces the file's content with `users` (the directory is not created).
Result<void> save_users(const std::filesystem::path& secrets_dir, const std::vector<OfflineUser>& users);

// The first account whose e-mail, or else user name, lower-cased equals the identifier
// trimmed and lower-cased.
const OfflineUser* find_user_by_identifier(const std::vector<OfflineUser>& users, std::string_view identifier);

// Appends a new account; "User already exists" when the e-mail or user name is taken.
Result<OfflineUser> register_user(const std::filesystem::path& secrets_dir, std::string_view email,
                                  std::string_view password, const std::optional<std::string>& username,
                                  const std::optional<std::string>& first_name,
                                  const std::optional<std::string>& last_name,
                                  std::optional<boost::json::value> metadata);

// Sets the given parts of the first account with `id`; "User not found" otherwise.
Result<OfflineUser> update_user(const std::filesystem::path& secrets_dir, std::string_view id,
                                const OfflineUserPatch& change);

// Removes every account with `id`; "User not found" when there is none.
Result<void> delete_user(const std::filesystem::path& secrets_dir, std::string_view id);

}  // namespace auth::users

namespace auth::models {
// "offline_" + now in ms + "_" + 12 lower-case hex digits from the random source.
Result<std::string> make_user_id();
}  // namespace auth::models
