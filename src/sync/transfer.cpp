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
#include "json/text.hpp"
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
                                       uint64_t retry_limit, js::value* sent) {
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
        if (sent) *sent = std::move(body);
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
    // The fingerprints of the documents the merges wrote.
    std::vector<prints::Print> written;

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
        if (txn->version() != version_) index(txn->docs(), txn->version());
        const std::string now = store_util::iso_now();
        bool changed = false;
        auto put = [&](size_t pos, js::value doc) {
            written.push_back({prints::id_hash(*conflict::doc_id(doc)), prints::body_hash(doc)});
            txn->set(pos, std::move(doc));
            changed = true;
        };
        for (auto& remote : wins) {
            auto at = position(txn->docs(), remote);
            if (!at) continue;
            auto settled = conflict::resolve_conflict(txn->docs()[*at].json(), remote, now);
            if (settled.remote_won) put(*at, std::move(settled.winner));
        }
        for (auto& remote : takes) {
            if (auto at = position(txn->docs(), remote)) {
                auto settled = conflict::resolve_conflict(txn->docs()[*at].json(), remote, now);
                if (settled.remote_won) {
                    put(*at, std::move(settled.winner));
                    ++c.done;
                } else {
                    ++c.conflicts;
                }
                continue;
            }
            const uint64_t id = prints::id_hash(*conflict::doc_id(remote));
            // never replaces, nor shadows, another organisation's document
            if (local_ && local_->foreign_holds(id)) continue;
            mine_.emplace(id, txn->docs().size());
            written.push_back({id, prints::body_hash(remote)});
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
    void index(const json::doc::List& docs, uint64_t version) {
        local_ = prints::of(dir_, collection_, org_, docs, version);
        mine_.clear();
        mine_.reserve(local_->rows.size());
        for (const auto& row : local_->rows) mine_.emplace(row.id, row.pos);
    }
    // Where the file holds the organisation's copy of the document (its id checked, not only its hash).
    std::optional<size_t> position(const json::doc::List& docs, const js::value& remote) const {
        auto id = conflict::doc_id(remote);
        auto it = mine_.find(prints::id_hash(*id));
        if (it == mine_.end() || it->second >= docs.size()) return std::nullopt;
        auto there = conflict::doc_id(docs[it->second]);
        if (!there || id_key(there->json()) != id_key(*id)) return std::nullopt;
        return it->second;
    }

    fs::path dir_;
    std::string collection_;
    std::string org_;
    uint64_t version_ = 0;
    uint64_t expected_ = 0;
    bool foreign_ = false;
    std::shared_ptr<const prints::Local> local_;
    std::unordered_map<uint64_t, size_t> mine_;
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
            writes.push_back({std::move(*filter), std::move(*doc), w.insert});
            if (out.sent.size() + bodies.size() <= journal::MAX_BODIES) bodies.push_back(std::move(w.body));
        }
        auto written = server.write_ordered(writes);
        out.push.done += written.applied;
        out.sent_count += written.applied;
        for (size_t i = 0; i < std::min(written.applied, bodies.size()); ++i) out.sent.push_back(std::move(bodies[i]));
        if (written.error) return fail(*written.error);
        if (bad) return fail(*bad);
        if (progress) progress("send", to, count);
    }
    return true;
}

