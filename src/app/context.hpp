#pragma once
// The application context the shell is built from.
#include "app/config.hpp"
#include "app/web_files.hpp"

namespace app {

struct AppContext {
    const AppConfig* config = nullptr;
    const web::FileTable* files = nullptr;
    const unsigned char* icon_png = nullptr;  // the window icon, PNG bytes
    size_t icon_png_len = 0;
};

}  // namespace app
