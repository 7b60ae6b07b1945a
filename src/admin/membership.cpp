/*
 * Keeps the three records of a member in step: the join request in `join_requests`, the document
 * in `users` and the account under `secrets_dir()`. The owner's actions start with
 * `require_owner`, which yields the company every later test compares with, while the two list
 * functions take the company from their caller. Changes to the collections go through a
 * transaction: open, look up, edit, commit, with nothing stored before the commit. Approval writes
 * the member document and the account before it marks the request; deletion removes the member
 * documents, then the requests, then the account.
 */
#include "admin/membership.hpp"

#include <algorithm>
#include <limits>

#include "access/rights.hpp"
#include "access/users.hpp"
#include "db/ids.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "users/service.hpp"

namespace admin::service {

namespace js = boost::json;
using admin::access::member_belongs_to_company;
using db::ids::member_id_matches;
using db::ids::org_id_matches;

namespace {

// Both refusals of `admin_delete_local_user` give this text, so an owner cannot tell an account of
// another organisation from a user without a document here.
constexpr std::string_view kNotInLocalDb = "User not found in local database";

// `v` is the pointer `if_contains` gives: a missing key or a value that is not a string compares
// as false, so callers need no checks of their own.
template <class V>
bool text_is(const V& v, std::string_view s) { return v && v->is_string() && v->get_string() == s; }

// The millisecond form of `requestedAt`; 0 for any other form.
int64_t requested_ms(const js::value& doc) {
    // Expects an object, since `get_object` is called without a test.
    const auto* v = doc.get_object().if_contains("requestedAt");
    if (!v) return 0;
    if (v->is_int64()) return v->get_int64();
    // An unsigned value is taken only when it fits a signed one: 9223372036854775808 counts as 0
    // instead of turning negative in the cast.
    if (v->is_uint64() && v->get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(v->get_uint64());
    return 0;
}

// A `users` document of the company, or of an account waiting to join it.
template <class Doc>
bool member_or_pending(const Doc& doc, std::string_view company_id) {
    // Full membership is tried first, and only a document that fails it is searched for a pending
    // company.
    if (member_belongs_to_company(doc, company_id)) return true;
    const auto o = doc.if_object();
    if (!o) return false;
    // Either object is enough: a document with `pendingCompanyId` only in `publicMetadata` still
    // counts.
    for (const char* key : {"metadata", "publicMetadata"}) {
        const auto meta = o->if_contains(key);
        if (meta && meta->is_object() && text_is(meta->get_object().if_contains("pendingCompanyId"), company_id))
            return true;
    }
    return false;
}

// Whether the account `user_id` owns an organisation: by its own metadata, or as the
// `ownerId` of an organisation document.
Result<bool> owns_an_organisation(const AppState& app, std::string_view user_id) {
    // Accounts are asked first, organisation documents second. A failed read of either is returned
    // as an error, so the approval stops rather than taking the user for a non-owner.
    auto accounts = auth::users::load_users(app.secrets_dir());
    if (!accounts) return fail(std::move(accounts.error()));
    for (const auto& u : *accounts) {
        if (u.id != user_id) continue;
        // A match that shows no ownership does not end the search with false, as an organisation
        // document may still name this user.
        if (u.meta_text("role") == "owner" || u.meta_text("companyOwnerId") == u.id) return true;
    }
    auto orgs = store_util::read_shared(app, "orgs");
    if (!orgs) return fail(std::move(orgs.error()));
    return std::any_of((*orgs)->begin(), (*orgs)->end(), [&](const auto& d) {
        return d.is_object() && text_is(d.get_object().if_contains("ownerId"), user_id);
    });
}

// Changes the request in the caller's open transaction only; the caller must commit. Earlier
// review values are overwritten.
void mark_reviewed(js::object& request, std::string_view status, const std::string& owner_id) {
    request["status"] = status;
    request["reviewedAt"] = store_util::iso_now();
    request["reviewedBy"] = owner_id;
}

// The owner's request by id, within the owner's organisation.
Result<size_t> find_request(const json::doc::List& requests, std::string_view request_id, std::string_view company_id) {
    // Gives an index rather than a reference, so the caller can read through `docs()` and later
    // change the same request through `at()`. An unknown id and a request of another organisation
    // fail with different texts.
    auto at = db::ids::find_doc_index(requests, request_id);
    if (!at) return fail("Request not found");
    if (!org_id_matches(requests[*at], company_id)) return fail("Unauthorized");
    return *at;
}

}  // namespace

Result<js::array> list_members(const AppState& app, std::string_view company_id) {
    auto users = store_util::read_shared(app, "users");
    if (!users) return fail(std::move(users.error()));
    js::array mine;
    for (const auto& d : **users) {
        // Only full members are taken here; accounts still waiting to join appear in
        // `admin_list_local_users`.
        if (member_belongs_to_company(d, company_id)) mine.push_back(d.json());
    }
    return users::service::enrich_members(std::move(mine));
}

Result<js::array> list_join_requests(const AppState& app, std::string_view org_id) {
    auto requests = store_util::read_shared(app, "join_requests");
    if (!requests) return fail(std::move(requests.error()));
    js::array mine;
    for (const auto& d : **requests) {
        if (org_id_matches(d, org_id)) mine.push_back(d.json());
    }
    // Newest first: stored values 300, none, 500 come out as 500, 300, none.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const js::value& a, const js::value& b) { return requested_ms(a) > requested_ms(b); });
    return mine;
}

Result<ActionResult> admin_approve_join_request(const AppState& app, const SessionState& session,
                                                std::string_view request_id) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    auto txn = store_util::open_collection(app, "join_requests");
    if (!txn) return fail(std::move(txn.error()));
    auto at = find_request(txn->docs(), request_id, owner->company_id);
    if (!at) return fail(std::move(at.error()));
    const auto& request = txn->docs()[*at].get_object();
    // A second approval ends here, before it could replace the member document and reset the
    // account's modules again.
    if (!text_is(request.if_contains("status"), "pending")) return ActionResult::err("Request is not pending");
    const auto user_id = request.if_contains("userId");
    if (!user_id || !user_id->is_string()) return fail("Invalid join request");
    // The values taken from the request are copied into strings, so the steps below do not depend
    // on `request` once `txn->at` hands the document out for change.
    const std::string member(user_id->get_string());
    const auto email_v = request.if_contains("userEmail");
    const std::string email = email_v && email_v->is_string() ? std::string(email_v->get_string()) : std::string();
    std::string company_name = "Company";
    // The name falls back in steps: `orgName`, then `companyName` when there is no `orgName` key,
    // then "Company". An `orgName` that is not a string also leaves "Company".
    if (const auto org_name = request.if_contains("orgName")) {
        if (org_name->is_string()) company_name = org_name->get_string();
    } else if (const auto name = request.if_contains("companyName"); name && name->is_string()) {
        company_name = name->get_string();
    }
    // An owner is never taken into another organisation.
    auto owns = owns_an_organisation(app, member);
    if (!owns) return fail(std::move(owns.error()));
    if (*owns) return fail("Unauthorized");

