#pragma once
// Start-up: choosing the data root, preparing its directories, building the states.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace app {

inline constexpr std::string_view kIdentifier = "co.quorinzelk.school";

// The per-user application data directory: $XDG_DATA_HOME (else ~/.local/share)
// joined with the identifier.
Result<std::filesystem::path> user_data_dir();

// The data root: ZELK_DATA_DIR trimmed of Unicode white space when set, valid UTF-8
// and not blank (used as written, relative or not); otherwise the per-user directory.
Result<std::filesystem::path> resolve_data_root(const char* zelk_data_dir);

// Creates data root/db/quorinzelk and data root/secrets (mode 0700), and removes the store's
// temporary files whose writing process is gone. Fails with "create db dir: ..." or
// "create secrets dir: ...".
Result<void> prepare_data_root(const std::filesystem::path& root);

// The states registered with the shell after a successful setup.
struct Registered {
    std::unique_ptr<AppState> app;
    std::unique_ptr<SessionState> session;
};

// The setup hook: data root, directories, session restore, scheduler; then the states.
Result<Registered> setup_app();

// The clean exit, once the window is gone and no command runs: the store folds its change log
// into the collection files, so they rest in their own format.
void shutdown_app(Registered& states);

// Ends the program during start-up: the message on standard error, exit status 101.
[[noreturn]] void fail_startup(std::string_view message);

}  // namespace app
