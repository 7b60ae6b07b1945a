// The steps of a run that move documents: one queue item, and one collection's push and pull.
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "sync/conflict.hpp"
#include "sync/convert.hpp"
#include "sync/engine.hpp"
#include "sync/journal.hpp"
#include "sync/queue.hpp"

namespace syncing::engine {

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

// Ids compare as JSON values; their compact text is the same key for equal ids.
std::string id_key(const js::value& id) { return json::to_string(id); }

// A copy sent without a conflict carries "lastSyncedAt", then "syncStatus".
js::value stamped_for_push(js::value doc, std::string_view now) {
    if (auto* o = doc.if_object()) {
        (*o)["lastSyncedAt"] = now;
        (*o)["syncStatus"] = "synced";
    }
    return doc;
}

Result<BsonDoc> id_filter(const js::value& id) { return value_to_bson(js::object{{"_id", id}}); }

// Deletes the documents of these ids (each as the server holds it), in ordered bulks; gives how
// many documents that added (none or fewer).
Result<int64_t> delete_ids(gateway::Collection& server, const std::vector<js::value>& ids) {
    std::vector<BsonDoc> filters;
    filters.reserve(ids.size());
    for (const auto& id : ids) {
        auto filter = id_filter(id);
        if (!filter) return fail(filter.error());
        filters.push_back(std::move(*filter));
    }
    auto done = server.delete_ordered(filters);
    if (done.error) return fail(*done.error);
    return done.added;
}

// The forms a queued delete goes by: the one the document was last held under, else every form of its id.
std::vector<js::value> delete_forms(std::string_view document_id, const std::optional<js::value>& held_as) {
    return held_as ? std::vector<js::value>{*held_as} : deletions::id_forms(document_id);
}

// An update replaces the server document under the payload's own id when it names the
// queued document (so one from the server is matched by its ObjectId), else by the text.
Result<BsonDoc> upsert_filter(const js::value& payload, std::string_view document_id) {
    if (auto id = conflict::doc_id(payload)) {
        if (db::ids::value_as_id(*id) == document_id) return id_filter(*id);
    }
    return id_filter(js::string(document_id));
}

// The ids of the organisation's deletes of this collection still waiting in the queue.
std::unordered_set<std::string> queued_deletes(const fs::path& dir, std::string_view collection, std::string_view org) {
    std::unordered_set<std::string> out;
    for (const auto& item : queue::pending_for_org(dir, org, true)) {
        if (json::text_or(item, "collection", "") != collection || json::text_or(item, "operation", "") != "delete")
            continue;
        out.insert(json::text_or(item, "documentId", ""));
    }
    return out;
}

}  // namespace

Result<ItemOutcome> process_queue_item(gateway::Collection& server, const fs::path& dir, const js::object& item,
                                       uint64_t retry_limit, js::value* sent, int64_t* added) {
    const std::string item_id = json::text_or(item, "_id", "");
    const std::string operation = json::text_or(item, "operation", "");
    const std::string document_id = json::text_or(item, "documentId", "");
    const uint64_t retries = json::count_or(item, "retryCount", 0);
    // A delete is recorded before it is made: it goes with process_queue_deletes alone.
    if (operation == "delete") return fail("A queued delete goes to the server with its deletion record");

    if (auto r = queue::update_item(dir, item_id, "processing", retries, std::nullopt); !r) return fail(r.error());

    Result<bool> attempt;
    if (operation == "insert" || operation == "update" || operation == "upsert") {
        const auto* payload = item.if_contains("payload");
        js::value body = stamped_for_push(payload ? *payload : js::value(js::object{}), store_util::iso_now());
        auto doc = value_to_bson(body);
        if (!doc) return fail(doc.error());
        auto filter = upsert_filter(body, document_id);
        if (!filter) return fail(filter.error());
        attempt = server.replace_one(filter->get(), doc->get());
        if (sent) *sent = std::move(body);
    } else {
        attempt = fail("Unknown operation: " + operation);
    }

    if (attempt) {
        if (added) *added = *attempt;
        if (auto r = queue::update_item(dir, item_id, "completed", retries, std::nullopt); !r) return fail(r.error());
        return ItemOutcome::applied;
    }
    const uint64_t failures = retries + 1;
    if (auto r =
            queue::update_item(dir, item_id, failures < retry_limit ? "pending" : "failed", failures, attempt.error());
        !r)
        return fail(r.error());
    return ItemOutcome::failed;
}

