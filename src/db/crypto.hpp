#pragma once
// The sealed form of collection files: the store key, AES-256-GCM, canonical Base64
// and the envelope {"v","algo","iv","tag","data"}. These are file formats: files sealed
// by other installations must keep opening.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"
#include "json/result.hpp"

namespace db::crypto {

using Key = std::array<unsigned char, 32>;
using Nonce = std::array<unsigned char, 12>;
using Tag = std::array<unsigned char, 16>;

inline constexpr std::string_view DB_KEY_SALT = "coppery-tundras-violet-v1";
inline constexpr std::string_view ALGO = "AES-256-GCM";

// The build setting DEFAULT_DB_PASSPHRASE: the key source when LOCAL_DB_ENCRYPTION_KEY is unset or blank.
std::string_view default_passphrase();
// LOCAL_DB_ENCRYPTION_KEY trimmed of white space; the default pass phrase when unset, not UTF-8 or blank.
std::string key_source();
// 64 hex digits (any case) spell the key; any other text is a pass phrase run through
// scrypt (N 16384, r 8, p 1) with `salt`. Derivations are cached per pass phrase and salt.
Result<Key> key_from_source(std::string_view source, std::string_view salt);
// The store key: key_from_source(key_source(), DB_KEY_SALT), the variable read on every call.
Result<Key> master_key();

// Base64 of RFC 4648 with the standard alphabet, always padded.
std::string base64_encode(std::string_view bytes);
// The same written at `out`, which has room for base64_size(bytes.size()) characters (a text that
// is not a std::string: the Boost.JSON string of an answer).
size_t base64_size(size_t bytes);
void base64_encode_to(std::string_view bytes, char* out);
// Decodes canonical Base64 only: correct padding, zero spare bits, no white space.
Result<std::string> base64_decode(std::string_view text);

// Fills `out` from the operating system's cryptographic random source.
Result<void> random_bytes(unsigned char* out, size_t n);

// AES-256-GCM in place: `buf` holds the plaintext and receives the ciphertext; gives the tag.
// The error is the cipher's own text.
Result<Tag> gcm_seal(const Key& key, const Nonce& nonce, std::string& buf, std::string_view aad);
Result<Tag> gcm_seal(const Key& key, const Nonce& nonce, unsigned char* buf, size_t size, std::string_view aad);
// AES-256-GCM in place: `buf` holds the ciphertext and receives the plaintext.
Result<void> gcm_open(const Key& key, const Nonce& nonce, std::string& buf, const Tag& tag, std::string_view aad);
Result<void> gcm_open(const Key& key, const Nonce& nonce, unsigned char* buf, size_t size, const Tag& tag,
                      std::string_view aad);

// Opens the Base64 members of a sealed value under `key`: data followed by tag is the cipher
// input, its last 16 bytes the tag. Cipher failures read "decrypt failed<where>: <reason>".
Result<std::string> open_parts(const Key& key, std::string_view iv, std::string_view tag, std::string_view data,
                               std::string_view aad, std::string_view where);

// The at-rest record of a sealed collection file, members in file order.
struct EncryptedEnvelope {
    uint64_t v = 1;
    std::string algo{ALGO};
    std::string iv;
    std::string tag;
    std::string data;
};

// The deepest nesting of arrays and objects a collection file holds, its own list counted
// as the first level: a file opens up to this depth, and no deeper list is ever sealed.
inline constexpr size_t kMaxNesting = 1000;

// Seals the list into the complete file text (seven lines, no final line break). A list
// the file could not give back is refused: nested deeper than kMaxNesting, or holding a
// text (or key) that is not valid UTF-8.
// `key_used`, when given, receives the key it was sealed under.
Result<std::string> serialize_collection_content(const boost::json::array& docs, std::string_view aad,
                                                 Key* key_used = nullptr);
// Opens a file text: blank is [], a JSON array is taken as it is, an envelope is decrypted.
Result<boost::json::array> parse_collection_content(std::string_view text, std::string_view aad);
// What opening a file text found: the documents or the failure, whether the text is an
// envelope, and the key it opened under (sealed files only).
struct Opened {
    Result<boost::json::array> docs;
    bool envelope = false;
    std::optional<Key> key;
    std::string iv;  // the envelope's nonce as written (sealed files that opened)
};
// A large file is decoded and parsed on several cores, with the same result and messages.
Opened open_collection_content(std::string_view text, std::string_view aad);
// Opening a sealed file straight into the compact form (json/doc.hpp): what it found, as Opened.
struct OpenedList {
    Result<json::doc::List> docs = json::doc::List{};
    bool envelope = false;
    std::optional<Key> key;
    std::string iv;
};
// Opens the sealed collection file `fd` (of `size` bytes) on several cores without holding its
// text, its plaintext or a tree of it whole: read in pieces, each decoded and decrypted as it
// comes, whole documents parsed and encoded as soon as they are complete. None when the file is
// not in the layout the store writes (the members v, algo, iv, tag, then data) or anything in it
// fails: the caller then opens the whole text, whose result and messages are the ones to give.
std::optional<OpenedList> open_sealed_file(int fd, uint64_t size, std::string_view aad);
// Whether the sealed collection file `fd` (of `size` bytes) opens under the store key, decoded and
// decrypted a piece at a time with its tag checked, nothing parsed or kept; the failure is what
// opening it says ("decrypt failed (<aad>): authentication failed" for a changed byte).
Result<void> verify_sealed_file(int fd, uint64_t size, std::string_view aad);

// The number of documents opening the text gives, without building them, and whether the
// text is an envelope (as Opened tells).
struct Counted {
    Result<uint64_t> docs = uint64_t{0};
    bool envelope = false;
};
Counted count_collection_content(std::string_view text, std::string_view aad);
// The `iv` member of a sealed file text as the store writes it (head of the text suffices).
std::optional<std::string> sealed_iv(std::string_view text);
// Any text member before the data ("iv", "tag") likewise.
std::optional<std::string> sealed_member(std::string_view text, std::string_view name);

// The compact text of `docs` in pieces whose concatenation is the whole list's text, made on
// several cores for a large list; refused as serialize_collection_content refuses.
Result<std::vector<std::string>> plaintext_pieces(const boost::json::array& docs);
Result<std::vector<std::string>> plaintext_pieces(const json::doc::List& docs);
// The compact text of one stored value, refused as a list holding it would be (`depth` is the
// nesting level the value sits at, the list itself being level 1).
Result<void> check_storable(const boost::json::value& v, size_t depth);
// Seals the plaintext given in pieces (consumed) and writes the whole file text to `fd`,
// the same text serialize_collection_content gives; the envelope's iv and the key used.
struct Sealed {
    std::string iv;
    Key key{};
    std::string tag;  // as the file writes it
};
Result<Sealed> seal_pieces_to_fd(int fd, std::vector<std::string>& pieces, std::string_view aad);
// The same for a whole list, its text made and sealed a batch at a time (never held whole);
// refused as plaintext_pieces refuses it.
Result<Sealed> seal_list_to_fd(int fd, const json::doc::List& docs, std::string_view aad);
// True for an object with v the integer 1, algo exactly "AES-256-GCM" and string iv, tag and data.
bool is_encrypted_envelope(const boost::json::value& v);
// Opens one envelope under the store key and `aad`; gives the plaintext (UTF-8 checked).
Result<std::string> decrypt_payload(const EncryptedEnvelope& env, std::string_view aad);

}  // namespace db::crypto
