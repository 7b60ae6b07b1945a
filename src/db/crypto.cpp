#include "db/crypto.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <atomic>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/file_io.hpp"
#include "db/parallel.hpp"
#include "json/reader.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"

#ifndef ZELK_DEFAULT_DB_PASSPHRASE
#error "ZELK_DEFAULT_DB_PASSPHRASE must be defined by the build"
#endif

namespace db::crypto {
namespace {

std::optional<Key> raw_key(std::string_view s) {
    if (s.size() != 64) return std::nullopt;
    Key k{};
    for (size_t i = 0; i < 32; ++i) {
        int hi = text::hex_value(s[2 * i]), lo = text::hex_value(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        k[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return k;
}

// One derivation per pass phrase and salt for the life of the process.
std::mutex g_key_mutex;
std::map<std::pair<std::string, std::string>, Key, std::less<>> g_derived;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    signed char v[256];
    constexpr DecodeTable() : v{} {
        for (auto& x : v) x = -1;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr DecodeTable kDecode;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// GCM takes int lengths; feed large buffers in chunks.
constexpr size_t kChunk = size_t{1} << 30;

std::string hex_byte(unsigned char c) { return "0x" + text::to_hex({&c, 1}); }

}  // namespace

std::string_view default_passphrase() { return ZELK_DEFAULT_DB_PASSPHRASE; }

std::string key_source() {
    const char* v = std::getenv("LOCAL_DB_ENCRYPTION_KEY");
    if (v && text::is_valid_utf8(v)) {
        auto t = text::trim(v);
        if (!t.empty()) return std::string(t);
    }
    return std::string(default_passphrase());
}

Result<Key> key_from_source(std::string_view source, std::string_view salt) {
    if (auto k = raw_key(source)) return *k;
    std::lock_guard lock(g_key_mutex);
    auto cache_key = std::make_pair(std::string(source), std::string(salt));
    if (auto it = g_derived.find(cache_key); it != g_derived.end()) return it->second;
    Key k{};
    if (EVP_PBE_scrypt(source.data(), source.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                       salt.size(), 16384, 8, 1, 64u * 1024 * 1024, k.data(), k.size()) != 1) {
        return fail("key derivation failed");
    }
    g_derived.emplace(std::move(cache_key), k);
    return k;
}

Result<Key> master_key() { return key_from_source(key_source(), DB_KEY_SALT); }

namespace {
// Below this a text is encoded or decoded on one core.
constexpr size_t kParallelBase64 = size_t{8} << 20;

// Writes the Base64 of `n` bytes (padded when n is not a multiple of 3) at `out`.
void encode_groups(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (i == n) return;
    const uint32_t v = uint32_t(in[i]) << 16 | (i + 1 < n ? uint32_t(in[i + 1]) << 8 : 0);
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    *out = '=';
}

// Appends the Base64 of `bytes` to `out`, encoding straight into its buffer.
void append_base64(std::string& out, std::string_view bytes) {
    const size_t pos = out.size();
    if (bytes.size() >= kParallelBase64) {
        out.resize_and_overwrite(pos + base64_size(bytes.size()), [&](char* buf, size_t size) {
            base64_encode_to(bytes, buf + pos);
            return size;
        });
        return;
    }
    // EVP_EncodeBlock writes padded standard Base64 without line breaks, then a NUL.
    out.resize(pos + base64_size(bytes.size()) + 1);
    int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + pos),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(pos + static_cast<size_t>(w));
}
}  // namespace

size_t base64_size(size_t bytes) { return 4 * ((bytes + 2) / 3); }

void base64_encode_to(std::string_view bytes, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    // A large text in spans on several cores.
    const size_t spans = bytes.size() >= kParallelBase64 ? db::parallel::workers() : 1;
    const size_t groups = bytes.size() / 3;
    db::parallel::run(spans, [&](size_t k) {
        const size_t from = groups * k / spans * 3;
        const size_t to = k + 1 == spans ? bytes.size() : groups * (k + 1) / spans * 3;
        encode_groups(in + from, to - from, out + from / 3 * 4);
    });
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

namespace {
// Decodes the groups of `s[0..n)` (n a multiple of 4) into `buf`; only the text's last group
// (`last`) may carry padding. Offsets in messages count from `at`, the span's place in the
// whole text. Gives the bytes written, or none with `error` set.
std::optional<size_t> decode_groups(const unsigned char* s, size_t n, char* buf, size_t at, bool last_span,
                                    std::string& error) {
    size_t o = 0;
    auto bad = [&](size_t i) -> std::optional<size_t> {
        if (s[i] == '=') error = "invalid Base64: misplaced padding at offset " + std::to_string(at + i);
        else error = "invalid Base64: byte " + hex_byte(s[i]) + " at offset " + std::to_string(at + i);
        return std::nullopt;
    };
    for (size_t i = 0; i < n; i += 4) {
        int a = kDecode.v[s[i]], b = kDecode.v[s[i + 1]], c = kDecode.v[s[i + 2]], d = kDecode.v[s[i + 3]];
        if ((a | b | c | d) >= 0) {
            uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
            buf[o++] = static_cast<char>(v >> 16);
            buf[o++] = static_cast<char>(v >> 8);
            buf[o++] = static_cast<char>(v);
            continue;
        }
        // Only the last group may carry padding: "xx==" or "xxx=".
        bool last = last_span && i + 4 == n;
        if (a < 0) return bad(i);
        if (b < 0) return bad(i + 1);
        if (c < 0) {
            if (!last || s[i + 2] != '=') return bad(i + 2);
            if (s[i + 3] != '=') return bad(i + 3);
            if (b & 0x0F) {
                error = "invalid Base64: non-zero trailing bits at offset " + std::to_string(at + i + 1);
                return std::nullopt;
            }
            buf[o++] = static_cast<char>(a << 2 | b >> 4);
            continue;
        }
        if (!last || s[i + 3] != '=') return bad(i + 3);
        if (c & 0x03) {
            error = "invalid Base64: non-zero trailing bits at offset " + std::to_string(at + i + 2);
            return std::nullopt;
        }
        buf[o++] = static_cast<char>(a << 2 | b >> 4);
        buf[o++] = static_cast<char>((b & 0x0F) << 4 | c >> 2);
    }
    return o;
}

// Appends the decoded bytes of canonical Base64 `in` to `out`, written straight into its
// buffer (no zero-filling first), a large text in spans on several cores; on failure `out`
// keeps what it held and the message is the one of the first bad group.
Result<void> base64_decode_append(std::string& out, std::string_view in) {
    if (in.size() % 4 != 0) {
        return fail("invalid Base64: length " + std::to_string(in.size()) + " is not a multiple of 4");
    }
    const size_t base = out.size();
    const size_t spans = in.size() < kParallelBase64 ? 1 : db::parallel::workers();
    const size_t groups = in.size() / 4;
    std::vector<std::string> errors(spans);
    std::vector<std::optional<size_t>> written(spans);
    std::optional<std::string> error;
    out.resize_and_overwrite(base + groups * 3, [&](char* buf, size_t) -> size_t {
        const auto* s = reinterpret_cast<const unsigned char*>(in.data());
        auto first = [&](size_t k) { return groups * k / spans * 4; };
        db::parallel::run(spans, [&](size_t k) {
            const size_t from = first(k), to = first(k + 1);
            written[k] = decode_groups(s + from, to - from, buf + base + from / 4 * 3, from, k + 1 == spans, errors[k]);
        });
        for (size_t k = 0; k < spans; ++k) {
            if (!written[k]) {
                error = std::move(errors[k]);
                return base;
            }
        }
        return base + first(spans - 1) / 4 * 3 + *written[spans - 1];
    });
    if (error) return fail(std::move(*error));
    return {};
}
}  // namespace

Result<std::string> base64_decode(std::string_view in) {
    std::string out;
    if (auto r = base64_decode_append(out, in); !r) return fail(r.error());
    return out;
}

Result<void> random_bytes(unsigned char* out, size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1) return fail("random source failed");
    return {};
}

Result<Tag> gcm_seal(const Key& key, const Nonce& nonce, unsigned char* p, size_t size, std::string_view aad) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1) {
        return fail("cipher initialisation failed");
    }
    for (size_t done = 0; done < size;) {
        size_t n = std::min(kChunk, size - done);
        if (EVP_EncryptUpdate(ctx.get(), p + done, &len, p + done, static_cast<int>(n)) != 1)
            return fail("encryption failed");
        done += n;
    }
    Tag tag{};
    if (EVP_EncryptFinal_ex(ctx.get(), p + size, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        return fail("encryption failed");
    }
    return tag;
}

Result<Tag> gcm_seal(const Key& key, const Nonce& nonce, std::string& buf, std::string_view aad) {
    return gcm_seal(key, nonce, reinterpret_cast<unsigned char*>(buf.data()), buf.size(), aad);
}

Result<void> gcm_open(const Key& key, const Nonce& nonce, unsigned char* p, size_t size, const Tag& tag,
                      std::string_view aad) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1) {
        return fail("cipher initialisation failed");
    }
    for (size_t done = 0; done < size;) {
        size_t n = std::min(kChunk, size - done);
        if (EVP_DecryptUpdate(ctx.get(), p + done, &len, p + done, static_cast<int>(n)) != 1)
            return fail("authentication failed");
        done += n;
    }
    Tag t = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(t.size()), t.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), p + size, &len) != 1) {
        return fail("authentication failed");
    }
    return {};
}

