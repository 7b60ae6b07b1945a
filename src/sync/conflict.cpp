/*
 * Decides which of two copies of a JSON document is kept and marks the kept copy as synced.
 * Settling takes the side known to have changed; otherwise control passes to the conflict rule,
 * which compares time texts first and versions only on a tie. Both paths end in the same stamping
 * step, which works on a copy, so the inputs stay untouched.
 */
#include "sync/conflict.hpp"

#include <cstdint>

namespace syncing::conflict {
namespace {

namespace bj = boost::json;

// "version" when it is a non-negative JSON integer.
std::optional<uint64_t> version(const bj::value& doc) {
    const auto* o = doc.if_object();
    if (!o) return std::nullopt;
    auto it = o->find("version");
    if (it == o->end()) return std::nullopt;
    const auto& v = it->value();
    if (v.is_int64() && v.get_int64() >= 0) return uint64_t(v.get_int64());
    if (v.is_uint64()) return v.get_uint64();
    return std::nullopt;
}

}  // namespace

std::string_view time_text(const json::doc::Value& doc) {
    const auto o = doc.if_object();
    if (!o) return {};
    for (std::string_view key : {"updatedAt", "createdAt"}) {
        if (const auto v = o->if_contains(key)) return v->if_string().value_or(std::string_view{});
    }
    return {};
}

std::string_view time_text(const bj::value& doc) { return time_text(json::doc::Value::of(doc)); }

std::optional<json::doc::Value> doc_id(const json::doc::Value& doc) {
    const auto o = doc.if_object();
    if (!o) return std::nullopt;
    auto id = o->if_contains("_id");
    // The fallback depends on the key being absent, not on its value: {"_id": null, "id": 5} has
    // no identity, while {"id": 5} has 5.
    if (!id) id = o->if_contains("id");
    if (!id || id->is_null()) return std::nullopt;
    return id;
}

std::optional<bj::value> doc_id(const bj::value& doc) {
    const auto* o = doc.if_object();
    if (!o) return std::nullopt;
    auto it = o->find("_id");
    if (it == o->end()) it = o->find("id");
    if (it == o->end() || it->value().is_null()) return std::nullopt;
    return it->value();
}

Resolution resolve_conflict(const bj::value& local, const bj::value& remote, std::string_view now) {
    // std::string_view compares as unsigned octets, a proper prefix first.
    const int order = time_text(remote).compare(time_text(local));
    bool remote_won = order > 0;
    if (order == 0) {
        auto remote_version = version(remote);
        // A missing local version counts as 0, so remote 1 beats it and remote 0 does not; a
        // remote without a version loses the tie.
        remote_won = remote_version && *remote_version > version(local).value_or(0);
    }
    return {stamp_synced(remote_won ? remote : local, now), remote_won};
}

Resolution settle(const bj::value& local, const bj::value& remote, Changed changed, std::string_view now) {
    if (changed == Changed::local) return {stamp_synced(local, now), false};
    if (changed == Changed::remote) return {stamp_synced(remote, now), true};
    return resolve_conflict(local, remote, now);
}

bj::value stamp_synced(bj::value doc, std::string_view now) {
    if (auto* o = doc.if_object()) {
        (*o)["syncStatus"] = "synced";
        (*o)["lastSyncedAt"] = now;
    }
    return doc;
}

}  // namespace syncing::conflict
