/*
 * Reduces each document to a hash of its id and a hash of its content, and sums these into a
 * digest, so that two sets of documents can be compared without setting their texts side by side.
 * `current` and `of` give the set of one collection and organisation, from a cache when the
 * version still fits and from the documents when not, while `committed` carries the cached sets
 * from one version to the next. Digests also go into small notes under a stamp of the stored
 * collection, from which `resting_digest` answers without reading documents. `Table`, `save` and
 * `load` keep a sorted set of prints in a file under a generation. The two caches are shared by
 * the whole process, each behind its own mutex.
 */
#include "sync/prints.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_set>

#include "access/rights.hpp"
#include "db/store.hpp"
#include "json/text.hpp"
#include "sync/conflict.hpp"

namespace syncing::prints {

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

// The second version of the file: fingerprints of content (stamps aside) by a fast hash. A file of
// the first reads as none, which costs one whole comparison.
constexpr char kMagic[8] = {'Z', 'K', 'P', 'R', 'I', 'N', 'T', '2'};

// The multipliers of XXH64, all odd, so that multiplying by one loses no bits. Saved tables hold
// hashes made with them: changing one calls for a new kMagic, or old files would seem to say that
// every document changed.
constexpr uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t P3 = 0x165667B19E3779F9ull;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ull;

// Copied out with memcpy because the position in the text need not be aligned for a 64-bit read.
// The bytes are taken in the machine's own order, so the hashes depend on it.
uint64_t read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint32_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint64_t round64(uint64_t acc, uint64_t input) { return std::rotl(acc + input * P2, 31) * P1; }
uint64_t merge64(uint64_t acc, uint64_t v) { return (acc ^ round64(0, v)) * P1 + P4; }
// Spreads each input bit over the whole word. Both the shifts and the multiplications can be
// undone, so two different inputs never give the same result here.
uint64_t avalanche(uint64_t h) {
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

// A 64-bit hash of bytes in the manner of XXH64: fast and well mixed. A fingerprint only has to
// tell a change from none; nobody gains from making two documents collide.
uint64_t hash_bytes(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    uint64_t h;
    // Four lanes each take 8 bytes of every 32-byte block. Of 70 bytes, two blocks take 64, and
    // the 6 left over go below as one group of 4 and two single bytes. Shorter input skips the
    // lanes and starts from P5.
    if (bytes.size() >= 32) {
        uint64_t v1 = P1 + P2, v2 = P2, v3 = 0, v4 = uint64_t(0) - P1;
        for (; p + 32 <= end; p += 32) {
            v1 = round64(v1, read64(p));
            v2 = round64(v2, read64(p + 8));
            v3 = round64(v3, read64(p + 16));
            v4 = round64(v4, read64(p + 24));
        }
        h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
        h = merge64(merge64(merge64(merge64(h, v1), v2), v3), v4);
    } else {
        h = P5;
    }
    // The length goes in before the tail, so that inputs which leave the lanes in the same state
    // but differ in length part here.
    h += bytes.size();
    for (; p + 8 <= end; p += 8) h = std::rotl(h ^ round64(0, read64(p)), 27) * P1 + P4;
    if (p + 4 <= end) {
        h = std::rotl(h ^ (uint64_t(read32(p)) * P1), 23) * P2 + P3;
        p += 4;
    }
    for (; p < end; ++p) h = std::rotl(h ^ (uint64_t(*p) * P5), 11) * P1;
    return avalanche(h);
}

// Values laid out as bytes that differ whenever the values do (as their JSON text would):
// a type, then its bytes; lengths before strings, counts before lists.
void put_size(std::string& out, size_t n) {
    const uint32_t v = uint32_t(n);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
// The tag keeps equal bit patterns of different types apart, such as an integer and the double
// that has the same 64 bits.
void put_word(std::string& out, char tag, uint64_t v) {
    out.push_back(tag);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
// Declared ahead because put_member and put_value call each other for nested values.
void put_value(std::string& out, const json::doc::Value& v);
void put_text(std::string& out, std::string_view s) {
    put_size(out, s.size());
    out.append(s);
}
void put_member(std::string& out, std::string_view key, const json::doc::Value& v) {
    put_text(out, key);
    put_value(out, v);
}
// Lays a value out depth first. Members are written in the order the object holds them, so the
// same members in another order give other bytes and count as a change.
void put_value(std::string& out, const json::doc::Value& v) {
    switch (v.kind()) {
        case js::kind::null: out.push_back('n'); break;
        case js::kind::bool_: out.push_back(v.get_bool() ? 't' : 'f'); break;
        // An integer counts as one whichever way it was read.
        case js::kind::int64: put_word(out, 'i', uint64_t(v.get_int64())); break;
        // An unsigned 5 is written as the signed 5 is. Above INT64_MAX the tag must differ: the
        // largest uint64 has the same bits as -1 and would otherwise pass for it.
        case js::kind::uint64:
            if (v.get_uint64() <= uint64_t(INT64_MAX)) put_word(out, 'i', v.get_uint64());
            else put_word(out, 'u', v.get_uint64());
            break;
        case js::kind::double_: {
            // Negative zero compares equal to 0 and is replaced by plain zero, as the two differ
            // in their sign bit. A double 1.0 still differs from the integer 1 through its tag.
            const double d = v.get_double() == 0 ? 0.0 : v.get_double();
            put_word(out, 'd', std::bit_cast<uint64_t>(d));
            break;
        }
        case js::kind::string:
            out.push_back('s');
            put_text(out, v.get_string());
            break;
        case js::kind::array: {
            const auto a = v.get_array();
            out.push_back('[');
            put_size(out, a.size());
            for (const auto e : a) put_value(out, e);
            break;
        }
        case js::kind::object: {
            const auto o = v.get_object();
            out.push_back('{');
            put_size(out, o.size());
            for (const auto m : o) put_member(out, m.key(), m.value());
            break;
        }
    }
}

// Members left out of the content hash: the two sync stamps, which would make a document look
// changed after a mere sync, and the id, which has a hash of its own. body_hash asks this for the
// top level alone, so nested members with these names do count.
bool passed_over(std::string_view key) { return key == "syncStatus" || key == "lastSyncedAt" || key == "_id"; }

// One buffer per thread, reused to spare an allocation per document. id_hash and body_hash each
// clear it and finish with it before they return, so neither may be called while the other is
// still filling it.
thread_local std::string t_bytes;
std::atomic<uint64_t> g_documents_read{0};

// Hashing one half before mixing in the other ties a body to its id: two documents that exchange
// their contents change the sum. FOREIGN is masked out, so a print with that mark adds the same as
// one without. mix_b nests the two the other way round, which gives the digest a second, separate
// word.
uint64_t mix_a(const Print& p) { return avalanche(p.id ^ avalanche((p.body & ~FOREIGN) ^ P3)); }
uint64_t mix_b(const Print& p) { return avalanche((p.body & ~FOREIGN) ^ avalanche(p.id ^ P4)); }


// Reads every document once. Rows come out in ascending position, which row_at relies on, and
// `foreign` is sorted at the end for its binary searches. Documents without an id are left out of
// both.
std::shared_ptr<Local> compute(std::string_view collection, std::string_view org, const json::doc::List& docs,
                               uint64_t version) {
    auto out = std::make_shared<Local>();
    out->version = version;
    std::unordered_set<uint64_t> ids;
    ids.reserve(docs.size());
    for (size_t i = 0; i < docs.size(); ++i) {
        auto id = conflict::doc_id(docs[i]);
        if (!id) continue;
        const uint64_t h = id_hash(*id);
        if (!admin::access::owned_by_org(collection, docs[i], org)) {
            out->foreign.push_back(h);
            continue;
        }
        if (!ids.insert(h).second) {
            out->duplicates = true;  // a second copy of an id: the first counts, as in the comparison
            continue;
        }
        out->rows.push_back({h, body_hash(docs[i]), i});
        out->digest.add({h, out->rows.back().body});
    }
    std::sort(out->foreign.begin(), out->foreign.end());
    out->index();
    return out;
}

// The kept fingerprints: of each store directory and collection, one per organisation.
struct LocalKey {
    // The organisation comes last in the ordering, so all sets of one directory and collection lie
    // side by side, and a search with an empty organisation finds the first of them.
    std::string dir, collection, org;
    auto operator<=>(const LocalKey&) const = default;
};
// The mutex guards both maps. A set handed out stays valid after the lock is released, because its
// holder shares ownership and `committed` then works on a copy.
struct LocalCache {
    std::mutex mutex;
    std::map<LocalKey, std::shared_ptr<const Local>> by_key;
    // Where each store directory's notes of an organisation go.
    std::map<std::pair<std::string, std::string>, fs::path> notes;
};
LocalCache& local_cache() {
    static LocalCache c;
    return c;
}
// The directory is compared as text: `committed` and `at_rest` find a set only when the store
// names the directory with the same spelling.
LocalKey local_key(const fs::path& db_dir, std::string_view org, std::string_view collection) {
    return {db_dir.string(), std::string(collection), std::string(org)};
}

std::shared_ptr<const Local> kept_at(const fs::path& db_dir, std::string_view collection, std::string_view org,
                                     uint64_t version) {
    auto& cache = local_cache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.by_key.find(local_key(db_dir, org, collection));
    // Version 0 matches nothing, so a caller who passes it gets the set worked out anew.
    if (it == cache.by_key.end() || version == 0 || it->second->version != version) return nullptr;
    return it->second;
}

// What a document is to the fingerprints: none (no id), another organisation's, or one of ours.
struct Seen {
    enum Kind : uint8_t { none, foreign, mine } kind = none;
    uint64_t id = 0;
    uint64_t body = 0;
};
// The body is hashed for our own documents alone; of another organisation's only the id is needed.
Seen see(std::string_view collection, std::string_view org, const json::doc::Value& doc) {
    auto id = conflict::doc_id(doc);
    if (!id) return {};
    const uint64_t h = id_hash(*id);
    if (!admin::access::owned_by_org(collection, doc, org)) return {Seen::foreign, h, 0};
    return {Seen::mine, h, body_hash(doc)};
}

// The row at a position of the file, when one of ours stands there.
Local::Row* row_at(Local& out, size_t pos) {
    // Needs the rows in ascending position, which compute, remove_at and carry each restore before
    // this is asked again.
    auto it = std::lower_bound(out.rows.begin(), out.rows.end(), pos,
                               [](const Local::Row& r, size_t p) { return r.pos < p; });
    return it != out.rows.end() && it->pos == pos ? &*it : nullptr;
}

// Takes out one entry even when the id stands there several times, since each foreign document put
// in its own. An id that is not there changes nothing.
void drop_foreign(Local& out, uint64_t id) {
    auto it = std::lower_bound(out.foreign.begin(), out.foreign.end(), id);
    if (it != out.foreign.end() && *it == id) out.foreign.erase(it);
}

bool is_pending(const std::vector<size_t>& pending, size_t pos) {
    return std::binary_search(pending.begin(), pending.end(), pos);
}

// One run of removals, at positions of the list as it stood before them (ascending), with what
// each took away: our rows there go and those after move up, as do the positions still to be
// read (`pending`, ascending); another organisation's document takes its id out of `foreign`
// (unless it came in this commit: it was not counted yet).
void remove_at(Local& out, std::string_view collection, std::string_view org, const std::vector<size_t>& gone,
               const std::vector<json::doc::Value>& before, std::vector<size_t>& pending) {
    // Must come before rows and `pending` are renumbered, as `gone` speaks of the old positions.
    // `before[k]` is the document that stood at `gone[k]`.
    for (size_t k = 0; k < gone.size(); ++k) {
        if (row_at(out, gone[k]) || is_pending(pending, gone[k])) continue;
        const Seen was = see(collection, org, before[k]);
        if (was.kind == Seen::foreign) drop_foreign(out, was.id);
    }
    // Rows: one pass, and the index by id follows them to their new places.
    std::vector<uint32_t> moved(out.rows.size());
    // `below` counts the removals before the row. With `gone` {2, 5}, the row at 4 moves to 3, the
    // row at 5 goes, and the row at 7 moves to 5. Rows are packed in place, which works because
    // `kept` never passes `k`.
    size_t below = 0, kept = 0;
    for (size_t k = 0; k < out.rows.size(); ++k) {
        const auto row = out.rows[k];
        while (below < gone.size() && gone[below] < row.pos) ++below;
        if (below < gone.size() && gone[below] == row.pos) {
            out.digest.remove({row.id, row.body});
            moved[k] = UINT32_MAX;
            continue;
        }
        moved[k] = uint32_t(kept);
        out.rows[kept++] = {row.id, row.body, row.pos - below};
    }
    // When no row went, every row kept its number and the index still fits: it holds row numbers,
    // not positions in the file.
    if (kept != out.rows.size()) {
        out.rows.resize(kept);
        out.reindex(moved);
    }
    size_t at = 0;
    below = 0;
    for (size_t p : pending) {
        while (below < gone.size() && gone[below] < p) ++below;
        if (below < gone.size() && gone[below] == p) continue;
        pending[at++] = p - below;
    }
    pending.resize(at);
}

// Carries the fingerprints through one commit's changes in place; false when they do not fit
// them (the next look works them out from the documents).
bool carry(Local& out, const db::store::Commit& commit, std::string_view org) {
    using db::store::Change;
    // Nothing has been touched at this point, but a later false can leave `out` half changed, so
    // the caller must throw it away then.
    if (out.duplicates || commit.whole) return false;  // a removed first copy would bring a second to light
    const std::string_view collection = commit.name;
    const auto& docs = *commit.docs;
    // Positions shift while the changes are gone through, and only the final list is at hand, so
    // these are kept up to date and their documents read once at the end. The vector stays
    // ascending for is_pending and remove_at.
    std::vector<size_t> pending;           // positions whose documents are read from the list at the end
    std::unordered_set<uint64_t> replaced;  // our rows whose documents were replaced
    const auto& changes = commit.changes;
    for (size_t c = 0; c < changes.size();) {
        const Change& ch = changes[c];
        if (ch.kind == Change::append) {
            pending.push_back(ch.index);  // past every position so far
            ++c;
            continue;
        }
        if (ch.kind == Change::set) {
            // Only the id is noted for one of our rows, because its position may still move; the
            // new content is read once all changes are through.
            if (const auto* row = row_at(out, ch.index)) {
                replaced.insert(row->id);
            } else if (!is_pending(pending, ch.index)) {
                // The document that stood here was not one of our rows. If it was another
                // organisation's, its id leaves `foreign` now; whatever stands here at the end is
                // judged afresh. A position already pending is skipped, as its earlier document
                // was never counted.
                const Seen was = see(collection, org, ch.before[0]);
                if (was.kind == Seen::foreign) drop_foreign(out, was.id);
                auto it = std::lower_bound(pending.begin(), pending.end(), ch.index);
                if (it == pending.end() || *it != ch.index) pending.insert(it, ch.index);
            }
            ++c;
            continue;
        }
        // Removals one after another are taken together, at the positions they had before the first.
        std::vector<size_t> gone;
        std::vector<json::doc::Value> before;
        // The indices of one removal refer to the list as it was just before that removal. All are
        // translated against `gone` first and only then merged into it, or they would shift one
        // another.
        for (; c < changes.size() && changes[c].kind == Change::erase; ++c) {
            const Change& e = changes[c];
            std::vector<size_t> now;
            now.reserve(e.indices.size());
            for (size_t p : e.indices) {
                // Where p stood before the first removal: past those removed at or below it.
                size_t o = p;
                // Repeats until the shift agrees with itself. With `gone` {2, 3} and p = 2: one
                // removal at or below 2 gives 3, two at or below 3 give 4, and still two at or
                // below 4, so the element first stood at 4.
                for (;;) {
                    const size_t n = size_t(std::upper_bound(gone.begin(), gone.end(), o) - gone.begin());
                    if (p + n == o) break;
                    o = p + n;
                }
                now.push_back(o);
            }
            // `before` gets its document at the same place as `gone` its position, so the two stay
            // in step. It is inserted first because inserting into `gone` invalidates `it`.
            for (size_t k = 0; k < now.size(); ++k) {
                auto it = std::lower_bound(gone.begin(), gone.end(), now[k]);
                before.insert(before.begin() + (it - gone.begin()), e.before[k]);
                gone.insert(it, now[k]);
            }
        }
        remove_at(out, collection, org, gone, before, pending);
    }
    std::vector<size_t> vacated;  // rows whose place now holds another id, or another's document
    // All positions are final by now, so the list can be read. No row is taken out within this
    // loop: `vacated` holds row numbers, which would shift.
    for (uint64_t id : replaced) {
        const Local::Row* row = out.find(id);
        if (!row) continue;  // removed later in the commit
        const Seen now = see(collection, org, docs[row->pos]);
        auto& changed = out.rows[size_t(row - out.rows.data())];
        // Taken out with the old body before that is overwritten, since the digest can subtract
        // only what was added.
        out.digest.remove({changed.id, changed.body});
        if (now.kind != Seen::mine || now.id != id) {
            vacated.push_back(size_t(row - out.rows.data()));
            continue;
        }
        changed.body = now.body;
        out.digest.add({changed.id, changed.body});
    }
    if (!vacated.empty()) {
        // Those rows go, and their places are read again below with the others.
        std::sort(vacated.begin(), vacated.end());
        std::vector<uint32_t> moved(out.rows.size());
        // The digest lost these rows in the loop above, so here only the rows and the index
        // shrink. Freeing all their ids before any place is read again lets two documents exchange
        // ids without seeming to be held twice.
        size_t kept = 0, v = 0;
        for (size_t k = 0; k < out.rows.size(); ++k) {
            if (v < vacated.size() && vacated[v] == k) {
                ++v;
                moved[k] = UINT32_MAX;
                const size_t pos = out.rows[k].pos;
                pending.insert(std::lower_bound(pending.begin(), pending.end(), pos), pos);
                continue;
            }
            moved[k] = uint32_t(kept);
            out.rows[kept++] = out.rows[k];
        }
        out.rows.resize(kept);
        out.reindex(moved);
    }
    // Rows from here on are not in the index yet, so the `find` below sees only the older ones.
    // Two new rows with one id are caught after the loop.
    const size_t first_new = out.rows.size();
    bool in_order = true;
    for (size_t p : pending) {
        const Seen now = see(collection, org, docs[p]);
        if (now.kind == Seen::none) continue;
        if (now.kind == Seen::foreign) {
            out.foreign.insert(std::upper_bound(out.foreign.begin(), out.foreign.end(), now.id), now.id);
            continue;
        }
        if (out.find(now.id)) return false;  // an id held twice
        // With rows at 0, 1 and 3, a pending 2 lands behind 3 and breaks the order; a pending 4
        // does not. One such case is enough to have everything sorted.
        if (!out.rows.empty() && p < out.rows.back().pos) in_order = false;
        out.rows.push_back({now.id, now.body, p});
        out.digest.add({now.id, now.body});
    }
    // Sorting gives rows new numbers, so the whole index is built again. index() does not look for
    // repeated ids, hence the check here, which index_from makes itself in the usual case.
    if (!in_order) {
        std::sort(out.rows.begin(), out.rows.end(), [](const Local::Row& a, const Local::Row& b) { return a.pos < b.pos; });
        out.index();
        return std::adjacent_find(out.by_id().begin(), out.by_id().end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }) == out.by_id().end();
    }
    return out.index_from(first_new);
}

// The note of a file: its stamp and the digest of the organisation's documents it holds.
constexpr char kNote[8] = {'Z', 'K', 'R', 'E', 'S', 'T', '1', '\0'};

fs::path note_file(const fs::path& folder, std::string_view collection) {
    return folder / (std::string(collection) + ".rest");
}

// Writes a mark, the stamp's length, the stamp and the two words of the digest to a temporary
// file, so a reader does not meet a half-written note under the final name.
void write_note(const fs::path& file, const std::string& stamp, const Digest& digest) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const uint32_t len = uint32_t(stamp.size());
        out.write(kNote, sizeof kNote);
        out.write(reinterpret_cast<const char*>(&len), sizeof len);
        out.write(stamp.data(), std::streamsize(stamp.size()));
        out.write(reinterpret_cast<const char*>(&digest.sum), sizeof digest.sum);
        out.write(reinterpret_cast<const char*>(&digest.twist), sizeof digest.twist);
        if (!out) return;  // without the note the next start only reads the collection
    }
    // The stream's block has ended, so the file is closed before it takes the final name. If the
    // rename fails, an older note stays, and read_note refuses it when its stamp differs.
    fs::rename(temp, file, ec);
}

// Gives the digest only when every part is there and the stamp is the one asked for; a missing,
// short or outdated note gives nothing. The length is compared before a string of that size is
// made.
std::optional<Digest> read_note(const fs::path& file, const std::string& stamp) {
    std::ifstream in(file, std::ios::binary);
    char magic[sizeof kNote];
    uint32_t len = 0;
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kNote, sizeof kNote) != 0) return std::nullopt;
    if (!in.read(reinterpret_cast<char*>(&len), sizeof len) || len != stamp.size()) return std::nullopt;
    std::string named(len, '\0');
    if (!in.read(named.data(), len) || named != stamp) return std::nullopt;
    Digest d;
    if (!in.read(reinterpret_cast<char*>(&d.sum), sizeof d.sum) || !in.read(reinterpret_cast<char*>(&d.twist), sizeof d.twist))
        return std::nullopt;
    return d;
}

