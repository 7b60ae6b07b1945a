/*
 * Stores and lists user requests, free-form documents that belong to one organisation. Each public
 * call resolves the session to its organisation first and uses that company id for storage access,
 * even where the page sends an id of its own. Writes pass the page's object through guard_keys,
 * which removes or overwrites the members the page may not decide, before system values are
 * stamped on. The list calls share sorted_list and differ only in their filter or limit.
 */
#include "user_requests/service.hpp"

#include <algorithm>
#include <functional>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace user_requests::service {

namespace js = boost::json;

namespace {

constexpr std::string_view kCollection = "user_requests";
constexpr std::string_view kNotFound = "User request not found";

// A missing or non-text `createdAt` gives an empty view, which places the request last in a
// newest-first list. The view points into `d`, so it must not outlive the document.
std::string_view created_text(const js::object& d) {
    const auto* v = d.if_contains("createdAt");
    return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

// The organisation's requests that pass `keep`, newest first.
js::array sorted_list(const AppState& app, std::string_view org,
                      const std::function<bool(const js::object&)>& keep = nullptr) {
    auto docs = store_util::read_org_docs(app, kCollection, org);
    // A failed read is answered as an empty list, so the list calls report success with no
    // entries.
    if (!docs) return {};
    std::vector<js::object> kept;
    for (auto& d : *docs) {
        if (!keep || keep(d)) kept.push_back(std::move(d));
    }
    // The times are compared as text, which follows time order as long as they share one ISO
    // format, as those stamped by iso_now do. The stable sort keeps stored order among equal
    // times.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const js::object& a, const js::object& b) { return created_text(a) > created_text(b); });
    js::array out;
    out.reserve(kept.size());
    for (auto& d : kept) out.push_back(std::move(d));
    return out;
}

// Keys the page may not set: the system's own and a foreign organisation. Who acted is
// the signed-in user: the creator is stamped at creation and kept by updates, and an
// approval is the updater's.
void guard_keys(js::object& o, std::initializer_list<std::string_view> dropped, const admin::access::OwnerContext& ctx,
                bool creating) {
    for (auto key : dropped) o.erase(key);
    // A `companyId` equal to the session's organisation may stay; any other value, including one
    // that is not text, is removed.
    if (const auto* c = o.if_contains("companyId"); c && !(c->is_string() && c->get_string() == ctx.company_id))
        o.erase("companyId");
    // On creation these members are overwritten with the signed-in user's id if the page sent
    // them, but not added if it did not. On update they are removed, so the patch cannot replace
    // the stored creator.
    for (const char* key : {"createdBy", "recordedBy"}) {
        if (!creating) o.erase(key);
        else if (auto* v = o.if_contains(key)) *v = ctx.user.id;
    }
    // Whatever approver the page names, the signed-in user's id is stored; without the member no
    // approval is added.
    if (auto* v = o.if_contains("approvedBy")) *v = ctx.user.id;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

ActionResult create_user_request(const AppState& app, const SessionState& session, const js::value& data) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    if (!data.is_object()) return ActionResult::err("Invalid user request payload");
    js::object doc = data.get_object();
    // The guard must run before the stamps below. It works on a copy, because `data` is const.
    guard_keys(doc, {"_id", "requestId"}, *ctx, true);
    doc["orgId"] = ctx->company_id;
    doc["createdAt"] = store_util::iso_now();
    return ActionResult::from(store_util::insert_org_doc(app, kCollection, ctx->company_id, std::move(doc)));
}

ActionResult get_user_request(const AppState& app, const SessionState& session, std::string_view request_id) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    auto doc = store_util::get_doc(app, kCollection, ctx->company_id, request_id);
    // An unknown id is a successful answer of null here, whereas update and delete report it as an
    // error.
    if (!doc) return ActionResult::ok(nullptr);
    return ActionResult::ok(std::move(*doc));
}

ActionResult update_user_request(const AppState& app, const SessionState& session, std::string_view request_id,
                                 const js::value& data) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    // Existence is tested before the shape of the patch, so an unknown id is reported as not found
    // even when the payload is invalid too.
    if (!store_util::get_doc(app, kCollection, ctx->company_id, request_id)) return ActionResult::err(std::string(kNotFound));
    if (!data.is_object()) return ActionResult::err("Invalid user request patch");
    js::object patch = data.get_object();
    guard_keys(patch, {"_id", "orgId", "createdAt"}, *ctx, false);
    // Completing a request stamps the time once the status reads "completed" in any ASCII case,
    // such as "Completed". A `completedAt` in the patch takes precedence, even if it is null.
    if (const auto* s = patch.if_contains("status");
        s && s->is_string() && ascii_iequals(s->get_string(), "completed") && !patch.contains("completedAt"))
        patch["completedAt"] = store_util::iso_now();
    return ActionResult::from(
        store_util::update_doc_by_id(app, kCollection, ctx->company_id, request_id, std::move(patch)));
}

ActionResult delete_user_request(const AppState& app, const SessionState& session, std::string_view request_id) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    // Looking the request up within the organisation first gives another organisation's id the
    // same answer as an unknown one.
    if (!store_util::get_doc(app, kCollection, ctx->company_id, request_id)) return ActionResult::err(std::string(kNotFound));
    return ActionResult::from(store_util::delete_doc_by_id(app, kCollection, ctx->company_id, request_id));
}

ActionResult get_user_requests_for_current_org(const AppState& app, const SessionState& session, uint64_t limit) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    auto list = sorted_list(app, ctx->company_id);
    // Cutting after the sort keeps the newest: five requests with limit 2 leave the latest two,
    // and limit 0 leaves none. The cast cannot lose digits, since the limit is known to be below
    // the list's size.
    if (list.size() > limit) list.resize(static_cast<size_t>(limit));
    return ActionResult::ok(std::move(list));
}

ActionResult get_user_requests_by_org(const AppState& app, const SessionState& session, std::string_view org_id) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    // A foreign organisation is refused outright instead of being answered with an empty list.
    if (org_id != ctx->company_id) return ActionResult::err("Cannot access another organization");
    return ActionResult::ok(sorted_list(app, ctx->company_id));
}

ActionResult get_user_requests_by_status(const AppState& app, const SessionState& session, std::string_view org_id,
                                         std::string_view status) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    if (org_id != ctx->company_id) return ActionResult::err("Cannot access another organization");
    return ActionResult::ok(sorted_list(app, ctx->company_id, [&](const auto& d) {
        const auto* s = d.if_contains("status");
        // Unlike the completion test in update_user_request, this match is case-sensitive: asking
        // for "completed" does not find "Completed". Requests without a text status are left out.
        return s && s->is_string() && s->get_string() == status;
    }));
}

ActionResult get_user_requests_by_user(const AppState& app, const SessionState& session, std::string_view user_id) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    return ActionResult::ok(sorted_list(app, ctx->company_id, [&](const auto& d) {
        const auto* u = d.if_contains("userId");
        // The stored member goes through value_as_id before the comparison, so no test for text is
        // made here; a request without `userId` does not match.
        return u && db::ids::value_as_id(*u) == user_id;
    }));
}

}  // namespace user_requests::service
