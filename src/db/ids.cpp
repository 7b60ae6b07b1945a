/*
 * Makes new document ids and finds documents by the ids they carry. The matching rules are written
 * once as templates over Boost.JSON values and stored documents, and the public overloads forward
 * to them after checking that the value is an object. Lookups build on each other: find_doc_by_id
 * asks find_doc_index, which tests the documents in order until one matches. A value of another
 * shape simply does not match; it is not an error.
 */
#include "db/ids.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "db/crypto.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"

namespace db::ids {

// Gives 12 bytes as hex text, 24 digits. The bytes are random when the system source works, and
// otherwise three 4-byte numbers laid side by side.
std::string make_object_id() {
    unsigned char b[12];
    if (!db::crypto::random_bytes(b, sizeof b)) {
        // Without the random source, ids must still differ: seconds, the process id and a
        // per-process counter, as document ids were made before random ones.
        static std::atomic<uint64_t> counter{0};
        uint64_t secs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
        uint64_t pid = static_cast<uint64_t>(::getpid());
        // The atomic step gives threads different numbers, so ids made by one process within the
        // same second still differ.
        uint64_t n = counter.fetch_add(1);
        // Each number is written high byte first and keeps its low 32 bits: a process id of 4660
        // (0x1234) becomes the bytes 00 00 12 34.
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(secs >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(pid >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    }
    return text::to_hex(b);
}

// ---- document matching ----------------------------------------------------------------

namespace {

// Each matcher once, for Boost.JSON values and stored documents alike (json/doc.hpp): the
// members come as pointer-like values (a pointer or an optional).
template <class V>
std::optional<std::string_view> id_view(const V& v) {
    // An id is either a plain string or an object whose "$oid" is a string, so "abc" and
    // {"$oid":"abc"} read alike. The result is a view, not a copy, and must not outlive the text
    // it points to; the functions that return an id copy it first.
    if (!v) return std::nullopt;
    if (v->is_string()) return std::string_view(v->get_string());
    if (auto o = v->if_object()) {
        if (auto oid = o->if_contains("$oid"); oid && oid->is_string()) return std::string_view(oid->get_string());
    }
    return std::nullopt;
}

template <class O>
bool object_id_matches(const O& o, std::string_view id) {
    auto v = id_view(json::member(o, "_id"));
    return v && json::same_text(*v, id);
}

// A differing orgId does not settle the matter, because companyId is tried as well:
// {"orgId":"a","companyId":"b"} matches both "a" and "b". The companyId counts only as a plain
// string, not in the "$oid" form.
template <class O>
bool object_org_matches(const O& doc, std::string_view org) {
    if (auto v = id_view(json::member(doc, "orgId")); v && json::same_text(*v, org)) return true;
    const auto company = json::member(doc, "companyId");
    return company && company->is_string() && json::same_text(company->get_string(), org);
}

template <class V>
std::optional<std::string> doc_id_of(const V& doc) {
    const auto o = doc.if_object();
    if (!o) return std::nullopt;
    auto s = id_view(json::member(*o, "_id"));
    if (!s) return std::nullopt;
    return std::string(*s);
}

// clerkId is consulted only when "id" is absent. An "id" that is present but not a string, as in
// {"id":null,"clerkId":"u1"}, ends the search without a match. The "$oid" form is not accepted
// here.
template <class V>
bool member_matches(const V& doc, std::string_view user_id) {
    const auto o = doc.if_object();
    if (!o) return false;
    auto id = o->if_contains("id");
    if (!id) id = o->if_contains("clerkId");
    return id && id->is_string() && id->get_string() == user_id;
}

}  // namespace

std::optional<std::string> value_as_id(const boost::json::value& v) {
    auto s = id_view(&v);
    if (!s) return std::nullopt;
    return std::string(*s);
}
std::optional<std::string> value_as_id(const json::doc::Value& v) {
    // Wrapped in an optional because id_view expects something it can test and dereference, as the
    // pointer is in the overload above.
    auto s = id_view(std::optional<json::doc::Value>(v));
    if (!s) return std::nullopt;
    return std::string(*s);
}

std::optional<std::string> doc_id(const boost::json::value& doc) { return doc_id_of(doc); }
std::optional<std::string> doc_id(const json::doc::Value& doc) { return doc_id_of(doc); }
std::optional<std::string> doc_id(const json::doc::Object& doc) {
    auto s = id_view(json::member(doc, "_id"));
    if (!s) return std::nullopt;
    return std::string(*s);
}
std::optional<std::string> doc_id(const boost::json::object& doc) {
    auto s = id_view(json::member(doc, "_id"));
    if (!s) return std::nullopt;
    return std::string(*s);
}

bool org_id_matches(const boost::json::object& doc, std::string_view org) { return object_org_matches(doc, org); }
bool org_id_matches(const json::doc::Object& doc, std::string_view org) { return object_org_matches(doc, org); }

bool org_id_matches(const boost::json::value& doc, std::string_view org) {
    const auto* o = doc.if_object();
    return o && object_org_matches(*o, org);
}
bool org_id_matches(const json::doc::Value& doc, std::string_view org) {
    const auto o = doc.if_object();
    return o && object_org_matches(*o, org);
}

bool id_matches(const boost::json::object& doc, std::string_view id) { return object_id_matches(doc, id); }

bool id_matches(const boost::json::value& doc, std::string_view id) {
    const auto* o = doc.if_object();
    return o && object_id_matches(*o, id);
}
bool id_matches(const json::doc::Value& doc, std::string_view id) {
    const auto o = doc.if_object();
    return o && object_id_matches(*o, id);
}

bool member_id_matches(const boost::json::value& doc, std::string_view user_id) { return member_matches(doc, user_id); }
bool member_id_matches(const json::doc::Value& doc, std::string_view user_id) { return member_matches(doc, user_id); }

// A linear scan that gives the first match, so with duplicate ids the later documents are not
// reached. Elements that are not objects are passed over but still count in the index.
std::optional<size_t> find_doc_index(const boost::json::array& docs, std::string_view id) {
    for (size_t i = 0; i < docs.size(); ++i)
        if (id_matches(docs[i], id)) return i;
    return std::nullopt;
}
std::optional<size_t> find_doc_index(const json::doc::List& docs, std::string_view id) {
    for (size_t i = 0; i < docs.size(); ++i)
        if (id_matches(docs[i], id)) return i;
    return std::nullopt;
}

std::optional<size_t> find_doc_index(const std::vector<boost::json::object>& docs, std::string_view id) {
    for (size_t i = 0; i < docs.size(); ++i)
        if (object_id_matches(docs[i], id)) return i;
    return std::nullopt;
}

// as_object cannot throw here, since id_matches holds only for objects. The pointer leads into
// `docs` itself, so changes through it alter the list, and adding or erasing elements may leave it
// dangling.
boost::json::object* find_doc_by_id(boost::json::array& docs, std::string_view id) {
    auto i = find_doc_index(docs, id);
    return i ? &docs[*i].as_object() : nullptr;
}

// Gives an Object by value rather than a pointer, with nullopt when no document matches.
std::optional<json::doc::Object> find_doc_by_id(const json::doc::List& docs, std::string_view id) {
    auto i = find_doc_index(docs, id);
    if (!i) return std::nullopt;
    return docs[*i].if_object();
}

const boost::json::object* find_doc_by_id(const boost::json::array& docs, std::string_view id) {
    auto i = find_doc_index(docs, id);
    return i ? &docs[*i].as_object() : nullptr;
}

// The elements are objects already, so no type check is needed. The pointer is good only until the
// vector reallocates or the element is moved or erased.
boost::json::object* find_doc_by_id(std::vector<boost::json::object>& docs, std::string_view id) {
    auto i = find_doc_index(docs, id);
    return i ? &docs[*i] : nullptr;
}

}  // namespace db::ids
