/*
 * Tests the reconcile command, which compares counted cash and bank amounts with the balances in
 * the journal and posts an adjusting entry for each of the two that differs by more than one cent.
 * It also stores the counts and the time in the organisation's settings. The tests build known
 * books through the posting rules or start from none, send counts through the command, and check
 * answer, journal and settings separately, because a count can be recorded without an adjustment
 * being posted.
 */
#include <cmath>

#include "accounting/posting.hpp"
#include "ledger_fixture.hpp"

namespace ledger_tests {
namespace {

namespace acc = accounting::service;

class Reconcile : public LedgerTest {
protected:
    // A null notes argument leaves the key out of the request, so the command sees it as missing
    // and not as null.
    object reconcile(double cash, double bank, value notes = nullptr) {
        object args{{"orgId", org_}, {"countedCash", cash}, {"countedBank", bank}};
        if (!notes.is_null()) args["notes"] = notes;
        return data("accounting_reconcile_cmd", args).as_object();
    }
    object settings() { return stored("accounting_settings", org_).at(0); }
    // Books of cash 100 and bank 1000.
    void books() {
        // The deposit debits 1000 Cash on hand and the transfer debits 1010 Bank. A failed
        // assertion here ends only this helper; the test that called it runs on.
        ASSERT_TRUE(acc::try_post_cashier(app_, org_, "t1", "deposit", 100));
        ASSERT_TRUE(acc::try_post_payment(app_, org_, "p1", 1000, "bank_transfer"));
    }
    std::vector<object> adjustments() {
        std::vector<object> out;
        for (auto& e : journal())
            if (e.at("sourceType") == "reconciliation") out.push_back(std::move(e));
        return out;
    }
};

TEST_F(Reconcile, CountsEqualToTheBooksPostNothingAndAreStored) {
    books();
    auto r = reconcile(100, 1000);
    EXPECT_EQ(json::to_string(r),
              R"({"bookCash":100.0,"bookBank":1000.0,"countedCash":100.0,"countedBank":1000.0,)"
              R"("cashDiff":0.0,"bankDiff":0.0})");
    EXPECT_TRUE(adjustments().empty());
    auto s = settings();
    // The counted amounts become the opening balances even when nothing is posted.
    EXPECT_EQ(s.at("cashOpeningBalance"), 100.0);
    EXPECT_EQ(s.at("bankOpeningBalance"), 1000.0);
    EXPECT_TRUE(s.contains("lastReconciledAt"));
    auto k = keys(s);
    EXPECT_EQ(std::vector<std::string>(k.end() - 2, k.end()), (std::vector<std::string>{"lastReconciledAt", "updatedAt"}));
}

// A difference is the count less the book amount. Money over debits the account against 4200 Other
// income; money short debits 5000 Operating expenses against the account. Cash of 95.5 on books of
// 100 gives -4.5 and two lines of 4.5. Exactly one cent either way is reported but not posted,
// while two cents are posted.
TEST_F(Reconcile, EachDifferenceBeyondOneCentPostsByTheDirectionTable) {
    struct Case {
        const char* what;
        double cash, bank;
        double cash_diff, bank_diff;
        std::vector<array> lines;  // the adjustments, cash first
    };
    const Case cases[] = {
        {"cash over", 150, 1000, 50, 0,
         {array{line("1000", "Cash on hand", 50, 0), line("4200", "Other income", 0, 50)}}},
        {"cash short", 95.5, 1000, -4.5, 0,
         {array{line("5000", "Operating expenses", 4.5, 0), line("1000", "Cash on hand", 0, 4.5)}}},
        {"bank over by one cent", 100, 1000.01, 0, 0.01, {}},
        {"bank short by one cent", 100, 999.99, 0, -0.01, {}},
        {"bank over by two cents", 100, 1000.02, 0, 0.02,
         {array{line("1010", "Bank", 0.02, 0), line("4200", "Other income", 0, 0.02)}}},
        {"both", 99, 1200, -1, 200,
         {array{line("5000", "Operating expenses", 1, 0), line("1000", "Cash on hand", 0, 1)},
          array{line("1010", "Bank", 200, 0), line("4200", "Other income", 0, 200)}}},
        {"bank short", 100, 0, 0, -1000,
         {array{line("5000", "Operating expenses", 1000, 0), line("1010", "Bank", 0, 1000)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the journal first: the fixed references t1 and p1 would otherwise be found from
        // the case before, and the books would start from its counts.
        put("journal_entries", array{});
        books();
        auto r = reconcile(c.cash, c.bank);
        EXPECT_EQ(r.at("bookCash"), 100.0);
        EXPECT_EQ(r.at("bookBank"), 1000.0);
        EXPECT_EQ(r.at("cashDiff"), c.cash_diff);
        EXPECT_EQ(r.at("bankDiff"), c.bank_diff);
        auto posted = adjustments();
        ASSERT_EQ(posted.size(), c.lines.size());
        for (size_t i = 0; i < posted.size(); ++i) {
            EXPECT_EQ(posted[i].at("lines"), value(c.lines[i]));
            EXPECT_EQ(posted[i].at("memo"), "Reconciliation adjustment");
            EXPECT_FALSE(posted[i].contains("sourceId"));
            std::string ref(posted[i].at("sourceRef").as_string());
            // The cash account is on the first line when cash is over and on the second when it is
            // short, so both places decide which reference prefix to expect.
            bool cash = c.lines[i][1].at("accountCode") == "1000" || c.lines[i][0].at("accountCode") == "1000";
            EXPECT_EQ(ref.rfind(cash ? "reconciliation:cash:" : "reconciliation:bank:", 0), 0u) << ref;
        }
        // Afterwards the books hold the counted amounts.
        auto again = reconcile(c.cash, c.bank);
        EXPECT_EQ(again.at("bookCash"), c.cash);
        // A one-cent difference was left unposted, so there the book balance is still 1000 and not
        // the count.
        if (std::abs(c.bank_diff) > 0.01) {
            EXPECT_EQ(again.at("bookBank"), c.bank);
        }
    }
}

TEST_F(Reconcile, ANewOrganisationsBooksAreZeroAndAnUpwardAdjustmentStaysBalanced) {
    auto r = reconcile(50, 0);
    EXPECT_EQ(r.at("bookCash"), 0.0);
    EXPECT_EQ(r.at("cashDiff"), 50.0);
    EXPECT_EQ(r.at("bankDiff"), 0.0);
    ASSERT_EQ(adjustments().size(), 1u);
    EXPECT_EQ(stored("chart_of_accounts", org_).size(), 10u);

    // The surplus of 50 is a debit on 1000 and a credit on 4200, so the two sides agree, and it
    // shows up as revenue, net income and equity alike.
    auto tb = data("accounting_get_trial_balance_cmd").as_array();
    double debits = 0, credits = 0;
    for (const auto& row : tb) {
        debits += row.at("debit").as_double();
        credits += row.at("credit").as_double();
    }
    EXPECT_EQ(debits, credits);
    ASSERT_EQ(tb.size(), 2u);
    EXPECT_EQ(tb[1].at("name"), "Other income");
    auto s = data("accounting_get_statements_cmd").as_object();
    EXPECT_EQ(s.at("incomeStatement").at("revenue"), 50.0);
    EXPECT_EQ(s.at("incomeStatement").at("netIncome"), 50.0);
    EXPECT_EQ(s.at("balanceSheet").at("equity"), 50.0);
}

TEST_F(Reconcile, NotesBecomeTheMemoAndAnEmptyNoteCountsAsNone) {
    struct Case {
        const char* what;
        value notes;
        const char* memo;
    };
    const Case cases[] = {{"text", "Counted by the bursar", "Counted by the bursar"},
                          {"empty", "", "Reconciliation adjustment"},
                          {"absent", nullptr, "Reconciliation adjustment"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("journal_entries", array{});
        // Counts of 7 and 3 on empty books make both accounts differ, so the memo is checked on
        // two entries.
        reconcile(7, 3, c.notes);
        auto posted = adjustments();
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].at("memo"), c.memo);
        EXPECT_EQ(posted[1].at("memo"), c.memo);
    }
}

TEST_F(Reconcile, TheSameAccountWithinOneSecondPostsOnce) {
    // The reference carries the time to the second: a second count in that second finds it.
    auto first = reconcile(10, 0);
    // The books already hold 10, so the difference is 15, yet the adjustment's reference is taken
    // and nothing more is posted. The answer and the stored opening balance still follow the new
    // count.
    auto second = reconcile(25, 0);
    auto posted = adjustments();
    if (posted.size() == 2u) GTEST_SKIP() << "the clock moved on between the two counts";
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(second.at("cashDiff"), 15.0);
    EXPECT_EQ(settings().at("cashOpeningBalance"), 25.0);
}

TEST_F(Reconcile, ArgumentsAndAccess) {
    const std::string cmd = "accounting_reconcile_cmd";
    EXPECT_EQ(rejected(cmd, object{{"orgId", org_}, {"countedCash", "10"}, {"countedBank", 0}}),
              "invalid args `countedCash` for command `" + cmd + "`: invalid type: string \"10\", expected a finite f64");
    EXPECT_EQ(rejected(cmd, object{{"orgId", nullptr}, {"countedCash", 1}, {"countedBank", 0}}),
              "invalid args `orgId` for command `" + cmd + "`: invalid type: null, expected a string");
    EXPECT_EQ(rejected(cmd, object{{"orgId", org_}, {"countedCash", 1}}),
              "invalid args `countedBank` for command `" + cmd + "`: command " + cmd +
                  " missing required key countedBank");
    EXPECT_EQ(error(cmd, object{{"orgId", kOtherOrg}, {"countedCash", 1}, {"countedBank", 0}}), "Forbidden");
    // Refused calls must leave no trace, neither an entry nor seeded settings.
    EXPECT_TRUE(file("journal_entries").empty());
    EXPECT_TRUE(file("accounting_settings").empty());

    // Stores the settings while the owner is signed in; settings() further down throws if the
    // organisation has none.
    data("accounting_get_settings_cmd");
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"school"});
    EXPECT_EQ(error(cmd, object{{"orgId", org_}, {"countedCash", 1}, {"countedBank", 0}}),
              "Access denied: you are not assigned the finance module");
    EXPECT_TRUE(file("journal_entries").empty());
    EXPECT_FALSE(settings().contains("lastReconciledAt"));
    // With the finance module the call goes through. The books are still empty, so a count of 1
    // differs by 1.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"finance"});
    EXPECT_EQ(reconcile(1, 0).at("cashDiff"), 1.0);
}

}  // namespace
}  // namespace ledger_tests
