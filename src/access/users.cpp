/*
 * Keeps the local accounts as one JSON array that is loaded, changed in memory and written back
 * whole. Every change starts with load_users, so a file that cannot be read or parsed stops it
 * before anything is written. Registration normalises the e-mail and user name, looks for
 * duplicates, obtains an id and a password hash, and only then appends and saves. Changes hand
 * back their result only after the save has succeeded.
 */
#include "access/users.hpp"

#include "access/password.hpp"
#include "access/secret_files.hpp"
#include "db/crypto.hpp"
#include "json/reader.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"

namespace auth {

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

// Line and column (from 1) of byte `offset` of `text`.
std::string position(std::string_view text, size_t offset) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(col);
}

Result<std::vector<OfflineUser>> parse_users(std::string_view text) {
    json::StreamParser p;
    js::error_code ec;
    size_t used = p.write(text.data(), text.size(), ec);
    // write accepts a document that stops midway; finish turns such a truncated text into an
    // error.
    if (!ec) p.finish(ec);
    if (ec) return fail("parse users: " + ec.message() + " at " + position(text, used));
    js::value doc = p.release();
    if (!doc.is_array()) return fail("parse users: invalid type: expected a sequence of accounts");
    std::vector<OfflineUser> users;
    const auto& arr = doc.get_array();
    for (size_t i = 0; i < arr.size(); ++i) {
        auto u = OfflineUser::from_file_json(arr[i]);
        // One bad account fails the whole list. Skipping it would let the next save rewrite the
        // file without it. Accounts are numbered from 1 in the message, so index 0 is "account 1".
        if (!u) return fail("parse users: " + u.error() + " in account " + std::to_string(i + 1));
        users.push_back(std::move(*u));
    }
    return users;
}

// Blank text becomes none, so register_user stores no user name rather than an empty one.
std::optional<std::string> trimmed_lower(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    auto t = text::to_lower(text::trim(*s));
    if (t.empty()) return std::nullopt;
    return t;
}

// A name is kept exactly as typed unless it is blank.
std::optional<std::string> kept_name(const std::optional<std::string>& s) {
    if (!s || text::trim(*s).empty()) return std::nullopt;
    return s;
}

}  // namespace

namespace models {

Result<std::string> make_user_id() {
    unsigned char bytes[6];
    // The random part tells apart ids made in the same millisecond, so without it no id is
    // returned.
    if (auto r = db::crypto::random_bytes(bytes, sizeof bytes); !r) return fail(std::move(r.error()));
    return "offline_" + std::to_string(store_util::now_ms()) + "_" + text::to_hex(bytes);
}

}  // namespace models

namespace users {

Result<std::vector<OfflineUser>> load_users(const fs::path& secrets_dir) {
    auto text = files::read_text(secrets_dir / kUsersFile);
    if (!text) return fail(std::move(text.error()));
    // Only a missing or blank file means no accounts; other text that is not a JSON array of
    // accounts is an error.
    if (!*text || text::trim(**text).empty()) return std::vector<OfflineUser>{};
    return parse_users(**text);
}

Result<void> save_users(const fs::path& secrets_dir, const std::vector<OfflineUser>& users) {
    js::array arr;
    arr.reserve(users.size());
    for (const auto& u : users) arr.push_back(u.to_file_json());
    return files::write_private(secrets_dir / kUsersFile, json::to_pretty_string(arr));
}

// The result points into `users`, so it is valid only while that vector lives and is not resized.
// File order decides first: an earlier account's user name wins over a later account's e-mail.
// Null means no match.
const OfflineUser* find_user_by_identifier(const std::vector<OfflineUser>& users, std::string_view identifier) {
    const std::string needle = text::to_lower(text::trim(identifier));
    for (const auto& u : users) {
        if (text::to_lower(u.email) == needle) return &u;
        if (u.username && text::to_lower(*u.username) == needle) return &u;
    }
    return nullptr;
}

Result<OfflineUser> register_user(const fs::path& secrets_dir, std::string_view email, std::string_view password,
                                  const std::optional<std::string>& username,
                                  const std::optional<std::string>& first_name,
                                  const std::optional<std::string>& last_name,
                                  std::optional<js::value> metadata) {
    auto users = load_users(secrets_dir);
    if (!users) return fail(std::move(users.error()));
    // Stored trimmed and lower-cased, the form in which find_user_by_identifier compares, so case
    // and outer spaces do not create a second account.
    const std::string stored_email = text::to_lower(text::trim(email));
    const auto stored_username = trimmed_lower(username);
    // This also refuses an e-mail equal to an existing user name, since the lookup matches either.
    if (find_user_by_identifier(*users, stored_email)) return fail("User already exists");
    if (stored_username) {
        for (const auto& u : *users) {
            if (u.username && text::to_lower(*u.username) == *stored_username) return fail("User already exists");
        }
    }
    // The id and the hash come after the duplicate checks, so a refused registration makes
    // neither.
    auto id = models::make_user_id();
    if (!id) return fail(std::move(id.error()));
    auto hash = password::hash_password(password);
    if (!hash) return fail(std::move(hash.error()));

    OfflineUser u;
    u.id = std::move(*id);
    u.username = stored_username;
    u.email = stored_email;
    u.passwordHash = std::move(*hash);
    u.firstName = kept_name(first_name);
    u.lastName = kept_name(last_name);
    u.metadata = std::move(metadata);
    u.createdAt = store_util::now_ms();
    // A copy goes into the list because the account is still needed as the return value after the
    // save.
    users->push_back(u);
    if (auto saved = save_users(secrets_dir, *users); !saved) return fail(std::move(saved.error()));
    return u;
}

Result<OfflineUser> update_user(const fs::path& secrets_dir, std::string_view id, const OfflineUserPatch& change) {
    auto users = load_users(secrets_dir);
    if (!users) return fail(std::move(users.error()));
    auto it = std::find_if(users->begin(), users->end(), [&](const OfflineUser& u) { return u.id == id; });
    if (it == users->end()) return fail("User not found");
    // A part missing from the patch keeps its stored value. The id, e-mail, password hash and
    // creation time are not touched here.
    if (change.username) it->username = change.username;
    if (change.firstName) it->firstName = change.firstName;
    if (change.lastName) it->lastName = change.lastName;
    if (change.companyId) it->companyId = change.companyId;
    if (change.metadata) it->metadata = change.metadata;
    OfflineUser updated = *it;
    if (auto saved = save_users(secrets_dir, *users); !saved) return fail(std::move(saved.error()));
    return updated;
}

Result<void> delete_user(const fs::path& secrets_dir, std::string_view id) {
    auto users = load_users(secrets_dir);
    if (!users) return fail(std::move(users.error()));
    auto removed = std::erase_if(*users, [&](const OfflineUser& u) { return u.id == id; });
    // Returns before saving, so an unknown id does not rewrite the file.
    if (removed == 0) return fail("User not found");
    return save_users(secrets_dir, *users);
}

}  // namespace users
}  // namespace auth
