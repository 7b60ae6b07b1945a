/*
 * Records discipline incidents against students and sums up their points. Each operation on
 * records first obtains the session's organisation for the module, directly or, for the
 * statistics, through get_discipline_records. Create and update share check_choices for the
 * allowed words and student_name for the student's copied details, which are stored in the
 * incident itself. One table of types supplies the accepted types, their default points and the
 * keys of the statistics. Nothing is kept between calls; the constants are the only shared data.
 */
#include "welfare/discipline.hpp"

#include <algorithm>
#include <iterator>

#include "access/rights.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"

namespace school::discipline {

namespace js = boost::json;
using common::opt_text_of;

namespace {

constexpr std::string_view kModule = "discipline";
constexpr std::string_view kNotFound = "Discipline record not found";

// One row serves three uses: normalize_type accepts its name, default_points reads its points, and
// get_discipline_stats makes a counter from it. A new row therefore changes all three.
struct TypeEntry {
    std::string_view type;
    int64_t points;
};
// In the order the statistics count them.
constexpr TypeEntry kTypes[] = {
    {"warning", -1},      {"detention", -2},       {"suspension", -5},    {"expulsion", -20},
    {"behavior_points", -1}, {"parent_meeting", 0}, {"commendation", 5},
};
constexpr std::string_view kStatuses[] = {"open", "resolved", "appealed"};
constexpr std::string_view kSeverities[] = {"low", "medium", "high", "critical"};
// Copied from a create payload as sent, in this order, when not null.
constexpr std::string_view kOptionalKeys[] = {"actionTaken", "location", "reportedBy", "parentMeetingDate", "notes",
                                              "classId"};

// Gives back the list's own entry and not the argument, so the returned view stays valid after the
// caller's text is gone.
template <class Range>
std::optional<std::string_view> allowed(const Range& values, std::string_view v) {
    auto it = std::find(std::begin(values), std::end(values), v);
    if (it == std::end(values)) return std::nullopt;
    return *it;
}

// A text value must be allowed; any other value (or none) takes the fallback on create and
// passes untested on update.
Result<void> check_text(const js::object& input, std::string_view key,
                        std::optional<std::string_view> (*normalize)(std::string_view), std::string_view message) {
    // An absent or non-text value leaves `v` empty and is let through; an empty text is still text
    // and is refused, as no list holds one.
    auto v = opt_text_of(input, key);
    if (v && !normalize(*v)) return fail(std::string(message));
    return {};
}

// Stops at the first failure, so a payload with both a bad type and a bad status reports only
// "Invalid incident type".
Result<void> check_choices(const js::object& input) {
    if (auto r = check_text(input, "type", normalize_type, "Invalid incident type"); !r) return r;
    if (auto r = check_text(input, "status", normalize_status, "Invalid status"); !r) return r;
    return check_text(input, "severity", normalize_severity, "Invalid severity");
}

}  // namespace

// The match is exact: "detention" is found, "Detention" is not. The view returned points into the
// constant table.
std::optional<std::string_view> normalize_type(std::string_view type) {
    for (const auto& t : kTypes)
        if (t.type == type) return t.type;
    return std::nullopt;
}

std::optional<std::string_view> normalize_status(std::string_view status) { return allowed(kStatuses, status); }

std::optional<std::string_view> normalize_severity(std::string_view severity) {
    return allowed(kSeverities, severity);
}

// Gives the table's points, such as -5 for "suspension" and 0 for "parent_meeting". An unknown
// type counts -1, the same as a warning.
int64_t default_points(std::string_view type) {
    for (const auto& t : kTypes)
        if (t.type == type) return t.points;
    return -1;
}

std::optional<common::StudentCopy> student_name(const AppState& app, std::string_view org,
                                                std::string_view student_id) {
    return common::student_copy(app, org, student_id);
}

Result<js::object> create_incident(const AppState& app, const SessionState& session, const js::value& payload) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid discipline payload");
    // The id is used as sent, without trimming, and only a missing or empty one is refused here;
    // whether the student exists is settled further down.
    auto student_id = opt_text_of(*in, "studentId");
    if (!student_id || student_id->empty()) return fail("studentId is required");
    auto description = text::trim(common::text_of(*in, "description"));
    if (description.empty()) return fail("description is required");
    // A missing, non-text or empty date becomes today's. Any other text is stored unchanged, with
    // no test of its form.
    auto sent_date = opt_text_of(*in, "incidentDate");
    std::string date = sent_date && !sent_date->empty() ? std::string(*sent_date) : common::today();
    // Has to run before the defaults below: value_or replaces only missing or non-text values, so
    // an unlisted word must already have been refused.
    if (auto r = check_choices(*in); !r) return fail(std::move(r.error()));
    auto type = opt_text_of(*in, "type").value_or("warning");
    auto status = opt_text_of(*in, "status").value_or("open");
    auto severity = opt_text_of(*in, "severity").value_or("medium");
    // The lookup is limited to the session's organisation and comes after the checks that need
    // only the payload, so a bad payload costs no student read.
    auto student = student_name(app, ctx->company_id, *student_id);
    if (!student) return fail("Student not found");

