/*
 * Decides after a local save or delete whether the change goes into the sync queue, and puts it
 * there. Both enqueue functions check the collection first, so one that is not synchronised costs
 * no read of the settings. The enqueue result is dropped, which keeps a queue failure away from
 * the caller.
 */
#include "sync/hooks.hpp"

#include "db/collections.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "sync/queue.hpp"

namespace syncing::hooks {

namespace fs = std::filesystem;

bool sync_after_save_enabled(const fs::path& dir, std::string_view org) {
    auto snap = db::store::read_shared(dir, db::store::DB_NAME, "database_settings");
    if (!snap) return false;  // unreadable settings count as none: mode "local"
    for (const auto& v : **snap) {
        // The first settings document of the organisation decides; every path below this line
        // returns.
        if (!db::ids::org_id_matches(v, org)) continue;
        const auto& s = v.get_object();
        const auto after = s.if_contains("syncAfterSave");
        // Only a boolean false switches queueing off; a missing or non-boolean value leaves the
        // choice to the mode.
        if (after && after->is_bool() && !after->get_bool()) return false;
        const auto mode = s.if_contains("mode");
        if (!mode || !mode->is_string()) return false;
        return mode->get_string() == "hybrid" || mode->get_string() == "mongodb";
    }
    return false;
}

void maybe_enqueue_upsert(const fs::path& dir, std::string_view org, std::string_view collection,
                          const boost::json::object& doc) {
    if (!db::collections::is_synced(collection) || !sync_after_save_enabled(dir, org)) return;
    auto id = db::ids::doc_id(doc);
    if (!id) return;
    (void)queue::enqueue(dir, org, collection, "update", *id, boost::json::value(doc));
}

void maybe_enqueue_delete(const fs::path& dir, std::string_view org, std::string_view collection,
                          std::string_view id) {
    if (!db::collections::is_synced(collection) || !sync_after_save_enabled(dir, org)) return;
    (void)queue::enqueue(dir, org, collection, "delete", id, std::nullopt);
}

}  // namespace syncing::hooks
