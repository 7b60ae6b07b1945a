/*
 * Reads and replaces one organisation's documents inside a collection that several organisations
 * share. Reading filters a shared snapshot, while writing edits the list in a transaction that
 * ends with the commit.
 */
#include "repositories/local.hpp"

#include <algorithm>

#include "db/ids.hpp"
#include "db/store.hpp"

namespace repositories::local {

Result<std::vector<boost::json::object>> LocalRepository::read_all(const std::filesystem::path& dir,
                                                                   std::string_view org) const {
    auto snap = db::store::read_shared(dir, db::store::DB_NAME, collection);
    if (!snap) return fail(snap.error());
    std::vector<boost::json::object> out;
    // Only matching documents are converted to JSON, so the others cost just the id test.
    for (const auto& d : **snap)
        if (db::ids::org_id_matches(d, org)) out.push_back(d.get_object().json());
    return out;
}

Result<void> LocalRepository::write_all(const std::filesystem::path& dir, std::string_view org,
                                        const std::vector<boost::json::object>& docs) const {
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
    if (!txn) return fail(txn.error());
    auto& list = txn->edit();
    // With A1, B1, A2 stored and A3 given for organisation A, the list becomes B1, A3; empty
    // `docs` just removes A's documents.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& d) { return db::ids::org_id_matches(d, org); }),
               list.end());
    // The documents go in as given, without a check that they carry `org`.
    for (const auto& d : docs) list.push_back(d);
    return txn->commit();
}

}  // namespace repositories::local