Result<void> gcm_open(const Key& key, const Nonce& nonce, std::string& buf, const Tag& tag, std::string_view aad) {
    return gcm_open(key, nonce, reinterpret_cast<unsigned char*>(buf.data()), buf.size(), tag, aad);
}

Result<std::string> open_parts(const Key& key, std::string_view iv, std::string_view tag, std::string_view data,
                               std::string_view aad, std::string_view where) {
    auto iv_bytes = base64_decode(iv);
    if (!iv_bytes) return fail(iv_bytes.error());
    auto tag_bytes = base64_decode(tag);
    if (!tag_bytes) return fail(tag_bytes.error());
    // The cipher input, data then tag, decoded into one buffer of its final size.
    std::string joined;
    joined.reserve(data.size() / 4 * 3 + tag_bytes->size());
    if (auto body = base64_decode_append(joined, data); !body) return fail(body.error());
    std::string failed = "decrypt failed" + std::string(where) + ": ";
    if (iv_bytes->size() != 12)
        return fail(failed + "nonce is " + std::to_string(iv_bytes->size()) + " bytes, not 12");
    // A tag of another length only moves the split, and then fails authentication.
    joined.append(*tag_bytes);
    if (joined.size() < 16) return fail(failed + "authentication failed");
    Tag t{};
    std::copy(joined.end() - 16, joined.end(), t.begin());
    joined.resize(joined.size() - 16);
    Nonce n{};
    std::copy(iv_bytes->begin(), iv_bytes->end(), n.begin());
    if (auto r = gcm_open(key, n, joined, t, aad); !r) return fail(failed + r.error());
    return joined;
}

namespace {

// The shared opening step of collection files: the store key, then the parts.
Result<std::string> open_envelope(std::string_view iv, std::string_view tag, std::string_view data,
                                  std::string_view aad, Key* key_used) {
    auto key = master_key();
    if (!key) return fail(key.error());
    auto plain = open_parts(*key, iv, tag, data, aad, " (" + std::string(aad) + ")");
    if (!plain) return plain;
    if (!db::parallel::valid_utf8(*plain)) return fail("decrypted content is not valid UTF-8");
    if (key_used) *key_used = *key;
    return plain;
}

std::string_view str_member(const boost::json::object& o, std::string_view k) {
    return o.at(k).get_string();
}

}  // namespace

bool is_encrypted_envelope(const boost::json::value& v) {
    const auto* o = v.if_object();
    if (!o) return false;
    const auto* ver = o->if_contains("v");
    if (!ver) return false;
    bool one = (ver->is_int64() && ver->get_int64() == 1) || (ver->is_uint64() && ver->get_uint64() == 1);
    if (!one) return false;
    const auto* algo = o->if_contains("algo");
    if (!algo || !algo->is_string() || algo->get_string() != ALGO) return false;
    for (const char* k : {"iv", "tag", "data"}) {
        const auto* m = o->if_contains(k);
        if (!m || !m->is_string()) return false;
    }
    return true;
}

