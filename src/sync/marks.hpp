#pragma once
// What a run may leave out: a collection that changed neither here nor on the server since this
// desktop's last completed comparison of it.
//
// On the server, the organisation's collection "sync_marks" (with the prefix) holds one counter
// per collection, {"_id": "<org>:<collection>", "orgId", "collection", "seq"}, that the server
// increments ($inc) after every run's writes to that collection: the server orders the
// increments, whatever the desktops' clocks say. A run reads the counters before it compares
// anything, so a write it did not see bumps the counter after that reading and the next run
// compares the collection again.
//
// Here, beside the store (the data root's "sync" folder, one file per organisation), the counter
// each collection's last completed comparison ended at, and a SHA-256 digest of the
// organisation's documents of the local collection as that comparison left them. A collection
// with no record, a record for another server, or no counter on the server gets the whole
// comparison.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <optional>
#include <string>
#include <string_view>

#include "json/result.hpp"
#include "sync/gateway.hpp"

namespace syncing::marks {

inline constexpr std::string_view COLLECTION = "sync_marks";

// The organisation's counters on the server, by collection.
Result<std::map<std::string, int64_t>> load(gateway::Collection& marks, std::string_view org);
// Increments one counter after writes (creating it at 1); gives its value after the increment.
Result<int64_t> bump(gateway::Collection& marks, std::string_view org, std::string_view collection);

struct Record {
    int64_t seq = 0;
    std::string digest;
};

// This desktop's records for one organisation and one server.
class State {
public:
    // `server` names the server and database (a record made against another is not used).
    static State load(const std::filesystem::path& data_dir, std::string_view org, std::string server);
    std::optional<Record> get(std::string_view collection) const;
    void put(std::string_view collection, Record r);
    void forget(std::string_view collection);
    // Counters whose increment failed after writes: tried again by the next run, since until then
    // other desktops would take the collection for unchanged.
    void owe_bump(std::string_view collection) { owed_.insert(std::string(collection)); }
    std::set<std::string> take_owed() { return std::exchange(owed_, {}); }
    // Written whole through a temporary file and a rename; failures only cost a comparison.
    void save() const;

private:
    std::filesystem::path file_;
    std::string server_;
    std::map<std::string, Record, std::less<>> records_;
    std::set<std::string> owed_;
};

// The digest of the organisation's documents of a local collection as the file holds them now,
// and the store's version of the collection it was taken at; none when it cannot be read.
struct Digest {
    std::string hex;
    uint64_t version = 0;
};
std::optional<Digest> local_digest(const std::filesystem::path& db_dir, std::string_view collection,
                                   std::string_view org);
// The same, worked out again only when the collection changed since the last time in this process.
std::optional<Digest> cached_digest(const std::filesystem::path& db_dir, std::string_view collection,
                                    std::string_view org);
// A name for the server, database and prefix of a run, that does not show the connection string.
std::string server_name(std::string_view uri, std::string_view database, std::string_view prefix);
// The store's version of the collection now (0 when it cannot be opened).
uint64_t local_version(const std::filesystem::path& db_dir, std::string_view collection);

}  // namespace syncing::marks
