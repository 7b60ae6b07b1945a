/*
 * Keeps the change queue as documents of one store collection, with no state of its own between
 * calls. Writers open a transaction on the collection, find their item by walking the documents in
 * file order, edit it in place and commit once. Readers filter a shared snapshot and hand out
 * copies, so changing a returned item does not change the queue.
 */
#include "sync/queue.hpp"

#include <unordered_map>

#include "db/ids.hpp"
#include "db/store.hpp"
#include "store_util/time.hpp"

namespace syncing::queue {

namespace fs = std::filesystem;
using boost::json::object;

namespace {

template <class Doc>
bool str_is(const Doc& o, std::string_view key, std::string_view want) {
    const auto v = o.if_contains(key);
    return v && v->is_string() && v->get_string() == want;
}

template <class Doc>
bool is_open(const Doc& o) { return str_is(o, "status", "pending") || str_is(o, "status", "failed"); }

// The statuses a listing lets through: any, "pending" or "failed", or those two and "processing".
enum class Which { all, open, open_or_stale };

// Copies keep the file order, which is the queue order. A collection that cannot be read gives the
// same empty list as a queue without matching items.
std::vector<object> items_of(const fs::path& dir, std::string_view org, Which which) {
    std::vector<object> out;
    auto snap = db::store::read_shared(dir, db::store::DB_NAME, COLLECTION);
    if (!snap) return out;
    for (const auto& v : **snap) {
        if (!db::ids::org_id_matches(v, org)) continue;
        const auto o = v.get_object();
        if (which == Which::open && !is_open(o)) continue;
        if (which == Which::open_or_stale && !is_open(o) && !str_is(o, "status", "processing")) continue;
        out.push_back(v.get_object().json());
    }
    return out;
}

}  // namespace

Result<object> enqueue(const fs::path& dir, std::string_view org, std::string_view collection,
                       std::string_view operation, std::string_view document_id,
                       std::optional<boost::json::value> payload) {
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, COLLECTION);
    if (!txn) return fail(txn.error());
    const auto& items = txn->docs();
    // Only an open item takes the change. With a "processing" item for the same document and
    // operation, the walk finds no match and a second item is appended, so the attempt under way
    // keeps the payload it has.
    for (size_t i = 0; i < items.size(); ++i) {
        const auto o = items[i].if_object();
        if (!o || !str_is(*o, "orgId", org) || !str_is(*o, "collection", collection) ||
            !str_is(*o, "operation", operation) || !str_is(*o, "documentId", document_id) || !is_open(*o))
            continue;
        auto& item = txn->at(i).as_object();
        // Without a new payload the item keeps its old one. retryCount and createdAt also stay, so
        // a "failed" item goes back to "pending" with its count of attempts and its place in the
        // queue.
        if (payload) item["payload"] = std::move(*payload);
        item["status"] = "pending";
        item["updatedAt"] = store_util::iso_now();
        if (auto w = txn->commit(); !w) return fail(w.error());
        return item;
    }
    object item;
    item["_id"] = db::ids::make_object_id();
    item["orgId"] = org;
    item["collection"] = collection;
    item["operation"] = operation;
    item["documentId"] = document_id;
    // The member is written even without a payload, as null.
    item["payload"] = payload ? std::move(*payload) : boost::json::value(nullptr);
    item["status"] = "pending";
    item["retryCount"] = uint64_t{0};
    item["createdAt"] = store_util::iso_now();
    txn->push_back(item);
    if (auto w = txn->commit(); !w) return fail(w.error());
    return item;
}

Result<void> update_item(const fs::path& dir, std::string_view item_id, std::string_view status,
                         uint64_t retry_count, std::optional<std::string> error) {
    return update_items(dir, {{std::string(item_id), std::string(status), retry_count, std::move(error)}});
}

Result<void> update_items(const fs::path& dir, const std::vector<ItemUpdate>& updates) {
    if (updates.empty()) return {};
    // The keys are views into the strings of `updates`, which must stay unchanged while the map is
    // in use. emplace keeps the first update given for an id and ignores later ones.
    std::unordered_map<std::string_view, const ItemUpdate*> by_id;
    for (const auto& u : updates) by_id.emplace(u.item_id, &u);
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, COLLECTION);
    if (!txn) return {};  // an unreadable queue has nothing to record on
    const auto& items = txn->docs();
    const std::string now = store_util::iso_now();
    size_t found = 0;
    // Stops once as many items were found as there are distinct ids: three updates naming two ids
    // end the walk at the second match.
    for (size_t i = 0; i < items.size() && found < by_id.size(); ++i) {
        const auto o = items[i].if_object();
        if (!o) continue;
        const auto id = o->if_contains("_id");
        if (!id || !id->is_string()) continue;
        const auto u = by_id.find(id->get_string());
        if (u == by_id.end()) continue;
        ++found;
        auto& item = txn->at(i).as_object();
        item["status"] = u->second->status;
        item["retryCount"] = u->second->retry_count;
        item["lastAttemptAt"] = now;
        item["updatedAt"] = now;
        if (u->second->error) item["error"] = *u->second->error;
        else item.erase("error");  // the last member takes its place
    }
    // With no item matched there is nothing to write, so the transaction is left uncommitted.
    if (found == 0) return {};
    return txn->commit();
}

std::vector<object> pending_for_org(const fs::path& dir, std::string_view org, bool with_stale) {
    return items_of(dir, org, with_stale ? Which::open_or_stale : Which::open);
}

std::vector<object> list_for_org(const fs::path& dir, std::string_view org) { return items_of(dir, org, Which::all); }

}  // namespace syncing::queue
