/*
 * Makes scrypt hashes for new passwords and checks a password against a stored hash of either of
 * two forms. `verify_password` chooses by the shape of the stored text: 64 lower-case hex digits
 * are compared as a SHA-256 digest, while a "$scrypt$" prefix leads to parsing, range checks and a
 * new derivation with the stored salt and costs. Malformed text and failed derivations give false,
 * not an error. Since the costs travel inside each hash, changing the constants for new hashes
 * leaves stored ones verifiable while they stay within the limits.
 */
#include "access/password.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/crypto.hpp"
#include "json/text.hpp"

namespace auth::password {

namespace {

using Bytes = std::vector<unsigned char>;

// New hashes use the cost of the store's key derivation.
constexpr uint64_t kLogN = 14;
constexpr uint64_t kR = 8;
constexpr uint64_t kP = 1;
constexpr size_t kSaltLen = 16;
constexpr size_t kKeyLen = 32;
// A stored hash names its own cost; refuse costs no hash of ours would carry rather
// than let a crafted file stall the sign-in.
constexpr uint64_t kMaxLogN = 20, kMaxR = 32, kMaxP = 16;
// 512 MiB. Scrypt needs about 128 * N * r bytes: 16 MiB for ln=14, r=8. The limit also acts inside
// the accepted ranges: ln=20, r=8 passes them but needs about 1 GiB, so OpenSSL refuses it.
constexpr uint64_t kMaxMem = 512ull << 20;

// PHC strings carry Base64 without its "=" padding.
std::string b64_encode(const Bytes& in) {
    std::string out = db::crypto::base64_encode(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// Only the canonical unpadded text of some bytes is accepted.
std::optional<Bytes> b64_decode(std::string_view in) {
    if (in.empty() || in.find('=') != std::string_view::npos) return std::nullopt;
    // Padding is restored up to a multiple of four: a 16-byte salt is stored as 22 characters and
    // gets two "=" back.
    std::string padded(in);
    while (padded.size() % 4) padded.push_back('=');
    auto bytes = db::crypto::base64_decode(padded);
    if (!bytes) return std::nullopt;
    return Bytes(bytes->begin(), bytes->end());
}

// Takes the logarithm of the cost, so 14 means N = 16384. `log_n` must stay below 64 for the shift
// to be defined; `verify_scrypt` checks its range before calling.
std::optional<Bytes> scrypt(std::string_view password, const Bytes& salt, uint64_t log_n, uint64_t r, uint64_t p,
                            size_t len) {
    Bytes key(len);
    if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), uint64_t{1} << log_n, r, p,
                       kMaxMem, key.data(), key.size()) != 1) {
        return std::nullopt;
    }
    return key;
}

bool parse_param(std::string_view field, std::string_view name, uint64_t& value) {
    // The length test comes first: it keeps the index of the "=" in range and ensures at least one
    // character after it.
    if (field.size() <= name.size() + 1 || field.substr(0, name.size()) != name || field[name.size()] != '=') {
        return false;
    }
    auto digits = field.substr(name.size() + 1);
    // Each number has a single accepted spelling: "ln=014" is refused here, and "ln=14x" or a
    // number too large for 64 bits below.
    if (digits.size() > 1 && digits[0] == '0') return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size();
}

// Empty parts are kept, so the leading "$" of a PHC string gives an empty first part and a
// well-formed hash has five. The parts are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool verify_scrypt(std::string_view password, std::string_view stored) {
    // "", "scrypt", "ln=..,r=..,p=..", salt, key
    auto parts = split(stored, '$');
    if (parts.size() != 5 || !parts[0].empty() || parts[1] != "scrypt") return false;
    auto params = split(parts[2], ',');
    uint64_t log_n = 0, r = 0, p = 0;
    if (params.size() != 3 || !parse_param(params[0], "ln", log_n) || !parse_param(params[1], "r", r) ||
        !parse_param(params[2], "p", p)) {
        return false;
    }
    // Has to run before the derivation, because these numbers come from the stored text and set
    // its time and memory.
    if (log_n < 1 || log_n > kMaxLogN || r < 1 || r > kMaxR || p < 1 || p > kMaxP) return false;
    auto salt = b64_decode(parts[3]);
    auto expected = b64_decode(parts[4]);
    // The derivation below is asked for as many bytes as the stored key has, so both buffers of
    // the comparison are equally long.
    if (!salt || !expected || expected->size() < 16 || expected->size() > 64) return false;
    auto key = scrypt(password, *salt, log_n, r, p, expected->size());
    return key && CRYPTO_memcmp(key->data(), expected->data(), key->size()) == 0;
}

bool is_legacy_digest(std::string_view stored) {
    if (stored.size() != 64) return false;
    for (char c : stored) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// `stored` must have passed `is_legacy_digest`: the comparison reads 64 characters from it without
// checking its length.
bool verify_legacy(std::string_view password, std::string_view stored) {
    unsigned char digest[32];
    unsigned int len = 0;
    if (EVP_Digest(password.data(), password.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len != 32) {
        return false;
    }
    const std::string hex = text::to_hex(digest);
    return CRYPTO_memcmp(hex.data(), stored.data(), hex.size()) == 0;
}

}  // namespace

Result<std::string> hash_password(std::string_view password) {
    Bytes salt(kSaltLen);
    // The salt is drawn anew for each call, so hashing one password twice gives two different
    // strings; they cannot be compared as text.
    if (auto r = db::crypto::random_bytes(salt.data(), salt.size()); !r) return fail(std::move(r.error()));
    auto key = scrypt(password, salt, kLogN, kR, kP, kKeyLen);
    if (!key) return fail("password hashing failed");
    return "$scrypt$ln=" + std::to_string(kLogN) + ",r=" + std::to_string(kR) + ",p=" + std::to_string(kP) + "$" +
           b64_encode(salt) + "$" + b64_encode(*key);
}

bool verify_password(std::string_view password, std::string_view stored) {
    if (is_legacy_digest(stored)) return verify_legacy(password, stored);
    if (stored.starts_with("$scrypt$")) return verify_scrypt(password, stored);
    return false;
}

Result<void> check_new_password(std::string_view password) {
    size_t characters = 0;
    // "é" is the bytes C3 A9: C3 is counted, A9 is skipped, so it adds one character.
    for (unsigned char c : password)
        if ((c & 0xC0) != 0x80) ++characters;  // UTF-8 continuation bytes are part of one character
    if (characters < kMinPasswordLength)
        return fail("Password must be at least " + std::to_string(kMinPasswordLength) + " characters");
    return {};
}

}  // namespace auth::password
