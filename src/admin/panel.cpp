/*
 * Serves the administration page: loads everything it shows in one call and lets the owner edit,
 * list and delete organisation documents in `orgs`. Loading is open to owners and administrators,
 * the other three actions to the owner alone. The load first syncs the organisation document, then
 * reads it and gathers requests and members through the functions of `admin/membership.hpp`.
 * Editing is limited to the company in use, and deletion to the owner's other organisations.
 */
#include "admin/panel.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "admin/membership.hpp"
#include "db/ids.hpp"
#include "orgs/service.hpp"
#include "store_util/docs.hpp"

namespace admin::service {

namespace js = boost::json;

namespace {

constexpr std::string_view kOrgs = "orgs";

// The keys the owner edits: contact details, and the settings tab's objects (each replaced whole).
constexpr std::string_view kEditableKeys[] = {"name",    "email",       "address",     "taxId",
                                              "logoUrl", "phone",       "website",     "orgSettings",
                                              "notificationSettings",   "themeSettings"};

// An organisation document this account owns: named as its owner, or the organisation the
// owner check has just confirmed.
template <class Doc>
bool owned_by(const Doc& doc, const admin::access::OwnerContext& owner) {
    // Comes first so that the current organisation counts even when its document has no `ownerId`.
    // A value that is not an object can pass only by this line.
    if (db::ids::doc_id(doc) == owner.company_id) return true;
    const auto o = doc.if_object();
    if (!o) return false;
    const auto id = o->if_contains("ownerId");
    return id && id->is_string() && id->get_string() == owner.user.id;
}

}  // namespace

// Boost.JSON finds this overload through `value_from`. An empty optional leaves its key out
// instead of writing null, so readers must test for the key.
void tag_invoke(js::value_from_tag, js::value& jv, const CompanyContextDto& c) {
    js::object o{{"success", c.success}, {"companyId", c.companyId}};
    if (c.companyName) o["companyName"] = *c.companyName;
    if (c.email) o["email"] = *c.email;
    if (c.error) o["error"] = *c.error;
    jv = std::move(o);
}

void tag_invoke(js::value_from_tag, js::value& jv, const AdminLoadPanelDto& p) {
    // `companyContext` needs `value_from` to reach the overload above.
    jv = js::object{{"companyContext", js::value_from(p.companyContext)},
                    {"org", p.org},
                    {"joinRequests", p.joinRequests},
                    {"members", p.members},
                    {"isOwner", p.isOwner}};
}

Result<AdminLoadPanelDto> admin_load_panel(const AppState& app, const SessionState& session) {
    // The panel (its member list too) is the owner's and the administrators' page.
    auto access = admin::access::require_owner_or_admin(app, session);
    if (!access) return fail(std::move(access.error()));
    const auto& account = access->user;
    const auto& company = access->company_id;
    // Asked separately because administrators pass the access check too; the answer decides
    // whether join requests are loaded and is sent as `isOwner`.
    auto owner = admin::access::is_company_owner(account, app, company);
    if (!owner) return fail(std::move(owner.error()));
    auto company_name = account.meta_text("companyName");

    // Must run before `get_org_doc`, so that the document read next is the one the sync leaves
    // behind.
    if (auto s = orgs::service::sync_local_org(app, account, company, company_name, account.email,
                                               orgs::service::Refresh::nothing);
        !s)
        return fail(std::move(s.error()));
    auto org = orgs::service::get_org_doc(app, company);
    if (!org) return fail(std::move(org.error()));

    AdminLoadPanelDto panel;
    // An administrator who is not the owner gets `joinRequests` at its default and no read of that
    // collection takes place.
    if (*owner) {
        auto requests = list_join_requests(app, company);
        if (!requests) return fail(std::move(requests.error()));
        panel.joinRequests = std::move(*requests);
    }
    auto members = list_members(app, company);
    if (!members) return fail(std::move(members.error()));
    panel.members = std::move(*members);
    // `company_name` is moved only here, after the sync has used it. Success is always true in
    // this context, as every failure has already returned through `fail`.
    panel.companyContext = CompanyContextDto{true, company, std::move(company_name), account.email, std::nullopt};
    panel.org = std::move(*org);
    panel.isOwner = *owner;
    return panel;
}

Result<ActionResult> admin_update_org(const AppState& app, const SessionState& session, std::string_view company_id,
                                      const js::value& patch) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    // The company id must be the one the owner check confirmed, so another organisation with this
    // owner's `ownerId` is listed but not editable here.
    if (company_id != owner->company_id) return fail("Cannot update another organisation");
    auto txn = store_util::open_collection(app, kOrgs);
    if (!txn) return fail(std::move(txn.error()));
    auto at = db::ids::find_doc_index(txn->docs(), company_id);
    if (!at) return fail("Organization not found");
    auto& doc = txn->at(*at);
    // If either side is not an object nothing is merged, yet the call still commits and answers
    // with the document as it stands.
    if (doc.is_object() && patch.is_object()) {
        for (auto key : kEditableKeys) {
            // A key absent from the patch keeps its value, and one outside the list is ignored:
            // {"phone": "1", "ownerId": "x"} changes only `phone`. A null in the patch is stored
            // as null.
            if (const auto* v = patch.get_object().if_contains(key)) doc.get_object()[key] = *v;
        }
    }
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    // `doc` refers into the transaction's list, so the answer is the document as just committed.
    return ActionResult::ok(doc);
}

Result<ActionResult> admin_list_local_companies(const AppState& app, const SessionState& session) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    auto orgs = store_util::read_shared(app, kOrgs);
    if (!orgs) return fail(std::move(orgs.error()));
    js::array out;
    for (const auto& d : **orgs) {
        if (owned_by(d, *owner)) out.push_back(d.json());
    }
    return ActionResult::ok(std::move(out));
}

Result<ActionResult> admin_delete_local_company(const AppState& app, const SessionState& session,
                                                std::string_view company_id) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    // With the current company ruled out, the id test in `owned_by` can no longer match below, and
    // only a document naming this user as `ownerId` can be deleted.
    if (company_id == owner->company_id) return ActionResult::err("Cannot delete the company you are currently using");
    auto txn = store_util::open_collection(app, kOrgs);
    if (!txn) return fail(std::move(txn.error()));
    auto goes = [&](const auto& d) { return db::ids::doc_id(d) == company_id && owned_by(d, *owner); };
    const auto& docs = txn->docs();
    // An unknown id and an organisation of someone else get the same answer, and nothing is
    // written.
    if (std::none_of(docs.begin(), docs.end(), goes)) return ActionResult::err("Company not found");
    auto& list = txn->edit();
    // Removes every document that matches, should the id be stored more than once.
    list.erase(std::remove_if(list.begin(), list.end(), goes), list.end());
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return ActionResult::ok_nothing();
}

}  // namespace admin::service
