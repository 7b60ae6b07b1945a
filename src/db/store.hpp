#pragma once
// The local store: one sealed file per collection in the store directory, read and
// written whole. One process-wide recursive lock covers every file access, and a
// CollectionTxn holds it across a whole read-change-write so that no other thread's
// write can fall in between. Opened collections are cached, keyed by the file's
// identity (device, inode, size, modification and change times) and the key that
// opened them, so an unchanged collection is not read, decrypted or parsed again.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/result.hpp"

namespace db::store {

inline constexpr std::string_view DB_NAME = "quorinzelk";
inline constexpr std::string_view INVALID_NAME = "Invalid collection name";

// The store's one lock. Held by every read and write and for the life of a CollectionTxn;
// recursive, so a transaction may call helpers that open other collections. Never hold it
// across network I/O.
extern std::recursive_mutex DB_WRITE_LOCK;

namespace detail {
struct CacheEntry;
}

// An opened collection shared read-only with the cache; copy it to change it.
using Snapshot = std::shared_ptr<const boost::json::array>;

// The whole collection as a list you own (a missing file is []).
Result<boost::json::array> read_collection(const std::filesystem::path& dir, std::string_view db,
                                           std::string_view name);
// The whole collection without a copy, for callers that only read it.
Result<Snapshot> read_shared(const std::filesystem::path& dir, std::string_view db, std::string_view name);
// Replaces the collection with `docs` (pass with std::move to spare a copy): sealed, written
// to a temporary file, flushed, renamed over the file (mode 0600).
Result<void> write_collection(const std::filesystem::path& dir, std::string_view db, std::string_view name,
                              boost::json::array docs);

// A whole read-change-write of one collection under the store lock:
//   auto txn = CollectionTxn::open(dir, DB_NAME, "school_students");
//   if (!txn) return fail(txn.error());
//   txn->edit().push_back(doc);
//   if (auto w = txn->commit(); !w) return fail(w.error());
// Changes that are not committed are dropped. A transaction opened inside another on the
// same collection (same thread) shares its list. A transaction stays on the thread that opened it.
class CollectionTxn {
public:
    // Takes the lock and opens the collection (from the cache when the file is unchanged).
    static Result<CollectionTxn> open(const std::filesystem::path& dir, std::string_view db, std::string_view name);

    CollectionTxn(CollectionTxn&& other) noexcept;
    CollectionTxn& operator=(CollectionTxn&&) = delete;
    ~CollectionTxn();

    // The collection as it stands in this transaction.
    const boost::json::array& docs() const;
    // The collection to change in place.
    boost::json::array& edit();
    // Seals and writes the list; the transaction stays open.
    Result<void> commit();

private:
    CollectionTxn(std::unique_lock<std::recursive_mutex> lock, detail::CacheEntry* entry, std::string path,
                  std::string aad);
    std::unique_lock<std::recursive_mutex> lock_;
    detail::CacheEntry* entry_;
    std::string path_;
    std::string aad_;
};

// The status of one catalogue collection's file.
struct CollectionMeta {
    std::string collection;
    std::string file_name;
    std::string file_path;  // invalid UTF-8 replaced by U+FFFD
    bool exists = false;
    bool encrypted = false;
    uint64_t doc_count = 0;  // 0 when the file is missing or does not open
};

// One record per name of STORE_COLLECTIONS, in catalogue order; reads files without the lock.
std::vector<CollectionMeta> list_collection_meta(const std::filesystem::path& dir, std::string_view db);

// The temporary file beside `file_name` for one write: last extension replaced by
// "tmp.<pid>.<16 lower-case hex digits>".
std::string temp_file_name(std::string_view file_name);

// Start-up: removes the temporary files in `dir` (named as temp_file_name names them) of
// writes whose process is no longer running; this process's own count as such, since it
// has written nothing yet. Call it before the first write. Gives how many were removed.
size_t remove_stale_temp_files(const std::filesystem::path& dir);

}  // namespace db::store
