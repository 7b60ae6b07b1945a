/*
 * Holds the application's identity and window settings as one constant object, handed out by
 * reference.
 */
#include "app/config.hpp"

namespace app {

const AppConfig& app_config() {
    // Built on the first call and shared by later ones. The window's resizable flag is not named
    // here, so it keeps its default of true.
    static const AppConfig config{
        .product_name = "Quorin Zelk School",
        .version = "5.0.0",
        .identifier = "co.quorinzelk.school",
        .authors = "Quorin Zelk",
        .description = "Desktop shell for Quorin Zelk School (Next.js interface in a GTK WebKit shell)",
        .package_name = "quorinzelkerp",
        .windows = {WindowConfig{.label = "main",
                                 .page = "index.html",
                                 .title = "Quorin Zelk School",
                                 .width = 1280.0,
                                 .height = 800.0,
                                 .maximized = true}},
    };
    return config;
}

}  // namespace app
