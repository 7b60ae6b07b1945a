#pragma once
// The local store: one sealed file per collection in the store directory, and beside them
// one change log ("store.changes.log") of the saves not yet folded into those files.
//
// A save of a large collection appends a sealed record of what changed (the documents added,
// replaced or removed) to the log and flushes it once; a small collection is still written
// whole. Every read sees the file with the log's changes applied. When a collection's changes
// grow past a share of its file they are folded into it off the command path (the usual whole
// write: temporary file, flush, rename), and at a clean exit every collection is folded and
// the log removed. The saves of one command (a Unit) go out as one record, so after a kill a
// command's changes across collections are all there or none is.
//
// One process works on a store directory at a time: the store locks the directory itself the
// first time this process works on it (claim_store at start-up) and holds the lock until
// release_store or the end of the process; it then completes what a crash cut short, decided
// by what the log holds (store_internal.hpp tells the order).
//
// One process-wide recursive lock covers the cache and every write, and a CollectionTxn holds
// it across a whole read-change-write. Files are read, opened and parsed outside the lock
// (a large one on several cores); the lock guards only putting the parsed collection in place,
// checked against the file's identity. Opened collections are cached, keyed by the file's
// identity (device, inode, size, modification and change times) and the key that opened them,
// so an unchanged collection is not read again, and a file replaced by a restore or by hand is.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"
#include "json/result.hpp"

namespace db::store {

inline constexpr std::string_view DB_NAME = "quorinzelk";
inline constexpr std::string_view INVALID_NAME = "Invalid collection name";
// How every read and write of a store directory that another process has open fails (then ": "
// and the directory).
inline constexpr std::string_view OPEN_ELSEWHERE = "the store is open in another process";

// The store's one lock. Held by every write, for the life of a CollectionTxn and from a Unit's
// first save to its end; recursive, so a transaction may call helpers that open other
// collections. Never hold it across network I/O.
extern std::recursive_mutex DB_WRITE_LOCK;

namespace detail {
struct CacheEntry;
struct UnitState;
}  // namespace detail

// An opened collection shared read-only with the cache (its documents read in place: db/doc.hpp).
using Snapshot = std::shared_ptr<const json::doc::List>;

// The whole collection as Boost.JSON values you own (a missing file is []).
Result<boost::json::array> read_collection(const std::filesystem::path& dir, std::string_view db,
                                           std::string_view name);
// The whole collection without a copy, for callers that only read it.
Result<Snapshot> read_shared(const std::filesystem::path& dir, std::string_view db, std::string_view name);
// Replaces the collection with `docs` (pass with std::move to spare a copy), whatever the file
// held, readable or not.
Result<void> write_collection(const std::filesystem::path& dir, std::string_view db, std::string_view name,
                              boost::json::array docs);

// A whole read-change-write of one collection under the store lock:
//   auto txn = CollectionTxn::open(dir, DB_NAME, "school_students");
//   if (!txn) return fail(txn.error());
//   txn->push_back(doc);                 // or at(i), set(i, v), erase(i), erase_if(pred)
//   if (auto w = txn->commit(); !w) return fail(w.error());
// The recorded changes (push_back, at, set, erase, erase_if, pop_back) are what a save of a
// large collection writes; edit() hands out the whole list as Boost.JSON values for changes of
// any other shape, and its save rewrites the whole file (for small collections: it builds every
// document). Changes that are not committed are undone. A
// transaction opened inside another on the same collection (same thread) shares its list and
// its changes. A transaction stays on the thread that opened it.
class CollectionTxn {
public:
    // Takes the lock and opens the collection (from the cache when the file is unchanged).
    static Result<CollectionTxn> open(const std::filesystem::path& dir, std::string_view db, std::string_view name);

    CollectionTxn(CollectionTxn&& other) noexcept;
    CollectionTxn& operator=(CollectionTxn&&) = delete;
    ~CollectionTxn();

