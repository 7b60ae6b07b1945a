/*
 * Runs the budget commands against seeded or freshly created documents and compares the answers
 * with what the store holds afterwards. The first fixture builds budgets and expenses of the
 * signed-in organisation and reads budgets back through the list command, which works out `spent`
 * from the expenses at read time. The second seeds one fixed set of both before each test, so the
 * variance and analytics reports can be checked against the same sums. Key order is checked along
 * with values, because the answers keep the order in which fields were sent and stamped. Several
 * tests end with a request for another organisation, which must be refused.
 */
#include <map>

#include "finance_fixture.hpp"

namespace finance_tests {
namespace {

class Budgets : public FinanceTest {
protected:
    // Sets the owner last, so a budget built here has `orgId` as its final key; the key order
    // expected of the listed budgets depends on that.
    object budget(object fields) {
        fields["orgId"] = org_;
        return fields;
    }
    object expense(std::string_view category, std::string_view status, value date, value amount) {
        object e{{"orgId", org_}, {"category", category}, {"status", status}, {"amount", amount}};
        // A null date leaves the key out altogether, which makes an undated expense rather than
        // one holding a null.
        if (!date.is_null()) e["date"] = date;
        return e;
    }
    // A null `orgId` is answered with the signed-in user's own organisation.
    array listed() { return data("finance_get_budgets_by_org_cmd", object{{"orgId", nullptr}}).as_array(); }
    value status(std::string_view id, std::string_view to) {
        return data("finance_update_budget_status_cmd", object{{"input", object{{"budgetId", id}, {"status", to}}}});
    }
    // The listed spent of each budget, by name.
    std::map<std::string, double> spent_by_name() {
        // Keyed by name, so budgets seeded in one test need different names: a second one of the
        // same name would overwrite the first.
        std::map<std::string, double> out;
        for (const auto& b : listed())
            out[std::string(b.at("name").as_string())] = b.at("spent").to_number<double>();
        return out;
    }
};

TEST_F(Budgets, CreateKeepsThePayloadOrderAndStampsWhatThePageMayNotSet) {
    auto plain = data("finance_create_budget_cmd", object{{"data", object{{"name", "Ops"}, {"category", "IT"}}}});
    // The page's two keys come first in the order sent, the stamps follow, and `_id` is added
    // last.
    EXPECT_EQ(keys(plain), (std::vector<std::string>{"name", "category", "orgId", "spent", "status", "createdBy",
                                                     "createdAt", "updatedAt", "_id"}));
    EXPECT_EQ(plain.at("spent"), 0.0);
    EXPECT_EQ(plain.at("status"), "draft");
    EXPECT_EQ(plain.at("createdBy"), value(owner_.id));

    // A sent `_id` gives its place to the last key; what the page sends of identity and time
    // is replaced; a sent status is kept without an approval stamp.
    auto sent = data("finance_create_budget_cmd",
                     object{{"data", object{{"_id", "x"},
                                            {"name", "Fair"},
                                            {"createdAt", "2000-01-01T00:00:00.000Z"},
                                            {"orgId", kOtherOrg},
                                            {"spent", 5},
                                            {"status", "approved"},
                                            {"createdBy", "someone"}}}})
                    .as_object();
    // With `_id` taken out, `createdBy`, the last key sent, moves to the front. The other sent
    // keys are overwritten where they stand, so only `updatedAt` and the new `_id` are appended.
    EXPECT_EQ(keys(sent), (std::vector<std::string>{"createdBy", "name", "createdAt", "orgId", "spent", "status",
                                                    "updatedAt", "_id"}));
    EXPECT_NE(sent.at("_id"), "x");
    EXPECT_EQ(sent.at("orgId"), value(org_));
    EXPECT_NE(sent.at("createdAt"), "2000-01-01T00:00:00.000Z");
    EXPECT_EQ(sent.at("createdBy"), value(owner_.id));
    // Creation keeps the sent number as it is; it is the list that works out the figure anew.
    EXPECT_EQ(sent.at("spent"), 5);
    EXPECT_FALSE(sent.contains("approvedBy"));
    // An array is not accepted in place of the payload object.
    EXPECT_EQ(error("finance_create_budget_cmd", object{{"data", array{}}}), "Invalid budget payload");
}

// The amounts are different powers of two, apart from the -0.5, so a sum shows exactly which
// expenses were counted. A wrong total names the culprit: 4 too much means the expense one second
// past the end got in.
TEST_F(Budgets, SpentCountsTheCategorysApprovedAndPendingExpensesInsideTheWindowToTheSecond) {
    put("expenses", array{
                        expense("Ops", "pending", value("2026-03-31T23:59:59.000Z"), 1),     // at the end
                        expense("Ops", "approved", value("2026-03-31T23:59:59.900Z"), 2),    // same second
                        expense("Ops", "pending", value("2026-04-01T00:00:00.000Z"), 4),     // a second later
                        expense("Ops", "approved", value("2026-03-01T00:00:00.000Z"), 8),    // at the start
                        expense("Ops", "approved", value("2026-02-28T23:59:59.999Z"), 16),   // before it
                        expense("Ops", "pending", nullptr, 32),                              // undated
                        expense("Ops", "pending", value("soon"), 64),                        // unreadable
                        expense("Ops", "approved", value("1970-01-01T00:00:00.000Z"), 2048), // reads as 0
                        expense("Ops", "rejected", value("2026-03-10T00:00:00.000Z"), 128),
                        expense("Ops", "Approved", value("2026-03-10T00:00:00.000Z"), 256),
                        expense("Ops", "approved", value("2026-03-10T00:00:00.000Z"), "512"),  // text adds nothing
                        expense("ops", "approved", value("2026-03-10T00:00:00.000Z"), 1024),   // case matters
                        expense("", "approved", value("2026-03-10T00:00:00.000Z"), 4096),
                        expense("Ops", "approved", value("2026-03-10T00:00:00.000Z"), -0.5),   // lowers the sum
                    });
    // The first two budgets cover the same month, once with full instants and once with bare
    // dates, to show that only the instants bound the window.
    put("budgets", array{
                       budget({{"name", "window"}, {"category", "Ops"}, {"startDate", "2026-03-01T00:00:00.000Z"},
                               {"endDate", "2026-03-31T23:59:59.000Z"}, {"spent", 1}, {"createdAt", "2026-01-01"}}),
                       budget({{"name", "date-only"}, {"category", "Ops"}, {"startDate", "2026-03-01"},
                               {"endDate", "2026-03-31"}, {"createdAt", "2026-03-01"}}),
                       budget({{"name", "no category"}, {"createdAt", "2026-02-01"}}),
                       budget({{"name", "unmatched"}, {"category", "Travel"}, {"createdAt", "2025-01-01"}}),
                   });
    auto spent = spent_by_name();
    // 2154.5 in all. The 2 counts because its fraction of a second past the end is dropped, while
    // the 4 is a whole second late and the 16 lies before the start. Undated and unreadable
    // expenses cannot be placed outside the window, so 32 and 64 stay in, as does the 2048 whose
    // date reads as 0.
    EXPECT_EQ(spent["window"], 1 + 2 + 8 + 32 + 64 + 2048 - 0.5);
    // Bare dates do not limit anything here: the 4 and the 16 on either side of March are added
    // too, which gives 2174.5.
    EXPECT_EQ(spent["date-only"], 1 + 2 + 4 + 8 + 16 + 32 + 64 + 2048 - 0.5);
    EXPECT_EQ(spent["no category"], 4096);
    // No expense has this category, so the sum is zero rather than missing.
    EXPECT_EQ(spent["unmatched"], 0);

    // Newest first; a stored `spent` is replaced in its place and never written back.
    auto list = listed();
    // Sorted by `createdAt`: March, February and January 2026, then 2025, whatever order they were
    // stored in.
    EXPECT_EQ(field(list, "name"), (std::vector<std::string>{"date-only", "no category", "window", "unmatched"}));
    EXPECT_EQ(keys(list.at(2)), (std::vector<std::string>{"name", "category", "startDate", "endDate", "spent",
                                                          "createdAt", "orgId"}));
    // This budget was stored without `spent`, so the computed figure goes behind its other keys.
    EXPECT_EQ(keys(list.at(1)).back(), "spent");
    // The stored 1 survives two listings, which shows that the computed sum exists only in the
    // answer.
    EXPECT_EQ(stored("budgets").at(0).at("spent"), 1);

    EXPECT_EQ(error("finance_get_budgets_by_org_cmd", object{{"orgId", kOtherOrg}}),
              "Cannot access another organization");
}

// The lookup comes before any check of the payload: even a patch that is text, or a status of "x",
// is answered with the missing budget.
TEST_F(Budgets, UpdateStatusAndDeleteFindTheBudgetFirst) {
    for (auto [name, args] : std::vector<std::pair<std::string, object>>{
             {"finance_update_budget_cmd", object{{"budgetId", "nope"}, {"data", "not an object"}}},
             {"finance_update_budget_status_cmd", object{{"input", object{{"budgetId", "nope"}, {"status", "x"}}}}},
             {"finance_delete_budget_cmd", object{{"budgetId", "nope"}}}})
        EXPECT_EQ(error(name, args), "Budget not found") << name;

    auto b = data("finance_create_budget_cmd", object{{"data", object{{"name", "B"}, {"amount", 10}}}}).as_object();
    auto id = id_of(b);
    // The same kind of bad patch on an existing budget gets past the lookup and is refused for its
    // shape.
    EXPECT_EQ(error("finance_update_budget_cmd", object{{"budgetId", id}, {"data", array{}}}), "Invalid budget patch");
    auto updated = data("finance_update_budget_cmd",
                        object{{"budgetId", id},
                               {"data", object{{"_id", "x"}, {"orgId", kOtherOrg}, {"createdAt", "y"}, {"amount", 20},
                                               {"note", "n"}}}})
                       .as_object();
    // Identity, owner and creation time in a patch are ignored without an error, while the other
    // fields of the same patch are applied.
    EXPECT_EQ(updated.at("_id"), b.at("_id"));
    EXPECT_EQ(updated.at("orgId"), value(org_));
    EXPECT_EQ(updated.at("createdAt"), b.at("createdAt"));
    EXPECT_EQ(updated.at("amount"), 20);
    // A key the budget did not have is appended; the ones it had keep their places.
    EXPECT_EQ(keys(updated).back(), "note");

    // Approval stamps the signed-in user whatever the page sends; a later status leaves the stamp.
    auto approved = data("finance_update_budget_status_cmd",
                         object{{"input", array{value(id), value("approved"), value("someone else")}}})
                        .as_object();
    // The input was sent as an array here: id, status and a third item. It is taken just like the
    // named form that status() sends.
    EXPECT_EQ(approved.at("status"), "approved");
    EXPECT_EQ(approved.at("approvedBy"), value(owner_.id));
    // Stops the test here if the stamp is missing, since its value is read again below.
    ASSERT_TRUE(approved.contains("approvedAt"));
    auto rejected = status(id, "rejected").as_object();
    EXPECT_EQ(rejected.at("approvedBy"), value(owner_.id));
    EXPECT_EQ(rejected.at("approvedAt"), approved.at("approvedAt"));

    // A missing status fails the call itself; it does not clear or keep the old one silently.
    EXPECT_FALSE(call("finance_update_budget_status_cmd", object{{"input", object{{"budgetId", id}}}}).resolved);
    EXPECT_EQ(data("finance_delete_budget_cmd", object{{"budgetId", id}}), true);
    EXPECT_TRUE(stored("budgets").empty());
    // Deleting twice is an error, not a second success.
    EXPECT_EQ(error("finance_delete_budget_cmd", object{{"budgetId", id}}), "Budget not found");
}

// Seeds the documents for the report tests. Five budgets are approved; the draft and the pending
// one carry 999, so either of them slipping into a total would stand out.
class BudgetReports : public Budgets {
protected:
    void SetUp() override {
        // None has a date, so no window can leave them out. The rejected 1000 must not show up as
        // money spent on Ops.
        put("expenses", array{expense("IT", "approved", nullptr, 150), expense("", "pending", nullptr, 30),
                              expense("Ops", "rejected", nullptr, 1000)});
        put("budgets", array{
                           budget({{"name", "ops"}, {"category", "Ops"}, {"amount", 200}, {"status", "approved"},
                                   {"period", "monthly"}}),
                           budget({{"name", "it"}, {"category", "IT"}, {"amount", 100}, {"status", "approved"},
                                   {"period", "yearly"}}),
                           budget({{"name", "it again"}, {"category", "IT"}, {"amount", 0}, {"status", "approved"},
                                   {"period", "monthly"}}),
                           budget({{"name", "text amount"}, {"amount", "50"}, {"status", "approved"}}),
                           budget({{"name", "lower"}, {"category", "ops"}, {"amount", -10}, {"status", "approved"}}),
                           budget({{"name", "draft"}, {"category", "IT"}, {"amount", 999}, {"status", "draft"}}),
                           budget({{"name", "pending"}, {"category", "IT"}, {"amount", 999},
                                   {"status", "pending_approval"}}),
                       });
    }
    object analytics(value input) {
        object args;
        // Null means no `input` key at all, which differs from sending `input` as null.
        if (!input.is_null()) args["input"] = input;
        return data("finance_get_budget_analytics_cmd", args).as_object();
    }
};

TEST_F(BudgetReports, VarianceRowsOfTheApprovedBudgetsInStoredOrder) {
    auto rows = data("finance_get_budget_variance_cmd").as_array();
    // Checks the number of rows as well as their order, so the loop below can index them by the
    // expected table.
    EXPECT_EQ(field(rows, "name"), (std::vector<std::string>{"ops", "it", "it again", "text amount", "lower"}));
    struct Row {
        double spent, variance, percentage;
    };
    // Variance is amount less spent, and the percentage is that over the amount: 100 - 150 = -50,
    // which is -50%. An amount of zero or below gives 0% instead of a division. The text "50"
    // counts as an amount of 0, so its row is 0 - 30 = -30.
    std::vector<Row> want{{0, 200, 100}, {150, -50, -50}, {150, -150, 0}, {30, -30, 0}, {0, -10, 0}};
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& r = rows.at(i).as_object();
        EXPECT_EQ(r.at("spent"), want[i].spent) << i;
        EXPECT_EQ(r.at("variance"), want[i].variance) << i;
        EXPECT_EQ(r.at("variancePercentage"), want[i].percentage) << i;
    }
    auto k = keys(rows.at(0));
    // The computed fields stand behind the budget's own.
    EXPECT_EQ(std::vector<std::string>(k.end() - 3, k.end()),
              (std::vector<std::string>{"spent", "variance", "variancePercentage"}));
    EXPECT_EQ(error("finance_get_budget_variance_cmd", object{{"orgId", kOtherOrg}}),
              "Cannot access another organization");
}

TEST_F(BudgetReports, AnalyticsTotalsTheApprovedBudgetsByCategoryInByteOrder) {
    auto all = analytics(nullptr);
    EXPECT_EQ(keys(all), (std::vector<std::string>{"totalBudgeted", "totalSpent", "variance", "utilizationRate",
                                                   "categoryBreakdown", "budgetsCount"}));
    // 200 + 100 + 0 + 0 - 10: the text amount adds nothing and the negative one lowers the total.
    EXPECT_EQ(all.at("totalBudgeted"), 290.0);
    // The 150 spent on IT counts once for each of the two IT budgets: 0 + 150 + 150 + 30 + 0.
    EXPECT_EQ(all.at("totalSpent"), 330.0);
    EXPECT_EQ(all.at("variance"), -40.0);
    EXPECT_EQ(all.at("utilizationRate"), 330.0 / 290.0 * 100);
    EXPECT_EQ(all.at("budgetsCount"), 5);
    EXPECT_EQ(all.at("categoryBreakdown"),
              (value{{"IT", {{"budgeted", 100.0}, {"spent", 300.0}}},
                     {"Ops", {{"budgeted", 200.0}, {"spent", 0.0}}},
                     {"ops", {{"budgeted", -10.0}, {"spent", 0.0}}},
                     {"uncategorized", {{"budgeted", 0.0}, {"spent", 30.0}}}}));
    // Comparing JSON objects ignores the order of their keys, so the order needs its own check.
    // Capitals sort before small letters, which puts "Ops" ahead of "ops" and keeps them apart.
    EXPECT_EQ(keys(all.at("categoryBreakdown")), (std::vector<std::string>{"IT", "Ops", "ops", "uncategorized"}));

    auto monthly = analytics(object{{"period", "monthly"}});
    // "ops" with 200 and "it again" with 0 are monthly; 150 spent out of 200 makes the 75% below.
    EXPECT_EQ(monthly.at("budgetsCount"), 2);
    EXPECT_EQ(monthly.at("totalBudgeted"), 200.0);
    EXPECT_EQ(monthly.at("utilizationRate"), 75.0);
    EXPECT_EQ(analytics(array{nullptr, ""}).at("budgetsCount"), 0);  // an empty period keeps only empty labels

    // A period that is not text fails the call instead of being ignored.
    EXPECT_FALSE(call("finance_get_budget_analytics_cmd", object{{"input", object{{"period", 3}}}}).resolved);
    EXPECT_EQ(error("finance_get_budget_analytics_cmd", object{{"input", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
}

// Built on the plain budget fixture, since the report fixture would seed approved budgets.
TEST_F(Budgets, ReportsOfAnOrganisationWithoutApprovedBudgetsAreEmpty) {
    put("budgets", array{budget({{"name", "d"}, {"amount", 5}, {"status", "draft"}})});
    EXPECT_TRUE(data("finance_get_budget_variance_cmd").as_array().empty());
    // An `input` of null is accepted like a missing one. With nothing budgeted the utilisation is
    // 0 rather than a division by zero, and the breakdown is an empty object, not null.
    EXPECT_EQ(data("finance_get_budget_analytics_cmd", object{{"input", nullptr}}),
              (value{{"totalBudgeted", 0.0}, {"totalSpent", 0.0}, {"variance", 0.0}, {"utilizationRate", 0.0},
                     {"categoryBreakdown", object{}}, {"budgetsCount", 0}}));
}

}  // namespace
}  // namespace finance_tests
