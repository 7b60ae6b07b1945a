#pragma once
// The store's parts, shared by its files and by nothing outside db/:
//   store_cache.cpp     the cache of opened collections, reads, transactions, the status list
//   store_log.cpp       the change log of a store directory: recorded changes, replay, appends
//   store_write.cpp     whole writes of a collection file
//   store_unit.cpp      a command's saves (Units), and recovery at start-up
//   store_fold.cpp      the store's own thread: folds and reads ahead; the clean exit
//
// The change log ("store.changes.log" in the store directory) holds the saves not yet in the
// collection files: change_log::MAGIC, then records as change_log encodes them (a header with
// the sequence number, a CRC-32 and the nonce; the AES-256-GCM sealed text). Sequence numbers
// rise by one record to the next. A record's text is a JSON array of parts, each for one
// collection ("c"):
//   {"c":name,"o":[changes]}         changes of the collection since its file, in order:
//                                    ["a",doc] appended, ["s",index,doc] replaced,
//                                    ["e",index,id] removed, ["E",[indices],[ids]] removed at
//                                    once; indices as they were at the change, ids ("" for
//                                    none) checked on replay
//   {"c":name,"m":iv,"t":seq}        a mark: the collection file sealed with nonce iv holds
//                                    every change of the log up to record seq
//   {"c":name,"m":iv,"t":seq,"f":t}  a mark whose file is the temporary file t, to be renamed
//                                    into place (a fold, or a whole write with changes logged)
// A collection's file fits one of its marks; the changes of records after that mark's seq
// apply to it.
//
// At start-up (the first time this process works on a store directory) the log is read and:
//   1. a mark with a temporary file whose rename did not happen is completed;
//   2. an undo file (the file a Unit replaced whole) goes when the log marks the collection's
//      file now in place (the Unit's record is there), and is put back otherwise;
//   3. a torn last record is cut off;
//   4. the temporary files of writes whose process is gone are removed.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json.hpp>

#include "db/crypto.hpp"
#include "db/file_io.hpp"
#include "db/store.hpp"
#include "json/result.hpp"

namespace db::store::detail {

namespace fs = std::filesystem;
namespace js = boost::json;
using file_io::FileId;

// What the store has done (Stats).
struct Counters {
    std::atomic<uint64_t> whole_writes{0}, log_records{0}, folds{0}, copies{0}, loads{0};
};
Counters& counters();

// Where one collection lives.
struct Location {
    std::string dir;   // the store directory
    std::string db;    // the database name
    std::string name;  // the collection
    std::string file;  // its file name
    std::string path;
    std::string aad;
};
Location locate(const fs::path& dir, std::string_view db, std::string_view name);

// What reading and opening one file gave.
struct Loaded {
    Result<js::array> docs = js::array{};
    FileId id;
    bool envelope = false;
    std::string iv;
    std::optional<crypto::Key> key;
    bool taken = false;  // the documents were moved into the cache
};
Loaded read_and_open(const Location& loc);

// The "_id" of a document as text; "" when it has none.
std::string id_text(const js::value& doc);

// ---- the cache ------------------------------------------------------------------------------

// One recorded change, with what undoing it needs.
struct Op {
    enum Kind : uint8_t { Append, Set, Erase, EraseMany } kind = Append;
    size_t index = 0;                 // Append, Set, Erase: the position at the time
    std::vector<size_t> indices;      // EraseMany: the positions removed, ascending
    std::vector<std::string> ids;     // Erase, EraseMany: the removed documents' text ids
    std::vector<js::value> before;    // Set: the old value; Erase, EraseMany: the removed ones
};

// One cached collection, guarded by DB_WRITE_LOCK.
struct CacheEntry {
    Location loc;
    bool valid = false;  // docs match the file `id` opened under `loc.aad` and `key`, with the log applied
    FileId id;
    std::optional<crypto::Key> key;  // the key a sealed file depends on; none for plain files
    bool envelope = false;           // the file is sealed, with nonce `iv`
    std::string iv;
    std::shared_ptr<js::array> docs;
    int depth = 0;       // open transactions on this collection (one thread: the lock holder)
    bool whole = false;  // edit() was called since the last commit: the changes are unknown
    std::vector<Op> ops; // the recorded changes since the last commit
    uint64_t version = 0;  // changes with every change of docs (never the same twice in a process)
    std::shared_ptr<std::shared_future<std::shared_ptr<Loaded>>> loading;  // a read in flight
    bool dirty() const { return whole || !ops.empty(); }
};
using Entry = CacheEntry;

// The cache, keyed by file path.
std::unordered_map<std::string, Entry>& cache();
// A new version number for the entry.
void touch(Entry& entry);
// Makes the entry's list its own before a change (readers may hold it as a snapshot).
void make_private(Entry& entry);
// Forgets what the entry holds: the next read opens the file again.
void invalidate(Entry& entry);
// Puts the list back as it was before the recorded changes.
void undo(Entry& entry);
// Whether the entry holds the collection as its file at `loc` is now, under the current key.
bool fresh(const Entry& entry, const Location& loc);
// Makes the entry of `loc` hold the collection as file and log have it now. Returns with
// `lock` (given unlocked) held.
Result<Entry*> acquire(const Location& loc, std::unique_lock<std::recursive_mutex>& lock);

// ---- the change log -------------------------------------------------------------------------

// Beyond this many recorded changes a save writes the whole collection instead.
inline constexpr size_t kMaxOps = 50'000;

// The recorded changes as a record stores them (the "o" list), each added or replaced
// document as it stands now (or as it was removed, when a later change removed it).
Result<std::string> ops_text(const Entry& entry);
// Whether the changes are too many or too tangled to record one by one.
bool better_whole(const Entry& entry);
// Applies one list of recorded changes (as ops_text writes them) to `docs`.
Result<void> apply_ops(js::array& docs, const js::array& ops);

// "The collection file sealed with nonce `iv` holds every change up to record `through`."
struct Mark {
    std::string iv;
    uint64_t through = 0;
};
// A record that holds changes of a collection not yet in its file.
struct OpsAt {
    uint64_t seq = 0, offset = 0, size = 0;
};
// One collection's share of the log.
struct Pending {
    std::vector<Mark> marks;  // the candidates, until the collection is opened; then the one that fits
    std::vector<OpsAt> ops;   // seq order
    uint64_t bytes = 0;       // the records' bytes
};

// The change log of one store directory, guarded by DB_WRITE_LOCK.
struct LogState {
    std::string dir, db, path;
    bool opened = false;
    int fd = -1;
    uint64_t last_seq = 0;
    uint64_t size = 0;  // bytes in the file; 0: no file
    std::optional<std::string> unreadable;
    std::optional<crypto::Key> unreadable_under;  // the key the records did not open under
    std::map<std::string, Pending, std::less<>> colls;

