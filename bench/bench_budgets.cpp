// The figures a month end reads, over one organisation with 50,000 payments, 50,000 expenses
// (a fifth in euros) and 20,000 cashier transactions spread over two years, 10,000 invoices
// and 2,000 point-of-sale orders, with the till already mirrored:
//   Summary        finance_get_financial_summary_cmd for the current month through
//                  bridge::dispatch: the two mirrors (nothing new) and one pass over each
//                  collection (target < 150 ms)
//   Trends24       finance_get_finance_monthly_trends_cmd for 24 months: each document's time
//                  and converted amount read once, then added to its month (target < 150 ms)
//   BudgetList     finance_get_budgets_by_org_cmd for 200 budgets over the 50,000 expenses
//   BudgetAnalytics finance_get_budget_analytics_cmd over the same
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "auth/models.hpp"
#include "bridge/bridge.hpp"
#include "db/store.hpp"
#include "finance/budgets.hpp"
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

constexpr int kPayments = 50'000;
constexpr int kExpenses = 50'000;
constexpr int kCashier = 20'000;
constexpr int kInvoices = 10'000;
constexpr int kOrders = 2'000;
constexpr int kBudgets = 200;
// The int64_t cast makes the product 64-bit: 63,072,000,000 ms would overflow an int. when()
// divides this span by n before multiplying by i, so 50,000 documents lie 1,261,440 ms apart,
// about 21 minutes, and the last falls one step before now.
constexpr int64_t kTwoYearsMs = int64_t(730) * 86'400'000;
// Expenses and budgets both pick a category with i % 5, so each name gets 10,000 expenses and 40
// budgets.
const char* const kCategories[] = {"Travel", "Utilities", "Marketing", "Equipment", "Other"};

// Spread over the two years that end now.
std::string when(int i, int n) { return store_util::ms_to_iso(store_util::now_ms() - kTwoYearsMs + kTwoYearsMs / n * i); }

// Member order matters: the key is in the environment before app is built, and root exists before
// app takes its path. Destruction runs the other way, so app goes before its directory and key.
struct Book {
    testing_support::ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
    testing_support::TempDir root;
    AppState app{root.path()};
    SessionState session;
    std::string org;

    Book() {
        (void)app::prepare_data_root(root.path());
        // Registration comes before the documents because each carries the orgId it returns. The
        // same session is passed to every later dispatch, so the commands run as this owner.
        org = testing_support::register_owner(app, session).companyId;
        array payments, expenses, till, invoices, orders, budgets;
        // Invoice numbers wrap at 5,000, so INV-0 to INV-4999 get ten payments each and the upper
        // half of the invoices get none. Every fourth payment is pending: 12,500 against 37,500
        // completed.
        for (int i = 0; i < kPayments; ++i)
            payments.push_back(object{{"orgId", org}, {"invoiceId", "INV-" + std::to_string(i % 5000)}, {"amount", 40.5},
                                      {"method", "bank_transfer"}, {"status", i % 4 ? "completed" : "pending"},
                                      {"createdAt", when(i, kPayments)}, {"_id", auth::models::make_object_id()}});
        for (int i = 0; i < kExpenses; ++i) {
            object e{{"orgId", org}, {"category", kCategories[i % 5]}, {"description", "Chalk"}, {"amount", 12.25},
                     {"date", when(i, kExpenses)}, {"status", i % 3 ? "approved" : "pending"},
                     {"createdAt", when(i, kExpenses)}, {"_id", auth::models::make_object_id()}};
            // The test matches the category index, so the 10,000 euro expenses are exactly the
            // Travel ones. The other expenses carry no currency field at all.
            if (i % 5 == 0) e["currency"] = "EUR";
            expenses.push_back(std::move(e));
        }
        // Every tenth row is a refund, 2,000 in all, and amounts cycle from 10 to 99.
        for (int i = 0; i < kCashier; ++i)
            till.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", org},
                                  {"type", i % 10 == 0 ? "refund" : "sale"}, {"amount", 10 + i % 90},
                                  {"currency", "USD"}, {"paymentMethod", "cash"}, {"createdAt", when(i, kCashier)}});
        for (int i = 0; i < kInvoices; ++i)
            invoices.push_back(object{{"orgId", org}, {"invoiceId", "INV-" + std::to_string(i)}, {"total", 250},
                                      {"status", i % 3 == 0 ? "sent" : "paid"}, {"createdAt", when(i, kInvoices)},
                                      {"_id", auth::models::make_object_id()}});
        for (int i = 0; i < kOrders; ++i)
            orders.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", org}, {"status", "completed"},
                                    {"total", 18}, {"completedAt", when(i, kOrders)}});
        // One step is 3.65 days here, so a budget's window of 20 steps covers 73 days and overlaps
        // its neighbours. From i = 180 on, when() yields an end date at or after the present.
        for (int i = 0; i < kBudgets; ++i)
            budgets.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", org},
                                     {"name", "Budget " + std::to_string(i)}, {"category", kCategories[i % 5]},
                                     {"amount", 5000}, {"status", i % 2 ? "approved" : "draft"}, {"period", "monthly"},
                                     {"startDate", when(i, kBudgets)}, {"endDate", when(i + 20, kBudgets)},
                                     {"createdAt", when(i, kBudgets)}});
        write(svc::PAYMENTS, std::move(payments));
        write(svc::EXPENSES, std::move(expenses));
        write(svc::CASHIER_TRANSACTIONS, std::move(till));
        write(svc::INVOICES, std::move(invoices));
        write(svc::POS_ORDERS, std::move(orders));
        write(svc::BUDGETS, std::move(budgets));
    }
    // Replaces nothing piecemeal: the whole array is handed over in one call, and an error is
    // thrown so that no figures are taken over a partly filled store.
    void write(std::string_view collection, array docs) {
        if (auto w = db::store::write_collection(app.db_dir(), db::store::DB_NAME, collection, std::move(docs)); !w)
            throw std::runtime_error(w.error());
    }
    // Serialising the answer is part of what is timed. An unresolved command throws with its
    // answer as the message, so a failure can't pass for a fast run.
    std::string call(std::string_view name, const value& args) {
        auto r = bridge::dispatch(app, session, name, args);
        if (!r.resolved) throw std::runtime_error(json::to_string(r.value));
        return json::to_string(r.value);
    }
};

// Built on the first call and then shared, so the costly fill happens once, outside the timed
// loops, even when the library enters a benchmark function several times.
Book& book() {
    static auto b = std::make_unique<Book>();
    return *b;
}

void Call(benchmark::State& state, const char* name, value args) {
    auto& b = book();
    b.call("finance_get_financial_summary_cmd", object{});  // the mirrors are made, the store's cache warm
    // Declared outside the loop so that the size of the last answer survives for the counter, in
    // units of 1,000 bytes.
    size_t bytes = 0;
    for (auto _ : state) bytes = b.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the benchmarks run, since they reach the commands by name through the
    // dispatcher.
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    // The trailing arguments are kept and passed to Call after the state. Real time is reported so
    // that time spent waiting counts as well as CPU time.
    benchmark::RegisterBenchmark("Summary", Call, "finance_get_financial_summary_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Trends24", Call, "finance_get_finance_monthly_trends_cmd",
                                 value(object{{"input", object{{"months", 24}}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BudgetList", Call, "finance_get_budgets_by_org_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BudgetAnalytics", Call, "finance_get_budget_analytics_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