Result<InsertsOutcome> process_queue_inserts(gateway::Collection& server, const fs::path& dir,
                                             const std::vector<js::object>& items, uint64_t retry_limit,
                                             const std::function<void()>& before) {
    InsertsOutcome out;
    const auto text = [](const js::object& item, std::string_view key) { return json::text_or(item, key, ""); };
    // The bodies, as process_queue_item sends them, up to the first that does not go as an insert.
    const std::string now = store_util::iso_now();
    std::vector<gateway::Write> writes;
    std::vector<js::value> bodies;
    for (const auto& item : items) {
        const auto* payload = item.if_contains("payload");
        if (!payload || !payload->is_object()) break;
        const std::string document_id = text(item, "documentId");
        // An insert stores the body as it is: only one that names the document by its "_id".
        const auto* id = payload->as_object().if_contains("_id");
        if (!id || db::ids::value_as_id(*id) != document_id) break;
        js::value body = stamped_for_push(*payload, now);
        auto doc = value_to_bson(body);
        if (!doc) break;
        auto filter = upsert_filter(body, document_id);
        if (!filter) break;
        writes.push_back({std::move(*filter), std::move(*doc), gateway::Write::insert});
        bodies.push_back(std::move(body));
    }
    out.taken = writes.size();
    if (writes.empty()) return out;

    std::vector<queue::ItemUpdate> after;
    for (size_t i = 0; i < out.taken; ++i)
        after.push_back({text(items[i], "_id"), "processing", json::count_or(items[i], "retryCount", 0), std::nullopt});
    if (auto r = queue::update_items(dir, after); !r) return fail(r.error());
    if (before) before();
    const auto done = server.write_ordered(writes);
    size_t i = 0;
    for (; i < std::min(done.applied, out.taken); ++i) after[i].status = "completed";
    out.completed = i;
    out.added = done.added;
    for (size_t k = 0; k < out.completed; ++k) out.sent.push_back(std::move(bodies[k]));
    if (done.error && i < out.taken) {
        const uint64_t failures = after[i].retry_count + 1;
        after[i] = {after[i].item_id, failures < retry_limit ? "pending" : "failed", failures, done.error};
        out.failed = true;
        ++i;
    }
    for (; i < out.taken; ++i) {
        // not tried: as it was, the error it had kept
        const std::string status = text(items[i], "status");
        after[i].status = status == "failed" ? status : "pending";
        if (const auto* e = items[i].if_contains("error"); e && e->is_string()) after[i].error = std::string(e->get_string());
    }
    if (auto r = queue::update_items(dir, after); !r) return fail(r.error());
    return out;
}

Result<DeletesOutcome> process_queue_deletes(gateway::Collection& server, gateway::Collection& recorded_on,
                                             const fs::path& dir, std::string_view org,
                                             const std::vector<js::object>& items, uint64_t retry_limit,
                                             const std::vector<std::optional<js::value>>& held_as,
                                             const std::function<void()>& before) {
    DeletesOutcome out;
    if (items.empty()) return out;
    const auto text = [](const js::object& item, std::string_view key) { return json::text_or(item, key, ""); };
    std::vector<queue::ItemUpdate> processing;
    std::vector<deletions::Deletion> deleted;
    for (const auto& item : items) {
        processing.push_back({text(item, "_id"), "processing", json::count_or(item, "retryCount", 0), std::nullopt});
        std::string at = text(item, "createdAt");
        deleted.push_back({text(item, "documentId"), at.empty() ? store_util::iso_now() : std::move(at)});
    }
    if (auto r = queue::update_items(dir, processing); !r) return fail(r.error());

    // A delete is recorded before it is made, so that no machine sends the document back.
    const auto recorded = deletions::record(recorded_on, org, text(items[0], "collection"), deleted);
    std::vector<BsonDoc> filters;
    std::vector<size_t> ends;  // of each recorded item, the end of its filters
    for (size_t i = 0; i < recorded.applied; ++i) {
        const std::optional<js::value> held = i < held_as.size() ? held_as[i] : std::nullopt;
        // Each form by its own equality filter: a server that scans finds one "_id" at once, and
        // an "$or" or "$in" of them only by reading every document.
        for (const auto& id : delete_forms(deleted[i].document_id, held)) {
            auto filter = id_filter(id);
            if (!filter) return fail(filter.error());
            filters.push_back(std::move(*filter));
        }
        ends.push_back(filters.size());
    }
    gateway::Collection::Written done;
    if (!filters.empty()) {
        if (before) before();
        done = server.delete_ordered(filters);
    }
    out.added = done.added;

    std::vector<queue::ItemUpdate> after = std::move(processing);
    size_t i = 0;
    for (; i < ends.size() && (!done.error || ends[i] <= done.applied); ++i) after[i].status = "completed";
    out.completed = i;
    if (i < ends.size()) {
        const uint64_t failures = after[i].retry_count + 1;
        after[i] = {after[i].item_id, failures < retry_limit ? "pending" : "failed", failures, done.error};
        out.failed = true;
        ++i;
    } else if (recorded.error) {
        out.unrecorded = recorded.error;
    }
    for (; i < items.size(); ++i) {
        // not tried: as it was, the error it had kept
        const std::string status = text(items[i], "status");
        after[i].status = status == "failed" ? status : "pending";
        if (const auto* e = items[i].if_contains("error"); e && e->is_string())
            after[i].error = std::string(e->get_string());
    }
    if (auto r = queue::update_items(dir, after); !r) return fail(r.error());
    return out;
}

