/*
 * Brings single amounts into a reporting currency and adds them up for reports. A cashier
 * transaction passes through `cashier_flow`, which takes its direction from the type and its size
 * from the converted amount, and `cashier_revenue_in_range` nets those flows over a period.
 * Conversion goes through `doc_amount_in_reporting`, while `sum_for_type` adds stored numbers
 * without converting. The functions share no state and can be called in any order.
 */
#include "finance/reporting.hpp"

#include <cmath>

#include "currencies/convert.hpp"
#include "finance/service.hpp"
#include "store_util/docs.hpp"

namespace finance::service {

namespace js = boost::json;

double currency_to_usd_factor(const RateMap& rates, std::string_view code) { return currencies::usd_per_unit(rates, code); }

double doc_amount_in_reporting(double amount, std::optional<std::string_view> currency,
                               std::optional<double> rate_to_usd, std::string_view reporting, const RateMap& rates) {
    // A document without a currency is in US dollars here.
    currencies::DocCurrency from{std::string(currency.value_or("USD")), rate_to_usd};
    return currencies::Converter(std::string(reporting), rates).convert(amount, from);
}

// The month runs from 1 to 12, and the end is inclusive. December takes the start of January in
// the next year: for 12 of 2024 the end is one millisecond before 2025 begins.
std::pair<int64_t, int64_t> month_bounds_ms(int64_t year, int64_t month) {
    int64_t first = store_util::date_start_ms(year, month, 1);
    int64_t next = month == 12 ? store_util::date_start_ms(year + 1, 1, 1) : store_util::date_start_ms(year, month + 1, 1);
    return {first, next - 1};
}

// A document without a type matches no type, not even an empty one.
double sum_for_type(const std::vector<js::object>& docs, std::string_view type) {
    double total = 0;
    for (const auto& d : docs)
        if (common::opt_text_of(d, "type") == type) total += common::number_or_zero(d, "amount");
    return total;
}

template <class Doc>
std::optional<CashierFlow> cashier_flow(const Doc& tx, std::string_view reporting, const RateMap& rates) {
    auto type = common::opt_text_of(tx, "type");
    bool in = type == "sale" || type == "deposit";
    bool out = type == "refund" || type == "withdrawal";
    if (!in && !out) return std::nullopt;
    // The sign is dropped before converting, so a refund stored as 20 or as -20 gives the same
    // outflow of 20.
    double amount = doc_amount_in_reporting(std::fabs(common::amount_or_zero(tx, "amount")),
                                            common::opt_text_of(tx, "currency"),
                                            common::number_of(tx, "exchangeRateToUsd"), reporting, rates);
    return CashierFlow{in, amount};
}
// The template's body lives in this source file, so each document type used elsewhere needs its
// own line here or the program will not link.
template std::optional<CashierFlow> cashier_flow(const js::object&, std::string_view, const RateMap&);
template std::optional<CashierFlow> cashier_flow(const json::doc::Object&, std::string_view, const RateMap&);

double cashier_revenue_in_range(const std::vector<js::object>& transactions, int64_t start, int64_t end,
                                std::string_view reporting, const RateMap& rates, Clock clock) {
    double inflow = 0, outflow = 0;
    for (const auto& tx : transactions) {
        if (!cashier_in_period(tx, start, end, clock)) continue;
        // A deposit of 100 and a refund of 30 give 70; a transaction that moves no money adds to
        // neither side.
        if (auto flow = cashier_flow(tx, reporting, rates)) (flow->inflow ? inflow : outflow) += flow->amount;
    }
    return inflow - outflow;
}

}  // namespace finance::service
