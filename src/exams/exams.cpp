/*
 * Lists, creates, changes and deletes an organisation's exams, records one score per student in
 * them, and counts both. Each call that takes a session first turns it into an organisation
 * through exams_access, and the reads and writes that follow are keyed by that id. Names of
 * classes, subjects and students are copied into the documents when they are written, so listing
 * and searching work on one collection at a time. Grading goes out to school::grades, which comes
 * back to load_settings_for_org for the school's scale. Where two collections change together,
 * exams are opened and written before results, and the sync queue is told last.
 */
#include "exams/exams.hpp"

#include <algorithm>
#include <cstdint>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "exams/grades.hpp"
#include "json/side_effect.hpp"
#include "json/text.hpp"
#include "school/common.hpp"
#include "school/school_term.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace school::exams {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "exams";
constexpr std::string_view kExamNotFound = "Exam not found";
constexpr std::string_view kResultNotFound = "Result not found";

// The context carries `company_id`, the organisation key used in the rest of the call, and the
// user whose id is stored as `recordedBy`. Callers return its error unchanged, before they look at
// their input.
Result<admin::access::OwnerContext> exams_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// N is deduced from the array, so a kind or status added to KINDS or STATUSES is accepted here
// without another change. The match is exact: "Final" is not "final".
template <size_t N>
bool is_one_of(std::string_view value, const std::string_view (&known)[N]) {
    return std::find(std::begin(known), std::end(known), value) != std::end(known);
}

// A non-empty text, as sent (not trimmed).
std::optional<std::string_view> required_id(const js::object& input, std::string_view key) {
    // A missing id and an empty one both give nullopt, while a single blank counts as an id. The
    // result is a view, not a copy, so `input` has to outlive it.
    auto id = opt_text_of(input, key);
    if (!id || id->empty()) return std::nullopt;
    return id;
}

std::optional<std::string> name_in(const AppState& app, std::string_view collection, std::string_view org,
                                   std::string_view id) {
    auto doc = common::find_org_doc_by_id(app, collection, org, id);
    if (!doc) return std::nullopt;
    auto name = opt_text_of(*doc, "name");
    if (!name) return std::nullopt;
    // Copied into a string because the text belongs to the local `doc`, which is gone on return.
    return std::string(*name);
}

// Sets `name_key` from the record `id_key` names, when it has a name; otherwise it stays.
void look_up_name(const AppState& app, std::string_view org, js::object& exam, std::string_view id_key,
                  std::string_view name_key, std::string_view collection) {
    auto id = opt_text_of(exam, id_key);
    if (!id) return;
    // Setting a key may move the object's storage, and with it the text that `id` views; the id is
    // therefore used up before the assignment.
    if (auto name = name_in(app, collection, org, *id)) exam[name_key] = *name;
}

// delete_exam uses this one test both to collect ids and to erase, so the two sets agree. A result
// without an `examId` gives nullopt, which equals no exam id, not even an empty one.
template <class Doc>
bool names_exam(const Doc& result, std::string_view org, std::string_view exam_id) {
    const auto r = result.if_object();
    return r && db::ids::org_id_matches(*r, org) && opt_text_of(*r, "examId") == exam_id;
}

// The maximum a score is out of: the exam's number, else 100.
double max_score_of(const js::object& exam) { return common::number_of(exam, "maxScore").value_or(100.0); }

}  // namespace

// ---- exams -------------------------------------------------------------------------------------

Result<std::vector<js::object>> get_exams(const AppState& app, const SessionState& session,
                                          std::optional<std::string_view> kind, std::optional<std::string_view> status,
                                          std::optional<std::string_view> education_level) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto exams = store_util::read_org_docs(app, EXAMS, ctx->company_id);
    if (!exams) return fail(std::move(exams.error()));
    // The three filters must all pass; an exam is dropped as soon as one fails.
    std::erase_if(*exams, [&](const auto& e) {
        return !common::passes_text_filter(e, "kind", kind) || !common::passes_text_filter(e, "status", status) ||
               !common::passes_text_filter(e, "educationLevel", education_level);
    });
    // Dates are compared as text, so the order is by time when they are written year first with
    // fixed widths: "2025-10-01" comes before "2025-09-30" here.
    common::sort_by_text_keys(*exams, {"examDate"}, common::Order::descending);
    return exams;
}

