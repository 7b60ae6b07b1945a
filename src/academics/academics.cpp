/*
 * Keeps two kinds of record, subjects and structure documents, through one shared set of list,
 * create, update and remove functions, each steered by a constant Kind. The public functions only
 * choose the Kind and pass their arguments on. A call first turns the session into an
 * organisation, and that organisation's id scopes the reads and writes that follow. Failures come
 * back as Result errors, and no state is held between calls. The statistics take their own path
 * over three collections and treat an unreadable one as empty, where a listing reports the error.
 */
#include "academics/academics.hpp"

#include <algorithm>
#include <span>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "school/common.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"

namespace school::academics {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "academics";
// The exams page picks an exam's subject from the academic structure's.
constexpr std::string_view kSubjectReaders[] = {kModule, "exams"};

// What tells the twin record kinds apart.
struct Kind {
    // The views, the list and the span own nothing, so the text and arrays behind them must
    // outlive the Kind. The two constants below meet this with literals and namespace-scope data.
    std::string_view collection;
    std::string_view payload_message;
    std::string_view not_found;
    std::string_view default_level;
    bool has_kind;  // structure documents: `kind` required and checked
    // Read by create alone, as the list of extra keys it copies; update hands its patch on whole.
    std::initializer_list<std::string_view> optional_keys;
    std::span<const std::string_view> readers;  // the modules whose pages list the kind
};

const Kind kSubject{SUBJECTS,
                    "Invalid subject payload",
                    "Subject not found",
                    "primary",
                    false,
                    {"code", "department", "faculty", "credits", "teacherId", "teacherName", "classIds", "notes"},
                    kSubjectReaders};
// The span shows the single constant kModule as an array of one, so the structure is listed for
// "academics" alone, while subjects are also open to "exams".
const Kind kProgramme{PROGRAMMES,
                      "Invalid programme payload",
                      "Programme not found",
                      "tertiary",
                      true,
                      {"code", "parentId", "parentName", "credits", "duration", "headName", "notes"},
                      std::span(&kModule, 1)};

bool is_kind(std::string_view k) { return std::find(std::begin(KINDS), std::end(KINDS), k) != std::end(KINDS); }

// The gate for writing and for the statistics. Listing goes by the Kind's readers instead, which
// may be a wider set.
Result<admin::access::OwnerContext> academics_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// Keeps the documents whose `key` is the text `want`, unless no filter or "all" is given.
void keep_matching(std::vector<js::object>& docs, std::string_view key, std::optional<std::string_view> want) {
    if (!want || *want == "all") return;
    // Once a filter is active, a document with no text under the key is dropped as well.
    std::erase_if(docs, [&](const auto& d) {
        auto v = opt_text_of(d, key);
        return !v || *v != *want;
    });
}

// Checks access, reads the organisation's documents, filters them and sorts what is left by name.
// The kind filter counts only for a Kind with has_kind, so it has no effect on subjects.
Result<std::vector<js::object>> list(const AppState& app, const SessionState& session, const Kind& kind,
                                     std::optional<std::string_view> kind_filter,
                                     std::optional<std::string_view> education_level) {
    auto ctx = admin::access::session_org_for_any_module(app, session, kind.readers);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, kind.collection, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    if (kind.has_kind) keep_matching(*docs, "kind", kind_filter);
    keep_matching(*docs, "educationLevel", education_level);
    common::sort_by_text_keys(*docs, {"name"});
    return docs;
}

// All checks come before the collection is opened, so a refused input writes nothing. The result
// is the new document with its stamped fields, as handed to the store.
Result<js::object> create(const AppState& app, const SessionState& session, const Kind& kind, const js::value& input) {
    auto ctx = academics_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail(std::string(kind.payload_message));
    // Trimming comes before the test, so a name of blanks is refused and " Maths " is stored as
    // "Maths".
    auto name = text::trim(text_of(*in, "name"));
    if (name.empty()) return fail("name is required");
    // Stays empty for subjects, and then no `kind` is written below. As "kind" is not among a
    // subject's optional keys either, one sent with a subject is ignored.
    std::optional<std::string_view> structure_kind;
    if (kind.has_kind) {
        structure_kind = opt_text_of(*in, "kind");
        if (!structure_kind || !is_kind(*structure_kind))
            return fail("kind must be faculty, department, programme, or course");
    }

    js::object doc;
    common::stamp_owner(doc, org);
    doc["name"] = name;
    if (structure_kind) doc["kind"] = *structure_kind;
    // Without a level in the input, a subject becomes "primary" and a structure document
    // "tertiary".
    doc["educationLevel"] = opt_text_of(*in, "educationLevel").value_or(kind.default_level);
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // A null counts as not given, other values keep their JSON type, and keys outside the list are
    // left out. A subject sent with {"credits": 3, "notes": null, "colour": "red"} gains only
    // credits.
    for (auto key : kind.optional_keys)
        if (const auto* v = in->if_contains(key); v && !v->is_null()) doc[key] = *v;

    {
        // The block ends the open collection's lifetime before the return. The document is added
        // as a copy, since commit_saved and the caller still need the original.
        auto txn = store_util::open_collection(app, kind.collection);
        if (!txn) return fail(std::move(txn.error()));
        txn->push_back(doc);
        if (auto w = store_util::commit_saved(app, *txn, org, kind.collection, doc); !w) return fail(std::move(w.error()));
    }
    return doc;
}

Result<js::object> update(const AppState& app, const SessionState& session, const Kind& kind, std::string_view id,
                          const js::value& patch) {
    auto ctx = academics_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // A patch may leave the kind out, but a text given there must be one of the four, as in
    // create.
    if (kind.has_kind)
        if (auto k = opt_text_of(*p, "kind"); k && !is_kind(*k)) return fail("Invalid programme kind");
    return common::update_org_doc(app, kind.collection, ctx->company_id, id, *p, kind.not_found);
}

Result<void> remove(const AppState& app, const SessionState& session, const Kind& kind, std::string_view id) {
    auto ctx = academics_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, kind.collection, ctx->company_id, id, kind.not_found);
}

}  // namespace

