// The till through the commands the cashier page calls: one transaction with its stamps and
// side effects (ledger, mirrored payment, fee invoices, audit), the lists and the day's summary.
#include <algorithm>
#include <map>

#include "school/school_term.hpp"
#include "finance_fixture.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

namespace term = school::school_term;

// Records transactions through the create command, so a test sees the same stamps and side effects
// as the page, then reads the touched collections straight from the store.
class Cashier : public FinanceTest {
protected:
    // Resolved once for each test, so the invoices seeded by enrol() and the stamps expected later
    // name the same term.
    const term::SchoolTerm current = term::resolve_school_term(nullptr, term::now_ms_pub());

    object record(object payload) {
        return data("finance_create_cashier_transaction_cmd", object{{"data", std::move(payload)}}).as_object();
    }
    object sale(value amount, object extra = {}) {
        object o{{"type", "sale"}, {"amount", std::move(amount)}, {"description", "Counter sale"}};
        // An extra with the name of a default replaces it in place; a new one goes behind. The
        // same holds for tuition(), which lets a test turn the sale into a refund or send the
        // amount as text.
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    // A student of a class with fees of 400 a term and, when asked, two open fee invoices of the term.
    void enrol(bool with_invoices) {
        // The class fee is where the expected term total of 400 comes from; the student reaches it
        // through `classId`.
        put("school_classes", array{object{{"_id", "cls1"}, {"orgId", org_}, {"name", "Grade 1"}, {"feesPerTerm", 400}}});
        put("school_students", array{object{{"_id", "stu1"}, {"orgId", org_}, {"firstName", "Tendai"},
                                             {"lastName", "Moyo"}, {"studentNumber", "ST261001A"}, {"classId", "cls1"}}});
        if (!with_invoices) return;
        auto inv = [&](std::string_view id, std::string_view due, double amount) {
            return object{{"_id", id},         {"orgId", org_},       {"studentId", "stu1"}, {"status", "pending"},
                          {"amount", amount}, {"paidAmount", 0.0}, {"termId", current.id}, {"dueDate", due}};
        };
        // The invoice due later is stored first, so a payment that settled them in stored order
        // would be caught. Together they come to the term's 400.
        put("school_fee_invoices", array{inv("inv2", "2026-02-01", 300), inv("inv1", "2026-01-01", 100)});
    }
    // Returns a copy, so an invoice fetched before a transaction can be compared with its state
    // afterwards. An unknown id gives an empty object, on which a later at() fails.
    object invoice(std::string_view id) {
        for (auto& d : stored("school_fee_invoices"))
            if (d.at("_id") == value(id)) return d;
        return {};
    }
    object tuition(double amount, object extra = {}) {
        object o{{"type", "sale"},      {"amount", amount},          {"paymentTypeId", "tuition-fees"},
                 {"paymentType", "Tuition Fees"}, {"studentId", "stu1"}, {"studentName", "Tendai Moyo"}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    // Rates are units of the currency for one US dollar: a table entry of 20 makes 20 units worth
    // 1 dollar, and a transaction then carries 1/20 = 0.05.
    void rates(object table) { ok("currencies_update_exchange_rates_cmd", object{{"rates", std::move(table)}}); }
    std::vector<object> audits() { return stored("audit_logs"); }
};

TEST_F(Cashier, ATransactionIsStampedStoredPostedMirroredAndAudited) {
    auto tx = record(object{{"_id", "mine"}, {"orgId", kOtherOrg}, {"type", "sale"}, {"amount", 25},
                            {"description", "Exercise books"}, {"cashierName", "Someone else"}, {"reference", "R-1"}});
    // The sent `_id` was removed and the last key, `reference`, moved into its place. `orgId` and
    // `cashierName` are overwritten where they stood, and the remaining stamps are appended in
    // this order.
    EXPECT_EQ(keys(tx), (std::vector<std::string>{"reference", "orgId", "type", "amount", "description", "cashierName",
                                                 "cashierId", "createdAt", "currency", "exchangeRateToUsd", "rateAsOf",
                                                 "_id"}));
    const auto id = id_of(tx);
    EXPECT_NE(id, "mine");
    EXPECT_EQ(tx.at("orgId"), value(org_));
    EXPECT_EQ(tx.at("cashierId"), value(owner_.id));
    EXPECT_NE(tx.at("cashierName"), "Someone else");
    EXPECT_EQ(tx.at("currency"), "USD");
    EXPECT_EQ(tx.at("exchangeRateToUsd"), 1.0);
    // An ordinary sale gets no flag at all, not a false one.
    EXPECT_FALSE(tx.contains("isSchoolPayment"));
    ASSERT_EQ(stored("cashier_transactions").size(), 1u);
    // The answer is the stored document, stamps and id included, so the page need not read it
    // again.
    EXPECT_EQ(stored("cashier_transactions")[0], tx);

    // The journal entry is found by a reference made of the source, the transaction type and the
    // id; the tests use it to tell one posting from another.
    auto entry = posted("cashier:sale:" + id);
    ASSERT_EQ(entry.size(), 1u);
    // No payment method was sent, and the sale is booked as cash.
    EXPECT_EQ(debit_account(entry[0]), "1000");
    EXPECT_EQ(entry[0].at("memo"), "Exercise books");
    auto pays = stored("payments");
    ASSERT_EQ(pays.size(), 1u);
    // The mirrored payment points back to its transaction through this reference.
    EXPECT_EQ(pays[0].at("sourceRef"), value("cashier:" + id));

    auto logs = audits();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].at("action"), "cashier.create");
    EXPECT_EQ(logs[0].at("resource"), value("cashier_transaction:" + id));
    EXPECT_EQ(logs[0].at("actorId"), value(owner_.id));
    EXPECT_EQ(logs[0].at("module"), "cashier");
    // The audit holds a fixed set of fields rather than the whole transaction, with null for those
    // it lacks, such as the student here.
    EXPECT_EQ(keys(logs[0].at("after")), (std::vector<std::string>{"type", "amount", "description", "paymentType",
                                                                  "accountCategory", "studentName",
                                                                  "isSchoolPayment"}));
    // Sent as the whole number 25, recorded in the audit as a floating-point number.
    EXPECT_EQ(logs[0].at("after").at("amount"), 25.0);
    EXPECT_TRUE(logs[0].at("after").at("studentName").is_null());
}

// The page names neither the books a sale goes into nor who recorded it.
TEST_F(Cashier, ASaleStaysInTheTillsOwnBooksAndNamesItsOwnRecorder) {
    auto other = testing_support::register_owner(app_, session_, "owner@birch.test", "Birch School", "birch-owner-pw");
    // Signs the first owner in again, so the sale below belongs to that organisation while the
    // second one exists beside it.
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    auto tx = record(sale(10, object{{"companyId", other.companyId}, {"recordedBy", other.id}, {"createdBy", "someone"}}));
    // A `companyId` of another organisation is dropped from the document; the one naming the
    // till's own organisation, a few lines down, is kept.
    EXPECT_FALSE(tx.contains("companyId"));
    EXPECT_EQ(tx.at("orgId"), value(org_));
    // Both names of the recorder are overwritten by the signed-in user, whether the page sent a
    // real user's id or plain text.
    EXPECT_EQ(tx.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(tx.at("createdBy"), value(owner_.id));
    EXPECT_EQ(record(sale(5, object{{"companyId", org_}})).at("companyId"), value(org_));

    // Seen from the other side: neither the list, the day's sums nor the mirrored payments of the
    // second organisation show the sale that named it.
    testing_support::sign_in(app_, session_, other.email, other.password);
    EXPECT_TRUE(data("finance_get_cashier_transactions_cmd").as_array().empty());
    EXPECT_EQ(data("finance_get_daily_cash_summary_cmd").at("sales"), 0.0);
    EXPECT_TRUE(data("finance_get_payments_by_org_cmd").as_array().empty());
}

// Each category says how its money comes in: only cash is cash on hand, and the payments list
// names the method used. The trial balance's 1000 holds only the till's cash.
TEST_F(Cashier, EachMethodIsBookedWhereItsMoneyIs) {
    struct Case {
        std::string method;
        double amount;
        std::string mirrored;  // the payment's method
        std::string account;   // the debit of its entry
    } cases[] = {{"cash", 200, "cash", "1000"},
                 {"card", 350, "credit_card", "1010"},
                 {"check", 100, "check", "1010"},
                 {"bank_transfer", 1000, "bank_transfer", "1010"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string id = id_of(record(sale(c.amount, object{{"paymentMethod", c.method}})));
        EXPECT_EQ(debit_account(posted("cashier:sale:" + id).at(0)), c.account);
        // Each sale appends one payment, so the last one belongs to the sale just made. The card
        // is the one method that changes its name on the way.
        EXPECT_EQ(stored("payments").back().at("method"), value(c.mirrored));
    }
    const std::string refund = id_of(record(object{{"type", "refund"}, {"amount", 40}, {"paymentMethod", "bank_transfer"}}));
    // The second line of a refund's entry is its credit: the money leaves the account its method
    // belongs to, here 1010 and not the cash account.
    EXPECT_EQ(posted("cashier:refund:" + refund).at(0).at("lines").at(1).at("accountCode"), "1010");

    // Asks for the trial balance afresh on each call, since the journal is emptied and rebuilt
    // between two uses.
    auto balances = [&] {
        std::map<std::string, double> balance;
        const auto rows = data("accounting_get_trial_balance_cmd");
        for (const auto& row : rows.as_array())
            balance[std::string(row.at("code").as_string())] = row.at("balance").to_number<double>();
        return balance;
    };
    EXPECT_DOUBLE_EQ(balances()["1000"], 200);
    // 1410: card, check and transfer together, less the refund paid by transfer. The cash account
    // stays at the 200 taken in cash.
    EXPECT_DOUBLE_EQ(balances()["1010"], 350 + 100 + 1000 - 40);

    // The back-fill of a store written before the method reached the books posts the same way.
    put("journal_entries", array{});
    // The journal was just emptied, so the balances below can only come from entries rebuilt out
    // of the stored transactions.
    ok("accounting_backfill_cmd");
    EXPECT_DOUBLE_EQ(balances()["1000"], 200);
    EXPECT_DOUBLE_EQ(balances()["1010"], 350 + 100 + 1000 - 40);
}

// Money taken in another currency is in the organisation's currency everywhere it is added: the
// mirrored payment (keeping what was taken beside it), the journal, the payments' figures, the
// cash office and the financial summary, by the rate of the day it was taken.
TEST_F(Cashier, MoneyInAnotherCurrencyIsBookedInTheOrganisationsOwn) {
    rates(object{{"ZAR", 18.5}});
    const auto zar = record(sale(425.5, object{{"currency", "ZAR"}, {"reference", "POP-7049"}}));
    record(sale(10));
    const auto pays = stored("payments");
    ASSERT_EQ(pays.size(), 2u);
    // 425.5 / 18.5 = 23. The mirror holds the converted amount, with the sum handed over and its
    // currency kept beside it.
    EXPECT_DOUBLE_EQ(pays[0].at("amount").as_double(), 23.0);
    EXPECT_EQ(pays[0].at("currency"), "USD");
    EXPECT_EQ(pays[0].at("originalAmount"), 425.5);
    EXPECT_EQ(pays[0].at("originalCurrency"), "ZAR");
    EXPECT_EQ(keys(pays[0])[0], "amount");
    EXPECT_EQ(pays[1].at("currency"), "USD");
    // A sale already in the organisation's currency needs no original amount.
    EXPECT_FALSE(pays[1].contains("originalAmount"));
    EXPECT_DOUBLE_EQ(posted("cashier:sale:" + id_of(zar)).at(0).at("lines").at(0).at("debit").as_double(), 23.0);

    rates(object{{"ZAR", 20}});  // later rates leave what was taken as it was booked
    const auto figures = data("finance_get_payments_by_org_cmd", object{{"limit", 10}}).at("figures");
    // 23 + 10. Converting by the new rate of 20 would give 21.275 for the rand and a total of
    // 31.275.
    EXPECT_DOUBLE_EQ(figures.at("totalPaid").as_double(), 33.0);
    EXPECT_DOUBLE_EQ(figures.at("thisMonth").as_double(), 33.0);
    EXPECT_EQ(figures.at("currency"), "USD");
    const auto till = data("finance_get_cashier_transactions_cmd", object{{"limit", 10}}).at("figures");
    EXPECT_DOUBLE_EQ(till.at("moneyIn").as_double(), 33.0);
    const auto summary = data("finance_get_financial_summary_cmd");
    EXPECT_DOUBLE_EQ(summary.at("cashierRevenue").as_double(), 33.0);
    // Equal to the cashier revenue: the mirrored payments are not added to the total a second
    // time, which would make it 66.
    EXPECT_DOUBLE_EQ(summary.at("totalRevenue").as_double(), 33.0);

    put("journal_entries", array{});
    ok("accounting_backfill_cmd");
    // The rebuilt entry uses the rate kept on the transaction, so it is 23 again although the
    // table now says 20.
    EXPECT_DOUBLE_EQ(posted("cashier:sale:" + id_of(zar)).at(0).at("lines").at(0).at("debit").as_double(), 23.0);
}

// A school takes rand for a while by making it its default currency, then goes back to dollars:
// every figure of the books adds one currency, each entry and mirror converted by the rate of the
// day it was kept, whatever the rates say later.
TEST_F(Cashier, AChangeOfTheDefaultCurrencyNeverMixesCurrencies) {
    rates(object{{"ZAR", 18.5}});
    // Switches the default and the reporting currency together, so new takings and the reports
    // move at the same moment.
    auto keep_books_in = [&](std::string_view code) {
        ok("finance_update_finance_settings_cmd",
           object{{"orgId", org_}, {"settings", object{{"defaultCurrency", code}, {"reportingCurrency", code}}}});
    };
    record(sale(100, object{{"paymentMethod", "cash"}}));
    keep_books_in("ZAR");
    // No currency is sent, so the new default applies: 925 rand, worth 50 dollars at 18.5.
    const auto rand = record(sale(925, object{{"paymentMethod", "cash"}}));
    EXPECT_EQ(rand.at("currency"), "ZAR");
    const auto entry = posted("cashier:sale:" + id_of(rand)).at(0);
    EXPECT_EQ(entry.at("currency"), "ZAR");
    EXPECT_DOUBLE_EQ(entry.at("exchangeRateToUsd").as_double(), 1 / 18.5);
    // The entry stays in rand and carries its own rate to the dollar; converting is left to the
    // reports that add entries up.
    EXPECT_DOUBLE_EQ(entry.at("lines").at(0).at("debit").as_double(), 925.0);
    // The earlier sale's entry remains in dollars after the switch.
    EXPECT_EQ(posted("cashier:sale:" + id_of(stored("cashier_transactions").at(0))).at(0).at("currency"), "USD");

    keep_books_in("USD");
    // Moves the rate before the reports are read. At 20 the 925 rand would be 46.25 dollars and
    // the expected totals 146.25 instead of 150.
    rates(object{{"ZAR", 20}});
    auto cash_on_hand = [&] {
        const auto balance = data("accounting_get_trial_balance_cmd");
        for (const auto& row : balance.as_array())
            if (row.at("code") == "1000") return row.at("balance").to_number<double>();
        // No row for the account reads as an empty till.
        return 0.0;
    };
    EXPECT_DOUBLE_EQ(cash_on_hand(), 150.0);
    const auto statements = data("accounting_get_statements_cmd");
    EXPECT_DOUBLE_EQ(statements.at("incomeStatement").at("netIncome").to_number<double>(), 150.0);
    // The journal holds just these two sales, so income and assets both equal the cash: 100 + 50.
    EXPECT_DOUBLE_EQ(statements.at("balanceSheet").at("assets").to_number<double>(), 150.0);

    const auto receivables = data("finance_get_receivables_cmd", object{{"limit", 10}});
    EXPECT_DOUBLE_EQ(receivables.at("figures").at("paid").as_double(), 150.0);
    std::vector<double> collected;  // both taken in the same second: no order between them
    for (const auto& row : receivables.at("rows").as_array()) collected.push_back(row.at("total").to_number<double>());
    std::ranges::sort(collected);
    EXPECT_EQ(collected, (std::vector<double>{50.0, 100.0}));

    const auto paid = data("finance_get_payments_by_org_cmd", object{{"limit", 10}});
    EXPECT_DOUBLE_EQ(paid.at("figures").at("totalPaid").as_double(), 150.0);
    const auto& mirrors = paid.at("rows").as_array();
    // Looked up by currency, because two payments of the same second have no fixed order.
    const auto mirror = std::ranges::find_if(mirrors, [](const value& p) { return p.at("currency") == "ZAR"; });
    ASSERT_NE(mirror, mirrors.end());
    // Rand was the organisation's own currency when this was taken, so the mirror keeps 925 with
    // its rate, unlike a foreign sum, which is converted before it is mirrored.
    EXPECT_EQ(mirror->at("amount"), 925.0);
    EXPECT_DOUBLE_EQ(mirror->at("exchangeRateToUsd").as_double(), 1 / 18.5);

    // A journal back-filled afresh books the rand by the rate it was taken at.
    put("journal_entries", array{});
    ok("accounting_backfill_cmd");
    // The rebuilt journal gives the same 150, so the back-fill keeps each entry's currency and
    // rate just as direct posting does.
    EXPECT_DOUBLE_EQ(cash_on_hand(), 150.0);
}

TEST_F(Cashier, APayloadThatIsNoObjectIsRefused) {
    // One value each of array, text, number and null; the same message answers them all, and the
    // store gets no transaction.
    for (const value& bad : {value(array{1}), value("sale"), value(12), value(nullptr)}) {
        SCOPED_TRACE(json::to_string(bad));
        EXPECT_EQ(error("finance_create_cashier_transaction_cmd", object{{"data", bad}}), "Invalid transaction payload");
    }
    EXPECT_TRUE(file("cashier_transactions").empty());
}

TEST_F(Cashier, TheCurrencyComesFromThePayloadThenTheSettingsThenUsd) {
    rates(object{{"ZAR", 20}, {"EUR", 0.8}});
    EXPECT_EQ(record(sale(10)).at("currency"), "USD");  // no settings document
    auto lower = record(sale(10, object{{"currency", "zar"}}));
    // The code is stored in the case it was sent, while the rate is found regardless of case: 1 /
    // 20 = 0.05.
    EXPECT_EQ(lower.at("currency"), "zar");
    EXPECT_DOUBLE_EQ(lower.at("exchangeRateToUsd").as_double(), 0.05);

    // Two settings documents for one organisation: the first decides, so the sale below falls back
    // to EUR.
    put("finance_settings", array{object{{"orgId", org_}, {"defaultCurrency", "EUR"}},
                                  object{{"orgId", org_}, {"defaultCurrency", "ZAR"}}});
    auto fallback = record(sale(10, object{{"currency", ""}}));
    EXPECT_EQ(fallback.at("currency"), "EUR");
    // 1 / 0.8 = 1.25.
    EXPECT_DOUBLE_EQ(fallback.at("exchangeRateToUsd").as_double(), 1.25);

    put("finance_settings", array{object{{"orgId", org_}, {"defaultCurrency", ""}}});
    EXPECT_EQ(record(sale(10)).at("currency"), "");
}

// The payment type outranks a false sent by the page, and either its id or its label can mark a
// school payment. Where neither does, the page's own flag is stored as sent, and without one no
// flag is added.
TEST_F(Cashier, TheSchoolPaymentRuleIsTheOneOfThePaymentTypes) {
    struct Case {
        object payload;
        value expected;  // the stored isSchoolPayment, null when absent
    } cases[] = {
        {object{{"isSchoolPayment", false}, {"paymentTypeId", "tuition-fees"}}, true},
        {object{{"paymentTypeId", "misc"}, {"paymentType", "Hostel boarding"}}, true},
        {object{{"paymentTypeId", "general-sale"}, {"paymentType", "General sale"}}, nullptr},
        {object{{"isSchoolPayment", false}, {"paymentTypeId", "general-sale"}}, false},
        {object{{"isSchoolPayment", true}, {"paymentTypeId", "general-sale"}}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.payload));
        auto tx = record(sale(5, c.payload));
        // Looks the key up without failing, so an absent flag reads as null and stays distinct
        // from a stored false.
        const auto* flag = tx.if_contains("isSchoolPayment");
        EXPECT_EQ(flag ? *flag : value(nullptr), c.expected);
    }
    // The flag keeps the place of the false it replaces.
    auto tx = record(object{{"isSchoolPayment", false}, {"paymentTypeId", "tuition-fees"}, {"amount", 1}});
    EXPECT_EQ(keys(tx)[0], "isSchoolPayment");
}

TEST_F(Cashier, ASchoolFeeInASecondCurrencyPaysTheInvoicesInTheSchoolsCurrency) {
    enrol(true);
    rates(object{{"ZAR", 20}});
    auto tx = record(tuition(2400, object{{"currency", "ZAR"}}));  // 120 US dollars
    // tuition() sends no flag; the payment type sets it. Flag and student together bring on the
    // term stamps checked next.
    EXPECT_EQ(tx.at("isSchoolPayment"), true);
    EXPECT_EQ(tx.at("schoolTermId"), value(current.id));
    EXPECT_EQ(tx.at("schoolTermLabel"), value(current.label));
    // The total comes from the class fee in the school's currency, while the transaction's own
    // amount remains 2400 rand.
    EXPECT_DOUBLE_EQ(tx.at("termFeesTotal").as_double(), 400);
    EXPECT_DOUBLE_EQ(tx.at("termFeesPaid").as_double(), 120);  // this payment, converted
    // 400 - 120. The snapshot already takes in the payment it is stored with.
    EXPECT_DOUBLE_EQ(tx.at("termFeesRemaining").as_double(), 280);
    auto k = keys(tx);
    // The term fields are added as one group after the other stamps, with the id last.
    EXPECT_EQ(std::vector<std::string>(k.end() - 6, k.end()),
              (std::vector<std::string>{"schoolTermId", "schoolTermLabel", "termFeesTotal", "termFeesPaid",
                                        "termFeesRemaining", "_id"}));

    // The earliest due invoice first, then the rest of the money on the next.
    EXPECT_EQ(invoice("inv1").at("status"), "paid");
    // The 120 dollars close the invoice of 100 and leave 20 for the one of 300, which is therefore
    // only partly paid. Working with the unconverted 2400 would have closed both.
    EXPECT_DOUBLE_EQ(invoice("inv2").at("paidAmount").as_double(), 20);
    EXPECT_EQ(invoice("inv2").at("status"), "partial");
    // An invoice names the last transaction that paid into it.
    EXPECT_EQ(invoice("inv2").at("lastPaymentId"), value(id_of(tx)));
    // The ledger and the mirror keep the transaction's own amount.
    EXPECT_EQ(posted("cashier:sale:" + id_of(tx)).size(), 1u);
}

TEST_F(Cashier, RefundsTransportAndTextAmountsTakeTheirOwnRoads) {
    enrol(true);
    // A refund: no fee invoice touched, the snapshot without it, the ledger credits cash.
    auto refund = record(tuition(50, object{{"type", "refund"}}));
    // The position is still stamped on a refund, but the 50 is not counted as paid.
    EXPECT_DOUBLE_EQ(refund.at("termFeesPaid").as_double(), 0);
    EXPECT_DOUBLE_EQ(invoice("inv1").at("paidAmount").as_double(), 0);
    auto entry = posted("cashier:refund:" + id_of(refund));
    ASSERT_EQ(entry.size(), 1u);
    // A refund debits 4100 where a sale debits the money account.
    EXPECT_EQ(debit_account(entry[0]), "4100");
    EXPECT_TRUE(stored("payments").empty());  // money paid out is never a received payment

    // Transport does not count toward the term and pays no invoice of it.
    auto bus = record(tuition(100, object{{"paymentTypeId", "transport"}, {"paymentType", "Transport"}}));
    // Transport is a school payment and gets the term stamps, yet its 100 stays out of the fees
    // paid.
    EXPECT_DOUBLE_EQ(bus.at("termFeesPaid").as_double(), 0);
    EXPECT_DOUBLE_EQ(invoice("inv1").at("paidAmount").as_double(), 0);

    // A text amount: stored as sent, reaching neither the ledger nor the invoices.
    const auto before = invoice("inv2");
    // The extra replaces the 0, so the amount arrives as the text "100".
    auto text = record(tuition(0, object{{"amount", "100"}}));
    EXPECT_EQ(text.at("amount"), "100");
    EXPECT_DOUBLE_EQ(text.at("termFeesPaid").as_double(), 0);  // what the invoices hold
    EXPECT_TRUE(posted("cashier:sale:" + id_of(text)).empty());
    EXPECT_EQ(invoice("inv2"), before);
    // The audit does read the number out of the text, although the journal and the invoices left
    // it alone.
    EXPECT_EQ(audits().back().at("after").at("amount"), 100.0);

    // A school payment without a student is flagged, nothing more.
    auto anonymous = record(object{{"paymentTypeId", "tuition-fees"}, {"amount", 30}});
    EXPECT_EQ(anonymous.at("isSchoolPayment"), true);
    // Without `studentId` there is no class and no invoice to look up, so the term fields are left
    // out.
    EXPECT_FALSE(anonymous.contains("schoolTermId"));
    EXPECT_EQ(invoice("inv2"), before);
    // No type: no posting, the audit says sale.
    EXPECT_EQ(journal().size(), 2u);  // the refund and the transport sale
    // The missing type gets its default only in the audit; the journal count above shows that
    // nothing was posted for it.
    EXPECT_EQ(audits().back().at("after").at("type"), "sale");
}

TEST_F(Cashier, EveryCashierIsAuditedUnderOwnId) {
    // Registering leaves the new member signed in, so the sale below is made by the cashier and
    // not by the owner.
    auto member = testing_support::register_member(app_, session_, owner_, "till@school.test", {"cashier"});
    auto tx = record(sale(12));
    auto logs = audits();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].at("actorId"), value(member.id));
    EXPECT_EQ(tx.at("cashierId"), value(member.id));

