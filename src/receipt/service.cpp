/*
 * Builds the receipt design of an organisation from its document and lets the owner replace the
 * stored switches. Reading goes from the session to the organisation document, then through
 * build_receipt_design_config, which pairs the merged switches with the derived branding. An
 * update checks the owner, merges the sent switches over the defaults, writes them under the lock
 * on `orgs` and then answers through the same builder. The builders accept JSON of the wrong shape
 * and fall back to defaults, so only access and the store can make an update fail.
 */
#include "receipt/service.hpp"

#include <optional>
#include <string>

#include "access/rights.hpp"
#include "json/text.hpp"
#include "orgs/service.hpp"
#include "store_util/docs.hpp"

namespace receipt::service {

namespace js = boost::json;

namespace {

// The trimmed text under `key`, when it is a text that is not blank.
std::optional<std::string> filled(const js::object* o, std::string_view key) {
    // A null object is allowed, so callers can pass a missing document or missing settings
    // straight in.
    if (!o) return std::nullopt;
    const auto* v = o->if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    auto t = text::trim(v->get_string());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The value copies the text, so the view of the local `t` does not outlive it.
js::value text_or(std::optional<std::string> t, std::string_view fallback) {
    return js::value(t ? std::string_view(*t) : fallback);
}

js::value text_or_null(std::optional<std::string> t) {
    if (!t) return nullptr;
    return js::value(std::move(*t));
}

}  // namespace

// The order here is the key order of each merged design. The length is part of the type, so adding
// a switch means changing it here and in the header.
const std::array<std::pair<std::string_view, bool>, 19> kDesignSwitches = {{
    {"showLogo", true},
    {"showCompanyName", true},
    {"showTagline", true},
    {"showPhone", true},
    {"showEmail", false},
    {"showAddress", false},
    {"showTable", true},
    {"showReceiptId", true},
    {"showDate", true},
    {"showSubtotal", true},
    {"showTax", true},
    {"showPaidAmount", true},
    {"showChange", true},
    {"showPaymentReference", true},
    {"showPaynowNumber", true},
    {"showCardReference", true},
    {"showPaymentMethod", true},
    {"showQrCode", true},
    {"showFooterMessage", true},
}};

// The defaults go in first and create a slot for each known switch; the loop then writes only into
// existing slots. Given {"showEmail": true, "other": 1}, showEmail becomes true, "other" is
// dropped and the remaining eighteen keep their defaults.
js::object merge_receipt_design_settings(const js::value& given) {
    js::object out;
    out.reserve(kDesignSwitches.size());
    for (const auto& [key, on] : kDesignSwitches) out[key] = on;
    if (const auto* o = given.if_object()) {
        for (const auto& kv : *o) {
            if (auto* slot = out.if_contains(kv.key())) *slot = kv.value();
        }
    }
    return out;
}

js::object build_receipt_branding(const js::value& org_doc) {
    const js::object* doc = org_doc.if_object();
    const js::object* settings = nullptr;
    if (doc) {
        // Settings that are missing or not an object leave the pointer null, and the three texts
        // read from them take their fall-backs.
        if (const auto* s = doc->if_contains("orgSettings")) settings = s->if_object();
    }
    return js::object{{"companyName", text_or(filled(doc, "name"), "Quorin Zelk")},
                      {"logoUrl", text_or(filled(doc, "logoUrl"), "/logo.png")},
                      {"tagline", text_or(filled(settings, "tagline"), kDefaultTagline)},
                      {"phone", text_or_null(filled(settings, "phone"))},
                      {"email", text_or_null(filled(doc, "email"))},
                      {"address", text_or_null(filled(doc, "address"))},
                      {"footerText", text_or(filled(settings, "receiptFooter"), "Thank you!")}};
}

js::object build_receipt_design_config(const js::value& org_doc) {
    js::value stored = js::object{};
    if (const auto* doc = org_doc.if_object()) {
        // Copied without a check of its type, since the merge treats anything but an object as no
        // switches at all.
        if (const auto* s = doc->if_contains("receiptDesignSettings")) stored = *s;
    }
    return js::object{{"settings", merge_receipt_design_settings(stored)}, {"branding", build_receipt_branding(org_doc)}};
}

// Both lookups end in the same null data, so a caller cannot tell from the answer which of them
// found nothing.
ActionResult get_receipt_design_for_current_org(const AppState& app, const SessionState& session) {
    // The cashier prints with its own defaults when there is no design to read.
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return ActionResult::ok(nullptr);
    auto doc = orgs::service::get_org_doc(app, ctx->company_id);
    if (!doc) return ActionResult::ok(nullptr);
    return ActionResult::ok(build_receipt_design_config(*doc));
}

Result<js::object> update_receipt_design_for_current_org(const AppState& app, const SessionState& session,
                                                         const js::value& settings) {
    auto ctx = admin::access::require_owner(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& org = ctx->company_id;
    js::object merged = merge_receipt_design_settings(settings);
    {
        // `orgs` stays locked from the read to the write.
        auto hold = store_util::open_collection(app, "orgs");
        // The handle is not used again, but it must live to the end of the block to keep the lock
        // over the read and the write.
        if (!hold) return fail(std::move(hold.error()));
        auto doc = orgs::service::get_org_doc(app, org);
        if (!doc) return fail(std::move(doc.error()));
        // Only the switches change: no other key, no `updatedAt`.
        (*doc)["receiptDesignSettings"] = merged;
        // The document is moved away here, so the fallback answer below relies on `merged`, which
        // was copied into it.
        if (auto w = orgs::service::persist_org(app, org, std::move(*doc)); !w) return fail(std::move(w.error()));
    }
    // This read runs after the lock is released, so it can already show a later write.
    auto stored = orgs::service::get_org_doc(app, org);
    // The switches are saved by now, so a failed read-back still answers success, with the merged
    // switches and the fall-back branding.
    if (!stored) return js::object{{"settings", std::move(merged)}, {"branding", build_receipt_branding(nullptr)}};
    return build_receipt_design_config(*stored);
}

}  // namespace receipt::service
