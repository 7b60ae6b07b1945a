// Commands that belong to no domain: installation facts and raw store access.
#include "access/rights.hpp"
#include "bridge/bridge.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"

namespace bridge {

// Adapters are plain function pointers, so these lambdas capture nothing and reach the program's
// state through the Call. All three commands are open and answer without asking for a session.
void register_root_commands(Table& t) {
    t.add("health_check", "open", [](Call&) -> Reply {
        return resolve(boost::json::object{{"ok", true}, {"version", "0.1.0"}, {"backend", "zelk-shell"}});
    });
    t.add("get_app_paths", "open", [](Call& c) -> Reply {
        // A native path need not be valid UTF-8, so it goes through utf8_lossy before it becomes
        // JSON text.
        auto str = [](const std::filesystem::path& p) { return text::utf8_lossy(p.native()); };
        return resolve(boost::json::object{{"data_root", str(c.app.data_dir)},
                                           {"db_dir", str(c.app.db_dir())},
                                           {"secrets_dir", str(c.app.secrets_dir())}});
    });
    t.add("list_db_collections", "open", [](Call& c) -> Reply {
        boost::json::array out;
        for (auto& m : db::store::list_collection_meta(c.app.db_dir(), db::store::DB_NAME)) {
            out.push_back(boost::json::object{{"collection", std::move(m.collection)},
                                              {"file_name", std::move(m.file_name)},
                                              {"file_path", std::move(m.file_path)},
                                              {"exists", m.exists},
                                              {"encrypted", m.encrypted},
                                              {"doc_count", m.doc_count}});
        }
        return resolve(std::move(out));
    });
}

// Raw access to one collection, for the owner and within the owner's organisation: a
// read gives only its documents, a write replaces only its documents.

void register_root_store_commands(Table& t) {
    // The argument is read before the owner check, so a bad call gets its argument error whoever
    // sends it. Documents of other organisations are left out without an error, so an empty array
    // may also mean a collection that holds only theirs.
    t.add("read_collection", "owner", [](Call& c) -> Reply {
        auto name = c.text("collection");
        auto owner = admin::access::require_owner(c.app, c.session);
        if (!owner) return reject(std::move(owner.error()));
        auto docs = store_util::read_shared(c.app, name);
        if (!docs) return reject(std::move(docs.error()));
        boost::json::array out;
        for (const auto& d : **docs) {
            if (admin::access::owned_by_org(name, d, owner->company_id)) out.push_back(d.json());
        }
        return resolve(std::move(out));
    });
    t.add("write_collection", "owner", [](Call& c) -> Reply {
        auto name = c.text("collection");
        auto docs = c.list("docs");
        auto owner = admin::access::require_owner(c.app, c.session);
        if (!owner) return reject(std::move(owner.error()));
        // All incoming documents are checked before the collection is opened, so one foreign
        // document refuses the whole write and nothing is changed.
        for (const auto& d : docs) {
            if (!admin::access::owned_by_org(name, d, owner->company_id))
                return reject("Cannot access another organization");
        }
        auto txn = store_util::open_collection(c.app, name);
        if (!txn) return reject(std::move(txn.error()));
        // The edit below replaces the whole collection, so the other organisations' documents must
        // be carried over. With 3 of theirs and 2 of the owner's stored, sending 4 leaves 7, and
        // sending none leaves 3.
        boost::json::array kept;
        for (const auto& d : txn->docs()) {
            if (!admin::access::owned_by_org(name, d, owner->company_id)) kept.push_back(d.json());
        }
        for (auto& d : docs) kept.push_back(std::move(d));
        txn->edit() = std::move(kept);
        // Success is answered only after the commit; its error becomes the rejection.
        if (auto w = txn->commit(); !w) return reject(std::move(w.error()));
        return resolve(nullptr);
    });
}

}  // namespace bridge
