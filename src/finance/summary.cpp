// The financial summary and the monthly trends. One pass over each collection: a document's
// status, time and converted amount are read once and added to the period holding it (an
// undated document to every period), so months x documents stays linear in the documents
// while each period still adds its documents in stored order.
#include "finance/summary.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>

#include "db/ids.hpp"
#include "finance/reporting.hpp"
#include "finance/service.hpp"
#include "json/side_effect.hpp"
#include "store_util/docs.hpp"
#include "store_util/lists.hpp"
#include "store_util/time.hpp"

namespace finance::service {

namespace js = boost::json;
using common::opt_text_of;

namespace {

constexpr int64_t kDayMs = 86'400'000;

// One range (the summary) or consecutive UTC calendar months (the trends).
class Periods {
public:
    // The first and the last millisecond of them all.
    std::pair<int64_t, int64_t> bounds() const {
        if (!monthly_) return {start_, end_};
        const auto [first_year, first_month] = month_at(0);
        const auto [last_year, last_month] = month_at(count_ - 1);
        return {month_bounds_ms(first_year, first_month).first, month_bounds_ms(last_year, last_month).second};
    }
    static Periods range(int64_t start, int64_t end) {
        Periods p;
        p.start_ = start;
        p.end_ = end;
        return p;
    }
    // `count` months ending with the month of number `last` (12 x year + month - 1).
    static Periods months(int64_t last, size_t count) {
        Periods p;
        p.monthly_ = true;
        p.first_ = last - static_cast<int64_t>(count) + 1;
        p.count_ = count;
        return p;
    }
    size_t size() const { return count_; }
    // Year and month (1..12) of the i-th month.
    std::pair<int64_t, int64_t> month_at(size_t i) const {
        int64_t k = first_ + static_cast<int64_t>(i);
        int64_t year = k >= 0 ? k / 12 : -((-k + 11) / 12);
        return {year, k - 12 * year + 1};
    }
    // Adds to the period that holds the time; an undated value to every period.
    template <class T>
    void add(std::vector<T>& sums, std::optional<int64_t> when, T amount) const {
        if (!when) {
            for (auto& s : sums) s += amount;
        } else if (auto i = index(*when)) {
            sums[*i] += amount;
        }
    }

private:
    std::optional<size_t> index(int64_t t) const {
        if (!monthly_) return start_ <= t && t <= end_ ? std::optional<size_t>(0) : std::nullopt;
        auto d = store_util::utc_date_of_ms(t);
        int64_t i = 12 * d.year + d.month - 1 - first_;
        if (i < 0 || i >= static_cast<int64_t>(count_)) return std::nullopt;
        return static_cast<size_t>(i);
    }

