/*
 * Tests the two report commands built on the journal: the trial balance, one row per account code
 * with summed debits and credits, and the statements derived from such rows. Many of the tests
 * replace the journal with planted entries, some of them malformed, and compare the result
 * exactly. Names and types of rows come from the chart of accounts where it has the code. A date
 * range narrows the income statement alone; the balance sheet and the trial balance take in the
 * whole journal.
 */
#include "accounting/posting.hpp"
#include "ledger_fixture.hpp"

namespace ledger_tests {
namespace {

namespace acc = accounting::service;

class Reports : public LedgerTest {
protected:
    // A posted entry of the organisation with these lines.
    object entry(array lines, std::string_view date = "2026-03-10T09:00:00.000Z") {
        return object{{"orgId", org_},   {"date", date},         {"memo", "m"},
                      {"lines", lines},  {"status", "posted"},   {"postedAt", date}};
    }
    // The stored account name is a fixed n, so a row that shows a real name must have taken it
    // from the chart. Amounts are JSON values so that a test can pass text or null.
    static object raw_line(std::string_view code, value debit, value credit) {
        return object{{"accountCode", code}, {"accountName", "n"}, {"debit", debit}, {"credit", credit}};
    }
    // Replaces the whole journal and stamps nothing on the entries, so each one needs its own
    // orgId and status to be counted.
    void plant(array entries) { put("journal_entries", std::move(entries)); }
    array trial_balance(value args = object{}) { return data("accounting_get_trial_balance_cmd", args).as_array(); }
    object statements(value args = object{}) { return data("accounting_get_statements_cmd", args).as_object(); }
    // The balance is passed in and not worked out here, so the sign rule stays visible in each
    // expected row.
    static object row(std::string_view code, std::string_view name, std::string_view type, double debit, double credit,
                      double balance) {
        return object{{"code", code},   {"name", name},     {"type", type},
                      {"debit", debit}, {"credit", credit}, {"balance", balance}};
    }
};

TEST_F(Reports, ANewOrganisationHasEmptyBooks) {
    EXPECT_TRUE(trial_balance().empty());
    EXPECT_EQ(stored("chart_of_accounts", org_).size(), 10u);  // the first call seeded
    auto s = statements();
    // Empty reports still carry their keys, with totals of 0.0 and empty lists, and comparing the
    // text fixes the key order.
    EXPECT_EQ(json::to_string(s),
              R"({"basis":"hybrid","incomeStatement":{"revenue":0.0,"expenses":0.0,"payroll":0.0,"netIncome":0.0,)"
              R"("lines":[]},"balanceSheet":{"assets":0.0,"liabilities":0.0,"equity":0.0,"lines":[]},)"
              R"("trialBalance":[]})");
}

// A row stays if its rounded debit or credit is not zero, even with a balance of 0, as 1000 shows.
// Assets and expenses take debit less credit, so 1010 gives -5 - 0 = -5; liabilities and revenue
// take credit less debit, so 2000 gives 50 - 0 = 50. The line without a code lands under an empty
// code as an asset, the bare 7 is skipped, and a lines field that is no list adds nothing.
TEST_F(Reports, RowsFollowTheSumsTheTypeAndTheKeepRule) {
    plant(array{
        entry(array{raw_line("1000", 100, 0), raw_line("1000", 0, 100)}),       // listed with balance 0
        entry(array{raw_line("1010", -5, 0)}),                                  // a negative debit
        entry(array{raw_line("1100", -0.004, 0)}),                              // rounds to 0: left out
        entry(array{raw_line("5000", 10.005, 0), raw_line("5000", 0.001, 0)}),  // 10.006 -> 10.01
        entry(array{raw_line("2000", "50", 0), raw_line("2000", 0, 50)}),       // a text adds nothing
        entry(array{raw_line("4000", nullptr, 30), object{{"debit", 1}}, 7}),   // no code: a row of its own
        object{{"orgId", org_}, {"status", "posted"}, {"lines", "not a list"}},
        object{{"orgId", org_}, {"status", "draft"}, {"lines", array{raw_line("1000", 999, 0)}}},
        object{{"orgId", kOtherOrg}, {"status", "posted"}, {"lines", array{raw_line("1000", 999, 0)}}},
    });
    EXPECT_EQ(value(trial_balance()), value(array{row("", "", "asset", 1, 0, 1),
                                                  row("1000", "Cash on hand", "asset", 100, 100, 0),
                                                  row("1010", "Bank", "asset", -5, 0, -5),
                                                  row("2000", "Accounts payable", "liability", 0, 50, 50),
                                                  row("4000", "Sales revenue", "revenue", 0, 30, 30),
                                                  row("5000", "Operating expenses", "expense", 10.01, 0, 10.01)}));
}

// A missing type counts as asset and a missing name shows the code. Types are matched by exact
// text: "Asset" gets credit less debit, 0 - 10 = -10, and stays out of the asset total. Of the two
// accounts with code 4000 the first names the row, and the 10 posted there is counted once.
TEST_F(Reports, ChartAccountsTakeTheirDefaultsAndASharedCodeCountsOnce) {
    put("chart_of_accounts", array{object{{"code", "1500"}, {"name", "Untyped"}, {"orgId", org_}},
                                   object{{"code", "3000"}, {"name", "Capital"}, {"type", "equity"}, {"orgId", org_}},
                                   object{{"code", "1600"}, {"type", "Asset"}, {"orgId", org_}},
                                   object{{"code", "4000"}, {"name", "Fees"}, {"type", "revenue"}, {"orgId", org_}},
                                   object{{"code", "4000"}, {"name", "Fees again"}, {"type", "revenue"}, {"orgId", org_}}});
    plant(array{entry(array{raw_line("1500", 40, 0), raw_line("3000", 0, 40)}),
                entry(array{raw_line("1600", 10, 0), raw_line("4000", 0, 10)})});
    auto tb = trial_balance();
    EXPECT_EQ(value(tb), value(array{row("1500", "Untyped", "asset", 40, 0, 40), row("1600", "1600", "Asset", 10, 0, -10),
                                     row("3000", "Capital", "equity", 0, 40, 40), row("4000", "Fees", "revenue", 0, 10, 10)}));
    auto s = statements();
    EXPECT_EQ(s.at("balanceSheet").at("assets"), 40.0);  // "Asset" is no asset
    EXPECT_EQ(s.at("balanceSheet").at("liabilities"), 0.0);
    EXPECT_EQ(s.at("balanceSheet").at("equity"), 40.0);  // assets less liabilities, not the equity account
    EXPECT_EQ(s.at("incomeStatement").at("revenue"), 10.0);
}

// A code without a name in the chart still gets a row, with the code as its name: 2500 comes out
// as a liability and 9999 as an asset. Both sides then come to 53; leaving out either row would
// leave them at 50 and 53.
TEST_F(Reports, EveryPostedCodeIsOnTheBooks) {
    plant(array{entry(array{raw_line("1000", 50, 0), raw_line("4200", 0, 50)}),
                entry(array{raw_line("9999", 3, 0), raw_line("2500", 0, 3)})});
    EXPECT_EQ(value(trial_balance()), value(array{row("1000", "Cash on hand", "asset", 50, 0, 50),
                                                  row("2500", "2500", "liability", 0, 3, 3),
                                                  row("4200", "Other income", "revenue", 0, 50, 50),
                                                  row("9999", "9999", "asset", 3, 0, 3)}));
}

TEST_F(Reports, StatementsFoldTheRowsInCodeOrder) {
    // The receivable ends at 500 - 200 = 300, because the payment credits what the invoice
    // debited. Revenue of 500 + 80.25 less expenses of 120 + 300 gives 160.25, the same as assets
    // less liabilities.
    ASSERT_TRUE(acc::try_post_invoice(app_, org_, "INV-1", 500, "Acme"));
    ASSERT_TRUE(acc::try_post_payment(app_, org_, "p1", 200, "bank_transfer"));
    ASSERT_TRUE(acc::try_post_cashier(app_, org_, "t1", "sale", 80.25));
    ASSERT_TRUE(acc::try_post_expense(app_, org_, "e1", 120, "Rent"));
    ASSERT_TRUE(acc::try_post_payroll(app_, org_, "r1", 300, "Rudo"));
    auto s = statements(object{{"orgId", org_}});
    EXPECT_EQ(json::to_string(s.at("incomeStatement")),
              R"({"revenue":580.25,"expenses":420.0,"payroll":0.0,"netIncome":160.25,"lines":[)"
              R"({"code":"4000","name":"Sales revenue","amount":500.0,"section":"revenue"},)"
              R"({"code":"4100","name":"POS & cashier revenue","amount":80.25,"section":"revenue"},)"
              R"({"code":"5000","name":"Operating expenses","amount":120.0,"section":"expense"},)"
              R"({"code":"5100","name":"Payroll expense","amount":300.0,"section":"expense"}]})");
    // Cash 80.25 + bank 200 + receivable 300; payable 120 + payroll payable 300.
    EXPECT_EQ(json::to_string(s.at("balanceSheet")),
              R"({"assets":580.25,"liabilities":420.0,"equity":160.25,"lines":[]})");
    EXPECT_EQ(s.at("trialBalance"), value(trial_balance()));
    EXPECT_EQ(keys(s), (std::vector<std::string>{"basis", "incomeStatement", "balanceSheet", "trialBalance"}));
}

TEST_F(Reports, EveryPostedEntryCountsWithoutACap) {
    array entries;
    // One entry more than 10,000, so a cap at that round number would show in the sums.
    for (int i = 0; i < 10'001; ++i) entries.push_back(entry(array{raw_line("1000", 1, 0), raw_line("4000", 0, 1)}));
    plant(std::move(entries));
    auto tb = trial_balance();
    ASSERT_EQ(tb.size(), 2u);
    EXPECT_EQ(tb[0].at("debit"), 10001.0);
    EXPECT_EQ(tb[1].at("credit"), 10001.0);
}

TEST_F(Reports, TheIncomeStatementCoversTheSentRangeAndTheBalanceSheetEverything) {
    plant(array{entry(array{raw_line("1000", 100, 0), raw_line("4000", 0, 100)}, "2026-01-15T10:00:00.000Z"),
                entry(array{raw_line("1000", 40, 0), raw_line("4100", 0, 40)}, "2026-03-31T23:59:59.000Z"),
                entry(array{raw_line("5000", 15, 0), raw_line("1000", 0, 15)}, "2026-03-01T00:00:00.000Z"),
                entry(array{raw_line("5000", 1, 0), raw_line("1000", 0, 1)}, "undated")});
    struct Case {
        const char* what;
        value range;
        double revenue, expenses;
    };
    // The undated entry counts in each range, so March expenses are 15 + 1 = 16 and those until
    // January are 1. An end date covers its whole day: midnight on March 31 still admits the sale
    // at 23:59:59. A range may be an object or a pair of start and end, a null bound is open, and
    // a date without a time bounds nothing.
    const Case cases[] = {
        {"no range", nullptr, 140, 16},
        {"March", object{{"startDate", "2026-03-01T00:00:00.000Z"}, {"endDate", "2026-03-31T00:00:00.000Z"}}, 40, 16},
        {"as an array", array{"2026-03-01T00:00:00.000Z", "2026-03-31T00:00:00.000Z"}, 40, 16},
        {"from February", object{{"startDate", "2026-02-01T00:00:00.000Z"}, {"endDate", nullptr}}, 40, 16},
        {"until January", object{{"endDate", "2026-01-31T12:00:00.000Z"}}, 100, 1},
        {"bare dates bound nothing", object{{"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}}, 140, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = statements(object{{"range", c.range}});
        EXPECT_EQ(s.at("incomeStatement").at("revenue"), c.revenue);
        EXPECT_EQ(s.at("incomeStatement").at("expenses"), c.expenses);
        EXPECT_EQ(s.at("incomeStatement").at("netIncome"), c.revenue - c.expenses);
        // 100 + 40 - 15 - 1 = 124 in each case, as the range leaves the balance sheet alone.
        EXPECT_EQ(s.at("balanceSheet").at("assets"), 124.0);
        EXPECT_EQ(s.at("trialBalance"), value(trial_balance()));
    }
}

TEST_F(Reports, ArgumentsAndAccess) {
    const std::string cmd = "accounting_get_statements_cmd";
    EXPECT_EQ(rejected(cmd, object{{"range", 5}}),
              "invalid args `range` for command `" + cmd +
                  "`: invalid type: integer `5`, expected struct DateRangeInput");
    EXPECT_EQ(rejected(cmd, object{{"range", object{{"startDate", 5}}}}),
              "invalid args `range` for command `" + cmd + "`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(rejected(cmd, object{{"range", "2026"}}),
              "invalid args `range` for command `" + cmd +
                  "`: invalid type: string \"2026\", expected struct DateRangeInput");
    // Refused arguments must stop the command before it seeds the chart; the same is checked again
    // after the two Forbidden answers.
    EXPECT_TRUE(file("chart_of_accounts").empty());

    EXPECT_EQ(error("accounting_get_trial_balance_cmd", object{{"orgId", kOtherOrg}}), "Forbidden");
    EXPECT_EQ(error(cmd, object{{"orgId", kOtherOrg}}), "Forbidden");
    EXPECT_TRUE(file("chart_of_accounts").empty());
    // A null orgId is accepted here and means the caller's own organisation.
    EXPECT_EQ(value(trial_balance(object{{"orgId", nullptr}})), value(trial_balance(object{{"orgId", org_}})));

    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"school"});
    for (const char* read : {"accounting_get_trial_balance_cmd", "accounting_get_statements_cmd",
                             "accounting_get_journal_entries_cmd"})
        EXPECT_EQ(error(read), "Access denied: you are not assigned the finance module") << read;
    // A member granted the fees pages opens the finance department, and the ledger with it.
    testing_support::register_member(app_, session_, owner_, "clerk@school.test", {"fees"});
    // An empty result and not a refusal: access is granted, but nothing has been posted.
    EXPECT_TRUE(trial_balance().empty());
    EXPECT_EQ(statements().at("basis"), "hybrid");
    ok("auth_logout");
    EXPECT_EQ(error("accounting_get_trial_balance_cmd"), "Not signed in");
    EXPECT_EQ(error(cmd), "Not signed in");
}

}  // namespace
}  // namespace ledger_tests
