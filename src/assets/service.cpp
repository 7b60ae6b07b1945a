/*
 * Keeps an organisation's assets as documents of one collection. Each exported function first
 * turns the session into an OwnerContext, and from then on reads and writes under that context's
 * company_id; an organisation id sent by the caller is only checked against it. Single assets are
 * reached by id through store_util, while the tag, user, status and organisation lists run a
 * predicate through org_assets_where. Update and assignment share patch_asset, which, like
 * delete_asset, holds DB_WRITE_LOCK from the lookup to the write.
 */
#include "assets/service.hpp"

#include <mutex>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"

namespace assets::service {

namespace js = boost::json;
using admin::access::OwnerContext;

namespace {

constexpr std::string_view kModule = "assets";
constexpr std::string_view kNotFound = "Asset not found";

// The gate of every exported function here: a refusal is passed on with its own error, and on
// success company_id names the organisation for all that follows.
Result<OwnerContext> session_for_assets(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// The organisation's assets that `keep` passes, in stored order; an unreadable collection
// reads as none (the register's lists never report a read failure).
std::vector<js::object> org_assets_where(const AppState& app, std::string_view org,
                                         const std::function<bool(const json::doc::Object&)>& keep) {
    auto docs = school::common::read_org_docs_where(app, ASSETS, org, keep);
    return docs ? std::move(*docs) : std::vector<js::object>{};
}

// A template because the list predicates receive json::doc::Object, not js::object. A missing key
// or a value that is not text never matches, so a tag stored as the number 12 is not found by the
// text "12".
template <class Doc>
bool text_equals(const Doc& doc, std::string_view key, std::string_view wanted) {
    const auto v = doc.if_contains(key);
    return v && v->is_string() && v->get_string() == wanted;
}

// Writes `patch` into the organisation's asset. The lock spans the existence check and the
// write, so the asset cannot go between them.
Result<js::object> patch_asset(const AppState& app, std::string_view org, std::string_view asset_id,
                               const js::value& data, std::string_view invalid_patch) {
    std::scoped_lock whole(db::store::DB_WRITE_LOCK);
    // The lookup comes before the payload check, so a missing asset is reported as such even when
    // the patch is malformed too.
    if (!store_util::get_doc(app, ASSETS, org, asset_id)) return fail(std::string(kNotFound));
    const auto* in = data.if_object();
    if (!in) return fail(std::string(invalid_patch));
    js::object patch = *in;
    // Works on the copy, since `data` is const, and must run before the merge. Assignments pass
    // through here as well, so they rely on `assignedToUserId` not being dropped.
    school::common::drop_protected_keys(patch, org);
    return store_util::update_doc_by_id(app, ASSETS, org, asset_id, std::move(patch));
}

}  // namespace

Result<js::object> create_asset(const AppState& app, const SessionState& session, const js::value& data) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = data.if_object();
    if (!in) return fail("Invalid asset payload");
    js::object doc = *in;
    doc.erase("_id");  // the last key takes its place
    school::common::drop_untrusted_keys(doc, ctx->company_id);
    // Set after the keys are dropped, so the session's organisation replaces whatever `orgId` the
    // page sent.
    doc["orgId"] = ctx->company_id;
    return store_util::insert_org_doc(app, ASSETS, ctx->company_id, std::move(doc));
}

// An absent asset is a success holding null; only the session check produces an error.
Result<js::value> get_asset(const AppState& app, const SessionState& session, std::string_view asset_id) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto doc = store_util::get_doc(app, ASSETS, ctx->company_id, asset_id);
    if (!doc) return js::value(nullptr);
    return js::value(std::move(*doc));
}

Result<js::object> update_asset(const AppState& app, const SessionState& session, std::string_view asset_id,
                                const js::value& data) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return patch_asset(app, ctx->company_id, asset_id, data, "Invalid asset patch");
}

Result<bool> delete_asset(const AppState& app, const SessionState& session, std::string_view asset_id) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // Taken before the lookup and held until the return, so no other holder of the lock can remove
    // the asset between the check and the delete.
    std::scoped_lock whole(db::store::DB_WRITE_LOCK);
    if (!store_util::get_doc(app, ASSETS, ctx->company_id, asset_id)) return fail(std::string(kNotFound));
    return store_util::delete_doc_by_id(app, ASSETS, ctx->company_id, asset_id);
}

Result<js::object> assign_asset_to_user(const AppState& app, const SessionState& session, std::string_view asset_id,
                                        std::string_view user_id) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // The patch is built here as an object, so the invalid-patch branch cannot be reached and its
    // text is left empty.
    return patch_asset(app, ctx->company_id, asset_id, js::object{{"assignedToUserId", user_id}}, "");
}

Result<js::value> get_asset_by_tag(const AppState& app, const SessionState& session, std::string_view tag,
                                   std::string_view org_id) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    if (auto own = admin::access::check_org_arg(org_id, ctx->company_id); !own) return fail(std::move(own.error()));
    bool found = false;  // only the first match is copied
    // The predicate carries state: after the first match it turns down the rest. For tags A, B, B
    // and a search for B it answers false, true, false, so the result holds at most one document.
    auto first = org_assets_where(app, ctx->company_id, [&](const auto& d) {
        if (found || !text_equals(d, "tag", tag)) return false;
        // An assignment, not a comparison: it marks the match and returns true in one step.
        return found = true;
    });
    // Empty when no tag matched and also when the collection could not be read; both answer null.
    if (first.empty()) return js::value(nullptr);
    return js::value(std::move(first.front()));
}

Result<std::vector<js::object>> get_assets_by_org(const AppState& app, const SessionState& session,
                                                  std::string_view org_id) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    if (auto own = admin::access::check_org_arg(org_id, ctx->company_id); !own) return fail(std::move(own.error()));
    return org_assets_where(app, ctx->company_id, [](const auto&) { return true; });
}

Result<std::vector<js::object>> get_assets_by_user(const AppState& app, const SessionState& session,
                                                   std::string_view user_id) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return org_assets_where(app, ctx->company_id, [&](const auto& d) {
        const auto holder = d.if_contains("assignedToUserId");
        // A holder that yields no id compares unequal to any user id, so such an asset is left
        // out.
        return holder && db::ids::value_as_id(*holder) == user_id;
    });
}

Result<std::vector<js::object>> get_assets_by_status(const AppState& app, const SessionState& session,
                                                     std::string_view org_id, std::string_view status) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    if (auto own = admin::access::check_org_arg(org_id, ctx->company_id); !own) return fail(std::move(own.error()));
    // An asset without a `status` is not listed, even when the wanted status is empty text.
    return org_assets_where(app, ctx->company_id, [&](const auto& d) { return text_equals(d, "status", status); });
}

Result<std::vector<js::object>> get_assets_for_current_org(const AppState& app, const SessionState& session,
                                                           uint64_t limit) {
    auto ctx = session_for_assets(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = org_assets_where(app, ctx->company_id, [](const auto&) { return true; });
    // A cut list keeps the newest assets: the last entered, still in the order of entry.
    if (docs.size() > limit) docs.erase(docs.begin(), docs.end() - static_cast<std::ptrdiff_t>(limit));
    return docs;
}

}  // namespace assets::service