Result<std::string> decrypt_payload(const EncryptedEnvelope& env, std::string_view aad) {
    return open_envelope(env.iv, env.tag, env.data, aad, nullptr);
}

namespace {

// Whether `first`, at nesting level `level`, nests no deeper than kMaxNesting; walked without
// recursion, however deep. For a Boost.JSON value (held by its address on the walk) or a stored
// one read in place (a handle, held as it is: its Boost.JSON value would cost more to build than
// its text to write).
template <class V>
bool within_nesting(const V& first, size_t level) {
    constexpr bool by_address = std::is_same_v<V, boost::json::value>;
    using Held = std::conditional_t<by_address, const V*, V>;
    auto hold = [](const auto& v) -> Held {
        if constexpr (by_address) return &v;
        else return v;
    };
    std::vector<std::pair<Held, size_t>> todo{{hold(first), level}};
    while (!todo.empty()) {
        auto [held, depth] = todo.back();
        todo.pop_back();
        const V& v = [&]() -> const V& {
            if constexpr (by_address) return *held;
            else return held;
        }();
        if (v.is_array()) {
            if (depth > kMaxNesting) return false;
            for (const auto& e : v.get_array()) todo.emplace_back(hold(e), depth + 1);
        } else if (v.is_object()) {
            if (depth > kMaxNesting) return false;
            for (const auto& kv : v.get_object()) todo.emplace_back(hold(kv.value()), depth + 1);
        }
    }
    return true;
}

bool within_nesting(const boost::json::array& docs) {
    for (const auto& d : docs)
        if (!within_nesting(d, 2)) return false;
    return true;
}

const std::string kTooDeep = "A record nested more than " + std::to_string(kMaxNesting) + " levels deep cannot be stored";
constexpr std::string_view kNotUtf8 = "A record holding text that is not valid UTF-8 cannot be stored";

boost::json::value parse_file_text(std::string_view text, boost::system::error_code& ec) {
    boost::json::parse_options options;
    options.max_depth = kMaxNesting;
    return json::parse(text, ec, {}, options);
}

}  // namespace

Result<std::string> serialize_collection_content(const boost::json::array& docs, std::string_view aad, Key* key_used) {
    if (!within_nesting(docs)) return fail(kTooDeep);
    std::string buf;
    json::append(buf, docs);
    if (!text::is_valid_utf8(buf)) return fail(std::string(kNotUtf8));
    auto key = master_key();
    if (!key) return fail(key.error());
    Nonce nonce{};
    if (auto r = random_bytes(nonce.data(), nonce.size()); !r) return fail(r.error());
    auto tag = gcm_seal(*key, nonce, buf, aad);
    if (!tag) return fail("encrypt failed (" + std::string(aad) + "): " + tag.error());
    // The text equals json::to_pretty_string of the envelope object; it is written here
    // directly so that the ciphertext's Base64 is made once, in place, for large files.
    std::string iv = base64_encode({reinterpret_cast<const char*>(nonce.data()), nonce.size()});
    std::string tg = base64_encode({reinterpret_cast<const char*>(tag->data()), tag->size()});
    std::string head = "{\n  \"v\": 1,\n  \"algo\": \"" + std::string(ALGO) + "\",\n  \"iv\": \"" + iv +
                       "\",\n  \"tag\": \"" + tg + "\",\n  \"data\": \"";
    std::string out;
    out.reserve(head.size() + 4 * ((buf.size() + 2) / 3) + 4);
    out.append(head);
    append_base64(out, buf);
    out.append("\"\n}");
    if (key_used) *key_used = *key;
    return out;
}

Result<void> check_storable(const boost::json::value& v, size_t depth) {
    if (!within_nesting(v, depth)) return fail(kTooDeep);
    return {};
}

namespace {

// The text of a list as pieces written on several cores; `text_of(out, i)` appends the text of
// document i and says whether it nests no deeper than the store allows.
template <class TextOf>
Result<std::vector<std::string>> pieces_of(size_t n, TextOf&& text_of) {
    // Below this many documents one core writes the text faster than threads start.
    constexpr size_t kParallelDocs = 20'000;
    const size_t parts = n < kParallelDocs ? 1 : db::parallel::workers();
    std::vector<std::string> pieces(parts);
    std::vector<int> bad(parts, 0);  // 1: too deep, 2: not UTF-8
    db::parallel::run(parts, [&](size_t k) {
        const size_t from = n * k / parts, to = n * (k + 1) / parts;
        std::string& out = pieces[k];
        if (k == 0) out.push_back('[');
        for (size_t i = from; i < to; ++i) {
            if (i != 0) out.push_back(',');
            if (!text_of(out, i)) {
                bad[k] = 1;
                return;
            }
        }
        if (k + 1 == parts) out.push_back(']');
        if (!text::is_valid_utf8(out)) bad[k] = 2;
    });
    // The one-core check refuses depth before text, over the whole list.
    for (int b : bad)
        if (b == 1) return fail(kTooDeep);
    for (int b : bad)
        if (b == 2) return fail(std::string(kNotUtf8));
    return pieces;
}

}  // namespace

Result<std::vector<std::string>> plaintext_pieces(const json::doc::List& docs) {
    return pieces_of(docs.size(), [&](std::string& out, size_t i) {
        const json::doc::Value v = docs[i];
        if (!within_nesting(v, 2)) return false;
        json::append(out, v);
        return true;
    });
}

Result<std::vector<std::string>> plaintext_pieces(const boost::json::array& docs) {
    // Below this many documents one core writes the text faster than threads start.
    constexpr size_t kParallelDocs = 20'000;
    const size_t n = docs.size();
    const size_t parts = n < kParallelDocs ? 1 : db::parallel::workers();
    std::vector<std::string> pieces(parts);
    std::vector<int> bad(parts, 0);  // 1: too deep, 2: not UTF-8
    db::parallel::run(parts, [&](size_t k) {
        const size_t from = n * k / parts, to = n * (k + 1) / parts;
        std::string& out = pieces[k];
        if (k == 0) out.push_back('[');
        for (size_t i = from; i < to; ++i) {
            if (!within_nesting(docs[i], 2)) {
                bad[k] = 1;
                return;
            }
            if (i != 0) out.push_back(',');
            json::append(out, docs[i]);
        }
        if (k + 1 == parts) out.push_back(']');
        if (!text::is_valid_utf8(out)) bad[k] = 2;
    });
    // The one-core check refuses depth before text, over the whole list.
    for (int b : bad)
        if (b == 1) return fail(kTooDeep);
    for (int b : bad)
        if (b == 2) return fail(std::string(kNotUtf8));
    return pieces;
}

