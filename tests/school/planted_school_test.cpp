// The planted school (tests/support/planted_school) at its small size, opened by the pages'
// own commands: what they count is what was planted, and each planted record has the keys,
// in the order, of the record the page's command stores. The same school with two years of
// history keeps each year's records in that year's terms.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "support/fixture.hpp"
#include "support/planted_school.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using testing_support::SchoolScale;

// Shared fixture of the tests below. It plants a school at a given scale, runs page commands
// against it through data(), and reads the stored documents back for comparison. GoogleTest builds
// a new fixture object for each test, so planting runs once per test.
class PlantedSchoolOf : public testing_support::AppFixture {
protected:
    // The base fixture is constructed before planted_, so app_ and session_ already exist when
    // planting uses them. Planting is therefore finished before the test body starts.
    explicit PlantedSchoolOf(const SchoolScale& scale) : planted_(testing_support::plant_school(app_, session_, scale)) {}

    // Runs a command and unwraps its answer. An answer that isn't an object with success true is
    // recorded as a failure with its full text, and an empty object comes back; the failure
    // doesn't stop the test, so later lookups in that object find nothing.
    object data(std::string_view name, const object& args = {}) {
        auto answer = ok(name, args);
        const auto* o = answer.if_object();
        // at() throws on a missing key, so the presence of success is checked before it is read.
        if (!o || o->if_contains("success") == nullptr || !o->at("success").as_bool()) {
            ADD_FAILURE() << name << ": " << json::to_string(answer);
            return {};
        }
        const auto& d = o->at("data");
        // Some commands answer with a bare array. It is put under "list" so that this method can
        // return an object in both cases, and callers read such answers with ["list"].as_array().
        return d.is_object() ? d.as_object() : object{{"list", d}};
    }
    size_t count_where(std::string_view collection, auto keep) {
        auto docs = collection_of(collection);
        return static_cast<size_t>(std::count_if(docs.begin(), docs.end(), [&](const value& d) { return keep(d.as_object()); }));
    }
    // count_where and first have a parameter called collection, which hides the inherited function
    // of that name inside them. This forwarder lets them still reach it.
    array collection_of(std::string_view name) { return collection(name); }
    // Boost.JSON objects iterate in insertion order, so comparing two of these vectors checks the
    // order of the keys as well as their names. Only top-level keys are listed, and values play no
    // part.
    static std::vector<std::string> keys(const object& o) {
        std::vector<std::string> out;
        for (const auto& kv : o) out.emplace_back(kv.key());
        return out;
    }
    // The first planted document the test picks.
    object first(std::string_view collection, auto pick) {
        // Documents are tried in collection order and the match is returned as a copy, since the
        // array being searched is a temporary that ends with the loop.
        for (const auto& d : collection_of(collection))
            if (pick(d.as_object())) return d.as_object();
        // Without a match the test is marked failed but goes on with an empty object, whose key
        // list is empty too.
        ADD_FAILURE() << "no planted document of " << collection << " fits";
        return {};
    }

    testing_support::PlantedSchool planted_;
};

class PlantedSchool : public PlantedSchoolOf {
protected:
    // The first test builds this same scale again to get its expected counts, so a change of the
    // divisor here has to be made there as well.
    PlantedSchool() : PlantedSchoolOf(SchoolScale::full().divided(100)) {}
};

class PlantedYears : public PlantedSchoolOf {
protected:
    // Static, because the constructor calls it to build the base class argument, before the
    // object's own base exists. The test calls it too, so planting and expectations share one
    // definition.
    static SchoolScale scale() { return SchoolScale::history(2).divided(100); }
    PlantedYears() : PlantedSchoolOf(scale()) {}
};

