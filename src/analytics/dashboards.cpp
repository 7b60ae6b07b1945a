// The five dashboard summaries: all-time counts, sums, money and count texts and progress
// percentages over one organisation's records, some figures fixed.
#include <algorithm>
#include <string>

#include "access/rights.hpp"
#include "analytics/common.hpp"
#include "analytics/service.hpp"
#include "store_util/time.hpp"

namespace analytics::service {

namespace js = boost::json;

namespace {

constexpr int64_t kDayMs = 86'400'000;
// This is 2,592,000,000 ms, more than a signed 32-bit integer holds, so the 64-bit type is needed.
constexpr int64_t kThirtyDaysMs = 30 * kDayMs;
constexpr std::string_view kFinance = "finance";  // money, sales and stock figures
constexpr std::string_view kStaff = "staff";      // the people of the organisation

// A template because the visitors are generic over the document each_org_doc hands them. A missing
// status or one that is no text matches nothing, and the comparison minds case.
template <class Doc>
bool status_is(const Doc& doc, std::string_view status) {
    const auto v = doc.if_contains("status");
    return v && v->is_string() && v->get_string() == status;
}

std::string count_text(int64_t n) { return std::to_string(n); }

// The organisation a dashboard reads: the session's, when `org_id` is absent or names it, for
// a member who may open `module` (no page shows these figures; each belongs with the pages
// of the records it sums).
struct Chosen {
    // Exactly one of the two is set. Callers return `answer` first if it is there, and only then
    // read `org`.
    std::optional<std::string> org;
    std::optional<ActionResult> answer;
};
Chosen choose_org(const AppState& app, const SessionState& session, std::optional<std::string_view> org_id,
                  std::string_view module) {
    // The module right is checked before the organisation, and `org_id` can only confirm the
    // session's organisation: another one ends in an error, not in its figures.
    auto ctx = admin::access::session_org_for_module(app, session, module);
    if (!ctx) return {std::nullopt, ActionResult::err(std::move(ctx.error()))};
    if (auto same = admin::access::check_org_arg(org_id, ctx->company_id); !same)
        return {std::nullopt, ActionResult::err(std::move(same.error()))};
    return {std::move(ctx->company_id), std::nullopt};
}

// Inventory items: how many, how many at or below their reorder level (at least 5), how many empty.
struct Stock {
    int64_t items = 0, at_or_below_reorder = 0, empty = 0;
};
// The figures overlap: an empty item is also at or below its level. Quantities 0, 4 and 8 with
// reorder levels 0, 0 and 10 give items 3, at_or_below_reorder 3 and empty 1, since the levels of
// 0 are raised to 5.
Stock read_stock(const AppState& app, std::string_view org) {
    Stock s;
    each_org_doc(app, "inventory_items", org, [&](const auto& item) {
        ++s.items;
        const double quantity = numeric_value(item, "quantity");
        if (quantity <= std::max(numeric_value(item, "reorderLevel"), 5.0)) ++s.at_or_below_reorder;
        if (quantity <= 0) ++s.empty;
    });
    return s;
}

}  // namespace

ActionResult get_overview_analytics(const AppState& app, const SessionState& session,
                                    std::optional<std::string_view> org_id) {
    // Comes before choose_org, which would answer the same caller with an error. The zeros carry
    // the same twelve keys as the full answer below, so a key added there belongs here too.
    if (no_session_org(app, session)) {
        js::object zeros;
        for (std::string_view key : {"income", "sales", "expenses", "revenue", "customers", "orders", "ordersThisMonth",
                                     "posRevenue", "posRevenueThisMonth", "inventoryTotalItems", "inventoryLowStock",
                                     "inventoryOutOfStock"})
            zeros[key] = 0;
        return ActionResult::ok(std::move(zeros));
    }
    auto chosen = choose_org(app, session, org_id, kFinance);
    if (chosen.answer) return std::move(*chosen.answer);
    const std::string& org = *chosen.org;

    double revenue = 0.0, expenses = 0.0, income = 0.0, pos_revenue = 0.0;
    each_org_doc(app, "invoices", org, [&](const auto& i) {
        if (status_is(i, "paid")) revenue += numeric_value(i, "total");
    });
    each_org_doc(app, "expenses", org, [&](const auto& e) {
        if (status_is(e, "approved")) expenses += numeric_value(e, "amount");
    });
    // Sums the payments whatever their status; `income` stays apart from `revenue`, which comes
    // from paid invoices, and does not enter "sales".
    each_org_doc(app, "payments", org, [&](const auto& p) { income += numeric_value(p, "amount"); });
    int64_t orders = 0;
    each_org_doc(app, "pos_orders", org, [&](const auto& o) {
        // Each order counts, but only completed ones bring revenue: a completed order of 30 and an
        // open one of 20 give orders 2 and posRevenue 30.
        ++orders;
        if (status_is(o, "completed")) pos_revenue += numeric_value(o, "total");
    });
    const Stock stock = read_stock(app, org);

    js::object out;
    out["income"] = income;
    out["sales"] = revenue + pos_revenue;
    out["expenses"] = expenses;
    out["revenue"] = revenue;
    out["customers"] = 0;
    out["orders"] = orders;
    out["ordersThisMonth"] = orders;
    out["posRevenue"] = pos_revenue;
    out["posRevenueThisMonth"] = pos_revenue;
    out["inventoryTotalItems"] = stock.items;
    out["inventoryLowStock"] = stock.at_or_below_reorder;
    out["inventoryOutOfStock"] = stock.empty;
    return ActionResult::ok(std::move(out));
}

ActionResult get_finance_analytics(const AppState& app, const SessionState& session,
                                   std::optional<std::string_view> org_id) {
    auto chosen = choose_org(app, session, org_id, kFinance);
    if (chosen.answer) return std::move(*chosen.answer);
    const std::string& org = *chosen.org;

    double invoice_revenue = 0.0, receivable = 0.0, approved = 0.0, pos_revenue = 0.0;
    int64_t paid = 0, overdue = 0, pending_expenses = 0;
    each_org_doc(app, "invoices", org, [&](const auto& i) {
        if (status_is(i, "paid")) {
            invoice_revenue += numeric_value(i, "total");
            ++paid;
        } else if (status_is(i, "sent") || status_is(i, "overdue")) {
            // A sent and an overdue invoice are both still owed; the overdue one is counted as
            // well. Sent 300 and overdue 200 give receivable 500 and overdue 1.
            receivable += numeric_value(i, "total");
            if (status_is(i, "overdue")) ++overdue;
        }
    });
    each_org_doc(app, "expenses", org, [&](const auto& e) {
        // Pending expenses are only counted; the profit below subtracts approved amounts alone.
        if (status_is(e, "approved")) approved += numeric_value(e, "amount");
        else if (status_is(e, "pending")) ++pending_expenses;
    });
    each_org_doc(app, "pos_orders", org, [&](const auto& o) {
        if (status_is(o, "completed")) pos_revenue += numeric_value(o, "total");
    });
    const double total = invoice_revenue + pos_revenue;
    // Goes below zero when approved expenses exceed the revenue: 400 - 1000 is -600, and that
    // value goes on to money_text and progress as it is.
    const double profit = total - approved;

    js::object revenue;
    revenue["totalRevenue"] = money_text(total);
    revenue["invoiceRevenue"] = money_text(invoice_revenue);
    revenue["posRevenue"] = money_text(pos_revenue);
    revenue["profit"] = money_text(profit);
    revenue["overdueInvoices"] = count_text(overdue);
    revenue["pendingExpenses"] = count_text(pending_expenses);
    // The second argument of progress is a fixed mark for each figure, not something read from the
    // organisation's records.
    revenue["revenueProgress"] = progress(total, 100000);
    revenue["profitProgress"] = progress(profit, 50000);
    js::object expenses;
    expenses["expenses"] = money_text(approved);
    expenses["pendingPayments"] = money_text(receivable);
    expenses["invoicesPaid"] = count_text(paid);
    expenses["expensesProgress"] = progress(approved, 50000);
    expenses["paymentsProgress"] = progress(receivable, 20000);
    expenses["invoicesProgress"] = progress(static_cast<double>(paid), 200);
    js::object refunds{{"invoicesPaid", count_text(paid)}, {"invoicesProgress", progress(static_cast<double>(paid), 200)}};
    return ActionResult::ok(js::object{{"revenue", std::move(revenue)}, {"expenses", std::move(expenses)},
                                       {"refunds", std::move(refunds)}});
}

ActionResult get_hr_analytics(const AppState& app, const SessionState& session, std::optional<std::string_view> org_id) {
    auto chosen = choose_org(app, session, org_id, kStaff);
    if (chosen.answer) return std::move(*chosen.answer);
    const std::string& org = *chosen.org;

    // A window of the last 30 days up to this moment, not a calendar month.
    const int64_t since = store_util::now_ms() - kThirtyDaysMs;
    int64_t users = 0, new_hires = 0, interviews = 0, trainings = 0;
    each_org_doc(app, "users", org, [&](const auto& u) {
        ++users;
        const auto created = u.if_contains("createdAt");
        // The return leaves the visitor, not the dashboard: a user without a createdAt text is
        // counted already and is just no new hire.
        if (!created || !created->is_string()) return;
        if (auto ms = store_util::parse_iso_ms(created->get_string()); ms && *ms >= since) ++new_hires;
    });
    each_org_doc(app, "tasks", org, [&](const auto& t) {
        // Two separate tests, so a task named "interview training" counts in both figures.
        if (field_contains(t, "name", "interview")) ++interviews;
        if (field_contains(t, "name", "training")) ++trainings;
    });

    js::object employees;
    employees["employees"] = count_text(users);
    employees["newHires"] = count_text(new_hires);
    // Fixed, as are leavesApproved and the progress values of both; no collection is read for
    // them, so a text and its progress value have to be changed together.
    employees["openPositions"] = "5";
    employees["employeesProgress"] = progress(static_cast<double>(users), 200);
    employees["newHiresProgress"] = progress(static_cast<double>(new_hires), 10);
    employees["positionsProgress"] = 25;
    js::object activities;
    activities["interviewsScheduled"] = count_text(interviews);
    activities["leavesApproved"] = "87";
    activities["trainingSessions"] = count_text(trainings);
    activities["interviewsProgress"] = progress(static_cast<double>(interviews), 30);
    activities["leavesProgress"] = 87;
    activities["trainingProgress"] = progress(static_cast<double>(trainings), 60);
    return ActionResult::ok(js::object{{"employees", std::move(employees)}, {"activities", std::move(activities)}});
}

ActionResult get_marketing_analytics(const AppState& app, const SessionState& session,
                                     std::optional<std::string_view> org_id) {
    auto chosen = choose_org(app, session, org_id, kFinance);
    if (chosen.answer) return std::move(*chosen.answer);
    const std::string& org = *chosen.org;

    int64_t contacts = 0, deal_contacts = 0, campaigns = 0, active = 0;
    double ad_spend = 0.0;
    each_org_doc(app, "contacts", org, [&](const auto& c) {
        ++contacts;
        const auto deals = c.if_contains("deals");
        // Only a filled array marks a contact as a lead: `deals` that is empty, missing or of
        // another type leaves it in `contacts` alone.
        if (deals && deals->is_array() && !deals->get_array().empty()) ++deal_contacts;
    });
    each_org_doc(app, "projects", org, [&](const auto& p) {
        if (field_contains(p, "name", "campaign")) ++campaigns;
        if (status_is(p, "active")) ++active;
    });
    each_org_doc(app, "expenses", org, [&](const auto& e) {
        // One test with an or, so an expense whose category names both words is added once,
        // whatever its status.
        if (field_contains(e, "category", "advertising") || field_contains(e, "category", "marketing"))
            ad_spend += numeric_value(e, "amount");
    });

    const double people = static_cast<double>(contacts);
    js::object affiliate;
    affiliate["affiliateLeads"] = count_text(deal_contacts);
    affiliate["mediumCampaigns"] = count_text(campaigns);
    affiliate["websiteReferrals"] = count_text(contacts);
    affiliate["affiliateProgress"] = progress(static_cast<double>(deal_contacts), 2000);
    affiliate["campaignsProgress"] = progress(static_cast<double>(campaigns), 5000);
    affiliate["referralsProgress"] = progress(people, 600);
    js::object campaign;
    campaign["activeCampaigns"] = count_text(active);
    campaign["leadsGenerated"] = count_text(contacts);
    campaign["adSpend"] = money_text(ad_spend);
    campaign["activeCampaignsProgress"] = progress(static_cast<double>(active), 20);
    campaign["leadsProgress"] = progress(people, 20000);
    campaign["adSpendProgress"] = progress(ad_spend, 3000);
    // Constant figures, the same for each organisation.
    js::object engagement{{"emailOpens", "810720"},  {"socialEngagement", "235632"}, {"landingPageVisits", "26640"},
                          {"emailProgress", 81},     {"socialProgress", 79},         {"landingProgress", 53}};
    return ActionResult::ok(js::object{{"affiliate", std::move(affiliate)}, {"campaign", std::move(campaign)},
                                       {"engagement", std::move(engagement)}});
}

ActionResult get_inventory_and_pos_analytics(const AppState& app, const SessionState& session,
                                             std::optional<std::string_view> org_id) {
    // Without a session the figures are those of an organisation with no records: nothing is read.
    const bool none = no_session_org(app, session);
    // A caller without an organisation skips choose_org, which would refuse, and goes on without
    // an `answer`; `org` is then a filler that no read uses.
    auto chosen = none ? Chosen{std::string(), std::nullopt} : choose_org(app, session, org_id, kFinance);
    if (chosen.answer) return std::move(*chosen.answer);
    const std::string& org = *chosen.org;
    // Hides the function of the same name, so the two reads below need no check of their own and
    // the answer keeps one shape. The service:: prefix reaches the function; without it the name
    // would mean this lambda.
    const auto each_org_doc = [&](std::string_view collection, std::string_view of, auto&& visit) {
        if (!none) service::each_org_doc(app, collection, of, visit);
    };

    int64_t items = 0, empty = 0, low = 0;
    each_org_doc("inventory_items", org, [&](const auto& item) {
        ++items;
        const double quantity = numeric_value(item, "quantity");
        // Unlike in read_stock, an empty item is not also low. Quantities 0, 4 and 20 with reorder
        // levels of 5 give items 3, empty 1 and low 1; "inStock" is then 2 and "lowStockProgress"
        // 1 * 100 / 3 = 33.
        if (quantity <= 0) ++empty;
        else if (quantity <= std::max(numeric_value(item, "reorderLevel"), 5.0)) ++low;
    });

    const int64_t now = store_util::now_ms();
    // The remainder is the time since midnight UTC: 90,000,000 leaves 3,600,000, so the day runs
    // from 86,400,000 to 172,799,999. The last millisecond belongs to the day, which is why `when`
    // is compared with <= below.
    const int64_t day_start = now - now % kDayMs, day_end = day_start + kDayMs - 1;
    const auto today = store_util::utc_date_of_ms(now);
    // Taken from the same `now` as the day, so both ranges belong to one moment.
    const auto [month_start, month_end] = month_bounds_ms(today.year, today.month);
    int64_t orders = 0, orders_today = 0, orders_month = 0;
    double revenue = 0.0, revenue_today = 0.0, revenue_month = 0.0;
    each_org_doc("pos_orders", org, [&](const auto& o) {
        // Orders not completed are left out of the counts too, whereas get_overview_analytics
        // counts each order.
        if (!status_is(o, "completed")) return;
        const double total = numeric_value(o, "total");
        const int64_t when = doc_when_ms(o);
        ++orders;
        revenue += total;
        // The comma keeps both updates under the one condition; with a semicolon the second would
        // run for each completed order.
        if (day_start <= when && when <= day_end) ++orders_today, revenue_today += total;
        if (month_start <= when && when <= month_end) ++orders_month, revenue_month += total;
    });

    js::object inventory;
    inventory["totalItems"] = count_text(items);
    inventory["inStock"] = count_text(items - empty);
    inventory["lowStock"] = count_text(low);
    inventory["outOfStock"] = count_text(empty);
    // The count itself serves as the percentage up to 100: 37 items give 37 and 250 give 100.
    inventory["inventoryProgress"] = std::min<int64_t>(items, 100);
    // Avoids a division by zero for an organisation without items; the division of whole numbers
    // drops the fraction.
    inventory["lowStockProgress"] = items == 0 ? 0 : low * 100 / items;
    js::object pos;
    pos["totalOrders"] = count_text(orders);
    pos["ordersToday"] = count_text(orders_today);
    pos["ordersThisMonth"] = count_text(orders_month);
    pos["revenue"] = money_text(revenue);
    pos["revenueToday"] = money_text(revenue_today);
    pos["revenueThisMonth"] = money_text(revenue_month);
    pos["posOrdersProgress"] = std::min<int64_t>(orders, 100);
    pos["posRevenueProgress"] = progress(revenue, 1000);
    return ActionResult::ok(js::object{{"inventory", std::move(inventory)}, {"pos", std::move(pos)}});
}

}  // namespace analytics::service
