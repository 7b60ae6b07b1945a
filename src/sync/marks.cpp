#include "sync/marks.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "access/rights.hpp"
#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "sync/conflict.hpp"
#include "sync/convert.hpp"

namespace syncing::marks {

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

std::string key_of(std::string_view org, std::string_view collection) {
    return std::string(org) + ":" + std::string(collection);
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

}  // namespace

Result<std::map<std::string, int64_t>> load(gateway::Collection& marks, std::string_view org) {
    auto filter = engine::value_to_bson(js::object{{"orgId", org}});
    if (!filter) return fail(filter.error());
    auto found = marks.find(filter->get(), {});
    if (!found) return fail(found.error());
    std::map<std::string, int64_t> out;
    for (const auto& d : *found) {
        auto v = engine::bson_to_value(d.get());
        const auto* o = v.if_object();
        if (!o) continue;
        const auto* seq = o->if_contains("seq");
        if (!seq || !seq->is_number()) continue;
        out[json::text_or(*o, "collection", "")] = seq->is_double() ? int64_t(seq->as_double()) : seq->to_number<int64_t>();
    }
    return out;
}

Result<int64_t> bump(gateway::Collection& marks, std::string_view org, std::string_view collection) {
    auto filter = engine::value_to_bson(js::object{{"_id", key_of(org, collection)}});
    if (!filter) return fail(filter.error());
    auto on_insert = engine::value_to_bson(js::object{{"orgId", org}, {"collection", collection}});
    if (!on_insert) return fail(on_insert.error());
    return marks.increment(filter->get(), "seq", on_insert->get());
}

State State::load(const fs::path& data_dir, std::string_view org, std::string server) {
    State s;
    s.file_ = data_dir / "sync" / (std::string(org) + ".json");
    s.server_ = std::move(server);
    std::ifstream in(s.file_);
    if (!in) return s;
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    auto v = js::parse(text.str(), ec);
    const auto* o = ec ? nullptr : v.if_object();
    if (!o || json::text_or(*o, "server", "") != s.server_) return s;
    if (const auto* owed = o->if_contains("owed"); owed && owed->is_array()) {
        for (const auto& n : owed->get_array()) {
            if (n.is_string()) s.owed_.insert(std::string(n.get_string()));
        }
    }
    const auto* all = o->if_contains("collections");
    if (!all || !all->is_object()) return s;
    for (const auto& kv : all->get_object()) {
        const auto* r = kv.value().if_object();
        if (!r) continue;
        const auto* seq = r->if_contains("seq");
        if (!seq || !seq->is_int64()) continue;
        s.records_[std::string(kv.key())] = Record{seq->get_int64(), json::text_or(*r, "digest", "")};
    }
    return s;
}

std::optional<Record> State::get(std::string_view collection) const {
    auto it = records_.find(collection);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

void State::put(std::string_view collection, Record r) { records_[std::string(collection)] = std::move(r); }

void State::forget(std::string_view collection) {
    if (auto it = records_.find(collection); it != records_.end()) records_.erase(it);
}

void State::save() const {
    js::object all;
    for (const auto& [name, r] : records_) all[name] = js::object{{"seq", r.seq}, {"digest", r.digest}};
    js::array owed;
    for (const auto& n : owed_) owed.emplace_back(n);
    const std::string text = json::to_string(
        js::object{{"server", server_}, {"collections", std::move(all)}, {"owed", std::move(owed)}});
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    const fs::path temp = file_.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        if (!out) return;
    }
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(temp, file_, ec);
}

std::optional<Digest> local_digest(const fs::path& db_dir, std::string_view collection, std::string_view org) {
    Digest out;
    db::store::Snapshot snap;
    {
        // The version and the documents of one moment.
        auto txn = db::store::CollectionTxn::open(db_dir, db::store::DB_NAME, collection);
        if (!txn) return std::nullopt;
        out.version = txn->version();
        auto shared = db::store::read_shared(db_dir, db::store::DB_NAME, collection);
        if (!shared) return std::nullopt;
        snap = *shared;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::string text;
    for (const auto& d : *snap) {
        if (!admin::access::owned_by_org(collection, d, org) || !conflict::doc_id(d)) continue;
        text.clear();
        json::append(text, d);
        text.push_back('\n');
        EVP_DigestUpdate(ctx, text.data(), text.size());
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    out.hex = hex(md, len);
    return out;
}

std::optional<Digest> cached_digest(const fs::path& db_dir, std::string_view collection, std::string_view org) {
    static std::mutex mutex;
    static std::map<std::string, Digest> cache;
    const std::string key = db_dir.string() + "\n" + std::string(org) + "\n" + std::string(collection);
    const uint64_t now = local_version(db_dir, collection);
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end() && now != 0 && it->second.version == now) return it->second;
    }
    auto d = local_digest(db_dir, collection, org);
    if (!d) return d;
    std::lock_guard lock(mutex);
    cache[key] = *d;
    return d;
}

std::string server_name(std::string_view uri, std::string_view database, std::string_view prefix) {
    const std::string text = std::string(uri) + "\n" + std::string(database) + "\n" + std::string(prefix);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    return hex(md, len);
}

uint64_t local_version(const fs::path& db_dir, std::string_view collection) {
    auto txn = db::store::CollectionTxn::open(db_dir, db::store::DB_NAME, collection);
    return txn ? txn->version() : 0;
}

}  // namespace syncing::marks
