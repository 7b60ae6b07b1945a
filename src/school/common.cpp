#include "school/common.hpp"

#include <algorithm>

#include "admin/access.hpp"
#include "auth/models.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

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

// ---- page input ------------------------------------------------------------------------------

void drop_untrusted_keys(boost::json::object& input, std::string_view org) {
    drop_if(input, [&](const boost::json::key_value_pair& kv) { return is_untrusted(kv, org); });
}

void drop_protected_keys(boost::json::object& patch, std::string_view org) {
    drop_if(patch, [&](const boost::json::key_value_pair& kv) { return is_protected(kv, org); });
}

void merge_patch(boost::json::object& doc, const boost::json::object& patch, std::string_view org) {
    for (const auto& kv : patch)
        if (!is_protected(kv, org)) doc[kv.key()] = kv.value();
}

void copy_if_present(boost::json::object& target, const boost::json::object& input, std::string_view key) {
    if (const auto* v = input.if_contains(key)) target[key] = *v;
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

Result<boost::json::object> update_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                                           std::string_view id, boost::json::object patch,
                                           std::string_view not_found) {
    drop_protected_keys(patch, org);
    patch["updatedAt"] = store_util::iso_now();
    auto doc = store_util::update_doc_by_id(app, collection, org, id, std::move(patch));
    if (!doc) return fail(not_found_or(std::move(doc.error()), not_found));
    return doc;
}

Result<void> delete_org_doc(const AppState& app, std::string_view collection, std::string_view org,
                            std::string_view id, std::string_view not_found) {
    auto removed = store_util::delete_doc_by_id(app, collection, org, id);
    if (!removed) return fail(std::move(removed.error()));
    if (!*removed) return fail(std::string(not_found));
    return {};
}

// ---- command arguments -----------------------------------------------------------------------

boost::json::value read_input(const bridge::Call& c, std::string_view key) {
    return c.finite_json(key);
}

}  // namespace school::common
