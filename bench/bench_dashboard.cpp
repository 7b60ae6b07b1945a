// The school dashboard on a school of 5,000 students in 200 classes, with 30,000 fee
// invoices, 20,000 cashier transactions, 200,000 attendance marks and 5,000 applications,
// through bridge::dispatch and the answer's text as the page receives it:
//   Dashboard         school_get_dashboard_stats_cmd, the store's cache warm
//   AdmissionsList    the admissions page's list of one level
//   AdmissionStats    the admissions page's figures
#include <benchmark/benchmark.h>

#include "app/commands.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::object;
using boost::json::value;

bench_support::School& loaded_school() {
    auto scale = bench_support::with_fees();
    scale.marks = 200000;
    scale.admissions = 5000;
    return bench_support::school_with(scale);
}

void Run(benchmark::State& state, const char* name, value args) {
    auto& s = loaded_school();
    s.call(name, args);  // warm the store's cache
    size_t bytes = 0;
    for (auto _ : state) bytes = s.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Dashboard", Run, "school_get_dashboard_stats_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("AdmissionsList", Run, "admissions_get_cmd",
                                 value(object{{"filters", object{{"educationLevel", "primary"}}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("AdmissionStats", Run, "admissions_get_stats_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
