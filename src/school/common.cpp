/*
 * Shared helpers for the school modules: they strip page input, stamp new records, copy student
 * details, and read or write documents within one organisation. Input typically loses its
 * protected keys first, is then stamped, and goes to the store through a function that saves it
 * under the organisation. Reads use shared snapshots, while appending and editing hold the
 * collection until the commit. Some lookups turn a store error into an empty answer and others
 * return it, so the choice of helper decides what the caller can report.
 */
#include "school/common.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "currencies/service.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace school::common {

namespace {

// School records keep their keys in order when one is removed.
constexpr auto kOrder = store_util::KeyOrder::kept;

// Who created, recorded, approved or last changed a school record: the service stamps the
// signed-in user where a record carries them, so the page's are dropped.
constexpr std::string_view kActors[] = {"createdBy", "recordedBy", "approvedBy", "updatedBy"};

bool is_listed(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// ---- totals ---------------------------------------------------------------------------------

int64_t saturating_add(int64_t a, int64_t b) {
    // Plain signed overflow would be undefined, so the builtin reports it instead. It needs both
    // operands to have the same sign, so the sign of b tells the direction: max + 1 stays at max,
    // and min + (-1) stays at min.
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Two values near the largest double would add up to infinity; the result is held at the largest
// finite value of the same sign.
double saturating_add(double a, double b) {
    double sum = a + b;
    if (std::isfinite(sum)) return sum;
    return sum > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
}

// ---- page input ------------------------------------------------------------------------------

void drop_untrusted_keys(boost::json::object& input, std::string_view org) {
    // Both removals use kOrder, so the remaining keys stay in the order the page sent them.
    store_util::drop_foreign_company(input, org, kOrder);
    store_util::remove_keys(input, kActors, kOrder);
}

// Unlike merge_patch, this edits the patch itself, for callers that hand the whole patch on.
void drop_protected_keys(boost::json::object& patch, std::string_view org,
                         std::span<const std::string_view> also_protected) {
    store_util::drop_protected_keys(patch, org, kOrder, also_protected);
    store_util::remove_keys(patch, kActors, kOrder);
}

// Applies the same exclusions key by key and leaves the patch untouched. A null in the patch is
// written as null; it does not remove the key.
void merge_patch(boost::json::object& doc, const boost::json::object& patch, std::string_view org,
                 std::span<const std::string_view> also_protected) {
    for (const auto& kv : patch)
        if (!store_util::is_protected_key(kv, org) && !is_listed(kv.key(), kActors) &&
            !is_listed(kv.key(), also_protected))
            doc[kv.key()] = kv.value();
}

// A null counts as present and overwrites the target's value.
void copy_if_present(boost::json::object& target, const boost::json::object& input, std::string_view key) {
    if (const auto* v = input.if_contains(key)) target[key] = *v;
}

// A null is skipped, so the target keeps what it had or stays without the key.
void copy_unless_null(boost::json::object& target, const boost::json::object& input, std::string_view key) {
    if (const auto* v = input.if_contains(key); v && !v->is_null()) target[key] = *v;
}

// A blank text leaves the target's value in place, so this cannot be used to clear a field.
void copy_trimmed_if_present(boost::json::object& target, const boost::json::object& input, std::string_view key) {
    auto t = opt_text_of(input, key);
    if (!t) return;
    std::string_view trimmed = text::trim(*t);
    if (!trimmed.empty()) target[key] = trimmed;
}

// A blank text becomes an empty one and stays in the patch, so an update can clear the field.
// Other types are left alone.
void trim_patch_field(boost::json::object& patch, std::string_view key) {
    auto* v = patch.if_contains(key);
    if (v && v->is_string()) *v = text::trim_copy(v->get_string());
}

// ---- create stamping -------------------------------------------------------------------------

void stamp_owner(boost::json::object& doc, std::string_view org, std::optional<std::string_view> recorded_by) {
    // Without `recorded_by` the key is not written at all, so a value already in the document
    // stays.
    store_util::stamp_owner(doc, org);
    if (recorded_by) doc["recordedBy"] = *recorded_by;
}

// Belongs after the page's fields are copied in, so that the stamps overwrite anything sent under
// the same keys.
void stamp_new_record(boost::json::object& doc, std::string_view org, std::optional<std::string_view> recorded_by) {
    stamp_owner(doc, org, recorded_by);
    stamp_created(doc);
}

// The first ten characters of an ISO time are its YYYY-MM-DD part.
std::string today() { return store_util::iso_now().substr(0, 10); }

// ---- a record's student ------------------------------------------------------------------------

std::optional<StudentCopy> student_copy(const AppState& app, std::string_view org, std::string_view student_id) {
    // The lookup hides store errors, so an unreadable collection looks like a missing student, and
    // allocations answer "Student not found" for both.
    auto student = find_org_doc_by_id(app, "school_students", org, student_id);
    if (!student) return std::nullopt;
    // The texts are copied into strings because the document they come from ends with this call.
    StudentCopy copy{std::string(text_of(*student, "firstName")), std::string(text_of(*student, "lastName")),
                     std::string(text_of(*student, "studentNumber")), std::nullopt};
    if (auto class_id = opt_text_of(*student, "classId")) copy.class_id = std::string(*class_id);
    return copy;
}

std::string full_name(const StudentCopy& student) {
    std::string name = student.first_name;
    name.append(" ").append(student.last_name);
    // The trim removes the joining space when one part is empty: "Ann" and "" give "Ann ", then
    // "Ann".
    return text::trim_copy(name);
}

// The class id is not written; a record that needs it must take it from the copy itself.
void put_student_copy(boost::json::object& doc, const StudentCopy& student) {
    doc["studentFirstName"] = student.first_name;
    doc["studentLastName"] = student.last_name;
    doc["studentNumber"] = student.student_number;
}

// ---- lists -------------------------------------------------------------------------------------

namespace {
template <class Doc>
bool passes_filter(const Doc& doc, std::string_view key, std::optional<std::string_view> filter, bool all_is_any) {
    // "all" is special only when `all_is_any` is set; otherwise it is compared like any other
    // text.
    if (!filter || (all_is_any && *filter == "all")) return true;
    auto value = opt_text_of(doc, key);
    // A document without text under the key fails a set filter, even an empty one.
    return value && *value == *filter;
}
}  // namespace

bool passes_text_filter(const boost::json::object& doc, std::string_view key, std::optional<std::string_view> filter,
                        bool all_is_any) {
    return passes_filter(doc, key, filter, all_is_any);
}
bool passes_text_filter(const json::doc::Object& doc, std::string_view key, std::optional<std::string_view> filter,
                        bool all_is_any) {
    return passes_filter(doc, key, filter, all_is_any);
}

// `keep` runs after the organisation test, so it never sees another organisation's documents. It
// gets the stored form, and only the documents it accepts are converted to JSON.
Result<std::vector<boost::json::object>> read_org_docs_where(const AppState& app, std::string_view collection,
                                                             std::string_view org,
                                                             const std::function<bool(const json::doc::Object&)>& keep) {
    auto snap = store_util::read_shared(app, collection);
    if (!snap) return fail(std::move(snap.error()));
    std::vector<boost::json::object> out;
    for (const auto& d : **snap)
        if (db::ids::org_id_matches(d, org) && keep(d.get_object())) out.push_back(d.get_object().json());
    return out;
}

// A collection that cannot be read counts as 0, so a caller cannot tell it from an empty one.
size_t count_org_docs(const AppState& app, std::string_view collection, std::string_view org) {
    auto snap = store_util::read_shared(app, collection);
    return snap ? store_util::count_org_docs(**snap, org) : 0;
}

// ---- by id, in the organisation --------------------------------------------------------------

Result<void> for_each_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                              const std::function<void(const json::doc::Object&)>& visit) {
    return store_util::for_each_org_doc(app, collection, org, [](const json::doc::List&) { return std::nullopt; }, visit);
}

// A store error and a missing document both give nullopt; get_org_doc is the one to use when the
// error has to reach the caller.
std::optional<boost::json::object> find_org_doc_by_id(const AppState& app, std::string_view collection,
                                                      std::string_view org, std::string_view id) {
    auto doc = store_util::get_doc(app, collection, org, id);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

Result<boost::json::object> get_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                        std::string_view id, std::string_view not_found) {
    return store_util::get_doc(app, collection, org, id, not_found);
}

// Adds no stamps of its own, so the owner and the create stamps must already be in the document.
Result<boost::json::object> append_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           boost::json::object doc) {
    {
        auto txn = store_util::open_collection(app, collection);
        if (!txn) return fail(std::move(txn.error()));
        txn->push_back(doc);
        if (auto w = store_util::commit_saved(app, *txn, org, collection, doc); !w) return fail(std::move(w.error()));
    }
    return doc;
}

Result<boost::json::object> update_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           std::string_view id, boost::json::object patch,
                                           std::string_view not_found,
                                           std::span<const std::string_view> also_protected) {
    drop_protected_keys(patch, org, also_protected);
    // Set after the protected keys are dropped, so a time sent by the page cannot win.
    patch["updatedAt"] = store_util::iso_now();
    return store_util::update_doc_by_id(app, collection, org, id, std::move(patch), not_found);
}

