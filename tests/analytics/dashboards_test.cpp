// The five dashboard summaries through the command table: known answers from planted
// records, the fixed figures, the choice of organisation and a signed-out caller.
#include <algorithm>
#include <string>
#include <vector>

#include "access/departments.hpp"
#include "analytics/service.hpp"
#include "analytics_fixture.hpp"
#include "json/writer.hpp"

namespace analytics_tests {
namespace {

// Command names as the tests hand them to data, error, rejected and ok. Several answers are
// compared as written JSON text, so key order and the difference between 0 and 0.0 are part of
// what is checked.
constexpr const char* kOverview = "analytics_get_overview_analytics_cmd";
constexpr const char* kFinance = "analytics_get_finance_analytics_cmd";
constexpr const char* kHr = "analytics_get_hr_analytics_cmd";
constexpr const char* kMarketing = "analytics_get_marketing_analytics_cmd";
constexpr const char* kInventory = "analytics_get_inventory_and_pos_analytics_cmd";
constexpr const char* kDashboards[] = {kOverview, kFinance, kHr, kMarketing, kInventory};

class Dashboards : public AnalyticsTest {
protected:
    // Quantities of 0, 3, 8 with a reorder level of 10, the text "20", and none, which counts as
    // 0. The first item is the one plant copies for the other school and for nobody, so a leak
    // would show as more than 5 items and more than 2 out of stock.
    void plant_stock() {
        plant("inventory_items", {object{{"quantity", 0}}, object{{"quantity", 3}},
                                  object{{"quantity", 8}, {"reorderLevel", 10}}, object{{"quantity", "20"}}, object{}});
    }
};

// Paid invoices bring 250.5 + 100 = 350.5: the status must be exactly "paid", and the amounts "
// 250" and "250,5" read as 0. The completed order adds 40, which makes sales 390.5. Approved
// expenses are 300 + 0 + 50 = 350, since "abc" reads as 0 too.
TEST_F(Dashboards, OverviewAndFinanceFromInvoicesExpensesPaymentsAndOrders) {
    plant("invoices", {object{{"status", "paid"}, {"total", "250.5"}}, object{{"status", "paid"}, {"total", 100}},
                       object{{"status", "Paid"}, {"total", 1000}}, object{{"status", "paid"}, {"total", " 250"}},
                       object{{"status", "paid"}, {"total", "250,5"}}, object{{"status", "sent"}, {"total", 600}},
                       object{{"status", "overdue"}, {"total", "400"}}, object{{"total", 7}}});
    plant("expenses", {object{{"status", "approved"}, {"amount", 300}}, object{{"status", "approved"}, {"amount", "abc"}},
                       object{{"status", "pending"}, {"amount", 120}}, object{{"status", "approved"}, {"amount", 50}}});
    plant("payments", {object{{"status", "failed"}, {"amount", 50}}, object{{"amount", "70"}}});
    plant("pos_orders", {object{{"status", "completed"}, {"total", 40}}, object{{"status", "cancelled"}, {"total", 60}}});
    plant_stock();

    // Income is 50 + 70 = 120, so the failed payment and the one without a status are both in it.
    // The cancelled order is among the 2 orders but not in the 40 of revenue. Low stock is 4
    // because it takes in the 2 items that are out of stock, along with the 3 and the 8.
    auto overview = data(kOverview);
    EXPECT_EQ(json::to_string(overview),
              R"({"income":120.0,"sales":390.5,"expenses":350.0,"revenue":350.5,"customers":0,"orders":2,)"
              R"("ordersThisMonth":2,"posRevenue":40.0,"posRevenueThisMonth":40.0,"inventoryTotalItems":5,)"
              R"("inventoryLowStock":4,"inventoryOutOfStock":2})");

    // Profit is 390.50 - 350.00 = 40.50, and the pending 1000.00 is the sent 600 with the overdue
    // 400. Four invoices count as paid although two of them have unreadable amounts: the count
    // goes by status alone.
    auto finance = data(kFinance);
    EXPECT_EQ(json::to_string(finance),
              R"({"revenue":{"totalRevenue":"390.50","invoiceRevenue":"350.50","posRevenue":"40.00","profit":"40.50",)"
              R"("overdueInvoices":"1","pendingExpenses":"1","revenueProgress":0,"profitProgress":0},)"
              R"("expenses":{"expenses":"350.00","pendingPayments":"1000.00","invoicesPaid":"4","expensesProgress":1,)"
              R"("paymentsProgress":5,"invoicesProgress":2},"refunds":{"invoicesPaid":"4","invoicesProgress":2}})");
}

TEST_F(Dashboards, ExpensesBeyondRevenueGiveANegativeProfit) {
    // With no invoice or order planted, profit is 0 - 1000. The money text keeps the sign, while
    // the progress figure is held at 0.
    plant("expenses", {object{{"status", "approved"}, {"amount", 1000}}});
    auto revenue = data(kFinance).at("revenue");
    EXPECT_EQ(revenue.at("profit"), "-1000.00");
    EXPECT_EQ(revenue.at("profitProgress"), 0);
}

TEST_F(Dashboards, HumanResourcesFromUsersAndTasks) {
    // The owner's own account is a user of the school already.
    int64_t users = 0, recent = 0;
    const int64_t since = store_util::now_ms() - 30 * kDayMs;
    // Counted before planting, so the expectations hold however many accounts the fixture has
    // made. plant then appends to the file, which keeps the signed-in owner's account.
    for (const auto& d : file("users")) {
        const auto& o = d.as_object();
        if (const auto* id = o.if_contains("orgId"); !id || *id != value(org_)) continue;
        ++users;
        if (const auto* c = o.if_contains("createdAt"); c && c->is_string() && *store_util::parse_iso_ms(c->as_string()) >= since)
            ++recent;
    }
    // Three more users but one more hire: the account of 40 days ago is too old, and a createdAt
    // stored as a number is not read as a time.
    plant("users", {object{{"createdAt", days_from_now(-10)}}, object{{"createdAt", days_from_now(-40)}},
                    object{{"createdAt", store_util::now_ms()}}});
    // The first task holds both words and counts as an interview and as a training. Letter case
    // does not matter, and the task without a name is neither, which gives 2 and 2.
    plant("tasks", {object{{"name", "Staff Interview and Training day"}}, object{{"name", "training"}}, object{},
                    object{{"name", "INTERVIEW panel"}}});
    auto hr = data(kHr);
    const auto& e = hr.at("employees");
    EXPECT_EQ(e.at("employees"), value(std::to_string(users + 3)));
    EXPECT_EQ(e.at("newHires"), value(std::to_string(recent + 1)));
    EXPECT_EQ(e.at("employeesProgress"), analytics::service::progress(double(users + 3), 200));
    // One hire is worth 10 percent, so the product equals the clamped figure as long as there are
    // no more than ten hires.
    EXPECT_EQ(e.at("newHiresProgress"), (recent + 1) * 10);
    EXPECT_EQ(e.at("openPositions"), "5");
    EXPECT_EQ(e.at("positionsProgress"), 25);
    EXPECT_EQ(json::to_string(hr.at("activities")),
              R"({"interviewsScheduled":"2","leavesApproved":"87","trainingSessions":"2","interviewsProgress":7,)"
              R"("leavesProgress":87,"trainingProgress":3})");
}

TEST_F(Dashboards, MarketingFromContactsProjectsAndExpenses) {
    // A lead needs deals that are a non-empty array: the empty array and the object do not count,
    // leaving 1. All three contacts count as referrals and as generated leads.
    plant("contacts", {object{{"deals", array{}}}, object{{"deals", array{1}}}, object{{"deals", object{{"a", 1}}}}});
    // Both campaign counts are 2, but for different projects. The name test folds case and finds
    // "Spring campaign" and "Campaign 2"; the active test wants exactly "active" and finds "Spring
    // campaign" and "Library", whatever the name.
    plant("projects", {object{{"name", "Spring campaign"}, {"status", "active"}}, object{{"name", "Campaign 2"}},
                       object{{"name", "Library"}, {"status", "active"}}, object{{"name", "Old"}, {"status", "Active"}}});
    // Ad spend goes by category and not by status: the pending 120 and the rejected "30" make
    // 150.00. The category "Ads" does not match, so its 500 stays out.
    plant("expenses", {object{{"category", "Digital Marketing"}, {"status", "pending"}, {"amount", 120}},
                       object{{"category", "Ads"}, {"amount", 500}},
                       object{{"category", "ADVERTISING"}, {"status", "rejected"}, {"amount", "30"}}});
    EXPECT_EQ(json::to_string(data(kMarketing)),
              R"({"affiliate":{"affiliateLeads":"1","mediumCampaigns":"2","websiteReferrals":"3","affiliateProgress":0,)"
              R"("campaignsProgress":0,"referralsProgress":1},"campaign":{"activeCampaigns":"2","leadsGenerated":"3",)"
              R"("adSpend":"150.00","activeCampaignsProgress":10,"leadsProgress":0,"adSpendProgress":5},)"
              R"("engagement":{"emailOpens":"810720","socialEngagement":"235632","landingPageVisits":"26640",)"
              R"("emailProgress":81,"socialProgress":79,"landingProgress":53}})");
}

TEST_F(Dashboards, InventoryAndCompletedOrdersOfTodayAndThisMonth) {
    plant_stock();
    // The second order's completedAt is unreadable, so its createdAt places it today. The pending
    // one counts nowhere, and the last has no time, so it is in the totals but in no window: 40 +
    // 15 + 5 = 60.00 altogether, 40 + 15 = 55.00 today and this month.
    plant("pos_orders", {object{{"status", "completed"}, {"total", 40}, {"completedAt", days_from_now(0)}},
                         object{{"status", "completed"}, {"total", "15"}, {"completedAt", "later"}, {"createdAt", days_from_now(0)}},
                         object{{"status", "pending"}, {"total", 100}, {"createdAt", days_from_now(0)}},
                         object{{"status", "completed"}, {"total", 5}}});
    // Unlike in the overview, low stock leaves out the items that are out of stock: the 3 and the
    // 8 make 2, which is 40 percent of 5.
    EXPECT_EQ(json::to_string(data(kInventory)),
              R"({"inventory":{"totalItems":"5","inStock":"3","lowStock":"2","outOfStock":"2","inventoryProgress":5,)"
              R"("lowStockProgress":40},"pos":{"totalOrders":"3","ordersToday":"2","ordersThisMonth":"2",)"
              R"("revenue":"60.00","revenueToday":"55.00","revenueThisMonth":"55.00","posOrdersProgress":3,)"
              R"("posRevenueProgress":6}})");
}

TEST_F(Dashboards, TheMonthWindowHoldsBothEndsOfTheCalendarMonth) {
    const auto now = store_util::utc_date_of_ms(store_util::now_ms());
    const auto [first, last] = analytics::service::month_bounds_ms(now.year, now.month);
    // ms_to_iso drops the milliseconds, so the text is cut after the seconds and the fraction
    // written by hand. Otherwise the month's last millisecond would look like the start of its
    // last second.
    auto at = [](int64_t ms, std::string_view fraction) { return store_util::ms_to_iso(ms).substr(0, 19) + std::string(fraction); };
    // Two orders lie on the ends of the month and two a millisecond outside. Leaving out one end
    // would give 1 instead of 2, and a window a millisecond too wide would give 3.
    plant("pos_orders", {object{{"status", "completed"}, {"total", 1}, {"completedAt", at(last, ".999Z")}},
                         object{{"status", "completed"}, {"total", 1}, {"completedAt", at(last + 1, ".000Z")}},
                         object{{"status", "completed"}, {"total", 1}, {"completedAt", at(first, ".000Z")}},
                         object{{"status", "completed"}, {"total", 1}, {"completedAt", at(first - 1, ".999Z")}}});
    auto pos = data(kInventory).at("pos");
    EXPECT_EQ(pos.at("totalOrders"), "4");
    EXPECT_EQ(pos.at("ordersThisMonth"), "2");
    EXPECT_EQ(pos.at("revenueThisMonth"), "2.00");
}

TEST_F(Dashboards, ASchoolWithoutRecordsKeepsOnlyTheFixedFigures) {
    auto overview = data(kOverview).as_object();
    // Boost.JSON does not hold the integer 0 and the double 0.0 to be equal, and the overview has
    // both kinds, so either is accepted.
    for (const auto& kv : overview) EXPECT_TRUE(kv.value() == 0 || kv.value() == 0.0) << kv.key();
    auto finance = json::to_string(data(kFinance));
    EXPECT_EQ(finance, R"({"revenue":{"totalRevenue":"0.00","invoiceRevenue":"0.00","posRevenue":"0.00","profit":"0.00",)"
                       R"("overdueInvoices":"0","pendingExpenses":"0","revenueProgress":0,"profitProgress":0},)"
                       R"("expenses":{"expenses":"0.00","pendingPayments":"0.00","invoicesPaid":"0","expensesProgress":0,)"
                       R"("paymentsProgress":0,"invoicesProgress":0},"refunds":{"invoicesPaid":"0","invoicesProgress":0}})");
    auto activities = data(kHr).at("activities");
    EXPECT_EQ(activities.at("interviewsScheduled"), "0");
    EXPECT_EQ(activities.at("leavesApproved"), "87");
    EXPECT_EQ(activities.at("leavesProgress"), 87);
    auto marketing = data(kMarketing);
    EXPECT_EQ(marketing.at("campaign").at("adSpend"), "0.00");
    EXPECT_EQ(marketing.at("affiliate").at("websiteReferrals"), "0");
    EXPECT_EQ(marketing.at("engagement").at("emailOpens"), "810720");
    EXPECT_EQ(data(kInventory).at("pos").at("revenue"), "0.00");
}

TEST_F(Dashboards, AnUnreadableCollectionCountsAsEmpty) {
    plant("invoices", {object{{"status", "paid"}, {"total", 100}}});
    plant("pos_orders", {object{{"status", "completed"}, {"total", 40}}});
    // Overwritten after planting, because plant would write a readable file again. The orders'
    // 40.00 is then the whole revenue.
    testing_support::write_file(file_of("invoices"), "not a sealed collection");
    auto revenue = data(kFinance).at("revenue");
    EXPECT_EQ(revenue.at("invoiceRevenue"), "0.00");
    EXPECT_EQ(revenue.at("totalRevenue"), "40.00");
}

TEST_F(Dashboards, EachReadsOnlyTheSessionsOrganisation) {
    plant("pos_orders", {object{{"status", "completed"}, {"total", 40}}});
    for (const char* name : kDashboards) {
        SCOPED_TRACE(name);
        const auto own = data(name);
        EXPECT_EQ(data(name, object{{"input", nullptr}}), own);
        EXPECT_EQ(data(name, object{{"input", object{}}}), own);
        EXPECT_EQ(data(name, object{{"input", object{{"orgId", nullptr}}}}), own);
        EXPECT_EQ(data(name, object{{"input", object{{"orgId", org_}}}}), own);
        // A one-element array is taken by position, its element standing for orgId.
        EXPECT_EQ(data(name, object{{"input", array{org_}}}), own);
        EXPECT_EQ(error(name, object{{"input", object{{"orgId", kOtherOrg}}}}), "Cannot access another organization");
        EXPECT_EQ(error(name, object{{"input", object{{"orgId", ""}}}}), "Cannot access another organization");
        for (const value& bad : {value(5), value("x"), value(object{{"orgId", 5}}), value(array{org_, org_})})
            EXPECT_NE(rejected(name, object{{"input", bad}}).find("input"), std::string::npos) << json::to_string(bad);
    }
}

// No page shows these figures: each is for those who may open the pages of the records it
// sums (the finance pages, the staff pages), never for a caller signed out.
TEST_F(Dashboards, EachNeedsTheKeyOfThePagesOfItsRecords) {
    plant("pos_orders", {object{{"status", "completed"}, {"total", 40}}});
    const std::pair<const char*, const char*> keyed[] = {
        {kOverview, "finance"}, {kFinance, "finance"}, {kMarketing, "finance"}, {kInventory, "finance"}, {kHr, "staff"}};
    // The calls below run as this member without another sign-in, so registering leaves the member
    // in the session.
    auto member = testing_support::register_member(app_, session_, owner_, "clerk@school.test", {"library"});
    for (const auto& [name, key] : keyed)
        EXPECT_EQ(error(name), "Access denied: you are not assigned the " + std::string(key) + " module") << name;
    for (std::string key : {"finance", "staff"}) {
        // The modules are changed as the owner, so each round signs in as the owner, sets the one
        // key and returns to the member before asking.
        testing_support::sign_in(app_, session_, owner_.email, owner_.password);
        ok("admin_update_user_modules_cmd",
           object{{"input", object{{"userId", member.id}, {"allowedModules", array{value(key)}}}}});
        testing_support::sign_in(app_, session_, member.email, member.password);
        const auto opened = admin::departments::expand_module_keys({key});  // the departments share pages
        for (const auto& [name, needed] : keyed) {
            auto answer = ok(name);
            // Compared with the expanded keys and not with the granted one, since a key may open
            // pages that another key opens too.
            EXPECT_EQ(answer.at("success"), std::ranges::find(opened, needed) != opened.end())
                << name << " for " << key << ": " << json::to_string(answer);
        }
    }
}

// A signed-out caller: the overview and the stock figures are those of no records, read from
// nothing (whatever organisation is named); the other three refuse.
TEST_F(Dashboards, ASignedOutCallerGetsTheEmptyOverviewAndStockOrTheSessionMessage) {
    plant("invoices", {object{{"status", "paid"}, {"total", 100}}});
    plant_stock();
    ok("auth_logout");
    for (const object& input : {object{}, object{{"input", object{{"orgId", kOtherOrg}}}}}) {
        SCOPED_TRACE(json::to_string(input));
        // The money is the plain integer 0 here, not a double such as the 120.0 of a signed-in
        // school, and comparing the text pins that.
        EXPECT_EQ(json::to_string(data(kOverview, input)),
                  R"({"income":0,"sales":0,"expenses":0,"revenue":0,"customers":0,"orders":0,"ordersThisMonth":0,)"
                  R"("posRevenue":0,"posRevenueThisMonth":0,"inventoryTotalItems":0,"inventoryLowStock":0,)"
                  R"("inventoryOutOfStock":0})");
        EXPECT_EQ(json::to_string(data(kInventory, input)),
                  R"({"inventory":{"totalItems":"0","inStock":"0","lowStock":"0","outOfStock":"0",)"
                  R"("inventoryProgress":0,"lowStockProgress":0},"pos":{"totalOrders":"0","ordersToday":"0",)"
                  R"("ordersThisMonth":"0","revenue":"0.00","revenueToday":"0.00","revenueThisMonth":"0.00",)"
                  R"("posOrdersProgress":0,"posRevenueProgress":0}})");
        for (const char* name : {kFinance, kHr, kMarketing}) EXPECT_EQ(error(name, input), "Not signed in") << name;
    }
}

}  // namespace
}  // namespace analytics_tests
