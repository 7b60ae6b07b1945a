/*
 * Keeps the bookkeeping of sync in two places: counters per organisation and collection on the
 * server, and one JSON file per organisation in the data folder. The State object holds that file
 * in memory: an entry's number is taken with begin_entry before the writes, entry_done drops it
 * once it is settled, and owe and take_owed carry the counter raises still to be made.
 * begin_entry, interrupt and renew_desktop write the file themselves; other changes stay in memory
 * until the next save.
 */
#include "sync/marks.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "db/ids.hpp"
#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "sync/convert.hpp"

namespace syncing::marks {

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

// The "_id" of a marks document. raise and create both build it here, so they address the same
// document and the server's unique "_id" keeps one per organisation and collection.
std::string key_of(std::string_view org, std::string_view collection) {
    return std::string(org) + ":" + std::string(collection);
}

std::optional<int64_t> integer(const js::value* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_double()) return int64_t(v->as_double());
    return v->to_number<int64_t>();
}

// Members that are not numbers are left out rather than read as 0, so a reader can still tell a
// missing count from a stored zero.
std::map<std::string, int64_t, std::less<>> counts_of(const js::value* v) {
    std::map<std::string, int64_t, std::less<>> out;
    if (!v || !v->is_object()) return out;
    for (const auto& kv : v->get_object()) {
        if (auto n = integer(&kv.value())) out[std::string(kv.key())] = *n;
    }
    return out;
}

js::object counts_value(const std::map<std::string, int64_t, std::less<>>& counts) {
    js::object out;
    for (const auto& [k, n] : counts) out[k] = n;
    return out;
}

// Missing counters read as 0. A document with seq 12 and no "jseq" therefore shows a difference of
// 12, so all its writes count as made without a journal entry.
Counter counter_of(const js::object& o) {
    Counter c;
    c.seq = integer(o.if_contains("seq")).value_or(0);
    c.jseq = integer(o.if_contains("jseq")).value_or(0);
    c.desktops = counts_of(o.if_contains("desktops"));
    return c;
}

}  // namespace

Result<std::map<std::string, Counter, std::less<>>> load(gateway::Collection& marks, std::string_view org) {
    auto filter = engine::value_to_bson(js::object{{"orgId", org}});
    if (!filter) return fail(filter.error());
    auto found = marks.find(filter->get(), {});
    if (!found) return fail(found.error());
    std::map<std::string, Counter, std::less<>> out;
    for (const auto& d : *found) {
        auto v = engine::bson_to_value(d.get());
        const auto* o = v.if_object();
        // Without a numeric "seq" the document is no usable mark, and its collection is absent
        // from the result instead of standing at 0.
        if (!o || !integer(o->if_contains("seq"))) continue;
        out[json::text_or(*o, "collection", "")] = counter_of(*o);
    }
    return out;
}

// Raises all counters of a collection in one server update and returns them as they are
// afterwards. n is the highest entry number, k the number of entries and added the change in the
// document count. With seq 10, jseq 8 and this desktop at 4, a raise with n 6 and k 2 gives 12, 10
// and 6; seq - jseq stays 2, because both grow by the same k.
Result<Counter> raise(gateway::Collection& marks, std::string_view org, std::string_view collection,
                      std::string_view desktop, int64_t n, int64_t k, int64_t added) {
    auto filter = engine::value_to_bson(js::object{{"_id", key_of(org, collection)}});
    if (!filter) return fail(filter.error());
    // "$max" keeps the desktop's mark from falling when a lower number arrives late. "$inc" has no
    // such guard: a raise applied twice counts twice.
    auto update = engine::value_to_bson(js::object{
        {"$inc", js::object{{"seq", k}, {"jseq", k}, {"count", added}}},
        {"$max", js::object{{"desktops." + std::string(desktop), n}}},
        {"$setOnInsert", js::object{{"orgId", org}, {"collection", collection}}}});
    if (!update) return fail(update.error());
    auto after = marks.upsert_and_get(filter->get(), update->get());
    if (!after) return fail(after.error());
    auto v = engine::bson_to_value(after->get());
    if (!v.is_object()) return fail("The server gave no marks back");
    return counter_of(v.get_object());
}