TEST_F(PlantedSchool, ThePagesReadsCountWhatWasPlanted) {
    const auto scale = SchoolScale::full().divided(100);
    // The sizes are asserted before anything else because the literal 50 and 2 expected from the
    // pages below rest on them.
    ASSERT_EQ(planted_.student_ids.size(), 50u);
    ASSERT_EQ(planted_.class_ids.size(), 2u);
    EXPECT_EQ(collection_of("school_attendance").size(), static_cast<size_t>(scale.marks));

    auto dash = data("school_get_dashboard_stats_cmd");
    EXPECT_EQ(dash["totalStudents"], 50);
    EXPECT_EQ(dash["classCount"], 2);
    EXPECT_EQ(dash["institutionName"], "Harare Heights Academy");
    // A school fee is recognised by the presence of the key, whatever its value.
    const auto school_fees = count_where("cashier_transactions", [](const object& t) { return t.contains("isSchoolPayment"); });
    // Keeps the next comparison from passing as zero equal to zero. The same guard is used for the
    // marks of a day below.
    EXPECT_GT(school_fees, 0u);
    EXPECT_EQ(dash["schoolPayments"], static_cast<int64_t>(school_fees));
    EXPECT_EQ(dash["pendingAdmissions"], 3);  // pending, interview, waitlisted

    auto fees = data("fees_get_stats_cmd");
    EXPECT_EQ(fees["invoices"], scale.fee_invoices);
    // This number is a literal, not a field of the scale, so dividing the scale differently
    // doesn't change what is expected here.
    EXPECT_EQ(fees["structures"], 7);
    EXPECT_EQ(fees["scholarships"], scale.scholarships);
    // to_number accepts integer and floating-point JSON numbers alike. A plain comparison of JSON
    // values, as used for the counts above, treats an integer and a double as different.
    EXPECT_GT(fees["collected"].to_number<double>(), 0);
    EXPECT_GT(fees["outstanding"].to_number<double>(), 0);
    EXPECT_GT(fees["overdue"].to_number<int64_t>(), 0);

    // The registers: every mark of a school day, whole classes of it.
    const auto& day = planted_.school_days.front();
    // The expected number comes from the stored documents, so the command's date filter is checked
    // against an independent count.
    const auto marked = count_where("school_attendance", [&](const object& m) { return m.at("date") == value(day); });
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(data("attendance_get_stats_cmd", {{"date", day}})["total"], static_cast<int64_t>(marked));
    // No mark is planted for today. A zero here also shows that the command really filters by
    // date, since the collection itself is not empty.
    EXPECT_EQ(data("attendance_get_stats_cmd", {{"date", planted_.today}})["total"], 0);
    EXPECT_GT(data("attendance_get_term_stats_cmd")["total"].to_number<int64_t>(), 0);

    // An empty filter object selects every result, so the length of the list must equal the whole
    // planted number.
    EXPECT_EQ(data("exams_get_results_cmd", {{"filters", object{}}})["list"].as_array().size(),
              static_cast<size_t>(scale.exam_results));
    auto library = data("library_get_stats_cmd");
    EXPECT_EQ(library["activeLoans"],
              static_cast<int64_t>(count_where("school_library_loans", [](const object& l) { return l.at("status") == "active"; })));
    EXPECT_EQ(data("school_get_students_with_balances_cmd", {{"filters", object{}}})["list"].as_array().size(), 50u);
    EXPECT_EQ(collection_of("journal_entries").size(), static_cast<size_t>(scale.journal_entries));
    EXPECT_EQ(collection_of("payments").size(), static_cast<size_t>(scale.payments));
}

