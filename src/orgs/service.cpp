/*
 * Keeps the organisation documents and the user documents in agreement about which account belongs
 * to which organisation. The commands take the account from the session and work out its
 * organisation themselves, so an id from the page is at most compared with it. create_org and
 * sync_local_org commit the organisation first and call upsert_member_account after that, so an
 * error in the first step leaves the user document untouched. Expected refusals come back as
 * ActionResult::err, other errors through fail.
 */
#include "orgs/service.hpp"

#include <algorithm>
#include <vector>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace orgs::service {

namespace js = boost::json;

namespace {

constexpr std::string_view kOrgs = "orgs";
constexpr std::string_view kUsers = "users";

// A `users` document names the account by "id", or by "clerkId" when it has no "id".
template <class Doc>
bool member_of_account(const Doc& doc, std::string_view account_id) {
    const auto o = doc.if_object();
    if (!o) return false;
    // "clerkId" is read only when "id" is absent: a document whose "id" is present but not text
    // matches no account, whatever its "clerkId" says.
    auto id = o->if_contains("id");
    if (!id) id = o->if_contains("clerkId");
    return id && id->is_string() && id->get_string() == account_id;
}

template <class Doc>
std::optional<std::string> text_member(const Doc& o, std::string_view key) {
    const auto v = o.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

}  // namespace

// ---- for other subsystems -------------------------------------------------------------

Result<js::object> get_org_doc(const AppState& app, std::string_view org_id) {
    // Does not check who is asking; a caller acting for a session settles that first, as get_org
    // does.
    auto orgs = store_util::read_shared(app, kOrgs);
    if (!orgs) return fail(std::move(orgs.error()));
    const auto doc = db::ids::find_doc_by_id(**orgs, org_id);
    if (!doc) return fail(std::string(kOrgNotFound));
    return doc->json();
}

// Replaces the whole stored document, so the caller must pass every field it wants to keep. An
// unknown id counts as success and writes nothing; no organisation is created here.
Result<void> persist_org(const AppState& app, std::string_view org_id, js::object doc) {
    auto txn = store_util::open_collection(app, kOrgs);
    if (!txn) return fail(std::move(txn.error()));
    auto i = db::ids::find_doc_index(txn->docs(), org_id);
    if (!i) return {};
    txn->set(*i, std::move(doc));
    return txn->commit();
}

Result<void> sync_local_org(const AppState& app, const OfflineUser& account, std::string_view company_id,
                            const std::optional<std::string>& name, const std::optional<std::string>& email,
                            Refresh refresh) {
    // Ownership is the account's own (its role, or the document's ownerId); only an owner
    // makes the document or renames it.
    auto owner = admin::access::is_company_owner(account, app, company_id);
    if (!owner) return fail(std::move(owner.error()));
    {
        auto txn = store_util::open_collection(app, kOrgs);
        if (!txn) return fail(std::move(txn.error()));
        auto i = db::ids::find_doc_index(txn->docs(), company_id);
        // When the document is missing and the account is not an owner, nothing is added, but the
        // user document below is still linked to the organisation.
        if (!i) {
            if (*owner) {
                txn->push_back(js::object{{"_id", company_id},
                                                 {"name", name.value_or("Company")},
                                                 {"email", email ? js::value(*email) : js::value(nullptr)},
                                                 {"ownerId", account.id},
                                                 {"createdAt", store_util::iso_now()}});
            }
        } else if (refresh == Refresh::name_and_email && *owner && (name || email)) {
            // A name or email that was not given leaves the stored one alone.
            auto& doc = txn->at(*i).as_object();
            if (name) doc["name"] = *name;
            if (email) doc["email"] = *email;
        }
        // The block ends right after this, so the organisations are closed before the users are
        // opened.
        if (auto w = txn->commit(); !w) return w;
    }
    return upsert_member_account(app, account.id, account.email, company_id, name.value_or("Company"));
}

// Ends in one of three ways: the account's document already belongs to this organisation and is
// updated in place, it belongs elsewhere and is replaced, or there is none and one is appended.
Result<void> upsert_member_account(const AppState& app, std::string_view account_id, std::string_view email,
                                   std::string_view org_id, std::string_view company_name) {
    auto txn = store_util::open_collection(app, kUsers);
    if (!txn) return fail(std::move(txn.error()));
    js::object meta{{"companyId", org_id}, {"companyName", company_name}};
    const auto& docs = txn->docs();
    auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return member_of_account(d, account_id); });
    // Kept as an index because the list is next used through edit(), not through this iterator.
    // When no document matches, it equals the size, so "at < list.size()" below means found.
    const auto at = static_cast<size_t>(it - docs.begin());
    auto& list = txn->edit();
    if (at < list.size() && admin::access::member_belongs_to_company(list[at], org_id)) {
        // The organisation's own member document keeps its names, role and modules.
        auto& doc = list[at].as_object();
        doc["id"] = account_id;
        doc["clerkId"] = account_id;
        doc["email"] = email;
        doc["orgId"] = org_id;
        // Only a missing role is filled in, so an existing one survives each sync.
        if (!text_member(doc, "role")) doc["role"] = "user";
        for (std::string_view key : {"metadata", "publicMetadata"}) {
            auto* stored = doc.if_contains(key);
            if (!stored || !stored->is_object()) {
                doc[key] = meta;
                continue;
            }
            // Overwrites just companyId and companyName; other keys in the stored metadata stay.
            for (const auto& kv : meta) stored->as_object()[kv.key()] = kv.value();
        }
        return txn->commit();
    }
    // Built from nothing, so a role or modules held in a former organisation do not carry over:
    // the account starts here as "user".
    js::object member{{"id", account_id},     {"clerkId", account_id}, {"email", email},
                      {"orgId", org_id},      {"role", "user"},        {"metadata", meta},
                      {"publicMetadata", meta}};
    if (at < list.size()) list[at] = std::move(member);
    else list.push_back(std::move(member));
    return txn->commit();
}

