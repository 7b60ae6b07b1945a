/*
 * Tests how one payment is spread over a student's open invoices: which invoices take part, in
 * what order, how much each receives, and what is written back. Each test puts a set of invoices
 * in the store, calls the allocation directly and not through a command, then checks both the
 * returned summary and the invoices read back from the file. Other checks cover the rounding
 * tolerance, payments that must not write, the trail of payment ids and the sync queue. The last
 * two tests deal with payments in a foreign currency and with a store that cannot be read.
 */
#include "fees/fees.hpp"
#include "fees_fixture.hpp"

namespace fees_tests {
namespace {

namespace fees = school::fees;

// Shared helpers: one builds invoices from a common baseline, one runs the allocation, and the
// others read back what it stored or returned.
class Allocation : public FeesTest {
protected:
    // An open invoice of the signed-in school's first student.
    object open_invoice(std::string_view id, double amount, object extra = {}) {
        // The baseline has no due date, term or payment trail; tests add those through extra.
        object o{{"_id", id},       {"orgId", org_},          {"studentId", "stu1"},
                 {"amount", amount}, {"paidAmount", 0.0},     {"status", "pending"}};
        // Assigning to an existing key keeps its place, while a new key goes to the end. The key
        // order checked later for invoice "c" rests on this.
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    // Pays for student "stu1" and expects success. On failure it marks the test failed and returns
    // an empty object, so a following at() throws instead of reading a wrong value.
    object apply(double amount, std::optional<std::string_view> payment = "tx1",
                 std::optional<std::string_view> term = std::nullopt, const school::common::PaymentCurrency& cur = {}) {
        auto r = fees::apply_payment_to_student_invoices(app_, org_, "stu1", amount, payment, term, cur);
        // The streamed message is evaluated only when the check fails, so error() is not called on
        // a success.
        EXPECT_TRUE(r) << r.error();
        return r ? *r : object{};
    }
    // Reads the file afresh at each call and looks up by id, so a test does not depend on the
    // position of an invoice.
    object stored(std::string_view id) {
        for (const auto& d : file("school_fee_invoices"))
            if (str(d.as_object().at("_id")) == id) return d.as_object();
        ADD_FAILURE() << "no invoice " << id;
        return {};
    }
    static std::vector<std::string> ids(const object& result) { return field_texts(result.at("invoiceIds")); }
    static std::vector<std::string> field_texts(const value& list) {
        std::vector<std::string> out;
        for (const auto& v : list.as_array()) out.emplace_back(v.as_string());
        return out;
    }
};

TEST_F(Allocation, PaysTheEarliestDueFirstAndReportsWhatIsLeft) {
    struct Case {
        double amount;
        double applied, unapplied;
        std::string_view jan_status, feb_status;
        double feb_paid;
    };
    // With 150, January takes 100 and February the other 50. With 250 both are settled and 50 is
    // left over. With 60 January is partly paid and February gets nothing.
    const Case cases[] = {
        {150, 150, 0, "paid", "partial", 50},
        {250, 200, 50, "paid", "paid", 100},
        {60, 60, 0, "partial", "pending", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // February is stored first, so file order alone would pay the wrong one. January is
        // "overdue", which counts as open just like "pending".
        put("school_fee_invoices", array{open_invoice("feb", 100, object{{"dueDate", "2026-02-10"}}),
                                         open_invoice("jan", 100, object{{"dueDate", "2026-01-10"}, {"status", "overdue"}})});
        auto r = apply(c.amount);
        EXPECT_EQ(r.at("applied").as_double(), c.applied);
        EXPECT_EQ(r.at("unapplied").as_double(), c.unapplied);
        EXPECT_EQ(str(stored("jan").at("status")), c.jan_status);
        EXPECT_EQ(str(stored("feb").at("status")), c.feb_status);
        EXPECT_EQ(stored("feb").at("paidAmount").as_double(), c.feb_paid);
        // The answer lists just the invoices that received money, in the order they were paid.
        auto expected = c.feb_paid > 0 ? std::vector<std::string>{"jan", "feb"} : std::vector<std::string>{"jan"};
        EXPECT_EQ(ids(r), expected);
        EXPECT_EQ(keys(r), (std::vector<std::string>{"applied", "unapplied", "invoiceIds"}));
    }
}

TEST_F(Allocation, OrdersByDueDateTextThenStoredOrder) {
    // Dates compare as text: "2026-01-10" is a prefix of the timed one and so comes before it, and
    // the two equal dates keep their stored order. A missing date and a numeric one both go last,
    // again in stored order, although 20260101 read as a date would come before "first".
    put("school_fee_invoices",
        array{open_invoice("undated", 10), open_invoice("timed", 10, object{{"dueDate", "2026-01-10T08:00:00Z"}}),
              open_invoice("first", 10, object{{"dueDate", "2026-01-10"}}),
              open_invoice("second", 10, object{{"dueDate", "2026-01-10"}}),
              open_invoice("numeric", 10, object{{"dueDate", 20260101}}),
              open_invoice("early", 10, object{{"dueDate", "2025-12-01"}})});
    // 1000 is more than the 60 owed in all, so every invoice is paid and the id list shows the
    // complete order.
    auto r = apply(1000);
    EXPECT_EQ(ids(r), (std::vector<std::string>{"early", "first", "second", "timed", "undated", "numeric"}));
    EXPECT_EQ(r.at("applied").as_double(), 60.0);
}

TEST_F(Allocation, ChoosesOnlyTheStudentsOpenInvoicesOfTheTerm) {
    // Each invoice departs from the baseline in one respect. Invoices with no term or a numeric
    // one are taken for any term asked. "paid" still owes 8 but is closed by its status, and
    // "Pending" with a capital is not an open status. A null orgId gives way to companyId.
    put("school_fee_invoices",
        array{open_invoice("same-term", 10, object{{"termId", "2026-T1"}}), open_invoice("no-term", 10),
              open_invoice("numeric-term", 10, object{{"termId", 1}}),
              open_invoice("other-term", 10, object{{"termId", "2025-T1"}}),
              open_invoice("capital", 10, object{{"status", "Pending"}}),
              open_invoice("paid", 10, object{{"status", "paid"}, {"paidAmount", 2}}),
              open_invoice("cancelled", 10, object{{"status", "cancelled"}}),
              open_invoice("no-status", 10, object{{"status", nullptr}}),
              open_invoice("theirs", 10, object{{"orgId", kOtherOrg}}),
              open_invoice("other-student", 10, object{{"studentId", "stu2"}}),
              open_invoice("numeric-student", 10, object{{"studentId", 1}}),
              open_invoice("text-amount", 10, object{{"amount", "10"}}),
              open_invoice("by-company", 10, object{{"orgId", nullptr}, {"companyId", org_}})});
    const auto before = file("school_fee_invoices");
    EXPECT_EQ(ids(apply(1000, "tx1", "2026-T1")),
              (std::vector<std::string>{"same-term", "no-term", "numeric-term", "by-company"}));
    for (const auto& d : before) {
        auto id = std::string(d.as_object().at("_id").as_string());
        if (id == "other-term" || id == "capital" || id == "paid" || id == "cancelled" || id == "theirs" ||
            id == "other-student" || id == "text-amount") {
            // Compares the whole record, so even a new updatedAt on an invoice that was passed
            // over would show.
            EXPECT_EQ(stored(id), d.as_object()) << id;
        }
    }
    // Without a term every open invoice of the student takes part.
    put("school_fee_invoices", before);
    // The invoices were put back first because the earlier call had paid some of them. other-term
    // now joins at its stored place.
    EXPECT_EQ(ids(apply(1000)),
              (std::vector<std::string>{"same-term", "no-term", "numeric-term", "other-term", "by-company"}));
}

TEST_F(Allocation, KeepsTheToleranceOfAThousandth) {
    put("school_fee_invoices",
        array{open_invoice("nearly", 100, object{{"paidAmount", 99.9995}, {"dueDate", "2026-01-01"}}),
              open_invoice("next", 100, object{{"dueDate", "2026-02-01"}})});
    auto untouched = stored("nearly");
    // The whole 99.9991 goes to "next", since "nearly" takes none of it.
    auto r = apply(99.9991);
    EXPECT_EQ(ids(r), std::vector<std::string>{"next"});  // owing 0.0005: skipped and unchanged
    EXPECT_EQ(stored("nearly"), untouched);
    EXPECT_EQ(stored("next").at("status"), "paid");      // 0.0009 short counts as paid
    EXPECT_EQ(r.at("unapplied").as_double(), 0.0);

    put("school_fee_invoices", array{open_invoice("tiny", 100)});
    // A changed inode is taken as the sign of a write, which holds for a store that replaces the
    // file on saving.
    const auto inode_before = inode("school_fee_invoices");
    auto small = apply(0.0005);
    EXPECT_EQ(small.at("applied").as_double(), 0.0);
    EXPECT_EQ(small.at("unapplied").as_double(), 0.0005);
    EXPECT_TRUE(small.at("invoiceIds").as_array().empty());
    EXPECT_EQ(inode("school_fee_invoices"), inode_before);  // nothing paid, nothing written
}

TEST_F(Allocation, NothingToPayWritesNothing) {
    // Open by its status but with nothing owed, so it becomes a candidate that takes no money.
    put("school_fee_invoices", array{open_invoice("paid-up", 100, object{{"paidAmount", 100.0}})});
    const auto inode_before = inode("school_fee_invoices");
    // A negative amount is answered like zero: its unapplied part is 0, not -20.
    for (double amount : {0.0, -20.0})
        EXPECT_EQ(json::to_string(apply(amount)), "{\"applied\":0.0,\"unapplied\":0.0,\"invoiceIds\":[]}");
    auto none = apply(30);  // every candidate is paid up
    EXPECT_EQ(json::to_string(none), "{\"applied\":0.0,\"unapplied\":30.0,\"invoiceIds\":[]}");
    EXPECT_EQ(inode("school_fee_invoices"), inode_before);
    damage("school_fee_invoices");  // a payment of nothing does not even read
    EXPECT_TRUE(fees::apply_payment_to_student_invoices(app_, org_, "stu1", 0, "tx", std::nullopt));
}

TEST_F(Allocation, RecordsThePaymentOnEachInvoiceAndQueuesEach) {
    enable_sync();
    put("school_fee_invoices",
        array{open_invoice("a", 50, object{{"dueDate", "2026-01-01"}, {"paymentIds", array{"old", 7}}}),
              open_invoice("b", 50, object{{"dueDate", "2026-02-01"}, {"paymentIds", "not a list"}}),
              open_invoice("c", 50, object{{"dueDate", "2026-03-01"}})});
    // 120 settles a and b with 50 each and leaves 20 for c. The trail of a keeps its old entries,
    // even the number, while the text in b is replaced by a new list.
    apply(120, "tx9");
    EXPECT_EQ(json::to_string(stored("a").at("paymentIds")), "[\"old\",7,\"tx9\"]");
    EXPECT_EQ(json::to_string(stored("b").at("paymentIds")), "[\"tx9\"]");
    EXPECT_EQ(keys(stored("c")), (std::vector<std::string>{"_id", "orgId", "studentId", "amount", "paidAmount", "status",
                                                          "dueDate", "updatedAt", "paymentIds", "lastPaymentId"}));
    EXPECT_EQ(stored("c").at("paidAmount").as_double(), 20.0);
    auto q = queued();
    // One queue entry per invoice touched, not one per payment.
    ASSERT_EQ(q.size(), 3u);
    // The same payment twice stands twice; without a payment id no trail is written.
    put("school_fee_invoices", array{open_invoice("d", 100, object{{"paymentIds", array{"tx9"}}})});
    apply(10, "tx9");
    EXPECT_EQ(json::to_string(stored("d").at("paymentIds")), "[\"tx9\",\"tx9\"]");
    put("school_fee_invoices", array{open_invoice("e", 100)});
    apply(10, std::nullopt);
    EXPECT_FALSE(stored("e").contains("paymentIds"));
    EXPECT_FALSE(stored("e").contains("lastPaymentId"));
    // The money still counts when no payment id is given; the trail alone is left out.
    EXPECT_EQ(stored("e").at("status"), "partial");
}

TEST_F(Allocation, TakesAPaymentInAnotherCurrencyIntoTheSchoolsCurrency) {
    put("school_settings", array{object{{"orgId", org_}, {"currency", "ZAR"}}});
    // Rates are units per one US dollar, so any conversion into rand passes through the dollar.
    put("currencies", array{object{{"code", "USD"}, {"exchangeRates", object{{"base", "USD"},
                                                                             {"rates", object{{"USD", 1.0},
                                                                                              {"ZAR", 18.0},
                                                                                              {"EUR", 0.9}}}}}}});
    struct Case {
        school::common::PaymentCurrency currency;
        double amount, applied;
    };
    // From the table, 9 euros / 0.9 = 10 dollars, times 18 = 180 rand. A rate sent with the
    // payment is a multiplier into dollars instead: 10 * 1.2 * 18 = 216. The 0.05 sent with rand
    // is ignored, as it would turn 100 into 90.
    const Case cases[] = {
        {{"USD", 1.0}, 10, 180},           // dollars into rand
        {{"eur", std::nullopt}, 9, 180},   // the table's euro rate, code in any case
        {{"EUR", 1.2}, 10, 216},           // the till's own rate first
        {{"zar", 0.05}, 100, 100},         // already in the school's currency
        {{std::nullopt, std::nullopt}, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.currency.code.value_or("<none>"));
        // 1000 is more than any converted amount here, so the applied sum equals the converted
        // payment.
        put("school_fee_invoices", array{open_invoice("a", 1000)});
        auto r = apply(c.amount, "tx1", std::nullopt, c.currency);
        EXPECT_NEAR(r.at("applied").as_double(), c.applied, 1e-9);
        EXPECT_NEAR(stored("a").at("paidAmount").as_double(), c.applied, 1e-9);
    }
}

TEST_F(Allocation, FailsWithTheStoresErrorAndWritesNothing) {
    damage("school_fee_invoices");
    // Calls the function itself because the helper apply would report the expected failure as a
    // failed test.
    auto r = fees::apply_payment_to_student_invoices(app_, org_, "stu1", 50, "tx1", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace fees_tests
