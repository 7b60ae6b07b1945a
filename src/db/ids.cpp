#include "db/ids.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "db/crypto.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"

namespace db::ids {

std::string make_object_id() {
    unsigned char b[12];
    if (!db::crypto::random_bytes(b, sizeof b)) {
        // Without the random source, ids must still differ: seconds, the process id and a
        // per-process counter, as document ids were made before random ones.
        static std::atomic<uint64_t> counter{0};
        uint64_t secs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
        uint64_t pid = static_cast<uint64_t>(::getpid());
        uint64_t n = counter.fetch_add(1);
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(secs >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(pid >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    }
    return text::to_hex(b);
}

// ---- document matching ----------------------------------------------------------------

namespace {

// The id text without a copy, for the scans below.
std::optional<std::string_view> id_view(const boost::json::value* v) {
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

std::optional<std::string> doc_id(const boost::json::object& doc) {
    auto s = id_view(json::member(doc, "_id"));
    if (!s) return std::nullopt;
    return std::string(*s);
}

std::optional<std::string> doc_id(const boost::json::value& doc) {
    const auto* o = doc.if_object();
    if (!o) return std::nullopt;
    return doc_id(*o);
}

bool org_id_matches(const boost::json::object& doc, std::string_view org) {
    if (auto v = id_view(json::member(doc, "orgId")); v && json::same_text(*v, org)) return true;
    const auto* company = json::member(doc, "companyId");
    return company && company->is_string() && json::same_text(company->get_string(), org);
}

bool org_id_matches(const boost::json::value& doc, std::string_view org) {
    const auto* o = doc.if_object();
    return o && org_id_matches(*o, org);
}

bool id_matches(const boost::json::object& doc, std::string_view id) { return object_id_matches(doc, id); }

bool id_matches(const boost::json::value& doc, std::string_view id) {
    const auto* o = doc.if_object();
    return o && object_id_matches(*o, id);
}

bool member_id_matches(const boost::json::value& doc, std::string_view user_id) {
    const auto* o = doc.if_object();
    if (!o) return false;
    const auto* id = o->if_contains("id");
    if (!id) id = o->if_contains("clerkId");
    return id && id->is_string() && id->get_string() == user_id;
}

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

}  // namespace db::ids
