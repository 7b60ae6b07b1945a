/*
 * Keeps the list of graduating students, at most one record per student when added through
 * create_graduation. The public functions take the organisation from the session and hand its id
 * to the store helpers. A create checks for duplicates and writes under one open transaction,
 * copying the student's details into the record. Later updates work on that record alone, and one
 * that leaves it graduated without a certificate number issues one. Lists and figures are computed
 * from the stored records on each call.
 */
#include "library/graduation.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"

namespace school::graduation {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "graduation";
constexpr std::string_view kNotFound = "Graduation record not found";
// Copied from a create payload as sent, in this order, when not null; a sent
// `educationLevel` takes the place of the student's where the student has one.
constexpr std::string_view kCeremonyKeys[] = {"program",        "ceremonyDate", "certificateNumber", "gownSize",
                                              "clearanceNotes", "notes",        "educationLevel"};
// Copied from the student as stored, null included, when the student has them.
constexpr std::string_view kStudentKeys[] = {"classId", "className", "educationLevel"};
// The student a record is for never changes.
constexpr std::string_view kAlsoProtected[] = {"studentId"};

// The match is exact and case-sensitive: "Graduated" is not "graduated".
bool is_status(std::string_view v) {
    return std::find(std::begin(STATUSES), std::end(STATUSES), v) != std::end(STATUSES);
}

// "CERT-<student number>-<today>", "GRAD" standing in for a number that is not text.
std::string certificate_number(const js::object& record) {
    // The view is turned into a std::string because it cannot be joined to a literal with +
    // directly. A student number of "S-104" gives "CERT-S-104-" and then today's date.
    return "CERT-" + std::string(opt_text_of(record, "studentNumber").value_or("GRAD")) + "-" + common::today();
}

}  // namespace

Result<js::object> create_graduation(const AppState& app, const SessionState& session, const js::value& payload) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid graduation payload");
    auto student_id = opt_text_of(*in, "studentId");
    if (!student_id || student_id->empty()) return fail("studentId is required");
    auto sent_status = opt_text_of(*in, "status");
    // A create falls back to the first status when the sent one is missing or unlisted;
    // update_graduation refuses an unlisted one instead.
    const std::string_view status = sent_status && is_status(*sent_status) ? *sent_status : STATUSES[0];
    const std::string& org = ctx->company_id;

    js::object doc;
    {
        // Held from the check to the write, so a student cannot be put on the list twice.
        auto txn = store_util::open_collection(app, COLLECTION);
        // A failed open is not reported yet. The duplicate check is skipped, the student is looked
        // up, and an unknown student is reported in preference to the store's error, which comes
        // out just before the write.
        if (txn) {
            // The is_object test comes first because get_object requires an object. Records of
            // other organisations are passed over, so the same student id there does not block
            // this one.
            for (const auto& d : txn->docs())
                if (d.is_object() && db::ids::org_id_matches(d, org) &&
                    opt_text_of(d.get_object(), "studentId") == *student_id)
                    return fail("Student is already on the graduation list");
        }
        auto student = common::find_org_doc_by_id(app, "school_students", org, *student_id);
        if (!student) return fail("Student not found");

        common::stamp_owner(doc, org);
        doc["studentId"] = *student_id;
        doc["status"] = status;
        doc["recordedBy"] = ctx->user.id;
        common::stamp_created(doc);
        // The record gets its own copy of the student's details: certificate_number and the sort
        // in get_graduation read them from the record, not from the student. A later change to the
        // student is therefore not seen by them.
        common::put_student_copy(doc, {std::string(text_of(*student, "firstName")),
                                       std::string(text_of(*student, "lastName")),
                                       std::string(text_of(*student, "studentNumber")), std::nullopt});
        // The student's keys go in before the payload's, so a sent level wins: "primary" on the
        // student and "secondary" in the payload store "secondary", while a sent null leaves
        // "primary".
        for (auto key : kStudentKeys) common::copy_if_present(doc, *student, key);
        for (auto key : kCeremonyKeys) common::copy_unless_null(doc, *in, key);

        if (!txn) return fail(std::move(txn.error()));
        // Pushed as a copy, because `doc` is still needed for the commit and as the answer.
        txn->push_back(doc);
        // The create counts as done only once this succeeds. Leaving the block then ends the
        // transaction before the document is returned.
        if (auto w = store_util::commit_saved(app, *txn, org, COLLECTION, doc); !w) return fail(std::move(w.error()));
    }
    return doc;
}

Result<js::object> update_graduation(const AppState& app, const SessionState& session, std::string_view record_id,
                                     const js::value& patch) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid patch");
    // Tested before the record is opened, so a refused status changes nothing.
    if (auto status = opt_text_of(*in, "status"); status && !is_status(*status))
        return fail("Invalid graduation status");
    const std::string& org = ctx->company_id;
    return common::edit_org_doc(app, COLLECTION, org, record_id, kNotFound, [&](js::object& doc) -> Result<void> {
        // The merge comes first so that the test below sees the resulting record: a patch that
        // sets "graduated" gets its number in the same update, and a number sent with it is kept.
        common::merge_patch(doc, *in, org, kAlsoProtected);
        // Every update of a graduated record without a number issues one; a number is never replaced.
        auto number = opt_text_of(doc, "certificateNumber");
        // An empty number counts as none. A record created as "graduated" has no number issued at
        // that point; its first update does that.
        if (opt_text_of(doc, "status") == "graduated" && (!number || number->empty()))
            doc["certificateNumber"] = certificate_number(doc);
        return {};
    });
}

Result<void> delete_graduation(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    // The duplicate check in create_graduation looks only at records in the collection, so a
    // student whose record is removed can be listed again.
    return common::delete_org_doc(app, COLLECTION, ctx->company_id, record_id, kNotFound);
}

Result<std::vector<js::object>> get_graduation(const AppState& app, const SessionState& session,
                                               std::optional<std::string_view> status,
                                               std::optional<std::string_view> education_level) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, COLLECTION, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    // A record has to pass both filters to stay.
    std::erase_if(*docs, [&](const auto& d) {
        return !common::passes_text_filter(d, "status", status) ||
               !common::passes_text_filter(d, "educationLevel", education_level);
    });
    common::sort_by_text_keys(*docs, {"studentLastName"});
    return docs;
}

Result<js::object> get_graduation_stats(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    int64_t total = 0, certificates = 0;
    // Runs parallel to STATUSES by index and takes its size from it, so a status added there is
    // counted without a change here.
    int64_t by_status[std::size(STATUSES)] = {};
    // The figures never fail: an unreadable collection counts as no records.
    (void)common::for_each_org_doc(app, COLLECTION, ctx->company_id, [&](const auto& d) {
        ++total;
        auto status = opt_text_of(d, "status");
        // A missing or unlisted status matches no entry, so the per-status figures can add up to
        // less than the total.
        for (size_t i = 0; i < std::size(STATUSES); ++i)
            if (status == STATUSES[i]) ++by_status[i];
        auto number = opt_text_of(d, "certificateNumber");
        // Counted whatever the status is, so this figure can differ from the number of graduated
        // records.
        if (number && !number->empty()) ++certificates;
    });
    js::object stats;
    stats["total"] = total;
    // The status texts themselves become keys of the answer, so a status named "total" or
    // "certificates" would collide with the other figures.
    for (size_t i = 0; i < std::size(STATUSES); ++i) stats[STATUSES[i]] = by_status[i];
    stats["certificates"] = certificates;
    return stats;
}

}  // namespace school::graduation