// The baseline a run leaves: for each of the organisation's local documents it read, its
// fingerprint when both sides hold it alike now (marked FOREIGN where another organisation's
// server document holds the id), else the one kept before (none for a document never
// synchronised); then the documents the merges wrote.
prints::Table baseline_of(const prints::Local& local, const prints::Table* before,
                          const std::function<int(size_t)>& synced, const std::vector<prints::Print>& written) {
    std::vector<prints::Print> out;
    out.reserve(local.rows.size() + written.size());
    for (size_t k = 0; k < local.rows.size(); ++k) {
        const auto& row = local.rows[k];
        const int state = synced(k);  // 1 synced, 2 foreign on the server, 0 not synchronised
        if (state == 1) {
            out.push_back({row.id, row.body});
        } else if (state == 2) {
            out.push_back({row.id, row.body | prints::FOREIGN});
        } else if (auto kept = before ? before->body(row.id) : std::nullopt) {
            out.push_back({row.id, *kept});
        }
    }
    // The merges' writes come after, and take the place of what the file held before them.
    std::vector<prints::Print> all;
    all.reserve(out.size() + written.size());
    for (auto it = written.rbegin(); it != written.rend(); ++it) all.push_back(*it);
    for (auto& p : out) all.push_back(p);
    return prints::Table(std::move(all));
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
                                const ProgressSink& progress, const prints::Table* before,
                                const BeforeWrites& before_writes) {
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
                if (auto id = conflict::doc_id(remote)) {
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
            const js::value local = docs[mine[it->second]].json();
            auto settled = conflict::resolve_conflict(local, remote, now);
            seen[it->second] = settled.remote_won             ? Seen::server_won
                               : same_but_stamps(local, remote) ? Seen::same
                                                                : Seen::local_won;
            if (push) {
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
    if (stopped) return out;

    if (push) {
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
            out, cancelled, progress, before_writes);
        if (!sent) return fail(sent.error());
        out.complete = *sent;
        if (!out.complete) return out;
    }

    if (snap) {
        // The local rows of the prints are the comparison's own documents, in the same order.
        const auto local = prints::of(dir, collection, org, docs, start_version);
        if (local->rows.size() == mine.size()) {
            out.baseline = baseline_of(
                *local, before,
                [&](size_t k) {
                    if (seen[k] == Seen::skip) return 2;
                    if (push || seen[k] == Seen::same || seen[k] == Seen::server_won) return 1;
                    return 0;
                },
                merge.written);
        }
    }
    return out;
}

Result<Both> exchange_changes(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                              std::string_view org, bool push, bool pull, const prints::Table& before,
                              const Told& told, const deletions::Deletions& deletions, const CancelCheck& cancelled,
                              const ProgressSink& progress, const BeforeWrites& before_writes) {
    Both out;
    uint64_t start_version = 0;
    db::store::Snapshot snap;
    {
        auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
        if (!txn) return fail(txn.error());
        start_version = txn->version();
        auto shared = db::store::read_shared(dir, db::store::DB_NAME, collection);
        if (!shared) return fail(shared.error());
        snap = *shared;
    }
    const json::doc::List& docs = *snap;
    const auto local = prints::of(dir, collection, org, docs, start_version);
    const auto queued = queued_deletes(dir, collection, org);
    {
        std::unordered_set<uint64_t> held, explained;
        held.reserve(local->rows.size());
        for (const auto& row : local->rows) held.insert(row.id);
        auto explain = [&](const std::string& text) {
            // A document from the server is held under its ObjectId, which a delete names by its text.
            explained.insert(prints::id_hash(js::string(text)));
            if (is_hex24(text)) explained.insert(prints::id_hash(js::object{{"$oid", text}}));
        };
        for (const auto& text : deletions.ids(collection)) explain(text);
        for (const auto& text : queued) explain(text);
        for (const auto& text : told.deleted) explain(text);
        for (const auto& p : before.prints()) {
            if ((p.body & prints::FOREIGN) || held.contains(p.id) || explained.contains(p.id)) continue;
            out.whole_needed = true;
            return out;
        }
    }

    // What the journal told of, by id.
    struct Heard {
        std::vector<const js::value*> bodies;  // not outdated by a deletion
        bool outdated = false;                 // a body a deletion outdates
        bool deleted = false;                  // a delete
        std::optional<size_t> row;             // the local copy
        js::value id;
    };
    std::unordered_map<uint64_t, Heard> heard;
    std::vector<uint64_t> order;  // ids heard of without a local copy, in the order told
    for (const auto& d : told.docs) {
        if (!admin::access::owned_by_org(collection, d, org)) continue;
        auto id = conflict::doc_id(d);
        if (!id) continue;
        auto [it, fresh] = heard.try_emplace(prints::id_hash(*id));
        if (fresh) {
            order.push_back(it->first);
            it->second.id = *id;
        }
        if (deletions.outdates(collection, d)) it->second.outdated = true;
        else it->second.bodies.push_back(&d);
    }
    for (const auto& text : told.deleted) {
        // A document from the server is held under its ObjectId, which the delete names by its text.
        std::vector<js::value> forms{js::value(js::string(text))};
        if (is_hex24(text)) forms.push_back(js::object{{"$oid", text}});
        for (auto& form : forms) {
            auto [it, fresh] = heard.try_emplace(prints::id_hash(form));
            it->second.deleted = true;
            if (fresh) {
                order.push_back(it->first);
                it->second.id = std::move(form);
            }
        }
    }
    std::vector<size_t> touched;  // rows changed here or heard of, in file order
    for (size_t k = 0; k < local->rows.size(); ++k) {
        const auto& row = local->rows[k];
        auto it = heard.find(row.id);
        if (it != heard.end()) {
            it->second.row = k;
            touched.push_back(k);
            continue;
        }
        auto kept = before.body(row.id);
        if (!kept || (*kept & ~prints::FOREIGN) != row.body) touched.push_back(k);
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
        return std::any_of(h.bodies.begin(), h.bodies.end(), [&](const js::value* b) { return !same_but_stamps(w, *b); });
    };

    LocalMerge merge(dir, collection, org, start_version);
    Counts pull_counts;
    std::vector<Send> sends;
    std::vector<js::value> gone;  // ids whose outdated server copy no winner replaces
    std::vector<int> synced(local->rows.size(), 1);
    for (size_t k : touched) {
        const auto& row = local->rows[k];
        const js::value mine = docs[row.pos].json();
        auto kept = before.body(row.id);
        const bool foreign = kept && (*kept & prints::FOREIGN);
        const bool changed = !kept || (*kept & ~prints::FOREIGN) != row.body;
        auto it = heard.find(row.id);
        const Heard* h = it == heard.end() ? nullptr : &it->second;
        const js::value* best = h ? winner(*h) : nullptr;
        if (foreign) {
            synced[k] = 2;  // left to the whole comparison
            continue;
        }
        if (best && conflict::resolve_conflict(mine, *best, now).remote_won) {
            if (push) {
                ++out.push.conflicts;
                merge.wins.push_back(*best);
                if (disagree(*h, *best)) sends.push_back({*conflict::doc_id(*best), *best, false});
            } else {
                merge.takes.push_back(*best);
            }
            continue;
        }
        if (best && !push) ++pull_counts.conflicts;
        const bool send = h ? disagree(*h, mine) : changed;
        if (!send) continue;
        if (!push) {
            synced[k] = 0;
            continue;
        }
        const bool absent = !kept && !h;
        sends.push_back({*conflict::doc_id(mine), mine, absent});
    }
    for (uint64_t id : order) {
        const Heard& h = heard.at(id);
        if (h.row) continue;
        const js::value* best = winner(h);
        if (!best) {
            if (push && h.outdated) gone.push_back(h.id);
            continue;
        }
        if (local->foreign_holds(id)) continue;
        if (pull) {
            auto text = db::ids::value_as_id(*conflict::doc_id(*best));
            if (!(text && queued.contains(*text))) merge.takes.push_back(*best);
        }
        if (push && disagree(h, *best)) sends.push_back({*conflict::doc_id(*best), *best, false});
    }
    if (cancelled()) {
        out.complete = false;
        return out;
    }

    // The local file first: a winner taken here is not sent back over a newer command's change.
    if (auto r = merge.flush(pull_counts, pull); !r) return fail(r.error());
    out.pull = pull_counts;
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
        if (!gone.empty() && sends.empty() && before_writes) before_writes();
        for (const auto& id : gone) {
            auto filter = id_filter(id);
            if (!filter) return fail(filter.error());
            if (auto r = server.delete_one(filter->get()); !r) return fail(r.error());
            ++out.push.done;
            if (auto text = db::ids::value_as_id(id)) out.deleted.push_back(*text);
        }
    }
    out.baseline = baseline_of(
        *local, &before, [&](size_t k) { return synced[k]; }, merge.written);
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
