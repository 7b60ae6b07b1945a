// One school fee taken at the till, on a school of 5,000 students whose store holds 20,000
// cashier transactions (and their 20,000 mirrored payments), 30,000 fee invoices, 50,000
// journal entries and 20,000 audit entries:
//   SchoolFee        finance_create_cashier_transaction_cmd through bridge::dispatch: the
//                    stamps, the store write, the posting, the mirror, the fee invoices and the
//                    audit entry (target < 500 ms)
// and its split, each step alone on the same store:
//   TermSnapshot     the student's term fee position (reads only)
//   StoreWrite       the transaction's insert into cashier_transactions
//   LedgerPosting    the journal entry (duplicate check, one write of the journal)
//   PaymentMirror    the mirrored payment (one read and one write of the payments)
//   FeeInvoices      the payment of the student's open fee invoices (one write)
//   AuditEntry       the audit entry (one write of the audit log)
// Every collection grows by one document per iteration.
#include <benchmark/benchmark.h>

#include "access/rights.hpp"
#include "accounting/posting.hpp"
#include "accounting/service.hpp"
#include "app/commands.hpp"
#include "audit/service.hpp"
#include "fees/fee_balances.hpp"
#include "fees/fees.hpp"
#include "finance/service.hpp"
#include "school_fixture.hpp"
#include "store_util/docs.hpp"

namespace {

namespace acc = accounting::service;
using namespace bench_support;

// The till's transactions come with their payment mirrors, journal entries and audit entries.
SchoolScale till_school() {
    auto scale = with_fees();
    scale.payments = 20000;
    scale.journal_entries = 50000;
    scale.audit_entries = 20000;
    return scale;
}

struct Till {
    School& s = bench_support::school_with(till_school());
    admin::access::OwnerContext ctx;
    int next = 0;

    Till() {
        auto c = admin::access::session_org(s.app, s.session);
        if (!c) throw std::runtime_error(c.error());
        ctx = *c;
    }
    const std::string& student() { return s.student_ids[static_cast<size_t>(next++ * 7) % s.student_ids.size()]; }
    object fee(const std::string& student_id) {
        return object{{"orgId", s.org},        {"type", "sale"},           {"amount", 35.0},
                      {"description", "School fee"}, {"reference", ""},     {"accountCategoryId", "cash"},
                      {"accountCategory", "Cash"},   {"paymentTypeId", "tuition-fees"}, {"paymentType", "Tuition Fees"},
                      {"currency", "USD"},      {"isSchoolPayment", true}, {"studentId", student_id},
                      {"studentNumber", "ST261001A"}, {"studentName", "Tendai Moyo"}, {"className", "Class 1"},
                      {"cashierName", "Owner"}};
    }
};

Till& till() {
    static auto t = std::make_unique<Till>();
    return *t;
}

// A write of these collections can take longer than one measuring round: repeat instead.
template <class Step>
void run_step(benchmark::State& state, Step step) {
    auto& t = till();
    step(t);  // warm the store's cache
    for (auto _ : state) step(t);
}

void SchoolFee(benchmark::State& state) {
    run_step(state, [](Till& t) { t.s.call("finance_create_cashier_transaction_cmd", object{{"data", t.fee(t.student())}}); });
}

void TermSnapshot(benchmark::State& state) {
    run_step(state, [](Till& t) {
        auto r = school::fees::build_school_fee_snapshot(t.s.app, t.s.org, t.student(), 35.0, std::nullopt);
        if (!r) throw std::runtime_error(r.error());
    });
}

void StoreWrite(benchmark::State& state) {
    run_step(state, [](Till& t) {
        auto r = store_util::insert_org_doc(t.s.app, finance::service::CASHIER_TRANSACTIONS, t.s.org, t.fee(t.student()));
        if (!r) throw std::runtime_error(r.error());
    });
}

void LedgerPosting(benchmark::State& state) {
    run_step(state, [](Till& t) {
        auto r = acc::try_post_cashier(t.s.app, t.s.org, db::ids::make_object_id(), "sale", 35.0, "School fee");
        if (!r) throw std::runtime_error(r.error());
    });
}

void PaymentMirror(benchmark::State& state) {
    run_step(state, [](Till& t) {
        auto tx = t.fee(t.student());
        tx["_id"] = db::ids::make_object_id();
        auto r = finance::service::record_cashier_payment(t.s.app, t.s.org, tx);
        if (!r) throw std::runtime_error(r.error());
    });
}

void FeeInvoices(benchmark::State& state) {
    run_step(state, [](Till& t) {
        auto r = school::fees::apply_payment_to_student_invoices(t.s.app, t.s.org, t.student(), 35.0,
                                                                 db::ids::make_object_id(), std::nullopt);
        if (!r) throw std::runtime_error(r.error());
    });
}

void AuditEntry(benchmark::State& state) {
    run_step(state, [](Till& t) {
        auto r = audit::service::record_action(t.s.app, t.ctx, object{{"action", "cashier.create"}, {"module", "cashier"}});
        if (!r) throw std::runtime_error(r.error());
    });
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    for (auto [name, fn] : {std::pair{"SchoolFee", &SchoolFee}, {"TermSnapshot", &TermSnapshot}, {"StoreWrite", &StoreWrite},
                            {"LedgerPosting", &LedgerPosting}, {"PaymentMirror", &PaymentMirror},
                            {"FeeInvoices", &FeeInvoices}, {"AuditEntry", &AuditEntry}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)
            ->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
