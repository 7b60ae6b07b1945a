#include "school/common.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "admin/access.hpp"
#include "auth/models.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "sync/hooks.hpp"

namespace school::common {

namespace {

// The store helpers' own text for an id the organisation does not hold.
constexpr std::string_view kStoreNotFound = "Document not found";

bool is_identity_key(std::string_view k) {
    return k == "createdBy" || k == "recordedBy" || k == "approvedBy" || k == "updatedBy";
}

bool is_untrusted(const boost::json::key_value_pair& kv, std::string_view org) {
    if (kv.key() == "companyId") return !(kv.value().is_string() && kv.value().get_string() == org);
    return is_identity_key(kv.key());
}

bool is_protected(const boost::json::key_value_pair& kv, std::string_view org) {
    std::string_view k = kv.key();
    return k == "_id" || k == "orgId" || k == "createdAt" || is_untrusted(kv, org);
}

bool is_listed(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <class Drop>
void drop_if(boost::json::object& o, Drop drop) {
    if (std::none_of(o.begin(), o.end(), drop)) return;
    boost::json::object kept;
    kept.reserve(o.size());
    for (auto& kv : o)
        if (!drop(kv)) kept.emplace(kv.key(), std::move(kv.value()));
    o = std::move(kept);
}

std::string not_found_or(std::string error, std::string_view not_found) {
    return error == kStoreNotFound ? std::string(not_found) : std::move(error);
}

}  // namespace

// ---- reading stored documents ------------------------------------------------------------

std::optional<std::string_view> opt_text_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_string());
}

std::string_view text_of(const boost::json::object& doc, std::string_view key) {
    return opt_text_of(doc, key).value_or(std::string_view());
}

std::optional<double> number_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    if (!v) return std::nullopt;
    double d;
    if (v->is_int64()) d = static_cast<double>(v->get_int64());
    else if (v->is_uint64()) d = static_cast<double>(v->get_uint64());
    else if (v->is_double()) d = v->get_double();
    else return std::nullopt;
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<int64_t> int64_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    // The parser keeps an integer as unsigned only above the signed range.
    if (v->is_uint64() && v->get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(v->get_uint64());
    return std::nullopt;
}

bool is_true(const boost::json::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

const boost::json::array* array_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    return v ? v->if_array() : nullptr;
}

const boost::json::object* object_of(const boost::json::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    return v ? v->if_object() : nullptr;
}

// ---- the orgId argument --------------------------------------------------------------------

Result<void> check_org_arg(std::optional<std::string_view> given, std::string_view session_org) {
    if (given && *given != session_org) return fail(std::string(kOtherOrganization));
    return {};
}

// ---- page input ------------------------------------------------------------------------------

void drop_untrusted_keys(boost::json::object& input, std::string_view org) {
    drop_if(input, [&](const boost::json::key_value_pair& kv) { return is_untrusted(kv, org); });
}

void drop_protected_keys(boost::json::object& patch, std::string_view org,
                         std::span<const std::string_view> also_protected) {
    drop_if(patch, [&](const boost::json::key_value_pair& kv) {
        return is_protected(kv, org) || is_listed(kv.key(), also_protected);
    });
}

void merge_patch(boost::json::object& doc, const boost::json::object& patch, std::string_view org,
                 std::span<const std::string_view> also_protected) {
    for (const auto& kv : patch)
        if (!is_protected(kv, org) && !is_listed(kv.key(), also_protected)) doc[kv.key()] = kv.value();
}

void copy_if_present(boost::json::object& target, const boost::json::object& input, std::string_view key) {
    if (const auto* v = input.if_contains(key)) target[key] = *v;
}

void copy_unless_null(boost::json::object& target, const boost::json::object& input, std::string_view key) {
    if (const auto* v = input.if_contains(key); v && !v->is_null()) target[key] = *v;
}

void copy_trimmed_if_present(boost::json::object& target, const boost::json::object& input, std::string_view key) {
    auto t = opt_text_of(input, key);
    if (!t) return;
    std::string_view trimmed = text::trim(*t);
    if (!trimmed.empty()) target[key] = trimmed;
}

void trim_patch_field(boost::json::object& patch, std::string_view key) {
    auto* v = patch.if_contains(key);
    if (v && v->is_string()) *v = text::trim_copy(v->get_string());
}