namespace {

// How many server documents a cursor batch holds, and how many writes go in one ordered bulk
// command (the driver splits a bulk past the server's message size by itself).
constexpr uint32_t kBatch = 1000;
// Documents taken into the local file at a time.
constexpr size_t kMergeBatch = 5000;

// Server copies taken into the local file a batch at a time, each settled again by the conflict
// rule against the file as it is then (a change a command saved meanwhile is not undone). The
// documents are found by the fingerprints of the file (prints::Local), which each batch's commit
// carries on to the version it makes: no batch reads the collection through. Each batch is one
// record of the store's change log, and the file is written whole once, after the merge, not as
// it grows.
class LocalMerge {
public:
    LocalMerge(const fs::path& dir, std::string_view collection, std::string_view org, uint64_t version)
        : dir_(dir), collection_(collection), org_(org), expected_(version), hold_(dir, db::store::DB_NAME, collection) {}

    // The collection's version after the last merge (or as the comparison read it), and whether
    // another writer changed it in between.
    uint64_t version() const { return expected_; }
    bool changed_meanwhile() const { return foreign_; }

    struct Take {
        js::value doc;
        bool may_add = false;  // appended when the file lacks it (a pull), else only a replacement
        // The fingerprint of the local copy it was settled against: while the file holds that
        // copy it is taken as settled; a copy a command changed meanwhile is settled again by the
        // conflict rule.
        std::optional<uint64_t> over;
    };
    std::vector<Take> takes;
    // The fingerprints of the documents the merges wrote, and how many they replaced or added.
    std::vector<prints::Print> written;
    uint64_t taken = 0;

    bool full() const { return takes.size() >= kMergeBatch; }

