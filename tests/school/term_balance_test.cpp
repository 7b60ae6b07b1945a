// The school payment rules and a student's term fee balance, worked on planted documents.
#include <gtest/gtest.h>

#include <algorithm>

#include "json/writer.hpp"
#include "school/school_term.hpp"
#include "store_util/time.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
using boost::json::array;
using boost::json::object;
using boost::json::value;
using namespace school::school_term;

// The parse result is dereferenced unchecked, so the text must be a valid ISO time; the malformed
// dates in the tests go into documents, never through here. The result is in milliseconds.
int64_t at(std::string_view iso) { return *store_util::parse_iso_ms(iso); }
// Any day inside a term will do: "2026-02-15" becomes noon UTC of that day and gives the term with
// id 2026-T1.
SchoolTerm term_of(std::string_view date) { return default_term_for_structure("terms", at(std::string(date) + "T12:00:00Z")); }

// The cases live beside the rule table, so the web interface's tests check the same ones.
js::object shared_cases() {
    auto file = testing_support::repository_file("web/data/school-payments.cases.json");
    return js::parse(testing_support::read_file(file)).as_object();
}

// A missing key, null or a value that isn't a string gives nullopt, while an empty string gives an
// empty view. The view points into o, so it must not outlive it.
std::optional<std::string_view> opt(const js::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_string());
}

TEST(SchoolPayments, PaymentTypesFollowTheSharedCases) {
    // auto takes an array of its own here. The object shared_cases returns is gone at the end of
    // this statement, so a reference into it would dangle.
    auto cases = shared_cases().at("paymentTypes").as_array();
    // Without this an emptied list of cases would pass, as the loop would check nothing.
    ASSERT_GT(cases.size(), 5u);
    for (const auto& v : cases) {
        const auto& c = v.as_object();
        SCOPED_TRACE(std::string(c.at("name").as_string()));
        EXPECT_EQ(is_school_payment_type(opt(c, "typeId"), opt(c, "typeName")), c.at("school").as_bool());
        object tx;
        // The keys are set only when the case has them, so an absent type is tested as a missing
        // field and not as null or empty text.
        if (auto id = opt(c, "typeId")) tx["paymentTypeId"] = *id;
        if (auto name = opt(c, "typeName")) tx["paymentType"] = *name;
        EXPECT_EQ(school_payment_counts_for_term_balance(tx), c.at("countsForTermBalance").as_bool());
        EXPECT_EQ(payment_bucket(tx), c.at("bucket").as_string());
    }
}

TEST(SchoolPayments, TermsFollowTheSharedCases) {
    auto cases = shared_cases().at("terms").as_array();
    ASSERT_GT(cases.size(), 5u);
    for (const auto& v : cases) {
        const auto& c = v.as_object();
        SCOPED_TRACE(std::string(c.at("name").as_string()));
        // The case gives any day of the term it asks about, and term_of finds the term around it.
        EXPECT_EQ(transaction_in_term(c.at("tx").as_object(), term_of(c.at("termDate").as_string())),
                  c.at("inTerm").as_bool());
    }
}

