/*
 * Checks how till transactions and point-of-sale orders turn into received payments. The tests
 * seed the source collections with put(), run payments(), whose listing does the mirroring as a
 * side effect, and then read the payments collection back. sourceRef, built as "cashier:" or
 * "pos:" plus the source's id, ties a payment to its origin, and a source that already has one is
 * not mirrored again. A source without an id is logged and passed over, whereas an unreadable
 * collection makes the listing fail. State builds up within a test, so the order of its put() and
 * payments() calls matters.
 */
#include <sstream>

#include "finance/service.hpp"
#include "finance_fixture.hpp"

namespace finance_tests {
namespace {

namespace svc = finance::service;

class PaymentMirrors : public FinanceTest {
protected:
    // The amount is a value rather than a number so that a case can also pass text or a bool, as
    // "12.50" and true do below.
    object tx(std::string_view id, std::string_view type, value amount) {
        return object{{"_id", id}, {"orgId", org_}, {"type", type}, {"amount", std::move(amount)}};
    }
    // The organisation's mirrored payment of a source reference.
    std::optional<object> mirror(std::string_view ref) {
        // Returns a copy of the first match, so a duplicate would go unnoticed here; tests that
        // care about duplicates count stored("payments") or compare the whole sourceRef list. The
        // stored payments need a sourceRef, because at() throws on a missing key.
        for (auto& p : stored("payments"))
            if (p.at("sourceRef") == value(ref)) return p;
        return std::nullopt;
    }
};

// A till amount is mirrored by magnitude: -25 in the sale becomes 25.0. Comparing the keys as a
// vector pins their order as well as their presence, so adding or moving a field of the mirror
// means changing this list. The sale names no currency, yet currency and exchangeRateToUsd are
// filled in.
TEST_F(PaymentMirrors, ATillSaleBecomesOneCompletedPaymentWithItsKeysInOrder) {
    auto sale = tx("t1", "sale", -25);
    sale["paymentMethod"] = "card";
    sale["reference"] = "R-9";
    sale["description"] = "Blazer";
    sale["isSchoolPayment"] = true;
    sale["studentName"] = "Tendai Moyo";
    sale["paymentType"] = "Uniform Fee";
    sale["cashierName"] = "Ada Lovelace";
    sale["createdAt"] = "2026-03-02T08:00:00.000Z";
    put("cashier_transactions", array{sale});
    payments();
    auto p = mirror("cashier:t1");
    ASSERT_TRUE(p);
    EXPECT_EQ(keys(*p), (std::vector<std::string>{"amount", "currency", "exchangeRateToUsd", "method", "status",
                                                  "sourceType", "sourceRef", "sourceId",
                                                  "transactionId", "reference", "notes", "isSchoolPayment",
                                                  "studentName", "paymentType", "receivedBy", "createdAt", "_id",
                                                  "orgId"}));
    EXPECT_EQ(p->at("amount"), 25.0);
    // The source held the integer -25; the mirror has to hold a double.
    EXPECT_TRUE(p->at("amount").is_double());
    EXPECT_EQ(p->at("exchangeRateToUsd"), 1.0);
    EXPECT_EQ(p->at("method"), "credit_card");
    EXPECT_EQ(p->at("status"), "completed");
    EXPECT_EQ(p->at("sourceType"), "cashier");
    EXPECT_EQ(p->at("sourceId"), "t1");
    EXPECT_EQ(p->at("transactionId"), "R-9");
    EXPECT_EQ(p->at("notes"), "Blazer");
    EXPECT_EQ(p->at("receivedBy"), "Ada Lovelace");
    EXPECT_EQ(p->at("createdAt"), "2026-03-02T08:00:00.000Z");
    EXPECT_FALSE(p->contains("invoiceId"));
    EXPECT_TRUE(journal().empty());  // the till posts its own transactions
}

// Each document probes one rule. A zero amount (t5), a capitalised type (t6), text that is not
// wholly a number (t9) and a bool (t10) give no mirror, while the text "12.50" (t7) is read as
// 12.5. The deposit without an id would otherwise qualify, which is why it is logged while the
// others are dropped silently.
TEST_F(PaymentMirrors, WhichTillTransactionsAreMirrored) {
    // The school fields depend on a real bool: with the text "true" neither isSchoolPayment nor
    // studentName is copied, though the payment itself is still mirrored.
    auto school_text = tx("t8", "sale", 5);
    school_text["isSchoolPayment"] = "true";
    school_text["studentName"] = "X";
    put("cashier_transactions",
        array{tx("t1", "sale", 10), tx("t2", "deposit", 12), tx("t3", "refund", -25), tx("t4", "withdrawal", 5),
              tx("t5", "sale", 0), tx("t6", "Sale", 10), tx("t7", "sale", "12.50"), school_text,
              tx("t9", "sale", "12 dollars"), tx("t10", "sale", true), object{{"orgId", org_}, {"type", "deposit"}, {"amount", 3}},
              object{{"_id", "nobody"}, {"type", "sale"}, {"amount", 9}},
              object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"type", "sale"}, {"amount", 9}}});
    std::string log = stderr_of([&] { payments(); });
    using V = std::vector<std::string>;
    // Refunds and withdrawals pay money out: no received payment. Documents without an
    // organisation belong to nobody.
    EXPECT_EQ(field(stored("payments"), "sourceRef"), (V{"cashier:t1", "cashier:t2", "cashier:t7", "cashier:t8"}));
    // t2 has no description, so its note is a default text; likewise t1 has no paymentMethod and
    // its method becomes "cash".
    EXPECT_EQ(mirror("cashier:t2")->at("notes"), "Cashier deposit");
    EXPECT_EQ(mirror("cashier:t7")->at("amount"), 12.5);
    EXPECT_FALSE(mirror("cashier:t8")->contains("isSchoolPayment"));
    EXPECT_FALSE(mirror("cashier:t8")->contains("studentName"));
    EXPECT_EQ(mirror("cashier:t1")->at("method"), "cash");
    // Without createdAt the mirror is stamped after `_id` and `orgId`.
    EXPECT_EQ(keys(*mirror("cashier:t1")).back(), "createdAt");
    // All of stderr is compared, so a skipped transaction that began to log would fail here as
    // well.
    EXPECT_EQ(log, "[finance] cashier payment sync failed: Cashier transaction id missing\n");
    EXPECT_TRUE(stored("payments", kOtherOrg).empty());
}

