#pragma once
// The organisation's synchronised records as one JSON object, and merging such an object
// back into the store. Only the organisation's own documents go out or come in: an import
// that carries another organisation's document, or the identity of one stored, is refused
// before anything is written.
#include <filesystem>
#include <string_view>

#include <boost/json.hpp>

#include "json/result.hpp"

namespace syncing::engine {

// One key per synchronised collection in table order, then "database_settings"; each the
// organisation's documents as stored (an unreadable collection is []).
boost::json::object export_local_json(const std::filesystem::path& db_dir, std::string_view org);
// Merges the payload collection by collection, a document replacing the organisation's
// document of the same identity ("_id", else "id") whole; {"imported": n}.
Result<boost::json::object> import_local_json(const std::filesystem::path& db_dir, std::string_view org,
                                              const boost::json::value& payload);

}  // namespace syncing::engine
