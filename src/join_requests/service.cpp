/*
 * Stores requests to join an organisation, takes in those made elsewhere and lists them. Both
 * writers open `join_requests` first, look for a matching request while holding it, and then
 * commit, so the check and the write see the same documents. A request is recognised by
 * organisation, user and status together. Expected refusals come back as ActionResult::err, while
 * a missing session or a failing store fails the Result itself.
 */
#include "join_requests/service.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "access/session_user.hpp"
#include "db/ids.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace join_requests::service {

namespace js = boost::json;
using db::ids::org_id_matches;

namespace {

// False when the key is missing or holds something other than text. A template, because it is
// given the document views of both the open collection and its edited list.
template <class Doc>
bool text_is(const Doc& o, std::string_view key, std::string_view s) {
    const auto v = o.if_contains(key);
    return v && v->is_string() && v->get_string() == s;
}

// The time-text form of `requestedAt` in ms; 0 for any other form.
int64_t requested_ms(const js::value& doc) {
    const auto* v = doc.get_object().if_contains("requestedAt");
    if (!v || !v->is_string()) return 0;
    return store_util::parse_iso_ms(v->get_string()).value_or(0);
}

// Any status outside the three becomes "pending", so "done" or an empty text waits for the owner's
// decision. The view returned may point into `s`, which must outlive it.
std::string_view kept_status(std::string_view s) {
    return s == "approved" || s == "rejected" || s == "pending" ? s : std::string_view("pending");
}

}  // namespace

Result<ActionResult> create_join_request(const AppState& app, const SessionState& session, std::string_view org_id,
                                         std::string_view user_name) {
    auto user = auth::session::get_current_user(app, session);
    if (!user) return fail("Not signed in");
    {
        auto orgs = store_util::read_shared(app, "orgs");
        if (!orgs) return fail(std::move(orgs.error()));
        // The placeholder shown for "no organisation" names none.
        if (org_id == auth::models::kPlaceholderCompanyId || !db::ids::find_doc_by_id(**orgs, org_id))
            return ActionResult::err("Company not found");
    }
    auto txn = store_util::open_collection(app, "join_requests");
    if (!txn) return fail(std::move(txn.error()));
    for (const auto& d : txn->docs()) {
        // Tested before get_object, so only documents that match the organisation are read
        // further.
        if (!org_id_matches(d, org_id)) continue;
        const auto& r = d.get_object();
        // Only a pending request stands in the way; after a rejection the same person may ask
        // again.
        if (text_is(r, "userId", user->id) && text_is(r, "status", "pending"))
            return ActionResult::err("You already have a pending request for this company");
    }
    if (auto users = store_util::read_shared(app, "users")) {
        for (const auto& d : **users) {
            if (org_id_matches(d, org_id) && db::ids::member_id_matches(d, user->id))
                return ActionResult::err("You are already a member of this company");
        }
    }
    js::object request{{"_id", db::ids::make_object_id()},
                       {"orgId", org_id},
                       {"userId", user->id},
                       {"userEmail", user->email},
                       {"userName", user_name},
                       {"status", "pending"},
                       {"requestedAt", store_util::iso_now()}};
    // Added as a copy, because the same object is moved into the answer once the commit has
    // succeeded.
    txn->push_back(request);
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return ActionResult::ok(std::move(request));
}

Result<ActionResult> import_offline_join_requests(const AppState& app, const SessionState& session,
                                                  const std::vector<OfflineJoinRequestInput>& requests) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    const std::string& company = owner->company_id;
    // Answered before the collection is opened, so an empty import writes nothing.
    if (requests.empty()) return ActionResult::ok(js::object{{"imported", 0}});
    auto txn = store_util::open_collection(app, "join_requests");
    if (!txn) return fail(std::move(txn.error()));
    auto& docs = txn->edit();
    int64_t imported = 0;
    for (const auto& in : requests) {
        // Requests for other organisations are passed over without an error and are missing from
        // the count.
        if (in.companyId != company) continue;
        const std::string_view status = kept_status(in.status);
        // The search runs over the list being added to, so repeats within one import are caught
        // too: two "pending" entries of one user store one request, while a "pending" and an
        // "approved" store two. The status compared is the one kept_status gave, the same that is
        // stored.
        const bool known = std::any_of(docs.begin(), docs.end(), [&](const auto& d) {
            return org_id_matches(d, company) && text_is(d.get_object(), "userId", in.userId) &&
                   text_is(d.get_object(), "status", status);
        });
        if (known) continue;
        // A time of 0 or below becomes the present, so the request does not sort as one from 1970.
        const int64_t at = in.requestedAt >= 1 ? in.requestedAt : store_util::now_ms();
        docs.push_back(js::object{{"_id", db::ids::make_object_id()},
                                  {"orgId", company},
                                  {"userId", in.userId},
                                  {"userEmail", in.userEmail},
                                  {"userName", in.userName},
                                  {"status", status},
                                  {"requestedAt", store_util::ms_to_iso(at)}});
        ++imported;
    }
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return ActionResult::ok(js::object{{"imported", imported}});
}

Result<ActionResult> get_join_requests_for_current_org(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    js::array mine;
    if (auto requests = store_util::read_shared(app, "join_requests")) {
        for (const auto& d : **requests) {
            if (org_id_matches(d, ctx->company_id)) mine.push_back(d.json());
        }
    }
    // A request whose time cannot be read counts as 0 and so comes after those with a time past
    // the epoch: 2000, 1000, then 0.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const js::value& a, const js::value& b) { return requested_ms(a) > requested_ms(b); });
    return ActionResult::ok(std::move(mine));
}

}  // namespace join_requests::service
