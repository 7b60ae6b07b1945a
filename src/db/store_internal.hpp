#pragma once
// The store's parts, shared by its files and by nothing outside db/:
//   store_cache.cpp     the cache of opened collections, reads, transactions, the status list
//   store_log.cpp       the change log: recorded changes and their replay, appends, compaction
//   store_open.cpp      opening a store directory: its lock, reading its log, recovery
//   store_write.cpp     whole writes of a collection file
//   store_unit.cpp      a command's saves (Units)
//   store_fold.cpp      the store's own thread: folds and reads ahead; the clean exit
//   store_image.cpp     compact images of large files, and the files of sealed pieces they are
//   store_check.cpp     checking the files opened from their images, and mending them
//   store_window.cpp    windows: the documents a rule picks and the figures kept through saves
//
// The change log ("store.changes.log" in the store directory) holds the saves not yet in the
// collection files: change_log::MAGIC, then records as change_log encodes them (a header with
// the sequence number, a CRC-32 and the nonce; the AES-256-GCM sealed text). Each record
// appended takes the next sequence number; a compaction keeps them. A record's text is a JSON
// array of parts, each for one collection ("c"):
//   {"c":name,"o":[changes]}
//       the collection's changes, in order: ["a",doc] appended, ["s",index,doc] replaced,
//       ["e",index,id] removed, ["E",[indices],[ids]] removed at once; indices as they were at
//       the change, ids ("" for none) checked on replay
//   {"c":name,"m":iv,"t":seq,"i":[inode,size,mtime s,mtime ns],"l":[dev,inode],"f":temp}
//       a mark: the collection file sealed with nonce iv holds every change of the log up to
//       record seq; "i" is that file's identity and "l" the log file the mark was written into
//       (marks written before they were kept have neither); "f", when there, names the
//       temporary file still to be renamed into place (a fold, or a whole write with changes in
//       the log)
// A Unit's record holds a mark for each collection the Unit wrote whole and the changes of the
// others, so that a command is in the log whole or not at all.
// A collection's file fits a mark when the nonce is the same and, if the mark names one, so is
// the identity, unless the log is no longer the one the mark went into (a copy of the whole
// store directory): a file put back by hand fits none, and its logged changes are set aside.
// The changes of the records after the fitting mark apply to the file.
//
// A record that cannot be opened under the current key (sealed under another one) is kept
// exactly as it is, through compactions and the clean exit, and holds back only what it could
// belong to: the collections whose files do not open under this key anyway, and those with an
// undo file it may decide. A damaged record or header makes the log unusable: the store leaves
// it as it is and every read and write of the directory fails with what is damaged and where.
//
// Opening a store directory (the first time this process works on it):
//   1. the exclusive lock on the directory itself; held elsewhere, nothing more is done;
//   2. the log is read: a record cut short at its very end (a crash while appending) is cut
//      off; damage stops here;
//   3. a mark with a temporary file whose rename did not happen is completed;
//   4. each undo file (the file a Unit replaced whole, kept until the Unit's record is out):
//      another name of the collection file now in place is removed; when the log marks that
//      file (the Unit's record is there) the undo file goes; while the log holds records under
//      another key, it stays and its collection is closed; otherwise it is put back;
//   5. every temporary file is removed (nobody else writes here), unless the log holds records
//      under another key, whose temporary files they may be.
// Nothing here asks whether a process is running: with the lock held, none other is.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

#include "db/change_log.hpp"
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
    std::atomic<uint64_t> whole_writes{0}, log_records{0}, folds{0}, copies{0}, loads{0}, streamed{0}, images_read{0},
        images_written{0};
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

struct ImageJob;

// What reading and opening one file gave.
struct Loaded {
    Result<json::doc::List> docs = json::doc::List{};
    FileId id;
    bool envelope = false;
    std::string iv;
    std::optional<crypto::Key> key;
    bool taken = false;  // the documents were moved into the cache
    bool from_image = false;
    // The image to write of the file as read, once the store holds it (the store directory is
    // this process's then).
    std::shared_ptr<const ImageJob> image;
};
Loaded read_and_open(const Location& loc);

// The "_id" of a document as text; "" when it has none.
std::string id_text(const js::value& doc);
std::string id_text(const json::doc::Value& doc);

// ---- the cache ------------------------------------------------------------------------------

