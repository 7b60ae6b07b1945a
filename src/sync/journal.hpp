#pragma once
// What changed on the server since this desktop last looked, told without reading the collections.
//
// The journal is the server collection "sync_journal" (with the prefix). Every write a run makes
// to a server collection C (queue replay, the exchange of changes, a whole comparison) is followed,
// once the server has acknowledged it, by one entry
//   {"_id": "<org>:<C>:<desktop>:<n>", "orgId", "collection", "desktop", "n", "at", "token",
//    "whole", "docs": [the bodies as written], "deleted": [the ids deleted]}
// where `desktop` is a random id this data root keeps per organisation and server (marks::State),
// `n` counts that desktop's entries of C from 1 without a hole (the number is taken, and kept in
// the data root, before the writes), `at` is the server's clock at the start of the run and
// `token` a random text that tells a retried insert of the entry (it is done) from another entry
// under the same number (a copied data root: the desktop takes a new id). A run that writes many
// documents to C writes one entry with "whole": true and no bodies instead.
//
// After its entries a run raises C's marks in "sync_marks" in one step: "seq" and "jseq" by the
// number of entries, "desktops.<desktop>" to n at least ($max). A reader of the marks so never
// learns of an entry before the entry is there, nor of an entry before its writes are. "seq" alone
// is what the previous version of this system raised; seq - jseq moving means writes that no
// entry tells of, and they get the whole comparison.
//
// Reading: for each other desktop, this desktop takes the entries from the last one it took + 1
// up to the desktop's mark, and advances its own record of that desktop (marks::Record::seen)
// only when every one of them was there and the run of C completed. It then knows, of every
// document written since, each body written and each delete: documents it changed itself since
// its last completed run of C (prints.hpp) are settled against those bodies by the conflict rule
// and sent when they win; bodies that win come into the local file; and where the bodies (or a
// delete) disagree with the winner the winner is sent again, since the server holds whichever
// came last. A write another desktop makes meanwhile comes with its own entry, which the next
// run reads; so no write is ever passed over, with no snapshot of the server and no desktop's
// clock. An entry missing below a mark (pruned, or a server restored from an older copy), a mark
// lower than what this desktop took or wrote (a server restored), a "whole" entry, no record of a
// completed run, or a record made with another server, gives the whole comparison, which then
// takes every desktop's mark as read before it started.
//
// Entries older than RETENTION_DAYS by the server's clock are pruned by the runs (each desktop at
// most once a day): a run reads the entries it wants with one filter, and a server that uses no
// index for it (FerretDB on SQLite) reads the whole journal for that (about 2.5 s for 10,000
// one-body entries), so it is kept short; a desktop that stays away longer gets the whole
// comparison of each collection written meanwhile.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/result.hpp"
#include "sync/gateway.hpp"

namespace syncing::journal {

inline constexpr std::string_view COLLECTION = "sync_journal";
inline constexpr int64_t RETENTION_DAYS = 7;
// A run that writes more documents than this, or more bytes of them, to one collection writes a
// "whole" entry: every fetch reads the whole journal on servers that find only by scanning, so a
// first run's or an import's writes are left to the whole comparison instead of kept in it.
inline constexpr size_t MAX_BODIES = 100;
inline constexpr size_t MAX_BYTES = size_t(256) << 10;

struct Entry {
    std::string desktop;
    int64_t n = 0;
    std::string token;
    std::string at;
    bool whole = false;
    std::vector<boost::json::value> docs;  // the bodies as written
    std::vector<std::string> deleted;      // the ids of the documents deleted
};

// "<org>:<collection>:<desktop>:<n>"
std::string entry_id(std::string_view org, std::string_view collection, std::string_view desktop, int64_t n);

// Inserts one entry. Done when the server holds it already with the same token (an insert retried);
// "taken" when it holds another under that number.
enum class Inserted { done, taken };
Result<Inserted> insert(gateway::Collection& journal, std::string_view org, std::string_view collection,
                        const Entry& entry);

// The entries of each range: one desktop's entries of one collection numbered after `after` up to
// `upto`. Read at once by one filter over the journal (a server that finds an entry by its "_id"
// only by scanning would scan once per entry otherwise); an entry the journal lacks is not there.
struct Range {
    std::string collection;
    std::string desktop;
    int64_t after = 0;
    int64_t upto = 0;
};
struct Key {
    std::string collection;
    std::string desktop;
    int64_t n = 0;
    auto operator<=>(const Key&) const = default;
};
Result<std::map<Key, Entry>> fetch(gateway::Collection& journal, std::string_view org, const std::vector<Range>& ranges);

// Removes the organisation's entries older than the server time text `cutoff`; gives how many.
Result<uint64_t> prune(gateway::Collection& journal, std::string_view org, std::string_view cutoff);

}  // namespace syncing::journal