// The folder of the organisation's notes of that store directory, when one was given.
std::optional<fs::path> notes_of(LocalCache& cache, const std::string& dir, const std::string& org) {
    // The caller holds the cache's mutex. The path is returned as a copy, so it can be used after
    // the lock is released.
    auto it = cache.notes.find({dir, org});
    if (it == cache.notes.end()) return std::nullopt;
    return it->second;
}

// Holds one generation per file: saving or loading another replaces it.
struct TableCache {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::shared_ptr<const Table>>, std::less<>> by_file;
};
TableCache& table_cache() {
    static TableCache c;
    return c;
}

}  // namespace

// The type tag is part of the hash, so the number 1 and the string "1" are different ids.
uint64_t id_hash(const json::doc::Value& id) {
    t_bytes.clear();
    put_value(t_bytes, id);
    return hash_bytes(t_bytes);
}

uint64_t id_hash(const js::value& id) { return id_hash(json::doc::Value::of(id)); }

// Unlike put_value, writes no member count: a count would include the passed-over members, and
// adding a sync stamp would change the hash. The FOREIGN bit is cleared to leave it free as a
// mark.
uint64_t body_hash(const json::doc::Value& doc) {
    t_bytes.clear();
    if (const auto o = doc.if_object()) {
        t_bytes.push_back('{');
        for (const auto m : *o) {
            if (!passed_over(m.key())) put_member(t_bytes, m.key(), m.value());
        }
    } else {
        put_value(t_bytes, doc);
    }
    return hash_bytes(t_bytes) & ~FOREIGN;
}

