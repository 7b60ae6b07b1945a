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
#include "store_util/time.hpp"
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

// The records the other school modules keep, planted in the shapes their modules store:
// fee invoices, cashier transactions (school fees among them), attendance marks spread over
// the last 200 school days, and applications in every status.
inline void plant_school_records(School& s, int invoices, int transactions, int marks, int applications) {
    const int64_t day_ms = 86400000;
    const int64_t today = store_util::now_ms();
    auto date_of = [&](int64_t days_ago) { return store_util::ms_to_iso(today - days_ago * day_ms).substr(0, 10); };
    auto time_of = [&](int64_t days_ago) { return store_util::ms_to_iso(today - days_ago * day_ms); };
    std::vector<std::string> students;
    {
        auto snap = db::store::read_shared(s.app.db_dir(), db::store::DB_NAME, "school_students");
        if (!snap) throw std::runtime_error(snap.error());
        for (const auto& d : **snap) students.emplace_back(d.at("_id").as_string());
    }
    const auto& student = [&](int i) -> const std::string& { return students[static_cast<size_t>(i) % students.size()]; };
    constexpr const char* kInvoiceStatus[] = {"paid", "pending", "partial", "overdue", "cancelled"};
    constexpr const char* kMark[] = {"present", "present", "present", "absent", "late", "excused"};
    constexpr const char* kApplication[] = {"pending", "interview", "waitlisted", "accepted", "rejected", "enrolled"};

    array fee_invoices;
    for (int i = 0; i < invoices; ++i)
        fee_invoices.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org},
                                      {"invoiceNumber", "FEE-" + std::to_string(100000 + i)}, {"studentId", student(i)},
                                      {"status", kInvoiceStatus[i % 5]}, {"termId", i % 2 ? "2026-T1" : "2025-T3"},
                                      {"termLabel", i % 2 ? "Term 1 2026" : "Term 3 2025"}, {"dueDate", date_of(i % 120)},
                                      {"amount", 350.0 + i % 50}, {"paidAmount", static_cast<double>(i % 350)},
                                      {"createdAt", time_of(i % 150)}});
    array cashier;
    for (int i = 0; i < transactions; ++i) {
        object t{{"_id", auth::models::make_object_id()}, {"orgId", s.org}, {"type", i % 10 ? "deposit" : "refund"},
                 {"amount", 25.0 + i % 200}, {"currency", "USD"}, {"createdAt", time_of(i % 180)}};
        if (i % 3 == 0) {
            t["paymentType"] = "Stationery";
        } else {
            t["isSchoolPayment"] = true;
            t["studentId"] = student(i);
            t["paymentTypeId"] = "tuition-fees";
            t["paymentType"] = "Tuition fees";
            t["schoolTermId"] = i % 2 ? "2026-T1" : "2025-T3";
            t["schoolTermLabel"] = i % 2 ? "Term 1 2026" : "Term 3 2025";
        }
        cashier.push_back(std::move(t));
    }
    array attendance;
    for (int i = 0; i < marks; ++i)
        attendance.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org}, {"studentId", student(i)},
                                    {"classId", s.class_ids[static_cast<size_t>(i) % s.class_ids.size()]},
                                    {"date", date_of(i / 1000)}, {"status", kMark[i % 6]},
                                    {"createdAt", time_of(i / 1000)}});
    array admissions;
    for (int i = 0; i < applications; ++i)
        admissions.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org},
                                    {"applicationNumber", "APP26" + std::to_string(1000 + i % 9000) + "ABCDEFGHJKLMNPQRSTUVWXYZ"[i % 24]},
                                    {"firstName", "Applicant" + std::to_string(i)}, {"lastName", "Dube"},
                                    {"status", kApplication[i % 6]}, {"createdAt", time_of(i % 90)},
                                    {"updatedAt", time_of(i % 90)}, {"educationLevel", kLevels[i % 3]},
                                    {"guardianName", "Rudo Dube"}, {"programApplied", "Grade 1"}});
    auto dir = s.app.db_dir();
    for (auto& [name, docs] : {std::pair{"school_fee_invoices", &fee_invoices}, std::pair{"cashier_transactions", &cashier},
                               std::pair{"school_attendance", &attendance}, std::pair{"school_admissions", &admissions}})
        if (auto w = db::store::write_collection(dir, db::store::DB_NAME, name, std::move(*docs)); !w)
            throw std::runtime_error(w.error());
}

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
