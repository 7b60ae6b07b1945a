/*
 * Stores health records as JSON documents in one collection, each tied to a student. Create builds
 * a new document from chosen payload keys, while update merges a patch into the stored one; both
 * look the student up and keep a copy of the name and number in the record. The organisation used
 * for reading and writing comes from the checked session, not from the caller's arguments. The
 * statistics are counted over the unfiltered list, so they pass through the same checks as
 * listing.
 */
#include "welfare/health.hpp"

#include <algorithm>
#include <iterator>

#include "access/rights.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"

namespace school::health {

namespace js = boost::json;
using common::opt_text_of;

namespace {

constexpr std::string_view kModule = "health";
constexpr std::string_view kNotFound = "Health record not found";
// Copied from a create payload as sent, in this order, when not null.
constexpr std::string_view kOptionalKeys[] = {"notes",      "diagnosis", "treatment",   "medication", "allergy",
                                              "vaccineName", "dose",     "nextDueDate", "severity",   "provider"};

bool is_type(std::string_view v) { return std::find(std::begin(TYPES), std::end(TYPES), v) != std::end(TYPES); }

}  // namespace

// Relies on its caller for the access check: create and update pass the organisation of a session
// already checked.
std::optional<common::StudentCopy> student_snapshot(const AppState& app, std::string_view org,
                                                    std::string_view student_id) {
    return common::student_copy(app, org, student_id);
}

// The checks run in a fixed order and the first failure decides the message: an empty object
// answers "studentId is required", although its title is missing too.
Result<js::object> create_health_record(const AppState& app, const SessionState& session, const js::value& payload) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid health payload");
    auto student_id = opt_text_of(*in, "studentId");
    if (!student_id || student_id->empty()) return fail("studentId is required");
    auto title = text::trim(common::text_of(*in, "title"));
    if (title.empty()) return fail("title is required");
    // Any other type, a type in capitals included, files the record as a clinic visit.
    auto sent_type = opt_text_of(*in, "type");
    // The default is whichever type stands first in TYPES, so reordering that array changes how
    // unknown types are filed.
    std::string_view type = sent_type && is_type(*sent_type) ? *sent_type : TYPES[0];
    auto sent_date = opt_text_of(*in, "recordDate");
    // A sent date is kept unparsed, and the list sorts it as text, so only year-first dates come
    // out in time order: "2024-05-01" sorts above "2023-12-31", but "01/05/2024" falls below both.
    std::string date = sent_date && !sent_date->empty() ? std::string(*sent_date) : common::today();
    auto student = student_snapshot(app, ctx->company_id, *student_id);
    if (!student) return fail("Student not found");

    // The object keeps its keys in the order they are set, so the order of these lines is the
    // order in the new document.
    js::object doc;
    doc["_id"] = "";  // insert_org_doc gives the new id in this place
    doc["orgId"] = ctx->company_id;
    doc["studentId"] = *student_id;
    common::put_student_copy(doc, *student);
    doc["type"] = type;
    doc["title"] = title;
    doc["recordDate"] = date;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // None of the keys assigned by name above is in this list, so a payload cannot replace the
    // organisation or the recorder. Payload keys that are neither listed nor read above are
    // dropped.
    for (auto key : kOptionalKeys) common::copy_unless_null(doc, *in, key);
    return store_util::insert_org_doc(app, COLLECTION, ctx->company_id, std::move(doc));
}

Result<js::object> update_health_record(const AppState& app, const SessionState& session, std::string_view record_id,
                                        const js::value& patch) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid patch");
    const std::string& org = ctx->company_id;
    return common::edit_org_doc(app, COLLECTION, org, record_id, kNotFound, [&](js::object& doc) -> Result<void> {
        // Stricter than create: "Medication" is refused here, where create would file it as a
        // clinic visit. A patch without a type passes.
        if (auto type = opt_text_of(*in, "type"); type && !is_type(*type)) return fail("Invalid health record type");
        common::merge_patch(doc, *in, org, common::kStudentCopyKeys);
        // Runs after the merge, so the name and number looked up for the new student have the last
        // word.
        if (auto student_id = opt_text_of(*in, "studentId")) {
            auto student = student_snapshot(app, org, *student_id);
            if (!student) return fail("Student not found");
            common::put_student_copy(doc, *student);
        }
        return {};
    });
}

Result<void> delete_health_record(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, COLLECTION, ctx->company_id, record_id, kNotFound);
}

Result<std::vector<js::object>> get_health_records(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> org_id,
                                                   std::optional<std::string_view> student_id,
                                                   std::optional<std::string_view> record_type) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    if (auto r = common::check_org_arg(org_id, ctx->company_id); !r) return fail(std::move(r.error()));
    auto docs = store_util::read_org_docs(app, COLLECTION, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    // A record has to pass both filters to stay.
    std::erase_if(*docs, [&](const auto& d) {
        return !common::passes_text_filter(d, "studentId", student_id, false) ||
               !common::passes_text_filter(d, "type", record_type);
    });
    common::sort_by_text_keys(*docs, {"recordDate"}, common::Order::descending);
    return docs;
}

Result<js::object> get_health_stats(const AppState& app, const SessionState& session,
                                    std::optional<std::string_view> org_id) {
    auto docs = get_health_records(app, session, org_id, std::nullopt, std::nullopt);
    if (!docs) return fail(std::move(docs.error()));
    js::object stats;
    stats["total"] = static_cast<int64_t>(docs->size());
    // A stored record whose type is none of these counts in the total only, so the type counts can
    // add up to less than the total.
    for (auto type : TYPES)
        stats[type] = static_cast<int64_t>(std::count_if(
            docs->begin(), docs->end(), [&](const auto& d) { return opt_text_of(d, "type") == type; }));
    return stats;
}

}  // namespace school::health