    // A member with a different role may neither record a transaction nor read the day's summary,
    // and the refused sale leaves the count at one.
    testing_support::register_member(app_, session_, owner_, "books@school.test", {"library"});
    EXPECT_NE(error("finance_create_cashier_transaction_cmd", object{{"data", sale(1)}}), "");
    EXPECT_NE(error("finance_get_daily_cash_summary_cmd"), "");
    EXPECT_EQ(stored("cashier_transactions").size(), 1u);
}

TEST_F(Cashier, AFailingSideEffectIsLoggedAndTheAnswerIsTheStoredTransaction) {
    enrol(true);
    // Overwrites the payments file with text the store cannot open, so that only the mirroring
    // step fails.
    testing_support::write_file(file_of("payments"), "not sealed");
    object tx;
    // Captures the error output around the call, because the failure is reported there and not in
    // the answer.
    auto log = stderr_of([&] { tx = record(tuition(40)); });
    EXPECT_NE(log.find("[finance] cashier payment sync failed: "), std::string::npos) << log;
    EXPECT_EQ(stored("cashier_transactions").back(), tx);
    // The other side effects do not depend on the mirror: the entry is posted, the invoice is paid
    // 40 and the audit is written.
    EXPECT_EQ(posted("cashier:sale:" + id_of(tx)).size(), 1u);
    EXPECT_DOUBLE_EQ(invoice("inv1").at("paidAmount").as_double(), 40);
    EXPECT_EQ(audits().size(), 1u);
}

