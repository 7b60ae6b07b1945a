#pragma once
// The signed-in account in the shape the pages read (names, avatar, e-mail, role,
// organisation, allowed modules). Built from the account alone, reading no file.
#include <string_view>

#include <boost/json.hpp>

#include "access/offline_user.hpp"

namespace auth::models {

// Shown when an account names no organisation; for display only, never stored.
inline constexpr std::string_view kPlaceholderCompanyId = "000000000000000000000001";

// The SessionUser object: id, firstName, lastName, fullName, imageUrl,
// emailAddresses, publicMetadata, privateMetadata.
boost::json::object session_like_user(const OfflineUser& u);

}  // namespace auth::models