// What a later term may hold is found among the transactions transaction_may_be_in_term_from
// gives: never one that a term beginning then or later holds is left out.
TEST(SchoolPayments, ALaterTermsTransactionsAreAmongThoseThatMayBeInIt) {
    std::vector<object> txs;
    // Held in a local because the loop below walks an array inside it.
    const auto shared = shared_cases();
    for (const auto& v : shared.at("terms").as_array()) txs.push_back(v.at("tx").as_object());
    // Every mix of 5 dates, 7 labels and 6 ids gives 210 transactions. The dates include the last
    // second before 1 September 2025 and its first instant, the edge that one of the start dates
    // below uses.
    for (const char* created : {"2025-03-01T10:00:00.000Z", "2025-08-31T23:59:59.000Z", "2025-09-01T00:00:00.000Z",
                                "2026-02-01T09:00:00.000Z", "garbage"})
        for (const char* label : {"", "Term 1 2025", "Term 3 2025", "T1 2026", "term 2", "Term 3 fees", "Fees 2027"})
            for (const char* id : {"", "2025-T3", "2026-T1", "2024-T3", "651f00000000000000000000", "2027-X2"}) {
                object tx{{"isSchoolPayment", true}, {"createdAt", created}};
                // Empty text in the lists stands for leaving the field out; it is never stored as
                // an empty label or id.
                if (*label) tx["schoolTermLabel"] = label;
                if (*id) tx["schoolTermId"] = id;
                txs.push_back(std::move(tx));
            }
    // 2025-07-15 falls inside a term. The term around it began earlier, so the startMs test below
    // skips it and only the terms after it are checked.
    for (const char* from_date : {"2025-05-01", "2025-09-01", "2025-07-15", "2026-01-01"}) {
        const int64_t from = at(std::string(from_date) + "T00:00:00Z");
        for (const auto& tx : txs) {
            const bool may = transaction_may_be_in_term_from(json::doc::Object::of(tx), "terms", from);
            // Twelve probes 120 days apart, from January 2024 to August 2027. A term of four
            // calendar months has at least 120 days, so none in between is stepped over. The
            // counter is int64_t because the last offset, 44 * 30 days, is about 1.14e11 ms and
            // would overflow 32 bits.
            for (int64_t month = 0; month < 48; month += 4) {
                const auto term = default_term_for_structure("terms", at("2024-01-15T00:00:00Z") + month * 30 * 86'400'000);
                // The check runs one way only: the filter may let through a transaction that no
                // later term holds, but may not drop one that a later term does hold.
                if (term.startMs >= from && transaction_in_term(tx, term)) {
                    EXPECT_TRUE(may) << from_date << " " << term.id << " " << json::to_string(tx);
                }
            }
        }
    }
    // Paid before, and naming no later term.
    const int64_t from = at("2025-09-01T00:00:00Z");
    // A filter that said yes to everything would pass the loop above, so these must be refused.
    // The last one's id names no term, which leaves its March creation date to decide.
    for (const auto& tx : {object{{"createdAt", "2025-03-01T10:00:00.000Z"}, {"schoolTermLabel", "Term 1 2025"}},
                           object{{"createdAt", "2025-03-01T10:00:00.000Z"}, {"schoolTermLabel", "Term 2"}},
                           object{{"createdAt", "2025-03-01T10:00:00.000Z"}, {"schoolTermId", "2025-T1"}},
                           object{{"createdAt", "2024-11-01T10:00:00.000Z"}, {"schoolTermLabel", "Term 3 fees"}},
                           object{{"createdAt", "2025-03-01T10:00:00.000Z"}, {"schoolTermId", "651f00000000000000000000"}}})
        EXPECT_FALSE(transaction_may_be_in_term_from(json::doc::Object::of(tx), "terms", from)) << json::to_string(tx);
    // "Term 3" without a year stays possible for a payment made in March 2025, unlike "Term 3
    // fees" from November 2024 above. Without a creation date even a label of an earlier term is
    // kept, and a payment created exactly at the start counts.
    for (const auto& tx : {object{{"createdAt", "2025-03-01T10:00:00.000Z"}, {"schoolTermLabel", "Term 3 2025"}},
                           object{{"createdAt", "2025-03-01T10:00:00.000Z"}, {"schoolTermLabel", "Term 3"}},
                           object{{"createdAt", "2025-03-01T10:00:00.000Z"}, {"schoolTermId", "2026-T1"}},
                           object{{"schoolTermLabel", "Term 1 2025"}}, object{{"createdAt", "2025-09-01T00:00:00.000Z"}}})
        EXPECT_TRUE(transaction_may_be_in_term_from(json::doc::Object::of(tx), "terms", from)) << json::to_string(tx);
}

