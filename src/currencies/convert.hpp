#pragma once
// Money in one currency before it is added: the one conversion every module uses (the school's
// fees, the finance reports, the till's mirrors and the ledger), and the organisation's own
// currency. Pure apart from the two loaders, which read and never fail.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "json/doc.hpp"

#include "store_util/app_state.hpp"

namespace currencies {

// The currency a stored amount is in, as the till and the finance records stamp it.
struct DocCurrency {
    std::optional<std::string> code;    // `currency`; none: already in the target currency
    std::optional<double> rate_to_usd;  // `exchangeRateToUsd`: US dollars per unit of `code`
};
// A stored document's `currency` (text) and `exchangeRateToUsd` (a finite number).
DocCurrency doc_currency_of(const boost::json::object& doc);
DocCurrency doc_currency_of(const json::doc::Object& doc);

// A target currency with the installation's rate table (units of a currency per US dollar).
class Converter {
public:
    Converter(std::string code, std::map<std::string, double> rates_per_usd);
    const std::string& code() const { return code_; }
    // The amount in the target currency. Codes compare with a-z upper-cased; no code, or the
    // target's own, leaves it as it is. Otherwise it goes to US dollars by the amount's own
    // rate, else by the table (a missing or non-positive rate counts as 1), then into the
    // target by the table (left in dollars when the table has no positive rate for it).
    double convert(double amount, const DocCurrency& from) const;
    // Whether an amount in `code` is already in the target currency.
    bool is_target(std::optional<std::string_view> code) const;
    // The target's own rate: US dollars per unit of it (usd_per_unit of the table).
    double usd_per_unit() const;

private:
    std::string code_;
    std::map<std::string, double> rates_;
};

// US dollars per unit of `code` (a-z upper-cased): 1 for "USD", 1 / rate for a positive rate of
// the table (units per US dollar), else 1, so that an amount without a usable rate stays as it is.
double usd_per_unit(const std::map<std::string, double>& rates_per_usd, std::string_view code);

// The organisation's reporting currency: `reportingCurrency` of its first finance settings
// document when it has the key, else its `defaultCurrency`; a value that is not text, or no
// document, is "USD".
std::string org_reporting_currency(const AppState& app, std::string_view org);
// The organisation's books' currency with the installation's rate table: what the till's
// mirrored payments and journal entries are kept in.
Converter load_org_currency(const AppState& app, std::string_view org);

}  // namespace currencies
