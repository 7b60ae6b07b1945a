#pragma once
// The installation's currency catalogue (one collection `currencies` for every organisation)
// and its one exchange-rate table, kept on the US-dollar document: how many units of each
// currency one US dollar is worth. Reading needs nobody signed in; every change needs module
// "finance". Rates come only from people: nothing is fetched.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace currencies::service {

inline constexpr std::string_view CURRENCIES = "currencies";
inline constexpr std::string_view BASE = "USD";

// Code to units per US dollar, in ascending byte order of the code.
using RateMap = std::map<std::string, double>;

// The create command's record.
struct CurrencyInput {
    std::string code;
    std::string symbol;
    int64_t decimals = 0;
};

// ---- rate table ----------------------------------------------------------------------------------

// {"USD": 1.0, "EUR": 0.92, "GBP": 0.79, "ZAR": 18.5}.
boost::json::object default_rate_map();
// The stored table as a map (a non-number rate reads 0); the built-in rates when there is no
// table or it is empty or unreadable. Never seeds, never fails.
RateMap get_usd_rates_map(const AppState& app);
// Stores the map on the US-dollar document (base "USD", codes in order, `lastUpdated` now),
// appending a US-dollar document when there is none.
Result<void> set_usd_rates(const AppState& app, const RateMap& rates);

// ---- catalogue -------------------------------------------------------------------------------------

// Seeds USD, EUR, GBP and ZAR when the catalogue is empty.
Result<void> ensure_default_currencies(const AppState& app);
// Every currency (seeding first), by code.
Result<std::vector<boost::json::object>> get_all_currencies(const AppState& app);
// The document with this `_id`, or null. Never seeds.
Result<boost::json::value> get_currency(const AppState& app, std::string_view currency_id);
// The first stored document whose code is the upper-cased code, or null. Never seeds.
Result<boost::json::value> get_currency_by_code(const AppState& app, std::string_view code);
// Appends a currency (the code trimmed and upper-cased) and gives a new code the rate 1.
Result<boost::json::object> create_currency(const AppState& app, const SessionState& session,
                                            const CurrencyInput& input);
// Merges `data` (an object; `_id` and `createdAt` kept, `exchangeRates` an object on base
// "USD"); null when the id is unknown.
Result<boost::json::value> update_currency(const AppState& app, const SessionState& session,
                                           std::string_view currency_id, const boost::json::value& data);
// Removes the currency (never the US dollar); its code leaves the rate table when no other
// currency holds it. False when the id is unknown.
Result<bool> delete_currency(const AppState& app, const SessionState& session, std::string_view currency_id);

// ---- exchange rates and conversion ---------------------------------------------------------------

// Replaces the table with `rates` (codes upper-cased, non-numbers 0, the base 1) on base "USD"
// only; the US-dollar document as stored.
Result<boost::json::object> update_exchange_rates(const AppState& app, const SessionState& session,
                                                  const boost::json::value& rates,
                                                  std::optional<std::string_view> base);
// {rates, lastUpdated} as stored (seeding first).
Result<boost::json::object> get_usd_exchange_rates(const AppState& app);
// {amount, from, to}: amount / rate(from) * rate(to), through the US dollar, unrounded.
Result<boost::json::object> convert_currency(const AppState& app, std::string_view from, std::string_view to,
                                             double amount);

}  // namespace currencies::service