// Reads, changes and writes under one hold of the collection, so `change` can decide from the
// current document. It may touch any key, since no protected keys are filtered here.
Result<boost::json::object> edit_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                         std::string_view id, std::string_view not_found,
                                         const std::function<Result<void>(boost::json::object&)>& change) {
    boost::json::object updated;
    {
        auto txn = store_util::open_collection(app, collection);
        if (!txn) return fail(std::move(txn.error()));
        auto at = store_util::find_org_record(txn->docs(), org, id);
        if (!at) return fail(std::string(not_found));
        // The change works on a copy: a refused one leaves the stored document as it was.
        updated = txn->docs()[*at].get_object().json();
        if (auto r = change(updated); !r) return fail(std::move(r.error()));
        // Stamped after the change, so it overrides an `updatedAt` that the change may have set.
        updated["updatedAt"] = store_util::iso_now();
        txn->set(*at, updated);
        if (auto w = store_util::commit_saved(app, *txn, org, collection, updated); !w) return fail(std::move(w.error()));
    }
    return updated;
}

Result<void> delete_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                            std::string_view id, std::string_view not_found) {
    auto removed = store_util::delete_doc_by_id(app, collection, org, id);
    if (!removed) return fail(std::move(removed.error()));
    // The delete can succeed without removing anything, and that case becomes the caller's
    // `not_found` text.
    if (!*removed) return fail(std::string(not_found));
    return {};
}

