#pragma once
// The synchronisation engine: one run replays the organisation's change queue against its
// MongoDB server (recording each delete, sync/deletions.hpp), then pushes and pulls every
// synchronised collection, first taking out the copies a recorded deletion outdates, and
// settling documents held on both sides with the conflict rule. A run blocks its caller;
// one run at a time.
//
// Only the organisation's own documents cross, in either direction: those whose "orgId"
// (either id form) or "companyId" names it, and in `orgs` the organisation's own document.
// Local files are changed inside one CollectionTxn each, never held across network I/O.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"
#include "sync/deletions.hpp"
#include "sync/gateway.hpp"
#include "sync/prints.hpp"

namespace syncing::engine {

// ---- process-wide run state (memory only) -----------------------------------------------

// Set while a run is active; admits one run per process.
extern std::atomic<bool> SYNC_IN_PROGRESS;
// A cancellation request, noticed by a running run between items, chunks, pages and
// collections; every run clears it when it starts.
extern std::atomic<bool> CANCEL_SYNC;
// The time text of the last successful run, and the error of the last failed run.
std::optional<std::string> last_sync_at();
std::optional<std::string> last_sync_error();

// ---- runs ----------------------------------------------------------------------------------

// One run for the organisation. `mode` "full" (queue, then push and pull), "push", "pull"
// or "queue" (the queue alone). Answers {"pushed","pulled","failed","conflicts",
// "durationMs","lastSyncAt"}, or the refusal or failure text.
Result<boost::json::object> sync_collections(const AppState& app, std::string_view org, std::string_view mode);
// The signed-in user's organisation, run "full", "push" and "pull".
Result<boost::json::object> sync_now(const AppState& app, const SessionState& session);
Result<boost::json::object> push_to_mongo(const AppState& app, const SessionState& session);
Result<boost::json::object> pull_from_mongo(const AppState& app, const SessionState& session);
// The organisations a background pass synchronises, in file order: settings documents with
// a non-empty text "orgId", mode exactly "hybrid", and autoSync and backgroundSync true.
std::vector<std::string> background_orgs(const boost::json::array& settings);
// One pass of the background scheduler: a full run of every organisation whose settings
// say mode "hybrid", autoSync and backgroundSync true; nothing when a run is active.
void run_background_sync(const AppState& app);

// How to reach the organisation's server: the connection string (a non-empty override,
// else the stored one decrypted; "No MongoDB connection string configured" when that is
// empty), the time-out, the stored user name and password, and TLS when `sslEnabled` is true.
Result<gateway::Options> connection_options(const boost::json::object& settings,
                                            const std::optional<std::string>& override_uri);

// ---- the steps of a run ---------------------------------------------------------------------

enum class ItemOutcome { applied, failed };

// Applies one queue item that writes a document to its server collection and records the
// attempt in the item: "processing", then "completed", or "pending" / "failed" (at `retry_limit`
// failed attempts) with the error. An error text when the item cannot be handled at all, and for
// a delete, which goes with process_queue_deletes. `sent`, when given, receives the body replaced
// or inserted, and `added` 1 when the server did not hold the document, else 0.
Result<ItemOutcome> process_queue_item(gateway::Collection& server, const std::filesystem::path& db_dir,
                                       const boost::json::object& item, uint64_t retry_limit,
                                       boost::json::value* sent = nullptr, int64_t* added = nullptr);

// What became of a run of items replayed as inserts.
struct InsertsOutcome {
    size_t taken = 0;      // the first items, which go as inserts: those replayed
    size_t completed = 0;  // of them, the first: written on the server, "completed"
    bool failed = false;   // the item after them failed its write ("pending" / "failed" with the error)
    std::vector<boost::json::value> sent;  // the bodies of the completed ones
    int64_t added = 0;                     // the documents they added to the server collection
};
// A run of items of one collection whose documents were created since this desktop's last
// completed run of it, in queue order, applied together: each body made as process_queue_item
// makes it, up to the first item whose payload does not name its document by "_id" or cannot be
// converted (`taken`; that one is left to process_queue_item); "processing" in one write of the
// queue; the bodies as one ordered bulk of inserts, an insert of a document the server holds after
// all becoming its replacement, with `before` called just ahead of it; the outcome in one more
// write of the queue. The bulk stops at the first failure: the items it wrote are "completed", the
// one it failed at "pending" ("failed" at the retry limit) with the error, and those after it,
// not tried, stay as they were.
Result<InsertsOutcome> process_queue_inserts(gateway::Collection& server, const std::filesystem::path& db_dir,
                                             const std::vector<boost::json::object>& items, uint64_t retry_limit,
                                             const std::function<void()>& before = {});

// What became of a run of delete items replayed together.
struct DeletesOutcome {
    size_t completed = 0;  // the first items: deleted on the server, "completed"
    bool failed = false;   // the item after them failed its delete ("pending" / "failed" with the error)
    // Or the deletion of that item could not be recorded (the text): it stays as it was.
    std::optional<std::string> unrecorded;
    int64_t added = 0;  // the documents the deletes took from the server, as a negative count
};
// A run of delete items of one collection, in queue order, applied together: "processing" in one
// write of the queue; their deletions recorded on `recorded_on` (deletions::record, the time each
// was queued) before any is deleted; then the delete filters of those recorded (the item's
// `held_as` form, else every form of its id) as one ordered bulk, with `before` called just ahead
// of it; the outcome in one more write of the queue. The bulk stops at the first failure: the
// items it deleted are "completed", the one it failed at "pending" ("failed" at the retry limit) with the error,
// and those after it, not tried, stay as they were (a "processing" one "pending").
Result<DeletesOutcome> process_queue_deletes(gateway::Collection& server, gateway::Collection& recorded_on,
                                             const std::filesystem::path& db_dir, std::string_view org,
                                             const std::vector<boost::json::object>& items, uint64_t retry_limit,
                                             const std::vector<std::optional<boost::json::value>>& held_as = {},
                                             const std::function<void()>& before = {});

struct Counts {
    uint64_t done = 0;       // pushed (written or deleted on the server), or pulled (taken into the file)
    uint64_t conflicts = 0;  // documents both sides changed since the last completed run, whichever won
};
using CancelCheck = std::function<bool()>;

struct Both {
    Counts push;
    Counts pull;
    // The store's version of the local collection as the comparison left it, and whether
    // something else changed the collection meanwhile (its documents were then not all compared).
    uint64_t version = 0;
    bool changed_meanwhile = false;
    bool complete = true;  // false when a cancellation stopped it
    // What went to the server, for the journal: the bodies written (the first MAX_BODIES + 1 of
    // them), how many were written, and the ids deleted.
    std::vector<boost::json::value> sent;
    uint64_t sent_count = 0;
    std::vector<std::string> deleted;
    int64_t added = 0;  // how many documents the writes added to the server collection (less those deleted)
    // The fingerprints of the local documents the run leaves synchronised (when complete): those
    // both sides hold alike; a local change it did not send keeps the fingerprint it had before.
    std::optional<prints::Table> baseline;
    // Of an exchange of changes, which then did nothing: a document of the last baseline is gone
    // from the file with no delete to tell of it (a restore, an import), which only the whole
    // comparison brings back from the server.
    bool whole_needed = false;
};
// Where a collection's comparison stands: the step ("compare": server documents read, of the
// organisation's local documents; "send": writes sent, of those to send), done and total.
using ProgressSink = std::function<void(std::string_view step, uint64_t done, uint64_t total)>;
// Called once before the first write to the server (the journal numbers its entry then).
using BeforeWrites = std::function<void()>;

// One collection compared with its server copy: the server's documents read once through one
// cursor in large batches. Of a document both hold differently, the copy of the one side that
// changed it since the last completed run is taken (its fingerprints in `before` tell), and the
// conflict rule settles it where both did or no such run is known. Pushing, the
// local documents the server lacks, or whose local copy won and differs from the server's
// beyond the synchronisation's stamps, are sent in ordered bulk batches, in file order; server
// copies that won come into the file. Pulling, server documents the file
// lacks, or whose server copy won, are taken into it (one that another organisation's document
// of the file holds the id of, or whose delete is still queued, never). A server copy that a
// recorded deletion in `deleted` outdates never comes in, and pushing it is deleted from the
// server (by its "_id", in ordered bulks) unless a newer local copy replaces it. The
// cancellation is looked at between batches.
// `before` is the baseline of the last completed run, when there is one: a document counts as a
// conflict only when both sides changed it since (every document held differently, without one).
Result<Both> compare_collection(gateway::Collection& server, const std::filesystem::path& db_dir,
                                std::string_view collection, std::string_view org, bool push, bool pull,
                                const CancelCheck& cancelled, const ProgressSink& progress,
                                const prints::Table* before = nullptr, const BeforeWrites& before_writes = {},
                                const deletions::Deletions* deleted = nullptr);

// What the journal told of one collection since this desktop last took it: the bodies written and
// the ids deleted by other desktops (each body with the desktop that wrote it, numbered from 0, in
// the order that desktop wrote them), and the bodies this run sent before (the queue's).
struct Told {
    std::vector<boost::json::value> docs;
    std::vector<uint32_t> by;
    std::vector<std::string> deleted;
    std::vector<boost::json::value> sent;
    // This desktop wrote to the collection in a run cut short before its entry: the server may
    // hold an earlier copy of any document changed here since the last completed run.
    bool unsure = false;
};
// One collection's changes exchanged without reading it from the server: the local documents
// changed since `before` (the last completed run's baseline) and the documents the journal told
// of: where only one side changed a document since, that side's copy is taken; where both did,
// the conflict rule settles it between the local copy and the last body each desktop told of
// (as between those bodies where this desktop did not change it). Pushing,
// a local winner is sent when it changed here and nothing was told of it, or when a body or a
// delete told of differs from it (the server holds whichever came last); a body that wins comes
// into the file, and is sent again when the others told of differ from it. Pulling, a body that
// wins is taken in (appended when the file lacks it), never a document whose delete is queued or
// whose id another organisation's document of the file holds. A body that a recorded deletion
// outdates counts for nothing, and the copy the server may hold of it is deleted when no winner
// replaces it. A conflict is a document changed here that a desktop wrote or deleted otherwise.
// The collection is read only where it changed here (its kept fingerprints tell) or was told of.
Result<Both> exchange_changes(gateway::Collection& server, const std::filesystem::path& db_dir,
                              std::string_view collection, std::string_view org, bool push, bool pull,
                              const prints::Table& before, const Told& told, const deletions::Deletions& deleted,
                              const CancelCheck& cancelled, const ProgressSink& progress,
                              const BeforeWrites& before_writes);
// The comparison pushing only, and pulling only.
Result<Counts> push_collection_batched(gateway::Collection& server, const std::filesystem::path& db_dir,
                                       std::string_view collection, std::string_view org, const CancelCheck& cancelled);
Result<Counts> pull_collection_batched(gateway::Collection& server, const std::filesystem::path& db_dir,
                                       std::string_view collection, std::string_view org, const CancelCheck& cancelled);

// ---- progress -------------------------------------------------------------------------------

// How far the run in progress is: {"running", "mode", "collection", "collectionIndex" (from 1),
// "collectionCount", "step", "done", "total"}; {"running": false} when none is.
boost::json::object sync_progress();

// ---- status and connection test ---------------------------------------------------------------

// The snapshot of the organisation's synchronisation for the panel.
Result<boost::json::object> get_sync_status(const AppState& app, const SessionState& session, bool internet_online);
// Pings the organisation's server (or the override's): {"success":true,"message",
// "latencyMs"} or {"success":false,"message"}; an error when there is no connection string.
Result<boost::json::object> test_connection(const AppState& app, const SessionState& session,
                                            const std::optional<std::string>& uri_override);
// The ping itself, within the options' time-out: the success object, or the client's error text.
Result<boost::json::object> test_connection_task(const gateway::Options& options);

}  // namespace syncing::engine
