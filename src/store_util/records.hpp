#pragma once
// The records kit: what every family of records (the document helpers, the school modules, the
// finance documents) does the same way when it writes one. The keys no caller may set or
// change, the stamps of a new record, and the commit that writes a change and only then hands
// it to the change hook. The families differ only in the order a record keeps its keys when
// one is removed, which they pass in.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include <boost/json.hpp>

#include "db/store.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace store_util {

// ---- the change hook --------------------------------------------------------------------------

// Where written changes go (the synchronisation queue, which start-up sets). Set once before
// the first command; while unset, changes go nowhere.
struct ChangeHook {
    void (*saved)(const std::filesystem::path& db_dir, std::string_view org, std::string_view collection,
                  const boost::json::object& doc) = nullptr;
    void (*removed)(const std::filesystem::path& db_dir, std::string_view org, std::string_view collection,
                    std::string_view id) = nullptr;
};
void set_change_hook(ChangeHook hook);

// Hands the hook a record of the organisation that is already written: saved, or removed by
// id. For work that writes several records and may take one back before it is done; every
// other write hands its records on through the commits below.
void record_saved(const AppState& app, std::string_view org, std::string_view collection,
                  const boost::json::object& doc);
void record_removed(const AppState& app, std::string_view org, std::string_view collection, std::string_view id);

// Commits the transaction; once that is written, hands the hook each record saved (or the id
// removed). A failed write hands on nothing and is the answer.
Result<void> commit_saved(const AppState& app, db::store::CollectionTxn& txn, std::string_view org,
                          std::string_view collection, const boost::json::object& saved);
Result<void> commit_saved(const AppState& app, db::store::CollectionTxn& txn, std::string_view org,
                          std::string_view collection, std::span<const boost::json::object> saved);
Result<void> commit_removed(const AppState& app, db::store::CollectionTxn& txn, std::string_view org,
                            std::string_view collection, std::string_view id);

// ---- a record by id, in its organisation ---------------------------------------------------------

// True when the document's `_id` names `id` and the document is `org`'s: another organisation's
// record is never found by an id that collides.
bool is_org_record(const boost::json::value& doc, std::string_view org, std::string_view id);
bool is_org_record(const json::doc::Value& doc, std::string_view org, std::string_view id);
// The position of the organisation's first document with this `_id`.
std::optional<size_t> find_org_record(const json::doc::List& docs, std::string_view org, std::string_view id);

// ---- keys no caller may set or change -----------------------------------------------------------

// How a family's records keep their keys when one is removed: in their order (the school
// records), or with the record's last key moved into the removed key's place, as
// boost::json::object::erase does (the finance records).
enum class KeyOrder { kept, last_fills_gap };

// Removes the key, in the family's order.
void remove_key(boost::json::object& o, std::string_view key, KeyOrder order);
// Removes each key; with last_fills_gap one after the other, in the order given.
void remove_keys(boost::json::object& o, std::span<const std::string_view> keys, KeyOrder order);
// True for a key a caller never sets or changes on a record of `org`: `_id`, `orgId`,
// `createdAt`, and a `companyId` other than `org` (the page never names the owner).
bool is_protected_key(const boost::json::key_value_pair& kv, std::string_view org);
// True for a key no patch of a shared document (one that belongs to no organisation, as the
// currencies) may set: `_id`, `orgId`, `companyId` and `createdAt`.
bool is_shared_identity_key(std::string_view key);
// Removes a `companyId` that is not `org`.
void drop_foreign_company(boost::json::object& o, std::string_view org, KeyOrder order);
// Removes the protected keys from an update's patch (with last_fills_gap: `_id`, `orgId`,
// `createdAt`, then a foreign `companyId`), then the family's own `also_protected`.
void drop_protected_keys(boost::json::object& patch, std::string_view org, KeyOrder order,
                         std::span<const std::string_view> also_protected = {});

// ---- stamps -------------------------------------------------------------------------------------

// Who created, recorded or approved a record: the signed-in user, never the page.
inline constexpr std::string_view kActorKeys[] = {"createdBy", "recordedBy", "approvedBy"};
// Each of kActorKeys that the record has becomes `user_id`.
void stamp_actors(boost::json::object& doc, std::string_view user_id);
// `_id` (a new id) and `orgId` = org, each in place when the key is there, else appended.
void stamp_owner(boost::json::object& doc, std::string_view org);
// `createdAt` and `updatedAt` = now (two readings of the clock), in place or appended.
void stamp_created(boost::json::object& doc);

}  // namespace store_util
