#include "admin/panel.hpp"

#include <algorithm>

#include "admin/access.hpp"
#include "admin/rights.hpp"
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
bool owned_by(const js::value& doc, const admin::access::OwnerContext& owner) {
    if (admin::access::doc_id(doc) == owner.company_id) return true;
    const auto* o = doc.if_object();
    if (!o) return false;
    const auto* id = o->if_contains("ownerId");
    return id && id->is_string() && id->get_string() == owner.user.id;
}

}  // namespace

Result<ActionResult> admin_update_org(const AppState& app, const SessionState& session, std::string_view company_id,
                                      const js::value& patch) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    if (company_id != owner->company_id) return fail("Cannot update another organisation");
    auto txn = store_util::open_collection(app, kOrgs);
    if (!txn) return fail(std::move(txn.error()));
    auto at = admin::access::find_doc_index(txn->docs(), company_id);
    if (!at) return fail("Organization not found");
    auto& doc = txn->edit()[*at];
    if (doc.is_object() && patch.is_object()) {
        for (auto key : kEditableKeys) {
            if (const auto* v = patch.get_object().if_contains(key)) doc.get_object()[key] = *v;
        }
    }
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return ActionResult::ok(doc);
}

Result<ActionResult> admin_list_local_companies(const AppState& app, const SessionState& session) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    auto orgs = store_util::read_shared(app, kOrgs);
    if (!orgs) return fail(std::move(orgs.error()));
    js::array out;
    for (const auto& d : **orgs) {
        if (owned_by(d, *owner)) out.push_back(d);
    }
    return ActionResult::ok(std::move(out));
}

Result<ActionResult> admin_delete_local_company(const AppState& app, const SessionState& session,
                                                std::string_view company_id) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    if (company_id == owner->company_id) return ActionResult::err("Cannot delete the company you are currently using");
    auto txn = store_util::open_collection(app, kOrgs);
    if (!txn) return fail(std::move(txn.error()));
    auto goes = [&](const js::value& d) { return admin::access::doc_id(d) == company_id && owned_by(d, *owner); };
    const auto& docs = txn->docs();
    if (std::none_of(docs.begin(), docs.end(), goes)) return ActionResult::err("Company not found");
    auto& list = txn->edit();
    list.erase(std::remove_if(list.begin(), list.end(), goes), list.end());
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return ActionResult::ok_nothing();
}

}  // namespace admin::service