    Result<void> flush(bool strict) {
        if (takes.empty()) return {};
        {
            auto txn = db::store::CollectionTxn::open(dir_, db::store::DB_NAME, collection_);
            if (!txn) {
                takes.clear();
                if (!strict) return {};  // an unreadable file takes no server copy during a push
                return fail(txn.error());
            }
            const uint64_t from = txn->version();
            if (from != expected_) foreign_ = true;
            auto local = prints::of(dir_, collection_, org_, txn->docs(), from);
            const std::string now = store_util::iso_now();
            // id: where this batch appended it, and the fingerprint of the copy it holds there
            std::unordered_map<uint64_t, std::pair<size_t, uint64_t>> added;
            size_t size = txn->docs().size();
            bool changed = false;
            for (auto& take : takes) {
                const auto id = conflict::doc_id(take.doc);
                const uint64_t h = prints::id_hash(*id);
                std::optional<size_t> at;
                std::optional<uint64_t> held;  // the fingerprint of the copy there
                if (auto it = added.find(h); it != added.end()) {
                    at = it->second.first;
                    held = it->second.second;
                } else if (const auto* row = local->find(h)) {
                    auto there = conflict::doc_id(txn->docs()[row->pos]);
                    if (there && id_key(there->json()) == id_key(*id)) {
                        at = row->pos;
                        held = row->body;
                    }
                }
                if (at) {
                    auto settled = take.over && take.over == held
                                       ? conflict::Resolution{conflict::stamp_synced(std::move(take.doc), now), true}
                                       : conflict::resolve_conflict(txn->docs()[*at].json(), take.doc, now);
                    if (!settled.remote_won) continue;
                    const uint64_t body = prints::body_hash(settled.winner);
                    if (auto it = added.find(h); it != added.end()) it->second.second = body;
                    written.push_back({h, body});
                    txn->set(*at, std::move(settled.winner));
                    changed = true;
                    ++taken;
                    continue;
                }
                // never replaces, nor shadows, another organisation's document
                if (!take.may_add || local->foreign_holds(h)) continue;
                const uint64_t body = prints::body_hash(take.doc);
                added.emplace(h, std::pair{size++, body});
                written.push_back({h, body});
                txn->push_back(std::move(take.doc));
                changed = true;
                ++taken;
            }
            takes.clear();
            local.reset();  // so that the commit carries them on in place
            if (changed) {
                if (auto w = txn->commit(); !w) return fail(w.error());
            }
            expected_ = txn->version();
        }
        // A command's Unit holds the merge until it is written: written now, so that the next
        // batch goes to the change log after it and the store is not held while the server is read.
        return db::store::Unit::checkpoint();
    }

private:
    fs::path dir_;
    std::string collection_;
    std::string org_;
    uint64_t expected_ = 0;
    bool foreign_ = false;
    db::store::FoldHold hold_;
};

enum class Seen : uint8_t { no, local_won, server_won, skip, same };

// Keys passed over when two copies are compared: the synchronisation's stamps, and "_id", which a
// server always stores first (the ids are equal already).
bool passed_over(std::string_view key) { return key == "syncStatus" || key == "lastSyncedAt" || key == "_id"; }

// The two copies hold the same document, the synchronisation's own stamps aside: the server has
// the winner already, and writing it again would change nothing but the time of the stamp.
bool same_but_stamps(const js::value& local, const js::value& remote) {
    const auto* a = local.if_object();
    const auto* b = remote.if_object();
    if (!a || !b) return false;
    auto i = a->begin(), j = b->begin();
    for (;;) {
        while (i != a->end() && passed_over(i->key())) ++i;
        while (j != b->end() && passed_over(j->key())) ++j;
        if (i == a->end() || j == b->end()) return i == a->end() && j == b->end();
        if (i->key() != j->key() || i->value() != j->value()) return false;
        ++i;
        ++j;
    }
}

// A write to make: the document's id, its body as sent, and whether it goes as an insert (the
// server was seen to lack it).
struct Send {
    js::value id;
    js::value body;
    bool insert = false;
};

// A document sent as the server lacks it: "lastSyncedAt" then "syncStatus" appended, and, when
// it is named by "id" alone, that id as "_id" first, as the upsert it stands in for would store it.
js::value absent_body(const js::value& local, std::string_view now) {
    js::value body = stamped_for_push(local, now);
    if (!body.as_object().contains("_id")) {
        js::object with_id;
        with_id["_id"] = *conflict::doc_id(local);
        for (auto& kv : body.as_object()) with_id[kv.key()] = std::move(kv.value());
        body = std::move(with_id);
    }
    return body;
}

// Sends `count` writes, made one batch at a time by `make`, in ordered bulk batches, keeping the
// first bodies for the journal. False when a cancellation stopped it between batches.
Result<bool> send_all(gateway::Collection& server, size_t count, const std::function<Send(size_t, std::string_view)>& make,
                      Both& out, const CancelCheck& cancelled, const ProgressSink& progress, const BeforeWrites& before) {
    if (progress) progress("send", 0, count);
    if (count > 0 && before) before();
    for (size_t from = 0; from < count; from += kBatch) {
        if (cancelled()) return false;
        const size_t to = std::min(count, from + kBatch);
        const std::string now = store_util::iso_now();
        std::vector<gateway::Write> writes;
        std::vector<js::value> bodies;
        std::optional<std::string> bad;
        for (size_t j = from; j < to; ++j) {
            Send w = make(j, now);
            auto filter = id_filter(w.id);
            if (!filter) {
                bad = filter.error();
                break;
            }
            auto doc = value_to_bson(w.body);
            if (!doc) {
                bad = doc.error();
                break;
            }
            writes.push_back(
                {std::move(*filter), std::move(*doc), w.insert ? gateway::Write::insert : gateway::Write::replace});
            if (out.sent.size() + bodies.size() <= journal::MAX_BODIES) bodies.push_back(std::move(w.body));
        }
        auto written = server.write_ordered(writes);
        out.added += written.added;
        out.push.done += written.applied;
        out.sent_count += written.applied;
        for (size_t i = 0; i < std::min(written.applied, bodies.size()); ++i) out.sent.push_back(std::move(bodies[i]));
        if (written.error) return fail(*written.error);
        if (bad) return fail(*bad);
        if (progress) progress("send", to, count);
    }
    return true;
}

// Deletes the server copies that a recorded deletion outdates and that no local copy replaces,
// in ordered bulk batches of deletes by their exact "_id"; each counts as pushed.
Result<bool> delete_outdated(gateway::Collection& server, const std::vector<js::value>& gone, Both& out,
                             const CancelCheck& cancelled, const BeforeWrites& before) {
    if (gone.empty()) return true;
    if (before) before();
    for (size_t from = 0; from < gone.size(); from += kBatch) {
        if (cancelled()) return false;
        const std::vector<js::value> batch(gone.begin() + std::ptrdiff_t(from),
                                           gone.begin() + std::ptrdiff_t(std::min(gone.size(), from + kBatch)));
        auto removed = delete_ids(server, batch);
        if (!removed) return fail(removed.error());
        out.added += *removed;
        out.push.done += batch.size();
        for (const auto& id : batch) {
            if (auto text = db::ids::value_as_id(id)) out.deleted.push_back(*text);
        }
    }
    return true;
}

// Which sides changed a document they hold differently since the last completed run (`kept` its
// fingerprint then). A document no completed run left alike on both sides shows no change of
// either: copies first compared are settled by the conflict rule, and are no conflict.
conflict::Changed changed_since(std::optional<uint64_t> kept, uint64_t local_body, uint64_t server_body) {
    if (!kept) return conflict::Changed::unknown;
    const uint64_t then = *kept & ~prints::FOREIGN;
    const bool here = local_body != then, there = server_body != then;
    if (here && there) return conflict::Changed::both;
    return here ? conflict::Changed::local : there ? conflict::Changed::remote : conflict::Changed::unknown;
}

}  // namespace

