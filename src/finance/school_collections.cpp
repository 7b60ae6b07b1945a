// The school fee views' list of the school payments taken at the till: its part cut by fee type,
// search and period, with the totals by fee type and the six-month trend over all of them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "currencies/service.hpp"
#include "finance/reporting.hpp"
#include "finance/service.hpp"
#include "json/fields.hpp"
#include "school/school_term.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace finance::service {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

namespace term_rules = school::school_term;

// A school fee payment: marked so, or of a school payment type.
bool is_school_transaction(const json::doc::Object& tx) {
    // Either sign is enough: the mark counts even when the payment type is unknown, and a known
    // school type counts without the mark.
    return json::is_true(tx, "isSchoolPayment") ||
           term_rules::is_school_payment_type(opt_text_of(tx, "paymentTypeId"), opt_text_of(tx, "paymentType"));
}

// When it was taken: `createdAt`, else `completedAt`, else `date` (a number counts seconds below
// 10^12, else milliseconds); a year outside 2000 to 2100 is read in this year, as the views do.
std::optional<int64_t> taken_ms(const json::doc::Object& tx, int64_t now) {
    // The first of the three keys that is present and not null decides. If its value cannot be
    // read as a time the payment is undated; the later keys are not tried.
    std::optional<json::doc::Value> when;
    for (auto key : {"createdAt", "completedAt", "date"})
        if (auto v = tx.if_contains(key); v && !v->is_null()) {
            when = v;
            break;
        }
    if (!when) return std::nullopt;
    std::optional<int64_t> ms;
    // For example, 1700000000 is below the limit and becomes 1700000000000, while 1700000000000 is
    // taken as it is.
    if (auto n = json::number_value(*when)) ms = static_cast<int64_t>(*n < 1e12 ? *n * 1000 : *n);
    else if (when->is_string()) ms = common::page_time_ms(when->get_string());
    if (!ms) return std::nullopt;
    const auto date = store_util::utc_date_of_ms(*ms);
    if (date.year < 2000 || date.year > 2100) {
        // The time within the day is kept apart and added back, so only the year changes: 10:00 on
        // 5 March of the year 24, read in 2025, becomes 10:00 on 5 March 2025.
        const int64_t day = *ms - store_util::date_start_ms(date.year, date.month, date.day);
        ms = store_util::date_start_ms(store_util::utc_date_of_ms(now).year, date.month, date.day) + day;
    }
    return ms;
}

// Running sums by fee type. The same shape serves the totals over all payments and those of the
// chosen period, so both reach the page with the same keys.
struct Totals {
    double total = 0, tuition = 0, transport = 0, uniform = 0, other = 0;
    int64_t count = 0;
    // A bucket that is none of the three named ones goes to `other`, so the four parts add up to
    // `total`. A refund comes in as a negative amount and still raises the count.
    void add(std::string_view bucket, double amount) {
        total += amount;
        ++count;
        (bucket == "tuition" ? tuition : bucket == "transport" ? transport : bucket == "uniform" ? uniform : other) += amount;
    }
    js::object to_json() const {
        return js::object{{"total", total},         {"tuition", tuition}, {"transport", transport},
                          {"uniform", uniform},     {"other", other},     {"count", count}};
    }
};

// One month of the trend. There is no field for other fees, but `total` includes them, so the
// three parts can add up to less than the total.
struct Month {
    double tuition = 0, transport = 0, uniform = 0, total = 0;
};

// A transaction with the time worked out for it, kept so that sorting, the period test and the
// trend use the same reading. An empty time means undated.
struct Taken {
    json::doc::Object tx;
    std::optional<int64_t> at;
};

}  // namespace

