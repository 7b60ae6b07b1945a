#pragma once
// The desktop shell: one GTK window with a WebKit web view serving the embedded
// interface and carrying the page's command calls. Nothing else includes GTK.
#include <functional>

#include "app/context.hpp"
#include "app/startup.hpp"

namespace shell {

// Runs `setup` on the main thread (a failure ends the program with status 101; when another
// process has the data folder open, after bringing its window forward or saying so in a
// dialog), then creates the configured window and serves commands until it closes.
int run(const app::AppContext& context, const std::function<Result<app::Registered>()>& setup);

}  // namespace shell