// The checks stop at the first failure, before anything is stored. A payload of title " Algebra ",
// kind "test" and examDate "2025-03-10" is stored with the title "Algebra", status "scheduled" and
// a maximum of 100.
Result<js::object> create_exam(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid exam payload");
    auto title = text::trim(text_of(*in, "title"));
    if (title.empty()) return fail("title is required");
    auto kind = opt_text_of(*in, "kind");
    if (!kind || !is_one_of(*kind, KINDS)) return fail("kind must be ca, test, assignment, midterm, final, or exam");
    auto status = opt_text_of(*in, "status");
    // An unknown status is replaced here without an error, while update_exam refuses it.
    if (!status || !is_one_of(*status, STATUSES)) status = "scheduled";
    auto exam_date = opt_text_of(*in, "examDate");
    if (!exam_date || exam_date->empty()) return fail("examDate is required");

    js::object doc;
    common::stamp_owner(doc, org);
    doc["title"] = title;
    doc["kind"] = *kind;
    doc["status"] = *status;
    doc["examDate"] = *exam_date;
    // A maximum of 0 or less is kept as sent; scores of such an exam are then graded "N/A" by
    // grade_for_score.
    doc["maxScore"] = common::number_of(*in, "maxScore").value_or(100.0);
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // The term is the one running at the moment of creation, not the one `examDate` falls in.
    // Without settings the exam has neither `termId` nor `termLabel`.
    if (auto settings = load_settings_for_org(app, org)) {
        auto term = school_term::resolve_school_term(&*settings, school_term::now_ms_pub());
        doc["termId"] = term.id;
        doc["termLabel"] = term.label;
    }
    // The id is stored even when no class name is found for it; `className` can then still come
    // from the payload through the loop below.
    if (auto class_id = required_id(*in, "classId")) {
        doc["classId"] = *class_id;
        if (auto name = class_name(app, org, *class_id)) doc["className"] = *name;
    }
    if (auto subject_id = required_id(*in, "subjectId")) {
        doc["subjectId"] = *subject_id;
        if (auto name = subject_name(app, org, *subject_id)) doc["subjectName"] = *name;
    }
    // A looked-up name wins over a sent one.
    for (std::string_view key : {"className", "subjectName", "educationLevel", "term", "notes", "weight"})
        if (!doc.contains(key)) common::copy_unless_null(doc, *in, key);
    return common::append_org_doc(app, EXAMS, org, std::move(doc));
}

Result<js::object> update_exam(const AppState& app, const SessionState& session, std::string_view exam_id,
                               const js::value& patch) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // Only the patch is checked, so an exam whose stored kind is not among KINDS can still have
    // its other fields changed.
    if (auto kind = opt_text_of(*p, "kind"); kind && !is_one_of(*kind, KINDS)) return fail("Invalid exam kind");
    if (auto status = opt_text_of(*p, "status"); status && !is_one_of(*status, STATUSES))
        return fail("Invalid exam status");
    // The merge has to come before the lookups: an id changed by the patch then brings the name of
    // its new record, and that name replaces one sent in the same patch.
    return common::edit_org_doc(app, EXAMS, org, exam_id, kExamNotFound, [&](js::object& exam) -> Result<void> {
        common::merge_patch(exam, *p, org);  // never `recordedBy` either
        // A class or subject renamed since reaches the exam at its next update.
        look_up_name(app, org, exam, "classId", "className", "school_classes");
        look_up_name(app, org, exam, "subjectId", "subjectName", "school_subjects");
        return {};
    });
}