namespace {

// Seals the plaintext that `next` gives piece after piece (false: no more; a piece it fails on
// ends the sealing with its failure) and writes the whole file text to `fd`.
template <class Next>
Result<Sealed> seal_stream_to_fd(int fd, std::string_view aad, Next&& next) {
    auto key = master_key();
    if (!key) return fail(key.error());
    Nonce nonce{};
    if (auto r = random_bytes(nonce.data(), nonce.size()); !r) return fail(r.error());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    auto encrypt_failed = [&](std::string_view why) {
        return fail("encrypt failed (" + std::string(aad) + "): " + std::string(why));
    };
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1) {
        return encrypt_failed("cipher initialisation failed");
    }
    Sealed sealed{base64_encode({reinterpret_cast<const char*>(nonce.data()), nonce.size()}), *key, {}};
    auto head = [&](std::string_view tag) {
        return "{\n  \"v\": 1,\n  \"algo\": \"" + std::string(ALGO) + "\",\n  \"iv\": \"" + sealed.iv +
               "\",\n  \"tag\": \"" + std::string(tag) + "\",\n  \"data\": \"";
    };
    // The tag is known only at the end: its place is written over once the data is out.
    const std::string placeholder = head(std::string(24, 'A'));
    if (auto w = file_io::write_all(fd, placeholder); !w) return fail(w.error());
    // Base64 goes out in groups of three bytes; up to two wait for the next piece.
    std::string carry, out;
    constexpr size_t kBlock = size_t{3} << 20;
    std::string piece;
    for (;;) {
        auto more = next(piece);
        if (!more) return fail(more.error());
        if (!*more) break;
        auto* p = reinterpret_cast<unsigned char*>(piece.data());
        for (size_t done = 0; done < piece.size();) {
            size_t n = std::min(kChunk, piece.size() - done);
            if (EVP_EncryptUpdate(ctx.get(), p + done, &len, p + done, static_cast<int>(n)) != 1)
                return encrypt_failed("encryption failed");
            done += n;
        }
        std::string_view rest(piece);
        if (!carry.empty()) {
            size_t take = std::min(3 - carry.size(), rest.size());
            carry.append(rest.substr(0, take));
            rest.remove_prefix(take);
            if (carry.size() < 3) continue;
            out.clear();
            append_base64(out, carry);
            carry.clear();
            if (auto w = file_io::write_all(fd, out); !w) return fail(w.error());
        }
        const size_t whole = rest.size() / 3 * 3;
        for (size_t at = 0; at < whole; at += kBlock) {
            out.clear();
            append_base64(out, rest.substr(at, std::min(kBlock, whole - at)));
            if (auto w = file_io::write_all(fd, out); !w) return fail(w.error());
        }
        carry.assign(rest.substr(whole));
        piece.clear();
    }
    Tag tag{};
    unsigned char tail[16];
    if (EVP_EncryptFinal_ex(ctx.get(), tail, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        return encrypt_failed("encryption failed");
    }
    out.clear();
    append_base64(out, carry);
    out.append("\"\n}");
    if (auto w = file_io::write_all(fd, out); !w) return fail(w.error());
    sealed.tag = base64_encode({reinterpret_cast<const char*>(tag.data()), tag.size()});
    const std::string real = head(sealed.tag);
    for (size_t done = 0; done < real.size();) {
        ssize_t n = ::pwrite(fd, real.data() + done, real.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(file_io::os_message(errno));
        }
        done += static_cast<size_t>(n);
    }
    return sealed;
}

}  // namespace

Result<Sealed> seal_pieces_to_fd(int fd, std::vector<std::string>& pieces, std::string_view aad) {
    size_t k = 0;
    return seal_stream_to_fd(fd, aad, [&](std::string& out) -> Result<bool> {
        if (k == pieces.size()) return false;
        out = std::move(pieces[k]);
        std::string().swap(pieces[k++]);  // the text goes out now: its memory with it
        return true;
    });
}

Result<Sealed> seal_list_to_fd(int fd, const json::doc::List& docs, std::string_view aad) {
    // The text is made a batch at a time on several cores (a piece of about kPiece bytes each),
    // sealed and written, then the next: the whole plaintext is never held.
    constexpr size_t kPiece = size_t{4} << 20;
    const size_t n = docs.size();
    const size_t workers = n < 20'000 ? 1 : db::parallel::workers();
    // Documents per piece, from the size of the first ones' text.
    size_t per_piece = n;
    if (n > 0) {
        std::string sample;
        const size_t probe = std::min<size_t>(n, 256);
        for (size_t i = 0; i < probe; ++i) json::append(sample, docs[i]);
        per_piece = std::max<size_t>(1, kPiece / std::max<size_t>(1, sample.size() / probe));
    }
    std::vector<std::string> batch;
    size_t next_doc = 0, taken = 0;
    bool refused = false;
    auto fill = [&]() {
        const size_t from = next_doc;
        const size_t parts = std::min(workers, (n - from + per_piece - 1) / per_piece);
        batch.assign(parts, std::string());
        std::vector<int> bad(parts, 0);
        db::parallel::run(parts, [&](size_t k) {
            const size_t lo = from + k * per_piece, hi = std::min(n, lo + per_piece);
            std::string& out = batch[k];
            for (size_t i = lo; i < hi; ++i) {
                if (i == 0) out.push_back('[');
                else out.push_back(',');
                const json::doc::Value v = docs[i];
                if (!within_nesting(v, 2)) {
                    bad[k] = 1;
                    return;
                }
                json::append(out, v);
            }
            if (hi == n) out.push_back(']');
            if (!text::is_valid_utf8(out)) bad[k] = 2;
        });
        next_doc = std::min(n, from + parts * per_piece);
        taken = 0;
        for (int b : bad)
            if (b) refused = true;
    };
    auto sealed = seal_stream_to_fd(fd, aad, [&](std::string& out) -> Result<bool> {
        if (n == 0) {
            if (taken++ > 0) return false;
            out = "[]";
            return true;
        }
        if (taken == batch.size()) {
            if (next_doc == n) return false;
            fill();
            if (refused) return fail(std::string("refused"));
        }
        out = std::move(batch[taken]);
        std::string().swap(batch[taken++]);
        return true;
    });
    // A list the file could not give back is refused with the message the whole check gives.
    if (!sealed && refused) {
        auto pieces = plaintext_pieces(docs);
        if (!pieces) return fail(pieces.error());
    }
    return sealed;
}

