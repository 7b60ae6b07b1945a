// Commands that belong to no domain: installation facts and raw store access.
#include "bridge/bridge.hpp"
#include "db/store.hpp"
#include "json/text.hpp"

namespace bridge {

void register_root_commands(Table& t) {
    t.add("health_check", [](Call&) -> Reply {
        return resolve(boost::json::object{{"ok", true}, {"version", "0.1.0"}, {"backend", "zelk-shell"}});
    });
    t.add("get_app_paths", [](Call& c) -> Reply {
        auto str = [](const std::filesystem::path& p) { return text::utf8_lossy(p.native()); };
        return resolve(boost::json::object{{"data_root", str(c.app.data_dir)},
                                           {"db_dir", str(c.app.db_dir())},
                                           {"secrets_dir", str(c.app.secrets_dir())}});
    });
    t.add("list_db_collections", [](Call& c) -> Reply {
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

}  // namespace bridge