uint64_t body_hash(const js::value& doc) { return body_hash(json::doc::Value::of(doc)); }

// The sums wrap around and do not depend on order, so equal sets give equal digests however they
// are listed. A print added twice counts twice, which is why repeated ids are kept out beforehand.
void Digest::add(const Print& p) {
    sum += mix_a(p);
    twist += mix_b(p);
}

// Undoes `add` exactly, provided it is given the id and body that were added; with any other body
// the digest would stay wrong.
void Digest::remove(const Print& p) {
    sum -= mix_a(p);
    twist -= mix_b(p);
}

std::string Digest::text() const {
    const uint64_t words[2] = {sum, twist};
    return text::to_hex({reinterpret_cast<const unsigned char*>(words), sizeof words});
}

uint64_t documents_read() { return g_documents_read.load(); }

bool Local::foreign_holds(uint64_t id) const { return std::binary_search(foreign.begin(), foreign.end(), id); }

// The pointer leads into `rows` and holds only until rows are added, removed or sorted. Null when
// no row has the id.
const Local::Row* Local::find(uint64_t id) const {
    auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                               [](const std::pair<uint64_t, uint32_t>& e, uint64_t v) { return e.first < v; });
    if (it == by_id_.end() || it->first != id) return nullptr;
    return &rows[it->second];
}

