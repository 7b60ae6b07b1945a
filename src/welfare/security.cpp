/*
 * Keeps the security log: JSON documents of four kinds in one collection. Create fills a document
 * in stages: the common keys, an optional student, what the kind requires, the optional payload
 * keys, and last the defaults for keys still missing. The later stages look at what the earlier
 * ones put into the document, so their order matters. Lists filter and sort the session
 * organisation's documents, and the statistics count over that list without filters.
 */
#include "welfare/security.hpp"

#include <algorithm>
#include <iterator>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace school::security {

namespace js = boost::json;
using common::opt_text_of;

namespace {

constexpr std::string_view kModule = "security";
constexpr std::string_view kNotFound = "Security record not found";
// Copied from a create payload as sent, in this order, when not null.
constexpr std::string_view kOptionalKeys[] = {"direction", "gate",     "cardNumber", "qrCode", "rfidTag",
                                              "purpose",   "hostName", "notes",      "status", "scanMethod"};

bool is_kind(std::string_view v) { return std::find(std::begin(KINDS), std::end(KINDS), v) != std::end(KINDS); }

}  // namespace

std::optional<common::StudentCopy> student_snapshot(const AppState& app, std::string_view org,
                                                    std::string_view student_id) {
    return common::student_copy(app, org, student_id);
}

Result<js::object> create_security_record(const AppState& app, const SessionState& session,
                                          const js::value& payload) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid security payload");
    auto kind = opt_text_of(*in, "kind");
    // There is no default kind, and an unknown one gets the same answer as a missing one:
    // "Visitor" with a capital gives "kind is required".
    if (!kind || !is_kind(*kind)) return fail("kind is required");

    js::object doc;
    doc["_id"] = "";  // insert_org_doc gives the new id in this place
    doc["orgId"] = ctx->company_id;
    doc["kind"] = *kind;
    auto sent_at = opt_text_of(*in, "eventAt");
    // Sent text is kept unparsed. The list sorts it as text and the statistics compare its
    // beginning with today's date, so both depend on the year-first form.
    doc["eventAt"] = sent_at && !sent_at->empty() ? std::string(*sent_at) : store_util::iso_now();
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // The student is optional at this point: an absent or empty id leaves the record without one,
    // but an id that is given must be found in the organisation.
    if (auto student_id = opt_text_of(*in, "studentId"); student_id && !student_id->empty()) {
        auto student = student_snapshot(app, ctx->company_id, *student_id);
        if (!student) return fail("Student not found");
        doc["studentId"] = *student_id;
        common::put_student_copy(doc, *student);
    }
    // Asks the document rather than the payload, so a missing and an empty id are refused alike.
    // It has to stay below the student block.
    if (*kind == "id_card" && !doc.contains("studentId")) return fail("studentId is required for ID cards");
    // A visitorName sent with another kind is not stored, because kOptionalKeys does not list it.
    if (*kind == "visitor") {
        auto name = text::trim(common::text_of(*in, "visitorName"));
        if (name.empty()) return fail("visitorName is required");
        doc["visitorName"] = name;
    }
    // Comes before the defaults below, so a sent value wins over them; a null counts as not sent.
    for (auto key : kOptionalKeys) common::copy_unless_null(doc, *in, key);
    if (*kind == "id_card" && !doc.contains("cardNumber")) {
        // Keeps what follows the first 16 characters of a fresh id: "65f0c2a1b3d4e5f601234567"
        // would give "ID-01234567".
        doc["cardNumber"] = "ID-" + db::ids::make_object_id().substr(16);
        // Set only along with a generated number; a card sent with its own number keeps the status
        // sent, or has none.
        if (!doc.contains("status")) doc["status"] = "active";
    }
    if ((*kind == "scan" || *kind == "gate_log") && !doc.contains("direction")) doc["direction"] = "in";
    return store_util::insert_org_doc(app, COLLECTION, ctx->company_id, std::move(doc));
}

// Checks only the kind's spelling and the student. The requirements and defaults that depend on
// the kind belong to create.
Result<js::object> update_security_record(const AppState& app, const SessionState& session,
                                          std::string_view record_id, const js::value& patch) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid patch");
    const std::string& org = ctx->company_id;
    return common::edit_org_doc(app, COLLECTION, org, record_id, kNotFound, [&](js::object& doc) -> Result<void> {
        if (auto kind = opt_text_of(*in, "kind"); kind && !is_kind(*kind)) return fail("Invalid security record kind");
        common::merge_patch(doc, *in, org, common::kStudentCopyKeys);
        // A record never names a student it cannot show, as discipline and health refuse too.
        if (auto student_id = opt_text_of(*in, "studentId")) {
            // Looks the student up after the merge, so the fetched name and number have the last
            // word. Unlike in create, an empty id is not skipped but looked up like any other.
            auto student = student_snapshot(app, org, *student_id);
            if (!student) return fail("Student not found");
            common::put_student_copy(doc, *student);
        }
        return {};
    });
}

Result<void> delete_security_record(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, COLLECTION, ctx->company_id, record_id, kNotFound);
}

// The kind comes before the student here, while get_health_records takes the student first. Both
// are optional text, so swapped arguments still compile.
Result<std::vector<js::object>> get_security_records(const AppState& app, const SessionState& session,
                                                     std::optional<std::string_view> org_id,
                                                     std::optional<std::string_view> kind,
                                                     std::optional<std::string_view> student_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    // The argument can only confirm the session's organisation; the read below takes the
    // organisation from the session.
    if (auto r = common::check_org_arg(org_id, ctx->company_id); !r) return fail(std::move(r.error()));
    auto docs = store_util::read_org_docs(app, COLLECTION, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    std::erase_if(*docs, [&](const auto& d) {
        return !common::passes_text_filter(d, "kind", kind) ||
               !common::passes_text_filter(d, "studentId", student_id, false);
    });
    common::sort_by_text_keys(*docs, {"eventAt"}, common::Order::descending);
    return docs;
}

Result<js::object> get_security_stats(const AppState& app, const SessionState& session,
                                      std::optional<std::string_view> org_id) {
    auto docs = get_security_records(app, session, org_id, std::nullopt, std::nullopt);
    if (!docs) return fail(std::move(docs.error()));
    // Taken once, so all records are compared with the same date even if midnight passes during
    // the count.
    const std::string today = common::today();
    auto count = [&](auto pred) { return static_cast<int64_t>(std::count_if(docs->begin(), docs->end(), pred)); };
    js::object stats;
    stats["total"] = static_cast<int64_t>(docs->size());
    // A record of no known kind counts in the total only.
    for (auto kind : KINDS) stats[kind] = count([&](const auto& d) { return opt_text_of(d, "kind") == kind; });
    // Compares the date as written, without converting time zones: "2024-05-01T23:30:00-05:00"
    // counts on 1 May, although it is already 2 May in UTC. A record without a text eventAt is not
    // counted.
    stats["today"] = count([&](const auto& d) {
        auto at = opt_text_of(d, "eventAt");
        return at && at->starts_with(today);
    });
    return stats;
}

}  // namespace school::security
