#include "db/change_log.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "db/file_io.hpp"

namespace db::change_log {

namespace {

// magic, sequence, plaintext length, CRC-32, nonce; then the ciphertext and the tag.
constexpr std::string_view kRecordMagic = "ZREC";
constexpr size_t kHead = 4 + 8 + 4 + 4 + 12;
constexpr size_t kTag = 16;

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kCrc = make_crc_table();

uint32_t crc32(std::string_view a, std::string_view b) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::string_view s : {a, b})
        for (unsigned char ch : s) c = kCrc[(c ^ ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint64_t get(std::string_view in, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// The record at the start of `in`: its length, or none when it is not whole and sound.
std::optional<size_t> whole_record(std::string_view in) {
    if (in.size() < kHead + kTag || in.substr(0, 4) != kRecordMagic) return std::nullopt;
    const uint64_t len = get(in, 12, 4);
    if (in.size() - kHead - kTag < len) return std::nullopt;
    const size_t total = kHead + len + kTag;
    // The CRC covers everything but itself: sequence, length, nonce, ciphertext and tag.
    if (crc32(in.substr(4, 12), in.substr(20, total - 20)) != get(in, 16, 4)) return std::nullopt;
    return total;
}

Result<std::string> open_record(std::string_view rec, const crypto::Key& key, std::string_view db) {
    const uint64_t seq = get(rec, 4, 8);
    const uint64_t len = get(rec, 12, 4);
    crypto::Nonce nonce{};
    std::memcpy(nonce.data(), rec.data() + 20, nonce.size());
    crypto::Tag tag{};
    std::memcpy(tag.data(), rec.data() + kHead + len, tag.size());
    std::string buf(rec.substr(kHead, len));
    const auto aad = record_aad(db, seq);
    if (auto r = crypto::gcm_open(key, nonce, buf, tag, aad); !r)
        return fail("decrypt failed (" + aad + "): " + r.error());
    return buf;
}

}  // namespace

std::string record_aad(std::string_view db, uint64_t seq) {
    return std::string(db) + ":" + std::string(FILE_NAME) + "#" + std::to_string(seq);
}

Result<std::string> encode(const crypto::Key& key, std::string_view db, uint64_t seq, std::string_view plain) {
    if (plain.size() > 0xFFFFFFF0u) return fail("a change is too large for the change log");
    crypto::Nonce nonce{};
    if (auto r = crypto::random_bytes(nonce.data(), nonce.size()); !r) return fail(r.error());
    std::string body(plain);
    const auto aad = record_aad(db, seq);
    auto tag = crypto::gcm_seal(key, nonce, body, aad);
    if (!tag) return fail("encrypt failed (" + aad + "): " + tag.error());
    std::string out;
    out.reserve(kHead + body.size() + kTag);
    out.append(kRecordMagic);
    put(out, seq, 8);
    put(out, body.size(), 4);
    put(out, 0, 4);  // the CRC, filled below
    out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    out.append(body);
    out.append(reinterpret_cast<const char*>(tag->data()), tag->size());
    const uint32_t c = crc32(std::string_view(out).substr(4, 12), std::string_view(out).substr(20));
    for (int i = 0; i < 4; ++i) out[16 + i] = static_cast<char>(c >> (8 * i));
    return out;
}

namespace {

// Whether the bytes after the last whole record are a record cut short by a crash: fewer bytes
// than any whole record has, or the start of one whose length runs past the end of the file.
// A record that claims to fit, or whose checksum holds once its length is taken to reach the
// end (its length field is what is damaged), was whole once: that is damage.
bool torn_tail(std::string_view rest) {
    if (rest.size() < kHead + kTag) return true;
    if (rest.substr(0, 4) != kRecordMagic) return false;
    const uint64_t len = get(rest, 12, 4);
    if (kHead + len + kTag <= rest.size()) return false;
    std::string head(rest.substr(4, 8));
    const uint64_t to_end = rest.size() - kHead - kTag;
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>(to_end >> (8 * i)));
    return crc32(head, rest.substr(20)) != get(rest, 16, 4);
}

// The first offset after `from` where a whole record starts; none when there is none.
std::optional<size_t> next_whole(std::string_view bytes, size_t from) {
    for (size_t at = bytes.find(kRecordMagic, from); at != std::string_view::npos;
         at = bytes.find(kRecordMagic, at + 1))
        if (whole_record(bytes.substr(at))) return at;
    return std::nullopt;
}

}  // namespace

uint64_t record_seq(std::string_view record) { return get(record, 4, 8); }

Contents decode_all(std::string_view bytes, const crypto::Key& key, std::string_view db) {
    Contents c;
    if (bytes.size() < MAGIC.size() && MAGIC.starts_with(bytes)) {
        // The header itself was cut short: nothing was ever acknowledged from this file.
        c.torn = !bytes.empty();
        return c;
    }
    if (bytes.substr(0, MAGIC.size()) != MAGIC) {
        c.damaged = "its header is damaged";
        return c;
    }
    size_t at = MAGIC.size();
    c.good_end = at;
    std::optional<uint64_t> last_seq;
    while (at < bytes.size()) {
        auto len = whole_record(bytes.substr(at));
        if (!len) {
            // Its own sequence number may be what is damaged: say which one it follows.
            const std::string where = "the record at byte " + std::to_string(at) +
                                      (last_seq ? " (after record #" + std::to_string(*last_seq) + ")"
                                                : std::string(" (the first)"));
            if (next_whole(bytes, at + 1)) c.damaged = where + " is damaged, and whole records follow it";
            else if (torn_tail(bytes.substr(at))) c.torn = true;
            else c.damaged = where + " is damaged";
            break;
        }
        Record rec{get(bytes, at + 4, 8), at, *len, {}};
        auto plain = open_record(bytes.substr(at, *len), key, db);
        if (plain) {
            rec.plain = std::move(*plain);
            c.records.push_back(std::move(rec));
        } else {
            if (!c.foreign_error) c.foreign_error = plain.error();
            c.foreign.push_back(std::move(rec));
        }
        last_seq = get(bytes, at + 4, 8);
        at += *len;
        c.good_end = at;
    }
    return c;
}

Result<std::string> read_at(int fd, uint64_t offset, uint64_t size, const crypto::Key& key, std::string_view db,
                            uint64_t seq) {
    std::string rec(size, '\0');
    for (size_t done = 0; done < size;) {
        ssize_t n = ::pread(fd, rec.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(file_io::os_message(errno));
        }
        if (n == 0) return fail("the change log ends inside a record");
        done += static_cast<size_t>(n);
    }
    if (!whole_record(rec) || get(rec, 4, 8) != seq) return fail("the change log was changed behind the store");
    return open_record(rec, key, db);
}

}  // namespace db::change_log