// One comparison of a collection: the server's documents read once through one cursor, each
// set against the local copy of the same id; then, pushing, the server copies a recorded deletion
// outdates (and no local copy replaces) are deleted, and the local documents the server lacks or
// whose local copy won (unless the server holds it already, stamps aside) go out in ordered bulk
// batches, in file order, with the bodies of the one-by-one replacements (a copy the server lacks:
// "lastSyncedAt" then "syncStatus"; a winner: stamped by the conflict rule). The server copies
// that won come into the file, and pulling, the server documents the file lacks too, in batches,
// each by one store transaction.
Result<Both> compare_collection(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                                std::string_view org, bool push, bool pull, const CancelCheck& cancelled,
                                const ProgressSink& progress, const prints::Table* before,
                                const BeforeWrites& before_writes, const deletions::Deletions* deleted) {
    Both out;
    uint64_t start_version = 0;
    Result<db::store::Snapshot> snap = fail(std::string());
    std::optional<std::vector<prints::Local::Row>> start;  // the fingerprints of those documents
    {
        // The documents, their version and their fingerprints of one moment.
        auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
        if (txn) {
            start_version = txn->version();
            start = prints::of(dir, collection, org, txn->docs(), start_version)->rows;
        }
        snap = db::store::read_shared(dir, db::store::DB_NAME, collection);
    }
    if (!snap && pull) return fail(snap.error());
    const json::doc::List empty;
    const json::doc::List& docs = snap ? **snap : empty;
    std::vector<size_t> mine;  // positions of the organisation's documents with an id
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (!admin::access::owned_by_org(collection, docs[i], org)) continue;
        auto id = conflict::doc_id(docs[i]);
        if (!id) continue;
        if (at.emplace(id_key(id->json()), mine.size()).second) mine.push_back(i);
    }
    std::vector<Seen> seen(mine.size(), Seen::no);
    const auto queued = pull ? queued_deletes(dir, collection, org) : std::unordered_set<std::string>{};
    LocalMerge merge(dir, collection, org, start_version);
    std::vector<js::value> gone;  // server copies a deletion outdates that nothing here replaces
    uint64_t conflicts = 0;
    uint64_t read = 0;
    bool stopped = false;
    std::optional<std::string> merge_error;

    if (progress) progress("compare", 0, mine.size());
    // The next batch is read while this one is settled and merged.
    auto scanned = gateway::read_ahead(server, BsonDoc().get(), kBatch, [&](std::vector<BsonDoc>& batch) {
        const std::string now = store_util::iso_now();
        for (const auto& d : batch) {
            auto remote = bson_to_value(d.get());
            if (!admin::access::owned_by_org(collection, remote, org)) {
                // Another organisation's server document under the same id is left alone.
                if (auto id = conflict::doc_id(remote)) {
                    if (auto it = at.find(id_key(*id)); it != at.end()) seen[it->second] = Seen::skip;
                }
                continue;
            }
            auto id = conflict::doc_id(remote);
            if (!id) continue;
            auto it = at.find(id_key(*id));
            if (it == at.end()) {
                // A deleted document never comes back; its copy goes from the server too. (A local
                // copy the deletion outdates went before the comparison: one kept is newer.)
                if (deleted && deleted->outdates(collection, remote)) {
                    if (push) gone.push_back(*id);
                    continue;
                }
                if (!pull) continue;
                if (auto text = db::ids::value_as_id(*id); text && queued.contains(*text)) continue;
                merge.takes.push_back({std::move(remote), true, std::nullopt});
                continue;
            }
            if (seen[it->second] != Seen::no) continue;  // a second server copy of the id: the first counted
            const js::value local = docs[mine[it->second]].json();
            if (same_but_stamps(local, remote)) {
                seen[it->second] = Seen::same;
                continue;
            }
            const uint64_t local_body = prints::body_hash(local);
            const auto changed = changed_since(before ? before->body(prints::id_hash(*id)) : std::nullopt, local_body,
                                               prints::body_hash(remote));
            if (changed == conflict::Changed::both) ++conflicts;
            const bool remote_won = conflict::settle(local, remote, changed, now).remote_won;
            seen[it->second] = remote_won ? Seen::server_won : Seen::local_won;
            if (remote_won) merge.takes.push_back({std::move(remote), false, local_body});
        }
        read += batch.size();
        if (progress) progress("compare", read, mine.size());
        if (merge.full()) {
            if (auto r = merge.flush(pull); !r) {
                merge_error = r.error();
                return false;
            }
        }
        if (cancelled()) {
            stopped = true;
            return false;
        }
        return true;
    });
    auto counted = [&] {
        if (pull) out.pull.done = merge.taken;
        (push ? out.push : out.pull).conflicts = conflicts;
    };
    if (merge_error) return fail(*merge_error);
    if (!scanned) {
        // What came before the failure is kept, as it would have been one by one.
        if (auto r = merge.flush(pull); !r) return fail(r.error());
        return fail(scanned.error());
    }
    if (auto r = merge.flush(pull); !r) return fail(r.error());
    counted();
    out.version = merge.version();
    out.changed_meanwhile = merge.changed_meanwhile();
    out.complete = !stopped;
    if (stopped) return out;

    if (push) {
        auto removed = delete_outdated(server, gone, out, cancelled, before_writes);
        if (!removed) return fail(removed.error());
        out.complete = *removed;
        if (!out.complete) return out;
        // The writes, in file order.
        std::vector<size_t> to_send;
        for (size_t k = 0; k < mine.size(); ++k) {
            if (seen[k] == Seen::no || seen[k] == Seen::local_won) to_send.push_back(k);
        }
        auto sent = send_all(
            server, to_send.size(),
            [&](size_t j, std::string_view now) {
                const size_t k = to_send[j];
                const js::value local = docs[mine[k]].json();
                const bool absent = seen[k] == Seen::no;
                return Send{*conflict::doc_id(local), absent ? absent_body(local, now) : conflict::stamp_synced(local, now),
                            absent};
            },
            out, cancelled, progress, gone.empty() ? before_writes : BeforeWrites{});
        if (!sent) return fail(sent.error());
        out.complete = *sent;
        if (!out.complete) return out;
    }

    // The local rows of the fingerprints are the comparison's own documents, in the same order.
    if (snap && start && start->size() == mine.size()) {
        std::vector<prints::Print> prints;
        prints.reserve(mine.size() + merge.written.size());
        for (size_t k = 0; k < mine.size(); ++k) {
            const auto& row = (*start)[k];
            if (seen[k] == Seen::skip) {
                prints.push_back({row.id, row.body | prints::FOREIGN});
            } else if (push || seen[k] == Seen::same || seen[k] == Seen::server_won) {
                prints.push_back({row.id, row.body});
            } else if (auto kept = before ? before->body(row.id) : std::nullopt) {
                prints.push_back({row.id, *kept});  // a local copy not sent keeps what was synchronised
            }
        }
        // The merges' writes come after, and take the place of what the file held before them.
        prints.insert(prints.end(), merge.written.begin(), merge.written.end());
        out.baseline = prints::Table().with(std::move(prints), {});
    }
    return out;
}