void Local::index() {
    by_id_.clear();
    by_id_.reserve(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) by_id_.emplace_back(rows[k].id, uint32_t(k));
    std::sort(by_id_.begin(), by_id_.end());
}

// `moved` gives each old row its new number, or UINT32_MAX if it went. {0, UINT32_MAX, 1} drops
// the second row and makes the third the second. The ids keep their order, so nothing has to be
// sorted.
void Local::reindex(const std::vector<uint32_t>& moved) {
    size_t at = 0;
    for (const auto& [id, row] : by_id_) {
        if (moved[row] != UINT32_MAX) by_id_[at++] = {id, moved[row]};
    }
    by_id_.resize(at);
}

// Sorts only the new entries and merges them with the old, already sorted ones, so a few added
// documents do not cost a full sort. False when two rows share an id; the set is then unfit for
// use.
bool Local::index_from(size_t first) {
    const auto old = std::ptrdiff_t(by_id_.size());
    for (size_t k = first; k < rows.size(); ++k) by_id_.emplace_back(rows[k].id, uint32_t(k));
    std::sort(by_id_.begin() + old, by_id_.end());
    std::inplace_merge(by_id_.begin(), by_id_.begin() + old, by_id_.end());
    // an id appended twice
    return std::adjacent_find(by_id_.begin(), by_id_.end(), [](const auto& a, const auto& b) {
               return a.first == b.first;
           }) == by_id_.end();
}

