#pragma once
// The store's change log: the file of sealed records beside the collection files that holds
// the saves not yet folded into them. Each record is AES-256-GCM sealed under the store key
// with a fresh nonce, bound to the log's name and the record's sequence number, and carries a
// CRC-32 of its bytes, so that a record cut short by a crash is told from one sealed under
// another key: the first is dropped, the second makes the log unreadable until the key is back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/crypto.hpp"
#include "json/result.hpp"

namespace db::change_log {

inline constexpr std::string_view FILE_NAME = "store.changes.log";
// The first bytes of every log file.
inline constexpr std::string_view MAGIC = "ZCHLOG1\n";

// The associated data of record `seq` of the log of database `db`.
std::string record_aad(std::string_view db, uint64_t seq);

// The bytes of one record.
Result<std::string> encode(const crypto::Key& key, std::string_view db, uint64_t seq, std::string_view plain);

struct Record {
    uint64_t seq = 0;
    uint64_t offset = 0;  // where the record starts in the file
    uint64_t size = 0;    // its bytes
    std::string plain;
};

// What reading a whole log found: its whole records in order, where the last whole record
// ends (a torn or damaged tail starts there), and the failure when a whole record did not
// open under the key.
struct Contents {
    std::vector<Record> records;
    uint64_t good_end = 0;
    bool torn = false;
    std::optional<std::string> unreadable;
};
Contents decode_all(std::string_view bytes, const crypto::Key& key, std::string_view db);

// One record read back from an open log file.
Result<std::string> read_at(int fd, uint64_t offset, uint64_t size, const crypto::Key& key, std::string_view db,
                            uint64_t seq);

}  // namespace db::change_log