// ---- the organisation commands ----------------------------------------------------------

Result<ActionResult> create_org(const AppState& app, const SessionState& session, const js::value& data) {
    auto account = auth::session::get_current_user(app, session);
    if (!account) return fail("Not signed in");
    if (!data.is_object()) return fail("Invalid organization payload");
    const auto* sent_name = data.get_object().if_contains("name");
    // The trimmed name is only tested here and kept for the user document; the organisation
    // document stores the name as it was sent.
    if (!sent_name || !sent_name->is_string() || text::trim(sent_name->get_string()).empty())
        return fail("Organization name is required");
    const std::string member_company_name = text::trim_copy(sent_name->get_string());

    // Starts as a copy of the payload, so extra fields are stored too. The fields that settle
    // identity and ownership are therefore erased or overwritten below, after the copy.
    js::object doc = data.get_object();
    doc.erase("_id");
    doc.erase("orgId");  // a new organisation belongs to no other one
    // A company id other than the creator's own organisation is never taken from the page.
    if (const auto* c = doc.if_contains("companyId")) {
        // If the creator's organisation cannot be resolved, or the value is not text, the sent
        // companyId is dropped as well.
        auto own = admin::access::resolve_company_id(*account, app);
        if (!own || !c->is_string() || c->get_string() != *own) doc.erase("companyId");
    }
    doc["ownerId"] = account->id;
    doc["createdAt"] = store_util::iso_now();
    doc["_id"] = db::ids::make_object_id();
    {
        auto txn = store_util::open_collection(app, kOrgs);
        if (!txn) return fail(std::move(txn.error()));
        txn->push_back(doc);
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    // Copied out because the document is moved into the result at the end.
    const std::string id(doc.at("_id").as_string());
    if (auto m = upsert_member_account(app, account->id, account->email, id, member_company_name); !m)
        return fail(std::move(m.error()));
    return ActionResult::ok(std::move(doc));
}

Result<ActionResult> search_orgs(const AppState& app, const SessionState& session, std::string_view query,
                                 uint64_t limit) {
    if (!auth::session::get_current_user(app, session)) return fail("Not signed in");
    const std::string needle = text::to_lower(text::trim(query));
    // An empty search text would be found in every name, so it gives an empty list instead.
    if (needle.empty()) return ActionResult::ok(js::array{});
    auto orgs = store_util::read_shared(app, kOrgs);
    if (!orgs) return fail(std::move(orgs.error()));

    struct Match {
        std::string key;  // the lower-cased name
        json::doc::Value doc;
    };
    std::vector<Match> found;
    // With limit 2, a search for "school" over Beta School, Alpha School and Acme School, in file
    // order, stops after two and returns Alpha, then Beta. A limit of 0 returns nothing.
    for (const auto& d : **orgs) {
        if (found.size() >= limit) break;
        const auto o = d.if_object();
        if (!o) continue;
        auto name = text_member(*o, "name");
        if (!name) continue;
        auto lower = text::to_lower(*name);
        if (lower.find(needle) != std::string::npos) found.push_back({std::move(lower), d});
    }
    // The limit took the first matches in file order; only those are sorted.
    std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) { return a.key < b.key; });
    js::array out;
    out.reserve(found.size());
    for (const auto& m : found) out.push_back(m.doc.json());
    return ActionResult::ok(std::move(out));
}

Result<ActionResult> get_org(const AppState& app, const SessionState& session, std::string_view org_id) {
    auto account = auth::session::get_current_user(app, session);
    if (!account) return fail("Not signed in");
    auto company = admin::access::resolve_company_id(*account, app);
    if (!company) return fail(std::move(company.error()));
    // Another organisation's id gets the same text as one that does not exist, so the answer does
    // not show which it is.
    if (org_id != *company) return ActionResult::err(std::string(kOrgNotFound));
    auto doc = get_org_doc(app, *company);
    if (!doc) return fail(std::move(doc.error()));
    return ActionResult::ok(std::move(*doc));
}

Result<ActionResult> sync_local_org_to_database(const AppState& app, const SessionState& session,
                                                const std::optional<SyncLocalOrgInput>& input) {
    auto account = auth::session::get_current_user(app, session);
    if (!account) return fail("Not signed in");
    auto company = admin::access::resolve_company_id(*account, app);
    if (!company) {
        // An account without an organisation is an expected answer for the page; other errors
        // reject the call.
        if (company.error() == admin::access::kNoCompany)
            return ActionResult::err("No company id linked to this account");
        return fail(std::move(company.error()));
    }
    if (input && input->companyId) {
        // A companyId of blanks counts as not sent.
        auto sent = text::trim(*input->companyId);
        if (!sent.empty() && sent != *company) return ActionResult::err("Cannot access another organization");
    }
    // The sent name comes first, then the one in the account's metadata. If both are missing it
    // stays empty, which keeps a stored name and gives a new document "Company".
    std::optional<std::string> name = input ? input->companyName : std::nullopt;
    if (!name) name = account->meta_text("companyName");
    std::string email = input && input->email ? *input->email : account->email;

    if (auto s = sync_local_org(app, *account, *company, name, email); !s) return fail(std::move(s.error()));
    // Read back so the answer shows what is stored. For an account that is not an owner, with no
    // document stored, this is where the call fails as not found.
    auto doc = get_org_doc(app, *company);
    if (!doc) return fail(std::move(doc.error()));
    return ActionResult::ok(std::move(*doc));
}

}  // namespace orgs::service