    // The collection as it stands in this transaction.
    const json::doc::List& docs() const;
    // A number that changes with every change of the collection in this process (and is never
    // the same twice), for callers that keep something worked out from it between transactions.
    uint64_t version() const;
    // The document at `i` to change in place (a Boost.JSON value until the transaction ends).
    boost::json::value& at(size_t i);
    void set(size_t i, boost::json::value v);
    void push_back(boost::json::value v);
    void pop_back();
    void erase(size_t i);
    // Removes every document for which `pred` holds, in one pass; gives how many.
    size_t erase_if(const std::function<bool(const json::doc::Value&)>& pred);
    // The whole list, for changes the calls above do not express (its save writes it whole).
    boost::json::array& edit();
    // Puts `docs` in the collection's place, as edit() and a change of every document would
    // (its save writes it whole), without building the documents.
    void replace(json::doc::List docs);
    // Saves the changes made since the last commit; the transaction stays open. Inside a Unit
    // the save goes out with the Unit's others when the Unit ends.
    Result<void> commit();

private:
    CollectionTxn(std::unique_lock<std::recursive_mutex> lock, detail::CacheEntry* entry);
    std::unique_lock<std::recursive_mutex> lock_;
    detail::CacheEntry* entry_;
};

// The saves of one command, committed together. While a Unit lives on a thread, the commits
// made on it are held (in memory, under the store lock from the first one on) and written as
// one change-log record by finish(), or by the destructor when finish() was not called. A Unit
// made while another lives on the thread joins it. A commit that fails writes nothing and says
// so to its caller. When a write the Unit makes itself fails (its record, at a checkpoint or at
// its end), nothing of what it held is stored, every later commit in it fails with that text,
// and finish() gives it: the command fails with the first failure.
class Unit {
public:
    Unit();
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    // Writes what the Unit holds and releases the store; the failure when it could not be
    // written, or when a write of the Unit failed before (the changes are then undone in the
    // cache as on disk).
    Result<void> finish();
    // Before network I/O: writes what the thread's Unit holds so far and releases the store; the
    // Unit goes on collecting the saves after it. Nothing happens without a Unit. A failure here
    // fails the Unit, as finish() then says.
    static Result<void> checkpoint();

private:
    std::unique_ptr<detail::UnitState> state_;  // null when joined to an outer Unit
};

// ---- for those who keep something worked out from a collection -----------------------------

// One change of a commit: a document appended at `index` (the list's size then), the one at
// `index` replaced, or those at `indices` (ascending, where they stood) removed. `before` is
// what a replacement or a removal took away, one per position, readable during the call.
struct Change {
    enum Kind : uint8_t { append, set, erase } kind = append;
    size_t index = 0;             // append, set
    std::vector<size_t> indices;  // erase
    std::vector<json::doc::Value> before;
};
// What one commit did to a collection: it took the collection from version `from` (as it stood
// before the first of the changes) to `to`, now `docs`, by `changes` in order; `whole` when they
// are not known (the list was rewritten as a whole).
struct Commit {
    std::string_view dir;  // the store directory
    std::string_view name;
    uint64_t from = 0, to = 0;
    const json::doc::List* docs = nullptr;
    bool whole = false;
    std::vector<Change> changes;
};
// Told, under the store's lock, of every commit (in a Unit, when it is taken in), and when a
// collection's file comes to hold the collection exactly as it is at `version`, under the name
// rest_stamp gives it. Set once at start-up, before the first command.
struct Watcher {
    void (*committed)(const Commit& commit) = nullptr;
    void (*at_rest)(std::string_view dir, std::string_view name, uint64_t version, const std::string& stamp) = nullptr;
};
void watch(Watcher watcher);
// A name for the collection as its file holds it, when the file holds all of it (no change of it
// waits in the change log, nor in this thread's Unit): the same text for as long as the file is
// not written again, and across starts. None when there is no such file. Reads nothing of the
// file but its status.
std::optional<std::string> rest_stamp(const std::filesystem::path& dir, std::string_view db, std::string_view name);

// While one lives, the collection's logged changes are not folded into its file in the
// background: a merge that takes in a whole school a batch at a time would have the file written
// again and again as it grows. When the last one goes, the fold is queued if it is due.
class FoldHold {
public:
    FoldHold(const std::filesystem::path& dir, std::string_view db, std::string_view name);
    ~FoldHold();
    FoldHold(const FoldHold&) = delete;
    FoldHold& operator=(const FoldHold&) = delete;

private:
    std::string dir_, db_, name_;
};

// Reads the named collections in the background (largest first), so that the first page after
// sign-in finds them ready; a read asked for meanwhile waits for the one in flight.
void preload(const std::filesystem::path& dir, std::string_view db, std::vector<std::string> names);
// The catalogue collections whose files are large enough to be worth reading ahead.
std::vector<std::string> large_collections(const std::filesystem::path& dir);
// From now on each file of `dir` opened from its image (those opened so far first) is checked once
// this start on the store's own thread, after everything else it has to do: decrypted, its tag
// verified. A damaged file is written again whole from what its image gave, and standard error
// says so; one that cannot be is left as it is (and says why). In the foreground (tests) the files
// opened so far are checked now.
void check_files(const std::filesystem::path& dir, std::string_view db);

// ---- windows: a collection's recent documents and its whole-number figures -------------------
//
// A page that shows today's or this term's documents, or a count over every document, need
// not wait for years of a collection: the store keeps, for a collection it is told the rule
// of, the documents the rule picks (a superset of what such pages read) and figures summed
// over every document by organisation, through every save, undo, fold, restore and pull. Beside
// a collection's image it keeps them in a small sealed file of their own, bound to the file's
// identity as the image is, so that the next process answers from it before the collection is
// opened; without that file the collection is opened and its documents picked once.
struct WindowRule {
    // The oldest date text ("YYYY-MM-DD") the window must reach back to now. Later calls may
    // give later dates, never earlier ones for the same clock.
    std::function<std::string()> since;
    // Whether the window that reaches back to `since` needs the document. A document picked for
    // a later `since` is picked for every earlier one.
    std::function<bool(const json::doc::Value& doc, std::string_view since)> picks;
    // How many figures each document adds to (whole numbers), and what it adds to each.
    size_t figures = 0;
    std::function<void(const json::doc::Value& doc, std::span<int64_t> add)> tally;
};
// The rule of a collection's window; given once at start-up, before the store is used.
void keep_window(std::string_view collection, WindowRule rule);
// A rule that picks no document and keeps one figure: how many documents there are.
WindowRule counting_rule();

// A collection's window as it stood when read: the documents the rule picked, in file order
// (valid while this lives), and the figures over every document.
struct Window {
    std::string since;
    std::vector<json::doc::Value> docs;
    // What each figure sums to over the documents of the organisation (db::ids::org_id_matches).
    int64_t figure(std::string_view org, size_t index) const;