    js::object doc;
    doc["_id"] = "";  // insert_org_doc gives the new id in this place
    doc["orgId"] = ctx->company_id;
    doc["studentId"] = *student_id;
    // The student's details are copied into the incident, so a reader of the record needs no
    // second lookup.
    common::put_student_copy(doc, *student);
    doc["incidentDate"] = date;
    doc["type"] = type;
    doc["status"] = status;
    doc["severity"] = severity;
    doc["description"] = description;
    // An integer in the payload wins over the table, 0 included: a suspension sent with -3 stores
    // -3, and one sent without points stores -5.
    doc["points"] = common::int64_of(*in, "points").value_or(default_points(type));
    doc["parentNotified"] = common::is_true(*in, "parentNotified");
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // Runs last, so these keys follow the fixed ones in the stored object, which keeps insertion
    // order.
    for (auto key : kOptionalKeys) common::copy_unless_null(doc, *in, key);
    return store_util::insert_org_doc(app, COLLECTION, ctx->company_id, std::move(doc));
}

Result<js::object> update_incident(const AppState& app, const SessionState& session, std::string_view record_id,
                                   const js::value& patch) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid patch");
    const std::string& org = ctx->company_id;
    // The callback works on the record that edit_org_doc found; an error returned from it is how a
    // refused patch or an unknown student reaches the caller.
    return common::edit_org_doc(app, COLLECTION, org, record_id, kNotFound, [&](js::object& doc) -> Result<void> {
        if (auto r = check_choices(*in); !r) return r;
        // Points are not worked out again here: a warning holding -1 that is patched only to type
        // "suspension" keeps -1 unless the patch sends points too.
        common::merge_patch(doc, *in, org, common::kStudentCopyKeys);
        // The copied details are written after the merge, so what the student lookup gave is the
        // final word. A patch without a text studentId leaves the copy as it was and reads no
        // student.
        if (auto student_id = opt_text_of(*in, "studentId")) {
            auto student = student_name(app, org, *student_id);
            if (!student) return fail("Student not found");
            common::put_student_copy(doc, *student);
        }
        return {};
    });
}

Result<void> delete_incident(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    // Deletes within the session's organisation only, and kNotFound is the message for an id with
    // no record there.
    return common::delete_org_doc(app, COLLECTION, ctx->company_id, record_id, kNotFound);
}

Result<std::vector<js::object>> get_discipline_records(const AppState& app, const SessionState& session,
                                                       std::optional<std::string_view> org_id,
                                                       std::optional<std::string_view> student_id,
                                                       std::optional<std::string_view> record_type,
                                                       std::optional<std::string_view> status) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    // A requested organisation is only checked against the session's; the read below uses the
    // session's id in either case.
    if (auto r = common::check_org_arg(org_id, ctx->company_id); !r) return fail(std::move(r.error()));
    auto docs = store_util::read_org_docs(app, COLLECTION, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    // The conditions are joined by "or" on failure, so a record must pass all three filters to
    // stay.
    std::erase_if(*docs, [&](const auto& d) {
        // "all" names a student like any other id.
        return !common::passes_text_filter(d, "studentId", student_id, false) ||
               !common::passes_text_filter(d, "type", record_type) || !common::passes_text_filter(d, "status", status);
    });
    // Dates are compared as text, so newest first holds for dates written year, month, day with
    // leading zeros.
    common::sort_by_text_keys(*docs, {"incidentDate"}, common::Order::descending);
    return docs;
}

Result<js::object> get_discipline_stats(const AppState& app, const SessionState& session,
                                        std::optional<std::string_view> org_id) {
    // Going through the list function with no filters reuses its right and organisation checks. A
    // failed read is returned as an error here, not as zeros.
    auto docs = get_discipline_records(app, session, org_id, std::nullopt, std::nullopt, std::nullopt);
    if (!docs) return fail(std::move(docs.error()));
    // A record whose key is missing or not text gives an empty optional, which equals no value, so
    // it adds to the total alone.
    auto count = [&](std::string_view key, std::string_view value) {
        return static_cast<int64_t>(std::count_if(docs->begin(), docs->end(), [&](const auto& d) {
            return opt_text_of(d, key) == value;
        }));
    };
    js::object stats;
    stats["total"] = static_cast<int64_t>(docs->size());
    // Only these two statuses get a counter. With one open, one resolved and one appealed record,
    // total is 3 while open and resolved are 1 each.
    stats["open"] = count("status", "open");
    stats["resolved"] = count("status", "resolved");
    // Every type in the table gets a key, with 0 when no record has it.
    for (const auto& t : kTypes) stats[t.type] = count("type", t.type);
    // Sums that would leave the 64-bit range stop at its bound instead of wrapping.
    int64_t balance = 0;
    // Records without integer points are skipped. Points of -1, -5 and 5 give a balance of -1.
    for (const auto& d : *docs)
        if (auto p = common::int64_of(d, "points")) balance = common::saturating_add(balance, *p);
    stats["pointsBalance"] = balance;
    return stats;
}

}  // namespace school::discipline