// Each step stores a record through a command and compares its keys with those of a planted record
// in the same state. New records are read with back() and planted ones with first(), which relies
// on collections listing documents in the order they were stored.
TEST_F(PlantedSchool, EachPlantedRecordHasTheKeysOfTheOneItsCommandStores) {
    // Student and class are both taken at index 0, so the register entry further down names a
    // student together with the class listed at the same position.
    const auto& student = planted_.class_students[0][0];
    const auto& klass = planted_.class_ids[0];

    // A student enrolled on the students page.
    auto enrolled = data("school_create_student_cmd",
                         {{"input", object{{"firstName", "New"}, {"lastName", "Learner"}, {"educationLevel", "primary"},
                                           {"classId", klass}, {"guardianName", "Rudo Moyo"},
                                           {"guardianPhone", "+263 77 123 4567"}, {"guardianEmail", "rudo@family.test"},
                                           {"dateOfBirth", "2018-04-17"}, {"gender", "female"}, {"status", "active"}}}});
    EXPECT_EQ(keys(enrolled), keys(first("school_students", [](const object&) { return true; })));

    // A register saved on the attendance page.
    data("attendance_bulk_upsert_cmd",
         {{"entries", array{object{{"studentId", student}, {"classId", klass}, {"date", planted_.today},
                                   {"status", "present"}, {"method", "manual"}}}}});
    // The new mark is read from the collection, not from the command's answer. As no mark is
    // planted for today, the entry adds a document instead of changing a planted one, and back()
    // finds it.
    EXPECT_EQ(keys(collection_of("school_attendance").back().as_object()),
              keys(first("school_attendance", [](const object&) { return true; })));

    // An invoice of the fees page, as yet unpaid.
    auto invoice = data("fees_create_invoice_cmd",
                        {{"input", object{{"studentId", student}, {"feeType", "tuition"}, {"amount", 350}, {"paidAmount", 0},
                                          {"dueDate", "2030-01-31"}, {"description", "Tuition"}, {"termLabel", "Term"},
                                          {"educationLevel", "primary"}}}});
    // Invoices gain paymentIds once money is taken against them, so an unpaid one must be compared
    // with a planted one lacking that key. The paid form is compared further down.
    EXPECT_EQ(keys(invoice), keys(first("school_fee_invoices", [](const object& d) { return !d.contains("paymentIds"); })));

    // A school fee at the cash office, and what follows it.
    const auto before_journal = collection_of("journal_entries").size();
    auto tx = data("finance_create_cashier_transaction_cmd",
                   {{"data", object{{"orgId", planted_.org}, {"type", "sale"}, {"amount", 120}, {"description", "School fee"},
                                    {"reference", ""}, {"accountCategoryId", "cash"}, {"accountCategory", "Cash"},
                                    {"paymentMethod", "cash"}, {"paymentTypeId", "tuition-fees"}, {"paymentType", "Tuition Fees"}, {"currency", "USD"},
                                    {"isSchoolPayment", true}, {"studentId", student}, {"studentNumber", "ST"},
                                    {"studentName", "A Student"}, {"className", "Class"}, {"cashierName", "Owner"}}}});
    EXPECT_EQ(keys(tx), keys(first("cashier_transactions", [](const object& t) {
                  // at() throws when the key is absent, so this search needs paymentTypeId on each
                  // transaction it passes before the match.
                  return t.at("paymentTypeId") == "tuition-fees";
              })));
    // Asserted, not just expected, because the next check reads the last journal entry as the one
    // this transaction made.
    ASSERT_EQ(collection_of("journal_entries").size(), before_journal + 1);
    EXPECT_EQ(keys(collection_of("journal_entries").back().as_object()),
              keys(first("journal_entries", [](const object& e) { return e.at("sourceType") == "cashier"; })));
    // The payments collection holds records of more than one shape. The one that follows a school
    // fee is matched by isSchoolPayment, while the bank payment below is matched by other keys.
    EXPECT_EQ(keys(collection_of("payments").back().as_object()),
              keys(first("payments", [](const object& p) { return p.contains("isSchoolPayment"); })));
    EXPECT_EQ(keys(collection_of("audit_logs").back().as_object()),
              keys(first("audit_logs", [](const object&) { return true; })));
    // The paid invoice is found by the transaction id it carries, so the test doesn't assume which
    // of the student's invoices the money went to. Invoices without lastPaymentId give a null
    // pointer, hence the check before the comparison.
    auto paid = first("school_fee_invoices", [&](const object& d) {
        const auto* last = d.if_contains("lastPaymentId");
        return last && *last == tx["_id"];
    });
    EXPECT_EQ(keys(paid), keys(first("school_fee_invoices", [](const object& d) { return d.contains("paymentIds"); })));

    // An approved expense and a payment taken by bank on the finance page.
    auto expense = data("finance_create_expense_cmd",
                        {{"data", object{{"orgId", planted_.org}, {"category", "Utilities"}, {"description", "Water"},
                                         {"amount", 80}, {"date", "2026-01-05T00:00:00.000Z"}, {"status", "pending"}}}});
    // The expense is created as pending and then approved, and it is the approved record, as the
    // update returns it, that is compared with the planted one.
    auto approved = data("finance_update_expense_cmd", {{"expenseId", expense["_id"]}, {"data", object{{"status", "approved"}}}});
    EXPECT_EQ(keys(approved), keys(first("expenses", [](const object&) { return true; })));
    auto payment = data("finance_create_payment_cmd",
                        {{"data", object{{"orgId", planted_.org}, {"amount", 500}, {"method", "bank_transfer"},
                                         {"status", "completed"}, {"transactionId", "BT-1"}, {"notes", "Donation"}}}});
    // Method alone isn't enough to pick the counterpart: a payment carrying sourceType has a key
    // the directly created one is not expected to have, so those are passed over.
    EXPECT_EQ(keys(payment), keys(first("payments", [](const object& p) {
                  return p.at("method") == "bank_transfer" && !p.contains("sourceType");
              })));

    // An exam result, a loan of the library, an application.
    auto exam = first("school_exams", [](const object& e) { return e.at("status") == "published"; });
    auto result = data("exams_upsert_result_cmd",
                       {{"input", object{{"examId", exam["_id"]}, {"studentId", planted_.student_ids.back()}, {"score", 71}}}});
    EXPECT_EQ(keys(result), keys(first("school_exam_results", [](const object&) { return true; })));
    // A book with at least one copy available is needed, as the loan that follows is made on it.
    auto book = first("school_library_books", [](const object& b) { return b.at("available").to_number<int64_t>() > 0; });
    auto loan = data("library_create_loan_cmd", {{"input", object{{"bookId", book["_id"]}, {"borrowerId", student},
                                                                  {"borrowerType", "student"}, {"dueDate", "2030-01-31"}}}});
    // The loan just made is still open, so it is compared with a planted loan that is active as
    // well.
    EXPECT_EQ(keys(loan), keys(first("school_library_loans", [](const object& l) { return l.at("status") == "active"; })));
    auto application = data("admissions_create_cmd",
                            {{"input", object{{"firstName", "Tanaka"}, {"lastName", "Dube"}, {"educationLevel", "primary"},
                                              {"dateOfBirth", "2019-02-03"}, {"gender", "male"}, {"guardianName", "Rudo Dube"},
                                              {"guardianPhone", "+263 71 555 1000"}, {"guardianEmail", "rudo@family.test"},
                                              {"previousSchool", "Avondale Primary"}, {"programApplied", "Grade 1"}}}});
    EXPECT_EQ(keys(application), keys(first("school_admissions", [](const object& a) { return a.at("status") == "pending"; })));
}

}  // namespace