TEST(SchoolPayments, TransactionTermFallsBackToCreationThenTheFlag) {
    const auto t1 = term_of("2026-02-15");
    // With no id, label or date, the flag alone places the payment in whichever term is asked
    // about.
    EXPECT_TRUE(transaction_in_term(object{{"isSchoolPayment", true}}, t1));
    EXPECT_FALSE(transaction_in_term(object{{"isSchoolPayment", false}}, t1));
    // Only the boolean true counts as the flag, not the text "true".
    EXPECT_FALSE(transaction_in_term(object{{"isSchoolPayment", "true"}}, t1));
    // The epoch itself counts as no date.
    EXPECT_TRUE(transaction_in_term(object{{"createdAt", "1970-01-01T00:00:00Z"}, {"isSchoolPayment", true}}, t1));
    // A date that can't be parsed is treated like a missing one, so the flag decides.
    EXPECT_TRUE(transaction_in_term(object{{"createdAt", "garbage"}, {"isSchoolPayment", true}}, t1));
    // A label holds the term's short label and its year.
    EXPECT_TRUE(transaction_in_term(object{{"schoolTermLabel", "Fees T1 2026"}}, t1));
    EXPECT_TRUE(transaction_in_term(object{{"schoolTermLabel", "paid for term 1, 2026"}}, t1));
    // Neither the label nor the June creation date fits the first term, so nothing places it
    // there.
    EXPECT_FALSE(transaction_in_term(object{{"schoolTermLabel", "term 2, 2026"}, {"createdAt", "2026-06-01T00:00:00Z"}}, t1));
}

TEST(SchoolPayments, InvoiceTermByIdLabelDueDateThenCreation) {
    const auto t1 = term_of("2026-02-15");
    const auto t3 = term_of("2026-10-15");
    // The id matches no term, so the label has to decide. There are no dates to fall back on,
    // which is why the third term refuses it.
    object by_label{{"termId", "old-id"}, {"termLabel", "Term 1 \u00b7 Jan\u2013Apr 2026"}};
    EXPECT_TRUE(invoice_in_term(by_label, t1));
    EXPECT_FALSE(invoice_in_term(by_label, t3));
    // Due in March and created in September, so this one invoice belongs to both terms.
    object due{{"dueDate", "2026-03-01"}, {"createdAt", "2026-09-20T00:00:00Z"}};
    EXPECT_TRUE(invoice_in_term(due, t1));
    EXPECT_TRUE(invoice_in_term(due, t3));  // a due date outside the term leaves it to the creation date
    EXPECT_TRUE(invoice_in_term(object{{"dueDate", "2026-03-01T10:00:00Z"}}, t1));
    // The epoch counts as no date here too, but an invoice has no flag to fall back on, so it is
    // in no term.
    EXPECT_FALSE(invoice_in_term(object{{"createdAt", "1970-01-01T00:00:00Z"}}, t1));
    EXPECT_FALSE(invoice_in_term(object{}, t1));
    // Another year's term never counts, whatever its dates say.
    EXPECT_FALSE(invoice_in_term(object{{"termId", "2025-T1"}, {"dueDate", "2026-03-01"}}, t1));
    // The label names 2025, and that outweighs a creation date inside the term.
    EXPECT_FALSE(invoice_in_term(object{{"termLabel", "Term 1 \u00b7 Jan\u2013Apr 2025"}, {"createdAt", "2026-02-01T00:00:00Z"}}, t1));
}

