/*
 * Compares and finds JSON documents by identifier, where an id is either plain text or an object
 * holding a "$oid" string. `id_view` reduces both forms to one text view, and the `_id` and
 * `orgId` checks and the index searches build on it. A value of another shape yields no id, so it
 * matches nothing and callers need not check the shape first.
 */
#include "access/matching.hpp"

#include "json/fields.hpp"

namespace admin::access {

// ---- document matching ----------------------------------------------------------------

namespace {

// The id text without a copy, for the scans below.
std::optional<std::string_view> id_view(const boost::json::value* v) {
    // The view points into `v`, so it must not outlive that value; "65a1" and {"$oid": "65a1"}
    // both give 65a1.
    if (!v) return std::nullopt;
    if (const auto* s = v->if_string()) return std::string_view(*s);
    if (const auto* o = v->if_object()) {
        if (const auto* oid = o->if_contains("$oid"); oid && oid->is_string()) return std::string_view(oid->get_string());
    }
    return std::nullopt;
}

bool object_id_matches(const boost::json::object& o, std::string_view id) {
    auto v = id_view(json::member(o, "_id"));
    return v && json::same_text(*v, id);
}

}  // namespace

std::optional<std::string> value_as_id(const boost::json::value& v) {
    auto s = id_view(&v);
    if (!s) return std::nullopt;
    return std::string(*s);
}

std::optional<std::string> doc_id(const boost::json::value& doc) {
    const auto* o = doc.if_object();
    if (!o) return std::nullopt;
    auto s = id_view(json::member(*o, "_id"));
    if (!s) return std::nullopt;
    return std::string(*s);
}

// An `orgId` that differs does not settle the answer: `companyId` is still tried, but only as
// plain text, not in the "$oid" form.
bool org_id_matches(const boost::json::object& doc, std::string_view org) {
    if (auto v = id_view(json::member(doc, "orgId")); v && json::same_text(*v, org)) return true;
    const auto* company = json::member(doc, "companyId");
    return company && company->is_string() && json::same_text(company->get_string(), org);
}

bool org_id_matches(const boost::json::value& doc, std::string_view org) {
    const auto* o = doc.if_object();
    return o && org_id_matches(*o, org);
}

bool id_matches(const boost::json::value& doc, std::string_view id) {
    const auto* o = doc.if_object();
    return o && object_id_matches(*o, id);
}

bool member_id_matches(const boost::json::value& doc, std::string_view user_id) {
    const auto* o = doc.if_object();
    if (!o) return false;
    // `clerkId` is read only when `id` is absent; an `id` that is null or a number ends in false
    // without trying it.
    const auto* id = o->if_contains("id");
    if (!id) id = o->if_contains("clerkId");
    return id && id->is_string() && id->get_string() == user_id;
}

// With duplicate ids the first document wins.
std::optional<size_t> find_doc_index(const boost::json::array& docs, std::string_view id) {
    for (size_t i = 0; i < docs.size(); ++i)
        if (id_matches(docs[i], id)) return i;
    return std::nullopt;
}

std::optional<size_t> find_doc_index(const std::vector<boost::json::object>& docs, std::string_view id) {
    for (size_t i = 0; i < docs.size(); ++i)
        if (object_id_matches(docs[i], id)) return i;
    return std::nullopt;
}

boost::json::object* find_doc_by_id(boost::json::array& docs, std::string_view id) {
    auto i = find_doc_index(docs, id);
    // `as_object` cannot fail here, since `id_matches` accepts objects only. The pointer goes
    // stale when the array grows or is reordered.
    return i ? &docs[*i].as_object() : nullptr;
}

const boost::json::object* find_doc_by_id(const boost::json::array& docs, std::string_view id) {
    auto i = find_doc_index(docs, id);
    return i ? &docs[*i].as_object() : nullptr;
}

boost::json::object* find_doc_by_id(std::vector<boost::json::object>& docs, std::string_view id) {
    auto i = find_doc_index(docs, id);
    return i ? &docs[*i] : nullptr;
}

}  // namespace admin::access
