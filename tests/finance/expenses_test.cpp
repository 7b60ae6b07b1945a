/*
 * Runs the expense commands as a signed-in owner and checks the replies, the stored expenses and
 * the journal together. Most cases create or seed expenses, change them through an update or a
 * delete, then read the collections back. Posting to the ledger hangs on updates, so the journal
 * is compared before and after them. Listing by organisation is a read with a side effect: it
 * stores mirror expenses for payroll records, and two tests call it for that alone. One test skips
 * the commands and calls the date rule directly with a fixed clock.
 */
#include <sstream>

#include "finance/service.hpp"
#include "finance_fixture.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

namespace svc = finance::service;

class Expenses : public FinanceTest {
protected:
    // Status is the one part that varies, so a test can start on either side of approval; the
    // tests that post rely on the category "Rent" and the amount 750.
    object page_expense(std::string_view status = "pending") {
        return object{{"orgId", org_},
                      {"category", "Rent"},
                      {"description", "March rent"},
                      {"amount", 750},
                      {"date", "2026-03-01T00:00:00.000Z"},
                      {"status", status}};
    }
    // Returns the ids in reply order, so comparisons check sorting as well as membership. The null
    // orgId stands for the session's organisation, and a null range sets no bounds.
    std::vector<std::string> listed(value range = nullptr) {
        return field(data("finance_get_expenses_by_org_cmd", object{{"orgId", nullptr}, {"range", range}}), "_id");
    }
};

// Approval at creation leaves the journal empty; the first update after it posts, even though that
// patch touches nothing but the description. The posting is a snapshot: changing the amount to 900
// afterwards neither adds an entry nor alters the 750 already booked.
TEST_F(Expenses, CreateStoresWithoutPostingAndUpdatePostsAnApprovedExpenseOnce) {
    auto e = create_expense(page_expense("approved"));
    // The order is part of the check: the page's keys come first, then the creation stamp, then
    // the id.
    EXPECT_EQ(keys(e), (std::vector<std::string>{"orgId", "category", "description", "amount", "date", "status",
                                                 "createdAt", "_id"}));
    EXPECT_TRUE(journal().empty());

    update_expense(id_of(e), object{{"description", "March rent, paid"}});
    update_expense(id_of(e), object{{"amount", 900}});
    auto entries = posted("expense:approved:" + id_of(e));
    // Stops the test here if nothing was posted, because the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("memo"), value(std::string("Expense") + kDash + "Rent"));
    // Line order matters: the debit to 5000 is the entry's first line and the credit to 2000 its
    // second.
    EXPECT_EQ(debit_account(entries[0]), "5000");
    EXPECT_EQ(entries[0].at("lines").at(1).at("accountCode"), "2000");
    EXPECT_EQ(entries[0].at("lines").at(0).at("debit"), 750.0);  // the amount of the first posting

    // Rejected stays off the books; editing keeps the status unless the patch changes it.
    auto other = create_expense(page_expense());
    // An update replies with a wrapper whose "data" holds the document, whereas create_expense has
    // already unwrapped it.
    auto edited = update_expense(id_of(other), object{{"amount", 10}}).at("data");
    EXPECT_EQ(edited.at("status"), "pending");
    update_expense(id_of(other), object{{"status", "rejected"}});
    // The single entry is still the one from the first expense.
    EXPECT_EQ(journal().size(), 1u);
    // No category: the memo has no dash.
    auto bare = create_expense(object{{"amount", 5}});
    update_expense(id_of(bare), object{{"status", "approved"}});
    EXPECT_EQ(posted("expense:approved:" + id_of(bare)).at(0).at("memo"), "Expense");
}