// `docs` must be the list as it stood at `version`, since the result is kept under that number.
// The work is done outside the lock, so two threads may both do it and the later result stays; one
// that is out of date by then fails the version test at its next use.
std::shared_ptr<const Local> of(const fs::path& db_dir, std::string_view collection, std::string_view org,
                                const json::doc::List& docs, uint64_t version) {
    if (auto kept = kept_at(db_dir, collection, org, version)) return kept;
    std::shared_ptr<const Local> made = compute(collection, org, docs, version);
    g_documents_read += docs.size();
    auto& cache = local_cache();
    std::lock_guard lock(cache.mutex);
    cache.by_key[local_key(db_dir, org, collection)] = made;
    return made;
}

// Null when the collection cannot be opened or read. A kept set is returned before the documents
// are asked for.
std::shared_ptr<const Local> current(const fs::path& db_dir, std::string_view collection, std::string_view org) {
    uint64_t version = 0;
    db::store::Snapshot snap;
    std::optional<std::string> stamp;
    {
        // The version and the documents of one moment; worked out, when they must be, without
        // holding the store.
        auto txn = db::store::CollectionTxn::open(db_dir, db::store::DB_NAME, collection);
        if (!txn) return nullptr;
        version = txn->version();
        if (auto kept = kept_at(db_dir, collection, org, version)) return kept;
        auto shared = db::store::read_shared(db_dir, db::store::DB_NAME, collection);
        if (!shared) return nullptr;
        snap = *shared;
        // Taken while the transaction is still open, so that the stamp speaks of the same content
        // as the snapshot and the note pairs the two rightly.
        stamp = db::store::rest_stamp(db_dir, db::store::DB_NAME, collection);
    }
    auto made = of(db_dir, collection, org, *snap, version);
    if (stamp) {
        auto& cache = local_cache();
        std::optional<fs::path> folder;
        {
            // Locked just for the lookup; the note is written after the release, so other threads
            // do not wait for the disk.
            std::lock_guard lock(cache.mutex);
            folder = notes_of(cache, db_dir.string(), std::string(org));
        }
        if (folder) write_note(note_file(*folder, collection), *stamp, made->digest);
    }
    return made;
}

