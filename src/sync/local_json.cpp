#include "sync/local_json.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/rights.hpp"
#include "db/collections.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "sync/settings.hpp"

namespace syncing::engine {

namespace js = boost::json;

namespace {

constexpr std::string_view kForeign = "Cannot access another organization";

js::array org_docs(const std::filesystem::path& db_dir, std::string_view collection, std::string_view org) {
    js::array out;
    auto docs = db::store::read_shared(db_dir, db::store::DB_NAME, collection);
    if (!docs) return out;
    for (const auto& d : **docs) {
        if (admin::access::owned_by_org(collection, d, org)) out.push_back(d.json());
    }
    return out;
}

bool is_store_collection(std::string_view name) {
    const auto& all = db::collections::STORE_COLLECTIONS;
    return std::find(all.begin(), all.end(), name) != all.end();
}

// "_id" when present, else "id"; nullptr for a document without either.
const js::value* identity(const js::value& doc) {
    const auto* o = doc.if_object();
    if (!o) return nullptr;
    if (const auto* id = o->if_contains("_id")) return id;
    return o->if_contains("id");
}

// A value as text in which equal values read the same: object members sorted by name.
void canonical(const js::value& v, std::string& out) {
    if (const auto* o = v.if_object()) {
        std::vector<const js::key_value_pair*> members;
        for (const auto& m : *o) members.push_back(&m);
        std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
        out += '{';
        for (const auto* m : members) {
            out += js::serialize(js::string(m->key()));
            out += ':';
            canonical(m->value(), out);
            out += ',';
        }
        out += '}';
    } else if (const auto* a = v.if_array()) {
        out += '[';
        for (const auto& e : *a) {
            canonical(e, out);
            out += ',';
        }
        out += ']';
    } else {
        out += js::serialize(v);
    }
}

// The positions of the organisation's documents under each of their "_id" and "id"
// values, so an import finds the document it replaces without walking the collection:
// the lowest position holding the value is the one replaced.
class IdentityIndex {
public:
    void add(const js::value& doc, size_t pos) {
        for (auto& k : keys(doc)) at_[std::move(k)].insert(pos);
    }
    void remove(const js::value& doc, size_t pos) {
        for (const auto& k : keys(doc)) {
            auto it = at_.find(k);
            if (it == at_.end()) continue;
            it->second.erase(pos);
            if (it->second.empty()) at_.erase(it);
        }
    }
    std::optional<size_t> find(const js::value& ident) const {
        std::string k;
        canonical(ident, k);
        auto it = at_.find(k);
        if (it == at_.end()) return std::nullopt;
        return *it->second.begin();
    }

private:
    static std::vector<std::string> keys(const js::value& doc) {
        std::vector<std::string> out;
        const auto* o = doc.if_object();
        if (!o) return out;
        for (auto name : {"_id", "id"}) {
            if (const auto* v = o->if_contains(name)) canonical(*v, out.emplace_back());
        }
        return out;
    }
    std::unordered_map<std::string, std::set<size_t>> at_;
};

// One text for identities that name the same document: an id as text or as {"$oid"} alike.
std::string same_id_key(const js::value& ident) {
    if (auto id = db::ids::value_as_id(ident)) return "id:" + *id;
    std::string out = "value:";
    canonical(ident, out);
    return out;
}

// A document some other organisation holds; one that names no organisation is nobody's.
template <class Doc>
bool another_orgs(std::string_view collection, const Doc& doc, std::string_view org) {
    const auto o = doc.if_object();
    if (!o || admin::access::owned_by_org(collection, doc, org)) return false;
    if (collection == "orgs") return true;
    if (const auto id = o->if_contains("orgId"))
        if (auto text = db::ids::value_as_id(*id); text && !text->empty()) return true;
    const auto company = o->if_contains("companyId");
    return company && company->is_string() && !company->get_string().empty();
}

// Refuses the payload when an element is another organisation's, or takes the identity of
// another organisation's stored document (the file would then hold two documents of one
// identity, and a push would send ours over theirs). Stops where the import would stop.
Result<void> check_payload_owner(const std::filesystem::path& db_dir, std::string_view org, const js::object& in) {
    for (const auto& [key, value] : in) {
        const auto* list = value.if_array();
        if (!list) break;
        if (!is_store_collection(key)) continue;
        for (const auto& el : *list) {
            if (identity(el) && !admin::access::owned_by_org(key, el, org)) return fail(std::string(kForeign));
        }
        if (list->empty()) continue;
        auto stored = db::store::read_shared(db_dir, db::store::DB_NAME, key);
        if (!stored) return fail(stored.error());
        std::unordered_set<std::string> theirs;
        for (const auto& d : **stored) {
            if (!another_orgs(key, d, org)) continue;
            for (auto name : {"_id", "id"})
                if (const auto v = d.get_object().if_contains(name)) theirs.insert(same_id_key(v->json()));
        }
        for (const auto& el : *list) {
            const auto* ident = identity(el);
            if (ident && theirs.contains(same_id_key(*ident))) return fail(std::string(kForeign));
        }
    }
    return {};
}

}  // namespace

js::object export_local_json(const std::filesystem::path& db_dir, std::string_view org) {
    js::object out;
    for (auto name : db::collections::SYNCED_COLLECTIONS) out[name] = org_docs(db_dir, name, org);
    out[syncing::settings::COLLECTION] = org_docs(db_dir, syncing::settings::COLLECTION, org);
    return out;
}

Result<js::object> import_local_json(const std::filesystem::path& db_dir, std::string_view org,
                                     const js::value& payload) {
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid import payload");

    // Checked before the first write, and no other write falls between the check and the import.
    std::scoped_lock whole(db::store::DB_WRITE_LOCK);
    if (auto owner = check_payload_owner(db_dir, org, *in); !owner) return fail(std::move(owner.error()));

    uint64_t count = 0;
    for (const auto& [key, value] : *in) {
        const auto* list = value.if_array();
        if (!list) return fail("Invalid array for " + std::string(key));
        if (!is_store_collection(key)) continue;
        auto txn = db::store::CollectionTxn::open(db_dir, db::store::DB_NAME, key);
        if (!txn) return fail(txn.error());
        auto& docs = txn->edit();
        IdentityIndex index;
        for (size_t i = 0; i < docs.size(); ++i) {
            if (admin::access::owned_by_org(key, docs[i], org)) index.add(docs[i], i);
        }
        // Every element with an identity was checked to be the organisation's above.
        for (const auto& el : *list) {
            const auto* ident = identity(el);
            if (!ident) continue;
            if (auto at = index.find(*ident)) {
                index.remove(docs[*at], *at);
                docs[*at] = el;
                index.add(el, *at);
            } else {
                docs.push_back(el);
                index.add(el, docs.size() - 1);
            }
            ++count;
        }
        if (auto w = txn->commit(); !w) return fail(w.error());
    }
    return js::object{{"imported", count}};
}

}  // namespace syncing::engine
