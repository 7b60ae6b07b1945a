#include "store_util/docs.hpp"

#include <algorithm>
#include <optional>

#include "access/matching.hpp"
#include "auth/models.hpp"
#include "repositories/local.hpp"
#include "store_util/time.hpp"
#include "sync/hooks.hpp"

namespace store_util {

using admin::access::id_matches;
using admin::access::org_id_matches;

namespace {
constexpr std::string_view kNotFound = "Document not found";

bool belongs(const boost::json::value& doc, std::string_view org, std::string_view id) {
    return id_matches(doc, id) && org_id_matches(doc, org);
}
}  // namespace

Result<db::store::CollectionTxn> open_collection(const AppState& app, std::string_view collection) {
    return db::store::CollectionTxn::open(app.db_dir(), db::store::DB_NAME, collection);
}

Result<db::store::Snapshot> read_shared(const AppState& app, std::string_view collection) {
    return db::store::read_shared(app.db_dir(), db::store::DB_NAME, collection);
}

Result<std::vector<boost::json::object>> read_org_docs(const AppState& app, std::string_view collection,
                                                       std::string_view org) {
    return repositories::local::LocalRepository(std::string(collection)).read_all(app.db_dir(), org);
}

Result<boost::json::object> insert_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           boost::json::object doc) {
    std::vector<boost::json::object> one;
    one.push_back(std::move(doc));
    auto stored = insert_org_docs(app, collection, org, std::move(one));
    if (!stored) return fail(std::move(stored.error()));
    return std::move(stored->front());
}

Result<std::vector<boost::json::object>> insert_org_docs(const AppState& app, std::string_view collection,
                                                         std::string_view org, std::vector<boost::json::object> docs) {
    for (auto& doc : docs) {
        doc["_id"] = auth::models::make_object_id();
        doc["orgId"] = org;
        if (!doc.contains("createdAt")) doc["createdAt"] = iso_now();
    }
    if (docs.empty()) return docs;
    {
        auto txn = open_collection(app, collection);
        if (!txn) return fail(txn.error());
        // The organisation's documents move behind everyone else's, in their order.
        auto theirs = [&](const boost::json::value& d) { return !org_id_matches(d, org); };
        const auto& list = txn->docs();
        if (!std::is_partitioned(list.begin(), list.end(), theirs)) {
            auto& all = txn->edit();
            std::stable_partition(all.begin(), all.end(), theirs);
            all.reserve(all.size() + docs.size());
            for (const auto& doc : docs) all.push_back(doc);
        } else {
            for (const auto& doc : docs) txn->push_back(doc);
        }
        if (auto w = txn->commit(); !w) return fail(w.error());
    }
    for (const auto& doc : docs) syncing::hooks::maybe_enqueue_upsert(app.db_dir(), org, collection, doc);
    return docs;
}

Result<boost::json::object> get_doc(const AppState& app, std::string_view collection, std::string_view org,
                                    std::string_view id) {
    auto snap = read_shared(app, collection);
    if (!snap) return fail(snap.error());
    for (const auto& d : **snap)
        if (belongs(d, org, id)) return d.get_object();
    return fail(std::string(kNotFound));
}

Result<boost::json::object> update_doc_by_id(const AppState& app, std::string_view collection, std::string_view org,
                                             std::string_view id, boost::json::object patch) {
    boost::json::object updated;
    {
        auto txn = open_collection(app, collection);
        if (!txn) return fail(txn.error());
        const auto& docs = txn->docs();
        auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return belongs(d, org, id); });
        if (it == docs.end()) return fail(std::string(kNotFound));
        auto& doc = txn->at(static_cast<size_t>(it - docs.begin())).as_object();
        for (auto& kv : patch) doc[kv.key()] = std::move(kv.value());
        if (auto w = txn->commit(); !w) return fail(w.error());
        updated = doc;
    }
    if (const auto* owner = updated.if_contains("orgId"); owner && owner->is_string())
        syncing::hooks::maybe_enqueue_upsert(app.db_dir(), owner->get_string(), collection, updated);
    return updated;
}

Result<bool> delete_doc_by_id(const AppState& app, std::string_view collection, std::string_view org,
                              std::string_view id) {
    std::optional<std::string> owner;  // the first removed document's text orgId
    {
        auto txn = open_collection(app, collection);
        if (!txn) return fail(txn.error());
        const auto& docs = txn->docs();
        auto first = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return belongs(d, org, id); });
        if (first == docs.end()) return false;
        if (const auto* o = first->get_object().if_contains("orgId"); o && o->is_string()) owner = std::string(o->get_string());
        txn->erase_if([&](const boost::json::value& d) { return belongs(d, org, id); });
        if (auto w = txn->commit(); !w) return fail(w.error());
    }
    if (owner) syncing::hooks::maybe_enqueue_delete(app.db_dir(), *owner, collection, id);
    return true;
}

}  // namespace store_util