TEST_F(Expenses, APayrollMirrorIsNeverPostedFromHere) {
    // The sourceType alone keeps this expense off the books; it has no sourceRef and no payroll
    // record behind it.
    auto e = create_expense(object{{"amount", 100}, {"status", "pending"}, {"sourceType", "payroll"}});
    update_expense(id_of(e), object{{"status", "approved"}});
    EXPECT_TRUE(journal().empty());
    put("payroll_records", array{object{{"_id", "r1"}, {"orgId", org_}, {"gross", 1500}}});
    auto mirrors = data("finance_get_expenses_by_status_cmd", object{{"orgId", nullptr}, {"status", "approved"}});
    EXPECT_EQ(mirrors.as_array().size(), 1u);  // the list by status does not mirror
    // Called for its side effect: this listing stores the mirror of r1. The new row goes to the
    // end of the file, which is why back() finds it behind the expense made by hand.
    listed();
    auto mirror = stored("expenses").back();
    ASSERT_EQ(mirror.at("sourceRef"), "payroll:r1");
    update_expense(id_of(mirror), object{{"notes", "checked"}});
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(data("accounting_backfill_cmd").at("posted"), 0);  // the back-fill skips them too
}

TEST_F(Expenses, UpdateAndDeleteFindTheExpenseFirstAndKeepIdentity) {
    // The patch is invalid too, yet the answer is about the missing expense, so the lookup comes
    // before the patch check.
    EXPECT_EQ(error("finance_update_expense_cmd", object{{"expenseId", "nope"}, {"data", array{}}}), "Expense not found");
    EXPECT_EQ(error("finance_delete_expense_cmd", object{{"expenseId", "nope"}}), "Expense not found");
    auto e = create_expense(page_expense());
    EXPECT_EQ(error("finance_update_expense_cmd", object{{"expenseId", id_of(e)}, {"data", array{}}}),
              "Invalid expense patch");
    for (value bad : {value(array{}), value("x")})
        EXPECT_EQ(error("finance_create_expense_cmd", object{{"data", bad}}), "Invalid expense payload");
    // The patch mixes three protected keys with a status that may change. The protected ones are
    // dropped silently rather than failing the whole update.
    auto updated = update_expense(id_of(e), object{{"_id", "x"}, {"orgId", kOtherOrg}, {"createdAt", "y"}, {"status", "approved"}})
                       .at("data")
                       .as_object();
    EXPECT_EQ(updated.at("_id"), e.at("_id"));
    EXPECT_EQ(updated.at("orgId"), value(org_));
    EXPECT_EQ(updated.at("createdAt"), e.at("createdAt"));
    EXPECT_TRUE(updated.contains("updatedAt"));

    // Appends to the rows already on disk, since put replaces the whole collection and the expense
    // created above is still needed for the delete below.
    auto docs = file("expenses");
    docs.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"amount", 1}});
    put("expenses", docs);
    // A foreign expense gives the same answer as an id that does not exist.
    EXPECT_EQ(error("finance_delete_expense_cmd", object{{"expenseId", "theirs"}}), "Expense not found");
    EXPECT_EQ(data("finance_delete_expense_cmd", object{{"expenseId", id_of(e)}}), true);
    EXPECT_EQ(stored("expenses", kOtherOrg).size(), 1u);
}