// Up to and including the commit of the exams, a failure is returned to the caller. After that
// commit the answer is success, whatever happens to the results.
Result<void> delete_exam(const AppState& app, const SessionState& session, std::string_view exam_id) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    std::vector<std::string> removed_results;  // ids of the results written away, for the sync queue
    {
        // Both collections are opened inside this block so that they are closed before the sync
        // queue is called below.
        auto exams = store_util::open_collection(app, EXAMS);
        if (!exams) return fail(std::move(exams.error()));
        auto is_the_exam = [&](const auto& d) { return store_util::is_org_record(d, org, exam_id); };
        // An unknown id ends here, before the results are opened and without a commit.
        if (std::ranges::none_of(exams->docs(), is_the_exam)) return fail(std::string(kExamNotFound));
        // Held with the exams from here on; an exam is never deleted while its results cannot be.
        auto results = store_util::open_collection(app, RESULTS);
        if (!results) return fail(std::move(results.error()));

        exams->erase_if(is_the_exam);
        // When this write fails the results have not been changed yet, so exam and results still
        // belong together.
        if (auto w = exams->commit(); !w) return fail(std::move(w.error()));

        // The ids are collected before the erase, while the documents can still be read. A result
        // without an id is erased too but has nothing to queue.
        std::vector<std::string> ids;
        for (const auto& r : results->docs())
            if (names_exam(r, org, exam_id))
                if (auto id = db::ids::doc_id(r)) ids.push_back(std::move(*id));
        // An exam without results skips the second write.
        if (results->erase_if([&](const auto& r) { return names_exam(r, org, exam_id); }) > 0) {
            // The exam is gone and answered as such; results left behind are only logged.
            auto w = results->commit();
            side_effect::log_failure(w, "[exams] ", "exam results delete failed");
            // Ids are passed on only after a successful write; otherwise the queue would announce
            // removals of results that are still stored.
            if (w) removed_results = std::move(ids);
        }
    }
    // Handed on once both are written: the results that went with the exam, then the exam.
    for (const auto& id : removed_results) store_util::record_removed(app, org, RESULTS, id);
    store_util::record_removed(app, org, EXAMS, exam_id);
    return {};
}

namespace {
// The organisation's results, kept by the store: years of them are never read to count them.
int64_t results_count(const AppState& app, std::string_view org) {
    // Depends on keep_windows having given the store its counting rule for RESULTS. A window that
    // cannot be read counts as 0.
    auto kept = store_util::read_window(app, RESULTS);
    return kept ? (*kept)->figure(org, 0) : 0;
}
}  // namespace

// Must name the same collection as results_count, which reads the figure this rule keeps.
void keep_windows() { db::store::keep_window(RESULTS, db::store::counting_rule()); }

Result<js::object> get_exams_stats(const AppState& app, const SessionState& session) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto exams = store_util::read_org_docs(app, EXAMS, ctx->company_id).value_or(std::vector<js::object>{});
    // A closed exam, or one with no known status, is counted in `exams` alone, so the three
    // figures need not add up to it. One exam of each of the five statuses gives exams 5, upcoming
    // 2, pendingGrading 1 and published 1.
    int64_t upcoming = 0, pending_grading = 0, published = 0;
    for (const auto& e : exams) {
        auto status = opt_text_of(e, "status");
        if (status == "scheduled" || status == "in_progress") ++upcoming;
        else if (status == "grading") ++pending_grading;
        else if (status == "published") ++published;
    }
    return js::object{{"exams", static_cast<int64_t>(exams.size())},
                      {"upcoming", upcoming},
                      {"pendingGrading", pending_grading},
                      {"published", published},
                      {"results", results_count(app, ctx->company_id)}};
}

// ---- lookups -----------------------------------------------------------------------------------

std::optional<std::string> class_name(const AppState& app, std::string_view org, std::string_view class_id) {
    // update_exam passes the same collection names to look_up_name as literals; a change of name
    // has to be made in both places.
    return name_in(app, "school_classes", org, class_id);
}

std::optional<std::string> subject_name(const AppState& app, std::string_view org, std::string_view subject_id) {
    return name_in(app, "school_subjects", org, subject_id);
}

std::optional<js::object> load_settings_for_org(const AppState& app, std::string_view org) {
    auto docs = store_util::read_org_docs(app, "school_settings", org);
    // Unreadable settings and absent ones look the same to callers: create_exam then stamps no
    // term, and grading falls back to letters.
    if (!docs || docs->empty()) return std::nullopt;
    return std::move(docs->front());
}

// ---- results -----------------------------------------------------------------------------------