    // The membership first, so that an approved request always has its member.
    if (auto m = upsert_member_account(app, member, email, owner->company_id, company_name); !m)
        return fail(std::move(m.error()));
    // Has no result to check, so a member without an account here does not hold up the approval.
    update_offline_user_membership(app, member, owner->company_id, company_name);
    mark_reviewed(txn->at(*at).as_object(), "approved", owner->user.id);
    // If this commit fails, the member document is already stored while the request is still
    // pending. Approving again is possible and replaces that document instead of adding a second
    // one.
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return ActionResult::ok_nothing();
}

Result<ActionResult> admin_reject_join_request(const AppState& app, const SessionState& session,
                                               std::string_view request_id) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    auto txn = store_util::open_collection(app, "join_requests");
    if (!txn) return fail(std::move(txn.error()));
    auto at = find_request(txn->docs(), request_id, owner->company_id);
    if (!at) return fail(std::move(at.error()));
    // Neither the status nor `userId` is read, so a request that approval refuses as "Invalid join
    // request" can still be rejected.
    mark_reviewed(txn->at(*at).as_object(), "rejected", owner->user.id);
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return ActionResult::ok_nothing();
}

Result<ActionResult> admin_update_user_modules(const AppState& app, const SessionState& session,
                                               std::string_view user_id, const std::vector<std::string>& modules) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    auto set = users::service::set_member_modules(app, owner->company_id, user_id, modules);
    if (!set) return fail(std::move(set.error()));
    // `other_org` is the one outcome turned into a failure; any other outcome of
    // `set_member_modules` is answered as success.
    if (*set == users::service::ModulesSet::other_org)
        return fail("Cannot update modules for user in another organization");
    return ActionResult::ok_nothing();
}