TEST_F(Expenses, TheListsRangeAndOrder) {
    auto now = store_util::now_ms();
    // Each row covers one edge: "late" and "feb" lie one second apart across the month's end,
    // "created" has a number for a date and so falls back to createdAt, and "undated" has neither.
    put("expenses", array{object{{"_id", "morning"}, {"orgId", org_}, {"date", "2026-01-10T09:00:00.000Z"}},
                          object{{"_id", "noon"}, {"orgId", org_}, {"date", "2026-01-10T12:00:00.000Z"}},
                          object{{"_id", "late"}, {"orgId", org_}, {"date", "2026-01-31T23:59:59.000Z"}},
                          object{{"_id", "feb"}, {"orgId", org_}, {"date", "2026-02-01T00:00:00.000Z"}},
                          object{{"_id", "created"}, {"orgId", org_}, {"date", 7}, {"createdAt", "2026-01-15T00:00:00.000Z"}},
                          object{{"_id", "undated"}, {"orgId", org_}},
                          object{{"_id", "1999"}, {"orgId", org_}, {"date", "1999-06-01T00:00:00.000Z"}},
                          object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"date", "2026-01-10T12:00:00.000Z"}}});
    using V = std::vector<std::string>;
    // The start is inclusive to the instant, so noon stays and morning goes. The end covers its
    // whole day: midnight on the 31st still lets in 23:59:59. Sorting goes by the date text alone,
    // so "created" comes after noon despite its later createdAt.
    EXPECT_EQ(listed(object{{"startDate", "2026-01-10T12:00:00.000Z"}, {"endDate", "2026-01-31T00:00:00.000Z"}}),
              (V{"late", "noon", "created", "undated"}));
    EXPECT_EQ(listed(object{{"startDate", "2026-01-10"}, {"endDate", "2026-01-31"}}), listed());  // bare dates: no bound
    // A date before 2000 stands for now: in a range exactly when it holds the current time.
    auto today = store_util::ms_to_iso(now);
    // The range starts at midnight UTC of the current day. A test that runs past midnight still
    // holds, because the later clock remains after that start.
    EXPECT_EQ(listed(object{{"startDate", today.substr(0, 10) + "T00:00:00.000Z"}}), (V{"1999", "undated"}));
    // Standing for now affects the range and not the order: "1999" still sorts by its own text,
    // below the 2026 rows.
    EXPECT_EQ(listed(), (V{"feb", "late", "noon", "morning", "1999", "created", "undated"}));

    put("expenses", array{object{{"_id", "a"}, {"orgId", org_}, {"status", "pending"}, {"date", "2026-01-01"}},
                          object{{"_id", "b"}, {"orgId", org_}, {"status", "Pending"}},
                          object{{"_id", "c"}, {"orgId", org_}, {"status", "pending"}, {"date", "2026-02-01"}}});
    // This command matches the status exactly, so "Pending" is left out.
    EXPECT_EQ(field(data("finance_get_expenses_by_status_cmd", object{{"orgId", nullptr}, {"status", "pending"}}), "_id"),
              (V{"c", "a"}));
    // The audit page's part: the pending ones whatever their case, the newest few, and how many there are.
    auto part = data("finance_get_expenses_by_org_cmd", object{{"orgId", nullptr}, {"status", "PENDING"}, {"limit", 2}}).as_object();
    EXPECT_EQ(field(part.at("rows"), "_id"), (V{"c", "a"}));
    // Counted before the limit: b matches as well but, having no date, sorts last and is cut.
    EXPECT_EQ(part.at("total"), 3);
    EXPECT_EQ(field(data("finance_get_expenses_by_org_cmd", object{{"orgId", nullptr}, {"status", "approved"}}), "_id"), V{});
}

