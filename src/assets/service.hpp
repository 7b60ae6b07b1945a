#pragma once
// The asset register: an organisation's equipment as documents of `assets`, stored as the
// page sends them apart from the few keys the register owns (`_id`, `orgId`, `createdAt`,
// `assignedToUserId`). Every function checks module "assets" first and serves only the
// session's organisation; the lists keep stored order (the order of entry).
#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace assets::service {

inline constexpr std::string_view ASSETS = "assets";
// What the register's list answers when the page names no limit.
inline constexpr uint64_t kDefaultLimit = 500;

// Registers an asset as sent (its `_id` new, `orgId` the session's); the stored document.
Result<boost::json::object> create_asset(const AppState& app, const SessionState& session,
                                         const boost::json::value& data);
// The organisation's asset with this id, or null.
Result<boost::json::value> get_asset(const AppState& app, const SessionState& session, std::string_view asset_id);
// Sets the patch's keys on the asset (identity keys excepted); the merged document.
Result<boost::json::object> update_asset(const AppState& app, const SessionState& session, std::string_view asset_id,
                                         const boost::json::value& data);
// Removes the asset; whether a document went.
Result<bool> delete_asset(const AppState& app, const SessionState& session, std::string_view asset_id);
// Records who holds the asset (`assignedToUserId`, the id as given); the merged document.
Result<boost::json::object> assign_asset_to_user(const AppState& app, const SessionState& session,
                                                 std::string_view asset_id, std::string_view user_id);
// The organisation's first asset whose `tag` is exactly `tag`, or null.
Result<boost::json::value> get_asset_by_tag(const AppState& app, const SessionState& session, std::string_view tag,
                                            std::string_view org_id);
// Every asset of the organisation named (it must be the session's).
Result<std::vector<boost::json::object>> get_assets_by_org(const AppState& app, const SessionState& session,
                                                           std::string_view org_id);
// The organisation's assets held by this user (`assignedToUserId` as text or {"$oid"}).
Result<std::vector<boost::json::object>> get_assets_by_user(const AppState& app, const SessionState& session,
                                                            std::string_view user_id);
// The organisation's assets whose `status` is exactly `status`.
Result<std::vector<boost::json::object>> get_assets_by_status(const AppState& app, const SessionState& session,
                                                              std::string_view org_id, std::string_view status);
// The organisation's newest `limit` assets, in stored order.
Result<std::vector<boost::json::object>> get_assets_for_current_org(const AppState& app, const SessionState& session,
                                                                    uint64_t limit);

}  // namespace assets::service