// The term's invoices are looked for through the indexes of their term, label and dates: every
// invoice invoice_in_term places in a term is among them, whatever form its texts take, and the
// invoices dated far from the term are not.
TEST(SchoolPayments, TheInvoicesATermMayHoldAreEveryOneOfItsInvoices) {
    // Text order and time order part ways here: " 2026-03-01" sorts before any digit, and
    // "2026-3-1" sorts after "2026-12-31". An hour of 99 on 31 December, if carried over, lands on
    // 4 January. A plain text range over the term's dates could miss such invoices.
    const std::string dates[] = {"2026-03-01", "2026-3-1", " 2026-03-01", "2026-03-01T10:00:00Z", "2025-12-31T99:00:00Z",
                                 "2026-05-03T-9:-9:-9Z", "2026-04-30", "2026-05-01T00:00:00Z", "2026-13-01",
                                 "garbage", "", "2026-01-01 00:00:00", "+026-02-01T00:00:00Z", "2027-02-01"};
    array docs;
    for (const auto& date : dates) {
        docs.push_back(object{{"dueDate", date}});
        docs.push_back(object{{"createdAt", date}});
        // The due date in 2030 lies outside every term tried below, so only the creation date can
        // place this invoice.
        docs.push_back(object{{"dueDate", "2030-01-01"}, {"createdAt", date}});
    }
    // Again due in 2030, so only the id or label can place these in a term.
    for (const auto& [key, text] : {std::pair{"termId", "2026-T1"}, {"termLabel", "Fees T1 2026"},
                                    {"termLabel", "Term 1 \u00b7 Jan\u2013Apr 2026"}, {"termLabel", "T1 2025"},
                                    {"termId", "2025-T1"}})
        docs.push_back(object{{key, text}, {"dueDate", "2030-01-01"}});
    // These two hold wrapped ids and a number where text is usual. The lookup must agree with
    // invoice_in_term on them, however that judges them.
    docs.push_back(object{{"termId", object{{"$oid", "2026-T1"}}}});
    docs.push_back(object{{"dueDate", object{{"$oid", "2026-03-01"}}}, {"createdAt", 20260301}});
    const json::doc::List list(docs);
    for (const char* day : {"2026-02-15", "2026-06-15", "2026-10-15", "2025-10-15", "2027-02-15"}) {
        SCOPED_TRACE(day);
        const auto term = term_of(day);
        const auto found = invoices_maybe_in_term(list, term);
        // The lookup gives positions in the list, and binary_search below is only valid on
        // ascending ones.
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
        // Extra candidates are allowed; only a missing one fails.
        for (size_t i = 0; i < list.size(); ++i)
            if (invoice_in_term(list[i].get_object(), term)) {
                EXPECT_TRUE(std::binary_search(found.begin(), found.end(), i)) << json::to_string(docs[i]);
            }
    }
    // The first term's looks at none of the invoices due in 2030 and created in 2027.
    const auto found = invoices_maybe_in_term(list, term_of("2026-02-15"));
    // The invoice is found by its value, which comes from the last entry of dates. If that entry
    // changes, this text must change with it, or no document matches and nothing is checked.
    for (size_t i = 0; i < list.size(); ++i)
        if (docs[i] == value(object{{"dueDate", "2030-01-01"}, {"createdAt", "2027-02-01"}})) {
            EXPECT_FALSE(std::binary_search(found.begin(), found.end(), i));
        }
}

// ---- balances ----------------------------------------------------------------------------------

class Balances : public ::testing::Test {
protected:
    const SchoolTerm t1 = term_of("2026-02-15");
    // Rates are units per US dollar, so 18 ZAR or 0.9 EUR equal 1 USD.
    const school::common::SchoolCurrency usd{"USD", {{"USD", 1.0}, {"ZAR", 18.0}, {"EUR", 0.9}}};

