#pragma once
// Which document a copy is, and which of two copies of the same document wins.
#include <optional>
#include <string_view>

#include <boost/json.hpp>

#include "json/doc.hpp"

namespace syncing::conflict {

// The identity of a document: a copy of "_id" when that key is present, else of "id";
// none when neither is present, when the chosen value is null, or for a non-object.
std::optional<boost::json::value> doc_id(const boost::json::value& doc);
std::optional<json::doc::Value> doc_id(const json::doc::Value& doc);

// The time a copy carries: its "updatedAt", else its "createdAt" (the first present decides;
// a value that is not text counts as the empty text).
std::string_view time_text(const boost::json::value& doc);
std::string_view time_text(const json::doc::Value& doc);

struct Resolution {
    boost::json::value winner;  // a stamped copy of the winning side
    bool remote_won = false;
};

// The newer "updatedAt" (else "createdAt") time text wins, compared byte by byte; on equal
// texts the remote copy wins only with a strictly greater non-negative integer "version".
// `now` is the stamp time (store_util::iso_now() in the engine).
Resolution resolve_conflict(const boost::json::value& local, const boost::json::value& remote, std::string_view now);

// Which sides changed a document since the last completed run that left it alike on both;
// `unknown` where no such run is known of it.
enum class Changed { local, remote, both, unknown };
// The copy both sides keep of two that differ: where only one side changed the document, that
// side's copy, whatever the times say (a corrected attendance mark carries no "updatedAt"); where
// both did, or that is not known, the conflict rule's winner. Stamped as resolve_conflict does.
Resolution settle(const boost::json::value& local, const boost::json::value& remote, Changed changed,
                  std::string_view now);

// Sets "syncStatus" "synced", then "lastSyncedAt" `now`, on an object (present keys keep
// their places); any other value comes back unchanged.
boost::json::value stamp_synced(boost::json::value doc, std::string_view now);

}  // namespace syncing::conflict
