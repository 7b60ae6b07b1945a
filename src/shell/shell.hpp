#pragma once
// The desktop shell: one GTK window with a WebKit web view serving the embedded
// interface and carrying the page's command calls. Nothing else includes GTK.
#include <functional>

#include "app/context.hpp"
#include "app/startup.hpp"

namespace shell {

// Creates the configured window, then runs `setup` on the main thread (a failure
// ends the program with status 101), then serves commands until the window closes.
int run(const app::AppContext& context, const std::function<Result<app::Registered>()>& setup);

}  // namespace shell