namespace {

// The members of a sealed file read in place: for the form writers make (an object of the
// five members, each once, texts without escapes, v the digit 1), so that the ciphertext is
// not copied out of the file text. Anything else is left to the full parse.
struct EnvelopeView {
    std::string_view iv, tag, data;
};

// The members as the writers make them, read off the text; with `head`, the reading stops where
// the data's text begins (`data_at`), the data itself unread.
struct EnvelopeMembers {
    std::optional<std::string_view> iv, tag, data, algo;
    bool v = false;
    size_t data_at = 0;
};

std::optional<EnvelopeMembers> read_members(std::string_view t, bool head) {
    size_t i = 0;
    auto ws = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
    };
    auto text = [&]() -> std::optional<std::string_view> {
        if (i >= t.size() || t[i] != '"') return std::nullopt;
        size_t end = t.find('"', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view v = t.substr(i + 1, end - i - 1);
        for (char c : v)
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        i = end + 1;
        return v;
    };
    EnvelopeMembers m;
    ws();
    if (i >= t.size() || t[i++] != '{') return std::nullopt;
    for (;;) {
        ws();
        auto key = text();
        if (!key) return std::nullopt;
        ws();
        if (i >= t.size() || t[i++] != ':') return std::nullopt;
        ws();
        if (head && *key == "data") {
            if (i >= t.size() || t[i] != '"') return std::nullopt;
            m.data_at = i + 1;
            return m;
        }
        if (*key == "v") {
            if (m.v || i >= t.size() || t[i] != '1') return std::nullopt;
            ++i;
            m.v = true;
        } else {
            std::optional<std::string_view>* slot = *key == "iv" ? &m.iv : *key == "tag" ? &m.tag
                                                   : *key == "data" ? &m.data : *key == "algo" ? &m.algo : nullptr;
            if (!slot || *slot) return std::nullopt;
            *slot = text();
            if (!*slot) return std::nullopt;
        }
        ws();
        if (i < t.size() && t[i] == ',') {
            ++i;
            continue;
        }
        if (head || i >= t.size() || t[i++] != '}') return std::nullopt;
        break;
    }
    ws();
    if (i != t.size()) return std::nullopt;
    return m;
}

std::optional<EnvelopeView> envelope_view(std::string_view t) {
    auto m = read_members(t, false);
    if (!m || !m->v || !m->iv || !m->tag || !m->data || !m->algo || *m->algo != ALGO) return std::nullopt;
    return EnvelopeView{*m->iv, *m->tag, *m->data};
}

// Below this a plaintext is parsed on one core.
constexpr size_t kParallelParse = size_t{4} << 20;

// A large array's text parsed in pieces on several cores. The text is cut after a "}" that a
// "," and a "{" follow, near equal shares; a cut inside a string or a nested value leaves a
// piece that does not parse, and then the caller parses the whole text as one (so the result
// and any message are exactly the one-core parse's).
std::optional<boost::json::array> parse_array_in_pieces(std::string_view t) {
    size_t lead = 0;
    while (lead < t.size() && (t[lead] == ' ' || t[lead] == '\n' || t[lead] == '\r' || t[lead] == '\t')) ++lead;
    if (lead >= t.size() || t[lead] != '[') return std::nullopt;
    const size_t want = std::min(db::parallel::workers(), t.size() / (size_t{1} << 20));
    if (want < 2) return std::nullopt;
    // cuts[k]: the offset of the "," between pieces k and k+1.
    std::vector<size_t> cuts;
    for (size_t k = 1; k < want; ++k) {
        size_t from = std::max(t.size() / want * k, cuts.empty() ? lead : cuts.back() + 1);
        auto at = t.find("},{", from);
        if (at == std::string_view::npos) break;
        cuts.push_back(at + 1);
    }
    if (cuts.empty()) return std::nullopt;
    const size_t n = cuts.size() + 1;
    std::vector<std::optional<boost::json::array>> parts(n);
    db::parallel::run(n, [&](size_t k) {
        const size_t from = k == 0 ? 0 : cuts[k - 1] + 1;
        const size_t to = k + 1 == n ? t.size() : cuts[k];
        boost::json::parse_options options;
        options.max_depth = kMaxNesting;
        json::StreamParser p(options);
        boost::system::error_code ec;
        if (k != 0) p.write("[", 1, ec);
        if (!ec) p.write(t.data() + from, to - from, ec);
        if (!ec && k + 1 != n) p.write("]", 1, ec);
        if (!ec) p.finish(ec);
        if (ec) return;
        auto v = p.release();
        if (auto* a = v.if_array()) parts[k] = std::move(*a);
    });
    size_t total = 0;
    for (const auto& part : parts) {
        if (!part) return std::nullopt;
        total += part->size();
    }
    boost::json::array out;
    out.reserve(total);
    for (auto& part : parts)
        for (auto& v : *part) out.push_back(std::move(v));
    return out;
}

// The plaintext of a sealed collection: its JSON array (anything else reads as []).
Opened parse_plain(const std::string& plain, const Key& used, std::string iv) {
    if (plain.size() >= kParallelParse) {
        if (auto docs = parse_array_in_pieces(plain)) return {std::move(*docs), true, used, std::move(iv)};
    }
    boost::system::error_code ec;
    boost::json::value docs = parse_file_text(plain, ec);
    if (ec) return {fail(ec.message()), true, std::nullopt, {}};
    if (auto* a = docs.if_array()) return {std::move(*a), true, used, std::move(iv)};
    return {boost::json::array{}, true, used, std::move(iv)};
}

// Counts the elements of the top-level array as the parser meets them; builds nothing.
struct CountingHandler {
    constexpr static size_t max_object_size = size_t(-1);
    constexpr static size_t max_array_size = size_t(-1);
    constexpr static size_t max_key_size = size_t(-1);
    constexpr static size_t max_string_size = size_t(-1);
    size_t depth = 0;
    bool top_array = false;
    uint64_t count = 0;
    using ec_t = boost::system::error_code;
    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }
    bool on_array_begin(ec_t&) {
        if (depth++ == 0) top_array = true;
        return true;
    }
    bool on_array_end(std::size_t n, ec_t&) {
        if (--depth == 0) count = n;
        return true;
    }
    bool on_object_begin(ec_t&) {
        ++depth;
        return true;
    }
    bool on_object_end(std::size_t, ec_t&) {
        --depth;
        return true;
    }
    bool on_string_part(boost::json::string_view, std::size_t, ec_t&) { return true; }
    bool on_string(boost::json::string_view, std::size_t, ec_t&) { return true; }
    bool on_key_part(boost::json::string_view, std::size_t, ec_t&) { return true; }
    bool on_key(boost::json::string_view, std::size_t, ec_t&) { return true; }
    bool on_number_part(boost::json::string_view, ec_t&) { return true; }
    bool on_int64(int64_t, boost::json::string_view, ec_t&) { return true; }
    bool on_uint64(uint64_t, boost::json::string_view, ec_t&) { return true; }
    bool on_double(double, boost::json::string_view, ec_t&) { return true; }
    bool on_bool(bool, ec_t&) { return true; }
    bool on_null(ec_t&) { return true; }
    bool on_comment_part(boost::json::string_view, ec_t&) { return true; }
    bool on_comment(boost::json::string_view, ec_t&) { return true; }
};

