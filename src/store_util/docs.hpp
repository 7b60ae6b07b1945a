#pragma once
// Organisation-scoped document helpers over the local store. Each is one read-change-write
// of a whole collection under one CollectionTxn; the writing ones commit through the records
// kit, which hands the change to the change hook once it is written. By-id operations match
// the id and the organisation: a document of another organisation is not found even when
// the ids collide.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "db/store.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace store_util {

// A read-change-write of one collection of the app's store (services that need more than
// the helpers below hold one of these from their read to their write).
Result<db::store::CollectionTxn> open_collection(const AppState& app, std::string_view collection);
// The whole collection without a copy, for reading only.
Result<db::store::Snapshot> read_shared(const AppState& app, std::string_view collection);
// The collection's window (db::store::Window): the documents its rule picks and its figures.
Result<std::shared_ptr<const db::store::Window>> read_window(const AppState& app, std::string_view collection);
// The collection's version (CollectionTxn::version), none when it cannot be opened: taken before
// a read, it tells whether something worked out from that read still stands.
std::optional<uint64_t> collection_version(const AppState& app, std::string_view collection);

// Whether every document of the list is the organisation's by its `orgId` (found through the
// index of orgId, without a look at each): then a figure over the organisation's documents needs
// no test of each.
bool only_of_org(const json::doc::List& docs, std::string_view org);
// How many of the list's documents are the organisation's (db::ids::org_id_matches), counted
// through the indexes of orgId and companyId.
size_t count_org_docs(const json::doc::List& docs, std::string_view org);
// The positions worth a look in a collection, ascending, found through its indexes; none for
// every document.
using Narrow = std::function<std::optional<std::vector<size_t>>(const json::doc::List&)>;
// Hands each of the organisation's documents that `narrow` picks to `visit`, read in place, in
// stored order (a window of a large collection); the store's error when it cannot be read.
Result<void> for_each_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                              const Narrow& narrow, const std::function<void(const json::doc::Object&)>& visit);
// The organisation's documents of a collection read with read_shared, in place and in file
// order: valid while the snapshot is held.
std::vector<json::doc::Object> org_docs_in(const db::store::Snapshot& snap, std::string_view org);
// The organisation's documents, in file order.
Result<std::vector<boost::json::object>> read_org_docs(const AppState& app, std::string_view collection,
                                                       std::string_view org);
// Stores a new document: `_id` new, `orgId` = org, `createdAt` = now unless present; the file
// then lists the other organisations' documents, then org's, the new one last.
Result<boost::json::object> insert_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           boost::json::object doc);
// The same for several documents in one write (batch work): the stored documents, in order.
Result<std::vector<boost::json::object>> insert_org_docs(const AppState& app, std::string_view collection,
                                                         std::string_view org, std::vector<boost::json::object> docs);
inline constexpr std::string_view kDocNotFound = "Document not found";
// A copy of the organisation's first document with this `_id`, or `not_found` (a module
// names its own record).
Result<boost::json::object> get_doc(const AppState& app, std::string_view collection, std::string_view org,
                                    std::string_view id, std::string_view not_found = kDocNotFound);
// Sets every member of `patch` on the organisation's document with this `_id` (shallow, no
// key protected, no `updatedAt` added); the updated document, or `not_found`.
Result<boost::json::object> update_doc_by_id(const AppState& app, std::string_view collection, std::string_view org,
                                             std::string_view id, boost::json::object patch,
                                             std::string_view not_found = kDocNotFound);
// Removes the organisation's documents with this `_id`; false (nothing written) when none.
Result<bool> delete_doc_by_id(const AppState& app, std::string_view collection, std::string_view org,
                              std::string_view id);

// The failed ActionResult with `message` (the same as ActionResult::err).
inline ActionResult action_err(std::string message) { return ActionResult::err(std::move(message)); }

}  // namespace store_util
