/*
 * Pins the command permission table and the application's fixed settings to literal values. The
 * permission cases give check a window label, a flag that is false for remote pages, and an
 * operation name, and get back either success or a refusal text. The cases share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "app/config.hpp"
#include "app/permissions.hpp"

namespace {

using app::permissions::check;

TEST(Permissions, ReadOnlyOperationsPassChangesAreRefused) {
    for (const char* op : {"plugin:window|title", "plugin:window|inner_size", "plugin:window|outer_position",
                           "plugin:window|is_maximized", "plugin:app|version", "plugin:path|join",
                           "plugin:event|listen", "plugin:menu|new", "plugin:tray|set_icon", "plugin:resources|close",
                           "plugin:webview|webview_size"}) {
        EXPECT_TRUE(check("main", true, op)) << op;
        EXPECT_TRUE(check("second", true, op)) << op;  // the grant's window pattern is "*"
    }
    // The last two names differ from a granted one by a trailing space and a capital letter, so
    // matching must neither trim nor fold case.
    for (const char* op : {"plugin:window|close", "plugin:window|hide", "plugin:window|set_size",
                           "plugin:window|set_position", "plugin:window|set_title", "plugin:window|maximize",
                           "plugin:webview|set_webview_zoom", "plugin:app|app_hide", "plugin:store|get",
                           "plugin:store|load", "plugin:store|set", "plugin:window|title ", "plugin:Window|title"}) {
        auto r = check("main", true, op);
        ASSERT_FALSE(r) << op;
        EXPECT_EQ(r.error(), std::string("Command ") + op + " not allowed by ACL");
    }
}

TEST(Permissions, RemotePagesGetNothing) {
    EXPECT_FALSE(check("main", false, "plugin:window|title"));
}

TEST(Permissions, EightyEightGrantsInPluginOrder) {
    const auto& ops = app::permissions::allowed_operations();
    // Size and both ends catch a grant added or dropped; a swap in the middle of the list would
    // still pass.
    EXPECT_EQ(ops.size(), 88u);
    EXPECT_EQ(ops.front(), "plugin:path|resolve_directory");
    EXPECT_EQ(ops.back(), "plugin:tray|set_show_menu_on_left_click");
}

TEST(AppConfig, FixedIdentityAndWindow) {
    const auto& c = app::app_config();
    EXPECT_EQ(c.product_name, "Quorin Zelk School");
    EXPECT_EQ(c.version, "5.0.0");
    EXPECT_EQ(c.identifier, "co.quorinzelk.school");
    // ASSERT rather than EXPECT, because windows[0] is read next and an empty list has no such
    // element.
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Quorin Zelk School");
    EXPECT_EQ(w.width, 1280.0);
    EXPECT_EQ(w.height, 800.0);
    EXPECT_TRUE(w.maximized);
}

}  // namespace