Result<uint64_t> count_text(std::string_view t) {
    boost::json::parse_options options;
    options.max_depth = kMaxNesting;
    boost::json::basic_parser<CountingHandler> p(options);
    boost::system::error_code ec;
    p.write_some(false, t.data(), t.size(), ec);
    if (ec) return fail(ec.message());
    return p.handler().top_array ? p.handler().count : 0;
}

}  // namespace

Opened open_collection_content(std::string_view file_text, std::string_view aad) {
    auto t = text::trim(file_text);
    if (t.empty()) return {boost::json::array{}, false, std::nullopt, {}};
    Key used{};
    if (auto env = envelope_view(t)) {
        auto plain = open_envelope(env->iv, env->tag, env->data, aad, &used);
        if (!plain) return {fail(plain.error()), true, std::nullopt, {}};
        return parse_plain(*plain, used, std::string(env->iv));
    }
    boost::system::error_code ec;
    boost::json::value v = parse_file_text(t, ec);
    if (ec) return {fail("corrupt local database (" + std::string(aad) + ")"), false, std::nullopt, {}};
    if (auto* a = v.if_array()) return {std::move(*a), false, std::nullopt, {}};
    if (!is_encrypted_envelope(v)) return {fail("unsupported local database format (" + std::string(aad) + ")"), false, std::nullopt, {}};
    const auto& o = v.get_object();
    std::string iv(str_member(o, "iv"));
    auto plain = open_envelope(iv, str_member(o, "tag"), str_member(o, "data"), aad, &used);
    if (!plain) return {fail(plain.error()), true, std::nullopt, {}};
    v = nullptr;  // the envelope's copy of the ciphertext is no longer needed
    return parse_plain(*plain, used, std::move(iv));
}

Counted count_collection_content(std::string_view file_text, std::string_view aad) {
    auto t = text::trim(file_text);
    if (t.empty()) return {uint64_t{0}, false};
    if (auto env = envelope_view(t)) {
        auto plain = open_envelope(env->iv, env->tag, env->data, aad, nullptr);
        if (!plain) return {fail(plain.error()), true};
        if (auto n = count_text(*plain)) return {*n, true};
        // Let the ordinary opening give the message.
    }
    auto opened = open_collection_content(file_text, aad);
    if (!opened.docs) return {fail(opened.docs.error()), opened.envelope};
    return {static_cast<uint64_t>(opened.docs->size()), opened.envelope};
}

std::optional<std::string> sealed_member(std::string_view t, std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    auto at = t.find(quoted);
    if (at == std::string_view::npos) return std::nullopt;
    auto colon = t.find(':', at + quoted.size());
    if (colon == std::string_view::npos) return std::nullopt;
    auto open = t.find('"', colon + 1);
    if (open == std::string_view::npos) return std::nullopt;
    auto end = t.find('"', open + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(t.substr(open + 1, end - open - 1));
}

std::optional<std::string> sealed_iv(std::string_view t) { return sealed_member(t, "iv"); }

Result<boost::json::array> parse_collection_content(std::string_view file_text, std::string_view aad) {
    return std::move(open_collection_content(file_text, aad).docs);
}

}  // namespace db::crypto

// ---- opening a large sealed file in pieces ------------------------------------------------------

