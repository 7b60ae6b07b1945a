// The override file commands. Failures are answered inside the ActionResult; only an
// argument that cannot be read rejects the call.
#include "bridge/bridge.hpp"
#include "overrides/service.hpp"

namespace bridge {

namespace {

// Text fields of the upsert's input record, failing the argument as the readers do.
std::optional<std::string> input_text(const Call& c, const boost::json::object& rec, std::string_view field,
                                      bool required) {
    const auto* v = rec.if_contains(field);
    if (!v || (!required && v->is_null())) {
        if (required) c.fail_arg("input", "missing field `" + std::string(field) + "`");
        return std::nullopt;
    }
    if (!v->is_string()) c.fail_arg("input", "invalid type: " + describe(*v) + ", expected a string");
    return std::string(v->get_string());
}

}  // namespace

void register_overrides_commands(Table& t) {
    t.add("overrides_ensure_project_cmd", [](Call& c) -> Reply {
        return action(overrides::service::ensure_overrides_project(c.app, c.session));
    });
    t.add("overrides_list_files_cmd", [](Call& c) -> Reply {
        return action(overrides::service::list_override_files(c.app, c.session));
    });
    t.add("overrides_get_file_cmd", [](Call& c) -> Reply {
        auto path = c.text("path");
        return action(overrides::service::get_override_file(c.app, c.session, path));
    });
    t.add("overrides_upsert_file_cmd", [](Call& c) -> Reply {
        auto input = c.record("input", {"path", "content", "contentType"});
        auto path = *input_text(c, input, "path", true);
        auto content = *input_text(c, input, "content", true);
        auto type = input_text(c, input, "contentType", false);
        return action(overrides::service::upsert_override_file(c.app, c.session, path, content, type));
    });
    t.add("overrides_delete_file_cmd", [](Call& c) -> Reply {
        auto path = c.text("path");
        return action(overrides::service::delete_override_file(c.app, c.session, path));
    });
    t.add("overrides_resolve_or_default_cmd", [](Call& c) -> Reply {
        auto path = c.text("path");
        auto fallback = c.text("defaultContent");
        return action(ActionResult::ok(boost::json::value_from(
            overrides::service::resolve_override_or_default(c.app, c.session, path, fallback))));
    });
    // Nothing is ever run on the user's machine from the page.
    t.add("overrides_run_shell_command_cmd", [](Call& c) -> Reply {
        (void)c.text("input");  // read like every argument, never used
        return action(ActionResult::err("Shell commands are disabled in desktop app"));
    });
}

}  // namespace bridge
