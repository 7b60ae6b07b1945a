/*
 * Reads and writes one organisation's JSON documents in collections that may also hold those of
 * others. Lookups work on a shared snapshot or go through the local repository, while changes open
 * a transaction on the collection, edit its list and commit. Inserts, and updates and deletions
 * whose record has a text orgId, commit through commit_saved or commit_removed, which also take
 * the organisation and collection. An early return before the commit reports a store error or a
 * missing record to the caller.
 */
#include "store_util/docs.hpp"

#include <algorithm>
#include <optional>

#include "db/ids.hpp"
#include "json/fields.hpp"
#include "repositories/local.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace store_util {

using db::ids::org_id_matches;

Result<db::store::CollectionTxn> open_collection(const AppState& app, std::string_view collection) {
    return db::store::CollectionTxn::open(app.db_dir(), db::store::DB_NAME, collection);
}

Result<db::store::Snapshot> read_shared(const AppState& app, std::string_view collection) {
    return db::store::read_shared(app.db_dir(), db::store::DB_NAME, collection);
}

Result<std::shared_ptr<const db::store::Window>> read_window(const AppState& app, std::string_view collection) {
    return db::store::read_window(app.db_dir(), db::store::DB_NAME, collection);
}

// A failure to open the collection comes back as nullopt, so the caller learns that there is no
// version but not why. The transaction is opened just to read the number and is never committed.
std::optional<uint64_t> collection_version(const AppState& app, std::string_view collection) {
    auto txn = open_collection(app, collection);
    if (!txn) return std::nullopt;
    return txn->version();
}

// Also true for an empty list, since 0 == 0.
bool only_of_org(const json::doc::List& docs, std::string_view org) { return docs.count_where("orgId", org) == docs.size(); }

size_t count_org_docs(const json::doc::List& docs, std::string_view org) {
    size_t n = docs.count_where("orgId", org);
    // A document is also the organisation's by its companyId text, unless its orgId said so already.
    for (size_t i : docs.where("companyId", org, json::doc::as_text)) {
        // Keeps a document that matches on both fields from counting twice. For org A and the
        // documents {orgId A}, {orgId A, companyId A}, {companyId A} and {orgId B, companyId A},
        // the first count gives 2 and this loop adds the last two, making 4.
        const auto id = json::member(docs[i].get_object(), "orgId");
        if (!id || db::ids::value_as_id(*id) != org) ++n;
    }
    return n;
}

// `narrow` may return positions of candidates, or nothing to have the whole collection scanned.
// Each candidate is checked again before `visit`, so it may offer too many positions, but a
// document it leaves out is never visited.
Result<void> for_each_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                              const Narrow& narrow, const std::function<void(const json::doc::Object&)>& visit) {
    auto snap = read_shared(app, collection);
    if (!snap) return fail(std::move(snap.error()));
    const auto& docs = **snap;
    auto look_at = [&](const json::doc::Value& d) {
        if (d.is_object() && org_id_matches(d, org)) visit(d.get_object());
    };
    if (auto only = narrow(docs)) {
        for (size_t i : *only) look_at(docs[i]);
    } else {
        for (const auto& d : docs) look_at(d);
    }
    return {};
}

// Copies the matching documents out in collection order, so the result does not depend on the
// snapshot staying alive.
std::vector<json::doc::Object> org_docs_in(const db::store::Snapshot& snap, std::string_view org) {
    std::vector<json::doc::Object> out;
    for (const auto& d : *snap)
        if (db::ids::org_id_matches(d, org)) out.push_back(d.get_object());
    return out;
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
    // One document went in and insert_org_docs returns the list it was given, so front() exists
    // here.
    return std::move(stored->front());
}