namespace db::crypto {

namespace {

// The members of the envelope before its data, read off the head of the file; `data_at` is
// where the data's text starts. None when the head is not in the store's layout.
struct Head {
    std::string_view iv, tag;
    size_t data_at = 0;
};

std::optional<Head> read_head(std::string_view t) {
    auto m = read_members(t, true);
    if (!m || !m->v || !m->iv || !m->tag || !m->algo || *m->algo != ALGO) return std::nullopt;
    return Head{*m->iv, *m->tag, m->data_at};
}

// Where the data's text ends: its closing quote, which only blanks, the closing brace and
// blanks follow.
std::optional<uint64_t> data_end(std::string_view tail, uint64_t tail_at) {
    size_t i = tail.size();
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (i > 0 && blank(tail[i - 1])) --i;
    if (i == 0 || tail[i - 1] != '}') return std::nullopt;
    --i;
    while (i > 0 && blank(tail[i - 1])) --i;
    if (i == 0 || tail[i - 1] != '"') return std::nullopt;
    return tail_at + i - 1;
}

// Buffers handed back once read, for the next chunk or piece: a large allocation is a mapping of
// its own, and a fresh one is zeroed page by page by the kernel, which cost about a tenth of the
// work of reading a large file.
class Spares {
public:
    std::string take() {
        std::lock_guard lock(m_);
        if (free_.empty()) return {};
        std::string out = std::move(free_.back());
        free_.pop_back();
        return out;
    }
    void give(std::string&& buffer) {
        buffer.clear();
        std::lock_guard lock(m_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex m_;
    std::vector<std::string> free_;
};

// The parse of the pieces: a few threads taking pieces off a queue of bounded length.
class Parsers {
public:
    Parsers(json::doc::Builder& builder, size_t threads, Spares& spares) : builder_(builder), spares_(spares) {
        for (size_t k = 0; k < threads; ++k) threads_.emplace_back([this] { work(); });
    }
    ~Parsers() { finish(); }

    // Hands over the piece, waiting while the queue is full.
    void add(size_t index, std::string text) {
        std::unique_lock lock(m_);
        room_.wait(lock, [&] { return queue_.size() < 2 * threads_.size(); });
        queue_.emplace_back(index, std::move(text));
        ready_.notify_one();
    }
    // Waits for every piece; false when one did not parse.
    bool finish() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
        return !failed_;
    }

private:
    void work() {
        for (;;) {
            std::pair<size_t, std::string> piece;
            {
                std::unique_lock lock(m_);
                ready_.wait(lock, [&] { return done_ || !queue_.empty(); });
                if (queue_.empty()) return;
                piece = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            if (!failed_ && (!text::is_valid_utf8(piece.second) || !builder_.add(piece.first, piece.second)))
                failed_ = true;
            spares_.give(std::move(piece.second));
        }
    }

    json::doc::Builder& builder_;
    Spares& spares_;
    std::vector<std::thread> threads_;
    std::deque<std::pair<size_t, std::string>> queue_;
    std::mutex m_;
    std::condition_variable ready_, room_;
    bool done_ = false;
    std::atomic<bool> failed_{false};
};

}  // namespace

namespace {

// A sealed file in the store's layout with its cipher set up under the store key: the data's
// text is the `data_size` bytes from `data_at`, to be decoded and decrypted in order.
struct SealedData {
    std::string iv;  // as the file writes it
    uint64_t data_at = 0, data_size = 0;
    Key key{};
    Tag tag{};
    CipherCtx ctx{nullptr, &EVP_CIPHER_CTX_free};
};

// None when the file is not in that layout, or its key, nonce or tag cannot be had.
std::optional<SealedData> sealed_data(int fd, uint64_t size, std::string_view aad) {
    std::string head(std::min<uint64_t>(size, 4096), '\0');
    if (!file_io::read_all_at(fd, head.data(), head.size(), 0)) return std::nullopt;
    auto parsed = read_head(head);
    if (!parsed) return std::nullopt;
    const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(size, 64));
    std::string tail(tail_size, '\0');
    if (!file_io::read_all_at(fd, tail.data(), tail.size(), size - tail_size)) return std::nullopt;
    auto end = data_end(tail, size - tail_size);
    if (!end || *end < parsed->data_at || (*end - parsed->data_at) % 4 != 0) return std::nullopt;
    auto key = master_key();
    if (!key) return std::nullopt;
    auto iv = base64_decode(parsed->iv);
    auto tag = base64_decode(parsed->tag);
    if (!iv || !tag || iv->size() != 12 || tag->size() != 16) return std::nullopt;
    SealedData out;
    out.iv = std::string(parsed->iv);
    out.data_at = parsed->data_at;
    out.data_size = *end - parsed->data_at;
    out.key = *key;
    std::copy(tag->begin(), tag->end(), out.tag.begin());
    out.ctx.reset(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!out.ctx ||
        EVP_DecryptInit_ex(out.ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(),
                           reinterpret_cast<const unsigned char*>(iv->data())) != 1 ||
        EVP_DecryptUpdate(out.ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    return out;
}

// Whether the data decrypted so far carries the file's tag.
bool tag_holds(SealedData& sealed) {
    unsigned char rest[16];
    int len = 0;
    return EVP_CIPHER_CTX_ctrl(sealed.ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(sealed.tag.size()),
                               sealed.tag.data()) == 1 &&
           EVP_DecryptFinal_ex(sealed.ctx.get(), rest, &len) == 1;
}

}  // namespace

std::optional<OpenedList> open_sealed_file(int fd, uint64_t size, std::string_view aad) {
    // Text read at a time (a multiple of 4) and the plaintext handed to a parser at a time.
    constexpr size_t kRead = size_t{16} << 20;
    constexpr size_t kPiece = size_t{2} << 20;
    auto sealed = sealed_data(fd, size, aad);
    if (!sealed) return std::nullopt;
    EVP_CIPHER_CTX* ctx = sealed->ctx.get();
    int len = 0;

    json::doc::Builder builder(kMaxNesting);
    const size_t threads = std::max<size_t>(1, db::parallel::workers() - 1);
    Spares pieces_spare, chunks_spare;
    Parsers parsers(builder, threads, pieces_spare);
    std::string pending;  // plaintext not yet handed over: the start of a document
    size_t pieces = 0;
    std::string cut_before;  // where a piece may end: after the "}" of this text
    bool opened = false;     // the array's "[" was met
    bool ok = true;
    const uint64_t total = sealed->data_size;
    // The text is read and its Base64 decoded (on several cores) a chunk ahead on a thread of its
    // own, while this one decrypts and cuts: the two halves of the work overlap.
    struct Chunk {
        std::string bytes;
        bool ok = true;
    };
    std::mutex m;
    std::condition_variable changed;
    std::deque<Chunk> decoded;
    bool stop = false, finished = false;
    std::thread decoder([&] {
        std::string text(kRead, '\0');
        for (uint64_t done = 0; done < total;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kRead, total - done));
            Chunk chunk;
            chunk.bytes = chunks_spare.take();
            chunk.ok = file_io::read_all_at(fd, text.data(), n, sealed->data_at + done);
            if (chunk.ok) {
                const bool last = done + n == total;
                const size_t spans = std::min<size_t>(db::parallel::workers(), std::max<size_t>(1, n / (size_t{1} << 20)));
                const size_t groups = n / 4;
                std::vector<std::optional<size_t>> written(spans);
                chunk.bytes.resize(groups * 3);
                db::parallel::run(spans, [&](size_t k) {
                    const size_t from = groups * k / spans * 4, to = groups * (k + 1) / spans * 4;
                    std::string error;
                    written[k] = decode_groups(reinterpret_cast<const unsigned char*>(text.data()) + from, to - from,
                                               chunk.bytes.data() + from / 4 * 3, from, last && k + 1 == spans, error);
                });
                size_t got = 0;
                for (size_t k = 0; k < spans; ++k) {
                    if (!written[k]) chunk.ok = false;
                    else if (k + 1 == spans) got = groups * k / spans * 3 + *written[k];
                }
                chunk.bytes.resize(got);
            }
            done += n;
            std::unique_lock lock(m);
            changed.wait(lock, [&] { return stop || decoded.size() < 2; });
            if (stop) break;
            const bool failed = !chunk.ok;
            decoded.push_back(std::move(chunk));
            changed.notify_all();
            if (failed) break;
        }
        std::lock_guard lock(m);
        finished = true;
        changed.notify_all();
    });
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(m);
            changed.wait(lock, [&] { return finished || !decoded.empty(); });
            if (decoded.empty()) break;
            chunk = std::move(decoded.front());
            decoded.pop_front();
            changed.notify_all();
        }
        if (!chunk.ok) {
            ok = false;
            break;
        }
        const size_t got = chunk.bytes.size();
        const std::string& bytes = chunk.bytes;
        // Decrypted straight onto the end of what waits to be handed over.
        const size_t kept = pending.size();
        pending.resize(kept + got);
        auto* p = reinterpret_cast<unsigned char*>(pending.data() + kept);
        const bool decrypted = EVP_DecryptUpdate(ctx, p, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 static_cast<int>(got)) == 1 &&
                               static_cast<size_t>(len) == got;
        chunks_spare.give(std::move(chunk.bytes));
        if (!decrypted) {
            ok = false;
            break;
        }
        // Hand over whole documents: cut after a "}" that "," and "{" follow. A cut inside a text
        // or a nested value leaves a piece that does not parse, and then the whole text is read.
        size_t from = 0;
        if (!opened) {
            while (from < pending.size() && (pending[from] == ' ' || pending[from] == '\n' || pending[from] == '\r' ||
                                             pending[from] == '\t'))
                ++from;
            if (from >= pending.size()) {
                pending.clear();
                continue;
            }
            if (pending[from] != '[') {
                ok = false;
                break;
            }
            ++from;
            opened = true;
        }
        // The documents of a collection mostly begin with the same key, and an object nested in
        // one (a journal entry's lines) mostly with another: cutting only before that key keeps
        // the cuts between documents.
        if (cut_before.empty() && pending.size() - from > 1 && pending[from] == '{' && pending[from + 1] == '"') {
            const size_t close = pending.find('"', from + 2);
            if (close != std::string::npos && close - from < 200) {
                const std::string_view first(pending.data() + from + 2, close - from - 2);
                cut_before = first.find('\\') == std::string_view::npos ? "},{\"" + std::string(first) + "\"" : "},{";
            }
        }
        for (;;) {
            if (cut_before.empty() || pending.size() - from < kPiece) break;
            auto cut = pending.find(cut_before, from + kPiece);
            if (cut == std::string::npos) break;
            std::string piece = pieces_spare.take();
            piece.assign(pending, from, cut + 1 - from);
            parsers.add(pieces++, std::move(piece));
            from = cut + 2;
        }
        pending.erase(0, from);
    }
    {
        std::lock_guard lock(m);
        stop = true;
        changed.notify_all();
    }
    decoder.join();
    if (ok) ok = tag_holds(*sealed) && opened;
    if (ok) {
        // The rest is the last documents and the array's "]".
        size_t last = pending.size();
        auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
        while (last > 0 && blank(pending[last - 1])) --last;
        if (last == 0 || pending[last - 1] != ']') ok = false;
        else {
            --last;
            size_t first = 0;
            while (first < last && blank(pending[first])) ++first;
            size_t inner = last;
            while (inner > first && blank(pending[inner - 1])) --inner;
            if (inner > first) parsers.add(pieces++, pending.substr(first, inner - first));
        }
    }
    if (!parsers.finish() || !ok) return std::nullopt;
    auto list = builder.finish();
    if (!list) return std::nullopt;
    OpenedList out;
    out.docs = std::move(*list);
    out.envelope = true;
    out.key = sealed->key;
    out.iv = std::move(sealed->iv);
    return out;
}