Result<void> delete_org_doc_guarded(const AppState& app, std::string_view collection, std::string_view org,
                                    std::string_view id, std::string_view not_found,
                                    const std::function<Result<void>()>& guard) {
    // Held from the guard's read to the delete, so no write slips in between; a collection
    // that cannot be opened answers only after the guard.
    auto held = store_util::open_collection(app, collection);
    // The guard runs before the document is looked up, so its refusal is answered even for an id
    // that does not exist.
    if (auto passed = guard(); !passed) return passed;
    if (!held) return fail(std::move(held.error()));
    return delete_org_doc(app, collection, org, id, not_found);
}

// ---- money in the school's currency ---------------------------------------------------------

std::map<std::string, double> read_usd_rates(const AppState& app) { return currencies::service::get_usd_rates_map(app); }

SchoolCurrency load_school_currency(const AppState& app, std::string_view org) {
    std::string code;
    // Only the organisation's first settings document is used. If the settings are unreadable,
    // missing or name no currency, the code stays empty and becomes USD below.
    if (auto settings = store_util::read_org_docs(app, "school_settings", org); settings && !settings->empty())
        code = text::trim(text_of(settings->front(), "currency"));
    return SchoolCurrency(code.empty() ? "USD" : std::move(code), read_usd_rates(app));
}

}  // namespace school::common
