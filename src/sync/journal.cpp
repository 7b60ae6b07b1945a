/*
 * Turns journal entries into server documents and back. Inserting uses the entry's token to tell
 * an earlier insert of the same entry from a foreign one under the same id. Fetching reads many
 * ranges with one filter and keeps only entries whose id agrees with their fields. No state is
 * held between calls, and a failed conversion or server call comes back as an error.
 */
#include "sync/journal.hpp"

#include <map>

#include "json/fields.hpp"
#include "sync/convert.hpp"

namespace syncing::journal {

namespace js = boost::json;

namespace {

// Whole numbers may be stored as doubles: 3.0 reads as 3, and a fraction is cut off.
std::optional<int64_t> integer(const js::value* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_double()) return int64_t(v->as_double());
    return v->to_number<int64_t>();
}

// Gives nothing unless the desktop, the number and either "docs" or a true "whole" are there. A
// rejected entry is then absent from what fetch returns, the same as one the journal lacks.
std::optional<Entry> entry_of(const js::value& v) {
    const auto* o = v.if_object();
    if (!o) return std::nullopt;
    Entry e;
    e.desktop = json::text_or(*o, "desktop", "");
    auto n = integer(o->if_contains("n"));
    if (e.desktop.empty() || !n) return std::nullopt;
    e.n = *n;
    e.token = json::text_or(*o, "token", "");
    e.at = json::text_or(*o, "at", "");
    const auto* whole = o->if_contains("whole");
    e.whole = whole && whole->is_bool() && whole->get_bool();
    if (const auto* docs = o->if_contains("docs"); docs && docs->is_array()) {
        for (const auto& d : docs->get_array()) e.docs.push_back(d);
    } else if (!e.whole) {
        return std::nullopt;  // an entry that says neither what it wrote nor "whole" tells nothing
    }
    if (const auto* deleted = o->if_contains("deleted"); deleted && deleted->is_array()) {
        for (const auto& d : deleted->get_array()) {
            if (d.is_string()) e.deleted.emplace_back(d.get_string());
        }
    }
    return e;
}

}  // namespace

// Organisation "o1", collection "notes", desktop "d7" and number 3 give "o1:notes:d7:3". Both
// insert and fetch build the id here, so a change of the format makes fetch skip the entries
// already stored.
std::string entry_id(std::string_view org, std::string_view collection, std::string_view desktop, int64_t n) {
    return std::string(org) + ":" + std::string(collection) + ":" + std::string(desktop) + ":" + std::to_string(n);
}

Result<Inserted> insert(gateway::Collection& journal, std::string_view org, std::string_view collection,
                        const Entry& entry) {
    const std::string id = entry_id(org, collection, entry.desktop, entry.n);
    js::array docs;
    for (const auto& d : entry.docs) docs.push_back(d);
    js::array deleted;
    for (const auto& d : entry.deleted) deleted.emplace_back(d);
    js::object doc{{"_id", id},           {"orgId", org},         {"collection", collection},
                   {"desktop", entry.desktop}, {"n", entry.n},   {"at", entry.at},
                   {"token", entry.token}, {"whole", entry.whole}, {"docs", std::move(docs)},
                   {"deleted", std::move(deleted)}};
    auto bson = engine::value_to_bson(doc);
    if (!bson) return fail(bson.error());
    // A false result means the id is already held; only then is the stored token read and
    // compared.
    auto inserted = journal.insert_new(bson->get());
    if (!inserted) return fail(inserted.error());
    if (*inserted) return Inserted::done;
    auto filter = engine::value_to_bson(js::object{{"_id", id}});
    if (!filter) return fail(filter.error());
    auto there = journal.find(filter->get(), {});
    if (!there) return fail(there.error());
    for (const auto& d : *there) {
        auto v = engine::bson_to_value(d.get());
        if (v.is_object() && json::text_or(v.get_object(), "token", "") == entry.token) return Inserted::done;
    }
    return Inserted::taken;
}

Result<std::map<Key, Entry>> fetch(gateway::Collection& journal, std::string_view org, const std::vector<Range>& ranges) {
    std::map<Key, Entry> out;
    // MongoDB refuses an empty "$or", so no ranges means no query.
    if (ranges.empty()) return out;
    js::array any;
    for (const auto& r : ranges) {
        // The lower bound is left out and the upper one is included: after 4 and upto 7 ask for
        // entries 5, 6 and 7.
        any.push_back(js::object{{"collection", r.collection},
                                 {"desktop", r.desktop},
                                 {"n", js::object{{"$gt", r.after}, {"$lte", r.upto}}}});
    }
    auto filter = engine::value_to_bson(js::object{{"orgId", org}, {"$or", std::move(any)}});
    if (!filter) return fail(filter.error());
    auto found = journal.find(filter->get(), {});
    if (!found) return fail(found.error());
    for (const auto& d : *found) {
        auto v = engine::bson_to_value(d.get());
        const auto* o = v.if_object();
        if (!o || json::text_or(*o, "orgId", "") != org) continue;
        const std::string collection = json::text_or(*o, "collection", "");
        auto e = entry_of(v);
        // Only the entry under its own "_id" counts: the number is what the desktop took for it.
        if (!e || json::text_or(*o, "_id", "") != entry_id(org, collection, e->desktop, e->n)) continue;
        Key key{collection, e->desktop, e->n};
        out.insert_or_assign(std::move(key), std::move(*e));
    }
    return out;
}

// "at" is compared as text, so the cutoff needs the same time format as the entries for the order
// to follow time. An entry exactly at the cutoff stays.
Result<uint64_t> prune(gateway::Collection& journal, std::string_view org, std::string_view cutoff) {
    auto filter = engine::value_to_bson(js::object{{"orgId", org}, {"at", js::object{{"$lt", cutoff}}}});
    if (!filter) return fail(filter.error());
    return journal.delete_many(filter->get());
}

}  // namespace syncing::journal