Result<std::vector<boost::json::object>> insert_org_docs(const AppState& app, std::string_view collection,
                                                         std::string_view org, std::vector<boost::json::object> docs) {
    for (auto& doc : docs) {
        stamp_owner(doc, org);
        // An existing createdAt is kept, even when its value is null.
        if (!doc.contains("createdAt")) doc["createdAt"] = iso_now();
    }
    // An empty batch succeeds without opening the collection.
    if (docs.empty()) return docs;
    {
        auto txn = open_collection(app, collection);
        if (!txn) return fail(txn.error());
        // The organisation's documents move behind everyone else's, in their order.
        auto theirs = [&](const auto& d) { return !org_id_matches(d, org); };
        const auto& list = txn->docs();
        // A collection of the organisation's documents alone (the usual one) is in order without a
        // look at each of them.
        if (!only_of_org(list, org) && !std::is_partitioned(list.begin(), list.end(), theirs)) {
            auto& all = txn->edit();
            // The stable partition keeps the relative order within both groups. Inserting A3 for
            // org A into [A1, B1, A2, C1] gives [B1, C1, A1, A2] here and [B1, C1, A1, A2, A3]
            // after the loop below.
            std::stable_partition(all.begin(), all.end(), theirs);
            all.reserve(all.size() + docs.size());
            for (const auto& doc : docs) all.push_back(doc);
        } else {
            // Copied, not moved, because `docs` is still needed for commit_saved and as the return
            // value.
            for (const auto& doc : docs) txn->push_back(doc);
        }
        if (auto w = commit_saved(app, *txn, org, collection, docs); !w) return fail(w.error());
    }
    return docs;
}

Result<boost::json::object> get_doc(const AppState& app, std::string_view collection, std::string_view org,
                                    std::string_view id, std::string_view not_found) {
    auto snap = read_shared(app, collection);
    if (!snap) return fail(snap.error());
    auto at = find_org_record(**snap, org, id);
    if (!at) return fail(std::string(not_found));
    // The position is valid only for the snapshot it was found in, so both steps use the same
    // `snap`.
    return (**snap)[*at].get_object().json();
}

Result<boost::json::object> update_doc_by_id(const AppState& app, std::string_view collection, std::string_view org,
                                             std::string_view id, boost::json::object patch,
                                             std::string_view not_found) {
    boost::json::object updated;
    {
        auto txn = open_collection(app, collection);
        if (!txn) return fail(txn.error());
        auto at = find_org_record(txn->docs(), org, id);
        if (!at) return fail(std::string(not_found));
        auto& doc = txn->at(*at).as_object();
        // Merges top-level fields only: patching {a: 1, b: {x: 1}} with {b: {y: 2}} gives {a: 1,
        // b: {y: 2}}. A null in the patch is stored as null and does not remove the field.
        for (auto& kv : patch) doc[kv.key()] = std::move(kv.value());
        // Copied after the merge, so an orgId in the patch decides which organisation the commit
        // below names.
        updated = doc;
        // The change is handed on under the organisation the record itself names in text.
        const auto* owner = updated.if_contains("orgId");
        if (!owner || !owner->is_string()) {
            if (auto w = txn->commit(); !w) return fail(w.error());
        } else if (auto w = commit_saved(app, *txn, owner->get_string(), collection, updated); !w) {
            return fail(w.error());
        }
    }
    return updated;
}

Result<bool> delete_doc_by_id(const AppState& app, std::string_view collection, std::string_view org,
                              std::string_view id) {
    auto txn = open_collection(app, collection);
    if (!txn) return fail(txn.error());
    auto first = find_org_record(txn->docs(), org, id);
    // Nothing matched, which is reported as false and not as an error, and nothing is committed.
    if (!first) return false;
    // The deletion is handed on under the first removed document's text orgId.
    std::optional<std::string> owner;
    if (auto o = txn->docs()[*first].get_object().if_contains("orgId"); o && o->is_string())
        owner = std::string(o->get_string());
    // Removes every record that matches, not just the first. The owner was copied into its own
    // string beforehand because the erased document can no longer be read.
    txn->erase_if([&](const json::doc::Value& d) { return is_org_record(d, org, id); });
    auto w = owner ? commit_removed(app, *txn, *owner, collection, id) : txn->commit();
    if (!w) return fail(w.error());
    return true;
}

}  // namespace store_util
