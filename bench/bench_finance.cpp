// The money book of one organisation whose till holds 10,000 sales, already mirrored, beside
// 10,000 payments of its own (20,000 payments in all), with another organisation's records
// stored before them:
//   PaymentList        finance_get_payments_by_org_cmd through bridge::dispatch once nothing
//                      is new: the mirror reads the payments once and writes nothing (target
//                      < 150 ms)
//   MirrorNothingNew   the mirror alone, part of PaymentList
//   MirrorTenThousand  the first mirror run over the 10,000 sales: one read and one write of
//                      the payments (a fresh copy of the store per repetition)
//   PaymentWindow      the Payments tab's search: the newest 500 that hold "T-5", with the figures
//                      over every payment
//   ExpenseList        finance_get_expenses_by_org_cmd over 10,000 expenses and 2,000 payroll
//                      records already mirrored
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "bridge/bridge.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "finance/service.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace svc = finance::service;
using boost::json::array;
using boost::json::object;
using boost::json::value;

// The benchmark names and the file's description quote these sizes, so they have to change
// together.
constexpr int kSales = 10'000;
constexpr int kPayments = 10'000;
constexpr int kExpenses = 10'000;
constexpr int kPayroll = 2'000;
// Owner of the records stored ahead of the measured organisation's; it needs no account, only an
// id different from the registered one.
constexpr const char* kOther = "65a1b2c3d4e5f60718290002";