namespace {

TEST_F(PlantedYears, EachYearHoldsItsOwnRecordsInItsOwnTerms) {
    const auto per_year = scale();
    // Two years of three terms make six. The students stay at 50 because both years share the same
    // ones, while records such as marks and invoices are counted per year.
    ASSERT_EQ(planted_.term_ids.size(), 6u);
    ASSERT_EQ(planted_.student_ids.size(), 50u);
    // The calendar, each term by id: its dates and its year (0 the newest).
    struct Term {
        // Dates are kept as text and compared as text, which gives calendar order only while they
        // are all written year first with fixed-width parts.
        std::string start, end;
        size_t year;
    };
    std::map<std::string, Term> terms;
    // Held in a named variable because the loop below walks an array inside it. Chaining the call
    // into the loop header could leave that array's owner destroyed before the first pass.
    const auto settings = collection_of("school_settings");
    for (const auto& t : settings.at(0).at("academicCalendar").as_array()) {
        const auto& id = t.at("_id").as_string();
        const auto at = std::find(planted_.term_ids.begin(), planted_.term_ids.end(), id) - planted_.term_ids.begin();
        // term_ids lists the newest term first, three to a year, so integer division gives the
        // year: positions 0 to 2 give 0, and position 4 gives 4 / 3 = 1.
        terms[std::string(id)] = {std::string(t.at("startDate").as_string()), std::string(t.at("endDate").as_string()),
                                  static_cast<size_t>(at) / 3};
    }
    ASSERT_EQ(terms.size(), 6u);
    // Both the first and the last day of a term count as inside it. A date in none of the terms,
    // such as one in the holidays, gives nullopt, which callers must rule out before using the
    // year as an index.
    auto year_of_day = [&](std::string_view date) -> std::optional<size_t> {
        for (const auto& [id, t] : terms)
            if (t.start <= date && date <= t.end) return t.year;
        return std::nullopt;
    };

    // Every student once a day on the year's 200 days, all before today and in a term.
    size_t marks_of[2] = {0, 0};
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& v : collection_of("school_attendance")) {
        const auto& m = v.as_object();
        const std::string date(m.at("date").as_string());
        auto year = year_of_day(date);
        ASSERT_TRUE(year) << date;
        EXPECT_LT(date, planted_.today);
        // emplace reports false when the pair of student and date is already in the set, which is
        // how a second mark on one day shows up.
        EXPECT_TRUE(seen.emplace(std::string(m.at("studentId").as_string()), date).second) << "twice on " << date;
        ++marks_of[*year];
    }
    // The years are checked separately, since a right total could hide too many marks in one year
    // and too few in the other.
    EXPECT_EQ(marks_of[0], static_cast<size_t>(per_year.marks));
    EXPECT_EQ(marks_of[1], static_cast<size_t>(per_year.marks));

