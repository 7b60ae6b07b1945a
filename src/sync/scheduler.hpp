#pragma once
// The background scheduler: one thread, started at start-up and never stopped, that
// synchronises the organisations whose settings ask for it. A cycle sleeps 60 seconds,
// reads the settings, runs, then sleeps the wait its settings give.
#include <cstdint>
#include <filesystem>
#include <functional>

#include <boost/json.hpp>

#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace syncing::scheduler {

inline constexpr uint64_t FIRST_SLEEP_SECONDS = 60;
inline constexpr uint64_t DEFAULT_WAIT_SECONDS = 240;

// The wait after a cycle's runs: from the first settings document (file order) with mode
// "hybrid" and backgroundSync true, its non-negative whole syncIntervalSeconds less the
// first sleep (never below 0); DEFAULT_WAIT_SECONDS without one or without such a value.
uint64_t wait_seconds(const boost::json::array& settings);

// What a cycle does besides deciding: sleeping, and one pass of runs.
struct CycleSteps {
    std::function<void(uint64_t seconds)> sleep;
    std::function<void(const AppState&)> run;
};
// The real steps: a thread sleep and syncing::engine::run_background_sync.
CycleSteps default_steps();

// One cycle. An unreadable settings collection ends it after the first sleep.
void run_cycle(const AppState& app, const CycleSteps& steps);
// One cycle that never throws: a failure is written to standard error and the cycle ends.
// False when it failed.
bool guarded_cycle(const AppState& app, const CycleSteps& steps) noexcept;
// Cycles for as long as `keep_going` says (the thread's body asks always).
void scheduler_loop(const AppState& app, const CycleSteps& steps, const std::function<bool()>& keep_going);

// Starts the thread on its own state for `data_root` and returns; the thread is never joined.
// "failed to spawn thread: ..." when the system cannot create it.
Result<void> start_background_scheduler(std::filesystem::path data_root);

}  // namespace syncing::scheduler
