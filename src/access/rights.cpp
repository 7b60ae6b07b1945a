/*
 * Decides who may act for which organisation, from the signed-in account and the shared `users`
 * and `orgs` documents. The session checks start with `session_org`, which finds the account and
 * its organisation, and then narrow by ownership, role or module. On success they hand back that
 * account and organisation together, so a command can work with the pair that was checked. A
 * failed read is passed on as an error rather than taken as a yes or no. The document checks at
 * the end need no session and look only at the document given.
 */
#include "access/rights.hpp"

#include <algorithm>

#include "access/departments.hpp"
#include "access/session_user.hpp"
#include "db/ids.hpp"
#include "store_util/docs.hpp"

namespace admin::access {

namespace js = boost::json;

namespace {

// An empty id, or the id shown for accounts without an organisation, names no
// organisation: resolving to it would put every such account in one shared one.
bool names_an_org(std::string_view id) { return !id.empty() && id != auth::models::kPlaceholderCompanyId; }

// Null comes back for missing metadata, metadata that is not an object and a missing key, so the
// result can go straight into `text_equals`.
const js::value* meta_member(const js::value* meta, std::string_view key) {
    if (!meta || !meta->is_object()) return nullptr;
    return meta->get_object().if_contains(key);
}

std::optional<json::doc::Value> meta_member(const std::optional<json::doc::Value>& meta, std::string_view key) {
    if (!meta || !meta->is_object()) return std::nullopt;
    return meta->get_object().if_contains(key);
}

// v: a pointer or an optional.
template <class V>
bool text_equals(const V& v, std::string_view s) {
    return v && v->is_string() && v->get_string() == s;
}

}  // namespace

// Sources are tried in order, and an empty or placeholder id falls through to the next one instead
// of ending the search.
Result<std::string> resolve_company_id(const OfflineUser& user, const AppState& app) {
    if (user.companyId && names_an_org(*user.companyId)) return *user.companyId;
    if (auto c = user.meta_text("companyId"); c && names_an_org(*c)) return *c;
    // Reached only when the account itself names no organisation, so most of the work is skipped
    // for accounts that do.
    auto users = store_util::read_shared(app, "users");
    if (!users) return fail(std::move(users.error()));
    for (const auto& d : **users) {
        if (!db::ids::member_id_matches(d, user.id)) continue;
        const auto org = d.get_object().if_contains("orgId");
        // A matching document without a usable `orgId` does not end the loop; a later one for the
        // same account may still supply it.
        if (!org) continue;
        if (auto id = db::ids::value_as_id(*org); id && names_an_org(*id)) return std::string(*id);
    }
    return fail(std::string(kNoCompany));
}

// The account's own metadata is asked first, so `orgs` is read only when neither the role nor
// `companyOwnerId` settles it. A role of "owner" is enough by itself, without comparing
// `company_id`.
Result<bool> is_company_owner(const OfflineUser& user, const AppState& app, std::string_view company_id) {
    const js::value* meta = user.metadata ? &*user.metadata : nullptr;
    if (text_equals(meta_member(meta, "role"), "owner")) return true;
    if (text_equals(meta_member(meta, "companyOwnerId"), user.id)) return true;
    auto orgs = store_util::read_shared(app, "orgs");
    if (!orgs) return fail(std::move(orgs.error()));
    for (const auto& d : **orgs) {
        if (db::ids::doc_id(d) != company_id) continue;
        // The first document with this id decides, even when its `ownerId` is missing, which
        // counts as not the owner.
        return text_equals(d.get_object().if_contains("ownerId"), user.id);
    }
    return false;
}

Result<OwnerContext> session_org(const AppState& app, const SessionState& session) {
    auto user = auth::session::get_current_user(app, session);
    if (!user) return fail("Not signed in");
    auto company = resolve_company_id(*user, app);
    if (!company) return fail(std::move(company.error()));
    return OwnerContext{std::move(*user), std::move(*company)};
}

Result<OwnerContext> session_org_for_module(const AppState& app, const SessionState& session,
                                            std::string_view module) {
    // The span points at this function's own parameter, which lives until the call returns.
    return session_org_for_any_module(app, session, std::span(&module, 1));
}

// `modules` must not be empty, because the refusal names its first entry. One match is enough:
// asking for "stock" and "profile" passes for any account with an organisation, since "profile" is
// open to all of them.
Result<OwnerContext> session_org_for_any_module(const AppState& app, const SessionState& session,
                                                std::span<const std::string_view> modules) {
    auto ctx = session_org(app, session);
    if (!ctx) return ctx;
    auto owner = is_company_owner(ctx->user, app, ctx->company_id);
    if (!owner) return fail(std::move(owner.error()));
    if (*owner) return ctx;
    if (ctx->user.meta_text("role") == "admin") return ctx;
    for (auto module : modules)
        if (module == "profile" || module == "settings" || module == "dashboard") return ctx;
    // An account without an `allowedModules` array skips this block and is refused; a missing list
    // does not mean unrestricted.
    if (auto listed = user_allowed_modules(ctx->user)) {
        // The pages open a department's pages for any of its keys; the commands of those
        // pages open likewise.
        auto opened = admin::departments::expand_module_keys(*listed);
        for (auto module : modules)
            if (std::find(opened.begin(), opened.end(), module) != opened.end()) return ctx;
    }
    return fail("Access denied: you are not assigned the " + std::string(modules.front()) + " module");
}

Result<OwnerContext> require_owner_or_admin(const AppState& app, const SessionState& session) {
    auto ctx = session_org(app, session);
    if (!ctx) return ctx;
    auto owner = is_company_owner(ctx->user, app, ctx->company_id);
    if (!owner) return fail(std::move(owner.error()));
    // The role is compared as an optional, so an account without one simply does not equal
    // "admin".
    if (*owner || ctx->user.meta_text("role") == "admin") return ctx;
    return fail("Only the organisation owner or an administrator can perform this action");
}

Result<void> check_org_arg(std::optional<std::string_view> given, std::string_view session_org) {
    if (given && *given != session_org) return fail(std::string(kOtherOrganization));
    return {};
}

// Stricter than `require_owner_or_admin`: the role "admin" alone does not pass.
Result<OwnerContext> require_owner(const AppState& app, const SessionState& session) {
    auto ctx = session_org(app, session);
    if (!ctx) return ctx;
    auto owner = is_company_owner(ctx->user, app, ctx->company_id);
    if (!owner) return fail(std::move(owner.error()));
    if (!*owner) return fail("Only the organisation owner can perform this action");
    return ctx;
}

Result<bool> account_in_company(const OfflineUser& user, const AppState& app, std::string_view company_id) {
    // An account waiting to join counts at once, before its present organisation is resolved, so
    // it can belong here while still linked to another.
    if (user.meta_text("pendingCompanyId") == company_id) return true;
    auto company = resolve_company_id(user, app);
    if (!company) {
        // Only this exact text means "no organisation" and becomes false; other errors are
        // failures to read and are passed on. `resolve_company_id` must therefore keep returning
        // `kNoCompany` unaltered.
        if (company.error() == kNoCompany) return false;
        return fail(std::move(company.error()));
    }
    return *company == company_id;
}

bool member_belongs_to_company(const json::doc::Value& doc, std::string_view company_id) {
    if (db::ids::org_id_matches(doc, company_id)) return true;
    if (!doc.is_object()) return false;
    // One matching block is enough; a block that is missing, is not an object or names another
    // company does not stop the search.
    for (const char* key : {"public_metadata", "publicMetadata", "private_metadata"}) {
        if (text_equals(meta_member(doc.get_object().if_contains(key), "companyId"), company_id)) return true;
    }
    return false;
}

// Converts and hands over to the other overload, so the membership rule exists once for both
// document types.
bool member_belongs_to_company(const js::value& doc, std::string_view company_id) {
    return member_belongs_to_company(json::doc::Value::of(doc), company_id);
}

// An "orgs" document is the organisation, so its own id is compared, and one without an id never
// matches. A collection not named here falls to the `orgId`/`companyId` rule.
bool owned_by_org(std::string_view collection, const json::doc::Value& doc, std::string_view org) {
    if (collection == "orgs") return db::ids::doc_id(doc) == org;
    if (collection == "users") return member_belongs_to_company(doc, org);
    return db::ids::org_id_matches(doc, org);
}

bool owned_by_org(std::string_view collection, const js::value& doc, std::string_view org) {
    return owned_by_org(collection, json::doc::Value::of(doc), org);
}

// None and an empty list differ: an array holding no strings gives an empty list. Entries that are
// not text are skipped, so ["stock", 5] gives just "stock".
std::optional<std::vector<std::string>> user_allowed_modules(const OfflineUser& user) {
    const auto* listed = meta_member(user.metadata ? &*user.metadata : nullptr, "allowedModules");
    if (!listed || !listed->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& m : listed->get_array()) {
        if (m.is_string()) out.emplace_back(m.get_string());
    }
    return out;
}

}  // namespace admin::access
