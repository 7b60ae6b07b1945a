/*
 * Keeps deletions as time texts by collection and document id, and uses them to decide which
 * copies of a document are out of date. `record` upserts deletions to the server, `load` reads an
 * organisation's records back into a `Deletions`, and `remove_local` takes the outdated copies out
 * of the local store. A copy is matched by the text of its id, while lookups in fingerprints need
 * the id's exact JSON form, so `id_forms` turns a text back into the forms to try.
 */
#include "sync/deletions.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"
#include "sync/conflict.hpp"
#include "sync/convert.hpp"
#include "sync/prints.hpp"

namespace syncing::deletions {

namespace js = boost::json;

namespace {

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

// "42" gives one form; a text of 24 hex digits gives two, the plain text first and then the
// ObjectId wrapper.
std::vector<js::value> id_forms(std::string_view document_id) {
    std::vector<js::value> out{js::value(js::string(document_id))};
    if (is_hex24(document_id)) out.push_back(js::object{{"$oid", document_id}});
    return out;
}

void Deletions::add(std::string_view collection, std::string_view document_id, std::string_view deleted_at) {
    auto& at = by_collection_[std::string(collection)][std::string(document_id)];
    // A new entry starts as an empty text, which sorts before any other, so the first time given
    // is taken. Times compare as text and so must share one format whose text order is time order.
    if (at < deleted_at) at = std::string(deleted_at);
}

std::optional<std::string_view> Deletions::deleted_at(std::string_view collection,
                                                      std::string_view document_id) const {
    auto c = by_collection_.find(std::string(collection));
    if (c == by_collection_.end()) return std::nullopt;
    auto d = c->second.find(std::string(document_id));
    if (d == c->second.end()) return std::nullopt;
    // The view points into the map's own string: it must not outlive this object or a later `add`
    // for the same document.
    return std::string_view(d->second);
}

bool Deletions::outdates(std::string_view collection, const json::doc::Value& doc) const {
    auto id = id_text(doc);
    // A copy without an id cannot be matched to a deletion, so it stays.
    if (!id) return false;
    auto at = deleted_at(collection, *id);
    // A tie goes to the deletion: one at 10:00:05 outdates a copy of 10:00:05, but not one of
    // 10:00:06.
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
    // The map has no fixed order; sorting makes the result the same on each call.
    std::sort(out.begin(), out.end());
    return out;
}

gateway::Collection::Written record(gateway::Collection& server, std::string_view org, std::string_view collection,
                                    const std::vector<Deletion>& deleted) {
    std::vector<gateway::Write> writes;
    writes.reserve(deleted.size());
    for (const auto& d : deleted) {
        // One fixed key per document, such as "orders:42", makes a replayed delete update its
        // earlier record instead of adding a second.
        const std::string key = std::string(collection) + ":" + d.document_id;
        auto filter = engine::value_to_bson(js::object{{"_id", key}});
        // The later of two deletions of a document stands ($max on the server): a delete replayed
        // late by a machine whose clock is behind must not bring back a copy the other one outdated.
        auto update = engine::value_to_bson(js::object{
            {"$setOnInsert", js::object{{"orgId", org}, {"collection", collection}, {"documentId", d.document_id}}},
            {"$max", js::object{{"deletedAt", d.deleted_at}}}});
        // Nothing is sent until the whole list is converted, so a failure here truthfully reports
        // 0 written.
        if (!filter) return {0, filter.error()};
        if (!update) return {0, update.error()};
        writes.push_back({std::move(*filter), std::move(*update), gateway::Write::update});
    }
    return server.write_ordered(writes);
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
                            const Deletions& deletions, const prints::Table* held) {
    const auto ids = deletions.ids(collection);
    if (ids.empty()) return size_t{0};
    // Leaves before the transaction is opened when none of the forms of the deleted ids is held.
    if (held) {
        const bool any = std::any_of(ids.begin(), ids.end(), [&](const std::string& text) {
            const auto forms = id_forms(text);
            return std::any_of(forms.begin(), forms.end(), [&](const auto& form) { return held->body(prints::id_hash(form)); });
        });
        if (!any) return size_t{0};
    }
    auto local = prints::current(dir, collection, org);
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
    if (!txn) return fail(txn.error());
    const uint64_t from = txn->version();
    // The collection may have changed between reading the fingerprints and opening the
    // transaction. Their row positions index `txn->docs()`, so with another version they could
    // point at the wrong documents; they are then taken anew from the transaction's own documents.
    if (!local || local->version != from) local = prints::of(dir, collection, org, txn->docs(), from);
    // The same id may belong to another organisation's document, which has to stay.
    const auto outdated = [&](const json::doc::Value& d) {
        return admin::access::owned_by_org(collection, d, org) && deletions.outdates(collection, d);
    };
    std::vector<size_t> gone;
    // A lookup by id gives a single row, so with duplicates it would miss the other copies.
    if (local->duplicates) {
        // An id held twice: every copy goes, found the long way.
        for (size_t i = 0; i < txn->docs().size(); ++i) {
            if (outdated(txn->docs()[i])) gone.push_back(i);
        }
    } else {
        for (const auto& text : ids) {
            for (const auto& form : id_forms(text)) {
                const auto* row = local->find(prints::id_hash(form));
                if (!row) continue;
                const auto d = txn->docs()[row->pos];
                auto there = conflict::doc_id(d);
                // The hash only finds a candidate; comparing the id itself keeps a collision from
                // removing another document. It also keeps a position from being listed twice,
                // which would erase a neighbour as well.
                if (there && there->json() == form && outdated(d)) gone.push_back(row->pos);
            }
        }
    }
    local.reset();  // so that the commit carries them on in place
    // Returns without a commit, so the collection is not rewritten for nothing.
    if (gone.empty()) return size_t{0};
    std::sort(gone.begin(), gone.end(), std::greater<>());
    // From the last, so that the positions before each stay where they are.
    for (size_t pos : gone) txn->erase(pos);
    if (auto w = txn->commit(); !w) return fail(w.error());
    return gone.size();
}

}  // namespace syncing::deletions