Result<js::object> upsert_exam_result(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid result payload");
    auto exam_id = required_id(*in, "examId");
    if (!exam_id) return fail("examId is required");
    auto student_id = required_id(*in, "studentId");
    if (!student_id) return fail("studentId is required");
    // The test is whether a number was sent, so a score of 0 is accepted.
    auto score = common::number_of(*in, "score");
    if (!score) return fail("score is required");

    // The exam, the student and the grade are settled before the results are opened, so a missing
    // exam or student fails without touching that collection, and the settings are not read while
    // it is open.
    auto exam = common::get_org_doc(app, EXAMS, org, *exam_id, kExamNotFound);
    if (!exam) return fail(std::move(exam.error()));
    const double max_score = max_score_of(*exam);
    auto student = common::student_copy(app, org, *student_id);
    if (!student) return fail("Student not found");
    auto sent_grade = opt_text_of(*in, "grade");
    // A grade sent as text wins, even an empty one. Otherwise 45 out of 60 is 75 percent, a "B"
    // for a school without settings.
    std::string grade = sent_grade ? std::string(*sent_grade) : grades::exam_grade_for_score(app, org, *score, max_score);

    js::object stored;
    {
        auto txn = store_util::open_collection(app, RESULTS);
        if (!txn) return fail(std::move(txn.error()));
        const auto& docs = txn->docs();
        // The search runs on the same open collection that is written below. Searching beforehand
        // could miss a result saved in between and append a second one for the same exam and
        // student.
        auto found = std::find_if(docs.begin(), docs.end(), [&](const auto& d) {
            const auto r = d.if_object();
            return r && db::ids::org_id_matches(*r, org) && opt_text_of(*r, "examId") == *exam_id &&
                   opt_text_of(*r, "studentId") == *student_id;
        });
        if (found != docs.end()) {
            // The search went over a const view, so its position is turned into an index to reach
            // the document for writing. get_object cannot fail here, as the match required an
            // object.
            auto& doc = txn->at(static_cast<size_t>(found - docs.begin())).get_object();
            doc["score"] = *score;
            doc["grade"] = grade;
            doc["maxScore"] = max_score;
            doc["examTitle"] = text_of(*exam, "title");
            common::put_student_copy(doc, *student);
            // A student without a class leaves the `classId` the result already had.
            if (student->class_id) doc["classId"] = *student->class_id;
            common::copy_if_present(doc, *in, "remarks");
            doc["updatedAt"] = store_util::iso_now();
            // `doc` refers into the open collection, so the answer is copied out of it.
            stored = doc;
        } else {
            js::object doc;
            common::stamp_owner(doc, org);
            doc["examId"] = *exam_id;
            doc["examTitle"] = text_of(*exam, "title");
            doc["studentId"] = *student_id;
            common::put_student_copy(doc, *student);
            doc["score"] = *score;
            doc["maxScore"] = max_score;
            doc["grade"] = grade;
            doc["recordedBy"] = ctx->user.id;
            common::stamp_created(doc);
            if (student->class_id) doc["classId"] = *student->class_id;
            common::copy_unless_null(doc, *in, "remarks");
            // The collection gets a copy first; after the move on the next line `doc` no longer
            // holds the result.
            txn->push_back(doc);
            stored = std::move(doc);
        }
        // The caller sees the stored result only once the write has succeeded; on failure it gets
        // the error instead.
        if (auto w = store_util::commit_saved(app, *txn, org, RESULTS, stored); !w) return fail(std::move(w.error()));
    }
    return stored;
}

Result<std::vector<js::object>> get_exam_results(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> exam_id,
                                                 std::optional<std::string_view> student_id,
                                                 const store_util::ListSearch& search) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto results = common::read_org_docs_where(app, RESULTS, ctx->company_id, [&](const auto& r) {
        // The id filters come first, so the name below is put together only for results that pass
        // them, and only when there is a search.
        if (!common::passes_text_filter(r, "examId", exam_id) || !common::passes_text_filter(r, "studentId", student_id))
            return false;
        if (search.empty()) return true;
        // First and last name are joined into one text so that a search can span both. The string
        // is a named local because the other texts are passed along with it as a list for the
        // whole call.
        const std::string name = std::string(text_of(r, "studentFirstName")) + " " + std::string(text_of(r, "studentLastName"));
        return search.in({name, text_of(r, "studentNumber"), text_of(r, "examTitle"), text_of(r, "grade")});
    });
    if (!results) return fail(std::move(results.error()));
    common::sort_by_text_keys(*results, {"studentLastName"});
    return results;
}

Result<void> delete_exam_result(const AppState& app, const SessionState& session, std::string_view result_id) {
    auto ctx = exams_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, RESULTS, ctx->company_id, result_id, kResultNotFound);
}

}  // namespace school::exams
