#pragma once
// The marks that tell a run what it may leave out or take from the journal (journal.hpp).
//
// On the server, the organisation's collection "sync_marks" (with the prefix) holds one document
// per collection, {"_id": "<org>:<collection>", "orgId", "collection", "seq", "jseq", "desktops",
// "count"}, that every run raises after its writes to that collection and their journal entries:
// the server orders the raises, whatever the desktops' clocks say. A run reads the marks before
// anything else, so a write it does not see raises them after that reading and the next run looks
// again. "count" adds up how many documents the runs' writes added to the server collection (less
// those they deleted).
//
// Writes that no run of this system made (another program's, a restored collection) raise no
// mark. At most once an hour by its clock a desktop finds them: of each collection the server's
// count less what every organisation's marks account for stays the same while only runs write it.
// Where it moved, twice read alike, the collection gets the whole comparison.
//
// Here, beside the store (the data root's "sync" folder, one file per organisation), this
// desktop's id and journal numbering, and per collection the record of its last completed run:
// the counter it ended at, the marks of every desktop whose entries it took, and the digest of the
// fingerprints of the local documents as the run left them (prints.hpp). A collection with no
// record, a record for another server, or no marks on the server gets the whole comparison.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "sync/gateway.hpp"

namespace syncing::marks {

inline constexpr std::string_view COLLECTION = "sync_marks";

// One collection's marks on the server.
struct Counter {
    int64_t seq = 0;   // raised after every run's writes
    int64_t jseq = 0;  // the part of seq that journal entries tell of
    std::map<std::string, int64_t, std::less<>> desktops;  // each desktop's last journal entry
    int64_t unjournaled() const { return seq - jseq; }
};

// The organisation's marks on the server, by collection.
Result<std::map<std::string, Counter, std::less<>>> load(gateway::Collection& marks, std::string_view org);
// After the writes that the desktop's entries up to `n` tell of, `k` entries of them, which added
// `added` documents: seq and jseq up by k, count by `added`, the desktop's mark to n at least.
// Gives the marks afterwards.
Result<Counter> raise(gateway::Collection& marks, std::string_view org, std::string_view collection,
                      std::string_view desktop, int64_t n, int64_t k, int64_t added);
// Of each collection, how many documents every organisation's runs account for on the server.
Result<std::map<std::string, int64_t, std::less<>>> accounted(gateway::Collection& marks);

// How often a desktop sets the servers' counts against the marks.
inline constexpr int64_t COUNT_EVERY_MS = int64_t(3600) * 1000;

// Makes the collection's marks, at nothing, when the server has none yet.
Result<void> create(gateway::Collection& marks, std::string_view org, std::string_view collection);

struct Record {
    int64_t seq = 0;          // the counter this desktop had seen every write up to
    int64_t unjournaled = 0;  // seq - jseq then
    std::string digest;       // of the local fingerprints the run left (empty: never matches)
    std::string prints;       // the generation of the fingerprint file kept with it
    std::map<std::string, int64_t, std::less<>> seen;  // other desktops' last entry taken
};

// A journal entry this desktop numbered before its writes and has not seen inserted yet.
struct Pending {
    int64_t n = 0;
    std::string token;
};

// This desktop's records for one organisation and one server.
class State {
public:
    // `server` names the server and database (a record made against another is not used).
    static State load(const std::filesystem::path& data_dir, std::string_view org, std::string server);
    const std::string& desktop() const { return desktop_; }
    // The folder of this organisation's files beside the state (fingerprints).
    std::filesystem::path folder() const;

    std::optional<Record> get(std::string_view collection) const;
    void put(std::string_view collection, Record r);
    void forget(std::string_view collection);

    // The last journal number this desktop took for the collection.
    int64_t wrote(std::string_view collection) const;
    // Numbers the next entry of the collection and keeps it pending, written to the file at once:
    // a run cut short anywhere after this still owes the entry.
    Pending begin_entry(std::string_view collection);
    void entry_done(std::string_view collection, int64_t n);
    std::vector<std::pair<std::string, Pending>> pending() const;
    // Another data root wrote under this desktop's id (a copy of it): a new id, and the entries
    // of the old one up to what this one wrote count as taken.
    void renew_desktop();

    // Marks whose raise failed after the entries: raised by the next run, since until then other
    // desktops would take the collection for unchanged.
    struct Owed {
        int64_t n = 0;
        int64_t k = 0;
        int64_t added = 0;
    };
    void owe(std::string_view collection, Owed o);
    std::map<std::string, Owed> take_owed();

    // A collection whose comparison or exchange started writing and did not complete: what the
    // server holds of it is not known (an exchange would take documents it sent for absent), so
    // its next run compares it whole. Kept in the file at once.
    void interrupt(std::string_view collection);
    bool interrupted(std::string_view collection) const;

    // When this desktop last pruned the journal (the server's milliseconds).
    int64_t pruned_at() const { return pruned_at_; }
    void set_pruned_at(int64_t ms) { pruned_at_ = ms; }

    // When this desktop last set the server's counts against the marks (its own clock), and of
    // each collection what the count held beyond the marks then, as its whole comparison left it.
    int64_t counted_at() const { return counted_at_; }
    void set_counted_at(int64_t ms) { counted_at_ = ms; }
    std::optional<int64_t> beyond(std::string_view collection) const;
    void set_beyond(std::string_view collection, int64_t n);

    // Written whole through a temporary file and a rename; failures only cost a comparison.
    void save() const;

private:
    std::filesystem::path file_;
    std::string server_;
    std::string desktop_;
    std::map<std::string, Record, std::less<>> records_;
    std::map<std::string, int64_t, std::less<>> wrote_;
    std::map<std::string, std::vector<Pending>, std::less<>> pending_;
    std::map<std::string, Owed> owed_;
    std::set<std::string, std::less<>> interrupted_;
    int64_t pruned_at_ = 0;
    int64_t counted_at_ = 0;
    std::map<std::string, int64_t, std::less<>> beyond_;
};

// A name for the server, database and prefix of a run, that does not show the connection string.
std::string server_name(std::string_view uri, std::string_view database, std::string_view prefix);

}  // namespace syncing::marks