// One recorded change, with what undoing it needs.
struct Op {
    enum Kind : uint8_t { Append, Set, Erase, EraseMany } kind = Append;
    size_t index = 0;                 // Append, Set, Erase: the position at the time
    std::vector<size_t> indices;      // EraseMany: the positions removed, ascending
    std::vector<std::string> ids;     // Erase, EraseMany: the removed documents' text ids
    std::vector<json::doc::List::Slot> before;  // Set: the old document; Erase, EraseMany: the removed ones
};

// ---- windows (store_window.cpp) -------------------------------------------------------------

// Each figure of a rule, summed by organisation group (db/store.hpp Window).
using Groups = std::map<std::string, std::vector<int64_t>, std::less<>>;

// A collection's window as the store keeps it: which documents the rule picked (for `since`)
// and the figures over all `count` documents.
struct WindowState {
    std::string since;
    uint64_t count = 0;
    std::shared_ptr<const std::vector<uint32_t>> at;  // the picked documents' places, ascending
    std::shared_ptr<const Groups> groups;
};

// A window read from its file (and the log's changes after it) while the collection itself is
// not open: its documents are its own.
struct ColdWindow {
    WindowState state;
    std::vector<json::doc::Value> docs;  // at each place of state.at
    std::vector<Snapshot> lists;         // what docs are read from
    FileId id;                           // the collection file it stands for
    crypto::Key key{};
    uint64_t through = 0;                // the last log record applied to it (0: none)
};

// One cached collection, guarded by DB_WRITE_LOCK.
struct CacheEntry {
    Location loc;
    bool valid = false;  // docs match the file `id` opened under `loc.aad` and `key`, with the log applied
    FileId id;
    std::optional<crypto::Key> key;  // the key a sealed file depends on; none for plain files
    bool envelope = false;           // the file is sealed, with nonce `iv`
    std::string iv;
    std::shared_ptr<json::doc::List> docs;
    int depth = 0;       // open transactions on this collection (one thread: the lock holder)
    bool whole = false;  // edit() was called since the last commit: the changes are unknown
    std::vector<Op> ops; // the recorded changes since the last commit
    uint64_t version = 0;  // changes with every change of docs (never the same twice in a process)
    uint64_t base = 0;     // the version before the changes not yet committed
    // The list as the thread's Unit holds it, kept by an edit() of a collection the Unit holds
    // changes of: were the edit not committed, reading the file again would lose them.
    std::shared_ptr<json::doc::List> before_edit;
    std::shared_ptr<std::shared_future<std::shared_ptr<Loaded>>> loading;  // a read in flight
    // The window of docs as of the last commit; none until asked for (or when a change it could
    // not follow was made). `held_at_commit`: documents were checked out when it last followed a
    // commit, so the next commit's "before" documents may be those same, changed, values.
    std::optional<WindowState> window;
    bool held_at_commit = false;
    // The window read before the collection was opened, for install to take over.
    std::shared_ptr<const ColdWindow> cold;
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
// That document for the added or replaced one of change j; `erasers` are the changes that
// remove documents, in order.
json::doc::Value op_content(const Entry& entry, size_t j, const std::vector<size_t>& erasers);
// Whether the changes are too many or too tangled to record one by one.
bool better_whole(const Entry& entry);
// Applies one list of recorded changes (as ops_text writes them) to `docs`.
Result<void> apply_ops(json::doc::List& docs, const js::array& ops);

// What a by-hand copy of a file changes: which file it is, its size and modification time
// (a rename keeps them all, so they are known before the file is in place).
struct FileStamp {
    uint64_t ino = 0, size = 0;
    int64_t mtime_s = 0, mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const FileId& id);

// Which log file a mark went into: a copy of the whole store directory has another.
struct LogId {
    uint64_t dev = 0, ino = 0;
    bool operator==(const LogId&) const = default;
};

// "The collection file sealed with nonce `iv` holds every change up to record `through`."
struct Mark {
    std::string iv;
    uint64_t through = 0;
    std::optional<FileStamp> file;  // that file, when the mark says
    LogId log;                      // the log the mark was written into (zeros: not said)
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

// A store directory this process works on, with its change log; guarded by DB_WRITE_LOCK.
struct LogState {
    std::string dir, db, path;
    bool opened = false;  // locked, read and recovered
    int lock_fd = -1;     // the directory itself, locked
    FileId dir_id;        // which directory that is
    int fd = -1;          // the log file, open for appending; -1: no file
    LogId file;           // which file the log is
    uint64_t last_seq = 0;
    uint64_t size = 0;  // bytes in the file; 0: no file
    std::optional<crypto::Key> read_under;     // the key the records were read with
    std::optional<std::string> damaged;        // the log is unusable: why
    std::vector<change_log::Record> foreign;   // records under another key, kept as they are
    std::string foreign_error;                 // what opening the first of them said
    std::set<std::string, std::less<>> closed;  // collection files held back by the foreign records
    std::vector<std::string> leftover_undo;    // undo files that could not be removed yet
    std::map<std::string, Pending, std::less<>> colls;
    // The files opened from their images this start, each checked once (store_check.cpp).
    bool checking = false;  // checks were asked for: each file opened so from now on is checked
    std::vector<std::pair<Location, std::shared_ptr<const ImageJob>>> unchecked;  // waiting for that
    std::vector<std::pair<std::string, FileId>> checked;  // handed to a check: path and identity

