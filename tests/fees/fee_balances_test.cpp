// A student's fee snapshot and term balance, the receipt's fee lines and the list of
// students with balances, through the commands the cashier and fees pages call.
#include "fees/fee_balances.hpp"
#include "json/writer.hpp"
#include "school/school_fixture.hpp"
#include "school/school_term.hpp"
#include "store_util/time.hpp"

namespace school_tests {
namespace {

namespace term = school::school_term;

// Gives each test one class, one student in it and builders for invoices and payments whose
// defaults all count toward that student's current term. A test then overrides the single field it
// is about. A put replaces the whole collection, so a test that needs other classes or students
// writes the full set again.
class FeeBalances : public SchoolTest {
protected:
    // Resolved without school settings, so this is the term of the default calendar. It is set
    // before the constructor body runs and is the default term of every invoice and payment built
    // here. A test that stores settings with another calendar has to resolve its own term instead.
    const term::SchoolTerm current = term::resolve_school_term(nullptr, term::now_ms_pub());
    // Built from the clock rather than fixed, so it stays in the past whenever the tests run: in
    // 2026 it is "2025-T1".
    const std::string last_year_term = std::to_string(store_util::utc_date_of_ms(term::now_ms_pub()).year - 1) + "-T1";

    // The student's stored className differs from the name of the class on purpose, so a test can
    // tell which of the two an answer shows.
    FeeBalances() {
        put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1 Blue"}, {"feesPerTerm", 400}}});
        put("school_students", array{object{{"_id", "stu1"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                                             {"studentNumber", "ST261001A"}, {"classId", "cls1"}, {"className", "Old name"}}});
    }
    // The status follows from the amounts: invoice(300, 300) is "paid" and invoice(200, 0) is
    // "pending". A test that needs another status passes it in extra.
    object invoice(double amount, double paid, object extra = {}) {
        object o{{"orgId", org_}, {"studentId", "stu1"}, {"status", paid >= amount ? "paid" : "pending"},
                 {"amount", amount}, {"paidAmount", paid}, {"termId", current.id}};
        // Applied last, so extra wins over the defaults. Passing a null termId leaves the key in
        // place with a null value and does not remove it.
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    // The defaults make a tuition payment of the current term, the kind that counts toward the
    // class fee. The id comes from the whole part of the amount, so payment(60) is "tx60", which a
    // test can name to leave it out. Two payments of the same amount in one collection need an _id
    // of their own in extra.
    object payment(double amount, object extra = {}) {
        object o{{"_id", "tx" + std::to_string(static_cast<int>(amount))},
                 {"orgId", org_}, {"type", "sale"}, {"amount", amount}, {"studentId", "stu1"},
                 {"isSchoolPayment", true}, {"paymentTypeId", "tuition-fees"}, {"schoolTermId", current.id}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    // The organisation is always the fixture's own, even if the input names another, so tests of a
    // foreign organisation call the command directly. The student is filled in only when absent.
    // The answer is the snapshot itself, with no success field around it.
    value snapshot(object input = {}) {
        input["orgId"] = org_;
        if (!input.contains("studentId")) input["studentId"] = "stu1";
        return ok("school_build_fee_snapshot_cmd", object{{"input", std::move(input)}});
    }
    // Without an argument the command still receives additionalPayment, as an explicit null.
    value balance(value additional = nullptr) {
        return data("school_get_student_term_fee_balance_cmd", object{{"studentId", "stu1"}, {"additionalPayment", additional}});
    }
    // Overwrites the collection's file with plain text so that the next read of it fails. A later
    // put of the same collection makes it readable again.
    void damage(std::string_view collection) { testing_support::write_file(file_of(collection), "not sealed"); }
};

TEST_F(FeeBalances, SnapshotFromTheTermsInvoices) {
    // Only the first two invoices count: 300 + 200 = 500 billed. The cancelled one, the other
    // organisation's and last year's overdue one are left out, and each has a distinct amount so
    // that a wrongly counted one would show in the total.
    put("school_fee_invoices", array{invoice(300, 300), invoice(200, 0), invoice(1000, 0, object{{"status", "cancelled"}}),
                                     invoice(700, 0, object{{"orgId", kOtherOrg}}),
                                     invoice(900, 0, object{{"termId", last_year_term}, {"status", "overdue"}})});
    auto s = snapshot(object{{"additionalPayment", 50}});
    // The keys are compared in order, so adding, dropping or moving a field of the snapshot fails
    // here.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"schoolTermId", "schoolTermLabel", "termFeesTotal", "termFeesPaid",
                                                "termFeesRemaining", "fromInvoices", "balance"}));
    EXPECT_EQ(s.at("schoolTermId"), current.id.c_str());
    EXPECT_EQ(s.at("termFeesTotal").as_double(), 500.0);
    // The 300 paid on the first invoice plus the additional 50, which is not stored anywhere.
    EXPECT_EQ(s.at("termFeesPaid").as_double(), 350.0);
    EXPECT_EQ(s.at("termFeesRemaining").as_double(), 150.0);
    EXPECT_EQ(s.at("fromInvoices"), true);
    // 350 of 500 is 70 percent, so the additional payment counts in the percentage too.
    EXPECT_EQ(s.at("balance").at("percentPaid"), 70);
    EXPECT_EQ(s.at("balance").at("className"), "Grade 1 Blue");  // the class's name over the student's
    EXPECT_EQ(s.at("balance").at("studentName"), "Tendai Moyo");
}

TEST_F(FeeBalances, SnapshotFromTheCashierAgainstTheClassFee) {
    // With no invoice stored, the class fee of 400 is the bill and the cashier's payments are what
    // was paid. Only the 100 and the 60 count: the others are for transport, for last year's term
    // and for another organisation.
    put("cashier_transactions", array{payment(100), payment(60), payment(25, object{{"paymentTypeId", "transport"}}),
                                      payment(80, object{{"schoolTermId", last_year_term}}),
                                      payment(90, object{{"orgId", kOtherOrg}})});
    // Leaving out "tx60" drops the payment of 60, so 100 of 400 is paid, which is 25 percent.
    auto s = snapshot(object{{"excludeTxId", "tx60"}});
    EXPECT_EQ(s.at("termFeesTotal").as_double(), 400.0);
    EXPECT_EQ(s.at("termFeesPaid").as_double(), 100.0);
    EXPECT_EQ(s.at("termFeesRemaining").as_double(), 300.0);
    EXPECT_EQ(s.at("fromInvoices"), false);
    EXPECT_EQ(s.at("balance").at("percentPaid"), 25);
    // This command is given no transaction to leave out, so both payments count: 100 + 60 + 20 =
    // 180.
    auto b = balance(20);
    EXPECT_EQ(b.at("paidThisTerm").as_double(), 180.0);
    EXPECT_EQ(balance().at("paidThisTerm").as_double(), 160.0);  // null is no additional payment
    // Compared as text, which also fixes the order of the fields and that amounts are written with
    // a decimal, as 400.0. Here 400 - 160 leaves 240.
    EXPECT_EQ(json::to_string(data("school_get_receipt_fee_info_cmd", object{{"studentId", "stu1"}})),
              "{\"schoolTermId\":\"" + current.id + "\",\"schoolTermLabel\":\"" + current.label +
                  "\",\"termFeesTotal\":400.0,\"termFeesPaid\":160.0,\"termFeesRemaining\":240.0}");
}

TEST_F(FeeBalances, AStudentWithoutAClassFeeHasNothingToShowOnAReceipt) {
    // The class id matches no stored class, and the student has neither a first nor a last name.
    put("school_students", array{object{{"_id", "stu1"}, {"orgId", org_}, {"classId", "gone"}, {"className", "Old name"}}});
    EXPECT_EQ(snapshot().at("termFeesTotal").as_double(), 0.0);
    // No fee is not an error on a receipt: the call succeeds and the answer simply has no data
    // field, so a caller must check for it.
    EXPECT_EQ(json::to_string(ok("school_get_receipt_fee_info_cmd", object{{"studentId", "stu1"}})), "{\"success\":true}");
    auto b = balance();
    EXPECT_EQ(b.at("hasClassFees"), false);
    // With no class to take a name from, the one stored on the student is used.
    EXPECT_EQ(b.at("className"), "Old name");
    EXPECT_FALSE(b.as_object().contains("studentName"));  // neither name
    // A class named by an object id is found.
    put("school_students", array{object{{"_id", "stu1"}, {"orgId", org_}, {"firstName", "Rudo"}, {"classId", object{{"$oid", "cls1"}}}}});
    EXPECT_EQ(balance().at("feesPerTerm").as_double(), 400.0);
    // With a last name missing, the first stands alone, without a trailing space.
    EXPECT_EQ(balance().at("studentName"), "Rudo");
}

TEST_F(FeeBalances, UnknownStudentsAndOtherOrganisations) {
    // The three commands answer an unknown student differently: the snapshot is null, the balance
    // is an error, and the receipt succeeds without data.
    EXPECT_TRUE(snapshot(object{{"studentId", "nobody"}}).is_null());
    EXPECT_EQ(error("school_get_student_term_fee_balance_cmd", object{{"studentId", "nobody"}}), "Student not found");
    EXPECT_EQ(json::to_string(ok("school_get_receipt_fee_info_cmd", object{{"studentId", "nobody"}})), "{\"success\":true}");
    // The organisation in the input is checked against the caller's, and the whole call is
    // rejected rather than answered with an error field.
    EXPECT_EQ(rejected("school_build_fee_snapshot_cmd",
                       object{{"input", object{{"orgId", kOtherOrg}, {"studentId", "stu1"}}}}),
              "Cannot access another organization");
    // additionalPayment may be left out but not sent as null, while a null excludeTxId is accepted
    // just below. The test asks only for some message, not for its wording.
    EXPECT_NE(rejected("school_build_fee_snapshot_cmd",
                       object{{"input", object{{"orgId", org_}, {"studentId", "stu1"}, {"additionalPayment", nullptr}}}}),
              "");
    EXPECT_TRUE(snapshot(object{{"excludeTxId", nullptr}}).is_object());
    // The input may also be an array in field order: organisation, student, additional payment. No
    // payment is stored, so the 10 paid is the additional payment alone.
    EXPECT_EQ(ok("school_build_fee_snapshot_cmd", object{{"input", array{org_, "stu1", 10}}}).at("termFeesPaid").as_double(),
              10.0);  // the array form, trailing fields left out
}

TEST_F(FeeBalances, UnreadableInvoicesFailRatherThanShowNothingOwed) {
    put("school_fee_invoices", array{invoice(300, 0)});
    damage("school_fee_invoices");
    // The snapshot command rejects the call while the other two answer with an error field, but
    // all three must carry the same message. It is kept here to compare with theirs.
    auto message = rejected("school_build_fee_snapshot_cmd", object{{"input", object{{"orgId", org_}, {"studentId", "stu1"}}}});
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(error("school_get_student_term_fee_balance_cmd", object{{"studentId", "stu1"}}), message);
    EXPECT_EQ(error("school_get_receipt_fee_info_cmd", object{{"studentId", "stu1"}}), message);
    // The cashier's payments are read only when no invoice applies.
    put("school_fee_invoices", array{invoice(300, 0)});
    // The cashier's file is now the unreadable one, so the balance of 300 that follows can only be
    // reached by not reading it.
    damage("cashier_transactions");
    EXPECT_EQ(balance().at("feesPerTerm").as_double(), 300.0);
    // Once no invoice is left, the balance falls back on the cashier's payments, and the error has
    // to name the collection that could not be read.
    put("school_fee_invoices", array{});
    EXPECT_NE(error("school_get_student_term_fee_balance_cmd", object{{"studentId", "stu1"}}).find("cashier_transactions"),
              std::string::npos);
}

TEST_F(FeeBalances, PaymentsInAnotherCurrencyCountInTheSchoolsCurrency) {
    // The school counts in ZAR, at 18 to the dollar. The class fee is raised to 3600 so that the
    // converted payments stay below it.
    put("school_settings", array{object{{"orgId", org_}, {"currency", "ZAR"}}});
    put("currencies", array{object{{"code", "USD"}, {"exchangeRates", object{{"rates", object{{"USD", 1}, {"ZAR", 18}}}}}}});
    put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1 Blue"}, {"feesPerTerm", 3600}}});
    put("cashier_transactions", array{payment(100, object{{"currency", "USD"}, {"exchangeRateToUsd", 1.0}}),
                                      payment(900, object{{"currency", "ZAR"}, {"exchangeRateToUsd", 0.0556}})});
    // 100 dollars make 1800, plus the 900 already in ZAR. A payment in the school's own currency
    // counts at face value: taken through its stored rate it would be 900 x 0.0556 x 18 = 900.72,
    // far outside the tolerance.
    EXPECT_NEAR(balance().at("paidThisTerm").as_double(), 2700.0, 1e-9);
    // A payment being recorded in dollars counts converted too.
    auto s = school::fees::build_school_fee_snapshot(app_, org_, "stu1", 10, std::nullopt,
                                                        school::common::PaymentCurrency{"USD", 1.0});
    // Both layers must hold a value before the double dereference below. ASSERT ends the test
    // here, where EXPECT would go on and dereference an empty one.
    ASSERT_TRUE(s && *s);
    // The 2700 already stored plus 10 dollars at 18, which is 180.
    EXPECT_NEAR((**s).at("termFeesPaid").as_double(), 2880.0, 1e-9);
}

TEST_F(FeeBalances, EachBalanceRunsForThePagesThatShowIt) {
    // Every refusal checked below carries this one text, whichever command is called and whichever
    // module the member holds.
    const std::string denied = "Access denied: you are not assigned the school module";
    // The cash office shows a student's term balance and receipt; the fees page's debtors and
    // the accounts page's school views list every balance; the snapshot is the school's own.
    struct Case {
        // One member holding a single module. The snapshot needs no column, because only the
        // "school" key may have it.
        const char* email;
        const char* key;
        // Whether the student's term balance and the receipt's fee lines are answered.
        bool till;
        // Whether the list of students with balances is answered.
        bool debtors;
    };
    const Case cases[] = {
        {"librarian@school.test", "library", false, false},
        {"bursar@school.test", "fees", false, true},
        {"cashier@school.test", "cashier", true, true},  // a cashier opens the accounts page too
        {"accountant@school.test", "finance", true, true},
        {"teacher@school.test", "school", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The member gets just one module, so each answer below shows what that module opens by
        // itself.
        testing_support::register_member(app_, session_, owner_, c.email, {c.key});
        for (const char* name : {"school_get_student_term_fee_balance_cmd", "school_get_receipt_fee_info_cmd"}) {
            // A refusal by these commands still resolves as a call. It shows as success false with
            // an error field, which is why ok can be used for both outcomes.
            auto answer = ok(name, object{{"studentId", "stu1"}});
            EXPECT_EQ(answer.at("success").as_bool(), c.till) << name << " " << json::to_string(answer);
            if (!c.till) {
                EXPECT_EQ(answer.at("error"), value(denied)) << name;
            }
        }
        auto list = ok("school_get_students_with_balances_cmd");
        EXPECT_EQ(list.at("success").as_bool(), c.debtors) << json::to_string(list);
        if (!c.debtors) {
            EXPECT_EQ(list.at("error"), value(denied));
        }
        // Dispatched directly because a refused snapshot rejects the call: the message is then the
        // answer's value itself, not a field in it.
        auto snapshot = bridge::dispatch(app_, session_, "school_build_fee_snapshot_cmd",
                                         object{{"input", object{{"orgId", org_}, {"studentId", "stu1"}}}});
        // The key is a C string, so it is wrapped to compare its text and not its address.
        if (std::string_view(c.key) == "school") {
            EXPECT_TRUE(snapshot.resolved) << json::to_string(snapshot.value);
        } else {
            EXPECT_EQ(snapshot.value, value(denied));
        }
    }
}

// ---- students with balances ------------------------------------------------------------------

class StudentsWithBalances : public FeeBalances {
protected:
    // A null filter is left out of the arguments altogether, so the plain list is asked for
    // without a filters field.
    value list(value filters = nullptr) {
        object args;
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return data("school_get_students_with_balances_cmd", args);
    }
    // Returns a reference into the list that was passed in. Callers either keep that list in a
    // local or use or copy the result within the same statement, as a reference into a temporary
    // list would dangle after it. An unknown id throws, so a missing student fails the test at
    // once.
    static const value& of(const value& list, std::string_view id) {
        for (const auto& s : list.as_array())
            if (s.as_object().at("_id") == value(id)) return s;
        throw std::runtime_error("no student " + std::string(id));
    }
};

TEST_F(StudentsWithBalances, AnEmptySchoolListsNobody) {
    put("school_students", array{});
    EXPECT_TRUE(list().as_array().empty());
}

TEST_F(StudentsWithBalances, EachStudentWithItsLevelAndCashierBalance) {
    // The classes differ in how the fee is stored: a whole number, a text and a decimal. The
    // fourth belongs to another organisation.
    put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Diploma IT"}, {"feesPerTerm", 500},
                                       {"educationLevel", "tertiary"}},
                                object{{"_id", "cls2"}, {"orgId", org_}, {"name", "Text fee"}, {"feesPerTerm", "500"}},
                                object{{"_id", "cls3"}, {"orgId", org_}, {"name", "Float fee"}, {"feesPerTerm", 500.0}},
                                object{{"_id", "cls4"}, {"orgId", kOtherOrg}, {"name", "Theirs"}, {"feesPerTerm", 900}}});
    // Student b already carries a feeBalance field and a level that is not a known one, c points
    // at the other organisation's class, and e belongs to that organisation and must not be
    // listed.
    put("school_students",
        array{object{{"_id", "a"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "moyo"}, {"classId", "cls1"}},
              object{{"_id", "b"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Moyo"}, {"classId", "cls3"},
                     {"educationLevel", "kindergarten"}, {"feeBalance", "stale"}},
              object{{"_id", "c"}, {"orgId", org_}, {"classId", "cls4"}, {"className", "Own name"}},
              object{{"_id", "d"}, {"orgId", org_}, {"firstName", "Farai"}, {"lastName", "Dube"}, {"classId", "cls2"}},
              object{{"_id", "e"}, {"orgId", kOtherOrg}, {"lastName", "Abel"}}});
    // Of b's three payments only the 150 counts: the 50 has isSchoolPayment as the text "true"
    // instead of a boolean, and the 70 is last year's.
    put("cashier_transactions",
        array{payment(100, object{{"studentId", "a"}}), payment(150, object{{"studentId", "b"}}),
              payment(50, object{{"studentId", "b"}, {"isSchoolPayment", "true"}}),
              payment(70, object{{"studentId", "b"}, {"schoolTermId", last_year_term}})});
    // Taken before the list is asked for, to compare afterwards: a file that had been replaced
    // would have another inode.
    const auto inode_before = inode("school_students");
    auto students = list();
    // The student without a name comes first, then Dube, then the two Moyos with Rudo before
    // Tendai, although one of them is stored as "moyo".
    EXPECT_EQ(field(students, "_id"), (std::vector<std::string>{"c", "d", "b", "a"}));
    const auto& a = of(students, "a");
    EXPECT_EQ(a.at("educationLevel"), "tertiary");
    EXPECT_EQ(a.at("feeBalance").at("paidThisTerm").as_double(), 100.0);
    // The class fee of 500 less the 100 paid.
    EXPECT_EQ(a.at("feeBalance").at("remainingBalance").as_double(), 400.0);
    EXPECT_EQ(a.at("feeBalance").at("className"), "Diploma IT");
    EXPECT_EQ(a.at("feeBalance").at("fromInvoices"), false);
    const auto& b = of(students, "b");
    EXPECT_EQ(b.at("educationLevel"), "primary");  // its own unknown level wins over the class's
    EXPECT_EQ(b.at("feeBalance").at("feesPerTerm").as_double(), 500.0);
    EXPECT_EQ(b.at("feeBalance").at("paidThisTerm").as_double(), 150.0);
    // The stored "stale" balance was replaced by the computed one under the same key, and nothing
    // else was added to the student.
    EXPECT_EQ(keys(b), (std::vector<std::string>{"_id", "orgId", "firstName", "lastName", "classId", "educationLevel",
                                                "feeBalance"}));
    const auto& c = of(students, "c");
    // A class of another organisation is treated as no class: its fee of 900 is not billed and its
    // name is not shown.
    EXPECT_EQ(c.at("feeBalance").at("hasClassFees"), false);
    EXPECT_EQ(c.at("feeBalance").at("className"), "Own name");
    EXPECT_FALSE(c.at("feeBalance").as_object().contains("studentName"));
    EXPECT_EQ(of(students, "d").at("feeBalance").at("feesPerTerm").as_double(), 0.0);  // a text fee is no fee
    EXPECT_EQ(inode("school_students"), inode_before);  // nothing is written
}

// The balances, the debtors they feed and the receipt's term block are of the school's own
// current term, the one the term command gives, whatever the school's calendar.
TEST_F(StudentsWithBalances, TheTermIsTheSchoolsOwnCurrentTerm) {
    // Read once, so that the year of the calendar and the term resolved below rest on the same
    // moment.
    const int64_t now = term::now_ms_pub();
    const auto year = store_util::utc_date_of_ms(now).year;
    // One school uses another standard structure, the other has a calendar of its own. That
    // calendar spans the whole current year, so today falls inside it whenever the test runs.
    const object settings_cases[] = {
        object{{"orgId", org_}, {"termStructure", "semesters"}},
        object{{"orgId", org_},
               {"academicCalendar", array{object{{"name", "Whole year"},
                                                 {"startDate", std::to_string(year) + "-01-01"},
                                                 {"endDate", std::to_string(year) + "-12-31"}}}}},
    };
    for (const auto& settings : settings_cases) {
        SCOPED_TRACE(json::to_string(settings));
        put("school_settings", array{settings});
        const auto own = term::resolve_school_term(&settings, now);
        // Guards the test itself: if the school's term had the same id as the default one, the
        // checks below would pass even with the settings ignored.
        ASSERT_NE(own.id, term::default_term_for_structure("terms", now).id);
        EXPECT_EQ(data("school_get_current_academic_term_cmd").at("id"), value(own.id));
        // A payment stamped with the school's term counts toward it.
        put("cashier_transactions", array{payment(150, object{{"schoolTermId", own.id}})});
        auto b = of(list(), "stu1").at("feeBalance");
        EXPECT_EQ(b.at("termId"), value(own.id));
        EXPECT_EQ(b.at("termLabel"), value(own.label));
        EXPECT_EQ(b.at("paidThisTerm").as_double(), 150.0);
        // The fixture's class fee of 400 less the 150 stamped with the school's own term.
        EXPECT_EQ(b.at("remainingBalance").as_double(), 250.0);
        auto receipt = data("school_get_receipt_fee_info_cmd", object{{"studentId", "stu1"}});
        EXPECT_EQ(receipt.at("schoolTermId"), value(own.id));
        EXPECT_EQ(receipt.at("termFeesRemaining").as_double(), 250.0);
    }
}

// One student, one balance: the debtors list, the cashier's preview, the receipt stamped at the
// till and the fee figures all read the student's invoices of the term, with what the till paid
// on them; a class fee counts only for a student who has no invoice.
TEST_F(StudentsWithBalances, TheListTheTillAndTheReceiptShowOneBalance) {
    // The class fee of 450 differs from the 475 that stu1 is invoiced, so the totals below show
    // which of the two was used. The second student gets no invoice.
    put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1 Blue"}, {"feesPerTerm", 450}}});
    put("school_students", array{object{{"_id", "stu1"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                                         {"studentNumber", "ST261001A"}, {"classId", "cls1"}},
                                 object{{"_id", "stu2"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Dube"},
                                         {"classId", "cls1"}}});
    for (auto [type, amount] : {std::pair{"tuition", 450}, std::pair{"misc", 25}})
        data("fees_create_invoice_cmd", object{{"input", object{{"studentId", "stu1"}, {"feeType", type}, {"amount", amount}}}});
    // Taken through the real till command instead of stored directly, because it is this command
    // that pays the invoices and stamps the term's figures on the transaction.
    auto tx = data("finance_create_cashier_transaction_cmd",
                   object{{"data", object{{"type", "sale"}, {"amount", 300}, {"paymentTypeId", "tuition-fees"},
                                          {"paymentType", "Tuition Fees"}, {"isSchoolPayment", true},
                                          {"studentId", "stu1"}, {"studentName", "Tendai Moyo"}}}});
    // 450 + 25 invoiced, with this sale's own 300 already counted as paid.
    EXPECT_EQ(tx.at("termFeesTotal").as_double(), 475.0);
    EXPECT_EQ(tx.at("termFeesPaid").as_double(), 300.0);
    EXPECT_EQ(tx.at("termFeesRemaining").as_double(), 175.0);

    const auto listed = of(list(), "stu1").at("feeBalance");
    // The whole object is compared, so the list and the single-student command must agree on every
    // field and not just on the amounts.
    EXPECT_EQ(listed, balance());
    EXPECT_EQ(listed.at("feesPerTerm").as_double(), 475.0);
    EXPECT_EQ(listed.at("paidThisTerm").as_double(), 300.0);
    EXPECT_EQ(listed.at("remainingBalance").as_double(), 175.0);
    EXPECT_EQ(listed.at("fromInvoices"), true);
    EXPECT_EQ(data("school_get_receipt_fee_info_cmd", object{{"studentId", "stu1"}}).at("termFeesRemaining").as_double(),
              175.0);
    // Only what is invoiced is outstanding here: the 450 that the second student owes by class fee
    // alone is not in it.
    EXPECT_EQ(data("fees_get_stats_cmd").at("outstanding").as_double(), 175.0);
    // Without an invoice the class fee is the term's fee.
    EXPECT_EQ(of(list(), "stu2").at("feeBalance").at("remainingBalance").as_double(), 450.0);
}

// A uniform payment with no uniform invoice, or a transport payment, pays only invoices of its own
// kind, none of the term balance's: the till's preview, the receipt's stamp and the debtors list
// say the same before and after it; a tuition payment lowers all three by what it pays.
TEST_F(StudentsWithBalances, AUniformOrTransportPaymentLeavesTheTermBalanceAsThePreviewSaid) {
    put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1 Blue"}, {"feesPerTerm", 450}}});
    // Only the tuition of 205 is part of the term balance. The transport invoice is there so that
    // a transport payment has something to pay.
    for (auto [type, amount] : {std::pair{"tuition", 205}, std::pair{"transport", 120}})
        data("fees_create_invoice_cmd", object{{"input", object{{"studentId", "stu1"}, {"feeType", type}, {"amount", amount}}}});
    // Takes one payment at the till and returns the stored transaction, which carries the term
    // figures of its receipt.
    auto take = [&](std::string_view id, std::string_view name, double amount) {
        return data("finance_create_cashier_transaction_cmd",
                    object{{"data", object{{"type", "sale"}, {"amount", amount}, {"paymentTypeId", id}, {"paymentType", name},
                                           {"isSchoolPayment", true}, {"studentId", "stu1"}}}});
    };
    // Reads the stored invoices rather than a command's answer. The -1 for a type that has no
    // invoice equals none of the expected amounts, so a missing invoice cannot pass for an unpaid
    // one.
    auto paid_on = [&](std::string_view fee_type) {
        for (const auto& inv : file("school_fee_invoices"))
            if (inv.at("feeType") == value(fee_type)) return inv.at("paidAmount").to_number<double>();
        return -1.0;
    };
    struct Case {
        std::string_view id, name;
        double amount, preview;  // what the page previews with: the amount when it counts, else 0
        // These add up from row to row, since each payment stays stored: the tuition payment
        // leaves 205 - 100 = 105 while the transport invoice keeps its 50.
        double remaining, tuition_paid, transport_paid;
    } cases[] = {{"uniform-fee", "Uniform Fee", 10, 0, 205, 0, 0},
                 {"transport", "Transport", 50, 0, 205, 0, 50},
                 {"tuition-fees", "Tuition Fees", 100, 100, 105, 100, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Must be asked before the payment is taken. Afterwards the amount would count twice, and
        // the tuition row would show 205 - 100 - 100 = 5.
        EXPECT_EQ(balance(c.preview).at("remainingBalance").as_double(), c.remaining);
        const auto tx = take(c.id, c.name, c.amount);
        EXPECT_EQ(tx.at("termFeesRemaining").as_double(), c.remaining);
        EXPECT_EQ(of(list(), "stu1").at("feeBalance").at("remainingBalance").as_double(), c.remaining);
        EXPECT_EQ(balance().at("remainingBalance").as_double(), c.remaining);
        EXPECT_EQ(paid_on("tuition"), c.tuition_paid);
        EXPECT_EQ(paid_on("transport"), c.transport_paid);
    }
}

// A uniform is invoiced as "misc": a uniform payment pays the student's open misc invoices,
// earliest due first, and nothing else; what it pays comes off the term balance, and the till's
// preview, given the payment's type, counts just that.
TEST_F(StudentsWithBalances, AUniformPaymentPaysTheMiscInvoicesAndThePreviewCountsWhatItPays) {
    put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1 Blue"}, {"feesPerTerm", 450}}});
    // The misc invoice due in March is created before the one due in February, so paying by due
    // date and paying in stored order give different results.
    struct Invoice {
        std::string_view type;
        double amount;
        std::string_view due;
    } invoices[] = {{"tuition", 205, "2026-01-10"}, {"misc", 30, "2026-03-01"}, {"misc", 45, "2026-02-01"},
                    {"transport", 120, "2026-01-05"}};
    for (const auto& inv : invoices)
        data("fees_create_invoice_cmd", object{{"input", object{{"studentId", "stu1"}, {"feeType", inv.type},
                                                                {"amount", inv.amount}, {"dueDate", inv.due}}}});
    // Lists the paid amounts in stored order, which the expected values below take to be the order
    // in which the invoices were created.
    auto paid = [&] {
        std::vector<double> out;
        for (const auto& inv : file("school_fee_invoices")) out.push_back(inv.at("paidAmount").to_number<double>());
        return out;
    };
    using P = std::vector<double>;
    // The rows run on one store, so remaining and paid include the rows before. The first 50
    // settles the 45 due in February and puts 5 on the one due in March, leaving 280 - 50 = 230.
    // The next 100 finds only 25 still open, leaving 205. The third finds no open misc invoice,
    // and the transport payment touches only its own.
    struct Case {
        // The second row has an id that says nothing, so its payment is recognised as a uniform by
        // its name.
        std::string_view id, name;
        double amount;
        double remaining;  // of the term's 280: tuition and both misc invoices, never transport
        P paid;            // tuition, misc due in March, misc due in February, transport
    } cases[] = {{"uniform-fee", "Uniform Fee", 50, 230, P{0, 5, 45, 0}},
                 {"x", "School uniform", 100, 205, P{0, 30, 45, 0}},  // the rest stays the till's sale
                 {"uniform-fee", "Uniform Fee", 20, 205, P{0, 30, 45, 0}},
                 {"transport", "Transport", 120, 205, P{0, 30, 45, 120}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.amount));
        // Here the full amount is sent together with the payment's type, and the command works out
        // how much counts: of the 100 in the second row only 25 lowers the balance.
        const auto preview = data("school_get_student_term_fee_balance_cmd",
                                  object{{"studentId", "stu1"}, {"additionalPayment", c.amount},
                                         {"paymentTypeId", c.id}, {"paymentType", c.name}});
        EXPECT_EQ(preview.at("remainingBalance").as_double(), c.remaining);
        // isSchoolPayment is left out of this sale, and it still pays the student's invoices.
        const auto tx = data("finance_create_cashier_transaction_cmd",
                             object{{"data", object{{"type", "sale"}, {"amount", c.amount}, {"paymentTypeId", c.id},
                                                    {"paymentType", c.name}, {"studentId", "stu1"}}}});
        EXPECT_EQ(tx.at("termFeesRemaining").as_double(), c.remaining);
        EXPECT_EQ(paid(), c.paid);
        EXPECT_EQ(of(list(), "stu1").at("feeBalance").at("remainingBalance").as_double(), c.remaining);
        EXPECT_EQ(balance().at("remainingBalance").as_double(), c.remaining);
        EXPECT_EQ(data("school_get_receipt_fee_info_cmd", object{{"studentId", "stu1"}}).at("termFeesRemaining"),
                  value(c.remaining));
    }
}

// "Mark paid" settles the invoice: every balance of the student, and the fee figures, say so at once.
TEST_F(StudentsWithBalances, AnInvoiceMarkedPaidIsPaidOnEveryBalance) {
    put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1 Blue"}, {"feesPerTerm", 450}}});
    // Keeps the created invoice for its _id, which the update below needs.
    auto invoice = data("fees_create_invoice_cmd",
                        object{{"input", object{{"studentId", "stu1"}, {"feeType", "tuition"}, {"amount", 450}}}});
    EXPECT_EQ(of(list(), "stu1").at("feeBalance").at("remainingBalance").as_double(), 450.0);
    // Sends the amount and the status together, and takes no payment at the till: the balance must
    // follow the invoice alone.
    data("fees_update_invoice_cmd",
         object{{"invoiceId", invoice.at("_id")}, {"input", object{{"paidAmount", 450}, {"status", "paid"}}}});
    const auto listed = of(list(), "stu1").at("feeBalance");
    EXPECT_EQ(listed.at("remainingBalance").as_double(), 0.0);
    EXPECT_EQ(listed.at("percentPaid"), 100);
    EXPECT_EQ(listed, balance());
    EXPECT_EQ(data("fees_get_stats_cmd").at("outstanding").as_double(), 0.0);
}

TEST_F(StudentsWithBalances, TheDebtorsListsAskForTheLargestPartOfThoseWhoOweWithFiguresOverAll) {
    // The second class has a fee of 0. Its student owes nothing and is not part of the figures
    // either.
    put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1 Blue"}, {"feesPerTerm", 400}},
                                object{{"_id", "free"}, {"orgId", org_}, {"name", "Free"}, {"feesPerTerm", 0}}});
    auto pupil = [&](std::string_view id, std::string_view first, std::string_view last, std::string_view klass) {
        return object{{"_id", id}, {"orgId", org_}, {"firstName", first}, {"lastName", last},
                      {"studentNumber", "ST-" + std::string(id)}, {"classId", klass}};
    };
    put("school_students", array{pupil("a", "Tendai", "Moyo", "cls1"), pupil("b", "Rudo", "Dube", "cls1"),
                                 pupil("c", "Farai", "Ncube", "cls1"), pupil("d", "Nyasha", "Sibanda", "free"),
                                 pupil("e", "Chipo", "Moyo", "cls1")});
    // Sets an id of its own, because two students pay 150 and the fixture's builder would name
    // both payments "tx150".
    auto paid = [&](std::string_view student, double amount) {
        object o = payment(amount, {{"studentId", student}});
        o["_id"] = "tx-" + std::string(student);
        return o;
    };
    // Against a fee of 400 this leaves a owing 400, b and e 250 each, and c nothing.
    put("cashier_transactions", array{paid("b", 150), paid("c", 400), paid("e", 150)});
    using V = std::vector<std::string>;
    // The arguments go to the command as they stand. The total is the number of students who owe,
    // not the number of rows returned.
    struct Case {
        object args;
        V rows;
        int64_t total;
    } cases[] = {
        // The largest balance first; equal ones as the list orders them, by name.
        {{{"limit", 10}}, {"a", "b", "e"}, 3},
        {{{"limit", 1}}, {"a"}, 3},
        {{{"limit", 0}}, {}, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        // With a limit the answer is an object of rows, total and figures, while without one it is
        // the plain array that list returns. A limit of 0 is a valid way to ask for the figures
        // with no rows.
        auto w = data("school_get_students_with_balances_cmd", c.args).as_object();
        V ids;
        for (const auto& r : w.at("rows").as_array()) ids.emplace_back(r.at("_id").as_string());
        EXPECT_EQ(ids, c.rows);
        EXPECT_EQ(w.at("total"), c.total);
        // Over every student whose class has a term fee, whatever part is shown.
        EXPECT_EQ(json::to_string(w.at("figures")),
                  R"({"outstandingCount":3,"totalDue":900.0,"totalBilled":1600.0,"totalPaid":700.0,"collectionRate":43.75})");
    }
    // Each row is the student with its balance, as the whole list answers it.
    auto w = data("school_get_students_with_balances_cmd", object{{"limit", 1}});
    EXPECT_EQ(w.at("rows").at(0), of(list(), "a"));
}

// The list finds the term's invoices through the indexes of their terms and dates, and reads a
// student's others only when none is the term's: each student's balance is still the one that
// all of the student's own invoices and payments give.
TEST_F(StudentsWithBalances, EachListedBalanceIsTheOneAllTheStudentsRecordsGive) {
    // 24 x 60 x 60 x 1000 milliseconds.
    constexpr int64_t kDayMs = 86'400'000;
    // The first ten characters of an ISO time are its date, as in "2026-01-13".
    const auto day = [](int64_t ms) { return store_util::ms_to_iso(ms).substr(0, 10); };
    // Taken from the start of the term and not from the clock, so that the labels and ids built
    // with it belong to the term's own year.
    const std::string year = std::to_string(store_util::utc_date_of_ms(current.startMs).year);
    // Five days in, well clear of the term's first moment.
    const std::string inside = day(current.startMs + 5 * kDayMs);
    // Each case names a student and the one way its invoice is tied to the term. The paid amounts
    // differ from case to case, so a balance shows which invoice it came from.
    const struct {
        const char* student;
        array invoices;
    } cases[] = {
        {"by-id", array{invoice(100, 10)}},
        {"by-label", array{invoice(100, 20, {{"termId", nullptr}, {"termLabel", "Fees " + current.shortLabel}})}},
        {"by-due-date", array{invoice(100, 30, {{"termId", nullptr}, {"dueDate", inside}})}},
        // A day before the term whose hours carry the due time into it.
        {"by-due-hours", array{invoice(100, 40, {{"termId", nullptr}, {"dueDate", day(current.startMs - kDayMs) + "T30:00:00Z"}})}},
        {"by-creation", array{invoice(100, 50, {{"termId", nullptr}, {"createdAt", inside + "T08:00:00.000Z"}})}},
        // An ObjectId is no term id: undated, the invoice is of the term's year but not of the term,
        // and the year's open invoices count.
        {"by-year", array{invoice(100, 60, {{"termId", object{{"$oid", current.id}}}}),
                          invoice(70, 0, {{"termId", year + "-T9"}, {"status", "cancelled"}})}},
        {"cancelled-in-term", array{invoice(100, 100, {{"status", "cancelled"}}),
                                    invoice(80, 5, {{"termId", nullptr}, {"termLabel", "Term 9 " + year}})}},
        {"last-year", array{invoice(100, 70, {{"termId", last_year_term}})}},
        {"none", array{}},
    };
    array students, invoices, payments;
    for (const auto& c : cases) {
        students.push_back(object{{"_id", c.student}, {"orgId", org_}, {"firstName", c.student}, {"classId", "cls1"}});
        // Copied, because the cases are const and the student has to be set on each invoice.
        for (auto inv : c.invoices) {
            inv.as_object()["studentId"] = c.student;
            invoices.push_back(std::move(inv));
        }
        // Every student also has a till payment of 25. It should count only where no invoice
        // applies, so an invoice balance that came out 25 too high would give it away.
        payments.push_back(payment(25, object{{"_id", std::string("tx-") + c.student}, {"studentId", c.student}}));
    }
    // Another school's invoice of the same student counts for none.
    invoices.push_back(invoice(999, 0, {{"orgId", kOtherOrg}, {"studentId", "none"}}));
    put("school_students", std::move(students));
    put("school_fee_invoices", std::move(invoices));
    put("cashier_transactions", std::move(payments));
    // Asked for once and kept: the references that of returns below point into it.
    const auto listed = list();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.student);
        // Called directly, since the fixture's balance helper always asks for stu1.
        const auto own = data("school_get_student_term_fee_balance_cmd", object{{"studentId", c.student}, {"additionalPayment", nullptr}});
        EXPECT_EQ(of(listed, c.student).at("feeBalance"), own);
    }
    // The paths above each took a path of their own.
    EXPECT_EQ(of(listed, "by-due-hours").at("feeBalance").at("paidThisTerm").as_double(), 40.0);
    // The 60 comes from the year's open invoice, and the cancelled one beside it adds nothing to
    // the balance.
    EXPECT_EQ(of(listed, "by-year").at("feeBalance").at("paidThisTerm").as_double(), 60.0);
    // The term's own invoice is cancelled, so its 100 does not count and the year's open invoice
    // with 5 paid is used.
    EXPECT_EQ(of(listed, "cancelled-in-term").at("feeBalance").at("paidThisTerm").as_double(), 5.0);
    // An invoice of another year is no substitute: the class fee and the till's payment apply.
    EXPECT_EQ(of(listed, "last-year").at("feeBalance").at("fromInvoices"), false);
}

TEST_F(StudentsWithBalances, TheOrganisationFilterAndFailedReads) {
    EXPECT_EQ(list(object{{"orgId", org_}}).as_array().size(), 1u);
    // Unlike the snapshot command, this one answers a foreign organisation with an error field and
    // does not reject the call.
    EXPECT_EQ(error("school_get_students_with_balances_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    // With no student to list, an empty answer would be easy to give. The command must still fail
    // when any one of the three collections it depends on cannot be read.
    put("school_students", array{});
    damage("cashier_transactions");
    EXPECT_FALSE(error("school_get_students_with_balances_cmd").empty());
    // Repairs the file before the next is damaged, so that each failure can come only from the
    // collection just damaged.
    put("cashier_transactions", array{});
    damage("school_fee_invoices");
    EXPECT_FALSE(error("school_get_students_with_balances_cmd").empty());
    put("school_fee_invoices", array{});
    damage("school_classes");
    EXPECT_FALSE(error("school_get_students_with_balances_cmd").empty());
}

}  // namespace
}  // namespace school_tests
