// The steps of a run that move documents: one queue item, and one collection's push and pull.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "sync/conflict.hpp"
#include "sync/convert.hpp"
#include "sync/engine.hpp"
#include "sync/queue.hpp"

namespace syncing::engine {

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

// Ids compare as JSON values; their compact text is the same key for equal ids.
std::string id_key(const js::value& id) { return json::to_string(id); }

bool is_hex24(std::string_view s) {
    return s.size() == 24 && std::all_of(s.begin(), s.end(), [](char c) { return text::hex_value(c) >= 0; });
}

// A copy sent without a conflict carries "lastSyncedAt", then "syncStatus".
js::value stamped_for_push(js::value doc, std::string_view now) {
    if (auto* o = doc.if_object()) {
        (*o)["lastSyncedAt"] = now;
        (*o)["syncStatus"] = "synced";
    }
    return doc;
}

Result<BsonDoc> id_filter(const js::value& id) { return value_to_bson(js::object{{"_id", id}}); }

// A document that came from the server keeps its ObjectId "_id" locally as {"$oid": hex},
// while the queue names it by the text: a delete matches either form.
Result<BsonDoc> delete_filter(std::string_view document_id) {
    if (!is_hex24(document_id)) return id_filter(js::string(document_id));
    js::array either{js::object{{"_id", document_id}}, js::object{{"_id", js::object{{"$oid", document_id}}}}};
    return value_to_bson(js::object{{"$or", std::move(either)}});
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
                                       uint64_t retry_limit) {
    const std::string item_id = json::text_or(item, "_id", "");
    const std::string operation = json::text_or(item, "operation", "");
    const std::string document_id = json::text_or(item, "documentId", "");
    const uint64_t retries = json::count_or(item, "retryCount", 0);

    if (auto r = queue::update_item(dir, item_id, "processing", retries, std::nullopt); !r) return fail(r.error());

    Result<void> attempt;
    if (operation == "delete") {
        auto filter = delete_filter(document_id);
        if (!filter) return fail(filter.error());
        attempt = server.delete_one(filter->get());
    } else if (operation == "insert" || operation == "update" || operation == "upsert") {
        const auto* payload = item.if_contains("payload");
        js::value body = stamped_for_push(payload ? *payload : js::value(js::object{}), store_util::iso_now());
        auto doc = value_to_bson(body);
        if (!doc) return fail(doc.error());
        auto filter = upsert_filter(body, document_id);
        if (!filter) return fail(filter.error());
        attempt = server.replace_one(filter->get(), doc->get());
    } else {
        attempt = fail("Unknown operation: " + operation);
    }

    if (attempt) {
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

namespace {

// How many server documents a cursor batch holds, and how many writes go in one ordered bulk
// command (the driver splits a bulk past the server's message size by itself).
constexpr uint32_t kBatch = 1000;
// Documents taken into the local file at a time.
constexpr size_t kMergeBatch = 5000;

// The organisation's documents of the local file by id, kept between the merges of one
// collection and worked out again only when something else changed the file meanwhile.
class LocalMerge {
public:
    LocalMerge(const fs::path& dir, std::string_view collection, std::string_view org, uint64_t version)
        : dir_(dir), collection_(collection), org_(org), expected_(version) {}

    // The collection's version after the last merge (or as the comparison read it), and whether
    // another writer changed it in between.
    uint64_t version() const { return expected_; }
    bool changed_meanwhile() const { return foreign_; }

    // Server copies that won a comparison: each replaces the local copy when it still wins
    // against the file as it is now (a change a command saved meanwhile is not undone).
    std::vector<js::value> wins;
    // Server documents to take: one the file holds is settled by the conflict rule (pulled,
    // or a conflict when the local copy wins); one it lacks is appended, unstamped.
    std::vector<js::value> takes;

    bool full() const { return wins.size() + takes.size() >= kMergeBatch; }

    Result<void> flush(Counts& c, bool strict) {
        if (wins.empty() && takes.empty()) return {};
        auto txn = db::store::CollectionTxn::open(dir_, db::store::DB_NAME, collection_);
        if (!txn) {
            wins.clear();
            if (!strict) return {};  // an unreadable file takes no server copy during a push
            takes.clear();
            return fail(txn.error());
        }
        if (txn->version() != expected_) foreign_ = true;
        if (txn->version() != version_) index(txn->docs());
        const std::string now = store_util::iso_now();
        bool changed = false;
        for (auto& remote : wins) {
            auto it = mine_.find(id_key(*conflict::doc_id(remote)));
            if (it == mine_.end()) continue;
            auto settled = conflict::resolve_conflict(txn->docs()[it->second], remote, now);
            if (!settled.remote_won) continue;
            txn->set(it->second, std::move(settled.winner));
            changed = true;
        }
        for (auto& remote : takes) {
            const std::string key = id_key(*conflict::doc_id(remote));
            if (auto it = mine_.find(key); it != mine_.end()) {
                auto settled = conflict::resolve_conflict(txn->docs()[it->second], remote, now);
                if (settled.remote_won) {
                    txn->set(it->second, std::move(settled.winner));
                    changed = true;
                    ++c.done;
                } else {
                    ++c.conflicts;
                }
                continue;
            }
            if (theirs_.contains(key)) continue;  // never replaces, nor shadows, another organisation's document
            mine_.emplace(key, txn->docs().size());
            txn->push_back(std::move(remote));
            changed = true;
            ++c.done;
        }
        wins.clear();
        takes.clear();
        if (changed) {
            if (auto w = txn->commit(); !w) return fail(w.error());
        }
        version_ = expected_ = txn->version();
        return {};
    }

private:
    void index(const js::array& docs) {
        mine_.clear();
        theirs_.clear();
        for (size_t i = 0; i < docs.size(); ++i) {
            auto id = conflict::doc_id(docs[i]);
            if (!id) continue;
            if (admin::access::owned_by_org(collection_, docs[i], org_)) mine_.emplace(id_key(*id), i);
            else theirs_.insert(id_key(*id));
        }
    }

    fs::path dir_;
    std::string collection_;
    std::string org_;
    uint64_t version_ = 0;
    uint64_t expected_ = 0;
    bool foreign_ = false;
    std::unordered_map<std::string, size_t> mine_;
    std::unordered_set<std::string> theirs_;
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

}  // namespace

// One comparison of a collection: the server's documents read once through one cursor, each
// set against the local copy of the same id; then, pushing, the local documents the server
// lacks or whose local copy won (unless the server holds it already, stamps aside) go out in
// ordered bulk batches, in file order, with the bodies
// of the one-by-one replacements (a copy the server lacks: "lastSyncedAt" then "syncStatus"; a
// winner: stamped by the conflict rule). Pulling, the server documents the file lacks or whose
// server copy won come in, in batches, each by one store transaction.
Result<Both> compare_collection(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                                std::string_view org, bool push, bool pull, const CancelCheck& cancelled,
                                const ProgressSink& progress) {
    Both out;
    uint64_t start_version = 0;
    Result<db::store::Snapshot> snap = fail(std::string());
    {
        // The documents and their version of one moment.
        auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
        if (txn) start_version = txn->version();
        snap = db::store::read_shared(dir, db::store::DB_NAME, collection);
    }
    if (!snap && pull) return fail(snap.error());
    const js::array empty;
    const js::array& docs = snap ? **snap : empty;
    std::vector<size_t> mine;  // positions of the organisation's documents with an id
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (!admin::access::owned_by_org(collection, docs[i], org)) continue;
        auto id = conflict::doc_id(docs[i]);
        if (!id) continue;
        if (at.emplace(id_key(*id), mine.size()).second) mine.push_back(i);
    }
    std::vector<Seen> seen(mine.size(), Seen::no);
    const auto deleted = pull ? queued_deletes(dir, collection, org) : std::unordered_set<std::string>{};
    LocalMerge merge(dir, collection, org, start_version);
    Counts pull_counts;
    uint64_t read = 0;
    bool stopped = false;
    std::optional<std::string> merge_error;

    if (progress) progress("compare", 0, mine.size());
    auto scanned = server.scan(BsonDoc().get(), kBatch, [&](std::vector<BsonDoc>& batch) {
        const std::string now = store_util::iso_now();
        for (const auto& d : batch) {
            auto remote = bson_to_value(d.get());
            if (!admin::access::owned_by_org(collection, remote, org)) {
                // Another organisation's server document under the same id is left alone.
                if (auto id = conflict::doc_id(remote); id && push) {
                    if (auto it = at.find(id_key(*id)); it != at.end()) seen[it->second] = Seen::skip;
                }
                continue;
            }
            auto id = conflict::doc_id(remote);
            if (!id) continue;
            auto it = at.find(id_key(*id));
            if (it == at.end()) {
                if (!pull) continue;
                if (auto text = db::ids::value_as_id(*id); text && deleted.contains(*text)) continue;
                merge.takes.push_back(std::move(remote));
                continue;
            }
            if (seen[it->second] != Seen::no) continue;  // a second server copy of the id: the first counted
            const js::value& local = docs[mine[it->second]];
            auto settled = conflict::resolve_conflict(local, remote, now);
            if (push) {
                seen[it->second] = settled.remote_won                ? Seen::server_won
                                   : same_but_stamps(local, remote) ? Seen::same
                                                                    : Seen::local_won;
                if (settled.remote_won) {
                    ++out.push.conflicts;
                    merge.wins.push_back(std::move(remote));
                }
            } else if (settled.remote_won) {
                merge.takes.push_back(std::move(remote));
            } else {
                ++pull_counts.conflicts;
            }
        }
        read += batch.size();
        if (progress) progress("compare", read, mine.size());
        if (merge.full()) {
            if (auto r = merge.flush(pull_counts, pull); !r) {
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
    if (merge_error) return fail(*merge_error);
    if (!scanned) {
        // What came before the failure is kept, as it would have been one by one.
        if (auto r = merge.flush(pull_counts, pull); !r) return fail(r.error());
        return fail(scanned.error());
    }
    if (auto r = merge.flush(pull_counts, pull); !r) return fail(r.error());
    out.pull = pull_counts;
    out.version = merge.version();
    out.changed_meanwhile = merge.changed_meanwhile();
    out.complete = !stopped;
    if (!push || stopped) return out;

    // The writes, in file order.
    std::vector<size_t> to_send;
    for (size_t k = 0; k < mine.size(); ++k) {
        if (seen[k] == Seen::no || seen[k] == Seen::local_won) to_send.push_back(k);
    }
    if (progress) progress("send", 0, to_send.size());
    for (size_t from = 0; from < to_send.size(); from += kBatch) {
        if (cancelled()) {
            out.complete = false;
            break;
        }
        const size_t to = std::min(to_send.size(), from + kBatch);
        const std::string now = store_util::iso_now();
        std::vector<gateway::Write> writes;
        std::optional<std::string> bad;
        for (size_t j = from; j < to; ++j) {
            const size_t k = to_send[j];
            const js::value& local = docs[mine[k]];
            auto filter = id_filter(*conflict::doc_id(local));
            if (!filter) {
                bad = filter.error();
                break;
            }
            const bool absent = seen[k] == Seen::no;
            js::value body = absent ? stamped_for_push(local, now) : conflict::stamp_synced(local, now);
            // An upsert of a document named by "id" alone stores it under that id as "_id",
            // first; the insert that stands in for it must do the same.
            if (absent && !body.as_object().contains("_id")) {
                js::object with_id;
                with_id["_id"] = *conflict::doc_id(local);
                for (auto& kv : body.as_object()) with_id[kv.key()] = std::move(kv.value());
                body = std::move(with_id);
            }
            auto doc = value_to_bson(body);
            if (!doc) {
                bad = doc.error();
                break;
            }
            writes.push_back({std::move(*filter), std::move(*doc), absent});
        }
        auto written = server.write_ordered(writes);
        out.push.done += written.applied;
        if (written.error) return fail(*written.error);
        if (bad) return fail(*bad);
        if (progress) progress("send", to, to_send.size());
    }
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
