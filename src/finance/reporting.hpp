#pragma once
// The reports' money rules: the organisation's reporting currency, one document's amount
// brought into it through the US dollar, calendar months, and the sums over cashier
// transactions. None writes and none fails: every unusable input has its fallback.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "currencies/convert.hpp"
#include "currencies/service.hpp"
#include "finance/common.hpp"
#include "store_util/app_state.hpp"

namespace finance::service {

using currencies::service::RateMap;

// `reportingCurrency` of the first settings document when it has the key, else its
// `defaultCurrency`; a value that is not text, or no document, is "USD".
using currencies::org_reporting_currency;
// US dollars per unit: 1 for "USD", 1 / rate for a positive rate, else 1.
double currency_to_usd_factor(const RateMap& rates, std::string_view code);
// The amount in the reporting currency: unchanged in the same code, else through the US
// dollar (the document's own rate first); a target without a usable rate stays in dollars.
double doc_amount_in_reporting(double amount, std::optional<std::string_view> currency,
                               std::optional<double> rate_to_usd, std::string_view reporting, const RateMap& rates);
// The first and the last millisecond of a UTC calendar month.
std::pair<int64_t, int64_t> month_bounds_ms(int64_t year, int64_t month);
// The JSON-number amounts of the documents of exactly this type, as stored.
double sum_for_type(const std::vector<boost::json::object>& docs, std::string_view type);
// A cashier transaction's money: a sale or deposit flows in, a refund or withdrawal out (its
// absolute amount, in the reporting currency); any other type moves none.
struct CashierFlow {
    bool inflow;
    double amount;
};
template <class Doc>
std::optional<CashierFlow> cashier_flow(const Doc& transaction, std::string_view reporting, const RateMap& rates);
// Sales and deposits less refunds and withdrawals (absolute amounts) in the period, in the
// reporting currency.
double cashier_revenue_in_range(const std::vector<boost::json::object>& transactions, int64_t start, int64_t end,
                                std::string_view reporting, const RateMap& rates, Clock clock = store_util::now_ms);

}  // namespace finance::service