// Moves each kept set of the collection, one per organisation, from version `from` to version
// `to`.
void committed(const db::store::Commit& commit) {
    auto& cache = local_cache();
    std::lock_guard lock(cache.mutex);
    for (auto it = cache.by_key.lower_bound({std::string(commit.dir), std::string(commit.name), {}});
         it != cache.by_key.end() && it->first.dir == commit.dir && it->first.collection == commit.name;) {
        // A set at another version did not follow the commits up to this one, so these changes
        // would not fit it. It is dropped and worked out again when next wanted.
        if (it->second->version != commit.from) {
            it = cache.by_key.erase(it);
            continue;
        }
        // Changed in place when nobody else holds them, else on a copy.
        auto target = it->second.use_count() == 1 ? std::const_pointer_cast<Local>(it->second)
                                                  : std::make_shared<Local>(*it->second);
        // After a failure the target may be half changed, so the entry goes. Anyone who still
        // holds the earlier set is unaffected, as the work was then done on a copy.
        if (!carry(*target, commit, it->first.org)) {
            it = cache.by_key.erase(it);
            continue;
        }
        // Set only after all changes went in, because kept_at hands the set out on the strength of
        // this number.
        target->version = commit.to;
        it->second = std::move(target);
        ++it;
    }
}

// Writes notes from the sets already kept and reads no documents. Sets at another version are
// skipped, as their digest would not belong to this stamp. The mutex is held while the files are
// written.
void at_rest(std::string_view dir, std::string_view collection, uint64_t version, const std::string& stamp) {
    auto& cache = local_cache();
    std::lock_guard lock(cache.mutex);
    for (auto it = cache.by_key.lower_bound({std::string(dir), std::string(collection), {}});
         it != cache.by_key.end() && it->first.dir == dir && it->first.collection == collection; ++it) {
        if (it->second->version != version) continue;
        if (auto folder = notes_of(cache, it->first.dir, it->first.org))
            write_note(note_file(*folder, collection), stamp, it->second->digest);
    }
}

