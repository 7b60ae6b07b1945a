#pragma once
// A whole school planted straight into a data root, for the benchmarks, the fixture tool and
// the tests that need a school of some size: the owner is registered through the account
// commands and the small set-up records (settings with the terms, currencies, the chart of
// accounts, subjects, fee structures, scholarships) are made by the commands the pages call;
// the big collections are written whole, each document in the shape its module stores, and
// consistent with one another (the till's school fees are spread over the students' invoices
// as the cash office does it, each till transaction has its journal entry, payment mirror
// and audit entry).
//
//   AppState app{root};
//   SessionState session;
//   auto planted = testing_support::plant_school(app, session, testing_support::SchoolScale::full());
//
// The dates are relative to today: the current term began 70 days ago, the attendance
// registers cover the school days before today (none is taken today), the till runs up to today.
// With SchoolScale::years the school has that many school years of history, each of three
// terms with its own registers, invoices, till, journal and exams; the newest holds today.
//
// The large collections are written as text, document by document, and sealed into their
// files without a tree of the whole collection: a school of several years is over a GB of JSON.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "access/session.hpp"
#include "store_util/app_state.hpp"
#include "support/accounts.hpp"

namespace testing_support {

// How many documents of each kind the school gets. A count of 0 leaves the collection out.
struct SchoolScale {
    // 0: the school as it stands, its records over its latest terms. N: N school years of
    // history; then the counts from marks to audit entries are each year's, and the students,
    // classes, admissions, scholarships and the library's titles are the school's.
    int years = 0;
    int students = 0;
    int classes = 0;
    int marks = 0;              // attendance marks: whole class registers, newest school days first
    int fee_invoices = 0;       // per student: tuition of each recent term first, then other fees
    int till_transactions = 0;  // one in twenty a refund; four in five of the sales school fees
    int payments = 0;           // the till's sales and deposits mirrored first, the rest taken by bank
    int journal_entries = 0;    // the till's entries first, then the bank payments', then expenses'
    int exam_results = 0;       // a result per student of each exam of the student's class
    int loans = 0;              // over one book title for every ten loans
    int audit_entries = 0;      // the till's transactions (each is audited)
    int admissions = 0;
    int scholarships = 0;

    // 5,000 students in 200 classes, 500,000 marks, 100,000 invoices, 20,000 till transactions...
    static SchoolScale full();
    // `years` school years of the full-size school, each with 1,000,000 marks (every student on
    // 200 days), 100,000 invoices, 20,000 till transactions, 50,000 journal entries, ...
    static SchoolScale history(int years);
    // The same school `factor` times smaller: every count divided, none of them below 1; the
    // years stay.
    SchoolScale divided(int factor) const;
};

// What was planted, for the callers that act on it.
struct PlantedSchool {
    TestAccount owner;
    std::string org;
    std::vector<std::string> class_ids;
    std::vector<std::vector<std::string>> class_students;  // the students of each class, by index
    std::vector<std::string> student_ids;                   // class by class
    std::vector<std::string> school_days;                   // the days with registers, newest first
    std::vector<std::string> term_ids;                      // the calendar's terms, newest first
    std::string today;                                      // "YYYY-MM-DD" of the run
    std::map<std::string, size_t> counts;                   // documents per collection written here
};

inline constexpr std::string_view kFixtureOwnerEmail = "owner@school.test";
inline constexpr std::string_view kFixtureOwnerPassword = "owner-password";

// Registers the owner (leaving the session signed in) and plants the school into `app`'s store,
// which should be empty. Throws std::runtime_error on any failure.
PlantedSchool plant_school(AppState& app, SessionState& session, const SchoolScale& scale,
                           std::string_view email = kFixtureOwnerEmail,
                           std::string_view password = kFixtureOwnerPassword);

}  // namespace testing_support