    bool any_live() const;
    uint64_t live_bytes() const;
};

// The parts of a record's text.
Result<js::array> record_parts(std::string_view plain);
// The collection a part is of.
std::string_view part_name(const js::value& part);
// The store directory `dir`, opened for this process (locked, its log read, what a crash cut
// short completed) the first time it is asked for. A directory that does not exist yet gives
// an empty state that holds nothing (a read finds nothing there; a write creates the
// directory first). Fails when another process has it open, or when its log is damaged.
Result<LogState*> log_for(const std::string& dir, std::string_view db);
// Why a collection file stays closed (the foreign records may decide its undo file).
std::string closed_message(const LogState& log, const Location& loc);
// Lets go of the directory: its lock, its log and what the cache holds of it.
void forget(LogState& log);
// The collection's share of the log; null when it has none.
Pending* pending_of(LogState& log, std::string_view name);
// Creates the log file (its header flushed) when there is none; gives which file it is.
Result<LogId> log_file(LogState& log);
// Appends one record (the part texts, JSON objects) and flushes it; gives where it went.
Result<OpsAt> append_record(LogState& log, const std::vector<std::string>& parts);
// The text of a mark part: the file sealed with `iv` (identified by `file`) holds every change
// up to `through`; `temp` names its temporary file when it is not in place yet.
std::string mark_part(std::string_view name, const Mark& mark, std::string_view temp = {});
// Whether the collection file as read fits the mark.
bool fits(const Mark& mark, const Loaded& loaded, const LogState& log);
// After a save or a fold: an empty log is cut back to its header, a mostly dead one compacted.
void tidy(LogState& log);
// With nothing left to fold: the log is rewritten to hold only its records under another key.
void compact_to_foreign(LogState& log);

// ---- whole writes ---------------------------------------------------------------------------

// A sealed collection written to its temporary file, not yet renamed into place.
struct TempFile {
    std::string path;
    std::string name;  // the file name alone
    std::string iv;
    std::string tag;
    crypto::Key key{};
    FileId id;  // the file as written (a rename keeps its stamp)
};
Result<TempFile> write_temp(const Location& loc, const json::doc::List& docs);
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
    std::optional<std::string> failed;  // the first write of the Unit that failed: it fails whole
    bool finished = false;              // finish() was called: its caller has the answer

