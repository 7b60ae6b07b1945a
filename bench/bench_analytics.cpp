// The reports page's data on a school of 5,000 students with 500,000 attendance marks,
// 30,000 fee invoices, 20,000 cashier transactions and 5,000 applications, through
// bridge::dispatch and the answer's text as the page receives it, the store's cache warm:
//   Reports/12m       the twelve-month report (one pass per collection, month buckets)
//   Reports/30d       the default period
//   Overview          the overview summary (collections the school does not keep)
#include <benchmark/benchmark.h>

#include "app/commands.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::object;
using boost::json::value;

bench_support::School& loaded_school() {
    auto scale = bench_support::with_fees();
    scale.marks = 500000;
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
    for (const char* range : {"12m", "30d"})
        benchmark::RegisterBenchmark((std::string("Reports/") + range).c_str(), Run, "analytics_get_reports_page_data_cmd",
                                     value(object{{"input", object{{"range", range}}}}))
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Overview", Run, "analytics_get_overview_analytics_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
