/*
 * Reads and changes the settings document of the organisation the session belongs to. Both entry
 * points resolve that organisation from the session first; an id sent by the caller is only
 * compared with it and never selects a document. A read falls back to freshly built defaults, and
 * an update starts from the same defaults when nothing is stored. An update checks rights,
 * organisation and payload before it opens the collection, then merges, stamps and commits in one
 * transaction. A changed script is recorded in the audit log only after the commit has succeeded.
 */
#include "developer/service.hpp"

#include "access/rights.hpp"
#include "audit/service.hpp"
#include "db/ids.hpp"
#include "json/side_effect.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace developer::service {

namespace js = boost::json;

namespace {

constexpr std::string_view kCollection = "developer_settings";

// A missing or empty id means the session's own organisation, so only a different, non-empty id
// counts as foreign.
bool names_other_org(const std::optional<std::string>& org_id, std::string_view company) {
    return org_id && !org_id->empty() && *org_id != company;
}

// Returns a reference into doc, or to a static null when the key is absent. It is good only while
// doc stays unchanged, so copy it before editing.
const js::value& script_of(const js::object& doc) {
    static const js::value none;
    const auto* s = doc.if_contains("bootstrapScript");
    return s ? *s : none;
}

}  // namespace

// The defaults hold no variables, so the colour branch is skipped until accentColor is set. The
// first save copies this text into the organisation's document; later edits here do not reach it.
const std::string_view kDefaultBootstrapScript =
    "// Quorin Zelk developer bootstrap \xe2\x80\x94 runs when Dev Mode is enabled.\n"
    "// Available: QZ.variables, QZ.log(), QZ.onReady(fn), QZ.onModule(name, fn)\n"
    "QZ.onReady(({ variables, log }) => {\n"
    "  log(\"Developer mode active\", variables);\n"
    "  if (variables.accentColor) {\n"
    "    document.documentElement.style.setProperty(\"--qz-primary\", String(variables.accentColor));\n"
    "  }\n"
    "});\n";

// updatedAt is the time of the call, so two reads of unsaved settings can differ.
js::object default_settings(std::string_view org_id) {
    return js::object{{"orgId", org_id},
                      {"devModeEnabled", false},
                      {"variables", js::object{}},
                      {"bootstrapScript", kDefaultBootstrapScript},
                      {"updatedAt", store_util::iso_now()}};
}

// Ownership is tested first and a failure there is returned as an error, even for an account whose
// role would be enough. The role must match exactly, including case.
Result<bool> may_change_code(const AppState& app, const admin::access::OwnerContext& ctx) {
    auto owner = admin::access::is_company_owner(ctx.user, app, ctx.company_id);
    if (!owner) return fail(std::move(owner.error()));
    if (*owner) return true;
    auto role = ctx.user.meta_text("role");
    return role == "admin" || role == "developer";
}

Result<js::object> get_developer_settings(const AppState& app, const SessionState& session,
                                          const std::optional<std::string>& org_id) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    if (names_other_org(org_id, ctx->company_id)) return fail("Cannot access another organization");
    // An unreadable collection reads as one without the organisation's document.
    if (auto docs = store_util::read_shared(app, kCollection)) {
        for (const auto& d : **docs) {
            if (db::ids::org_id_matches(d, ctx->company_id)) return d.get_object().json();
        }
    }
    return default_settings(ctx->company_id);
}

Result<js::object> update_developer_settings(const AppState& app, const SessionState& session,
                                             const std::optional<std::string>& org_id, const js::value& settings) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& company = ctx->company_id;
    auto may = may_change_code(app, *ctx);
    if (!may) return fail(std::move(may.error()));
    if (!*may) return fail("Only the organisation owner or a developer can change developer settings");
    if (names_other_org(org_id, company)) return fail("Cannot update developer settings for another organisation");
    if (!settings.is_object()) return fail("Invalid developer settings payload");

    auto txn = store_util::open_collection(app, kCollection);
    if (!txn) return fail(std::move(txn.error()));
    std::optional<size_t> at;
    const auto& docs = txn->docs();
    // Takes the first match, as the reading side does, so both work on the same document if
    // several match. An empty position means the document is new.
    for (size_t i = 0; i < docs.size(); ++i) {
        if (db::ids::org_id_matches(docs[i], company)) {
            at = i;
            break;
        }
    }
    js::object doc = at ? docs[*at].get_object().json() : default_settings(company);
    // A copy, because the merge below may overwrite the value script_of refers to.
    const js::value script_before = script_of(doc);
    // Shallow: a sent value replaces the stored one whole.
    for (const auto& kv : settings.get_object()) {
        if (kv.key() == "_id" || kv.key() == "orgId") continue;
        // For company "a1" a sent companyId of "b2" is skipped, while "a1" is stored.
        if (kv.key() == "companyId" && kv.value() != js::value(company)) continue;  // the page never names the owner
        doc[kv.key()] = kv.value();
    }
    // These stamps must follow the merge, so that sent values under the same keys are overwritten.
    doc["orgId"] = company;
    doc["updatedAt"] = store_util::iso_now();
    // Who saved the script is the signed-in account, whatever the page sent.
    doc["updatedBy"] = ctx->user.id;
    // A stored id is kept. The audit entry below dereferences the id, so one must exist by then.
    if (!db::ids::doc_id(doc)) doc["_id"] = db::ids::make_object_id();

    if (at) txn->set(*at, doc);
    else txn->push_back(doc);
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));

    // The organisation's own code changed: who changed it, and how, goes into the audit log.
    if (script_of(doc) != script_before) {
        js::object entry{{"action", "developer.bootstrap_script.updated"},
                         {"resource", "developer_settings"},
                         {"resourceId", *db::ids::doc_id(doc)},
                         {"module", "developer"},
                         {"before", script_before},
                         {"after", script_of(doc)}};
        // The settings are already stored, so a failed audit write is logged and the call still
        // succeeds.
        side_effect::log_failure(audit::service::record_action(app, *ctx, entry), "[audit] ",
                                 "bootstrap script change not recorded");
    }
    return doc;
}

}  // namespace developer::service
