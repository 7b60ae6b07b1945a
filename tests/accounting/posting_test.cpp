/*
 * Tests the rules that turn invoices, payments, expenses, payroll and cashier transactions into
 * double-entry journal entries, and the command that lists those entries. The posting tests call
 * the service functions directly and then read the journal back from disk, so they check what was
 * stored and not just what was answered. A source reference yields one entry per organisation, so
 * a test that posts repeatedly needs fresh ids. The listing tests plant hand-made entries instead
 * and go through the command with its argument and access checks.
 */
#include <functional>

#include "accounting/posting.hpp"
#include "accounting/service.hpp"
#include "ledger_fixture.hpp"
#include "store_util/time.hpp"

namespace ledger_tests {
namespace {

namespace acc = accounting::service;
using Post = std::function<Result<void>(const AppState&, std::string_view)>;

class Posting : public LedgerTest {
protected:
    // The organisation's entries with this source reference.
    std::vector<object> with_ref(std::string_view ref, std::string_view org = {}) {
        // at() throws on an entry without sourceRef, so this suits journals filled by the rules,
        // not planted entries that lack the key. An empty org stands for the fixture's own.
        std::vector<object> out;
        for (auto& e : stored("journal_entries", org.empty() ? std::string_view(org_) : org))
            if (e.at("sourceRef") == value(ref)) out.push_back(std::move(e));
        return out;
    }
};

TEST_F(Posting, EachRulePostsItsLinesMemoAndReference) {
    struct Case {
        const char* what;
        Post post;
        const char* ref;
        const char* type;
        const char* id;
        // An optional name follows the title after a dash, and without one the title stands alone.
        // A cashier entry uses its description as the whole memo: none falls back to the type, as
        // in "deposit", while an empty one stays empty.
        std::string memo;
        // The debit line comes first. Of the payment methods tried, the exact texts check and
        // bank_transfer debit Bank; Check, cash and no method debit Cash on hand. An invoice keeps
        // its sign, so -12.5 is stored as a debit of -12.5, but the cashier rule drops it: a
        // deposit of -30 posts 30, and a refund of -50 posts 50 with the accounts swapped.
        array lines;
    };
    // Held as a std::string so that + can join it to the literals in the table; two character
    // pointers cannot be added.
    const std::string dash = kDash;
    const Case cases[] = {
        {"invoice with a customer",
         [](auto& a, auto o) { return acc::try_post_invoice(a, o, "INV-7", 250, "Acme Ltd"); }, "invoice:issued:INV-7",
         "invoice", "INV-7", "Invoice issued" + dash + "Acme Ltd",
         array{line("1100", "Accounts receivable", 250, 0), line("4000", "Sales revenue", 0, 250)}},
        {"invoice without a customer", [](auto& a, auto o) { return acc::try_post_invoice(a, o, "INV-8", -12.5); },
         "invoice:issued:INV-8", "invoice", "INV-8", "Invoice issued",
         array{line("1100", "Accounts receivable", -12.5, 0), line("4000", "Sales revenue", 0, -12.5)}},
        {"payment by check", [](auto& a, auto o) { return acc::try_post_payment(a, o, "p1", 40, "check"); },
         "payment:completed:p1", "payment", "p1", "Payment received",
         array{line("1010", "Bank", 40, 0), line("1100", "Accounts receivable", 0, 40)}},
        {"payment by bank transfer",
         [](auto& a, auto o) { return acc::try_post_payment(a, o, "p2", 40, "bank_transfer"); },
         "payment:completed:p2", "payment", "p2", "Payment received",
         array{line("1010", "Bank", 40, 0), line("1100", "Accounts receivable", 0, 40)}},
        {"payment by Check", [](auto& a, auto o) { return acc::try_post_payment(a, o, "p3", 40, "Check"); },
         "payment:completed:p3", "payment", "p3", "Payment received",
         array{line("1000", "Cash on hand", 40, 0), line("1100", "Accounts receivable", 0, 40)}},
        {"payment in cash", [](auto& a, auto o) { return acc::try_post_payment(a, o, "p4", 40, "cash"); },
         "payment:completed:p4", "payment", "p4", "Payment received",
         array{line("1000", "Cash on hand", 40, 0), line("1100", "Accounts receivable", 0, 40)}},
        {"payment without a method", [](auto& a, auto o) { return acc::try_post_payment(a, o, "p5", 40); },
         "payment:completed:p5", "payment", "p5", "Payment received",
         array{line("1000", "Cash on hand", 40, 0), line("1100", "Accounts receivable", 0, 40)}},
        {"expense with a category", [](auto& a, auto o) { return acc::try_post_expense(a, o, "e1", 75.5, "Rent"); },
         "expense:approved:e1", "expense", "e1", "Expense" + dash + "Rent",
         array{line("5000", "Operating expenses", 75.5, 0), line("2000", "Accounts payable", 0, 75.5)}},
        {"expense of 0 without a category", [](auto& a, auto o) { return acc::try_post_expense(a, o, "e2", 0); },
         "expense:approved:e2", "expense", "e2", "Expense",
         array{line("5000", "Operating expenses", 0, 0), line("2000", "Accounts payable", 0, 0)}},
        {"payroll with a name", [](auto& a, auto o) { return acc::try_post_payroll(a, o, "r1", 900, "Rudo Moyo"); },
         "payroll:accrued:r1", "payroll", "r1", "Payroll" + dash + "Rudo Moyo",
         array{line("5100", "Payroll expense", 900, 0), line("2100", "Payroll payable", 0, 900)}},
        {"payroll without a name", [](auto& a, auto o) { return acc::try_post_payroll(a, o, "r2", 900); },
         "payroll:accrued:r2", "payroll", "r2", "Payroll",
         array{line("5100", "Payroll expense", 900, 0), line("2100", "Payroll payable", 0, 900)}},
        {"cashier sale", [](auto& a, auto o) { return acc::try_post_cashier(a, o, "t1", "sale", 20, "Snacks"); },
         "cashier:sale:t1", "cashier", "t1", "Snacks",
         array{line("1000", "Cash on hand", 20, 0), line("4100", "POS & cashier revenue", 0, 20)}},
        {"cashier deposit of a negative amount",
         [](auto& a, auto o) { return acc::try_post_cashier(a, o, "t2", "deposit", -30); }, "cashier:deposit:t2",
         "cashier", "t2", "deposit",
         array{line("1000", "Cash on hand", 30, 0), line("4100", "POS & cashier revenue", 0, 30)}},
        {"cashier refund", [](auto& a, auto o) { return acc::try_post_cashier(a, o, "t3", "refund", -50); },
         "cashier:refund:t3", "cashier", "t3", "refund",
         array{line("4100", "POS & cashier revenue", 50, 0), line("1000", "Cash on hand", 0, 50)}},
        {"cashier withdrawal with an empty description",
         [](auto& a, auto o) { return acc::try_post_cashier(a, o, "t4", "withdrawal", 5, ""); },
         "cashier:withdrawal:t4", "cashier", "t4", "",
         array{line("4100", "POS & cashier revenue", 5, 0), line("1000", "Cash on hand", 0, 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the call as the lower bound for the entry's date. The times are ISO text of
        // one layout, so comparing the strings compares the times.
        auto before = store_util::iso_now();
        ASSERT_TRUE(c.post(app_, org_));
        auto found = with_ref(c.ref);
        ASSERT_EQ(found.size(), 1u);
        const auto& e = found[0];
        EXPECT_EQ(keys(e), (std::vector<std::string>{"orgId", "date", "memo", "sourceType", "sourceId", "sourceRef",
                                                     "lines", "status", "postedAt", "currency", "exchangeRateToUsd",
                                                     "_id", "createdAt"}));
        EXPECT_EQ(e.at("currency"), "USD");
        EXPECT_EQ(e.at("exchangeRateToUsd"), 1.0);
        EXPECT_EQ(e.at("orgId"), value(org_));
        EXPECT_EQ(e.at("memo"), value(c.memo));
        EXPECT_EQ(e.at("sourceType"), c.type);
        EXPECT_EQ(e.at("sourceId"), c.id);
        EXPECT_EQ(e.at("lines"), value(c.lines));
        EXPECT_EQ(e.at("status"), "posted");
        EXPECT_GE(std::string(e.at("date").as_string()), before);  // the time of posting
        EXPECT_GE(std::string(e.at("postedAt").as_string()), std::string(e.at("date").as_string()));
    }
    // Catches an extra entry posted under some other reference, which the lookup by reference
    // would not show.
    EXPECT_EQ(journal().size(), std::size(cases));
}

// Nothing to post is still success, so the result does not tell a caller whether an entry was
// written. The type is matched by exact text: Sale with a capital posts nothing.
TEST_F(Posting, TheCashierRulePostsNothingForZeroOrAnotherType) {
    ASSERT_TRUE(acc::try_post_cashier(app_, org_, "t1", "sale", 0));
    ASSERT_TRUE(acc::try_post_cashier(app_, org_, "t5", "refund", -0.001));  // zero within the money tolerance
    ASSERT_TRUE(acc::try_post_cashier(app_, org_, "t2", "Sale", 10));
    ASSERT_TRUE(acc::try_post_cashier(app_, org_, "t3", "", 10));
    ASSERT_TRUE(acc::try_post_cashier(app_, org_, "t4", "transfer", 10));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(stored("chart_of_accounts", org_).size(), 10u);  // the rule still seeded
}

// The first posting under a reference wins: later calls succeed, change nothing and drop their own
// amount and memo.
TEST_F(Posting, ASourceReferenceIsPostedOncePerOrganisation) {
    ASSERT_TRUE(acc::try_post_invoice(app_, org_, "INV-1", 100, "First"));
    // The inode shows a write when the store replaces the file with a new one; comparing contents
    // would miss a rewrite of identical data.
    auto node = inode("journal_entries");
    ASSERT_TRUE(acc::try_post_invoice(app_, org_, "INV-1", 999, "Second"));
    EXPECT_EQ(inode("journal_entries"), node);  // nothing written
    auto found = with_ref("invoice:issued:INV-1");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].at("memo"), value(std::string("Invoice issued") + kDash + "First"));
    EXPECT_EQ(found[0].at("lines").at(0).at("debit"), 100.0);

    // post_journal answers the stored entry, whatever the second call passes.
    acc::EntryDraft other{"invoice:issued:INV-1", "invoice", "INV-1", "changed",
                          array{acc::jl("9999", "Elsewhere", 1, 0)}};
    auto again = acc::post_journal(app_, org_, other);
    ASSERT_TRUE(again);
    EXPECT_EQ(value(*again), value(found[0]));

    // Another organisation's entry with that reference is not this one's.
    ASSERT_TRUE(acc::try_post_invoice(app_, kOtherOrg, "INV-1", 5));
    EXPECT_EQ(with_ref("invoice:issued:INV-1").size(), 1u);
    ASSERT_EQ(with_ref("invoice:issued:INV-1", kOtherOrg).size(), 1u);
    EXPECT_EQ(with_ref("invoice:issued:INV-1", kOtherOrg)[0].at("lines").at(0).at("debit"), 5.0);
    EXPECT_EQ(stored("chart_of_accounts", kOtherOrg).size(), 10u);
}

// Posting stays on unless the setting is exactly the boolean false: the text "false", the number 0
// and a missing key all leave it on.
TEST_F(Posting, OnlyTheBooleanFalseSwitchesAutomaticPostingOff) {
    struct Case {
        const char* what;
        value setting;  // null: the key removed
        bool posts;
    };
    const Case cases[] = {{"false", false, false}, {"the text false", "false", true}, {"0", 0, true},
                          {"missing", nullptr, true},  {"true", true, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_auto_post(c.setting);
        if (c.setting.is_null()) {
            // set_auto_post has just stored a null, and for this case the key itself has to go.
            // Taking the first document relies on this organisation's settings being first in the
            // file.
            auto docs = file("accounting_settings");
            docs[0].as_object().erase("autoPostFromOps");
            put("accounting_settings", docs);
        }
        EXPECT_EQ(acc::auto_post_enabled(app_, org_), c.posts);
        // A fresh id per case, as a reference posted in an earlier case would be found again and
        // add nothing. The five rules can share it because their references begin differently:
        // invoice:issued:x0, payment:completed:x0 and so on.
        std::string id = "x" + std::to_string(n++);
        ASSERT_TRUE(acc::try_post_invoice(app_, org_, id, 1));
        ASSERT_TRUE(acc::try_post_payment(app_, org_, id, 1));
        ASSERT_TRUE(acc::try_post_expense(app_, org_, id, 1));
        ASSERT_TRUE(acc::try_post_payroll(app_, org_, id, 1));
        ASSERT_TRUE(acc::try_post_cashier(app_, org_, id, "sale", 1));
        size_t posted = 0;
        for (const auto& e : journal())
            if (e.at("sourceId") == value(id)) ++posted;
        EXPECT_EQ(posted, c.posts ? 5u : 0u);
    }
}

TEST_F(Posting, AmountsAreRoundedToCentsAndStoredAsFloatingPoint) {
    // Halves go away from zero: 0.125 is exact in binary, becomes 12.5 cents and then 13, and its
    // negative becomes -13. 10.006 is 1000.6 cents, which gives 1001.
    EXPECT_EQ(acc::round_cents(0.125), 0.13);
    EXPECT_EQ(acc::round_cents(-0.125), -0.13);
    EXPECT_EQ(acc::round_cents(10.006), 10.01);
    // Compared as text, because the amounts must be written with a decimal point even though whole
    // numbers were passed in.
    EXPECT_EQ(json::to_string(acc::jl("1000", "Cash on hand", 100, 0)),
              R"({"accountCode":"1000","accountName":"Cash on hand","debit":100.0,"credit":0.0})");
    ASSERT_TRUE(acc::try_post_expense(app_, org_, "e1", 0.125));
    EXPECT_EQ(journal()[0].at("lines"), value(array{line("5000", "Operating expenses", 0.13, 0),
                                                      line("2000", "Accounts payable", 0, 0.13)}));
}

TEST_F(Posting, AFailedWriteIsTheRulesResultAndNeverAThrow) {
    // Stores the settings while writing still works, so that seeding them is not the write that
    // fails.
    data("accounting_get_settings_cmd");
    testing_support::Unwritable lock(app_.db_dir());
    if (!lock.ok()) GTEST_SKIP() << "the file system cannot refuse writes";
    auto r = acc::try_post_invoice(app_, org_, "INV-1", 10);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_FALSE(acc::post_journal(app_, org_, acc::invoice_entry("INV-2", 1, std::nullopt)));
    EXPECT_TRUE(journal().empty());
}

TEST_F(Posting, EachNewEntryQueuesOneChange) {
    // The settings are stored before sync is switched on, which keeps that write out of the queue
    // counted below.
    data("accounting_get_settings_cmd");
    enable_sync();
    ASSERT_TRUE(acc::try_post_payment(app_, org_, "p1", 10));
    // Repeats the reference p1, so no entry is added and no second change is queued.
    ASSERT_TRUE(acc::try_post_payment(app_, org_, "p1", 10));
    auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("collection"), "journal_entries");
    EXPECT_EQ(items[0].at("payload"), value(journal()[0]));
}

// ---- the journal listing ----------------------------------------------------------------------

class JournalListing : public LedgerTest {
protected:
    // A null time leaves postedAt out altogether. Any other value is stored as given, so a number
    // can stand where text belongs.
    static object entry(std::string_view memo, value posted_at, std::string_view status = "posted") {
        object e{{"memo", memo}, {"status", status}};
        if (!posted_at.is_null()) e["postedAt"] = posted_at;
        return e;
    }
    // Replaces the whole journal and gives each entry the fixture's organisation, so another
    // organisation's entries must be added afterwards.
    void plant(array entries) {
        for (auto& e : entries) e.as_object()["orgId"] = org_;
        put("journal_entries", std::move(entries));
    }
    value list(value args = object{}) { return data("accounting_get_journal_entries_cmd", args); }
};

// Equal times keep their stored order, new before tie. An entry whose postedAt is absent or is the
// number 5 goes last, again in stored order, and the draft and the other organisation's entry are
// left out.
TEST_F(JournalListing, PostedEntriesNewestFirstWithoutATimeLast) {
    plant(array{entry("old", "2026-01-01T00:00:00.000Z"), entry("none", nullptr),
                entry("draft", "2026-06-01T00:00:00.000Z", "draft"), entry("new", "2026-03-01T00:00:00.000Z"),
                entry("number", 5), entry("tie", "2026-03-01T00:00:00.000Z")});
    auto other = file("journal_entries");
    other.push_back(object{{"memo", "theirs"}, {"status", "posted"}, {"orgId", kOtherOrg}});
    put("journal_entries", other);
    EXPECT_EQ(field(list().as_array(), "memo"), (std::vector<std::string>{"new", "tie", "old", "none", "number"}));
    // The limit cuts after sorting, so 2 gives the two newest and not the first two in the file. 0
    // is a real limit and gives an empty list, while null counts as no limit sent.
    EXPECT_EQ(field(list(object{{"limit", 2}}).as_array(), "memo"), (std::vector<std::string>{"new", "tie"}));
    EXPECT_TRUE(list(object{{"limit", 0}}).as_array().empty());
    EXPECT_EQ(list(object{{"orgId", org_}, {"limit", nullptr}}).as_array().size(), 5u);
    EXPECT_TRUE(file("chart_of_accounts").empty());  // the listing does not seed
}

TEST_F(JournalListing, AtMostAHundredByDefault) {
    array entries;
    // The entries lie one second apart, so their order is certain. With 101 of them and a page of
    // 100, entry 0, the oldest, is the one dropped.
    for (int i = 0; i < 101; ++i) entries.push_back(entry(std::to_string(i), value(store_util::ms_to_iso(i * 1000))));
    plant(std::move(entries));
    auto page = list();
    ASSERT_EQ(page.as_array().size(), 100u);
    EXPECT_EQ(page.as_array()[0].at("memo"), "100");
    EXPECT_EQ(page.as_array()[99].at("memo"), "1");
}

// A limit of -1 or the text "5" is refused, not clamped or converted. Naming another organisation
// is refused even to a signed-in owner.
TEST_F(JournalListing, ArgumentsAndAccess) {
    EXPECT_EQ(rejected("accounting_get_journal_entries_cmd", object{{"limit", -1}}),
              "invalid args `limit` for command `accounting_get_journal_entries_cmd`: invalid value: integer `-1`, "
              "expected u64");
    EXPECT_EQ(rejected("accounting_get_journal_entries_cmd", object{{"limit", "5"}}),
              "invalid args `limit` for command `accounting_get_journal_entries_cmd`: invalid type: string \"5\", "
              "expected u64");
    EXPECT_EQ(error("accounting_get_journal_entries_cmd", object{{"orgId", kOtherOrg}}), "Forbidden");
    ok("auth_logout");
    EXPECT_EQ(error("accounting_get_journal_entries_cmd"), "Not signed in");
}

}  // namespace
}  // namespace ledger_tests