Result<void> verify_sealed_file(int fd, uint64_t size, std::string_view aad) {
    auto sealed = sealed_data(fd, size, aad);
    if (!sealed) {
        // Not in the store's layout: as opening its text says, its documents never built.
        std::string text(static_cast<size_t>(size), '\0');
        if (!file_io::read_all_at(fd, text.data(), text.size(), 0)) return fail(file_io::os_message(errno ? errno : EIO));
        auto counted = count_collection_content(text, aad);
        if (!counted.docs) return fail(counted.docs.error());
        return {};
    }
    // A few megabytes at a time on one core: this runs beside the program's own work.
    constexpr size_t kRead = size_t{4} << 20;
    std::string text(kRead, '\0'), bytes(kRead / 4 * 3, '\0');
    for (uint64_t done = 0; done < sealed->data_size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kRead, sealed->data_size - done));
        if (!file_io::read_all_at(fd, text.data(), n, sealed->data_at + done)) return fail(file_io::os_message(errno ? errno : EIO));
        std::string error;
        auto got = decode_groups(reinterpret_cast<const unsigned char*>(text.data()), n, bytes.data(), done,
                                 done + n == sealed->data_size, error);
        if (!got) return fail(std::move(error));
        auto* p = reinterpret_cast<unsigned char*>(bytes.data());
        int len = 0;
        if (EVP_DecryptUpdate(sealed->ctx.get(), p, &len, p, static_cast<int>(*got)) != 1) break;
        done += n;
    }
    if (!tag_holds(*sealed)) return fail("decrypt failed (" + std::string(aad) + "): authentication failed");
    return {};
}

}  // namespace db::crypto
