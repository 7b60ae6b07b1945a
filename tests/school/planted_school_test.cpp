// The planted school (tests/support/planted_school) at its small size, opened by the pages'
// own commands: what they count is what was planted, and each planted record has the keys,
// in the order, of the record the page's command stores.
#include <algorithm>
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

class PlantedSchool : public testing_support::AppFixture {
protected:
    PlantedSchool() : planted_(testing_support::plant_school(app_, session_, SchoolScale::full().divided(100))) {}

    object data(std::string_view name, const object& args = {}) {
        auto answer = ok(name, args);
        const auto* o = answer.if_object();
        if (!o || o->if_contains("success") == nullptr || !o->at("success").as_bool()) {
            ADD_FAILURE() << name << ": " << json::to_string(answer);
            return {};
        }
        const auto& d = o->at("data");
        return d.is_object() ? d.as_object() : object{{"list", d}};
    }
    size_t count_where(std::string_view collection, auto keep) {
        auto docs = collection_of(collection);
        return static_cast<size_t>(std::count_if(docs.begin(), docs.end(), [&](const value& d) { return keep(d.as_object()); }));
    }
    array collection_of(std::string_view name) { return collection(name); }
    static std::vector<std::string> keys(const object& o) {
        std::vector<std::string> out;
        for (const auto& kv : o) out.emplace_back(kv.key());
        return out;
    }
    // The first planted document the test picks.
    object first(std::string_view collection, auto pick) {
        for (const auto& d : collection_of(collection))
            if (pick(d.as_object())) return d.as_object();
        ADD_FAILURE() << "no planted document of " << collection << " fits";
        return {};
    }

    testing_support::PlantedSchool planted_;
};

TEST_F(PlantedSchool, ThePagesReadsCountWhatWasPlanted) {
    const auto scale = SchoolScale::full().divided(100);
    ASSERT_EQ(planted_.student_ids.size(), 50u);
    ASSERT_EQ(planted_.class_ids.size(), 2u);
    EXPECT_EQ(collection_of("school_attendance").size(), static_cast<size_t>(scale.marks));

    auto dash = data("school_get_dashboard_stats_cmd");
    EXPECT_EQ(dash["totalStudents"], 50);
    EXPECT_EQ(dash["classCount"], 2);
    EXPECT_EQ(dash["institutionName"], "Harare Heights Academy");
    const auto school_fees = count_where("cashier_transactions", [](const object& t) { return t.contains("isSchoolPayment"); });
    EXPECT_GT(school_fees, 0u);
    EXPECT_EQ(dash["schoolPayments"], static_cast<int64_t>(school_fees));
    EXPECT_EQ(dash["pendingAdmissions"], 3);  // pending, interview, waitlisted

    auto fees = data("fees_get_stats_cmd");
    EXPECT_EQ(fees["invoices"], scale.fee_invoices);
    EXPECT_EQ(fees["structures"], 7);
    EXPECT_EQ(fees["scholarships"], scale.scholarships);
    EXPECT_GT(fees["collected"].to_number<double>(), 0);
    EXPECT_GT(fees["outstanding"].to_number<double>(), 0);
    EXPECT_GT(fees["overdue"].to_number<int64_t>(), 0);

    // The registers: every mark of a school day, whole classes of it.
    const auto& day = planted_.school_days.front();
    const auto marked = count_where("school_attendance", [&](const object& m) { return m.at("date") == value(day); });
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(data("attendance_get_stats_cmd", {{"date", day}})["total"], static_cast<int64_t>(marked));
    EXPECT_EQ(data("attendance_get_stats_cmd", {{"date", planted_.today}})["total"], 0);
    EXPECT_GT(data("attendance_get_term_stats_cmd")["total"].to_number<int64_t>(), 0);

    EXPECT_EQ(data("exams_get_results_cmd", {{"filters", object{}}})["list"].as_array().size(),
              static_cast<size_t>(scale.exam_results));
    auto library = data("library_get_stats_cmd");
    EXPECT_EQ(library["activeLoans"],
              static_cast<int64_t>(count_where("school_library_loans", [](const object& l) { return l.at("status") == "active"; })));
    EXPECT_EQ(data("school_get_students_with_balances_cmd", {{"filters", object{}}})["list"].as_array().size(), 50u);
    EXPECT_EQ(collection_of("journal_entries").size(), static_cast<size_t>(scale.journal_entries));
    EXPECT_EQ(collection_of("payments").size(), static_cast<size_t>(scale.payments));
}

