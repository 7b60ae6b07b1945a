#include "sync/queue.hpp"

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

enum class Which { all, open, open_or_stale };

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
    for (size_t i = 0; i < items.size(); ++i) {
        const auto o = items[i].if_object();
        if (!o || !str_is(*o, "orgId", org) || !str_is(*o, "collection", collection) ||
            !str_is(*o, "operation", operation) || !str_is(*o, "documentId", document_id) || !is_open(*o))
            continue;
        auto& item = txn->at(i).as_object();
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
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, COLLECTION);
    if (!txn) return {};  // an unreadable queue has nothing to record on
    const auto& items = txn->docs();
    for (size_t i = 0; i < items.size(); ++i) {
        const auto o = items[i].if_object();
        if (!o || !str_is(*o, "_id", item_id)) continue;
        auto& item = txn->at(i).as_object();
        item["status"] = status;
        item["retryCount"] = retry_count;
        item["lastAttemptAt"] = store_util::iso_now();
        item["updatedAt"] = store_util::iso_now();
        if (error) item["error"] = *error;
        else item.erase("error");  // the last member takes its place
        return txn->commit();
    }
    return {};
}

std::vector<object> pending_for_org(const fs::path& dir, std::string_view org, bool with_stale) {
    return items_of(dir, org, with_stale ? Which::open_or_stale : Which::open);
}

std::vector<object> list_for_org(const fs::path& dir, std::string_view org) { return items_of(dir, org, Which::all); }

}  // namespace syncing::queue
