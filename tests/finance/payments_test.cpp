/*
 * Exercises the payment commands: creating, updating, listing by organisation or by invoice, and
 * the windowed listing behind the payments tab. Creating and updating control the identity fields
 * themselves, and the first save as completed posts a journal entry under "payment:completed:"
 * plus the payment's id. Listing by organisation also mirrors till and order sources, and answers
 * a plain list or, given a limit, an object of rows, total and figures. Tests change data through
 * commands and by put() straight into a collection, and the next listing has to reflect both.
 * Payments is an alias of FinanceTest, which gives these tests their own suite name without a new
 * class.
 */
#include "finance_fixture.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

using Payments = FinanceTest;

// The payload tries to choose its own id, organisation and creation time, and none of the three
// survives. Key order is part of the expectation, so the way `_id` is removed and added again
// matters: transactionId, last in the payload, moves to the front, and the new `_id` lands at the
// end.
TEST_F(Payments, CreateKeepsThePagesKeysThenTheStamps) {
    auto p = create_payment(object{{"_id", "mine"},
                                   {"orgId", kOtherOrg},
                                   {"invoiceId", "INV-1"},
                                   {"amount", 40},
                                   {"method", "bank_transfer"},
                                   {"status", "pending"},
                                   {"createdAt", "1999-01-01T00:00:00.000Z"},
                                   {"transactionId", "T-1"}});
    // `_id` goes (the last key takes its place); `orgId` and `createdAt` keep theirs, renewed.
    EXPECT_EQ(keys(p), (std::vector<std::string>{"transactionId", "orgId", "invoiceId", "amount", "method", "status",
                                                 "createdAt", "_id"}));
    EXPECT_EQ(p.at("orgId"), value(org_));
    EXPECT_NE(p.at("_id"), value("mine"));
    EXPECT_NE(p.at("createdAt"), value("1999-01-01T00:00:00.000Z"));
    // When the payload lacks them, the stamps are appended in the order orgId, createdAt, `_id`.
    EXPECT_EQ(keys(create_payment(object{{"amount", 1}})), (std::vector<std::string>{"amount", "orgId", "createdAt", "_id"}));
    // An array, a text and null are all refused with the same message, since a payment has to be
    // an object.
    for (value bad : {value(array{}), value("text"), value(nullptr)})
        EXPECT_EQ(error("finance_create_payment_cmd", object{{"data", bad}}), "Invalid payment payload");
}

// The method picks the account that is debited, while the second line of the entry credits 1100 in
// each case. Matching is exact: "check" goes to 1010, but "Check" is not recognised and falls back
// to 1000, as does a payment with no method.
TEST_F(Payments, ACompletedPaymentPostsByItsMethod) {
    struct Case {
        value method;
        const char* account;
    };
    // Only cash is cash on hand.
    const Case cases[] = {{"check", "1010"}, {"bank_transfer", "1010"}, {"credit_card", "1010"}, {"card", "1010"},
                          {"cash", "1000"},  {"Check", "1000"},         {nullptr, "1000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.method));
        object data{{"amount", 40}, {"status", "completed"}};
        // A null in the table stands for a payload without the method key, not for a method stored
        // as null.
        if (!c.method.is_null()) data["method"] = c.method;
        auto p = create_payment(data);
        auto entries = posted("payment:completed:" + id_of(p));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].at("memo"), "Payment received");
        EXPECT_EQ(debit_account(entries[0]), c.account);
        EXPECT_EQ(entries[0].at("lines").at(1).at("accountCode"), "1100");
        EXPECT_EQ(entries[0].at("lines").at(1).at("credit"), 40.0);
    }
}

