/*
 * Keeps the log of communications for one organisation and reports on it. Each public function
 * first asks session_org_for_module for the module right and the organisation, and uses only that
 * organisation for storage. Create builds a fresh document from checked fields, update merges a
 * patch inside the edit_org_doc callback, and the list and statistics work on copies read from the
 * store. The value lists in the header decide both what is accepted and what is counted. No state
 * is kept between calls.
 */
#include "welfare/communications.hpp"

#include <algorithm>
#include <iterator>

#include "access/rights.hpp"
#include "json/text.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace school::communications {

namespace js = boost::json;
using common::opt_text_of;

namespace {

constexpr std::string_view kModule = "communications";
constexpr std::string_view kNotFound = "Communication not found";
// Copied from a create payload as sent, in this order, when not null.
constexpr std::string_view kOptionalKeys[] = {"body",      "channel",        "scheduledAt", "sentAt", "classId",
                                              "className", "recipientCount", "templateId",  "notes"};

// Matches whole texts exactly, so "SMS" is not among KINDS, which holds "sms".
template <class Range>
bool among(const Range& values, std::string_view v) {
    return std::find(std::begin(values), std::end(values), v) != std::end(values);
}

// The text when it is one of the values, else the first value.
template <class Range>
std::string_view one_of_or_first(const Range& values, std::optional<std::string_view> v) {
    // An unknown or missing value falls back silently: status "Sent" gives "draft" and no audience
    // gives "all". The order of STATUSES and AUDIENCES therefore matters, as their first entry is
    // the default.
    return v && among(values, *v) ? *v : *std::begin(values);
}

// A record without a text status gives an empty optional, which equals neither word, so it counts
// as not delivered.
bool is_delivered(const js::object& doc) {
    auto status = opt_text_of(doc, "status");
    return status == "published" || status == "sent";
}

}  // namespace

Result<js::object> create_communication(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid communication payload");
    // The trimmed title is what gets stored, and a title of blanks alone is refused as missing.
    auto title = text::trim(common::text_of(*in, "title"));
    if (title.empty()) return fail("title is required");
    // Unlike status and audience, the kind has no default: a missing or unlisted one stops the
    // creation.
    auto kind = opt_text_of(*in, "kind");
    if (!kind || !among(KINDS, *kind)) return fail("kind must be announcement, sms, email, whatsapp, or template");

    js::object doc;
    doc["_id"] = "";  // insert_org_doc gives the new id in this place
    doc["orgId"] = ctx->company_id;
    doc["title"] = title;
    doc["kind"] = *kind;
    doc["status"] = one_of_or_first(STATUSES, opt_text_of(*in, "status"));
    doc["audience"] = one_of_or_first(AUDIENCES, opt_text_of(*in, "audience"));
    // The recorder is taken from the session, so a "recordedBy" in the payload has no effect.
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // `sentAt` gets here only from the payload; the stamping is done in update_communication.
    for (auto key : kOptionalKeys) common::copy_unless_null(doc, *in, key);
    return store_util::insert_org_doc(app, COLLECTION, ctx->company_id, std::move(doc));
}

Result<js::object> update_communication(const AppState& app, const SessionState& session, std::string_view record_id,
                                        const js::value& patch) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid patch");
    // Only text values are compared with the lists, and both tests come before the record is
    // opened, so a bad choice is reported even for an unknown id.
    if (auto kind = opt_text_of(*in, "kind"); kind && !among(KINDS, *kind)) return fail("Invalid kind");
    if (auto status = opt_text_of(*in, "status"); status && !among(STATUSES, *status)) return fail("Invalid status");
    const std::string& org = ctx->company_id;
    return common::edit_org_doc(app, COLLECTION, org, record_id, kNotFound, [&](js::object& doc) -> Result<void> {
        // The merge has to come before the delivery test, which looks at the resulting status. A
        // draft without `sentAt` patched to "sent" is stamped, and so is a record already "sent"
        // without one when only its notes change.
        common::merge_patch(doc, *in, org);
        // Stamped once: a sentAt already there, null included, stays as it is.
        if (is_delivered(doc) && !doc.contains("sentAt")) doc["sentAt"] = store_util::iso_now();
        return {};
    });
}

Result<void> delete_communication(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    // The organisation is passed along with the id, so the lookup is bound to the session's own
    // records.
    return common::delete_org_doc(app, COLLECTION, ctx->company_id, record_id, kNotFound);
}

Result<std::vector<js::object>> get_communications(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> kind,
                                                   std::optional<std::string_view> status) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, COLLECTION, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    // A record stays only when it passes both filters.
    std::erase_if(*docs, [&](const auto& d) {
        return !common::passes_text_filter(d, "kind", kind) || !common::passes_text_filter(d, "status", status);
    });
    common::sort_by_text_keys(*docs, {"updatedAt"}, common::Order::descending);
    return docs;
}

Result<js::object> get_communications_stats(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    auto read = store_util::read_org_docs(app, COLLECTION, ctx->company_id);
    // A failed read becomes an empty list, so the caller gets zeros and not an error; a missing
    // module right still fails above.
    const std::vector<js::object> docs = read ? std::move(*read) : std::vector<js::object>{};
    auto count = [&](auto pred) { return static_cast<int64_t>(std::count_if(docs.begin(), docs.end(), pred)); };
    js::object stats;
    // The cast keeps the total a signed JSON integer like the other counts, as size() is unsigned.
    stats["total"] = static_cast<int64_t>(docs.size());
    // The kind itself is the key, so an entry added to KINDS is accepted by create and counted
    // here without further change.
    for (auto kind : KINDS) stats[kind] = count([&](const auto& d) { return opt_text_of(d, "kind") == kind; });
    // Covers both delivered statuses: of three records that are "draft", "sent" and "published",
    // total is 3 and published is 2.
    stats["published"] = count(is_delivered);
    return stats;
}

}  // namespace school::communications
