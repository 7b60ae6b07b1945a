#pragma once
// Called after a document of a collection was saved or deleted: queue the change when the
// collection is synchronised and the organisation's database settings ask for it
// (mode "hybrid" or "mongodb", syncAfterSave not false). They never fail their caller.
#include <filesystem>
#include <string_view>

#include <boost/json.hpp>

namespace syncing::hooks {

// Queues an "update" carrying a copy of the saved document.
void maybe_enqueue_upsert(const std::filesystem::path& dir, std::string_view org, std::string_view collection,
                          const boost::json::object& doc);
// Queues a "delete" of the document id.
void maybe_enqueue_delete(const std::filesystem::path& dir, std::string_view org, std::string_view collection,
                          std::string_view id);
// True when the organisation's database settings ask for a change after each save.
bool sync_after_save_enabled(const std::filesystem::path& dir, std::string_view org);

}  // namespace syncing::hooks