// ---- create stamping -------------------------------------------------------------------------

void stamp_owner(boost::json::object& doc, std::string_view org, std::optional<std::string_view> recorded_by) {
    doc["_id"] = auth::models::make_object_id();
    doc["orgId"] = org;
    if (recorded_by) doc["recordedBy"] = *recorded_by;
}

void stamp_created(boost::json::object& doc) {
    doc["createdAt"] = store_util::iso_now();
    doc["updatedAt"] = store_util::iso_now();
}

void stamp_new_record(boost::json::object& doc, std::string_view org, std::optional<std::string_view> recorded_by) {
    stamp_owner(doc, org, recorded_by);
    stamp_created(doc);
}

std::string today() { return store_util::iso_now().substr(0, 10); }

// ---- a record's student ------------------------------------------------------------------------

std::optional<StudentCopy> student_copy(const AppState& app, std::string_view org, std::string_view student_id) {
    auto student = find_org_doc_by_id(app, "school_students", org, student_id);
    if (!student) return std::nullopt;
    StudentCopy copy{std::string(text_of(*student, "firstName")), std::string(text_of(*student, "lastName")),
                     std::string(text_of(*student, "studentNumber")), std::nullopt};
    if (auto class_id = opt_text_of(*student, "classId")) copy.class_id = std::string(*class_id);
    return copy;
}

std::string full_name(const StudentCopy& student) {
    std::string name = student.first_name;
    name.append(" ").append(student.last_name);
    return text::trim_copy(name);
}

void put_student_copy(boost::json::object& doc, const StudentCopy& student) {
    doc["studentFirstName"] = student.first_name;
    doc["studentLastName"] = student.last_name;
    doc["studentNumber"] = student.student_number;
}

// ---- lists -------------------------------------------------------------------------------------

bool passes_text_filter(const boost::json::object& doc, std::string_view key, std::optional<std::string_view> filter,
                        bool all_is_any) {
    if (!filter || (all_is_any && *filter == "all")) return true;
    auto value = opt_text_of(doc, key);
    return value && *value == *filter;
}

void sort_by_text_keys(std::vector<boost::json::object>& docs, std::initializer_list<std::string_view> keys,
                       Order order) {
    const size_t n = docs.size(), k = keys.size();
    if (n < 2 || k == 0) return;
    // The keys are read once per document, not once per comparison.
    std::vector<std::string_view> table;
    table.reserve(n * k);
    for (const auto& d : docs)
        for (auto key : keys) table.push_back(text_of(d, key));
    auto compare = [&](size_t a, size_t b) {
        for (size_t j = 0; j < k; ++j) {
            int c = table[a * k + j].compare(table[b * k + j]);
            if (c != 0) return order == Order::ascending ? c < 0 : c > 0;
        }
        return false;
    };
    std::vector<size_t> idx(n);
    std::iota(idx.begin(), idx.end(), size_t{0});
    std::stable_sort(idx.begin(), idx.end(), compare);
    std::vector<boost::json::object> sorted;
    sorted.reserve(n);
    for (size_t i : idx) sorted.push_back(std::move(docs[i]));
    docs = std::move(sorted);
}

Result<std::vector<boost::json::object>> read_org_docs_where(const AppState& app, std::string_view collection,
                                                             std::string_view org,
                                                             const std::function<bool(const boost::json::object&)>& keep) {
    auto snap = store_util::read_shared(app, collection);
    if (!snap) return fail(std::move(snap.error()));
    std::vector<boost::json::object> out;
    for (const auto& d : **snap)
        if (admin::access::org_id_matches(d, org) && keep(d.get_object())) out.push_back(d.get_object());
    return out;
}

size_t count_org_docs(const AppState& app, std::string_view collection, std::string_view org) {
    auto snap = store_util::read_shared(app, collection);
    if (!snap) return 0;
    return static_cast<size_t>(
        std::count_if((*snap)->begin(), (*snap)->end(), [&](const boost::json::value& d) { return admin::access::org_id_matches(d, org); }));
}

// ---- by id, in the organisation --------------------------------------------------------------