Result<ActionResult> admin_list_local_users(const AppState& app, const SessionState& session) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    auto users = store_util::read_shared(app, "users");
    if (!users) return fail(std::move(users.error()));
    js::array mine;
    for (const auto& d : **users) {
        // The same test decides what `admin_delete_local_user` may remove, so the list and the
        // deletion agree on who belongs here.
        if (member_or_pending(d, owner->company_id)) mine.push_back(d.json());
    }
    return ActionResult::ok(users::service::enrich_members(std::move(mine)));
}

Result<ActionResult> admin_delete_local_user(const AppState& app, const SessionState& session,
                                             std::string_view user_id) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    if (user_id == owner->user.id) return ActionResult::err("You cannot delete your own account while signed in");

    // An account of another organisation is not this owner's to delete, nor to see.
    auto accounts = auth::users::load_users(app.secrets_dir());
    if (!accounts) return fail(std::move(accounts.error()));
    // Set only after the account has passed the company check. It stays false for a member with a
    // document but no account, who can still be deleted.
    bool has_account = false;
    for (const auto& u : *accounts) {
        if (u.id != user_id) continue;
        auto mine = admin::access::account_in_company(u, app, owner->company_id);
        if (!mine) return fail(std::move(mine.error()));
        if (!*mine) return ActionResult::err(std::string(kNotInLocalDb));
        has_account = true;
    }

    // Both conditions are needed: a document of the same user that belongs to another organisation
    // stays.
    const auto of_user_here = [&](const auto& d) {
        return member_id_matches(d, user_id) && member_or_pending(d, owner->company_id);
    };
    {
        auto txn = store_util::open_collection(app, "users");
        if (!txn) return fail(std::move(txn.error()));
        // Checked before `edit()`, so an unknown user changes nothing in any of the three records.
        if (std::none_of(txn->docs().begin(), txn->docs().end(), of_user_here))
            return ActionResult::err(std::string(kNotInLocalDb));
        auto& docs = txn->edit();
        docs.erase(std::remove_if(docs.begin(), docs.end(), of_user_here), docs.end());
        // The braces end this transaction before `join_requests` is opened.
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    {
        // Every request the account filed goes with it, to any organisation: another one could
        // still approve a request of an account that no longer exists.
        auto txn = store_util::open_collection(app, "join_requests");
        if (!txn) return fail(std::move(txn.error()));
        auto& requests = txn->edit();
        requests.erase(std::remove_if(requests.begin(), requests.end(),
                                      [&](const auto& d) {
                                          return d.is_object() && text_is(d.get_object().if_contains("userId"), user_id);
                                      }),
                       requests.end());
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    // Comes last, so a failed write above returns with the account still in place.
    if (has_account) (void)auth::users::delete_user(app.secrets_dir(), user_id);
    return ActionResult::ok_nothing();
}

Result<void> upsert_member_account(const AppState& app, std::string_view user_id, std::string_view email,
                                   std::string_view company_id, std::string_view company_name) {
    auto txn = store_util::open_collection(app, "users");
    if (!txn) return fail(std::move(txn.error()));
    // The same link is stored under `metadata` and `publicMetadata`, because readers such as
    // `member_or_pending` look in both.
    const js::object link{{"companyId", company_id}, {"companyName", company_name}};
    // Built from the arguments alone: whatever else the former document held is dropped, including
    // a `pendingCompanyId` that would keep the user listed as waiting.
    js::object doc{{"id", user_id},      {"clerkId", user_id}, {"email", email},        {"orgId", company_id},
                   {"role", "user"},     {"metadata", link},   {"publicMetadata", link}};
    auto& docs = txn->edit();
    // Only the first match is replaced, which keeps its place in the stored order; a user without
    // a document is appended.
    auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return member_id_matches(d, user_id); });
    if (it != docs.end()) *it = std::move(doc);
    else docs.push_back(std::move(doc));
    return txn->commit();
}

void update_offline_user_membership(const AppState& app, std::string_view user_id, std::string_view company_id,
                                    std::string_view company_name) {
    // Sets the company both as `companyId` and inside the metadata, and the role "user" that
    // `upsert_member_account` also writes. The two functions must change together, or document and
    // account drift apart.
    OfflineUserPatch change;
    change.companyId = std::string(company_id);
    change.metadata = js::object{{"role", "user"},
                                 {"onCompleteSetup", true},
                                 {"companyId", company_id},
                                 {"companyName", company_name},
                                 {"allowedModules", js::array{"dashboard"}}};
    // A member without an account on this device is normal.
    (void)auth::users::update_user(app.secrets_dir(), user_id, change);
}

}  // namespace admin::service
