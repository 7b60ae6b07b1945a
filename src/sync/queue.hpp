#pragma once
// The change queue: collection `sync_queue`, one item per change waiting for the server,
// file order as queue order. (The namespace is `syncing`: glibc's unistd.h declares a
// global function `sync`, which a namespace of that name would collide with.)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/result.hpp"

namespace syncing::queue {

inline constexpr std::string_view COLLECTION = "sync_queue";

// Queues a change, folding it into the open ("pending" or "failed") item of the same
// organisation, collection, operation and document when there is one; gives the item.
Result<boost::json::object> enqueue(const std::filesystem::path& dir, std::string_view org,
                                    std::string_view collection, std::string_view operation,
                                    std::string_view document_id, std::optional<boost::json::value> payload);
// Records an attempt on the item `item_id` (status, retries, times, error); no such item is no error.
Result<void> update_item(const std::filesystem::path& dir, std::string_view item_id, std::string_view status,
                         uint64_t retry_count, std::optional<std::string> error);
// An attempt on one item, as update_item records it.
struct ItemUpdate {
    std::string item_id;
    std::string status;
    uint64_t retry_count = 0;
    std::optional<std::string> error;
};
// Records attempts on many items in one write of the queue; items not there are no error.
Result<void> update_items(const std::filesystem::path& dir, const std::vector<ItemUpdate>& updates);
// The organisation's "pending" and "failed" items, oldest first; [] when the queue cannot be read.
// With `with_stale`, also the "processing" items: left so by a run that did not finish, they
// count as pending whenever no run is in progress (and for the run that takes them up).
std::vector<boost::json::object> pending_for_org(const std::filesystem::path& dir, std::string_view org,
                                                 bool with_stale = false);
// All the organisation's items, oldest first; [] when the queue cannot be read.
std::vector<boost::json::object> list_for_org(const std::filesystem::path& dir, std::string_view org);

}  // namespace syncing::queue
