// The ledger on a journal of 100,000 posted entries of one organisation, stored after 2,000
// entries of two other organisations:
//   TrialBalance   accounting_get_trial_balance_cmd through bridge::dispatch (target < 150 ms)
//   Statements     accounting_get_statements_cmd with a month's range (target < 150 ms)
//   PostInvoice    one automatic posting of a new invoice (seeding check, switch, duplicate
//                  check, one write); target within 3x of PlainInsert
//   PlainInsert    one store_util::insert_org_doc of an entry into the same journal
// The journal grows by one entry per posting iteration in both of the last two.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "accounting/posting.hpp"
#include "accounting/service.hpp"
#include "app/commands.hpp"
#include "app/startup.hpp"
#include "auth/models.hpp"
#include "bridge/bridge.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace acc = accounting::service;
using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr int kEntries = 100'000;
constexpr int kOthersEach = 1'000;

// One posted entry as the rules store it, dated over the first months of 2026.
object stored_entry(std::string_view org, int i) {
    acc::EntryDraft d = i % 3 == 0   ? acc::invoice_entry("INV-" + std::to_string(i), 100 + i % 50, "Customer")
                        : i % 3 == 1 ? acc::payment_entry("pay" + std::to_string(i), 40.5, "cash")
                                     : acc::expense_entry("exp" + std::to_string(i), 12.25, "Supplies");
    std::string date = store_util::ms_to_iso(1767225600000 + int64_t(i) * 60'000);  // from 2026-01-01, a minute apart
    return object{{"orgId", org},          {"date", date},        {"memo", d.memo},
                  {"sourceType", d.source_type}, {"sourceId", *d.source_id}, {"sourceRef", d.source_ref},
                  {"lines", d.lines},      {"status", "posted"},  {"postedAt", date},
                  {"_id", auth::models::make_object_id()}, {"createdAt", date}};
}

struct Ledger {
    testing_support::ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
    testing_support::TempDir root;
    AppState app{root.path()};
    SessionState session;
    std::string org;
    int next = 0;

    Ledger() {
        (void)app::prepare_data_root(root.path());
        org = testing_support::register_owner(app, session).companyId;
        array journal;
        for (const char* other : {"65a1b2c3d4e5f60718290002", "65a1b2c3d4e5f60718290003"})
            for (int i = 0; i < kOthersEach; ++i) journal.push_back(stored_entry(other, i));
        for (int i = 0; i < kEntries; ++i) journal.push_back(stored_entry(org, i));
        if (auto w = db::store::write_collection(app.db_dir(), db::store::DB_NAME, acc::JOURNAL, std::move(journal)); !w)
            throw std::runtime_error(w.error());
        acc::ensure_seed(app, org);
    }
    std::string call(std::string_view name, const value& args) {
        auto r = bridge::dispatch(app, session, name, args);
        if (!r.resolved) throw std::runtime_error(json::to_string(r.value));
        return json::to_string(r.value);
    }
};

Ledger& ledger() {
    static auto l = std::make_unique<Ledger>();
    return *l;
}

void Read(benchmark::State& state, const char* name, value args) {
    auto& l = ledger();
    l.call(name, args);  // warm the store's cache
    size_t bytes = 0;
    for (auto _ : state) bytes = l.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

void PostInvoice(benchmark::State& state) {
    auto& l = ledger();
    for (auto _ : state) {
        auto r = acc::try_post_invoice(l.app, l.org, "NEW-" + std::to_string(l.next++), 250, "Customer");
        if (!r) state.SkipWithError(r.error().c_str());
    }
}

void PlainInsert(benchmark::State& state) {
    auto& l = ledger();
    for (auto _ : state) {
        auto r = store_util::insert_org_doc(l.app, acc::JOURNAL, l.org, stored_entry(l.org, kEntries + l.next++));
        if (!r) state.SkipWithError(r.error().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("TrialBalance", Read, "accounting_get_trial_balance_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(
        "Statements", Read, "accounting_get_statements_cmd",
        value(object{{"range", object{{"startDate", "2026-02-01T00:00:00.000Z"}, {"endDate", "2026-02-28T00:00:00.000Z"}}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    // A write of the whole journal takes longer than one measuring round: repeat it instead.
    benchmark::RegisterBenchmark("PostInvoice", PostInvoice)->Unit(benchmark::kMillisecond)->UseRealTime()
        ->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("PlainInsert", PlainInsert)->Unit(benchmark::kMillisecond)->UseRealTime()
        ->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
