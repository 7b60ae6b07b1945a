#include "json/fields.hpp"

namespace json {

std::string text_or(const boost::json::object& doc, std::string_view key, std::string_view fallback) {
    const auto* v = doc.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string(fallback);
}

uint64_t count_or(const boost::json::object& doc, std::string_view key, uint64_t fallback) {
    const auto* v = doc.if_contains(key);
    if (!v) return fallback;
    if (v->is_uint64()) return v->get_uint64();
    if (v->is_int64() && v->get_int64() >= 0) return uint64_t(v->get_int64());
    return fallback;
}

}  // namespace json
