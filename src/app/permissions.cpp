/*
 * Decides whether a page may call one of the shell's own operations. A table of plugins and their
 * operation names is flattened once into full strings, and each check searches that list for an
 * exact match, then looks at the window and at where the page came from. To allow a further
 * operation, add it to the table; the flattened list follows from it.
 */
#include "app/permissions.hpp"

#include <algorithm>

namespace app::permissions {

namespace {

// The views point at string literals, which live as long as the program, so nothing here owns or
// copies text.
struct Grant {
    std::string_view plugin;
    std::vector<std::string_view> operations;
};

// The default set of each plugin granted by the one capability, in grant order.
const std::vector<Grant>& grants() {
    static const std::vector<Grant> g = {
        {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                  "is_absolute"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
                    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
                    "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize"}},
        {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"app", {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
                 "remove_listener"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"resources", {"close"}},
        {"menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                  "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
                  "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
                  "is_checked", "set_checked", "set_icon"}},
        {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                  "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
    };
    return g;
}

// The capability's window pattern; "*" matches every label.
bool window_matches(std::string_view pattern, std::string_view label) { return pattern == "*" || pattern == label; }

}  // namespace

// Built on the first call and kept, so the returned reference stays valid between calls. Later
// changes to the grants at run time would not be seen.
const std::vector<std::string>& allowed_operations() {
    static const std::vector<std::string> ops = [] {
        std::vector<std::string> out;
        // Joins the two names into the form the page sends: plugin "window" with operation "title"
        // gives "plugin:window|title".
        for (const auto& g : grants())
            for (auto op : g.operations) out.push_back("plugin:" + std::string(g.plugin) + "|" + std::string(op));
        return out;
    }();
    return ops;
}

Result<void> check(std::string_view window_label, bool local_page, std::string_view operation) {
    const auto& ops = allowed_operations();
    // The whole string must match, case included; an operation name without its plugin prefix is
    // not found.
    bool granted = std::find(ops.begin(), ops.end(), operation) != ops.end();
    // All three conditions must hold, and a refusal reads the same whichever one failed. With the
    // pattern "*" every label passes, so the operation and the page's origin settle the result.
    if (granted && local_page && window_matches("*", window_label)) return {};
    return fail("Command " + std::string(operation) + " not allowed by ACL");
}

}  // namespace app::permissions
