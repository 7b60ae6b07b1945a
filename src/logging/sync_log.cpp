/*
 * Keeps one bounded log for all organisations in a single collection, oldest entry first. append
 * adds at the end and trims the front, list walks backwards from the end, and export_csv writes
 * what list returns as text. Since the cap covers the whole log, a busy organisation can push out
 * the entries of a quiet one.
 */
#include "logging/sync_log.hpp"

#include <algorithm>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"

namespace logging::sync_log {

namespace js = boost::json;

namespace {

// Missing or non-text fields give an empty cell. The view points into the entry, so it is valid
// only while that lives.
std::string_view text_field(const js::object& e, std::string_view key) {
    const auto* v = e.if_contains(key);
    return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view{};
}

// Present: the compact JSON text of the value, whatever its type; missing: empty.
std::string json_field(const js::object& e, std::string_view key) {
    const auto* v = e.if_contains(key);
    return v ? json::to_string(*v) : std::string();
}

}  // namespace

Result<void> append(const std::filesystem::path& db_dir, std::string_view org, const js::value& entry) {
    auto txn = db::store::CollectionTxn::open(db_dir, db::store::DB_NAME, COLLECTION);
    if (!txn) return fail(txn.error());
    js::object e = entry.is_object() ? entry.get_object() : js::object{};
    e["orgId"] = org;
    e["timestamp"] = store_util::iso_now();
    auto& docs = txn->edit();
    docs.push_back(std::move(e));
    // With 500 entries stored, the push makes 501 and one goes from the front.
    if (docs.size() > MAX_ENTRIES) docs.erase(docs.begin(), docs.begin() + (docs.size() - MAX_ENTRIES));
    return txn->commit();
}

js::array list(const std::filesystem::path& db_dir, std::string_view org, size_t limit) {
    js::array out;
    auto snap = db::store::read_shared(db_dir, db::store::DB_NAME, COLLECTION);
    if (!snap) return out;
    // The limit counts matching entries only, so other organisations' entries do not use it up.
    for (auto it = (*snap)->rbegin(); it != (*snap)->rend() && out.size() < limit; ++it) {
        const auto e = (*it).if_object();
        if (!e) continue;
        const auto id = e->if_contains("orgId");
        if (id && id->is_string() && id->get_string() == org) out.push_back((*it).json());
    }
    return out;
}

std::string export_csv(const std::filesystem::path& db_dir, std::string_view org) {
    std::string csv(CSV_HEADER);
    for (const auto& v : list(db_dir, org, MAX_ENTRIES)) {
        const auto& e = v.get_object();
        std::string error(text_field(e, "error"));
        // Cells are not quoted, so a comma in the error text would start another column.
        std::replace(error.begin(), error.end(), ',', ';');
        csv += '\n';
        csv.append(text_field(e, "timestamp")).append(",");
        csv.append(text_field(e, "operation")).append(",");
        csv.append(text_field(e, "collection")).append(",");
        csv.append(text_field(e, "status")).append(",");
        csv.append(json_field(e, "durationMs")).append(",");
        csv.append(json_field(e, "recordsAffected")).append(",");
        csv.append(error);
    }
    return csv;
}

}  // namespace logging::sync_log