// Until this is called for a directory and organisation, no notes are written for them and
// resting_digest gives nothing.
void keep_notes(const fs::path& db_dir, std::string_view org, fs::path folder) {
    auto& cache = local_cache();
    std::lock_guard lock(cache.mutex);
    cache.notes[{db_dir.string(), std::string(org)}] = std::move(folder);
}

// Does not fall back on reading the collection: without a folder, a stamp or a note with that very
// stamp, the answer is empty.
std::optional<Digest> resting_digest(const fs::path& db_dir, std::string_view collection, std::string_view org) {
    std::optional<fs::path> folder;
    {
        auto& cache = local_cache();
        std::lock_guard lock(cache.mutex);
        folder = notes_of(cache, db_dir.string(), std::string(org));
    }
    if (!folder) return std::nullopt;
    auto stamp = db::store::rest_stamp(db_dir, db::store::DB_NAME, collection);
    if (!stamp) return std::nullopt;
    return read_note(note_file(*folder, collection), *stamp);
}

// Puts the prints in ascending id with each id once, which `body` and `with` rely on. The sort is
// stable, so the first print of a repeated id stays: ids 5, 3, 5 become 3 and the first 5. The
// digest is summed after that, or repeats would count twice.
Table::Table(std::vector<Print> prints) : prints_(std::move(prints)) {
    if (!std::is_sorted(prints_.begin(), prints_.end(), [](const Print& a, const Print& b) { return a.id < b.id; }))
        std::stable_sort(prints_.begin(), prints_.end(), [](const Print& a, const Print& b) { return a.id < b.id; });
    prints_.erase(std::unique(prints_.begin(), prints_.end(), [](const Print& a, const Print& b) { return a.id == b.id; }),
                  prints_.end());
    for (const auto& p : prints_) digest_.add(p);
}

std::optional<uint64_t> Table::body(uint64_t id) const {
    auto it = std::lower_bound(prints_.begin(), prints_.end(), id, [](const Print& p, uint64_t v) { return p.id < v; });
    if (it == prints_.end() || it->id != id) return std::nullopt;
    return it->body;
}

