#pragma once
// A school of 5,000 students in 200 classes on a fresh data root, its owner signed in,
// for the benchmarks that call the pages' commands; add_fee_records gives it a year of
// fee invoices and cashier payments.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/startup.hpp"
#include "school/school_term.hpp"
#include "auth/models.hpp"
#include "bridge/bridge.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace bench_support {

using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr int kStudents = 5000;
constexpr int kFeeInvoices = 30000;         // six per student, over the year's terms
constexpr int kCashierTransactions = 20000;  // four per student
constexpr int kClasses = 200;
constexpr const char* kLevels[] = {"primary", "high_school", "tertiary"};

struct School {
    testing_support::TestAccount owner;
    testing_support::ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
    testing_support::TempDir root;
    AppState app{root.path()};
    SessionState session;
    std::string org;
    std::vector<std::string> class_ids;
    std::vector<std::string> student_ids;

    School() {
        (void)app::prepare_data_root(root.path());
        owner = testing_support::register_owner(app, session);
        org = owner.companyId;
        array classes;
        for (int i = 0; i < kClasses; ++i) {
            std::string id = auth::models::make_object_id();
            class_ids.push_back(id);
            classes.push_back(object{{"name", "Class " + std::to_string(i)}, {"gradeLevel", "Grade " + std::to_string(i % 7 + 1)},
                                     {"room", "R" + std::to_string(i)}, {"teacherName", "Teacher " + std::to_string(i)},
                                     {"feesPerTerm", 350.0 + i}, {"_id", id}, {"orgId", org},
                                     {"educationLevel", kLevels[i % 3]}, {"createdAt", "2026-01-10T08:00:00.000Z"},
                                     {"updatedAt", "2026-01-10T08:00:00.000Z"}});
        }
        array students;
        for (int i = 0; i < kStudents; ++i) {
            std::string n = std::to_string(i);
            student_ids.push_back(auth::models::make_object_id());
            students.push_back(object{{"_id", student_ids.back()},
                                      {"orgId", org},
                                      {"educationLevel", kLevels[i % 3]},
                                      {"studentNumber", "ST26" + std::to_string(1000 + i % 9000) + "ABCDEFGHJKLMNPQRSTUVWXYZ"[i % 24]},
                                      {"firstName", "Tendai" + n},
                                      {"lastName", "Moyo" + std::to_string((i * 7919) % kStudents)},
                                      {"classId", class_ids[static_cast<size_t>(i % kClasses)]},
                                      {"className", "Class " + std::to_string(i % kClasses)},
                                      {"guardianName", "Rudo Moyo"},
                                      {"guardianPhone", "+263 77 123 4567"},
                                      {"guardianEmail", "guardian" + n + "@example.test"},
                                      {"dateOfBirth", "2014-04-17"},
                                      {"gender", i % 2 ? "female" : "male"},
                                      {"status", i % 5 ? "active" : "graduated"},
                                      {"createdAt", "2026-01-15T10:20:30.000Z"},
                                      {"updatedAt", "2026-01-15T10:20:30.000Z"}});
        }
        auto dir = app.db_dir();
        if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "school_classes", std::move(classes)); !w)
            throw std::runtime_error(w.error());
        if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "school_students", std::move(students)); !w)
            throw std::runtime_error(w.error());
    }

    // One call as the page makes it: arguments in, answer text out.
    std::string call(std::string_view name, const value& args) {
        auto r = bridge::dispatch(app, session, name, args);
        if (!r.resolved) throw std::runtime_error(json::to_string(r.value));
        return json::to_string(r.value);
    }
};

// Fee invoices of the current term and the two before it (half of them partly or wholly paid),
// and school payments at the cashier, in the shapes the fees module and the cashier store.
inline void add_fee_records(School& s) {
    auto term = school::school_term::resolve_school_term(nullptr, school::school_term::now_ms_pub());
    const std::string terms[] = {term.id, "2025-T3", "2025-T2"};
    const char* statuses[] = {"pending", "partial", "paid", "overdue", "pending", "partial"};
    const char* types[] = {"tuition", "registration", "examination", "library", "transport", "misc"};
    array invoices;
    invoices.reserve(kFeeInvoices);
    for (int i = 0; i < kFeeInvoices; ++i) {
        int student = i % kStudents, k = i / kStudents;
        std::string id = auth::models::make_object_id();
        std::string number = "FEE-" + id.substr(0, 8);
        for (auto& c : number) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string_view status = statuses[k];
        const double amount = 100.0 + 10 * k;
        const double paid = status == "paid" ? amount : status == "partial" ? 40.0 : 0.0;
        invoices.push_back(object{{"_id", id}, {"orgId", s.org}, {"studentId", s.student_ids[static_cast<size_t>(student)]},
                                  {"feeType", types[k]}, {"amount", amount}, {"paidAmount", paid}, {"status", status},
                                  {"invoiceNumber", number}, {"recordedBy", s.owner.id},
                                  {"createdAt", "2026-01-15T10:20:30.000Z"}, {"updatedAt", "2026-01-15T10:20:30.000Z"},
                                  {"studentFirstName", "Tendai"}, {"studentLastName", "Moyo"}, {"studentNumber", "ST261001A"},
                                  {"dueDate", "2026-0" + std::to_string(1 + k) + "-15"}, {"termId", terms[k % 3]},
                                  {"termLabel", "Term"}, {"description", "Fees"}, {"educationLevel", kLevels[student % 3]}});
    }
    array txs;
    txs.reserve(kCashierTransactions);
    for (int i = 0; i < kCashierTransactions; ++i) {
        int student = i % kStudents;
        txs.push_back(object{{"orgId", s.org}, {"type", i % 10 == 9 ? "refund" : "sale"}, {"amount", 25.0 + i % 7},
                             {"description", "School fees"}, {"paymentTypeId", "tuition-fees"}, {"paymentType", "Tuition Fees"},
                             {"currency", "USD"}, {"isSchoolPayment", true},
                             {"studentId", s.student_ids[static_cast<size_t>(student)]}, {"studentName", "Tendai Moyo"},
                             {"cashierId", s.owner.id}, {"cashierName", "Owner"}, {"createdAt", "2026-02-01T09:00:00.000Z"},
                             {"exchangeRateToUsd", 1.0}, {"rateAsOf", "2026-02-01T09:00:00.000Z"},
                             {"schoolTermId", terms[i % 3]}, {"schoolTermLabel", "Term"}, {"_id", auth::models::make_object_id()}});
    }
    auto dir = s.app.db_dir();
    if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "school_fee_invoices", std::move(invoices)); !w)
        throw std::runtime_error(w.error());
    if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "cashier_transactions", std::move(txs)); !w)
        throw std::runtime_error(w.error());
}

// Times one command as the page calls it, the store's cache warmed first; the answer's size
// goes in a counter.
inline void run_call(benchmark::State& state, School& s, std::string_view name, const value& args) {
    s.call(name, args);
    size_t bytes = 0;
    for (auto _ : state) bytes = s.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

// One school per benchmark program, built on first use.
inline School& school() {
    static auto s = std::make_unique<School>();
    return *s;
}

}  // namespace bench_support