Result<Both> exchange_changes(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                              std::string_view org, bool push, bool pull, const prints::Table& before,
                              const Told& told, const deletions::Deletions& deletions, const CancelCheck& cancelled,
                              const ProgressSink& progress, const BeforeWrites& before_writes) {
    Both out;

    // What the journal told of, by id.
    struct Heard {
        // The last body each other desktop wrote (its later entries come after the earlier ones),
        // and the bodies this run wrote before; those a deletion outdates left out of both.
        std::vector<const js::value*> bodies;
        std::vector<const js::value*> own;
        bool outdated = false;  // a body a deletion outdates
        bool deleted = false;   // a delete
        bool held = false;      // the file holds a copy
        js::value id;
        std::vector<std::pair<uint32_t, const js::value*>> last;  // by desktop, while told is read
    };
    std::unordered_map<uint64_t, Heard> heard;
    std::vector<uint64_t> order;  // ids heard of, in the order told
    auto hear = [&](const js::value& d) -> Heard* {
        if (!admin::access::owned_by_org(collection, d, org)) return nullptr;
        auto id = conflict::doc_id(d);
        if (!id) return nullptr;
        auto [it, fresh] = heard.try_emplace(prints::id_hash(*id));
        if (fresh) {
            order.push_back(it->first);
            it->second.id = *id;
        }
        return &it->second;
    };
    for (size_t i = 0; i < told.docs.size(); ++i) {
        Heard* h = hear(told.docs[i]);
        if (!h) continue;
        const uint32_t by = i < told.by.size() ? told.by[i] : 0;
        auto at = std::find_if(h->last.begin(), h->last.end(), [&](const auto& l) { return l.first == by; });
        if (at != h->last.end()) at->second = &told.docs[i];
        else h->last.emplace_back(by, &told.docs[i]);
    }
    for (auto& [id, h] : heard) {
        for (const auto& [by, d] : h.last) {
            if (deletions.outdates(collection, *d)) h.outdated = true;
            else h.bodies.push_back(d);
        }
    }
    for (const auto& d : told.sent) {
        Heard* h = hear(d);
        if (!h) continue;
        if (deletions.outdates(collection, d)) h->outdated = true;
        else h->own.push_back(&d);
    }
    for (const auto& text : told.deleted) {
        for (auto& form : deletions::id_forms(text)) {
            auto [it, fresh] = heard.try_emplace(prints::id_hash(form));
            it->second.deleted = true;
            if (fresh) {
                order.push_back(it->first);
                it->second.id = std::move(form);
            }
        }
    }

    // One hold of the store: the version, the fingerprints (kept from the last look, so only a
    // collection changed here since is read through), and copies of the documents that changed
    // here or were told of.
    struct Touched {
        prints::Local::Row row;
        js::value doc;
    };
    std::vector<Touched> touched;  // in file order
    std::vector<uint64_t> missing;  // ids of the last run's fingerprints the file no longer holds
    std::shared_ptr<const prints::Local> local;
    uint64_t start_version = 0;
    std::optional<std::unordered_set<std::string>> queued;
    local = prints::current(dir, collection, org);
    {
        auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
        if (!txn) return fail(txn.error());
        start_version = txn->version();
        if (!local || local->version != start_version) local = prints::of(dir, collection, org, txn->docs(), start_version);
        std::vector<size_t> rows;  // of `local`
        if (local->digest != before.digest()) {
            // Both sorted by id: what changed here, what is new and what is gone, in one pass.
            const auto& kept = before.prints();
            const auto& by_id = local->by_id();
            size_t i = 0, j = 0;
            while (i < kept.size() || j < by_id.size()) {
                if (j == by_id.size() || (i < kept.size() && kept[i].id < by_id[j].first)) {
                    if (!(kept[i].body & prints::FOREIGN)) missing.push_back(kept[i].id);
                    ++i;
                } else if (i == kept.size() || by_id[j].first < kept[i].id) {
                    rows.push_back(by_id[j++].second);
                } else {
                    if ((kept[i].body & ~prints::FOREIGN) != local->rows[by_id[j].second].body)
                        rows.push_back(by_id[j].second);
                    ++i;
                    ++j;
                }
            }
        }
        if (!missing.empty()) {
            // A document gone with no delete to tell of it (a restore, an import): only the whole
            // comparison brings it back from the server.
            queued = queued_deletes(dir, collection, org);
            std::unordered_set<uint64_t> explained;
            auto explain = [&](const std::string& text) {
                for (const auto& form : deletions::id_forms(text)) explained.insert(prints::id_hash(form));
            };
            for (const auto& text : deletions.ids(collection)) explain(text);
            for (const auto& text : *queued) explain(text);
            for (const auto& text : told.deleted) explain(text);
            for (uint64_t id : missing) {
                if (explained.contains(id)) continue;
                out.whole_needed = true;
                return out;
            }
        }
        for (auto& [id, h] : heard) {
            if (const auto* row = local->find(id)) {
                h.held = true;
                rows.push_back(size_t(row - local->rows.data()));
            }
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        touched.reserve(rows.size());
        for (size_t k : rows) touched.push_back({local->rows[k], txn->docs()[local->rows[k].pos].json()});
    }
    if (progress) progress("compare", 0, touched.size() + order.size());

    const std::string now = store_util::iso_now();
    auto winner = [&](const Heard& h) -> const js::value* {
        const js::value* best = nullptr;
        for (const auto* b : h.bodies) {
            if (!best || conflict::resolve_conflict(*best, *b, now).remote_won) best = b;
        }
        return best;
    };
    // Whether the server may hold something other than `w`: a delete, an outdated body, or
    // another body that differs from it.
    auto disagree = [&](const Heard& h, const js::value& w) {
        if (h.deleted || h.outdated) return true;
        const auto differs = [&](const js::value* b) { return !same_but_stamps(w, *b); };
        return std::any_of(h.bodies.begin(), h.bodies.end(), differs) || std::any_of(h.own.begin(), h.own.end(), differs);
    };

    LocalMerge merge(dir, collection, org, start_version);
    uint64_t conflicts = 0;
    std::vector<Send> sends;
    std::vector<js::value> gone;       // ids whose outdated server copy no winner replaces
    std::vector<prints::Print> synced;  // the touched documents both sides now hold alike
    for (auto& t : touched) {
        const auto& row = t.row;
        const js::value& mine = t.doc;
        auto kept = before.body(row.id);
        if (kept && (*kept & prints::FOREIGN)) {
            synced.push_back({row.id, row.body | prints::FOREIGN});  // left to the whole comparison
            continue;
        }
        const bool changed = !kept || *kept != row.body;
        auto it = heard.find(row.id);
        const Heard* h = it == heard.end() ? nullptr : &it->second;
        const js::value* best = h ? winner(*h) : nullptr;
        // Another desktop changed it since the last run: wrote another copy, or deleted it; and
        // did so otherwise than it is here (then, changed here too, it is a conflict).
        bool there = false, otherwise = false;
        if (h && kept) {
            there = otherwise = h->deleted || h->outdated;
            for (const auto* b : h->bodies) {
                if (prints::body_hash(*b) == *kept) continue;
                there = true;
                if (!same_but_stamps(mine, *b)) otherwise = true;
            }
        }
        if (changed && otherwise) ++conflicts;
        const auto which = !kept           ? conflict::Changed::unknown
                           : changed && there ? conflict::Changed::both
                           : changed          ? conflict::Changed::local
                           : there            ? conflict::Changed::remote
                                              : conflict::Changed::unknown;
        const bool unsure = told.unsure && changed;
        if (best && !same_but_stamps(mine, *best) && conflict::settle(mine, *best, which, now).remote_won) {
            // The server's copy comes into the file (a push takes it too, as a comparison would).
            merge.takes.push_back({*best, false, row.body});
            if (push && (unsure || disagree(*h, *best))) sends.push_back({*conflict::doc_id(*best), *best, false});
            continue;
        }
        const bool send = unsure || (h ? disagree(*h, mine) : changed);
        if (!send) {
            synced.push_back({row.id, row.body});
            continue;
        }
        if (!push) continue;  // not synchronised: the last run's fingerprint stays
        synced.push_back({row.id, row.body});
        const bool absent = !kept && !h;
        sends.push_back({*conflict::doc_id(mine), mine, absent});
    }
    for (uint64_t id : order) {
        const Heard& h = heard.at(id);
        if (h.held) continue;
        const js::value* best = winner(h);
        if (!best) {
            if (push && h.outdated) gone.push_back(h.id);
            continue;
        }
        if (local->foreign_holds(id)) continue;
        if (pull) {
            if (!queued) queued = queued_deletes(dir, collection, org);
            auto text = db::ids::value_as_id(*conflict::doc_id(*best));
            if (!(text && queued->contains(*text))) merge.takes.push_back({*best, true, std::nullopt});
        }
        if (push && disagree(h, *best)) sends.push_back({*conflict::doc_id(*best), *best, false});
    }
    local.reset();  // the merges carry the fingerprints on without a copy of them
    if (cancelled()) {
        out.complete = false;
        return out;
    }

    // The local file first: a winner taken here is not sent back over a newer command's change.
    if (auto r = merge.flush(pull); !r) return fail(r.error());
    if (pull) out.pull.done = merge.taken;
    (push ? out.push : out.pull).conflicts = conflicts;
    out.version = merge.version();
    out.changed_meanwhile = merge.changed_meanwhile();
    if (push) {
        auto sent = send_all(
            server, sends.size(),
            [&](size_t j, std::string_view at) {
                Send& w = sends[j];
                w.body = w.insert ? absent_body(w.body, at) : conflict::stamp_synced(std::move(w.body), at);
                return std::move(w);
            },
            out, cancelled, progress, before_writes);
        if (!sent) return fail(sent.error());
        out.complete = *sent;
        if (!out.complete) return out;
        auto removed = delete_outdated(server, gone, out, cancelled, sends.empty() ? before_writes : BeforeWrites{});
        if (!removed) return fail(removed.error());
        out.complete = *removed;
        if (!out.complete) return out;
    }
    // The last run's fingerprints, updated by what changed: the documents synchronised now, the
    // merges' writes after them, and those the file no longer holds taken out.
    for (auto& p : merge.written) synced.push_back(p);
    out.baseline = before.with(std::move(synced), std::move(missing));
    return out;
}

Result<Counts> push_collection_batched(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                                       std::string_view org, const CancelCheck& cancelled) {
    auto r = compare_collection(server, dir, collection, org, true, false, cancelled, {});
    if (!r) return fail(r.error());
    return r->push;
}

Result<Counts> pull_collection_batched(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                                       std::string_view org, const CancelCheck& cancelled) {
    auto r = compare_collection(server, dir, collection, org, false, true, cancelled, {});
    if (!r) return fail(r.error());
    return r->pull;
}

}  // namespace syncing::engine