// Posting follows the first save that finds the payment completed, whether that is a create or an
// update. The entry is then frozen: raising the amount to 99 and switching to "check" leaves the
// debit of 40 on account 1000.
TEST_F(Payments, PostedOnceAtTheFirstCompletedSaveAndNeverForAMirror) {
    auto p = create_payment(object{{"amount", 40}, {"status", "pending"}, {"method", "cash"}});
    EXPECT_TRUE(journal().empty());
    update_payment(id_of(p), object{{"status", "completed"}});
    update_payment(id_of(p), object{{"amount", 99}, {"method", "check"}});
    auto entries = posted("payment:completed:" + id_of(p));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("lines").at(0).at("debit"), 40.0);  // as first posted
    EXPECT_EQ(debit_account(entries[0]), "1000");

    // A text amount posts 0; "pos" and "cashier" mirrors never post, "POS" does.
    auto text = create_payment(object{{"amount", "100"}, {"status", "completed"}});
    EXPECT_EQ(posted("payment:completed:" + id_of(text)).at(0).at("lines").at(0).at("debit"), 0.0);
    auto pos = create_payment(object{{"amount", 5}, {"status", "completed"}, {"sourceType", "pos"}});
    auto till = create_payment(object{{"amount", 5}, {"status", "completed"}, {"sourceType", "cashier"}});
    // Updates can post too, so the exclusion of mirrors is tried on this path as well as on
    // creation.
    update_payment(id_of(pos), object{{"notes", "edited"}});
    EXPECT_TRUE(posted("payment:completed:" + id_of(pos)).empty());
    EXPECT_TRUE(posted("payment:completed:" + id_of(till)).empty());
    auto upper = create_payment(object{{"amount", 5}, {"status", "completed"}, {"sourceType", "POS"}});
    EXPECT_EQ(posted("payment:completed:" + id_of(upper)).size(), 1u);

    // Automatic posting off: nothing.
    set_auto_post(false);
    // This comes last because the setting would also silence the postings expected above.
    auto off = create_payment(object{{"amount", 5}, {"status", "completed"}});
    EXPECT_TRUE(posted("payment:completed:" + id_of(off)).empty());
}

TEST_F(Payments, UpdateFindsThePaymentFirstAndKeepsIdentity) {
    // The id is unknown and the patch is not an object, so the message shows which check comes
    // first: the lookup precedes the validation of the patch.
    EXPECT_EQ(error("finance_update_payment_cmd", object{{"paymentId", "nope"}, {"data", "x"}}), "Payment not found");
    auto p = create_payment(object{{"amount", 40}, {"status", "pending"}});
    EXPECT_EQ(error("finance_update_payment_cmd", object{{"paymentId", id_of(p)}, {"data", array{}}}),
              "Invalid payment patch");
    // The patch is merged except for orgId, createdAt and `_id`, which keep their stored values.
    // The amount does change, and updatedAt is added.
    auto updated = update_payment(id_of(p), object{{"orgId", kOtherOrg}, {"createdAt", "x"}, {"_id", "y"}, {"amount", 41}})
                       .at("data")
                       .as_object();
    EXPECT_EQ(updated.at("orgId"), value(org_));
    EXPECT_EQ(updated.at("createdAt"), p.at("createdAt"));
    EXPECT_EQ(updated.at("_id"), p.at("_id"));
    EXPECT_EQ(updated.at("amount"), 41);
    EXPECT_TRUE(updated.contains("updatedAt"));

    // The foreign payment is put straight into the collection, because creating one through the
    // command would stamp it with this organisation. Updating it gives the same answer as an id
    // that does not exist.
    auto docs = file("payments");
    docs.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"amount", 1}});
    put("payments", docs);
    EXPECT_EQ(error("finance_update_payment_cmd", object{{"paymentId", "theirs"}, {"data", object{}}}), "Payment not found");
}