TEST_F(Expenses, TheExpensesTabAsksForItsPartWithFiguresOverEveryExpenseThatPasses) {
    // Adds the id and the session's organisation, so the rows below spell out just the fields that
    // matter to a case.
    auto spent = [&](std::string_view id, object fields) {
        fields["_id"] = id;
        fields["orgId"] = org_;
        return value(std::move(fields));
    };
    // The gaps are deliberate: chalk has a text amount and no createdAt, misc has no category,
    // date or status, and equipment is in lower case.
    put("expenses", array{spent("rent", {{"category", "Rent"}, {"description", "March rent"}, {"amount", 750},
                                         {"date", "2026-03-01T00:00:00.000Z"}, {"status", "approved"},
                                         {"createdAt", "2026-03-01T09:00:00.000Z"}}),
                          spent("bus", {{"category", "Travel"}, {"description", "Bus to Harare"}, {"amount", 40},
                                        {"date", "2026-03-05"}, {"status", "pending"}, {"createdAt", "2026-02-20T10:00:00.000Z"}}),
                          spent("chalk", {{"category", "Office Supplies"}, {"description", "Chalk"}, {"amount", "12.5"},
                                          {"date", "2026-02-10T00:00:00.000Z"}, {"status", "rejected"}}),
                          spent("misc", {{"description", "Misc"}, {"amount", 5}, {"createdAt", "2026-01-01T00:00:00.000Z"}}),
                          spent("projector", {{"category", "equipment"}, {"description", "Projector"}, {"amount", 300},
                                              {"date", "2026-03-03T00:00:00.000Z"}, {"status", "pending"},
                                              {"createdAt", "2026-03-03T08:00:00.000Z"}}),
                          value(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"amount", 1}, {"status", "approved"}})});
    using V = std::vector<std::string>;
    // `rows` is what is shown after the limit, while `total` counts what passed the filters and
    // must equal the count in the figures as well.
    struct Case {
        object args;
        V rows;
        int64_t total;
    } cases[] = {
        // The list's own order, newest date text first (a bare day sorts as its text).
        {{{"filters", object{}}}, {"bus", "projector", "rent", "chalk", "misc"}, 5},
        {{{"filters", object{}}, {"limit", 2}}, {"bus", "projector"}, 5},
        {{{"filters", object{{"status", "pending"}}}}, {"bus", "projector"}, 2},
        {{{"filters", object{{"category", "Travel"}}}}, {"bus"}, 1},
        {{{"filters", object{{"search", " RENT "}}}}, {"rent"}, 1},
        {{{"filters", object{{"search", "equip"}}}}, {"projector"}, 1},
        // The day fields bound the date; an expense without one passes no bound.
        {{{"filters", object{{"from", "2026-03-01T00:00:00.000Z"}, {"to", "2026-03-03T23:59:59.999Z"}}}}, {"projector", "rent"}, 2},
        {{{"filters", object{{"from", "2026-03-05T00:00:00.000Z"}}}}, {"bus"}, 1},
        // The reports keep by when it was recorded, else by its date.
        {{{"filters", object{{"recordedFrom", "2026-02-15T00:00:00.000Z"}}}}, {"bus", "projector", "rent"}, 3},
        {{{"filters", object{{"recordedFrom", "2026-02-15T00:00:00.000Z"}, {"recordedTo", "2026-02-28T23:59:59.999Z"}}}}, {"bus"}, 1},
        {{{"filters", object{}}, {"sort", "amount"}, {"direction", "asc"}}, {"misc", "chalk", "bus", "projector", "rent"}, 5},
        {{{"filters", object{}}, {"sort", "amount"}}, {"rent", "projector", "bus", "chalk", "misc"}, 5},
        {{{"filters", object{}}, {"sort", "category"}, {"direction", "asc"}}, {"misc", "projector", "chalk", "rent", "bus"}, 5},
        {{{"filters", object{}}, {"sort", "date"}, {"direction", "asc"}}, {"misc", "chalk", "rent", "projector", "bus"}, 5},
        {{{"filters", object{}}, {"sort", "date"}}, {"bus", "projector", "rent", "chalk", "misc"}, 5},
    };
    // Some cases turn on one row. Bus is dated in March but was recorded on 20 February, so the
    // February window keeps it; chalk falls back to its date, 10 February, and misses the 15
    // February start. By category, case is ignored and misc sorts first as empty, not under the
    // "Other" its figures show.
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        auto window = data("finance_get_expenses_by_org_cmd", c.args).as_object();
        EXPECT_EQ(keys(window), (V{"rows", "total", "figures"}));
        EXPECT_EQ(field(window.at("rows"), "_id"), c.rows);
        EXPECT_EQ(window.at("total"), c.total);
        EXPECT_EQ(window.at("figures").at("count"), c.total);
    }
    // The figures cover every expense that passes, whatever part is shown.
    auto all = data("finance_get_expenses_by_org_cmd", object{{"filters", object{}}, {"limit", 1}}).at("figures");
    // The total is 750 + 40 + 300 + 12.5 + 5 = 1107.5, with the text amount counted as a number.
    // The three status sums reach only 1102.5, because misc has no status. Categories appear in
    // the order the list first meets them, newest expense first.
    EXPECT_EQ(json::to_string(all),
              R"({"count":5,"total":1107.5,"approved":750.0,"approvedCount":1,"pending":340.0,"pendingCount":2,"rejected":12.5,)"
              R"("byCategory":[["Travel",40.0],["equipment",300.0],["Rent",750.0],["Office Supplies",12.5],["Other",5.0]]})");
    // Figures follow the filter: 40 + 300 = 340, and the approved count drops to zero.
    auto pending = data("finance_get_expenses_by_org_cmd", object{{"filters", object{{"status", "pending"}}}}).at("figures");
    EXPECT_DOUBLE_EQ(pending.at("total").as_double(), 340);
    EXPECT_EQ(pending.at("approvedCount"), 0);
    // Without filters the command answers as before.
    EXPECT_EQ(listed(), (V{"bus", "projector", "rent", "chalk", "misc"}));
    // An unreadable day, a status that is not text and an unknown sort key must each be refused;
    // any message will do.
    for (const auto& bad : {object{{"filters", object{{"from", "yesterday"}}}}, object{{"filters", object{{"status", 1}}}},
                            object{{"filters", object{}}, {"sort", "name"}}})
        EXPECT_NE(rejected("finance_get_expenses_by_org_cmd", bad), "") << json::to_string(bad);
}