// The till and the orders map methods differently: "credit_card" stays as it is for the till but
// becomes "cash" for an order. A method neither side knows, such as "paynow" or the number 7, ends
// up as "cash" in both.
TEST_F(PaymentMirrors, MethodMappingsOfTheTillAndOfOrders) {
    struct Case {
        value method;
        const char* till;
        const char* order;
    };
    const Case cases[] = {{"card", "credit_card", "credit_card"},
                          {"credit_card", "credit_card", "cash"},
                          {"check", "check", "bank_transfer"},  // the till names the cheque it took
                          {"bank_transfer", "bank_transfer", "bank_transfer"},
                          {"paynow", "cash", "cash"},
                          {7, "cash", "cash"}};
    array till, orders;
    int i = 0;
    for (const auto& c : cases) {
        auto n = std::to_string(i++);
        // An amount of 1 keeps the transaction eligible, since zero is not mirrored; the order's
        // total below is 1 for the same reason.
        auto t = tx("t" + n, "sale", 1);
        t["paymentMethod"] = c.method;
        till.push_back(t);
        orders.push_back(object{{"_id", "o" + n}, {"orgId", org_}, {"status", "completed"}, {"total", 1}, {"paymentMethod", c.method}});
    }
    put("cashier_transactions", till);
    put("pos_orders", orders);
    payments();
    // Counting from 0 again rebuilds the same ids, so the fourth case is looked up as cashier:t3
    // and pos:o3.
    i = 0;
    for (const auto& c : cases) {
        auto n = std::to_string(i++);
        SCOPED_TRACE(json::to_string(c.method));
        EXPECT_EQ(mirror("cashier:t" + n)->at("method"), c.till);
        EXPECT_EQ(mirror("pos:o" + n)->at("method"), c.order);
    }
}

