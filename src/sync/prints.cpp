#include "sync/prints.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_set>

#include "access/rights.hpp"
#include "db/store.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "sync/conflict.hpp"

namespace syncing::prints {

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

constexpr char kMagic[8] = {'Z', 'K', 'P', 'R', 'I', 'N', 'T', '1'};

const EVP_MD* sha256() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// SHA-256 of the text, its first 8 bytes.
uint64_t hash64(std::string_view text) {
    thread_local EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestInit_ex(ctx, sha256(), nullptr);
    EVP_DigestUpdate(ctx, text.data(), text.size());
    EVP_DigestFinal_ex(ctx, md, &len);
    uint64_t out = 0;
    std::memcpy(&out, md, sizeof out);
    return out;
}

uint64_t hash_of(const js::value& v) {
    thread_local std::string text;
    text.clear();
    json::append(text, v);
    return hash64(text);
}

uint64_t hash_of(const json::doc::Value& v) { return hash_of(v.json()); }

std::shared_ptr<Local> compute(std::string_view collection, std::string_view org, const json::doc::List& docs,
                               uint64_t version) {
    auto out = std::make_shared<Local>();
    out->version = version;
    std::unordered_set<uint64_t> ids;
    ids.reserve(docs.size());
    std::vector<Print> table;
    for (size_t i = 0; i < docs.size(); ++i) {
        auto id = conflict::doc_id(docs[i]);
        if (!id) continue;
        const uint64_t h = hash_of(*id);
        if (!admin::access::owned_by_org(collection, docs[i], org)) {
            out->foreign.push_back(h);
            continue;
        }
        if (!ids.insert(h).second) continue;  // a second copy of an id: the first counts, as in the comparison
        out->rows.push_back({h, hash_of(docs[i]) & ~FOREIGN, i});
        table.push_back({h, out->rows.back().body});
    }
    std::sort(out->foreign.begin(), out->foreign.end());
    out->digest = Table(std::move(table)).digest();
    return out;
}

}  // namespace

uint64_t id_hash(const js::value& id) { return hash_of(id); }

uint64_t body_hash(const js::value& doc) { return hash_of(doc) & ~FOREIGN; }

bool Local::foreign_holds(uint64_t id) const { return std::binary_search(foreign.begin(), foreign.end(), id); }

std::shared_ptr<const Local> of(const fs::path& db_dir, std::string_view collection, std::string_view org,
                                const json::doc::List& docs, uint64_t version) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Local>> cache;
    const std::string key = db_dir.string() + "\n" + std::string(org) + "\n" + std::string(collection);
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end() && version != 0 && it->second->version == version)
            return it->second;
    }
    std::shared_ptr<const Local> made = compute(collection, org, docs, version);
    std::lock_guard lock(mutex);
    cache[key] = made;
    return made;
}

std::shared_ptr<const Local> current(const fs::path& db_dir, std::string_view collection, std::string_view org) {
    uint64_t version = 0;
    db::store::Snapshot snap;
    {
        // The version and the documents of one moment.
        auto txn = db::store::CollectionTxn::open(db_dir, db::store::DB_NAME, collection);
        if (!txn) return nullptr;
        version = txn->version();
        auto shared = db::store::read_shared(db_dir, db::store::DB_NAME, collection);
        if (!shared) return nullptr;
        snap = *shared;
    }
    return of(db_dir, collection, org, *snap, version);
}

Table::Table(std::vector<Print> prints) : prints_(std::move(prints)) {
    std::stable_sort(prints_.begin(), prints_.end(), [](const Print& a, const Print& b) { return a.id < b.id; });
    prints_.erase(std::unique(prints_.begin(), prints_.end(), [](const Print& a, const Print& b) { return a.id == b.id; }),
                  prints_.end());
}

std::optional<uint64_t> Table::body(uint64_t id) const {
    auto it = std::lower_bound(prints_.begin(), prints_.end(), id, [](const Print& p, uint64_t v) { return p.id < v; });
    if (it == prints_.end() || it->id != id) return std::nullopt;
    return it->body;
}

std::string Table::digest() const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, sha256(), nullptr);
    for (const auto& p : prints_) {
        const uint64_t pair[2] = {p.id, p.body & ~FOREIGN};
        EVP_DigestUpdate(ctx, pair, sizeof pair);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    return text::to_hex({md, len});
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
    return {};
}

std::optional<Table> load(const fs::path& file, std::string_view generation) {
    std::ifstream in(file, std::ios::binary);
    char magic[sizeof kMagic];
    uint32_t glen = 0;
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return std::nullopt;
    if (!in.read(reinterpret_cast<char*>(&glen), sizeof glen) || glen != generation.size()) return std::nullopt;
    std::string g(glen, '\0');
    uint64_t count = 0;
    if (!in.read(g.data(), glen) || g != generation) return std::nullopt;
    if (!in.read(reinterpret_cast<char*>(&count), sizeof count) || count > (uint64_t{1} << 32)) return std::nullopt;
    std::vector<Print> prints(count);
    if (!in.read(reinterpret_cast<char*>(prints.data()), std::streamsize(count * sizeof(Print)))) return std::nullopt;
    return Table(std::move(prints));
}

}  // namespace syncing::prints