TEST_F(Payments, ListsNewestFirstAndByInvoiceReference) {
    // b is one second newer than a and comes first. c has no createdAt and d has a number there,
    // so both sort after the dated ones and keep their stored order. e belongs to another
    // organisation and f to none, so neither is listed.
    put("payments", array{object{{"_id", "a"}, {"orgId", org_}, {"invoiceId", "INV-1"}, {"createdAt", "2026-02-28T23:59:59.000Z"}},
                          object{{"_id", "b"}, {"orgId", org_}, {"invoiceId", object{{"$oid", "INV-1"}}}, {"createdAt", "2026-03-01T00:00:00.000Z"}},
                          object{{"_id", "c"}, {"orgId", org_}, {"invoiceId", "INV-2"}},
                          object{{"_id", "d"}, {"orgId", org_}, {"createdAt", 7}},
                          object{{"_id", "e"}, {"orgId", kOtherOrg}, {"invoiceId", "INV-1"}},
                          object{{"_id", "f"}, {"invoiceId", "INV-1"}}});
    using V = std::vector<std::string>;
    EXPECT_EQ(field(value(payments()), "_id"), (V{"b", "a", "c", "d"}));
    // b holds its invoice reference as an object with $oid, yet matches the plain text "INV-1".
    // The comparison is case-sensitive, so "inv-1" below finds nothing.
    EXPECT_EQ(field(data("finance_get_payments_by_invoice_cmd", object{{"invoiceId", "INV-1"}}), "_id"), (V{"b", "a"}));
    EXPECT_EQ(field(data("finance_get_payments_by_invoice_cmd", object{{"invoiceId", "inv-1"}}), "_id"), V{});
}

TEST_F(Payments, ListingTwiceWritesNothingTheSecondTime) {
    put("cashier_transactions", array{object{{"_id", "t1"}, {"orgId", org_}, {"type", "sale"}, {"amount", 20}}});
    put("pos_orders", array{object{{"_id", "o1"}, {"orgId", org_}, {"status", "completed"}, {"total", 15}}});
    EXPECT_EQ(payments().size(), 2u);
    // Taken after the first listing, which had to save the two mirrors; from here on the same
    // inode means that nothing was saved again.
    auto node = inode("payments");
    EXPECT_EQ(payments().size(), 2u);
    EXPECT_EQ(inode("payments"), node);
    // Listing by invoice does not mirror.
    put("pos_orders", array{object{{"_id", "o2"}, {"orgId", org_}, {"status", "completed"}, {"total", 15}}});
    // o2 is completed and not yet mirrored, so a listing by organisation would write here; the
    // unchanged inode shows that this command does not.
    data("finance_get_payments_by_invoice_cmd", object{{"invoiceId", "x"}});
    EXPECT_EQ(inode("payments"), node);
}

