// The override file commands. Failures are answered inside the ActionResult; only an
// argument that cannot be read rejects the call.
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"
#include "overrides/service.hpp"

namespace bridge {

void register_overrides_commands(Table& t) {
    t.add("overrides_ensure_project_cmd", "developer", [](Call& c) -> Reply {
        return action(overrides::service::ensure_overrides_project(c.app, c.session));
    });
    t.add("overrides_list_files_cmd", "developer", [](Call& c) -> Reply {
        return action(overrides::service::list_override_files(c.app, c.session));
    });
    t.add("overrides_get_file_cmd", "developer", [](Call& c) -> Reply {
        auto path = c.text("path");
        return action(overrides::service::get_override_file(c.app, c.session, path));
    });
    t.add("overrides_upsert_file_cmd", "developer", [](Call& c) -> Reply {
        auto input = c.record("input", {"path", "content", "contentType"});
        RecordFields f(c, "input", input);
        auto path = f.text("path");
        auto content = f.text("content");
        auto type = f.opt_text("contentType");
        return action(overrides::service::upsert_override_file(c.app, c.session, path, content, type));
    });
    t.add("overrides_delete_file_cmd", "developer", [](Call& c) -> Reply {
        auto path = c.text("path");
        return action(overrides::service::delete_override_file(c.app, c.session, path));
    });
    t.add("overrides_resolve_or_default_cmd", "open", [](Call& c) -> Reply {  // the default when signed out
        auto path = c.text("path");
        auto fallback = c.text("defaultContent");
        return action(ActionResult::ok(boost::json::value_from(
            overrides::service::resolve_override_or_default(c.app, c.session, path, fallback))));
    });
    // Nothing is ever run on the user's machine from the page.
    t.add("overrides_run_shell_command_cmd", "open", [](Call& c) -> Reply {
        (void)c.text("input");  // read like every argument, never used
        return action(ActionResult::err("Shell commands are disabled in desktop app"));
    });
}

}  // namespace bridge
