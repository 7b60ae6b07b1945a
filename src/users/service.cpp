/*
 * Builds the member list of the session's organisation and writes the modules a member may open.
 * Reading goes one way: get_members settles the organisation, filters the shared `users` documents
 * by it, and enrich_members adds the display fields to the copies. Writing passes from
 * update_user_allowed_modules, which checks the owner and tidies the list, to set_member_modules,
 * which stores it twice: in the member document, then in the account under the secrets directory.
 * The document is committed first, so a later account error leaves the new list in the document.
 */
#include "users/service.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "access/users.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"

namespace users::service {

namespace js = boost::json;

namespace {

// Null means either a missing key or a value that is not text, so callers treat both alike. The
// pointer leads into `o` and lasts only while that member is unchanged.
const js::string* text_member(const js::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v ? v->if_string() : nullptr;
}

// A text "email" wins even when it is empty. Otherwise only entry 0 of "emailAddresses" is looked
// at; if that entry is no object or has no text "emailAddress", later entries are not tried.
std::optional<std::string> member_email(const js::object& doc) {
    if (const auto* e = text_member(doc, "email")) return std::string(*e);
    const auto* list = doc.if_contains("emailAddresses");
    if (!list || !list->is_array() || list->get_array().empty()) return std::nullopt;
    const auto* first = list->get_array()[0].if_object();
    if (!first) return std::nullopt;
    if (const auto* e = text_member(*first, "emailAddress")) return std::string(*e);
    return std::nullopt;
}

// Joins the two names with a space and trims, so "Ada" with no last name becomes "Ada " and then
// "Ada". With neither name, the part of the email before '@' is used; without an '@', find gives
// npos and substr keeps the whole text.
std::string member_full_name(const js::object& doc, const std::optional<std::string>& email) {
    const auto* first = text_member(doc, "firstName");
    const auto* last = text_member(doc, "lastName");
    const std::string_view f = first ? std::string_view(*first) : std::string_view();
    const std::string_view l = last ? std::string_view(*last) : std::string_view();
    if (!f.empty() || !l.empty()) return text::trim_copy(std::string(f) + " " + std::string(l));
    if (email) return email->substr(0, email->find('@'));
    return "Unknown User";
}

js::array module_list(const std::vector<std::string>& modules) {
    js::array out;
    for (const auto& m : modules) out.emplace_back(m);
    return out;
}

}  // namespace

// Takes the array by value and edits it in place, so order and length stay as given. An entry that
// is not an object passes through untouched.
js::array enrich_members(js::array docs) {
    for (auto& d : docs) {
        auto* o = d.if_object();
        if (!o) continue;
        auto email = member_email(*o);
        (*o)["fullName"] = member_full_name(*o, email);
        if (email) (*o)["email"] = *email;
    }
    return docs;
}

Result<ActionResult> get_members(const AppState& app, const SessionState& session) {
    // The member list is shown on the audit trail's page.
    auto ctx = admin::access::session_org_for_module(app, session, "audit");
    if (!ctx) return fail(std::move(ctx.error()));
    auto users = store_util::read_shared(app, "users");
    if (!users) return fail(std::move(users.error()));
    js::array mine;
    for (const auto& d : **users) {
        // Ownership is tested on the stored document; only those that match are turned into JSON
        // for the view, so the shared documents are not edited.
        if (admin::access::member_belongs_to_company(d, ctx->company_id)) mine.push_back(d.json());
    }
    return ActionResult::ok(enrich_members(std::move(mine)));
}

Result<ActionResult> update_user_allowed_modules(const AppState& app, const SessionState& session,
                                                 std::string_view user_id, const std::vector<std::string>& modules) {
    // The organisation to edit comes from the owner's session, not from the caller's arguments.
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    std::vector<std::string> cleaned;
    for (const auto& m : modules) {
        auto t = text::trim_copy(m);
        // Blank entries go after trimming: {" audit ", "  "} becomes {"audit"}. Duplicates stay,
        // and an empty result is still written, which leaves the member with an empty list.
        if (!t.empty()) cleaned.push_back(std::move(t));
    }
    auto set = set_member_modules(app, owner->company_id, user_id, cleaned);
    if (!set) return fail(std::move(set.error()));
    // A member of another organisation gives a failed envelope inside a successful Result, while
    // storage errors and "User not found" leave through fail above.
    if (*set == ModulesSet::other_org)
        return ActionResult::err("Cannot update modules for user in another organization");
    return ActionResult::ok_nothing();
}

// Takes no session and checks no rights, so the caller must have settled who may edit
// `company_id`.
Result<ModulesSet> set_member_modules(const AppState& app, std::string_view company_id, std::string_view user_id,
                                      const std::vector<std::string>& modules) {
    const js::array list = module_list(modules);
    {
        // The inner braces end the transaction's life before the accounts are loaded. The early
        // returns in this block come before any change to the document.
        auto txn = store_util::open_collection(app, "users");
        if (!txn) return fail(std::move(txn.error()));
        const auto& docs = txn->docs();
        auto it = std::find_if(docs.begin(), docs.end(),
                               [&](const auto& d) { return db::ids::member_id_matches(d, user_id); });
        if (it == docs.end()) return fail("User not found");
        if (!admin::access::member_belongs_to_company(*it, company_id)) return ModulesSet::other_org;
        // The search runs over a const view, so the position found is turned into an index to
        // reach the same document for editing.
        const auto at = static_cast<size_t>(it - docs.begin());
        auto& doc = txn->at(at).as_object();
        // The module list is all the member document's metadata holds from now on: what it held
        // before (a companyId sent once) is replaced, not merged.
        doc["public_metadata"] = js::object{{"allowedModules", list}};
        doc["publicMetadata"] = js::object{{"allowedModules", list}};
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    // The rights commands check are the account's own.
    auto accounts = auth::users::load_users(app.secrets_dir());
    if (!accounts) return fail(std::move(accounts.error()));
    // Accounts are matched by the exact id, while the document search above goes through
    // member_id_matches. Having no account is a normal outcome: the edit is done once the document
    // is stored.
    auto account = std::find_if(accounts->begin(), accounts->end(), [&](const OfflineUser& u) { return u.id == user_id; });
    if (account == accounts->end()) return ModulesSet::done;
    // Unlike the document, the account keeps the other keys of its metadata object; only
    // "allowedModules" is replaced. Missing metadata becomes a new object, and metadata of another
    // JSON kind is left alone and nothing is saved.
    if (!account->metadata) account->metadata = js::object{{"allowedModules", list}};
    else if (auto* meta = account->metadata->if_object()) (*meta)["allowedModules"] = list;
    else return ModulesSet::done;
    if (auto s = auth::users::save_users(app.secrets_dir(), *accounts); !s) return fail(std::move(s.error()));
    return ModulesSet::done;
}

}  // namespace users::service