TEST_F(Payments, ThePaymentsTabAsksForTheNewestPartWithFiguresOverEveryPayment) {
    // Extras are assigned by key after the defaults, so they can replace a default as well as add
    // a field: "foreign" overrides orgId this way.
    auto pay = [&](std::string_view id, std::string created, std::string_view status, value amount, object extra = {}) {
        object o{{"_id", id}, {"orgId", org_}, {"amount", std::move(amount)}, {"status", status}, {"createdAt", created}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return value(std::move(o));
    };
    // Mid-month noon: the same month in every zone the machine may be in.
    put("payments", array{pay("p0", "2019-12-15T12:00:00.000Z", "completed", 1, {{"method", "cash"}}),
                          pay("p1", "2020-01-15T12:00:00.000Z", "completed", 10, {{"method", "cash"}}),
                          pay("p2", "2020-02-15T12:00:00.000Z", "completed", 20, {{"method", "bank_transfer"}}),
                          pay("p3", "2020-03-15T12:00:00.000Z", "completed", 30),
                          pay("p4", "2020-04-15T12:00:00.000Z", "completed", 40, {{"method", "cash"}, {"reference", "CHQ-9"}}),
                          pay("p5", "2020-05-15T12:00:00.000Z", "completed", 50,
                              {{"method", "cash"}, {"sourceType", "cashier"}, {"receivedBy", "Rudo"}}),
                          pay("p6", "2020-06-15T12:00:00.000Z", "pending", 25, {{"method", "card"}}),
                          pay("p7", "2020-06-20T12:00:00.000Z", "failed", 5, {{"method", "cash"}}),
                          pay("p8", store_util::ms_to_iso(store_util::now_ms() - 1'000), "completed", 12.5,
                              {{"method", "check"}, {"invoiceId", "INV-77"}}),
                          pay("foreign", "2020-03-01T12:00:00.000Z", "completed", 999, {{"orgId", kOtherOrg}})});
    using V = std::vector<std::string>;
    // total counts the payments that match the filters and search before limit cuts the rows. With
    // method "cash" and a limit of 3, five payments match (p7, p5, p4, p1, p0) and the first three
    // are returned. The search ignores case and surrounding blanks, so " chq " finds the reference
    // "CHQ-9".
    struct Case {
        object args;
        V rows;
        int64_t total;
    } cases[] = {
        {{{"limit", 2}}, {"p8", "p7"}, 9},
        {{{"limit", 10}, {"filters", object{{"status", "completed"}}}}, {"p8", "p5", "p4", "p3", "p2", "p1", "p0"}, 7},
        {{{"limit", 3}, {"filters", object{{"method", "cash"}}}}, {"p7", "p5", "p4"}, 5},
        {{{"limit", 10}, {"filters", object{{"status", "completed"}, {"method", "card"}}}}, {}, 0},
        {{{"limit", 10}, {"search", " chq "}}, {"p4"}, 1},
        {{{"limit", 10}, {"search", "CASHIER"}}, {"p5"}, 1},
        {{{"limit", 10}, {"search", "rudo"}}, {"p5"}, 1},
        {{{"limit", 10}, {"search", "inv-77"}}, {"p8"}, 1},
        {{{"limit", 10}, {"search", "12.5"}}, {"p8"}, 1},
        {{{"limit", 10}, {"search", "25"}}, {"p6"}, 1},  // the amount as the page writes it: 25, never 25.0
        {{{"limit", 0}}, {}, 9},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        auto window = data("finance_get_payments_by_org_cmd", c.args).as_object();
        EXPECT_EQ(keys(window), (V{"rows", "total", "figures"}));
        EXPECT_EQ(field(window.at("rows"), "_id"), c.rows);
        EXPECT_EQ(window.at("total"), c.total);
        // The figures and charts stay those of every payment, whatever the table shows.
        const auto& f = window.at("figures").as_object();
        // Completed payments alone count as paid: 1 + 10 + 20 + 30 + 40 + 50 + 12.5 = 163.5. The
        // pending 25 and the failed 5 are left out, and so is the 999 of the other organisation.
        EXPECT_DOUBLE_EQ(f.at("totalPaid").as_double(), 163.5);
        EXPECT_EQ(f.at("count"), 9);
        EXPECT_DOUBLE_EQ(f.at("pending").as_double(), 25);
        EXPECT_EQ(f.at("pendingCount"), 1);
        EXPECT_DOUBLE_EQ(f.at("thisMonth").as_double(), 12.5);
        EXPECT_EQ(f.at("failed"), 1);
        // Again completed payments alone: cash is 50 + 40 + 10 + 1 = 101, and p3, which has no
        // method, is counted as "unknown". The text comparison also fixes the order of the pairs,
        // here the order in which the methods first appear from the newest payment back.
        EXPECT_EQ(json::to_string(f.at("byMethod")), R"([["check",12.5],["cash",101.0],["unknown",30.0],["bank_transfer",20.0]])");
        // The last six months that hold completed payments, oldest first.
        V months;
        // Seven months hold completed payments, so 2019-12 drops out and 2020-01 with its 10 comes
        // first. June 2020 is absent because p6 is pending and p7 failed; empty months are not
        // filled in.
        for (const auto& m : f.at("trend").as_array()) months.emplace_back(m.at("month").as_string());
        EXPECT_EQ(months, (V{"2020-01", "2020-02", "2020-03", "2020-04", "2020-05", store_util::local_month_key(store_util::now_ms())}));
        EXPECT_DOUBLE_EQ(f.at("trend").at(0).at("total").as_double(), 10);
    }
    // Without a limit the command answers every payment, as before.
    EXPECT_EQ(payments().size(), 9u);
    // A limit does not get round the organisation check.
    EXPECT_EQ(error("finance_get_payments_by_org_cmd", object{{"orgId", kOtherOrg}, {"limit", 5}}),
              "Cannot access another organization");
    // Malformed filters are refused rather than ignored: a status that is a number, and filters
    // that are not an object.
    for (const value& bad : {value(object{{"status", 1}}), value("completed")})
        EXPECT_NE(rejected("finance_get_payments_by_org_cmd", object{{"filters", bad}, {"limit", 5}}), "") << json::to_string(bad);
}

// The list and its figures are worked out once and kept between asks: every change of what they
// are made of shows at the next ask.
TEST_F(Payments, ThePaymentsTabFollowsEveryChangeBetweenTwoAsks) {
    // Without a currency in the extras the payment has none, and its amount is then taken in the
    // base currency of the rates.
    auto pay = [&](std::string_view id, double amount, object extra = {}) {
        object o{{"_id", id}, {"orgId", org_}, {"amount", amount}, {"status", "completed"}, {"method", "cash"},
                 {"createdAt", store_util::ms_to_iso(store_util::now_ms() - 1'000)}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return value(std::move(o));
    };
    // Asks with the same limit each time, so a difference between two answers comes from the data
    // or the filters.
    auto window = [&](object filters = {}) {
        return data("finance_get_payments_by_org_cmd", object{{"limit", 10}, {"filters", std::move(filters)}}).as_object();
    };
    auto paid = [&](const object& w) { return w.at("figures").at("totalPaid").as_double(); };
    using V = std::vector<std::string>;
    put("payments", array{pay("p1", 10), pay("p2", 370, {{"currency", "ZAR"}})});
    ok("currencies_update_exchange_rates_cmd", object{{"rates", object{{"ZAR", 18.5}}}});
    // p1 counts as 10 and p2 as 370 / 18.5 = 20, which makes 30.
    EXPECT_DOUBLE_EQ(paid(window()), 30);
    // This empty answer for "card" is asked for on purpose before the change: the same question
    // below must then find the new payment.
    EXPECT_EQ(field(window(object{{"method", "card"}}).at("rows"), "_id"), V{});
    // A payment recorded, the status of another changed.
    create_payment(object{{"amount", 5}, {"method", "card"}, {"status", "completed"}});
    // p1 leaves the paid sum but stays in the list: 20 + 5 = 25 paid, with a total of 3 payments.
    update_payment("p1", object{{"status", "failed"}});
    auto after = window();
    EXPECT_EQ(after.at("total"), 3);
    EXPECT_DOUBLE_EQ(paid(after), 25);
    EXPECT_EQ(after.at("figures").at("failed"), 1);
    EXPECT_EQ(window(object{{"method", "card"}}).at("total"), 1);
    // The rates, then the reporting currency.
    ok("currencies_update_exchange_rates_cmd", object{{"rates", object{{"ZAR", 37}}}});
    // No payment changed, only the rate: 370 / 37 = 10, plus the new 5, makes 15.
    EXPECT_DOUBLE_EQ(paid(window()), 15);
    // The setting is written straight to its collection, not through a command, and the next ask
    // still has to notice it.
    put("finance_settings", array{object{{"orgId", org_}, {"defaultCurrency", "ZAR"}}});
    EXPECT_EQ(window().at("figures").at("currency"), "ZAR");
    // In ZAR, p2 counts at its own 370 and the payment of 5 without a currency is converted to 5 *
    // 37 = 185, together 555.
    EXPECT_DOUBLE_EQ(paid(window()), 555);
}

}  // namespace
}  // namespace finance_tests
