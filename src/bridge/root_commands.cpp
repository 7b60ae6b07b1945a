// Commands that belong to no domain: installation facts and raw store access.
#include "bridge/bridge.hpp"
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
}

}  // namespace bridge
