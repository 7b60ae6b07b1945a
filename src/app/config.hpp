#pragma once
// The application's compiled-in configuration: identity and its one window.
#include <string>
#include <vector>

namespace app {

struct WindowConfig {
    std::string label;
    std::string page;  // an embedded page, resolved among the web files
    std::string title;
    double width = 0;
    double height = 0;
    bool maximized = false;
    bool resizable = true;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string authors;
    std::string description;
    std::string package_name;
    std::vector<WindowConfig> windows;
};

// The fixed values: "Quorin Zelk School" 5.0.0, identifier "co.quorinzelk.school",
// one window "main" on "index.html", maximized, 1280 by 800 when restored.
const AppConfig& app_config();

}  // namespace app