    bool monthly_ = false;
    int64_t start_ = 0, end_ = 0, first_ = 0;
    size_t count_ = 1;
};

// The reporting currency and the rate table, read once per call.
struct Money {
    std::string reporting;
    RateMap rates;
    // The key's amount value in the reporting currency.
    template <class Doc>
    double of(const Doc& doc, std::string_view key) const {
        return doc_amount_in_reporting(common::amount_or_zero(doc, key), opt_text_of(doc, "currency"),
                                       common::number_of(doc, "exchangeRateToUsd"), reporting, rates);
    }
};

using Positions = std::vector<size_t>;

Positions either(Positions a, const Positions& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

Positions both(const Positions& a, const Positions& b) {
    Positions out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The documents whose `status` is one of the texts.
Positions with_status(const json::doc::List& docs, std::initializer_list<std::string_view> statuses) {
    Positions out;
    for (auto status : statuses) out = either(std::move(out), docs.where("status", status, json::doc::as_text));
    return out;
}

// The documents whose text under `key` reads as no time (parse_iso_ms), or that hold no text
// there: the undated, which a figure puts in every period.
Positions undated(const json::doc::List& docs, std::string_view key) {
    Positions out;
    size_t texts = 0;
    for (const auto& [day, n] : docs.values_of(key, store_util::day_of_time)) {
        texts += n;
        if (day.starts_with('?')) out = either(std::move(out), docs.where(key, day, store_util::day_of_time));
    }
    if (texts == docs.size()) return out;
    // Some hold no text there: those found by no day.
    std::vector<bool> dated(docs.size());
    for (const auto& [day, n] : docs.values_of(key, store_util::day_of_time))
        for (size_t i : docs.where(key, day, store_util::day_of_time)) dated[i] = true;
    for (size_t i = 0; i < docs.size(); ++i)
        if (!dated[i]) out.push_back(i);
    std::sort(out.begin(), out.end());
    return out;
}

// Before 2000 a time counts as the time of the read (a device whose clock was not set).
constexpr int64_t kYear2000 = 946'684'800'000;

// The organisation's documents of a collection that `narrow` picks, without a copy; none when it
// cannot be read.
template <class Visit>
void each_org_doc(const AppState& app, std::string_view collection, std::string_view org, const store_util::Narrow& narrow,
                  Visit visit) {
    (void)store_util::for_each_org_doc(app, collection, org, narrow, visit);
}

template <class Doc>
std::optional<int64_t> time_of(const Doc& doc, std::string_view key) {
    auto text = opt_text_of(doc, key);
    if (!text) return std::nullopt;
    return store_util::parse_iso_ms(*text);
}

// A paid invoice is placed by its `createdAt`; missing, unreadable or 0 is undated.
template <class Doc>
std::optional<int64_t> invoice_time(const Doc& invoice) {
    auto t = time_of(invoice, "createdAt");
    if (t && *t == 0) return std::nullopt;
    return t;
}

// A point-of-sale order's first positive time of `completedAt`, `createdAt`, `date`, else 0.
template <class Doc>
int64_t order_time(const Doc& order) {
    for (auto key : {"completedAt", "createdAt", "date"})
        if (auto t = time_of(order, key); t && *t > 0) return *t;
    return 0;
}

// What both reports add up per period, and what the summary counts of any date.
struct Book {
    explicit Book(size_t n) : invoices(n), orders(n), cash_in(n), cash_out(n), expenses(n), order_count(n) {}
    std::vector<double> invoices, orders, cash_in, cash_out, expenses;
    std::vector<int64_t> order_count;
    double receivable = 0, payable = 0;
    int64_t overdue = 0, pending = 0, cashier_docs = 0;

    double revenue(size_t i) const { return (invoices[i] + orders[i]) + (cash_in[i] - cash_out[i]); }
};

// Each collection is read through its indexes: what the periods may hold by the documents' times,
// the undated (in every period) and those of an unset clock (at the time of the read), and what the
// figures of any date count by status. Each figure still adds its documents in stored order.
Book read_book(const AppState& app, std::string_view org, const Periods& periods, const Money& money, Clock clock) {
    Book b(periods.size());
    const auto [from, to] = periods.bounds();
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const bool epoch_within = from <= 0 && 0 <= to;
    // Whatever a key's times place in the periods, with those before 2000 (the epoch among them).
    const auto timed = [&](const json::doc::List& docs, std::string_view key) {
        return either(store_util::dated_within(docs, {key}, from, to), store_util::dated_within(docs, {key}, lowest, kYear2000));
    };
    each_org_doc(app, INVOICES, org,
                 [&](const json::doc::List& docs) -> std::optional<Positions> {
                     return either(with_status(docs, {"sent", "overdue"}),
                                   both(with_status(docs, {"paid"}), either(timed(docs, "createdAt"), undated(docs, "createdAt"))));
                 },
                 [&](const auto& d) {
                     auto status = opt_text_of(d, "status");
                     if (status == "paid") periods.add(b.invoices, invoice_time(d), money.of(d, "total"));
                     if (status == "sent" || status == "overdue") b.receivable += money.of(d, "total");
                     if (status == "overdue") ++b.overdue;
                 });
    each_org_doc(app, EXPENSES, org,
                 [&](const json::doc::List& docs) -> std::optional<Positions> {
                     // Dated by `date`, else by `createdAt`.
                     const auto may = either(timed(docs, "date"),
                                             both(undated(docs, "date"), either(timed(docs, "createdAt"), undated(docs, "createdAt"))));
                     return either(with_status(docs, {"pending"}), both(with_status(docs, {"approved"}), may));
                 },
                 [&](const auto& d) {
                     auto status = opt_text_of(d, "status");
                     if (status != "approved" && status != "pending") return;
                     double amount = money.of(d, "amount");
                     periods.add(b.expenses, expense_time(d, clock), amount);
                     if (status == "pending") ++b.pending;
                 });
    // What is still to be settled on payments, of any date.
    each_org_doc(app, PAYMENTS, org,
                 [&](const json::doc::List& docs) -> std::optional<Positions> { return with_status(docs, {"pending"}); },
                 [&](const auto& d) {
                     if (opt_text_of(d, "status") == "pending") b.payable += money.of(d, "amount");
                 });
    each_org_doc(app, POS_ORDERS, org,
                 [&](const json::doc::List& docs) -> std::optional<Positions> {
                     // An order of no time is placed at the epoch.
                     const auto completed = with_status(docs, {"completed"});
                     if (epoch_within) return completed;
                     return both(completed, store_util::dated_within(docs, {"completedAt", "createdAt", "date"}, from, to));
                 },
                 [&](const auto& d) {
                     if (opt_text_of(d, "status") != "completed") return;
                     std::optional<int64_t> when = order_time(d);
                     periods.add(b.orders, when, money.of(d, "total"));
                     periods.add(b.order_count, when, int64_t{1});
                 });
    if (auto till = store_util::read_shared(app, CASHIER_TRANSACTIONS)) b.cashier_docs = static_cast<int64_t>(store_util::count_org_docs(**till, org));
    each_org_doc(app, CASHIER_TRANSACTIONS, org,
                 [&](const json::doc::List& docs) -> std::optional<Positions> {
                     return either(timed(docs, "createdAt"), undated(docs, "createdAt"));
                 },
                 [&](const auto& d) {
                     auto flow = cashier_flow(d, money.reporting, money.rates);
                     if (flow) periods.add(flow->inflow ? b.cash_in : b.cash_out, cashier_time(d, clock), flow->amount);
                 });
    return b;
}

Money read_money(const AppState& app, std::string_view org) {
    auto reporting = org_reporting_currency(app, org);
    return Money{std::move(reporting), currencies::service::get_usd_rates_map(app)};
}

// "Dec 26": the month's English abbreviation and the year's last two digits.
std::string month_label(int64_t year, int64_t month) {
    static constexpr std::string_view kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t yy = ((year % 100) + 100) % 100;
    std::string label(kNames[month - 1]);
    label += ' ';
    label += static_cast<char>('0' + yy / 10);
    label += static_cast<char>('0' + yy % 10);
    return label;
}

}  // namespace

Result<js::object> get_financial_summary(const AppState& app, const SessionState& session,
                                         std::optional<std::string_view> org_id,
                                         std::optional<std::string_view> start_date,
                                         std::optional<std::string_view> end_date, Clock clock) {
    auto ctx = finance_org(app, session, FINANCE_READERS, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;

    int64_t start = 0, end = 0;
    if (start_date && end_date) {
        start = store_util::parse_iso_ms(*start_date).value_or(0);
        int64_t end_time = store_util::parse_iso_ms(*end_date).value_or(clock());
        end = end_time - ((end_time % kDayMs) + kDayMs) % kDayMs + kDayMs - 1;
    } else {
        auto today = store_util::utc_date_of_ms(clock());
        std::tie(start, end) = month_bounds_ms(today.year, today.month);
    }

    side_effect::log_failure(sync_payroll_expenses_for_org(app, org), "[finance] ", "payroll expense sync failed");
    side_effect::log_failure(sync_ops_payments_for_org(app, org), "[finance] ", "ops payment sync failed");

    auto money = read_money(app, org);
    auto periods = Periods::range(start, end);
    auto b = read_book(app, org, periods, money, clock);
    double cashier = b.cash_in[0] - b.cash_out[0];
    double revenue = b.revenue(0);
    return js::object{{"invoiceRevenue", b.invoices[0]},
                      {"posRevenue", b.orders[0]},
                      {"cashierRevenue", cashier},
                      {"cashierTransactions", b.cashier_docs},
                      {"posOrders", b.order_count[0]},
                      {"totalRevenue", revenue},
                      {"totalExpenses", b.expenses[0]},
                      {"netIncome", revenue - b.expenses[0]},
                      {"accountsReceivable", b.receivable},
                      {"accountsPayable", b.payable},
                      {"overdueInvoices", b.overdue},
                      {"pendingExpenses", b.pending},
                      {"reportingCurrency", money.reporting},
                      {"period", js::object{{"start", store_util::ms_to_iso(start)}, {"end", store_util::ms_to_iso(end)}}}};
}

Result<std::vector<js::object>> get_finance_monthly_trends(const AppState& app, const SessionState& session,
                                                           std::optional<std::string_view> org_id,
                                                           std::optional<uint64_t> months, Clock clock) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    size_t n = months ? static_cast<size_t>(std::clamp<uint64_t>(*months, 1, 24)) : 6;
    auto today = store_util::utc_date_of_ms(clock());
    auto periods = Periods::months(12 * today.year + today.month - 1, n);
    auto money = read_money(app, org);
    auto b = read_book(app, org, periods, money, clock);
    std::vector<js::object> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto [year, month] = periods.month_at(i);
        out.push_back(js::object{{"month", month_label(year, month)}, {"revenue", b.revenue(i)}, {"expenses", b.expenses[i]}});
    }
    return out;
}

}  // namespace finance::service