    // Each year's invoices over its terms; a paid one was paid at the till in its own term.
    std::map<std::string, std::string> till_term;  // till transaction -> the term it was paid in
    // Only transactions with a schoolTermId enter the map, so other takings at the till are left
    // out of the checks that use it.
    for (const auto& t : collection_of("cashier_transactions"))
        if (const auto* term = t.as_object().if_contains("schoolTermId"))
            till_term[std::string(t.at("_id").as_string())] = std::string(term->as_string());
    size_t invoices_of[2] = {0, 0}, paid = 0;
    for (const auto& v : collection_of("school_fee_invoices")) {
        const auto& inv = v.as_object();
        const std::string term(inv.at("termId").as_string());
        // Has to come before terms[term], which would otherwise add an empty entry for an unknown
        // id and count the invoice under year 0.
        ASSERT_TRUE(terms.contains(term));
        ++invoices_of[terms[term].year];
        if (const auto* last = inv.if_contains("lastPaymentId")) {
            ++paid;
            // An id that the map lacks reads as an empty string, so an invoice pointing to an
            // unknown transaction fails here instead of passing unnoticed.
            EXPECT_EQ(till_term[std::string(last->as_string())], term);
        }
    }
    EXPECT_EQ(invoices_of[0], static_cast<size_t>(per_year.fee_invoices));
    EXPECT_EQ(invoices_of[1], static_cast<size_t>(per_year.fee_invoices));
    // Shows that the check inside the loop ran at least once.
    EXPECT_GT(paid, 0u);

    // The till of each year on its school days, each transaction with its journal entry and audit entry.
    size_t till_of[2] = {0, 0};
    for (const auto& t : collection_of("cashier_transactions")) {
        // Only the ten characters of the date are compared. As text, 2026-01-05T08:00 sorts after
        // 2026-01-05, so a full timestamp on the last day of a term would fall outside it.
        auto year = year_of_day(t.at("createdAt").as_string().subview(0, 10));
        ASSERT_TRUE(year);
        ++till_of[*year];
    }
    EXPECT_EQ(till_of[0], static_cast<size_t>(per_year.till_transactions));
    EXPECT_EQ(till_of[1], static_cast<size_t>(per_year.till_transactions));
    std::set<std::string> journaled, audited;
    for (const auto& e : collection_of("journal_entries"))
        if (e.at("sourceType") == "cashier") journaled.emplace(e.at("sourceId").as_string());
    // Audit entries name their subject as a kind, a colon and an id, so the lookup below builds
    // the same text from the transaction id.
    for (const auto& a : collection_of("audit_logs")) audited.emplace(a.at("resource").as_string());
    for (const auto& [id, term] : till_term) {
        EXPECT_TRUE(journaled.contains(id)) << id;
        EXPECT_TRUE(audited.contains("cashier_transaction:" + id)) << id;
    }
    // From here to the loans only the totals over both years are checked, not how they divide
    // between the years.
    EXPECT_EQ(collection_of("journal_entries").size(), 2u * static_cast<size_t>(per_year.journal_entries));
    EXPECT_EQ(collection_of("payments").size(), 2u * static_cast<size_t>(per_year.payments));
    EXPECT_EQ(collection_of("school_exam_results").size(), 2u * static_cast<size_t>(per_year.exam_results));
    EXPECT_EQ(collection_of("school_library_loans").size(), 2u * static_cast<size_t>(per_year.loans));

    // The pages read it: this term's marks are counted, the students have their balances.
    size_t this_term = 0;
    // The newest term stands first in term_ids, and it is the one the statistics command is
    // expected to choose when called without arguments.
    const auto& current = terms[planted_.term_ids.front()];
    // Uses the same inclusive bounds as year_of_day, so marks on the first and last day of the
    // term are counted.
    for (const auto& m : collection_of("school_attendance"))
        if (current.start <= m.at("date").as_string() && m.at("date").as_string() <= current.end) ++this_term;
    EXPECT_EQ(data("attendance_get_term_stats_cmd")["total"], static_cast<int64_t>(this_term));
    // Still 50 and not 100: a second year of history must not make the pages count a student
    // twice.
    EXPECT_EQ(data("school_get_dashboard_stats_cmd")["totalStudents"], 50);
    EXPECT_EQ(data("school_get_students_with_balances_cmd", {{"filters", object{}}})["list"].as_array().size(), 50u);
}

}  // namespace
