/*
 * Runs synchronisation cycles on one detached thread, each of them sleep, read settings, run,
 * sleep again. The sleeping and the running come in as CycleSteps, so the order and the waits can
 * be driven without real time or a real engine. Exceptions of a cycle stop at guarded_cycle, and
 * the loop goes on to the next one.
 */
#include "sync/scheduler.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "db/store.hpp"
#include "sync/engine.hpp"
#include "sync/settings.hpp"

namespace syncing::scheduler {

namespace js = boost::json;

namespace {

bool is_true(const js::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

void report(const char* what) {
    std::fprintf(stderr, "[sync] background cycle failed: %s\n", what);
    std::fflush(stderr);
}

}  // namespace

// The first document that qualifies decides alone: if its interval is missing, negative or not an
// integer, the default is returned and later documents are not looked at.
uint64_t wait_seconds(const js::array& settings) {
    for (const auto& v : settings) {
        const auto* doc = v.if_object();
        if (!doc) continue;
        const auto* mode = doc->if_contains("mode");
        if (!mode || !mode->is_string() || mode->get_string() != "hybrid" || !is_true(*doc, "backgroundSync")) continue;
        const auto* interval = doc->if_contains("syncIntervalSeconds");
        uint64_t n = 0;
        // Boost.JSON holds a parsed integer as int64 when it fits and as uint64 only above that,
        // so both kinds are tested.
        if (interval && interval->is_uint64())
            n = interval->get_uint64();
        else if (interval && interval->is_int64() && interval->get_int64() >= 0)
            n = uint64_t(interval->get_int64());
        else
            return DEFAULT_WAIT_SECONDS;
        // An interval of 300 gives 240, and one of 30 gives 0; the comparison keeps the unsigned
        // subtraction from wrapping.
        return n > FIRST_SLEEP_SECONDS ? n - FIRST_SLEEP_SECONDS : 0;
    }
    return DEFAULT_WAIT_SECONDS;
}

CycleSteps default_steps() {
    return CycleSteps{
        [](uint64_t seconds) {
            if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
        },
        [](const AppState& app) { engine::run_background_sync(app); },
    };
}

// The first sleep comes before anything that can fail, so unreadable settings or a throwing run
// are tried again after 60 seconds, not in a tight loop. The wait is worked out before the run, so
// settings changed during it count from the next cycle.
void run_cycle(const AppState& app, const CycleSteps& steps) {
    steps.sleep(FIRST_SLEEP_SECONDS);
    auto settings = db::store::read_collection(app.db_dir(), db::store::DB_NAME, syncing::settings::COLLECTION);
    if (!settings) return;
    const uint64_t wait = wait_seconds(*settings);
    steps.run(app);
    steps.sleep(wait);
}

bool guarded_cycle(const AppState& app, const CycleSteps& steps) noexcept {
    try {
        run_cycle(app, steps);
        return true;
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown exception");
    }
    return false;
}

void scheduler_loop(const AppState& app, const CycleSteps& steps, const std::function<bool()>& keep_going) {
    while (keep_going()) guarded_cycle(app, steps);
}

Result<void> start_background_scheduler(std::filesystem::path data_root) {
    try {
        // The thread owns its copy of the path and the AppState built from it, since the caller
        // returns at once. The catch below covers only the thread's creation, not what happens
        // inside it.
        std::thread([root = std::move(data_root)] {
            const AppState app(root);
            scheduler_loop(app, default_steps(), [] { return true; });
        }).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("failed to spawn thread: ") + e.what());
    }
    return {};
}

}  // namespace syncing::scheduler