// Minute i counted from the start of 2026: i = 1,440 is midnight of 2 January. The cast keeps the
// product out of int, which would overflow from i = 35,792 on.
std::string minute(int i) { return store_util::ms_to_iso(1767225600000 + int64_t(i) * 60'000); }

// Every fifth record is a deposit and every third is paid by card, so the mix repeats every 15
// records; 10,000 of them hold 2,000 deposits. Amounts run from 10 to 99.
object sale(std::string_view org, int i) {
    return object{{"_id", db::ids::make_object_id()},
                  {"orgId", org},
                  {"type", i % 5 == 0 ? "deposit" : "sale"},
                  {"amount", 10 + i % 90},
                  {"currency", "USD"},
                  {"paymentMethod", i % 3 == 0 ? "card" : "cash"},
                  {"reference", "R-" + std::to_string(i)},
                  {"description", "Uniform and books"},
                  {"cashierName", "Ada Lovelace"},
                  {"createdAt", minute(i)}};
}

// Five payments share an invoice number (10,000 over 2,000), and every fourth is pending. The
// transaction number carries i, which is what PaymentWindow searches for.
object payment(std::string_view org, int i) {
    return object{{"orgId", org},
                  {"invoiceId", "INV-" + std::to_string(i % 2000)},
                  {"amount", 40.5},
                  {"method", "bank_transfer"},
                  {"status", i % 4 ? "completed" : "pending"},
                  {"transactionId", "T-" + std::to_string(i)},
                  {"createdAt", minute(i)},
                  {"_id", db::ids::make_object_id()}};
}

object expense(std::string_view org, int i) {
    return object{{"orgId", org},        {"category", "Supplies"}, {"description", "Chalk"}, {"amount", 12.25},
                  {"date", minute(i)},   {"status", "approved"},   {"createdAt", minute(i)},
                  {"_id", db::ids::make_object_id()}};
}

// A complete store in its own temporary folder. Members are built in the order declared and
// released in reverse: the key is in the environment and the folder exists before app is made, and
// both outlast it.
struct Book {
    testing_support::ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
    testing_support::TempDir root;
    AppState app{root.path()};
    SessionState session;
    std::string org;

    // Registering the owner comes before the records, as they all need the organisation's id. No
    // mirrored payment is written here, so the first mirror run finds every sale new.
    Book() {
        (void)app::prepare_data_root(root.path());
        org = testing_support::register_owner(app, session).companyId;
        array till, payments, expenses, payroll;
        // The other organisation's 500 sales and 500 payments go in first, so a read for the
        // measured one has to pass over them. Their times equal those of its own first 500.
        for (int i = 0; i < 500; ++i) {
            till.push_back(sale(kOther, i));
            payments.push_back(payment(kOther, i));
        }
        for (int i = 0; i < kSales; ++i) till.push_back(sale(org, i));
        for (int i = 0; i < kPayments; ++i) payments.push_back(payment(org, i));
        for (int i = 0; i < kExpenses; ++i) expenses.push_back(expense(org, i));
        for (int i = 0; i < kPayroll; ++i)
            payroll.push_back(object{{"_id", db::ids::make_object_id()}, {"orgId", org}, {"gross", 1500 + i},
                                     {"employeeName", "Staff " + std::to_string(i)}, {"payPeriod", "2026-03"}});
        // The arrays are moved, not copied; they are empty of use afterwards. Till and payments
        // hold 10,500 documents each.
        write(svc::CASHIER_TRANSACTIONS, std::move(till));
        write(svc::PAYMENTS, std::move(payments));
        write(svc::EXPENSES, std::move(expenses));
        write(svc::PAYROLL_RECORDS, std::move(payroll));
    }
    // Throws on failure, which stops the constructor, so a partly written book is never handed
    // out.
    void write(std::string_view collection, array docs) {
        if (auto w = db::store::write_collection(app.db_dir(), db::store::DB_NAME, collection, std::move(docs)); !w)
            throw std::runtime_error(w.error());
    }
    // An unresolved call throws with the answer's text as its message. Otherwise that text is
    // returned, so turning the answer into JSON is part of the measured time.
    std::string call(std::string_view name, const value& args) {
        auto r = bridge::dispatch(app, session, name, args);
        if (!r.resolved) throw std::runtime_error(json::to_string(r.value));
        return json::to_string(r.value);
    }
};

// Built on first use and kept to the end, so its mirrors persist between benchmarks.
// MirrorTenThousand does not touch it.
Book& book() {
    static auto b = std::make_unique<Book>();
    return *b;
}

// Shared by the payment and expense benchmarks. The first call bears the cost of mirroring outside
// the timing; later ones find nothing new.
void List(benchmark::State& state, const char* name, value args) {
    auto& b = book();
    b.call(name, args);  // the mirrors are made, the store's cache warm
    size_t bytes = 0;
    for (auto _ : state) bytes = b.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

void MirrorNothingNew(benchmark::State& state) {
    auto& b = book();
    // Needed even though PaymentList does the same: with a benchmark filter this one may run
    // alone, and the first iteration would then mirror 10,000 sales.
    b.call("finance_get_payments_by_org_cmd", value(object{{"orgId", nullptr}}));
    for (auto _ : state) {
        // Calls the mirror directly, leaving out the command's list and its JSON text, so the
        // difference to PaymentList is the cost of those.
        auto r = svc::sync_ops_payments_for_org(b.app, b.org);
        if (!r) state.SkipWithError(r.error().c_str());
    }
}

void MirrorTenThousand(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A book serves for one run only, since the mirror leaves its sales no longer new. Filling
        // it with 33,000 records happens while the clock is stopped.
        Book fresh;  // no mirror yet
        state.ResumeTiming();
        auto r = svc::sync_ops_payments_for_org(fresh.app, fresh.org);
        if (!r) state.SkipWithError(r.error().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because the benchmarks reach the finance commands through dispatch.
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    // The arguments are kept with the registration and passed to List on each run.
    benchmark::RegisterBenchmark("PaymentList", List, "finance_get_payments_by_org_cmd", value(object{{"orgId", nullptr}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    // Among the organisation's own payments "T-5" matches 5, 50 to 59, 500 to 599 and 5000 to
    // 5999, 1,111 in all, so the limit of 500 really cuts the list.
    benchmark::RegisterBenchmark("PaymentWindow", List, "finance_get_payments_by_org_cmd",
                                 value(object{{"orgId", nullptr}, {"search", "T-5"}, {"limit", 500}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ExpenseList", List, "finance_get_expenses_by_org_cmd",
                                 value(object{{"orgId", nullptr}, {"range", nullptr}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("MirrorNothingNew", MirrorNothingNew)->Unit(benchmark::kMillisecond)->UseRealTime();
    // One iteration is fixed, as the library would otherwise add rounds to fill its minimum time,
    // each building a whole book. The three repetitions supply the spread, and only their
    // aggregates are printed.
    benchmark::RegisterBenchmark("MirrorTenThousand", MirrorTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime()
        ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
