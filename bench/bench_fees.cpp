// The fee commands on a school of 5,000 students with 30,000 fee invoices and 20,000 cashier
// payments, through bridge::dispatch and the answer's text as the page receives it:
//   StudentsWithBalances  every student with its term balance (the fees page's debtors)
//   FeeStats              the nine fee figures
//   ListInvoices          every invoice, newest due date first (the fees page's invoices tab)
//   StudentSnapshot       one student's fee snapshot, as the cashier stamps it on a payment
//   Allocation            one school payment spread over the student's open invoices (one
//                         read and one write of the invoices)
//   BillClass             the fees page billing a class of 1,000 students: one create per
//                         student, each rewriting the invoice file (one iteration; seconds per
//                         create in the counter)
#include <benchmark/benchmark.h>

#include "app/commands.hpp"
#include "fees/fees.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::object;
using boost::json::value;

bench_support::School& fees_school() { return bench_support::school_with(bench_support::with_fees()); }

void Run(benchmark::State& state, const char* name, value args) { bench_support::run_call(state, fees_school(), name, args); }

void StudentSnapshot(benchmark::State& state) {
    auto& s = fees_school();
    Run(state, "school_build_fee_snapshot_cmd",
        object{{"input", object{{"orgId", s.org}, {"studentId", s.student_ids[1234]}, {"additionalPayment", 50}}}});
}

void Allocation(benchmark::State& state) {
    auto& s = fees_school();
    const auto& student = s.student_ids[2345];
    int n = 0;
    for (auto _ : state) {
        auto r = school::fees::apply_payment_to_student_invoices(s.app, s.org, student, 1.0,
                                                                 "tx" + std::to_string(n++), std::nullopt);
        if (!r || r->at("invoiceIds").as_array().empty()) {
            state.SkipWithError(r ? "nothing was paid" : r.error().c_str());
            break;
        }
    }
}

void BillClass(benchmark::State& state) {
    auto& s = fees_school();
    constexpr int kClassSize = 1000;
    for (auto _ : state) {
        for (int i = 0; i < kClassSize; ++i) {
            object input{{"studentId", s.student_ids[static_cast<size_t>(i)]}, {"feeType", "tuition"}, {"amount", 350},
                         {"paidAmount", 0}, {"termLabel", "Term"}, {"description", "Grade 1 tuition"},
                         {"educationLevel", "primary"}};
            auto r = bridge::dispatch(s.app, s.session, "fees_create_invoice_cmd", object{{"input", input}});
            if (!r.resolved || !r.value.as_object().at("success").as_bool()) {
                state.SkipWithError(json::to_string(r.value).c_str());
                return;
            }
        }
    }
    // Seconds per create: the creates counted as a rate over the time, inverted.
    state.counters["s_per_create"] = benchmark::Counter(static_cast<double>(kClassSize),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("StudentsWithBalances", Run, "school_get_students_with_balances_cmd",
                                 value(object{{"filters", object{}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("FeeStats", Run, "fees_get_stats_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ListInvoices", Run, "fees_get_invoices_cmd", value(object{{"filters", object{}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("StudentSnapshot", StudentSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Allocation", Allocation)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BillClass", BillClass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