// Picks out the school payments, sorts them, then walks them once. The totals over all time and
// the trend are added before any filter, the period's totals after the period test, and the rows
// after the fee type and search as well.
Result<js::object> get_school_collections_window(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> org_id,
                                                 const SchoolCollectionFilters& filters, uint64_t limit, Clock clock) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    auto snap = store_util::read_shared(app, CASHIER_TRANSACTIONS);
    if (!snap) return fail(std::move(snap.error()));
    // The same instant serves the correction of odd years, the default term and the month of
    // undated payments.
    const int64_t now = clock();
    std::vector<Taken> school;
    for (const auto& tx : store_util::org_docs_in(*snap, org))
        if (is_school_transaction(tx)) school.push_back({tx, taken_ms(tx, now)});
    // Newest first by when they were taken, the undated last; the same time keeps the newest
    // `createdAt` text first.
    std::ranges::stable_sort(school, std::greater<>{}, [](const Taken& t) { return text_of(t.tx, "createdAt"); });
    // Two undated payments compare as equal, which a sort needs for a consistent order; being
    // stable, it leaves them in the order of the sort before.
    std::ranges::stable_sort(school, [](const Taken& a, const Taken& b) {
        if (!a.at || !b.at) return a.at.has_value() && !b.at.has_value();
        return *a.at > *b.at;
    });

    const auto reporting = org_reporting_currency(app, org);
    const auto rates = currencies::service::get_usd_rates_map(app);
    // The term is worked out once, around the end of the asked period or around the present when
    // no end is given.
    const auto term = filters.period == "term"
                          ? std::optional(term_rules::default_term_for_structure("terms", filters.to.value_or(now)))
                          : std::nullopt;
    // A term is judged from the transaction itself, not from the time worked out above. For other
    // periods both bounds are inclusive, a missing bound is open, and an undated payment passes.
    auto in_period = [&](const Taken& t) {
        if (!filters.period) return true;
        if (term) return term_rules::transaction_in_term(t.tx, *term);
        return !t.at || ((!filters.from || *t.at >= *filters.from) && (!filters.to || *t.at <= *filters.to));
    };
    Totals all_time, period;
    std::map<std::string, Month> months;
    store_util::LocalMonths month_of;
    std::vector<json::doc::Object> kept;
    for (const auto& t : school) {
        const auto& tx = t.tx;
        // The size is taken without its sign, and the sign is then set from the type. A refund
        // stored as 50 or as -50 therefore counts as -50.
        const double magnitude = doc_amount_in_reporting(std::fabs(json::number_of(tx, "amount").value_or(0)),
                                                         opt_text_of(tx, "currency"), json::number_of(tx, "exchangeRateToUsd"),
                                                         reporting, rates);
        const auto type = text_of(tx, "type");
        const double amount = type == "refund" || type == "withdrawal" ? -magnitude : magnitude;
        const auto bucket = term_rules::payment_bucket(tx);
        all_time.add(bucket, amount);
        // An undated payment falls into the current month, so the trend accounts for it too.
        auto& month = months[month_of.key(t.at.value_or(now))];
        month.total += amount;
        if (bucket == "tuition") month.tuition += amount;
        else if (bucket == "transport") month.transport += amount;
        else if (bucket == "uniform") month.uniform += amount;
        // The order of these tests matters: the period's totals must be added before the fee type
        // and search are applied, or they would shrink with each search.
        if (!in_period(t)) continue;
        if (filters.period) period.add(bucket, amount);
        if (filters.kind && bucket != *filters.kind) continue;
        if (!filters.search.in({text_of(tx, "studentName"), text_of(tx, "studentNumber"), text_of(tx, "className"),
                                text_of(tx, "paymentType"), text_of(tx, "reference")}))
            continue;
        kept.push_back(t.tx);
    }
    js::array trend;
    // At most the six latest months that hold a payment are sent; months without one are not
    // filled in.
    auto first = months.size() > 6 ? std::next(months.begin(), static_cast<std::ptrdiff_t>(months.size() - 6)) : months.begin();
    for (auto it = first; it != months.end(); ++it)
        trend.push_back(js::object{{"month", it->first},
                                   {"tuition", it->second.tuition},
                                   {"transport", it->second.transport},
                                   {"uniform", it->second.uniform},
                                   {"total", it->second.total}});
    auto window = store_util::first_window(kept, limit);
    // A row read without `createdAt` carries the time it was read by, as the views show it.
    for (auto& row : window["rows"].as_array()) {
        auto& o = row.as_object();
        // Null counts as absent, as it does when the time is worked out. The keys below are tried
        // in the same order as there, so the row shows the time it was sorted by.
        if (o.contains("createdAt") && !o.at("createdAt").is_null()) continue;
        for (auto key : {"completedAt", "date"})
            if (const auto* v = o.if_contains(key); v && !v->is_null()) {
                o["createdAt"] = *v;
                break;
            }
    }
    js::object figures{{"currency", reporting}, {"allTime", all_time.to_json()}, {"trend", std::move(trend)}};
    // Without a chosen period the key is left out instead of being sent with zeros.
    if (filters.period) figures["period"] = period.to_json();
    window["figures"] = std::move(figures);
    return window;
}

}  // namespace finance::service
