/*
 * Turns a secret value into sealed JSON text and back, and makes connection strings fit for
 * display. Sealing and opening both derive the key anew from the current key source and use the
 * same associated data, so a value opens only while both stay as they were when it was sealed.
 * Empty text passes through both ways without needing a key.
 */
#include "encryption/secrets.hpp"

#include "json/reader.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"

namespace encryption::secrets {

namespace crypto = db::crypto;

std::string resolve_secret() { return crypto::key_source(); }

Result<crypto::Key> derive_key(std::string_view source) { return crypto::key_from_source(source, SETTINGS_KEY_SALT); }

Result<std::string> encrypt_secret(std::string_view plaintext) {
    if (plaintext.empty()) return std::string();
    auto key = derive_key(resolve_secret());
    if (!key) return fail(key.error());
    crypto::Nonce nonce{};
    // GCM loses its protection if a nonce repeats under one key, so each value gets fresh random
    // bytes and a failure stops the sealing.
    if (auto r = crypto::random_bytes(nonce.data(), nonce.size()); !r) return fail(r.error());
    // gcm_seal works in place: this copy holds the ciphertext afterwards.
    std::string buf(plaintext);
    auto tag = crypto::gcm_seal(*key, nonce, buf, SECRETS_AAD);
    if (!tag) return fail("encrypt failed: " + tag.error());
    boost::json::object env;
    env["iv"] = crypto::base64_encode({reinterpret_cast<const char*>(nonce.data()), nonce.size()});
    env["tag"] = crypto::base64_encode({reinterpret_cast<const char*>(tag->data()), tag->size()});
    env["data"] = crypto::base64_encode(buf);
    return json::to_string(env);
}

namespace {

Result<SecretEnvelope> read_envelope(std::string_view stored) {
    boost::system::error_code ec;
    auto v = json::parse(stored, ec);
    if (ec) return fail(ec.message());
    const auto* o = v.if_object();
    if (!o) return fail("invalid type: expected struct SecretEnvelope");
    SecretEnvelope env;
    // Members are checked in this order and the first one missing or not a string is reported;
    // other members are ignored.
    for (auto [name, field] : {std::pair{"iv", &env.iv}, std::pair{"tag", &env.tag}, std::pair{"data", &env.data}}) {
        const auto* m = o->if_contains(name);
        if (!m) return fail(std::string("missing field `") + name + "`");
        if (!m->is_string()) return fail(std::string("invalid type for field `") + name + "`: expected a string");
        *field = std::string(m->get_string());
    }
    return env;
}

}  // namespace

Result<std::string> decrypt_secret(std::string_view stored) {
    if (stored.empty()) return std::string();
    auto env = read_envelope(stored);
    if (!env) return fail(env.error());
    auto key = derive_key(resolve_secret());
    if (!key) return fail(key.error());
    auto plain = crypto::open_parts(*key, env->iv, env->tag, env->data, SECRETS_AAD, "");
    if (!plain) return plain;
    // The tag proves the bytes are unaltered, not that they are text.
    if (!text::is_valid_utf8(*plain)) return fail("decrypted value is not valid UTF-8");
    return plain;
}

std::string mask_mongo_uri(std::string_view uri) {
    if (uri.empty()) return std::string();
    const std::string hidden = "mongodb://***";
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return hidden;
    size_t start = scheme_end + 3;
    size_t end = uri.find_first_of("/?", start);
    std::string_view authority = uri.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return hidden;
    return std::string(uri.substr(0, scheme_end)) + "://***:***@" + std::string(uri.substr(start + at + 1));
}

}  // namespace encryption::secrets