    Staged& of(Entry& entry);
    bool holds(const Entry& entry) const;
};

// The Unit of this thread; null when none lives on it.
extern thread_local UnitState* t_unit;

// A commit's change: held by the thread's Unit, or written now as a Unit of its own.
Result<void> save(Entry& entry);
// Tell the watcher (store.hpp) of a commit of the entry's recorded changes (before they are
// cleared), and that its file holds it as it is now.
void tell_committed(const Entry& entry);
void tell_at_rest(const Entry& entry);
// Writes what `unit` holds as one change-log record, then lets the replaced files go. On
// failure nothing of it stays, on disk or cached, and the Unit has failed.
Result<void> finish_staged(UnitState& unit);
// Puts back the files a failed Unit replaced, and drops the cached changes it held.
void roll_back(std::vector<Staged>& staged);

// ---- the store's own thread -----------------------------------------------------------------

struct ImageJob;
struct Job {
    enum Kind : uint8_t { Load, Fold, Image, Check } kind = Load;
    Location loc;
    std::shared_ptr<const ImageJob> image;  // Image: what to write; Check: the file it stood for
};
// Queues a read ahead, a fold (once per collection), an image (the latest one per collection) or
// a check, each kind after the one before.
void post(Job job);
// Folds the log's changes of one collection into its file now.
Result<void> fold_at(const Location& loc);
// The changes logged for a collection are due to be folded into its file.
bool due(const Entry& entry, const Pending& pending);
// Waits until the store's own thread has nothing queued or running for `dir`.
void wait_idle(const std::string& dir);

// ---- compact images of large files (store_image.cpp) -----------------------------------------

// A sealed file's envelope as an image names it.
struct Sealing {
    std::string iv, tag;
};
// The envelope's iv and tag, read from the head of the open file.
std::optional<Sealing> sealing_of(int fd);
// What an image is to hold: the documents of the file `id`, sealed so, which opens under `key`.
struct ImageJob {
    Snapshot docs;
    FileId id;
    Sealing sealing;
    crypto::Key key{};
    bool window_only = false;  // the image is there: only the window file is to be written
};
void keep_images_of(const std::string& dir, const std::string& images);
// The images directory of the store directory; empty when it keeps none.
std::string images_of(const std::string& dir);
// The collection file `loc` (as it is: `id`, sealed so) opened from its image; none when no
// image of that very file is there or it does not open under the current key.
std::optional<Loaded> open_image(const Location& loc, const FileId& id, const Sealing& sealing);
// Whether a file of that size gets an image: images are kept there and it is large enough.
bool images_wanted(const Location& loc, uint64_t size);
// Has an image of `docs`, the documents of that file, written on the store's thread (when
// images_wanted).
void image_later(const Location& loc, Snapshot docs, const FileId& id, Sealing sealing, const crypto::Key& key);
void image_later(const Location& loc, std::shared_ptr<const ImageJob> image);
// The store's thread: writes one image (nothing when the file changed meanwhile).
void write_image(const Location& loc, const ImageJob& job);
// Start-up: removes the images a crash left half written.
void remove_image_temps(const std::string& dir);

// ---- checking the files opened from their images (store_check.cpp) ---------------------------

// The collection file `loc` was put in the cache from its image (`loaded`, the lock held): it is
// to be checked, once this start.
void opened_from_image(LogState& log, const Location& loc, const Loaded& loaded);
// Checks the file as `opened` stood for it (its identity; its documents are not needed): when it
// no longer opens, the collection as the cache holds it is written again whole.
void check_at(const Location& loc, const ImageJob& opened);

// Files of sealed pieces in the images directory (images and windows): `magic`, a u32 length
// and `head`, then the pieces, each a u32 length, a byte that is 1 for the last piece, a 12-byte
// nonce, the sealed bytes and their 16-byte tag, with the head, the piece's number and that byte
// as associated data.
std::string image_head(const Location& loc, const FileId& id, const Sealing& sealing);
// The path in the images directory of the collection's file of that kind ("image", "window").
std::string images_path(const std::string& images, const Location& loc, std::string_view kind);
// Writes the pieces `produce` hands to its `put` (in order, the last one marked) to `path`
// through a temporary file; the failure's text, or empty when `produce` gave false itself.
Result<void> write_pieces(const std::string& path, std::string_view magic, std::string_view head,
                          const crypto::Key& key,
                          const std::function<bool(const std::function<bool(std::string_view, bool)>& put)>& produce,
                          bool& produced);
// Whether the file at `path` begins with that magic and head.
bool has_head(const std::string& path, std::string_view magic, std::string_view head);
// The opened pieces of the file at `path` when it has that magic and head and every piece opens
// under `key`; none otherwise (and a file whose head names another file is removed).
std::optional<std::vector<json::doc::List::ImagePiece>> read_pieces(const std::string& path, std::string_view magic,
                                                                    std::string_view head, const crypto::Key& key);

// ---- windows (store_window.cpp) ---------------------------------------------------------------

// The rule of the collection's window; null when none was given.
const WindowRule* window_rule(std::string_view name);
// The rule's window of `docs` for `since`, worked out by reading every document.
WindowState scan_window(const json::doc::List& docs, const WindowRule& rule, std::string since);
// After a commit of recorded changes (entry.ops, before they are cleared): the window follows
// them, or is dropped when it cannot.
void follow_window(Entry& entry);
// The store's thread, after the image: the window file of the file `job` stands for.
void write_window_file(const Location& loc, const ImageJob& job);
// Whether the collection has a rule but no window file that stands for the file `id`, sealed so.
bool window_file_wanted(const Location& loc, const FileId& id, const Sealing& sealing);
// Start of install: what the entry's window becomes once `docs` (the file `id`, with the log's
// changes through `through` applied) is in place.
void adopt_cold_window(Entry& entry, const FileId& id, uint64_t through, size_t count);

}  // namespace db::store::detail
