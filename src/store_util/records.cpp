/*
 * Commits record changes and then reports them, and guards the keys that tie a record to its
 * organisation. The commit functions write the transaction first and call the process-wide hook
 * only after that succeeds, so a listener does not hear of a change that failed to reach the
 * store. The key functions share one rule for foreign company ids and two ways of removing keys,
 * chosen by KeyOrder. The stamps edit a record in memory; the caller still has to commit it.
 */
#include "store_util/records.hpp"

#include <algorithm>

#include "db/ids.hpp"
#include "store_util/time.hpp"

namespace store_util {

namespace {

// No lock guards it, so it has to be set before other threads start reading it. Both pointers
// start null, and each is tested on its own before its call.
constinit ChangeHook g_hook;

bool is_listed(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Rebuilds the object without the keys `drop` names, the others in their order; untouched
// when there is none to drop.
template <class Drop>
void drop_kept_order(boost::json::object& o, Drop drop) {
    if (std::none_of(o.begin(), o.end(), drop)) return;
    boost::json::object kept;
    kept.reserve(o.size());
    // drop may look at the value as well as the key, so it runs before the value is moved out.
    for (auto& kv : o)
        if (!drop(kv)) kept.emplace(kv.key(), std::move(kv.value()));
    o = std::move(kept);
}

// A companyId that is not a string, such as null or 7, counts as foreign too.
bool is_foreign_company(const boost::json::key_value_pair& kv, std::string_view org) {
    return kv.key() == "companyId" && !(kv.value().is_string() && kv.value().get_string() == org);
}

constexpr std::string_view kIdentityKeys[] = {"_id", "orgId", "createdAt"};

}  // namespace

// ---- the change hook --------------------------------------------------------------------------

void set_change_hook(ChangeHook hook) { g_hook = hook; }

void record_saved(const AppState& app, std::string_view org, std::string_view collection,
                  const boost::json::object& doc) {
    if (g_hook.saved) g_hook.saved(app.db_dir(), org, collection, doc);
}

void record_removed(const AppState& app, std::string_view org, std::string_view collection, std::string_view id) {
    if (g_hook.removed) g_hook.removed(app.db_dir(), org, collection, id);
}

Result<void> commit_saved(const AppState& app, db::store::CollectionTxn& txn, std::string_view org,
                          std::string_view collection, const boost::json::object& saved) {
    return commit_saved(app, txn, org, collection, std::span(&saved, 1));
}

Result<void> commit_saved(const AppState& app, db::store::CollectionTxn& txn, std::string_view org,
                          std::string_view collection, std::span<const boost::json::object> saved) {
    // A failed commit returns before the loop, so the hook hears of none of the documents; an
    // empty span still commits.
    if (auto w = txn.commit(); !w) return w;
    for (const auto& doc : saved) record_saved(app, org, collection, doc);
    return {};
}

Result<void> commit_removed(const AppState& app, db::store::CollectionTxn& txn, std::string_view org,
                            std::string_view collection, std::string_view id) {
    if (auto w = txn.commit(); !w) return w;
    record_removed(app, org, collection, id);
    return {};
}

// ---- a record by id, in its organisation ---------------------------------------------------------

bool is_org_record(const boost::json::value& doc, std::string_view org, std::string_view id) {
    return db::ids::id_matches(doc, id) && db::ids::org_id_matches(doc, org);
}

bool is_org_record(const json::doc::Value& doc, std::string_view org, std::string_view id) {
    return db::ids::id_matches(doc, id) && db::ids::org_id_matches(doc, org);
}

// Walks the list from the front, so the cost grows with its length and the lowest position wins
// among duplicates.
std::optional<size_t> find_org_record(const json::doc::List& docs, std::string_view org, std::string_view id) {
    for (size_t i = 0; i < docs.size(); ++i)
        if (is_org_record(docs[i], org, id)) return i;
    return std::nullopt;
}

// ---- keys no caller may set or change -----------------------------------------------------------

void remove_key(boost::json::object& o, std::string_view key, KeyOrder order) {
    remove_keys(o, std::span(&key, 1), order);
}

void remove_keys(boost::json::object& o, std::span<const std::string_view> keys, KeyOrder order) {
    if (order == KeyOrder::kept) {
        drop_kept_order(o, [&](const boost::json::key_value_pair& kv) { return is_listed(kv.key(), keys); });
        return;
    }
    // Each erase moves the last key, so the sequence shapes the result: from a, b, c, d, removing
    // a then b leaves d, c, while b then a leaves c, d. An absent key is skipped.
    for (auto key : keys)
        if (auto it = o.find(key); it != o.end()) o.erase(it);
}

bool is_protected_key(const boost::json::key_value_pair& kv, std::string_view org) {
    return is_listed(kv.key(), kIdentityKeys) || is_foreign_company(kv, org);
}

bool is_shared_identity_key(std::string_view key) { return key == "companyId" || is_listed(key, kIdentityKeys); }

void drop_foreign_company(boost::json::object& o, std::string_view org, KeyOrder order) {
    if (auto it = o.find("companyId"); it != o.end() && is_foreign_company(*it, org)) remove_key(o, "companyId", order);
}

void drop_protected_keys(boost::json::object& patch, std::string_view org, KeyOrder order,
                         std::span<const std::string_view> also_protected) {
    if (order == KeyOrder::kept) {
        // One predicate covers all the keys, so the object is rebuilt at most once.
        drop_kept_order(patch, [&](const boost::json::key_value_pair& kv) {
            return is_protected_key(kv, org) || is_listed(kv.key(), also_protected);
        });
        return;
    }
    remove_keys(patch, kIdentityKeys, order);
    drop_foreign_company(patch, org, order);
    remove_keys(patch, also_protected, order);
}

// ---- stamps -------------------------------------------------------------------------------------

void stamp_actors(boost::json::object& doc, std::string_view user_id) {
    for (auto key : kActorKeys)
        if (auto* v = doc.if_contains(key)) *v = user_id;
}

void stamp_owner(boost::json::object& doc, std::string_view org) {
    doc["_id"] = db::ids::make_object_id();
    doc["orgId"] = org;
}

void stamp_created(boost::json::object& doc) {
    // The two texts can differ when a second turns between the readings, so equal stamps cannot be
    // taken for granted on a new record.
    doc["createdAt"] = iso_now();
    doc["updatedAt"] = iso_now();
}

}  // namespace store_util
