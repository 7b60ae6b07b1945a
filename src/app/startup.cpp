#include "app/startup.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "access/session.hpp"
#include "db/store.hpp"
#include "json/text.hpp"
#include "sync/scheduler.hpp"

namespace app {

namespace fs = std::filesystem;

Result<fs::path> user_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (xdg && *xdg && xdg[0] == '/') return fs::path(xdg) / kIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("unable to resolve the user data directory: HOME is not set");
    return fs::path(home) / ".local" / "share" / kIdentifier;
}

Result<fs::path> resolve_data_root(const char* zelk_data_dir) {
    if (zelk_data_dir && text::is_valid_utf8(zelk_data_dir)) {
        auto trimmed = text::trim(zelk_data_dir);
        if (!trimmed.empty()) return fs::path(std::string(trimmed));
    }
    return user_data_dir();
}

namespace {
Result<void> make_dirs(const fs::path& p, std::string_view prefix) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return fail(std::string(prefix) + ec.message());
    // create_directories succeeds quietly when a non-directory already stands there
    // on some paths; make sure what is there is a directory.
    if (!fs::is_directory(p, ec)) {
        return fail(std::string(prefix) + std::make_error_code(std::errc::not_a_directory).message());
    }
    return {};
}
}  // namespace

Result<void> prepare_data_root(const fs::path& root) {
    if (auto r = make_dirs(root / "db" / "quorinzelk", "create db dir: "); !r) return r;
    if (auto r = make_dirs(root / "secrets", "create secrets dir: "); !r) return r;
    // The secrets hold the account and session files: owner only.
    ::chmod((root / "secrets").c_str(), 0700);
    // Large collections open from their compact images, beside the store directory.
    db::store::keep_images(root / "db" / "quorinzelk", root / "db" / "quorinzelk.images");
    // One process per data root: a second one would write over what the first saved.
    auto claimed = db::store::claim_store(root / "db" / "quorinzelk");
    if (!claimed) return fail(claimed.error());
    if (!*claimed) return fail(std::string(kAlreadyOpen) + ": " + root.string());
    return {};
}

bool already_open(std::string_view startup_error) { return startup_error.starts_with(kAlreadyOpen); }

std::string instance_id(const fs::path& root) {
    std::error_code ec;
    auto folder = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) folder = root;
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : folder.native()) hash = (hash ^ c) * 0x100000001b3ull;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kIdentifier) + ".d" + digits;
}

Result<Registered> setup_app() {
    auto root = resolve_data_root(std::getenv("ZELK_DATA_DIR"));
    if (!root) return fail(root.error());
    if (auto r = prepare_data_root(*root); !r) return fail(r.error());
    Registered reg;
    reg.session = std::make_unique<SessionState>();
    reg.app = std::make_unique<AppState>(*root);
    reg.session->restore(reg.app->secrets_dir());
    // A session that comes back signed in gets its large collections read ahead, as a sign-in does.
    if (auth::session::active_session(*reg.session)) {
        db::store::preload(reg.app->db_dir(), db::store::DB_NAME, db::store::large_collections(reg.app->db_dir()));
        db::store::check_files(reg.app->db_dir(), db::store::DB_NAME);
    }
    if (auto s = syncing::scheduler::start_background_scheduler(*root); !s) return fail(s.error());
    return reg;
}

void shutdown_app(Registered& states) {
    if (!states.app) return;
    if (auto r = db::store::settle(states.app->db_dir(), db::store::DB_NAME); !r)
        std::fprintf(stderr, "quorinzelkerp: the store could not fold its change log: %s\n", r.error().c_str());
}

void report_startup_failure(std::string_view message) {
    std::fprintf(stderr, "quorinzelkerp: start-up failed: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    std::fflush(stderr);
}

void fail_startup(std::string_view message) {
    report_startup_failure(message);
    std::_Exit(101);
}

}  // namespace app
