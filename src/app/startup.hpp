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

// How start-up fails when another process has the data root open (then ": " and the root).
inline constexpr std::string_view kAlreadyOpen = "the application is already open on this data folder";
bool already_open(std::string_view startup_error);

// Creates data root/db/quorinzelk and data root/secrets (mode 0700), then takes the store for
// this process (which completes what a crash cut short there). Fails with "create db dir: ...",
// "create secrets dir: ..." or kAlreadyOpen.
Result<void> prepare_data_root(const std::filesystem::path& root);

// The name under which the desktop tells the running instance of a data root from others (a
// D-Bus well-known name): the same for every spelling of one folder.
std::string instance_id(const std::filesystem::path& root);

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
// The message alone, for a shell that says more before it ends the program.
void report_startup_failure(std::string_view message);

}  // namespace app