// On the first run o1 is still pending, and o2 and o3 have totals of 0 and -4. A negative total
// rules an order out, unlike a till amount, whose sign is dropped. The order without an id stands
// before o5 to show that one failure does not end the run.
TEST_F(PaymentMirrors, CompletedOrdersAreMirroredOnceTheyComplete) {
    put("pos_orders", array{object{{"_id", "o1"},
                                   {"orgId", org_},
                                   {"status", "pending"},
                                   {"total", "30.5"},
                                   {"orderId", "POS-1"},
                                   {"paymentReference", "PR"},
                                   {"completedByName", nullptr},
                                   {"createdByName", "Bo"},
                                   {"completedAt", nullptr},
                                   {"createdAt", "2026-01-01T00:00:00.000Z"}},
                            object{{"_id", "o2"}, {"orgId", org_}, {"status", "completed"}, {"total", 0}},
                            object{{"_id", "o3"}, {"orgId", org_}, {"status", "completed"}, {"total", -4}},
                            object{{"orgId", org_}, {"status", "completed"}, {"total", 4}},
                            object{{"_id", "o5"}, {"orgId", org_}, {"status", "completed"}, {"total", 4}, {"createdByName", "Bo"}}});
    std::string log = stderr_of([&] { payments(); });
    EXPECT_EQ(log, "[finance] POS payment sync failed: POS order id missing\n");  // and o5 after it is mirrored
    using V = std::vector<std::string>;
    EXPECT_EQ(field(stored("payments"), "sourceRef"), V{"pos:o5"});
    EXPECT_EQ(mirror("pos:o5")->at("receivedBy"), "Bo");
    EXPECT_EQ(mirror("pos:o5")->at("notes"), "POS sale");

    auto orders = file("pos_orders");
    // orders[0] is o1. Nothing but its status changes, so the mirror that now appears is due to
    // completion alone.
    orders[0].as_object()["status"] = "completed";
    put("pos_orders", orders);
    // The order without an id is still in the collection and fails again; capturing stderr keeps
    // its message out of the test output.
    stderr_of([&] { payments(); });
    auto p = mirror("pos:o1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->at("amount"), 30.5);
    EXPECT_EQ(p->at("transactionId"), "POS-1");
    EXPECT_EQ(p->at("reference"), "PR");
    // The presence of the key decides, not its value: a null completedByName blocks the fallback
    // to createdByName that gave o5 its "Bo".
    EXPECT_FALSE(p->contains("receivedBy"));  // completedByName is there, but null
    EXPECT_TRUE(p->at("createdAt").is_null());  // a copy of completedAt
    // Mirrors are appended as their sources qualify, so o1 follows o5 although it comes first
    // among the orders.
    EXPECT_EQ(field(stored("payments"), "sourceRef"), (V{"pos:o5", "pos:o1"}));
}

TEST_F(PaymentMirrors, EachSourceIsMirroredOnceWhateverChangesLater) {
    array till;
    // Amounts run from 1 to 50: with i instead of i + 1 the first one would be zero, get no
    // mirror, and leave 49 payments.
    for (int i = 0; i < 50; ++i) till.push_back(tx("t" + std::to_string(i), i % 2 ? "sale" : "deposit", i + 1));
    put("cashier_transactions", till);
    payments();
    EXPECT_EQ(stored("payments").size(), 50u);
    // A mirror whose source changed keeps its first copy; a new source adds one.
    till[0].as_object()["amount"] = 999;
    till.push_back(tx("t50", "sale", 1));
    put("cashier_transactions", till);
    payments();
    EXPECT_EQ(stored("payments").size(), 51u);
    EXPECT_EQ(mirror("cashier:t0")->at("amount"), 1.0);
    // The same source twice in the collection is mirrored once.
    till.push_back(tx("t50", "sale", 1));
    put("cashier_transactions", till);
    // An unchanged inode is taken as the sign that the collection was not saved again; a count
    // alone would miss a rewrite with equal content.
    auto settled = inode("payments");
    payments();
    EXPECT_EQ(inode("payments"), settled);
}

// A list after nothing changed finds every source mirrored without looking again; a change of
// the till, the orders or the payments has the next list look, and a source that fails says so
// on every list.
TEST_F(PaymentMirrors, EveryListAfterAChangeMirrorsWhatIsMissing) {
    put("cashier_transactions", array{tx("t1", "sale", 5), tx("t2", "sale", 6)});
    payments();
    // The second listing has nothing to add, so the count below must still be 2.
    payments();
    auto kept = stored("payments");
    ASSERT_EQ(kept.size(), 2u);
    array without_t1;
    for (auto& p : kept)
        if (p.at("sourceRef") != "cashier:t1") without_t1.push_back(p);
    // The till is left untouched here, so the return of t1's mirror is owed to the change of the
    // payments collection alone.
    put("payments", without_t1);
    payments();
    EXPECT_TRUE(mirror("cashier:t1"));
    put("pos_orders", array{object{{"_id", "o1"}, {"orgId", org_}, {"status", "completed"}, {"total", 2}}});
    payments();
    EXPECT_TRUE(mirror("pos:o1"));
    EXPECT_EQ(stored("payments").size(), 3u);

    // t1 and t2 are mirrored already. The document without an id never gets a mirror, so the
    // second pass has to report it just as the first did.
    put("cashier_transactions", array{tx("t1", "sale", 5), tx("t2", "sale", 6), object{{"orgId", org_}, {"type", "sale"}, {"amount", 1}}});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(stderr_of([&] { payments(); }), "[finance] cashier payment sync failed: Cashier transaction id missing\n");
}

// Recording one transaction follows the listing's rules: a repeat of t1 and a refund both succeed
// without adding a payment. A missing id, however, comes back to the caller as an error instead of
// a log line. Existence is asked per organisation, so the other one does not see t1's mirror.
TEST_F(PaymentMirrors, RecordingOneTransactionAndTheExistenceTest) {
    ASSERT_TRUE(svc::record_cashier_payment(app_, org_, tx("t1", "sale", 5)));
    ASSERT_TRUE(svc::record_cashier_payment(app_, org_, tx("t1", "sale", 5)));
    ASSERT_TRUE(svc::record_cashier_payment(app_, org_, tx("t2", "refund", 5)));
    EXPECT_EQ(stored("payments").size(), 1u);
    auto missing = svc::record_cashier_payment(app_, org_, object{{"type", "sale"}, {"amount", 5}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Cashier transaction id missing");
    EXPECT_EQ(svc::payment_source_exists(app_, org_, "cashier:t1"), true);
    EXPECT_EQ(svc::payment_source_exists(app_, kOtherOrg, "cashier:t1"), false);
}

// A broken till collection fails the whole listing, but nothing is rolled back: the payment
// mirrored from o1 remains stored although the caller got an error.
TEST_F(PaymentMirrors, AnUnreadableSourceFailsTheList) {
    put("pos_orders", array{object{{"_id", "o1"}, {"orgId", org_}, {"status", "completed"}, {"total", 2}}});
    testing_support::write_file(file_of("cashier_transactions"), "not a sealed collection");
    auto err = error("finance_get_payments_by_org_cmd", object{{"orgId", nullptr}});
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(stored("payments").size(), 1u);  // the order mirrors of that run stay
    testing_support::write_file(file_of("pos_orders"), "not a sealed collection");
    EXPECT_FALSE(error("finance_get_payments_by_org_cmd", object{{"orgId", nullptr}}).empty());
}

}  // namespace
}  // namespace finance_tests
