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

constexpr uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t P3 = 0x165667B19E3779F9ull;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ull;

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
void put_word(std::string& out, char tag, uint64_t v) {
    out.push_back(tag);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void put_value(std::string& out, const json::doc::Value& v);
void put_text(std::string& out, std::string_view s) {
    put_size(out, s.size());
    out.append(s);
}
void put_member(std::string& out, std::string_view key, const json::doc::Value& v) {
    put_text(out, key);
    put_value(out, v);
}
void put_value(std::string& out, const json::doc::Value& v) {
    switch (v.kind()) {
        case js::kind::null: out.push_back('n'); break;
        case js::kind::bool_: out.push_back(v.get_bool() ? 't' : 'f'); break;
        // An integer counts as one whichever way it was read.
        case js::kind::int64: put_word(out, 'i', uint64_t(v.get_int64())); break;
        case js::kind::uint64:
            if (v.get_uint64() <= uint64_t(INT64_MAX)) put_word(out, 'i', v.get_uint64());
            else put_word(out, 'u', v.get_uint64());
            break;
        case js::kind::double_: {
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

bool passed_over(std::string_view key) { return key == "syncStatus" || key == "lastSyncedAt" || key == "_id"; }

thread_local std::string t_bytes;
std::atomic<uint64_t> g_documents_read{0};

uint64_t mix_a(const Print& p) { return avalanche(p.id ^ avalanche((p.body & ~FOREIGN) ^ P3)); }
uint64_t mix_b(const Print& p) { return avalanche((p.body & ~FOREIGN) ^ avalanche(p.id ^ P4)); }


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

struct LocalCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Local>, std::less<>> by_key;
};
LocalCache& local_cache() {
    static LocalCache c;
    return c;
}
std::string local_key(const fs::path& db_dir, std::string_view org, std::string_view collection) {
    return db_dir.string() + "\n" + std::string(org) + "\n" + std::string(collection);
}

std::shared_ptr<const Local> kept_at(const fs::path& db_dir, std::string_view collection, std::string_view org,
                                     uint64_t version) {
    auto& cache = local_cache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.by_key.find(local_key(db_dir, org, collection));
    if (it == cache.by_key.end() || version == 0 || it->second->version != version) return nullptr;
    return it->second;
}

// Carries the fingerprints through the edits in place; false when they do not fit them.
bool carry(Local& out, const std::vector<Edit>& edits) {
    if (out.duplicates) return false;  // a removed first copy would bring a second to light
    const bool erasing = std::all_of(edits.begin(), edits.end(), [](const Edit& e) { return e.kind == Edit::erase; });
    if (erasing) {
        // One pass, however many: the rows after each removed document move up.
        std::vector<size_t> gone;
        for (const auto& e : edits) {
            const Local::Row* row = out.find(e.id);
            if (!row || row->pos != e.pos) return false;
            gone.push_back(e.pos);
            out.digest.remove({row->id, row->body});
        }
        std::sort(gone.begin(), gone.end());
        if (std::adjacent_find(gone.begin(), gone.end()) != gone.end()) return false;
        size_t below = 0, kept = 0;
        for (size_t k = 0; k < out.rows.size(); ++k) {
            const auto row = out.rows[k];
            while (below < gone.size() && gone[below] < row.pos) ++below;
            if (below < gone.size() && gone[below] == row.pos) continue;
            out.rows[kept++] = {row.id, row.body, row.pos - below};
        }
        out.rows.resize(kept);
        out.index();
        return true;
    }
    const size_t first_new = out.rows.size();
    for (const auto& e : edits) {
        if (e.kind == Edit::erase) return false;  // a batch removes, or it sets and appends
        if (e.kind == Edit::set) {
            const Local::Row* row = out.find(e.id);
            if (!row || row->pos != e.pos) return false;
            auto& changed = out.rows[size_t(row - out.rows.data())];
            out.digest.remove({changed.id, changed.body});
            changed.body = e.body;
            out.digest.add({e.id, e.body});
            continue;
        }
        if (out.find(e.id) || out.foreign_holds(e.id)) return false;
        if (!out.rows.empty() && e.pos <= out.rows.back().pos) return false;
        out.rows.push_back({e.id, e.body, e.pos});
        out.digest.add({e.id, e.body});
    }
    return out.index_from(first_new);
}

struct TableCache {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::shared_ptr<const Table>>, std::less<>> by_file;
};
TableCache& table_cache() {
    static TableCache c;
    return c;
}

}  // namespace

uint64_t id_hash(const json::doc::Value& id) {
    t_bytes.clear();
    put_value(t_bytes, id);
    return hash_bytes(t_bytes);
}

uint64_t id_hash(const js::value& id) { return id_hash(json::doc::Value::of(id)); }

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

void Digest::add(const Print& p) {
    sum += mix_a(p);
    twist += mix_b(p);
}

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

std::shared_ptr<const Local> current(const fs::path& db_dir, std::string_view collection, std::string_view org) {
    uint64_t version = 0;
    db::store::Snapshot snap;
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
    }
    return of(db_dir, collection, org, *snap, version);
}

void update(const fs::path& db_dir, std::string_view collection, std::string_view org, uint64_t from, uint64_t to,
            const std::vector<Edit>& edits) {
    auto& cache = local_cache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.by_key.find(local_key(db_dir, org, collection));
    if (it == cache.by_key.end()) return;
    if (it->second->version != from) {
        cache.by_key.erase(it);
        return;
    }
    // Changed in place when nobody else holds them (a comparison taking in a whole school batch
    // by batch), else on a copy.
    auto target = it->second.use_count() == 1 ? std::const_pointer_cast<Local>(it->second)
                                              : std::make_shared<Local>(*it->second);
    if (!carry(*target, edits)) {
        cache.by_key.erase(it);
        return;
    }
    target->version = to;
    it->second = std::move(target);
}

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

Table Table::with(std::vector<Print> put, std::vector<uint64_t> drop) const {
    // The last put of an id stands.
    std::stable_sort(put.begin(), put.end(), [](const Print& a, const Print& b) { return a.id < b.id; });
    std::vector<Print> last;
    last.reserve(put.size());
    for (size_t i = 0; i < put.size(); ++i) {
        if (i + 1 < put.size() && put[i + 1].id == put[i].id) continue;
        last.push_back(put[i]);
    }
    std::sort(drop.begin(), drop.end());
    Table out;
    out.digest_ = digest_;
    out.prints_.reserve(prints_.size() + last.size());
    size_t j = 0, d = 0;
    auto dropped = [&](uint64_t id) {
        while (d < drop.size() && drop[d] < id) ++d;
        return d < drop.size() && drop[d] == id;
    };
    for (const auto& p : prints_) {
        while (j < last.size() && last[j].id < p.id) {
            if (!dropped(last[j].id)) {
                out.prints_.push_back(last[j]);
                out.digest_.add(last[j]);
            }
            ++j;
        }
        const bool replaced = j < last.size() && last[j].id == p.id;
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
        out.write(reinterpret_cast<const char*>(table.prints().data()), std::streamsize(count * sizeof(Print)));
        if (!out) return fail("Could not write " + temp.string());
    }
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(temp, file, ec);
    if (ec) return fail("Could not write " + file.string() + ": " + ec.message());
    auto& cache = table_cache();
    std::lock_guard lock(cache.mutex);
    cache.by_file[file.string()] = {std::string(generation), std::make_shared<const Table>(table)};
    return {};
}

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
    if (!in.read(reinterpret_cast<char*>(&glen), sizeof glen) || glen != generation.size()) return nullptr;
    std::string g(glen, '\0');
    uint64_t count = 0;
    if (!in.read(g.data(), glen) || g != generation) return nullptr;
    if (!in.read(reinterpret_cast<char*>(&count), sizeof count) || count > (uint64_t{1} << 32)) return nullptr;
    std::vector<Print> prints(count);
    if (!in.read(reinterpret_cast<char*>(prints.data()), std::streamsize(count * sizeof(Print)))) return nullptr;
    auto table = std::make_shared<const Table>(std::move(prints));
    std::lock_guard lock(cache.mutex);
    cache.by_file[file.string()] = {std::string(generation), table};
    return table;
}

}  // namespace syncing::prints
