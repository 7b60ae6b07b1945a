#pragma once
// The organisation's deletions, kept on its server so that every machine learns of them.
// Removing a document from the server alone does not reach a machine that still holds a
// copy: its next push would send the copy back. So a replayed delete also records
// {collection, documentId, deletedAt} in the server collection "sync_deletions" (with the
// prefix), and every run first takes out the local copies such a deletion outdates: those
// whose time (updatedAt, else createdAt) is not after it. A copy changed after the deletion
// lives on. The server's outdated copies go in the whole comparison, which reads them anyway
// (engine.hpp compare_collection).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

#include "json/result.hpp"
#include "sync/gateway.hpp"
#include "sync/prints.hpp"

namespace syncing::deletions {

inline constexpr std::string_view COLLECTION = "sync_deletions";

// The deletions of one organisation: the time of the latest deletion of each document.
class Deletions {
public:
    void add(std::string_view collection, std::string_view document_id, std::string_view deleted_at);
    std::optional<std::string_view> deleted_at(std::string_view collection, std::string_view document_id) const;
    // Whether a deletion outdates this copy of a document of `collection`.
    bool outdates(std::string_view collection, const boost::json::value& doc) const;
    bool outdates(std::string_view collection, const json::doc::Value& doc) const;
    // The ids of the collection's deleted documents.
    std::vector<std::string> ids(std::string_view collection) const;

private:
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> by_collection_;
};

// The forms the id of a deleted document may take, named by its text: that text, and for 24
// hexadecimal digits the ObjectId ({"$oid": text}) that a document made on the server holds.
std::vector<boost::json::value> id_forms(std::string_view document_id);

// A deletion of one document of a collection, at its time.
struct Deletion {
    std::string document_id;
    std::string deleted_at;
};
// Records deletions of the organisation's `collection` on the server, in order, as ordered bulks
// of upserts; of two deletions of one document the later time stands. Gives how many were
// recorded before a failure, with its text.
gateway::Collection::Written record(gateway::Collection& server, std::string_view org, std::string_view collection,
                                    const std::vector<Deletion>& deleted);
// The organisation's recorded deletions.
Result<Deletions> load(gateway::Collection& server, std::string_view org);

// Removes the organisation's local copies of `collection` that a deletion outdates, in one
// write (nothing is queued: the server has them deleted already). Gives how many. The copies are
// found by the collection's fingerprints (prints.hpp) by id: a collection unchanged since they
// were taken is not read through. `held`, when given, holds the fingerprints of the documents
// the collection holds (a run's, of a collection unchanged since): when it holds none of the
// deleted ids the collection is not read at all.
Result<size_t> remove_local(const std::filesystem::path& dir, std::string_view collection, std::string_view org,
                            const Deletions& deletions, const prints::Table* held = nullptr);

}  // namespace syncing::deletions
