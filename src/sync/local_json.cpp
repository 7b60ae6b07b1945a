#include "sync/local_json.hpp"

#include <algorithm>
#include <cstdint>

#include "admin/rights.hpp"
#include "database/settings.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"

namespace syncing::engine {

namespace js = boost::json;

namespace {

constexpr std::string_view kForeign = "Cannot access another organization";

js::array org_docs(const std::filesystem::path& db_dir, std::string_view collection, std::string_view org) {
    js::array out;
    auto docs = db::store::read_shared(db_dir, db::store::DB_NAME, collection);
    if (!docs) return out;
    for (const auto& d : **docs) {
        if (admin::access::owned_by_org(collection, d, org)) out.push_back(d);
    }
    return out;
}

bool is_store_collection(std::string_view name) {
    const auto& all = db::collections::STORE_COLLECTIONS;
    return std::find(all.begin(), all.end(), name) != all.end();
}

// "_id" when present, else "id"; nullptr for a document without either.
const js::value* identity(const js::value& doc) {
    const auto* o = doc.if_object();
    if (!o) return nullptr;
    if (const auto* id = o->if_contains("_id")) return id;
    return o->if_contains("id");
}

bool same_identity(const js::value& doc, const js::value& ident) {
    const auto* o = doc.if_object();
    if (!o) return false;
    const auto* id = o->if_contains("_id");
    if (id && *id == ident) return true;
    const auto* plain = o->if_contains("id");
    return plain && *plain == ident;
}

}  // namespace

js::object export_local_json(const std::filesystem::path& db_dir, std::string_view org) {
    js::object out;
    for (auto name : db::collections::SYNCED_COLLECTIONS) out[name] = org_docs(db_dir, name, org);
    out[database::settings::COLLECTION] = org_docs(db_dir, database::settings::COLLECTION, org);
    return out;
}

Result<js::object> import_local_json(const std::filesystem::path& db_dir, std::string_view org,
                                     const js::value& payload) {
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid import payload");

    // Every document that would be written must be the organisation's, checked before the
    // first write; the walk stops where the import itself would stop.
    for (const auto& [key, value] : *in) {
        const auto* list = value.if_array();
        if (!list) break;
        if (!is_store_collection(key)) continue;
        for (const auto& el : *list) {
            if (identity(el) && !admin::access::owned_by_org(key, el, org)) return fail(std::string(kForeign));
        }
    }

    uint64_t count = 0;
    for (const auto& [key, value] : *in) {
        const auto* list = value.if_array();
        if (!list) return fail("Invalid array for " + std::string(key));
        if (!is_store_collection(key)) continue;
        auto txn = db::store::CollectionTxn::open(db_dir, db::store::DB_NAME, key);
        if (!txn) return fail(txn.error());
        auto& docs = txn->edit();
        for (const auto& el : *list) {
            const auto* ident = identity(el);
            if (!ident) continue;
            auto found = std::find_if(docs.begin(), docs.end(), [&](const js::value& d) {
                return admin::access::owned_by_org(key, d, org) && same_identity(d, *ident);
            });
            if (found != docs.end()) {
                *found = el;
            } else {
                docs.push_back(el);
            }
            ++count;
        }
        if (auto w = txn->commit(); !w) return fail(w.error());
    }
    return js::object{{"imported", count}};
}

}  // namespace syncing::engine
