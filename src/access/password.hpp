#pragma once
// Password hashes of the local accounts.
#include <cstddef>
#include <string>
#include <string_view>

#include "json/result.hpp"

namespace auth::password {

// A salted scrypt hash in PHC form: "$scrypt$ln=14,r=8,p=1$<salt>$<key>", salt and
// key in Base64 without padding. Fails only when the random source or scrypt fails.
Result<std::string> hash_password(std::string_view password);

// True when `password` matches `stored`: a PHC scrypt hash, or a legacy digest of
// exactly 64 lower-case hex digits (SHA-256 of the password). Anything else never
// verifies. Comparisons run in constant time.
bool verify_password(std::string_view password, std::string_view stored);

// A new password (signing up, joining) has at least this many characters (code points);
// existing accounts keep signing in with what they have.
inline constexpr size_t kMinPasswordLength = 8;
// "Password must be at least 8 characters" for a shorter one.
Result<void> check_new_password(std::string_view password);

}  // namespace auth::password