TEST_F(Expenses, TheDateRuleReadsTheClockItIsGiven) {
    auto fixed = [] { return int64_t{1'767'225'600'000}; };  // 2026-01-01T00:00:00Z
    object old{{"date", "1999-12-31T23:00:00.000Z"}};
    object zero{{"date", "1970-01-01T00:00:00.000Z"}, {"createdAt", "2025-06-01T00:00:00.000Z"}};
    // jan equals the fixed clock and feb is 31 days later, so an expense counted as now sits
    // exactly on the start bound.
    const int64_t jan = 1'767'225'600'000, feb = 1'769'904'000'000;
    EXPECT_TRUE(svc::expense_in_date_range(old, jan, feb, fixed));
    // Moving the start one millisecond past the clock shuts the same expense out, which shows that
    // the given clock decides and not the machine's.
    EXPECT_FALSE(svc::expense_in_date_range(old, jan + 1, feb, fixed));
    EXPECT_FALSE(svc::expense_in_date_range(zero, jan, feb, fixed));  // a zero date falls back to createdAt
    // The end bound is that very instant, so it is inclusive. Had the date been replaced by the
    // clock, it would lie in 2026 and fail.
    EXPECT_TRUE(svc::expense_in_date_range(object{{"date", "2000-01-01T00:00:00.000Z"}}, std::nullopt,
                                           946'684'800'000, fixed));  // 2000 counts by its own date
}

// The payroll record outlives the deleted expense, so the next listing stores its mirror again.
TEST_F(Expenses, DeletingAPayrollMirrorDoesNotLast) {
    put("payroll_records", array{object{{"_id", "r1"}, {"orgId", org_}, {"gross", 900}}});
    listed();
    auto first = stored("expenses").at(0);
    EXPECT_EQ(data("finance_delete_expense_cmd", object{{"expenseId", id_of(first)}}), true);
    listed();
    auto again = stored("expenses");
    ASSERT_EQ(again.size(), 1u);
    // A new id shows that the row was made afresh and the deletion did take effect.
    EXPECT_NE(again[0].at("_id"), first.at("_id"));
    EXPECT_EQ(again[0].at("sourceRef"), "payroll:r1");
}

}  // namespace
}  // namespace finance_tests
