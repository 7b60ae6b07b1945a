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

constexpr size_t kChunk = 100;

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

// The first local document of the organisation for each id key.
std::unordered_map<std::string, size_t> index_of_org_docs(const js::array& docs, std::string_view collection,
                                                          std::string_view org) {
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (!admin::access::owned_by_org(collection, docs[i], org)) continue;
        if (auto id = conflict::doc_id(docs[i])) at.emplace(id_key(*id), i);
    }
    return at;
}

// Server copies that won during a push, written into the local file in one step. Each is
// settled again against the local copy as the file holds it now, so a change made
// meanwhile by a command is not undone by an older server copy.
struct ServerWin {
    std::string key;
    js::value remote;
};

Result<void> apply_server_wins(const fs::path& dir, std::string_view collection, std::string_view org,
                               std::vector<ServerWin>& wins) {
    if (wins.empty()) return {};
    auto pending = std::move(wins);
    wins.clear();
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
    if (!txn) return {};  // an unreadable file takes no server copy; the conflicts still count
    const auto at = index_of_org_docs(txn->docs(), collection, org);
    const std::string now = store_util::iso_now();
    bool changed = false;
    for (auto& w : pending) {
        auto it = at.find(w.key);
        if (it == at.end()) continue;
        auto settled = conflict::resolve_conflict(txn->docs()[it->second], w.remote, now);
        if (!settled.remote_won) continue;
        txn->set(it->second, std::move(settled.winner));
        changed = true;
    }
    if (!changed) return {};
    return txn->commit();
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

// Merges the accepted server documents into the local file: one read, one write.
Result<Counts> merge_pulled(const fs::path& dir, std::string_view collection, std::string_view org,
                            std::vector<js::value>& accepted) {
    Counts c;
    if (accepted.empty()) return c;
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
    if (!txn) return fail(txn.error());
    auto& docs = txn->edit();
    auto mine = index_of_org_docs(docs, collection, org);
    std::unordered_set<std::string> theirs;  // ids held by documents of other organisations
    for (const auto& d : docs) {
        if (admin::access::owned_by_org(collection, d, org)) continue;
        if (auto id = conflict::doc_id(d)) theirs.insert(id_key(*id));
    }
    const std::string now = store_util::iso_now();
    for (auto& remote : accepted) {
        const std::string key = id_key(*conflict::doc_id(remote));
        if (auto it = mine.find(key); it != mine.end()) {
            auto settled = conflict::resolve_conflict(docs[it->second], remote, now);
            if (settled.remote_won) {
                docs[it->second] = std::move(settled.winner);
                ++c.done;
            } else {
                ++c.conflicts;
            }
            continue;
        }
        if (theirs.contains(key)) continue;  // never replaces, nor shadows, another organisation's document
        mine.emplace(key, docs.size());
        docs.push_back(std::move(remote));
        ++c.done;
    }
    accepted.clear();
    if (auto w = txn->commit(); !w) return fail(w.error());
    return c;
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

Result<Counts> push_collection_batched(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                                       std::string_view org, const CancelCheck& cancelled) {
    Counts c;
    auto snap = db::store::read_shared(dir, db::store::DB_NAME, collection);
    if (!snap) return c;  // nothing readable, nothing to send
    std::vector<const js::value*> mine;
    for (const auto& d : **snap) {
        if (admin::access::owned_by_org(collection, d, org) && conflict::doc_id(d)) mine.push_back(&d);
    }

    std::vector<ServerWin> wins;
    for (size_t from = 0; from < mine.size(); from += kChunk) {
        if (cancelled()) break;
        const size_t to = std::min(mine.size(), from + kChunk);

        // Filters first: a document whose id does not convert ends the push after the ones before it.
        std::vector<BsonDoc> filters;
        std::optional<std::string> bad_id;
        js::array ids;
        for (size_t i = from; i < to; ++i) {
            auto id = *conflict::doc_id(*mine[i]);
            auto f = id_filter(id);
            if (!f) {
                bad_id = f.error();
                break;
            }
            filters.push_back(std::move(*f));
            ids.push_back(std::move(id));
        }

        // One look-up for the chunk; a failed look-up counts as "the server has none of them".
        std::unordered_map<std::string, js::value> remote;
        if (!ids.empty()) {
            auto in = value_to_bson(js::object{{"_id", js::object{{"$in", std::move(ids)}}}});
            auto found = in ? server.find(in->get(), {}) : Result<std::vector<BsonDoc>>(fail(in.error()));
            if (found) {
                for (const auto& d : *found) {
                    auto v = bson_to_value(d.get());
                    if (auto id = conflict::doc_id(v)) remote.emplace(id_key(*id), std::move(v));
                }
            }
        }

        const std::string now = store_util::iso_now();
        for (size_t k = 0; k < filters.size(); ++k) {
            const js::value& local = *mine[from + k];
            const std::string key = id_key(*conflict::doc_id(local));
            js::value body;
            if (auto it = remote.find(key); it != remote.end()) {
                // Another organisation's server document under the same id is left alone.
                if (!admin::access::owned_by_org(collection, it->second, org)) continue;
                auto settled = conflict::resolve_conflict(local, it->second, now);
                if (settled.remote_won) {
                    wins.push_back({key, it->second});
                    ++c.conflicts;
                    continue;
                }
                body = std::move(settled.winner);
            } else {
                body = stamped_for_push(local, now);
            }
            auto doc = value_to_bson(body);
            Result<void> sent =
                doc ? server.replace_one(filters[k].get(), doc->get()) : Result<void>(fail(doc.error()));
            if (!sent) {
                (void)apply_server_wins(dir, collection, org, wins);
                return fail(sent.error());
            }
            ++c.done;
        }
        if (auto w = apply_server_wins(dir, collection, org, wins); !w) return fail(w.error());
        if (bad_id) return fail(*bad_id);
    }
    return c;
}

Result<Counts> pull_collection_batched(gateway::Collection& server, const fs::path& dir, std::string_view collection,
                                       std::string_view org, const CancelCheck& cancelled) {
    const auto deleted = queued_deletes(dir, collection, org);
    std::vector<js::value> accepted;
    for (uint64_t skip = 0;; skip += kChunk) {
        if (cancelled()) break;
        // Sorted by "_id", so pages taken by skip neither miss nor repeat a document.
        auto page = server.find(BsonDoc().get(), {.sort_by_id = true, .skip = skip, .limit = kChunk});
        if (!page) {
            // What came before the failure is kept, as it would have been one by one.
            if (auto merged = merge_pulled(dir, collection, org, accepted); !merged) return merged;
            return fail(page.error());
        }
        for (const auto& d : *page) {
            auto remote = bson_to_value(d.get());
            if (!admin::access::owned_by_org(collection, remote, org)) continue;
            auto id = conflict::doc_id(remote);
            if (!id) continue;
            if (auto text = db::ids::value_as_id(*id); text && deleted.contains(*text)) continue;
            accepted.push_back(std::move(remote));
        }
        if (page->size() < kChunk) break;
    }
    return merge_pulled(dir, collection, org, accepted);
}

}  // namespace syncing::engine
