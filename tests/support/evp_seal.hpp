/*
 * Seals and opens text with AES-256-GCM, and carries binary parts as base64 inside a small JSON
 * text. Keys, nonces, tags and ciphertexts are raw bytes held in strings. What gcm_encrypt
 * produces opens in gcm_decrypt only with the same key, nonce and aad and the tag it filled in;
 * seal_file joins the encryption and the encoding into file text.
 */
#pragma once
// The collection file format written and read with OpenSSL's EVP calls directly, apart
// from the store's own code, so that any drift of the store's format shows in the tests.
#include <openssl/evp.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace evp {

// Each pair of digits gives one byte: "0aff" becomes the bytes 10 and 255, and 64 digits give the
// 32 bytes AES-256 needs. A pair such as "zz" makes stoi throw.
inline std::string key_from_hex(std::string_view hex) {
    std::string k;
    for (size_t i = 0; i < hex.size(); i += 2) k.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return k;
}

inline std::string scrypt_key(std::string_view pass, std::string_view salt) {
    std::string k(32, '\0');
    // The cost numbers are part of the derivation: changing N, r or p gives another key for the
    // same password. They need about 128 * 16384 * 8 bytes, 16 MiB, which fits under the 64 MiB
    // limit passed here.
    if (EVP_PBE_scrypt(pass.data(), pass.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                       16384, 8, 1, 64u << 20, reinterpret_cast<unsigned char*>(k.data()), 32) != 1)
        throw std::runtime_error("scrypt");
    return k;
}

inline std::string b64(std::string_view in) {
    // Four characters for every three bytes begun, plus the ending zero that EVP_EncodeBlock
    // writes. A 16-byte tag takes 25 here, and the resize below cuts it to 24.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string unb64(std::string_view in) {
    std::string out(in.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) throw std::runtime_error("base64");
    // EVP_DecodeBlock counts padding as decoded zero bytes. For 24 characters ending in "==" it
    // returns 18, and taking off 2 leaves the real 16.
    size_t pad = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : (!in.empty() && in.back() == '=' ? 1 : 0);
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// AES-256-GCM; gives the ciphertext and fills `tag`.
inline std::string gcm_encrypt(std::string_view key, std::string_view nonce, std::string_view plain,
                               std::string_view aad, std::string& tag) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    std::string out(plain.size(), '\0');
    int len = 0;
    // Only the cipher is chosen here, because the nonce length has to be set before the nonce
    // itself is given.
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
    EVP_EncryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    // With no output buffer the bytes are authenticated but not encrypted. This has to come before
    // the plaintext.
    EVP_EncryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size()));
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(c, nullptr, &len);
    tag.assign(16, '\0');
    // The tag exists only once EVP_EncryptFinal_ex has run.
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(c);
    return out;
}

inline std::optional<std::string> gcm_decrypt(std::string_view key, std::string_view nonce, std::string_view ct,
                                              std::string tag, std::string_view aad) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    std::string out(ct.size(), '\0');
    int len = 0;
    // No nonce length is set, so GCM's default applies and the nonce must be 12 bytes.
    EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size()));
    EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(ct.data()), static_cast<int>(ct.size()));
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    // The tag is checked here, so until this succeeds the bytes in out are unverified. A wrong
    // key, nonce, aad or tag, or altered ciphertext, ends in nullopt.
    int ok = EVP_DecryptFinal_ex(c, nullptr, &len);
    EVP_CIPHER_CTX_free(c);
    if (ok != 1) return std::nullopt;
    return out;
}

// The seven-line file text of a sealed collection, written by hand.
inline std::string seal_file(std::string_view key, std::string_view nonce, std::string_view plain, std::string_view aad) {
    std::string tag;
    // Runs before the text is put together because it fills tag. Base64 has no characters that
    // JSON would need escaped, so the parts can be joined as they are.
    std::string ct = gcm_encrypt(key, nonce, plain, aad, tag);
    return "{\n  \"v\": 1,\n  \"algo\": \"AES-256-GCM\",\n  \"iv\": \"" + b64(nonce) + "\",\n  \"tag\": \"" + b64(tag) +
           "\",\n  \"data\": \"" + b64(ct) + "\"\n}";
}

}  // namespace evp