// ---- subjects ---------------------------------------------------------------------------------

Result<std::vector<js::object>> get_subjects(const AppState& app, const SessionState& session,
                                             std::optional<std::string_view> education_level) {
    return list(app, session, kSubject, std::nullopt, education_level);
}

Result<js::object> create_subject(const AppState& app, const SessionState& session, const js::value& input) {
    return create(app, session, kSubject, input);
}

Result<js::object> update_subject(const AppState& app, const SessionState& session, std::string_view subject_id,
                                  const js::value& patch) {
    return update(app, session, kSubject, subject_id, patch);
}

Result<void> delete_subject(const AppState& app, const SessionState& session, std::string_view subject_id) {
    return remove(app, session, kSubject, subject_id);
}

// ---- the academic structure ---------------------------------------------------------------------

Result<std::vector<js::object>> get_programmes(const AppState& app, const SessionState& session,
                                               std::optional<std::string_view> kind,
                                               std::optional<std::string_view> education_level) {
    return list(app, session, kProgramme, kind, education_level);
}

Result<js::object> create_programme(const AppState& app, const SessionState& session, const js::value& input) {
    return create(app, session, kProgramme, input);
}

Result<js::object> update_programme(const AppState& app, const SessionState& session, std::string_view programme_id,
                                    const js::value& patch) {
    return update(app, session, kProgramme, programme_id, patch);
}

Result<void> delete_programme(const AppState& app, const SessionState& session, std::string_view programme_id) {
    return remove(app, session, kProgramme, programme_id);
}

// ---- figures ----------------------------------------------------------------------------------

Result<js::object> get_academics_stats(const AppState& app, const SessionState& session,
                                       std::optional<std::string_view> org_id) {
    auto ctx = academics_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // The argument is only compared with the session's organisation; the counting below uses the
    // session's id.
    if (auto same = common::check_org_arg(org_id, org); !same) return fail(std::move(same.error()));
    // The organisation's documents of a collection, none when it cannot be read.
    auto each_doc = [&](std::string_view collection, auto&& visit) {
        // The snapshot is held by snap during the loop, and its documents are visited in place,
        // not copied.
        auto snap = store_util::read_shared(app, collection);
        if (!snap) return;
        for (const auto& d : **snap)
            if (db::ids::org_id_matches(d, org)) visit(d.get_object());
    };
    int64_t subjects = 0, classes = 0, total = 0;
    // Runs parallel to KINDS: kinds[i] counts the documents whose kind is KINDS[i].
    int64_t kinds[std::size(KINDS)] = {};
    each_doc(SUBJECTS, [&](const auto&) { ++subjects; });
    each_doc(service::CLASSES, [&](const auto&) { ++classes; });
    // The total also takes in documents with a missing or unknown kind, so it can exceed the sum
    // of the four. Two faculties, three courses and one document without a kind give a total of 6.
    each_doc(PROGRAMMES, [&](const auto& d) {
        ++total;
        if (auto k = opt_text_of(d, "kind"))
            for (size_t i = 0; i < std::size(KINDS); ++i)
                if (*k == KINDS[i]) ++kinds[i];
    });
    js::object out;
    out["subjects"] = subjects;
    out["classes"] = classes;
    // These indexes rely on the order of KINDS; reordering that array would put the counts under
    // the wrong names.
    out["faculties"] = kinds[0];
    out["departments"] = kinds[1];
    out["programmes"] = kinds[2];
    out["courses"] = kinds[3];
    out["totalStructure"] = total;
    return out;
}

}  // namespace school::academics