// A school payment whose student's fee position cannot be read is refused with the store's
// error: stored, it would pay no invoice and show no balance. Other takings go on.
TEST_F(Cashier, ASchoolPaymentIsRefusedWhileTheFeeInvoicesCannotBeRead) {
    enrol(true);
    // This time the broken file is needed before storing, since the term position is stamped on
    // the transaction itself.
    testing_support::write_file(file_of("school_fee_invoices"), "not sealed");
    const auto refused = error("finance_create_cashier_transaction_cmd", object{{"data", tuition(40)}});
    EXPECT_FALSE(refused.empty());
    // The same error as asking for the student's balance directly, so the cause reaches the page
    // unchanged.
    EXPECT_EQ(refused, error("school_get_student_term_fee_balance_cmd", object{{"studentId", "stu1"}}));
    // The refusal comes before the first write: no transaction, no entry, no audit.
    EXPECT_TRUE(stored("cashier_transactions").empty());
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(audits().empty());
    // A sale without a student never needs the invoices and still works with the file broken.
    EXPECT_EQ(record(sale(5)).at("amount"), 5);
}

// Writes transactions straight into the store, because the create command would replace the id,
// the owner and the time these tests depend on.
class CashierLists : public Cashier {
protected:
    // A null time leaves `createdAt` out. Extras are applied last and may replace any default,
    // which is how a document gets another owner or cashier.
    object at(std::string_view id, value created, object extra = {}) {
        object o{{"_id", id}, {"orgId", org_}, {"type", "sale"}, {"amount", 10}, {"cashierId", "u1"}};
        if (!created.is_null()) o["createdAt"] = created;
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    std::vector<std::string> listed(object filters) {
        return field(data("finance_get_cashier_transactions_filtered_cmd", object{{"filters", std::move(filters)}}),
                     "_id");
    }
};

TEST_F(CashierLists, FiltersByCashierAndDayOrTimeNewestFirst) {
    // Pairs on both sides of each month's edge, then the cases with no clear place: no time, an
    // unreadable time, no cashier, another organisation and no organisation.
    put("cashier_transactions",
        array{at("feb28", "2026-02-28T23:59:59.000Z"), at("mar01", "2026-03-01T00:00:00.000Z"),
              at("mar31", "2026-03-31T23:59:59.000Z"), at("apr01", "2026-04-01T00:00:00.000Z"),
              at("undated", nullptr), at("garbled", "March"), at("other", "2026-03-10T00:00:00.000Z", {{"cashierId", "u2"}}),
              at("nobody", "2026-03-11T00:00:00.000Z", {{"cashierId", nullptr}}),
              at("foreign", "2026-03-12T00:00:00.000Z", {{"orgId", kOtherOrg}}),
              object{{"_id", "unowned"}, {"type", "sale"}, {"createdAt", "2026-03-13T00:00:00.000Z"}}});
    // Newest first by the text: an unreadable time sorts as its text does, a missing one last.
    const std::vector<std::string> march{"garbled", "mar31", "nobody", "other", "mar01", "undated"};
    // A bare end date takes in its whole day, a full instant is itself included, and blanks around
    // a date are trimmed. An unreadable bound does not limit, and documents without a readable
    // time pass every window. Asking for u2 also brings the document that names no cashier. The
    // limit cuts after sorting, 0 gives an empty list, and nulls count as not sent.
    struct Case {
        object filters;
        std::vector<std::string> ids;
    } cases[] = {
        {{{"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}}, march},
        {{{"startDate", "  2026-03-01 "}, {"endDate", "2026-03-31T23:59:59.000Z"}}, march},
        {{{"startDate", "March"}, {"endDate", "2026-02-28"}}, {"garbled", "feb28", "undated"}},
        {{{"cashierId", "u2"}}, {"nobody", "other"}},
        {{{"startDate", "2026-03-01"}, {"limit", 2}}, {"garbled", "apr01"}},
        {{{"limit", 0}}, {}},
        {{{"orgId", nullptr}, {"startDate", nullptr}, {"limit", 120}},
         {"garbled", "apr01", "mar31", "nobody", "other", "mar01", "feb28", "undated"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.filters));
        EXPECT_EQ(listed(c.filters), c.ids);
    }
    // The page's whole list: the organisation's own only, never the documents of nobody.
    EXPECT_EQ(field(data("finance_get_cashier_transactions_cmd", object{{"orgId", nullptr}}), "_id").size(), 8u);
    EXPECT_EQ(error("finance_get_cashier_transactions_cmd", object{{"orgId", kOtherOrg}}),
              "Cannot access another organization");
    EXPECT_EQ(error("finance_get_cashier_transactions_filtered_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    // A negative or fractional limit, a cashier id that is not text and filters that are no object
    // are rejected rather than ignored.
    for (const value& bad : {value(object{{"limit", -1}}), value(object{{"limit", 1.5}}), value(object{{"cashierId", 3}}),
                             value("u1")}) {
        SCOPED_TRACE(json::to_string(bad));
        rejected("finance_get_cashier_transactions_filtered_cmd", object{{"filters", bad}});
    }
}

TEST_F(CashierLists, TheDailySummaryAddsTheDaysSignedSumsInOneCurrency) {
    put("finance_settings", array{object{{"orgId", org_}, {"defaultCurrency", "USD"}}});
    // One transaction for each rule of the sums: both edges of the day, signed refunds, a foreign
    // currency with its own rate, a type in the wrong case, a text amount, no time, and owners
    // that must not count.
    put("cashier_transactions",
        array{at("s1", "2026-03-02T00:00:00.000Z", {{"amount", 100}}),
              at("r1", "2026-03-02T10:00:00.000Z", {{"type", "refund"}, {"amount", 30}}),
              at("r2", "2026-03-02T11:00:00.000Z", {{"type", "refund"}, {"amount", -30}}),
              at("d1", "2026-03-02T12:00:00.000Z", {{"type", "deposit"}, {"amount", 40}}),
              at("w1", "2026-03-02T23:59:59.999Z", {{"type", "withdrawal"}, {"amount", 15}}),
              at("zar", "2026-03-02T13:00:00.000Z", {{"amount", 200}, {"currency", "ZAR"}, {"exchangeRateToUsd", 0.05}}),
              at("odd", "2026-03-02T14:00:00.000Z", {{"type", "Sale"}, {"amount", 7}}),
              at("txt", "2026-03-02T15:00:00.000Z", {{"amount", "50"}}),
              at("next", "2026-03-03T00:00:00.000Z", {{"amount", 1000}}),
              at("undated", nullptr, {{"amount", 1}}),
              at("foreign", "2026-03-02T09:00:00.000Z", {{"orgId", kOtherOrg}, {"amount", 500}}),
              object{{"_id", "unowned"}, {"type", "sale"}, {"amount", 900}, {"createdAt", "2026-03-02T09:00:00.000Z"}}});
    auto s = data("finance_get_daily_cash_summary_cmd", object{{"date", "2026-03-02T08:30:00.000Z"}}).as_object();
    EXPECT_EQ(keys(s), (std::vector<std::string>{"date", "openingBalance", "sales", "refunds", "deposits",
                                                "withdrawals", "closingBalance", "transactions"}));
    // The instant asked for is taken back to the start of its day, so 08:30 selects all of 2
    // March.
    EXPECT_EQ(s.at("date"), "2026-03-02T00:00:00.000Z");
    EXPECT_EQ(s.at("openingBalance"), 0.0);
    EXPECT_DOUBLE_EQ(s.at("sales").as_double(), 111);  // 100 + 200 ZAR as 10 + the undated 1
    EXPECT_DOUBLE_EQ(s.at("refunds").as_double(), 0);  // 30 and -30, as stored
    EXPECT_DOUBLE_EQ(s.at("deposits").as_double(), 40);
    EXPECT_DOUBLE_EQ(s.at("withdrawals").as_double(), 15);
    // 111 + 40 - 15, with nothing to subtract for refunds and an opening balance of 0.
    EXPECT_DOUBLE_EQ(s.at("closingBalance").as_double(), 136);
    // Listed in stored order, not newest first. "odd" and "txt" belong to the day and are shown,
    // though neither adds to a sum.
    EXPECT_EQ(field(s.at("transactions"), "_id"),
              (std::vector<std::string>{"s1", "r1", "r2", "d1", "w1", "zar", "odd", "txt", "undated"}));

    auto next = data("finance_get_daily_cash_summary_cmd", object{{"date", "2026-03-03T00:00:00.000Z"}}).as_object();
    // Midnight belongs to the day it starts, so "next" is here and was missing from the day
    // before. The undated one counts on each day asked for.
    EXPECT_EQ(field(next.at("transactions"), "_id"), (std::vector<std::string>{"next", "undated"}));
    // A day without a time of day is no instant: today, where only the undated one counts.
    auto today = data("finance_get_daily_cash_summary_cmd", object{{"date", "2026-03-02"}}).as_object();
    // The whole-number division drops the time of day, 86'400'000 being the milliseconds of a day,
    // and the product is today's midnight in UTC.
    EXPECT_EQ(today.at("date"), value(store_util::ms_to_iso(store_util::now_ms() / 86'400'000 * 86'400'000)));
    EXPECT_EQ(field(today.at("transactions"), "_id"), (std::vector<std::string>{"undated"}));
    EXPECT_DOUBLE_EQ(today.at("closingBalance").as_double(), 1);
    EXPECT_EQ(error("finance_get_daily_cash_summary_cmd", object{{"orgId", kOtherOrg}}),
              "Cannot access another organization");
}

TEST_F(CashierLists, TheCashOfficeAsksForTheNewestPartWithFiguresOverAllThatPass) {
    put("finance_settings", array{object{{"orgId", org_}, {"defaultCurrency", "USD"}}});
    // Sets type and amount on the extras, which at() then lays over its own defaults.
    auto tx = [&](std::string_view id, std::string_view created, std::string_view type, value amount, object extra) {
        extra["type"] = type;
        extra["amount"] = std::move(amount);
        return at(id, value(created), std::move(extra));
    };
    object cash{{"accountCategoryId", "cash"}, {"accountCategory", "Cash"}, {"paymentTypeId", "general-sale"},
                {"paymentType", "General Sale"}};
    object bank{{"accountCategoryId", "bank"}, {"accountCategory", "Bank"}, {"paymentTypeId", "tuition-fees"},
                {"paymentType", "Tuition Fees"}, {"studentName", "Tendai Moyo"}, {"reference", "BT-77"}};
    // The labels overlap on purpose: "z1" has an account category but no payment type, and "w1"
    // has neither, so the two breakdowns further down must differ.
    put("cashier_transactions",
        array{tx("s1", "2026-03-01T08:00:00.000Z", "sale", 100, cash),
              tx("r1", "2026-03-02T08:00:00.000Z", "refund", 20, cash),
              tx("b1", "2026-03-03T08:00:00.000Z", "deposit", 300, bank),
              tx("z1", "2026-03-04T08:00:00.000Z", "sale", 200,
                 object{{"currency", "ZAR"}, {"exchangeRateToUsd", 0.05}, {"accountCategory", "Cash"}}),
              tx("w1", "2026-03-05T08:00:00.000Z", "withdrawal", 15, object{}),
              at("foreign", "2026-03-06T08:00:00.000Z", object{{"orgId", kOtherOrg}, {"amount", 999}})});
    // The limit cuts only the rows; total and figures cover whatever passed the filters. In all,
    // 100 + 300 + 10 came in, the 200 rand counting as 10, and 20 + 15 went out. The dated case
    // passes "r1" and "b1" but shows one row, with 300 in and 20 out. Search ignores case and
    // outer blanks and looks at the student's name and the reference.
    struct Case {
        object args;
        std::vector<std::string> rows;
        int64_t total;
        double in, out;
    } cases[] = {
        {{{"limit", 2}}, {"w1", "z1"}, 5, 410, 35},
        {{{"limit", 10}, {"filters", object{{"type", "sale"}}}}, {"z1", "s1"}, 2, 110, 0},
        {{{"limit", 10}, {"filters", object{{"accountCategoryId", "bank"}}}}, {"b1"}, 1, 300, 0},
        {{{"limit", 10}, {"filters", object{{"paymentTypeId", "general-sale"}}}}, {"r1", "s1"}, 2, 100, 20},
        {{{"limit", 10}, {"search", " tendai "}}, {"b1"}, 1, 300, 0},
        {{{"limit", 10}, {"search", "bt-77"}}, {"b1"}, 1, 300, 0},
        {{{"limit", 1}, {"filters", object{{"startDate", "2026-03-02"}, {"endDate", "2026-03-04T00:00:00.000Z"}}}},
         {"b1"}, 2, 300, 20},
        {{{"limit", 0}}, {}, 5, 410, 35},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        auto window = data("finance_get_cashier_transactions_cmd", c.args).as_object();
        EXPECT_EQ(keys(window), (std::vector<std::string>{"rows", "total", "figures"}));
        EXPECT_EQ(field(window.at("rows"), "_id"), c.rows);
        EXPECT_EQ(window.at("total"), c.total);
        const auto& f = window.at("figures").as_object();
        EXPECT_DOUBLE_EQ(f.at("moneyIn").as_double(), c.in);
        EXPECT_DOUBLE_EQ(f.at("moneyOut").as_double(), c.out);
        EXPECT_EQ(f.at("count"), c.total);
    }
    // The whole office: the signed sums by label, the largest first, "Other" where none is named.
    auto all = data("finance_get_cashier_transactions_cmd", object{{"limit", 1}}).as_object().at("figures").as_object();
    EXPECT_EQ(all.at("currency"), "USD");
    // 410 - 35 = 375, and the average below is that net over the 5 transactions.
    EXPECT_DOUBLE_EQ(all.at("net").as_double(), 375);
    EXPECT_DOUBLE_EQ(all.at("average").as_double(), 75);
    // Each sum arrives as a pair of label and number inside an array, so the order can be compared
    // as well.
    auto sums = [](const value& pairs) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& p : pairs.as_array())
            out.emplace_back(p.as_array()[0].as_string(), p.as_array()[1].to_number<double>());
        return out;
    };
    using Sums = std::vector<std::pair<std::string, double>>;
    // Cash is 100 - 20 + 10 = 90; the withdrawal has no category and makes "Other" negative.
    EXPECT_EQ(sums(all.at("byCategory")), (Sums{{"Bank", 300}, {"Cash", 90}, {"Other", -15}}));
    // "Other" now also takes the rand sale, which has no payment type: 10 - 15 = -5.
    EXPECT_EQ(sums(all.at("byPaymentType")), (Sums{{"Tuition Fees", 300}, {"General Sale", 80}, {"Other", -5}}));
    // Without a limit the page's command answers the list, as before.
    EXPECT_EQ(field(data("finance_get_cashier_transactions_cmd", object{{"search", "tendai"}}), "_id"),
              (std::vector<std::string>{"b1"}));
    // Asking for a window does not get round the check of the organisation.
    EXPECT_EQ(error("finance_get_cashier_transactions_cmd", object{{"orgId", kOtherOrg}, {"limit", 5}}),
              "Cannot access another organization");
    // A filter value of the wrong kind, or filters that are plain text, must be rejected with a
    // message.
    for (const value& bad : {value(object{{"type", 1}}), value("sale")})
        EXPECT_NE(rejected("finance_get_cashier_transactions_cmd", object{{"filters", bad}}), "") << json::to_string(bad);
}

}  // namespace
}  // namespace finance_tests
