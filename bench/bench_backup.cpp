// Backup and restore of a school of 5,000 students in 200 classes, through the commands
// the backup card and the export page call:
//   ExportServer      backup_export_server_cmd, every catalogue file decoded
//   RestoreFresh      backup_restore_server_cmd into a new data root (everything added);
//                     the new root and its signed-in owner are made outside the timing
//   RestoreAgain      the same backup onto the store it came from (everything skipped)
//   ExportLocal       database_export_local_cmd
//   ImportLocal       database_import_local_cmd of that export onto the same store
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/commands.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::object;
using boost::json::value;
using bench_support::school;

// The answer's data, or the benchmark stops with the answer.
bool data_of(benchmark::State& state, const bridge::Reply& r, value& out) {
    const auto* data = r.value.is_object() ? r.value.as_object().if_contains("data") : nullptr;
    if (!r.resolved || !data || !data->is_object()) {
        state.SkipWithError(json::to_string(r.value).c_str());
        return false;
    }
    out = *data;
    return true;
}

value exported(benchmark::State& state, std::string_view name) {
    auto& s = school();
    value out;
    data_of(state, bridge::dispatch(s.app, s.session, name, object{}), out);
    return out;
}

void Export(benchmark::State& state, const char* name) {
    auto& s = school();
    size_t bytes = 0;
    for (auto _ : state) bytes = s.call(name, object{}).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

void RestoreFresh(benchmark::State& state) {
    auto& s = school();
    value args = object{{"payload", exported(state, "backup_export_server_cmd")}};
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<testing_support::TempDir>();
        AppState app(root->path());
        SessionState session;
        (void)app::prepare_data_root(root->path());
        std::filesystem::copy_file(s.app.secrets_dir() / "offline-users.json", app.secrets_dir() / "offline-users.json");
        testing_support::sign_in(app, session, s.owner.email, s.owner.password);
        state.ResumeTiming();
        value out;
        if (!data_of(state, bridge::dispatch(app, session, "backup_restore_server_cmd", args), out)) break;
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}

void Again(benchmark::State& state, const char* command, const char* source, const char* member) {
    auto& s = school();
    value args = object{{member, exported(state, source)}};
    for (auto _ : state) {
        value out;
        if (!data_of(state, bridge::dispatch(s.app, s.session, command, args), out)) break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ExportServer", Export, "backup_export_server_cmd")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("RestoreFresh", RestoreFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("RestoreAgain", Again, "backup_restore_server_cmd", "backup_export_server_cmd", "payload")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ExportLocal", Export, "database_export_local_cmd")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ImportLocal", Again, "database_import_local_cmd", "database_export_local_cmd", "payload")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