    bool any_live() const;
    uint64_t live_bytes() const;
};

// The parts of a record's text.
Result<js::array> record_parts(std::string_view plain);
// The collection a part is of.
std::string_view part_name(const js::value& part);
// The log of `dir`, read (once per process) and checked; a torn tail is cut off.
Result<LogState*> log_for(const std::string& dir, std::string_view db);
// The collection's share of the log; null when it has none.
Pending* pending_of(LogState& log, std::string_view name);
// Appends one record (the part texts, JSON objects) and flushes it; gives where it went.
Result<OpsAt> append_record(LogState& log, const std::vector<std::string>& parts);
// The text of a mark part.
std::string mark_part(std::string_view name, std::string_view iv, uint64_t through, std::string_view temp = {});
// After a save or a fold: an empty log is cut back to its header, a mostly dead one compacted.
void tidy(LogState& log);

// ---- whole writes ---------------------------------------------------------------------------

// A sealed collection written to its temporary file, not yet renamed into place.
struct TempFile {
    std::string path;
    std::string name;  // the file name alone
    std::string iv;
    crypto::Key key{};
};
Result<TempFile> write_temp(const Location& loc, const js::array& docs);
// Moves a written temporary file into place.
Result<void> put_in_place(Entry& entry, const TempFile& temp);
// The entry then matches the new file.
void adopt(Entry& entry, const TempFile& temp);
// The undo file beside `file_name`: "<stem>.undo.<pid>.<16 hex digits>".
std::string undo_file_name(std::string_view file_name);

// One collection's saves held by a Unit. A collection written whole is already in place: the
// file it replaced waits under its undo name until the Unit's record is out, so that a crash
// before it (or a failed record) puts the old file back.
struct Staged {
    Entry* entry = nullptr;
    bool whole = false;
    std::string undo;              // whole: the replaced file's undo path
    bool had_file = false;         // whole: a file stood there before the Unit
    std::vector<std::string> ops;  // otherwise its recorded changes, in commit order
};

// Seals the entry's list and puts it in place of its file. Inside a Unit the replaced file is
// first kept under its undo name (once per Unit), so the Unit can still take the save back.
Result<void> write_whole(Entry& entry, LogState& log, Staged* staged);

// ---- Units ----------------------------------------------------------------------------------

struct UnitState {
    std::unique_lock<std::recursive_mutex> lock{DB_WRITE_LOCK, std::defer_lock};
    std::vector<Staged> staged;
    UnitState* outer = nullptr;

    Staged& of(Entry& entry);
    bool holds(const Entry& entry) const;
};

// The Unit of this thread; null when none lives on it.
extern thread_local UnitState* t_unit;

// A commit's change: held by the thread's Unit, or written now as a Unit of its own.
Result<void> save(Entry& entry);
// Writes what `unit` holds as one change-log record, then lets the replaced files go. On
// failure nothing of it stays, on disk or cached.
Result<void> finish_staged(UnitState& unit);

// Start-up: completes a save or fold cut short between its record and its rename.
void roll_forward(const LogState& log, const std::string& name, const std::string& temp, const std::string& iv);
// Start-up: puts back or drops the undo files of Units cut short. `marked` holds the (file
// name, nonce) pairs that the log marks.
void resolve_undo_files(const LogState& log, const std::set<std::pair<std::string, std::string>>& marked);
// The envelope nonce of the file at `path`, read from its head.
std::optional<std::string> file_iv(const std::string& path);

// ---- the store's own thread -----------------------------------------------------------------

struct Job {
    bool fold = false;
    Location loc;
};
// Queues a fold or a read ahead (once per collection).
void post(Job job);
// Folds the log's changes of one collection into its file now.
Result<void> fold_at(const Location& loc);
// The changes logged for a collection are due to be folded into its file.
bool due(const Entry& entry, const Pending& pending);

}  // namespace db::store::detail