// Gives a new table and leaves this one as it is. A drop wins over a put of the same id. From ids
// 1, 3, 5 with 3 and 4 put and 4 and 5 dropped come 1 and the new 3. The digest is adjusted by the
// differences, not summed anew.
Table Table::with(std::vector<Print> put, std::vector<uint64_t> drop) const {
    // The last put of an id stands.
    std::stable_sort(put.begin(), put.end(), [](const Print& a, const Print& b) { return a.id < b.id; });
    std::vector<Print> last;
    last.reserve(put.size());
    for (size_t i = 0; i < put.size(); ++i) {
        // The stable sort kept equal ids in the order given, so the last of each group is the
        // latest put.
        if (i + 1 < put.size() && put[i + 1].id == put[i].id) continue;
        last.push_back(put[i]);
    }
    std::sort(drop.begin(), drop.end());
    Table out;
    out.digest_ = digest_;
    out.prints_.reserve(prints_.size() + last.size());
    size_t j = 0, d = 0;
    // The cursor only moves forward, so ids must be asked in ascending order, as the merge below
    // does; asking for the same id again is fine.
    auto dropped = [&](uint64_t id) {
        while (d < drop.size() && drop[d] < id) ++d;
        return d < drop.size() && drop[d] == id;
    };
    for (const auto& p : prints_) {
        // New ids smaller than the current one go in before it, which keeps the result sorted
        // without another sort.
        while (j < last.size() && last[j].id < p.id) {
            if (!dropped(last[j].id)) {
                out.prints_.push_back(last[j]);
                out.digest_.add(last[j]);
            }
            ++j;
        }
        const bool replaced = j < last.size() && last[j].id == p.id;
        // The old print leaves the digest whether it is replaced or dropped. One that stays is
        // already in the copied digest and must not be added again.
        if (replaced || dropped(p.id)) out.digest_.remove(p);
        if (replaced) {
            if (!dropped(p.id)) {
                out.prints_.push_back(last[j]);
                out.digest_.add(last[j]);
            }
            ++j;
        } else if (!dropped(p.id)) {
            out.prints_.push_back(p);
        }
    }
    for (; j < last.size(); ++j) {
        if (dropped(last[j].id)) continue;
        out.prints_.push_back(last[j]);
        out.digest_.add(last[j]);
    }
    return out;
}

// The table goes to a temporary file that then takes the final name, and the cache learns of it
// only after that, so a reported failure leaves the former file and cache entry in place.
Result<void> save(const fs::path& file, const Table& table, std::string_view generation) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const uint32_t glen = uint32_t(generation.size());
        const uint64_t count = table.prints().size();
        out.write(kMagic, sizeof kMagic);
        out.write(reinterpret_cast<const char*>(&glen), sizeof glen);
        out.write(generation.data(), std::streamsize(generation.size()));
        out.write(reinterpret_cast<const char*>(&count), sizeof count);
        // The prints are written as they lie in memory. A change to the members of Print or their
        // order therefore needs a new kMagic.
        out.write(reinterpret_cast<const char*>(table.prints().data()), std::streamsize(count * sizeof(Print)));
        if (!out) return fail("Could not write " + temp.string());
    }
    // Limited to the owner while the file still has its temporary name, ahead of its appearing
    // under the final one.
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(temp, file, ec);
    if (ec) return fail("Could not write " + file.string() + ": " + ec.message());
    auto& cache = table_cache();
    std::lock_guard lock(cache.mutex);
    cache.by_file[file.string()] = {std::string(generation), std::make_shared<const Table>(table)};
    return {};
}

// Null when the file is missing, cut short, of another format or of another generation. A cached
// table of the wrong generation does not end the search: the file is still looked at.
std::shared_ptr<const Table> load(const fs::path& file, std::string_view generation) {
    auto& cache = table_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.by_file.find(file.string()); it != cache.by_file.end() && it->second.first == generation)
            return it->second.second;
    }
    std::ifstream in(file, std::ios::binary);
    char magic[sizeof kMagic];
    uint32_t glen = 0;
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return nullptr;
    // The length is compared before the string is made, so a damaged length cannot ask for a large
    // allocation.
    if (!in.read(reinterpret_cast<char*>(&glen), sizeof glen) || glen != generation.size()) return nullptr;
    std::string g(glen, '\0');
    uint64_t count = 0;
    if (!in.read(g.data(), glen) || g != generation) return nullptr;
    // Refuses an absurd count before memory for the prints is reserved.
    if (!in.read(reinterpret_cast<char*>(&count), sizeof count) || count > (uint64_t{1} << 32)) return nullptr;
    std::vector<Print> prints(count);
    if (!in.read(reinterpret_cast<char*>(prints.data()), std::streamsize(count * sizeof(Print)))) return nullptr;
    // The digest is not in the file: the constructor sums it from the prints, after putting them
    // in order if they are not.
    auto table = std::make_shared<const Table>(std::move(prints));
    std::lock_guard lock(cache.mutex);
    cache.by_file[file.string()] = {std::string(generation), table};
    return table;
}

}  // namespace syncing::prints
