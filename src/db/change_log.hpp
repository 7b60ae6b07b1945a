#pragma once
// The store's change log: the file of sealed records beside the collection files that holds
// the saves not yet folded into them. Each record is AES-256-GCM sealed under the store key
// with a fresh nonce, bound to the log's name and the record's sequence number, and carries a
// CRC-32 of its bytes, so that a record cut short by a crash, a damaged record and one sealed
// under another key are told apart.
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

// What reading a whole log found: its whole records in file order, those that opened under
// the key and those that did not (sealed under another key: their text stays empty), and where
// the last whole record ends. Only a record cut short at the very end of the file is taken for
// the trace of a crash (`torn`: nothing of it was acknowledged, it is to be dropped); anything
// else that is not a whole record (a damaged record, whole records after it, a damaged header)
// is damage, said in `damaged` with where it is, and the log is not to be used or changed.
struct Contents {
    std::vector<Record> records;
    std::vector<Record> foreign;
    std::optional<std::string> foreign_error;  // the first foreign record's failure
    uint64_t good_end = 0;
    bool torn = false;
    std::optional<std::string> damaged;
};
Contents decode_all(std::string_view bytes, const crypto::Key& key, std::string_view db);

// The sequence number in a whole record's header (readable without the key).
uint64_t record_seq(std::string_view record);

// One record read back from an open log file.
Result<std::string> read_at(int fd, uint64_t offset, uint64_t size, const crypto::Key& key, std::string_view db,
                            uint64_t seq);

}  // namespace db::change_log