std::optional<boost::json::object> find_org_doc_by_id(const AppState& app, std::string_view collection,
                                                      std::string_view org, std::string_view id) {
    auto doc = store_util::get_doc(app, collection, org, id);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

Result<boost::json::object> get_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                        std::string_view id, std::string_view not_found) {
    auto doc = store_util::get_doc(app, collection, org, id);
    if (!doc) return fail(not_found_or(std::move(doc.error()), not_found));
    return doc;
}

Result<boost::json::object> append_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           boost::json::object doc) {
    {
        auto txn = store_util::open_collection(app, collection);
        if (!txn) return fail(std::move(txn.error()));
        txn->edit().push_back(doc);
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    syncing::hooks::maybe_enqueue_upsert(app.db_dir(), org, collection, doc);
    return doc;
}

Result<boost::json::object> update_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           std::string_view id, boost::json::object patch,
                                           std::string_view not_found,
                                           std::span<const std::string_view> also_protected) {
    drop_protected_keys(patch, org, also_protected);
    patch["updatedAt"] = store_util::iso_now();
    auto doc = store_util::update_doc_by_id(app, collection, org, id, std::move(patch));
    if (!doc) return fail(not_found_or(std::move(doc.error()), not_found));
    return doc;
}

Result<boost::json::object> edit_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                         std::string_view id, std::string_view not_found,
                                         const std::function<Result<void>(boost::json::object&)>& change) {
    boost::json::object updated;
    {
        auto txn = store_util::open_collection(app, collection);
        if (!txn) return fail(std::move(txn.error()));
        const auto& docs = txn->docs();
        auto it = std::find_if(docs.begin(), docs.end(), [&](const boost::json::value& d) {
            return d.is_object() && admin::access::id_matches(d, id) && admin::access::org_id_matches(d, org);
        });
        if (it == docs.end()) return fail(std::string(not_found));
        const auto at = static_cast<size_t>(it - docs.begin());
        // The change works on a copy: a refused one leaves the stored document as it was.
        updated = it->get_object();
        if (auto r = change(updated); !r) return fail(std::move(r.error()));
        updated["updatedAt"] = store_util::iso_now();
        txn->edit()[at] = updated;
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    syncing::hooks::maybe_enqueue_upsert(app.db_dir(), org, collection, updated);
    return updated;
}

Result<void> delete_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                            std::string_view id, std::string_view not_found) {
    auto removed = store_util::delete_doc_by_id(app, collection, org, id);
    if (!removed) return fail(std::move(removed.error()));
    if (!*removed) return fail(std::string(not_found));
    return {};
}

Result<void> delete_org_doc_guarded(const AppState& app, std::string_view collection, std::string_view org,
                                    std::string_view id, std::string_view not_found,
                                    const std::function<Result<void>()>& guard) {
    // Held from the guard's read to the delete, so no write slips in between; a collection
    // that cannot be opened answers only after the guard.
    auto held = store_util::open_collection(app, collection);
    if (auto passed = guard(); !passed) return passed;
    if (!held) return fail(std::move(held.error()));
    return delete_org_doc(app, collection, org, id, not_found);
}

// ---- command arguments -----------------------------------------------------------------------

std::optional<std::string_view> TextFilters::get(std::string_view field) const {
    for (const auto& [name, value] : values_)
        if (name == field) return std::string_view(value);
    return std::nullopt;
}

TextFilters read_text_filters(const bridge::Call& c, std::string_view key,
                              std::initializer_list<std::string_view> fields, std::string_view type) {
    TextFilters out;
    auto record = c.opt_record(key, fields, type);
    if (!record) return out;
    // opt_record takes a shorter array too; a filter array names every field.
    if (auto raw = c.json(key); raw.is_array() && raw.get_array().size() != fields.size()) {
        std::string named = type.empty() ? std::string("struct") : "struct " + std::string(type);
        c.fail_arg(key, "invalid length " + std::to_string(raw.get_array().size()) + ", expected " + named + " with " +
                            std::to_string(fields.size()) + " elements");
    }
    for (auto field : fields) {
        const auto* v = record->if_contains(field);
        if (!v || v->is_null()) continue;
        if (!v->is_string()) c.fail_arg(key, "invalid type: " + bridge::describe(*v) + ", expected a string");
        out.values_.emplace_back(std::string(field), std::string(v->get_string()));
    }
    return out;
}

boost::json::value read_input(const bridge::Call& c, std::string_view key) {
    return c.finite_json(key);
}

}  // namespace school::common
