/*
 * Brings amounts stored in different currencies into one target currency by way of the US dollar,
 * so that they can be added. load_org_currency builds a Converter from the organisation's settings
 * and the shared rate table, doc_currency_of extracts a document's code and rate, and convert
 * combines the two. The converter holds its own copy of the rates, so later changes to the stored
 * table do not reach it.
 */
#include "currencies/convert.hpp"

#include <algorithm>

#include "currencies/service.hpp"
#include "json/fields.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"

namespace currencies {

DocCurrency doc_currency_of(const json::doc::Object& doc) {
    DocCurrency out;
    if (auto code = json::opt_text_of(doc, "currency")) out.code = std::string(*code);
    out.rate_to_usd = json::number_of(doc, "exchangeRateToUsd");
    return out;
}

DocCurrency doc_currency_of(const boost::json::object& doc) { return doc_currency_of(json::doc::Object::of(doc)); }

// Only the target code is upper-cased here. The keys of the table are looked up as given, so they
// must already be in upper case.
Converter::Converter(std::string code, std::map<std::string, double> rates_per_usd)
    : code_(text::ascii_upper(code)), rates_(std::move(rates_per_usd)) {}

// Only the incoming code is folded, because code_ was upper-cased on construction; no temporary
// string is needed.
bool Converter::is_target(std::optional<std::string_view> code) const {
    if (!code) return true;
    return code->size() == code_.size() &&
           std::equal(code->begin(), code->end(), code_.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
           });
}

double usd_per_unit(const std::map<std::string, double>& rates_per_usd, std::string_view code) {
    const auto upper = text::ascii_upper(code);
    if (upper == "USD") return 1.0;
    auto it = rates_per_usd.find(upper);
    // With 18.5 ZAR per dollar, one ZAR gives 1 / 18.5, about 0.054 dollars. The comparison also
    // turns away zero and NaN.
    if (it != rates_per_usd.end() && it->second > 0) return 1.0 / it->second;
    return 1.0;
}

double Converter::usd_per_unit() const { return currencies::usd_per_unit(rates_, code_); }

double Converter::convert(double amount, const DocCurrency& from) const {
    if (is_target(from.code)) return amount;
    // is_target has already returned for an absent code, so there is a value to dereference.
    const std::string source = text::ascii_upper(*from.code);
    auto rate = [&](const std::string& c) -> std::optional<double> {
        auto it = rates_.find(c);
        if (it == rates_.end() || !(it->second > 0)) return std::nullopt;
        return it->second;
    };
    double usd = amount;
    if (source != "USD") {
        // The two rates run in opposite directions: 185 ZAR with its own rate of 0.05 is 185 *
        // 0.05 = 9.25 dollars, while the table's 18.5 gives 185 / 18.5 = 10.
        if (from.rate_to_usd) usd = amount * *from.rate_to_usd;
        else if (auto r = rate(source)) usd = amount / *r;
    }
    if (code_ == "USD") return usd;
    if (auto r = rate(code_)) return usd * *r;
    return usd;
}

std::string org_reporting_currency(const AppState& app, std::string_view org) {
    auto docs = store_util::read_org_docs(app, "finance_settings", org);
    if (!docs || docs->empty()) return "USD";
    const auto& settings = docs->front();
    const boost::json::value* code = settings.if_contains("reportingCurrency");
    if (!code) code = settings.if_contains("defaultCurrency");
    // The fallback above depends on the key, not on its type: a null reportingCurrency gives "USD"
    // even beside a defaultCurrency of "EUR".
    if (code && code->is_string()) return std::string(code->get_string());
    return "USD";
}

Converter load_org_currency(const AppState& app, std::string_view org) {
    return Converter(org_reporting_currency(app, org), service::get_usd_rates_map(app));
}

}  // namespace currencies