// The empty filter reads the marks of every organisation, and "+=" sums them per collection:
// counts of 3 and 5 for the same collection give 8. A document without "count" adds 0 but still
// makes its collection appear.
Result<std::map<std::string, int64_t, std::less<>>> accounted(gateway::Collection& marks) {
    auto found = marks.find(BsonDoc().get(), {});
    if (!found) return fail(found.error());
    std::map<std::string, int64_t, std::less<>> out;
    for (const auto& d : *found) {
        auto v = engine::bson_to_value(d.get());
        const auto* o = v.if_object();
        if (!o) continue;
        out[json::text_or(*o, "collection", "")] += integer(o->if_contains("count")).value_or(0);
    }
    return out;
}

// With "$setOnInsert" alone, an existing marks document is left as it is, so calling this again
// does not reset counters. "count" is not set here; the first "$inc" in raise creates it.
Result<void> create(gateway::Collection& marks, std::string_view org, std::string_view collection) {
    auto filter = engine::value_to_bson(js::object{{"_id", key_of(org, collection)}});
    if (!filter) return fail(filter.error());
    auto update = engine::value_to_bson(js::object{
        {"$setOnInsert", js::object{{"orgId", org}, {"collection", collection}, {"seq", 0}, {"jseq", 0}}}});
    if (!update) return fail(update.error());
    auto made = marks.upsert_and_get(filter->get(), update->get());
    if (!made) return fail(made.error());
    return {};
}

// Reads the state for one organisation and server. A file that cannot be opened leaves the text
// empty, which is handled like a file without a usable object: the state starts with no records
// and a new desktop id.
State State::load(const fs::path& data_dir, std::string_view org, std::string server) {
    State s;
    s.file_ = data_dir / "sync" / (std::string(org) + ".json");
    s.server_ = std::move(server);
    std::ifstream in(s.file_);
    std::stringstream text;
    if (in) text << in.rdbuf();
    boost::system::error_code ec;
    auto v = json::parse(text.str(), ec);
    const auto* o = ec ? nullptr : v.if_object();
    // A file of another server, or of the version before the journal, counts as none.
    if (!o || json::text_or(*o, "server", "") != s.server_ || json::text_or(*o, "desktop", "").empty()) {
        // The new id exists only in memory until something saves the state.
        s.desktop_ = db::ids::make_object_id();
        return s;
    }
    s.desktop_ = json::text_or(*o, "desktop", "");
    s.pruned_at_ = integer(o->if_contains("prunedAt")).value_or(0);
    s.counted_at_ = integer(o->if_contains("countedAt")).value_or(0);
    s.beyond_ = counts_of(o->if_contains("beyond"));
    s.wrote_ = counts_of(o->if_contains("wrote"));
    if (const auto* owed = o->if_contains("owed"); owed && owed->is_object()) {
        for (const auto& kv : owed->get_object()) {
            const auto* r = kv.value().if_object();
            if (!r) continue;
            s.owed_[std::string(kv.key())] = {integer(r->if_contains("n")).value_or(0),
                                              integer(r->if_contains("k")).value_or(0),
                                              integer(r->if_contains("added")).value_or(0)};
        }
    }
    if (const auto* pending = o->if_contains("pending"); pending && pending->is_object()) {
        for (const auto& kv : pending->get_object()) {
            if (!kv.value().is_array()) continue;
            for (const auto& p : kv.value().get_array()) {
                const auto* r = p.if_object();
                if (!r) continue;
                auto n = integer(r->if_contains("n"));
                if (n) s.pending_[std::string(kv.key())].push_back({*n, json::text_or(*r, "token", "")});
            }
        }
    }
    if (const auto* cut = o->if_contains("interrupted"); cut && cut->is_array()) {
        for (const auto& c : cut->get_array()) {
            if (c.is_string()) s.interrupted_.emplace(c.get_string());
        }
    }
    const auto* all = o->if_contains("collections");
    if (!all || !all->is_object()) return s;
    for (const auto& kv : all->get_object()) {
        const auto* r = kv.value().if_object();
        if (!r) continue;
        auto seq = integer(r->if_contains("seq"));
        // A record without "seq" is dropped, so get reports no record for that collection instead
        // of one at 0.
        if (!seq) continue;
        Record rec;
        rec.seq = *seq;
        rec.unjournaled = integer(r->if_contains("unjournaled")).value_or(0);
        rec.digest = json::text_or(*r, "digest", "");
        rec.prints = json::text_or(*r, "prints", "");
        rec.seen = counts_of(r->if_contains("seen"));
        s.records_[std::string(kv.key())] = std::move(rec);
    }
    return s;
}

