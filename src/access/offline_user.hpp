#pragma once
// A local account and the two views of it that leave the native side.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "json/result.hpp"

// One local account of the account file. Deliberately has no JSON conversion of its
// own for answers: what reaches the page is `without_password` or a PublicProfile.
struct OfflineUser {
    std::string id;
    std::optional<std::string> username;
    std::string email;
    std::string passwordHash;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> companyId;
    std::optional<boost::json::value> metadata;  // role, organisation and modules
    int64_t createdAt = 0;                        // ms since the epoch

    // The account as sent to the page (OfflineUserSafe): every field but the hash.
    boost::json::object without_password() const;

    // The account's object in the account file, keys in declaration order.
    boost::json::object to_file_json() const;
    // Reads one element of the account file; the message names the offending key.
    static Result<OfflineUser> from_file_json(const boost::json::value& v);

    // The metadata's member `key` when the metadata is an object holding a string.
    std::optional<std::string> meta_text(std::string_view key) const;
};

// The parts of an account that an update may set; absent parts stay as they are.
struct OfflineUserPatch {
    std::optional<std::string> username;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> companyId;
    std::optional<boost::json::value> metadata;  // replaces the metadata whole
};

// The display form of an account: the sign-in screen's list, the cashier's name.
struct PublicProfile {
    std::string id;
    std::string email;
    std::optional<std::string> username;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> companyId;
    std::optional<std::string> companyName;
    std::string displayName;
    std::string initials;
    std::string loginIdentifier;

    static PublicProfile from_user(const OfflineUser& u);
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const PublicProfile& p);

namespace auth::models {
// The first letters of the first two words of a display name, upper-cased with the
// full Unicode mapping.
std::string initials(std::string_view display_name);
}  // namespace auth::models
