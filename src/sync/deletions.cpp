#include "sync/deletions.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"
#include "sync/conflict.hpp"
#include "sync/convert.hpp"

namespace syncing::deletions {

namespace js = boost::json;

namespace {

constexpr size_t kChunk = 100;

template <class Doc>
std::optional<std::string> id_text(const Doc& doc) {
    auto id = conflict::doc_id(doc);
    if (!id) return std::nullopt;
    return db::ids::value_as_id(*id);
}

bool is_hex24(std::string_view s) {
    return s.size() == 24 && std::all_of(s.begin(), s.end(), [](char c) { return text::hex_value(c) >= 0; });
}

}  // namespace

void Deletions::add(std::string_view collection, std::string_view document_id, std::string_view deleted_at) {
    auto& at = by_collection_[std::string(collection)][std::string(document_id)];
    if (at < deleted_at) at = std::string(deleted_at);
}

std::optional<std::string_view> Deletions::deleted_at(std::string_view collection,
                                                      std::string_view document_id) const {
    auto c = by_collection_.find(std::string(collection));
    if (c == by_collection_.end()) return std::nullopt;
    auto d = c->second.find(std::string(document_id));
    if (d == c->second.end()) return std::nullopt;
    return std::string_view(d->second);
}

bool Deletions::outdates(std::string_view collection, const json::doc::Value& doc) const {
    auto id = id_text(doc);
    if (!id) return false;
    auto at = deleted_at(collection, *id);
    return at && conflict::time_text(doc) <= *at;
}

bool Deletions::outdates(std::string_view collection, const js::value& doc) const {
    return outdates(collection, json::doc::Value::of(doc));
}

std::vector<std::string> Deletions::ids(std::string_view collection) const {
    std::vector<std::string> out;
    auto c = by_collection_.find(std::string(collection));
    if (c == by_collection_.end()) return out;
    for (const auto& [id, at] : c->second) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
}

Result<void> record(gateway::Collection& server, std::string_view org, std::string_view collection,
                    std::string_view document_id, std::string_view deleted_at) {
    const std::string key = std::string(collection) + ":" + std::string(document_id);
    auto filter = engine::value_to_bson(js::object{{"_id", key}});
    if (!filter) return fail(filter.error());
    // The later of two deletions of a document stands ($max on the server): a delete replayed
    // late by a machine whose clock is behind must not bring back a copy the other one outdated.
    auto update = engine::value_to_bson(
        js::object{{"$setOnInsert", js::object{{"orgId", org}, {"collection", collection}, {"documentId", document_id}}},
                   {"$max", js::object{{"deletedAt", deleted_at}}}});
    if (!update) return fail(update.error());
    return server.upsert_with(filter->get(), update->get());
}

Result<Deletions> load(gateway::Collection& server, std::string_view org) {
    auto filter = engine::value_to_bson(js::object{{"orgId", org}});
    if (!filter) return fail(filter.error());
    auto found = server.find(filter->get(), {});
    if (!found) return fail(found.error());
    Deletions out;
    for (const auto& d : *found) {
        auto v = engine::bson_to_value(d.get());
        const auto* o = v.if_object();
        if (!o) continue;
        out.add(json::text_or(*o, "collection", ""), json::text_or(*o, "documentId", ""),
                json::text_or(*o, "deletedAt", ""));
    }
    return out;
}

Result<size_t> remove_local(const std::filesystem::path& dir, std::string_view collection, std::string_view org,
                            const Deletions& deletions) {
    if (deletions.ids(collection).empty()) return size_t{0};
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
    if (!txn) return fail(txn.error());
    // Removed as recorded changes: a large collection's save is the removals alone.
    const size_t removed = txn->erase_if([&](const json::doc::Value& d) {
        return admin::access::owned_by_org(collection, d, org) && deletions.outdates(collection, d);
    });
    if (removed == 0) return size_t{0};
    if (auto w = txn->commit(); !w) return fail(w.error());
    return removed;
}

Result<std::vector<std::string>> remove_on_server(gateway::Collection& server, std::string_view collection,
                                                  std::string_view org, const Deletions& deletions) {
    const auto ids = deletions.ids(collection);
    std::vector<std::string> removed;
    for (size_t from = 0; from < ids.size(); from += kChunk) {
        // A document made on the server carries an ObjectId, named by its hex text here.
        js::array any;
        for (size_t i = from; i < std::min(ids.size(), from + kChunk); ++i) {
            any.emplace_back(ids[i]);
            if (is_hex24(ids[i])) any.push_back(js::object{{"$oid", ids[i]}});
        }
        auto filter = engine::value_to_bson(js::object{{"_id", js::object{{"$in", std::move(any)}}}});
        if (!filter) return fail(filter.error());
        auto found = server.find(filter->get(), {});
        if (!found) return fail(found.error());
        for (const auto& d : *found) {
            auto v = engine::bson_to_value(d.get());
            if (!admin::access::owned_by_org(collection, v, org) || !deletions.outdates(collection, v)) continue;
            auto exact = engine::value_to_bson(js::object{{"_id", *conflict::doc_id(v)}});
            if (!exact) return fail(exact.error());
            if (auto r = server.delete_one(exact->get()); !r) return fail(r.error());
            removed.push_back(*id_text(v));
        }
    }
    return removed;
}

}  // namespace syncing::deletions