    // By organisation group (the members that say whose a document is, as JSON text), each
    // figure summed; and the lists the documents are read from.
    std::vector<std::pair<std::string, std::vector<int64_t>>> by_group;
    std::vector<Snapshot> lists;
};
// The window of `name` for its rule's `since` now; fails as a read of the collection would, or
// when no rule was given for it.
Result<std::shared_ptr<const Window>> read_window(const std::filesystem::path& dir, std::string_view db,
                                                  std::string_view name);

// Folds every change the log holds into its collection file and removes the log, so the store
// is at rest in its file format (a clean exit). Waits for background work on `dir` first.
Result<void> settle(const std::filesystem::path& dir, std::string_view db);
// Folds the log's changes of one collection into its file now (what the background does when
// they grow past their share).
Result<void> fold(const std::filesystem::path& dir, std::string_view db, std::string_view name);

// When saves go to the log and when the log is folded. Tests and benchmarks shrink these to
// work the log on small data.
struct Tuning {
    uint64_t log_floor = uint64_t{1} << 20;   // files smaller than this are written whole
    uint64_t fold_floor = uint64_t{1} << 20;  // a collection's changes fold past this many bytes ...
    double fold_share = 0.125;                // ... and this share of its file
    bool background = true;                   // fold and read ahead on the store's own thread
    uint64_t image_floor = uint64_t{1} << 20; // files at least this large get an image (keep_images)
};
Tuning& tuning();

// What the store has done, for benchmarks and tests.
struct Stats {
    uint64_t whole_writes = 0;  // collection files written whole
    uint64_t log_records = 0;   // change-log records appended
    uint64_t folds = 0;         // collections folded
    uint64_t copies = 0;        // collections copied because a reader still held them
    uint64_t loads = 0;         // files read and parsed
    uint64_t streamed = 0;      // of them, large sealed files opened in pieces
    uint64_t images_read = 0;   // collections opened from their image instead
    uint64_t images_written = 0;
};
Stats stats();

// The status of one catalogue collection's file.
struct CollectionMeta {
    std::string collection;
    std::string file_name;
    std::string file_path;  // invalid UTF-8 replaced by U+FFFD
    bool exists = false;
    bool encrypted = false;
    uint64_t doc_count = 0;  // 0 when the file is missing or does not open
};

// One record per name of STORE_COLLECTIONS, in catalogue order, the log's changes counted;
// opened collections are counted from the cache, the others counted without building them.
std::vector<CollectionMeta> list_collection_meta(const std::filesystem::path& dir, std::string_view db);

// The temporary file beside `file_name` for one write: last extension replaced by
// "tmp.<pid>.<16 lower-case hex digits>".
std::string temp_file_name(std::string_view file_name);

// Keeps a compact image of each large collection file of the store directory `dir` in the
// directory `images` (outside `dir`), so that a later process opens the collection by
// decrypting its image instead of parsing the file; an image is written on the store's own
// thread after a file is read or written, and read only while it stands for the file exactly as
// it is. Set before the store directory is claimed; without it no image is kept or read.
void keep_images(const std::filesystem::path& dir, const std::filesystem::path& images);

// Start-up: takes the store directory `dir` (which must exist) for this process and completes
// there what a crash cut short. False when another process has it open; then nothing is read
// or changed. A damaged change log does not fail this: every use of the store then says it.
Result<bool> claim_store(const std::filesystem::path& dir);
// Lets go of the store directories at or under `path` (their locks, logs and cached
// collections), as the end of the process would: the next use takes a directory again and
// completes what it finds there. Waits for the store's own work on them first.
void release_store(const std::filesystem::path& path);

}  // namespace db::store