// The file's path without ".json": "sync/o1.json" gives "sync/o1".
fs::path State::folder() const { return file_.parent_path() / file_.stem(); }

std::optional<Record> State::get(std::string_view collection) const {
    auto it = records_.find(collection);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

// Storing a record also clears the collection's interrupted flag. Both changes reach the file
// together at the next save.
void State::put(std::string_view collection, Record r) {
    records_[std::string(collection)] = std::move(r);
    if (auto it = interrupted_.find(collection); it != interrupted_.end()) interrupted_.erase(it);
}

// Saves only when the flag is new, so repeated calls cost no further writes. Writing at once lets
// the flag outlive a crash of the run.
void State::interrupt(std::string_view collection) {
    if (interrupted_.emplace(collection).second) save();
}

bool State::interrupted(std::string_view collection) const { return interrupted_.contains(collection); }

// Only the record goes. The entry numbers, pending entries and owed raises stay, since numbering
// must go on without reusing a number.
void State::forget(std::string_view collection) {
    if (auto it = records_.find(collection); it != records_.end()) records_.erase(it);
}

int64_t State::wrote(std::string_view collection) const {
    auto it = wrote_.find(collection);
    return it == wrote_.end() ? 0 : it->second;
}

// Takes the next number, 5 after 4 or 1 for a new collection, with a fresh token. The save comes
// before the return so that, after a crash during the caller's writes, the next load finds the
// entry still pending and does not give its number out again.
Pending State::begin_entry(std::string_view collection) {
    Pending p{wrote(collection) + 1, db::ids::make_object_id()};
    wrote_[std::string(collection)] = p.n;
    pending_[std::string(collection)].push_back(p);
    save();
    return p;
}

// Changes memory only. If the process stops before the next save, the file still lists the entry
// as pending; inserting it again with the same number and token then counts as done.
void State::entry_done(std::string_view collection, int64_t n) {
    auto it = pending_.find(collection);
    if (it == pending_.end()) return;
    std::erase_if(it->second, [&](const Pending& p) { return p.n == n; });
    if (it->second.empty()) pending_.erase(it);
}

// Returns copies, ordered by collection name and then by the order in which the numbers were
// taken, so a caller can call entry_done while walking the list.
std::vector<std::pair<std::string, Pending>> State::pending() const {
    std::vector<std::pair<std::string, Pending>> out;
    for (const auto& [name, list] : pending_) {
        for (const auto& p : list) out.emplace_back(name, p);
    }
    return out;
}

// Takes a new desktop id and treats the old one as another desktop from then on. Say 9 entries
// were written and 7 and 9 are pending: "seen" for the old id becomes 6, the two pending entries
// become 1 and 2 under the new id, and the written count becomes 2.
void State::renew_desktop() {
    const std::string old = std::exchange(desktop_, db::ids::make_object_id());
    // Every entry of the old id up to the first still pending is this desktop's own: an insert
    // under a number the other data root held already would have found its token there.
    for (auto& [name, rec] : records_) {
        int64_t own = wrote(name);
        if (auto it = pending_.find(name); it != pending_.end()) {
            // Numbers are taken in order, so everything below the lowest pending one is settled.
            // Entries from there on are left to be read like another desktop's.
            for (const auto& p : it->second) own = std::min(own, p.n - 1);
        }
        rec.seen[old] = own;
    }
    // Must follow the loop above, which still needs the old counts.
    wrote_.clear();
    // What was pending under the old id is owed under the new one (pending() then numbers afresh).
    std::map<std::string, std::vector<Pending>, std::less<>> again;
    for (auto& [name, list] : pending_) {
        for (size_t i = 0; i < list.size(); ++i) {
            const int64_t n = ++wrote_[name];
            // Each renumbered entry also gets a new token, so it shares neither id nor token with
            // the one under the old id.
            again[name].push_back({n, db::ids::make_object_id()});
        }
    }
    pending_ = std::move(again);
    owed_.clear();  // the old id's marks are no longer this desktop's to raise
    save();
}

// Merges with what is already owed, so one raise can settle several runs: {n 5, k 1, added 3} and
// then {n 6, k 1, added -1} give {6, 2, 2}.
void State::owe(std::string_view collection, Owed o) {
    auto& owed = owed_[std::string(collection)];
    owed.n = std::max(owed.n, o.n);
    owed.k += o.k;
    owed.added += o.added;
}

// Nothing means no value was ever set, which differs from a stored 0.
std::optional<int64_t> State::beyond(std::string_view collection) const {
    auto it = beyond_.find(collection);
    if (it == beyond_.end()) return std::nullopt;
    return it->second;
}

void State::set_beyond(std::string_view collection, int64_t n) { beyond_[std::string(collection)] = n; }

// Empties the list in memory while handing it over. A caller whose raise fails has to give the
// amount back through owe, or the next save drops it from the file.
std::map<std::string, State::Owed> State::take_owed() { return std::exchange(owed_, {}); }

// The member names and shapes here must match what State::load reads, since load skips or zeroes
// what it does not recognise.
void State::save() const {
    js::object all;
    for (const auto& [name, r] : records_) {
        all[name] = js::object{{"seq", r.seq},
                               {"unjournaled", r.unjournaled},
                               {"digest", r.digest},
                               {"prints", r.prints},
                               {"seen", counts_value(r.seen)}};
    }
    js::object pending;
    for (const auto& [name, list] : pending_) {
        js::array entries;
        for (const auto& p : list) entries.push_back(js::object{{"n", p.n}, {"token", p.token}});
        pending[name] = std::move(entries);
    }
    js::object owed;
    for (const auto& [name, o] : owed_) owed[name] = js::object{{"n", o.n}, {"k", o.k}, {"added", o.added}};
    js::array interrupted;
    for (const auto& name : interrupted_) interrupted.emplace_back(name);
    const std::string text = json::to_string(js::object{{"server", server_},
                                                        {"desktop", desktop_},
                                                        {"prunedAt", pruned_at_},
                                                        {"countedAt", counted_at_},
                                                        {"beyond", counts_value(beyond_)},
                                                        {"wrote", counts_value(wrote_)},
                                                        {"pending", std::move(pending)},
                                                        {"owed", std::move(owed)},
                                                        {"interrupted", std::move(interrupted)},
                                                        {"collections", std::move(all)}});
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // The text goes to a temporary file beside the real one, on the same file system, so the
    // rename can replace the old state in one step and a stop midway leaves the old file in place.
    const fs::path temp = file_.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        if (!out) return;
    }
    // Access is narrowed to the owner while the file still has its temporary name, before it takes
    // the place of the real one.
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(temp, file_, ec);
}

// A connection URI can carry a password, so the name is its SHA-256 digest as 64 hex digits and
// not the text itself. The line breaks keep the parts apart: database "ab" with prefix "c" differs
// from "a" with "bc". Any change in the URI's text gives another name, even for the same server.
std::string server_name(std::string_view uri, std::string_view database, std::string_view prefix) {
    const std::string text = std::string(uri) + "\n" + std::string(database) + "\n" + std::string(prefix);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    return text::to_hex({md, len});
}

}  // namespace syncing::marks