TEST_F(PlantedSchool, EachPlantedRecordHasTheKeysOfTheOneItsCommandStores) {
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
    EXPECT_EQ(keys(collection_of("school_attendance").back().as_object()),
              keys(first("school_attendance", [](const object&) { return true; })));

    // An invoice of the fees page, as yet unpaid.
    auto invoice = data("fees_create_invoice_cmd",
                        {{"input", object{{"studentId", student}, {"feeType", "tuition"}, {"amount", 350}, {"paidAmount", 0},
                                          {"dueDate", "2030-01-31"}, {"description", "Tuition"}, {"termLabel", "Term"},
                                          {"educationLevel", "primary"}}}});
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
                  return t.at("paymentTypeId") == "tuition-fees";
              })));
    ASSERT_EQ(collection_of("journal_entries").size(), before_journal + 1);
    EXPECT_EQ(keys(collection_of("journal_entries").back().as_object()),
              keys(first("journal_entries", [](const object& e) { return e.at("sourceType") == "cashier"; })));
    EXPECT_EQ(keys(collection_of("payments").back().as_object()),
              keys(first("payments", [](const object& p) { return p.contains("isSchoolPayment"); })));
    EXPECT_EQ(keys(collection_of("audit_logs").back().as_object()),
              keys(first("audit_logs", [](const object&) { return true; })));
    auto paid = first("school_fee_invoices", [&](const object& d) {
        const auto* last = d.if_contains("lastPaymentId");
        return last && *last == tx["_id"];
    });
    EXPECT_EQ(keys(paid), keys(first("school_fee_invoices", [](const object& d) { return d.contains("paymentIds"); })));

    // An approved expense and a payment taken by bank on the finance page.
    auto expense = data("finance_create_expense_cmd",
                        {{"data", object{{"orgId", planted_.org}, {"category", "Utilities"}, {"description", "Water"},
                                         {"amount", 80}, {"date", "2026-01-05T00:00:00.000Z"}, {"status", "pending"}}}});
    auto approved = data("finance_update_expense_cmd", {{"expenseId", expense["_id"]}, {"data", object{{"status", "approved"}}}});
    EXPECT_EQ(keys(approved), keys(first("expenses", [](const object&) { return true; })));
    auto payment = data("finance_create_payment_cmd",
                        {{"data", object{{"orgId", planted_.org}, {"amount", 500}, {"method", "bank_transfer"},
                                         {"status", "completed"}, {"transactionId", "BT-1"}, {"notes", "Donation"}}}});
    EXPECT_EQ(keys(payment), keys(first("payments", [](const object& p) {
                  return p.at("method") == "bank_transfer" && !p.contains("sourceType");
              })));

    // An exam result, a loan of the library, an application.
    auto exam = first("school_exams", [](const object& e) { return e.at("status") == "published"; });
    auto result = data("exams_upsert_result_cmd",
                       {{"input", object{{"examId", exam["_id"]}, {"studentId", planted_.student_ids.back()}, {"score", 71}}}});
    EXPECT_EQ(keys(result), keys(first("school_exam_results", [](const object&) { return true; })));
    auto book = first("school_library_books", [](const object& b) { return b.at("available").to_number<int64_t>() > 0; });
    auto loan = data("library_create_loan_cmd", {{"input", object{{"bookId", book["_id"]}, {"borrowerId", student},
                                                                  {"borrowerType", "student"}, {"dueDate", "2030-01-31"}}}});
    EXPECT_EQ(keys(loan), keys(first("school_library_loans", [](const object& l) { return l.at("status") == "active"; })));
    auto application = data("admissions_create_cmd",
                            {{"input", object{{"firstName", "Tanaka"}, {"lastName", "Dube"}, {"educationLevel", "primary"},
                                              {"dateOfBirth", "2019-02-03"}, {"gender", "male"}, {"guardianName", "Rudo Dube"},
                                              {"guardianPhone", "+263 71 555 1000"}, {"guardianEmail", "rudo@family.test"},
                                              {"previousSchool", "Avondale Primary"}, {"programApplied", "Grade 1"}}}});
    EXPECT_EQ(keys(application), keys(first("school_admissions", [](const object& a) { return a.at("status") == "pending"; })));
}

}  // namespace