    // By default this payment counts towards t1 for student s1. Each test changes one or two
    // fields through extra, which overwrites a field of the same name or adds a new one.
    static object pay(double amount, object extra = {}) {
        object o{{"_id", "tx"}, {"studentId", "s1"}, {"isSchoolPayment", true}, {"type", "sale"}, {"amount", amount},
                 {"schoolTermId", "2026-T1"}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    StudentTermFeeBalance from_cashier(const array& txs, double fees, double extra = 0,
                                       std::optional<std::string_view> exclude = std::nullopt) {
        // The list points into txs, so the array must live until the balance is worked out. A
        // temporary passed by the caller does.
        std::vector<const object*> list;
        for (const auto& v : txs) list.push_back(&v.as_object());
        return compute_term_fee_balance(list, "s1", t1, fees, extra, exclude, {}, usd);
    }
    std::optional<StudentTermFeeBalance> from_invoices(const array& invoices, double extra = 0) {
        std::vector<const object*> list;
        for (const auto& v : invoices) list.push_back(&v.as_object());
        return balance_from_invoices(list, "s1", t1, extra, {"Grade 1", std::nullopt, "ST1"});
    }
};

TEST_F(Balances, CashierPaymentsCountWhenTheyAreTheStudentsSchoolFeesOfTheTerm) {
    // Each 500 has its own reason to be left out, so a wrongly counted one shows in the sum. What
    // remains is 100 + 40 - 10 = 130, and 400 - 130 leaves 270. A null flag is not made good by a
    // tuition type id, and an amount given as text adds nothing.
    array txs{pay(100),
              pay(40, object{{"type", "deposit"}, {"studentId", object{{"$oid", "s1"}}}}),
              pay(-10, object{{"type", "refund"}}),  // counted by its absolute value, subtracted
              pay(500, object{{"paymentTypeId", "transport"}}),
              pay(500, object{{"paymentType", "School uniform"}}),
              pay(500, object{{"isSchoolPayment", nullptr}, {"paymentTypeId", "tuition-fees"}}),
              pay(500, object{{"studentId", "s2"}}),
              pay(500, object{{"schoolTermId", "2025-T1"}}),
              pay(500, object{{"_id", "skip-me"}}),
              pay(500, object{{"amount", "500"}})};
    auto b = from_cashier(txs, 400, 0, "skip-me");
    EXPECT_EQ(b.paidThisTerm, 130.0);
    EXPECT_EQ(b.remainingBalance, 270.0);
    // 130 of 400 is 32.5 percent, rounded up at the half.
    EXPECT_EQ(b.percentPaid, 33);
    EXPECT_FALSE(b.fromInvoices);
    EXPECT_TRUE(b.hasClassFees);
    // Refunds beyond the payments never make the paid amount negative.
    auto net = from_cashier(array{pay(30), pay(50, object{{"type", "withdrawal"}})}, 400, 25);
    // 30 - 50 is held at 0 before the extra 25 is added; clamping after the addition would give 5.
    EXPECT_EQ(net.paidThisTerm, 25.0);
}

TEST_F(Balances, FiguresRoundAndClamp) {
    struct Case {
        double fees, paid;
        double remaining;
        int64_t percent;
        bool has_fees;
    };
    // 2 of 3 is 66.7, so 67 percent, and 1 of 8 is 12.5, so 13. Paying 150 of 100 stops at 100
    // percent with nothing remaining. Zero or negative fees count as no class fees and give 0
    // percent, with no division by zero.
    const Case cases[] = {{3, 2, 1, 67, true},   {8, 1, 7, 13, true},   {100, 150, 0, 100, true},
                          {0, 50, 0, 0, false},  {-5, 50, 0, 0, false}, {200, 0, 200, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fees) + " " + std::to_string(c.paid));
        // The paid amount goes in as the extra, without transactions, so only the arithmetic is
        // under test.
        auto b = from_cashier(array{}, c.fees, c.paid);
        EXPECT_EQ(b.feesPerTerm, std::max(c.fees, 0.0));
        // The paid amount itself is not cut down to the fees: 150 stays 150.
        EXPECT_EQ(b.paidThisTerm, c.paid);
        EXPECT_EQ(b.remainingBalance, c.remaining);
        EXPECT_EQ(b.percentPaid, c.percent);
        EXPECT_EQ(b.hasClassFees, c.has_fees);
    }
}

TEST_F(Balances, PaymentsInAnotherCurrencyCountInTheSchoolsCurrency) {
    const school::common::SchoolCurrency zar{"ZAR", {{"USD", 1.0}, {"ZAR", 18.0}, {"EUR", 0.9}}};
    // 10 USD times 18 is 180 ZAR, and 9 EUR / 0.9 is 10 USD, so 180 again. The lower-case code is
    // recognised and its 100 is taken as it is.
    array txs{pay(10, object{{"currency", "USD"}, {"exchangeRateToUsd", 1.0}}),
              pay(9, object{{"currency", "EUR"}}),  // no rate of its own: the table's
              pay(100, object{{"currency", "zar"}}),
              pay(50)};  // no currency: the school's own
    std::vector<const object*> list;
    for (const auto& v : txs) list.push_back(&v.as_object());
    // Called directly because from_cashier always works in the fixture's USD.
    auto b = compute_term_fee_balance(list, "s1", t1, 1000, 0, std::nullopt, {}, zar);
    EXPECT_NEAR(b.paidThisTerm, 180 + 180 + 100 + 50, 1e-9);
}

TEST_F(Balances, InvoicesOfTheTermFirstThenTheStudentsOpenInvoicesOfTheYear) {
    auto inv = [](std::string_view status, double amount, double paid, object extra = {}) {
        object o{{"studentId", "s1"}, {"status", status}, {"amount", amount}, {"paidAmount", paid}, {"termId", "2026-T1"}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    };
    // Fees are 300 + 200; the cancelled invoice and the other student's are left out. Paid is 300
    // from the invoices plus the extra 50, so 350 of 500 is 70 percent.
    auto b = from_invoices(array{inv("paid", 300, 300), inv("pending", 200, 0), inv("cancelled", 1000, 0),
                                 inv("pending", 999, 0, object{{"studentId", "s2"}})},
                           50);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->feesPerTerm, 500.0);
    EXPECT_EQ(b->paidThisTerm, 350.0);
    EXPECT_EQ(b->remainingBalance, 150.0);
    EXPECT_EQ(b->percentPaid, 70);
    EXPECT_TRUE(b->fromInvoices);
    // The exact text fixes the order of the keys and the number forms: amounts are written as
    // 500.0, the percentage as a whole number. The detail passed as nullopt leaves no key behind.
    EXPECT_EQ(json::to_string(b->to_json()),
              "{\"termId\":\"2026-T1\",\"termLabel\":\"Term 1 \u00b7 Jan\u2013Apr 2026\",\"termShortLabel\":\"T1 2026\","
              "\"feesPerTerm\":500.0,\"paidThisTerm\":350.0,\"remainingBalance\":150.0,\"percentPaid\":70,"
              "\"className\":\"Grade 1\",\"studentNumber\":\"ST1\",\"hasClassFees\":true,\"fromInvoices\":true}");

    // Only cancelled invoices this term: the student's open and paid invoices of the year.
    auto fallback = from_invoices(array{inv("cancelled", 100, 0), inv("partial", 80, 20, object{{"termId", "2026-T2"}}),
                                        inv("overdue", 70, 0, object{{"termId", "2025-T3"}}),
                                        inv("pending", 60, 0, object{{"termId", nullptr}, {"createdAt", "2025-10-01T00:00:00Z"}}),
                                        inv("Pending", 50, 0, object{{"termId", "2026-T3"}})});
    ASSERT_TRUE(fallback);
    // Only the partial invoice of 2026-T2 is left. Two others belong to 2025, one by its id and
    // one by its creation date, and "Pending" with a capital is not taken as an open status.
    EXPECT_EQ(fallback->feesPerTerm, 80.0);
    EXPECT_EQ(fallback->paidThisTerm, 20.0);
    // When the fallback finds nothing either, there is no balance at all, rather than one of
    // zeros.
    EXPECT_FALSE(from_invoices(array{inv("cancelled", 100, 0), inv("overdue", 70, 0, object{{"termId", "2025-T1"}})}));
    EXPECT_FALSE(from_invoices(array{}));
}

}  // namespace
