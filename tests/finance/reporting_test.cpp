/*
 * Pins down the money rules behind the finance reports: which currency is reported in, how amounts
 * are converted, where a month begins and ends, and which cashier entries count in a period.
 * Conversion goes through the dollar, from the amount to dollars and then on to the reporting
 * currency. Rates are passed in and the sums take a fixed clock, so the expected numbers do not
 * change with the day. The last tests cover the shared helpers for removing keys, reading decimal
 * texts and matching ids.
 */
#include <cmath>

#include "finance/common.hpp"
#include "finance/reporting.hpp"
#include "finance_fixture.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

namespace svc = finance::service;
namespace common = finance::common;

// Units of each currency for one dollar: 18.5 ZAR make 1 USD. The entry of 0.0 serves the cases in
// which a rate can be neither divided by nor applied.
const svc::RateMap kRates{{"EUR", 0.92}, {"GBP", 0.79}, {"USD", 1.0}, {"ZAR", 18.5}, {"ZERO", 0.0}};

using Reporting = FinanceTest;

TEST_F(Reporting, TheReportingCurrencyComesFromTheFirstSettingsDocument) {
    EXPECT_EQ(svc::org_reporting_currency(app_, org_), "USD");
    // The presence of reportingCurrency decides, not its content: a null gives USD without trying
    // defaultCurrency, and an empty text stays empty. The code is returned as stored, so "zar" is
    // not raised to capitals.
    const std::pair<object, const char*> cases[] = {
        {object{{"reportingCurrency", nullptr}, {"defaultCurrency", "EUR"}}, "USD"},
        {object{{"defaultCurrency", "EUR"}}, "EUR"},
        {object{{"reportingCurrency", "zar"}, {"defaultCurrency", "EUR"}}, "zar"},
        {object{{"reportingCurrency", ""}}, ""},
        {object{{"other", 1}}, "USD"},
    };
    for (const auto& [doc, expected] : cases) {
        SCOPED_TRACE(json::to_string(doc));
        auto d = doc;
        d["orgId"] = org_;
        // The second document asks for GBP in each case and must not be consulted, even when the
        // first one settles nothing.
        put("finance_settings", array{d, object{{"orgId", org_}, {"reportingCurrency", "GBP"}}});
        EXPECT_EQ(svc::org_reporting_currency(app_, org_), expected);
    }
}

TEST_F(Reporting, AmountsThroughTheUsDollar) {
    // rate_to_usd is dollars for one unit, the inverse of the map's rates, so it multiplies where
    // a map rate divides.
    struct Case {
        const char* what;
        double amount;
        std::optional<std::string_view> currency;
        std::optional<double> rate_to_usd;
        std::string_view reporting;
        double expected;
    };
    // With its own rate, 100 EUR gives 100 * 1.1 = 110 dollars and then 110 * 18.5 = 2035 ZAR. By
    // the map it is 100 / 0.92, about 108.70 dollars, or about 2010.87 ZAR. An own rate of 0 is
    // used as given and yields 0, while a target rate of 0 is treated like a missing one and
    // leaves the dollars as they are.
    const Case cases[] = {
        {"same code, other case", 10, "zar", std::nullopt, "ZAR", 10},
        {"no currency is dollars", 10, std::nullopt, std::nullopt, "USD", 10},
        {"own rate first", 100, "EUR", 1.1, "ZAR", 100 * 1.1 * 18.5},
        {"map rate", 100, "EUR", std::nullopt, "ZAR", 100 * (1 / 0.92) * 18.5},
        {"unknown code counts as dollars", 100, "XYZ", std::nullopt, "EUR", 100 * 0.92},
        {"own rate 0", 100, "EUR", 0.0, "ZAR", 0},
        {"target without a rate stays in dollars", 100, "EUR", 2.0, "XYZ", 200},
        {"target with rate 0 stays in dollars", 100, "EUR", 2.0, "ZERO", 200},
        {"empty reporting code", 100, "EUR", 2.0, "", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(svc::doc_amount_in_reporting(c.amount, c.currency, c.rate_to_usd, c.reporting, kRates), c.expected);
    }
    // The factor is dollars for one unit, hence 1 / 0.92 for the euro, and the code may be in
    // small letters. A rate of 0 gives 1.0 instead of an infinite factor.
    EXPECT_EQ(svc::currency_to_usd_factor(kRates, "usd"), 1.0);
    EXPECT_EQ(svc::currency_to_usd_factor(kRates, "eur"), 1 / 0.92);
    EXPECT_EQ(svc::currency_to_usd_factor(kRates, "ZERO"), 1.0);
}

TEST_F(Reporting, MonthBounds) {
    using store_util::ms_to_iso;
    auto [feb_start, feb_end] = svc::month_bounds_ms(2024, 2);
    EXPECT_EQ(ms_to_iso(feb_start), "2024-02-01T00:00:00.000Z");
    // The end is the last millisecond inside the month, not the start of the next; 2024 has a 29
    // February.
    EXPECT_EQ(feb_end, store_util::parse_iso_ms("2024-02-29T23:59:59").value() + 999);
    EXPECT_EQ(svc::month_bounds_ms(2026, 12).second, store_util::parse_iso_ms("2026-12-31T23:59:59").value() + 999);
    EXPECT_EQ(svc::month_bounds_ms(1970, 1).first, 0);
    // Before 1970 the value is negative. 1900 was no leap year, so one day too many in February
    // would show here.
    EXPECT_EQ(svc::month_bounds_ms(1900, 3).first, store_util::parse_iso_ms("1900-03-01T00:00:00").value());
}

TEST_F(Reporting, CashierSumsAndTheirPeriods) {
    const int64_t jan = store_util::parse_iso_ms("2026-01-01T00:00:00").value();
    const int64_t jan_end = store_util::parse_iso_ms("2026-01-31T23:59:59").value();
    // A fixed clock, needed because an entry stamped before 2000 is placed at the current time.
    auto now_in_jan = [] { return int64_t{1'768'000'000'000}; };  // 2026-01-09
    std::vector<object> txs{
        object{{"type", "sale"}, {"amount", 100}, {"createdAt", "2026-01-05T00:00:00.000Z"}},
        object{{"type", "refund"}, {"amount", -50}, {"createdAt", "2026-01-05T00:00:00.000Z"}},
        object{{"type", "refund"}, {"amount", 50}, {"createdAt", "2026-01-06T00:00:00.000Z"}},
        object{{"type", "deposit"}, {"amount", "10"}},                                            // undated: every period
        object{{"type", "Sale"}, {"amount", 1000}},                                               // not a type
        object{{"type", "sale"}, {"amount", 7}, {"createdAt", "2025-12-31T23:59:59.000Z"}},       // outside
        object{{"type", "sale"}, {"amount", 3}, {"createdAt", "1999-12-31T23:00:00.000Z"}},       // counts as now
        object{{"type", "withdrawal"}, {"amount", 9.25}, {"currency", "EUR"}, {"exchangeRateToUsd", 2.0},
               {"createdAt", "2026-01-20T00:00:00.000Z"}},
    };
    // Both refunds take away 50 whatever their sign, the text "10" adds 10, the entry of 1999 adds
    // its 3 because the clock stands in January, and the withdrawal takes 9.25 * 2.0 = 18.5.
    // Together that is -5.5.
    double revenue = svc::cashier_revenue_in_range(txs, jan, jan_end, "USD", kRates, now_in_jan);
    EXPECT_DOUBLE_EQ(revenue, 100 - 50 - 50 + 10 + 3 - 18.5);
    // With a clock outside January the same old entry falls out of the period, and the sum drops
    // by 3.
    auto now_in_june = [] { return int64_t{1'780'000'000'000}; };
    EXPECT_DOUBLE_EQ(svc::cashier_revenue_in_range(txs, jan, jan_end, "USD", kRates, now_in_june), 100 - 50 - 50 + 10 - 18.5);

    EXPECT_EQ(svc::sum_for_type(txs, "refund"), 0.0);  // -50 + 50: as stored, no absolute value
    EXPECT_EQ(svc::sum_for_type(txs, "deposit"), 0.0);  // a text amount adds nothing
    // 100 + 7 + 3: there is no period here, and "Sale" with a capital is again not counted.
    EXPECT_EQ(svc::sum_for_type(txs, "sale"), 110.0);

    object epoch{{"createdAt", "1970-01-01T00:00:00.000Z"}};
    object before_1970{{"createdAt", "1969-06-01T00:00:00.000Z"}};
    // A stamp of exactly 0 is handled as undated and so belongs to any period.
    EXPECT_TRUE(svc::cashier_in_period(epoch, jan, jan_end));
    EXPECT_FALSE(svc::cashier_in_period(before_1970, jan, jan_end));
    // A negative stamp, unlike those between 1970 and 2000, is read by its own date.
    EXPECT_TRUE(svc::cashier_in_period(before_1970, -1'000'000'000'000, 0));
    object y2k{{"createdAt", "2000-01-01T00:00:00.000Z"}};
    // The first moment of 2000 is already a real date. Were it moved to the clock's time, it would
    // fall in January and match.
    EXPECT_FALSE(svc::cashier_in_period(y2k, jan, jan_end, now_in_jan));  // counts by its own date
    object old{{"createdAt", "1999-01-01T00:00:00.000Z"}};
    // The range from 5 to 6 does not contain 0, so the match comes from the rule for undated
    // entries and not from comparing times.
    EXPECT_TRUE(svc::cashier_in_period(old, 5, 6, [] { return int64_t{0}; }));  // a clock of 0: every period
}

TEST(FinanceCommon, KeyRemovalMovesTheLastKeyIntoThePlace) {
    object o{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
    // Removing "a" puts "d" in its place, the absent "x" changes nothing, and "c" is by then the
    // last key and simply goes. The resulting order is d, b.
    common::remove_keys(o, {"a", "x", "c"});
    EXPECT_EQ(json::to_string(o), R"({"d":4,"b":2})");
    object created{{"_id", 1}, {"companyId", "other"}, {"createdAt", 2}, {"k", 3}, {"createdBy", "u"}};
    common::protect_created(created, "org", true);
    // createdBy is overwritten where it stands, so a value sent in by the caller does not survive.
    common::stamp_actors(created, "me");
    EXPECT_EQ(json::to_string(created), R"({"createdBy":"me","k":3})");
    object patch{{"_id", 1}, {"orgId", 2}, {"createdAt", 3}, {"companyId", "org"}, {"x", 4}, {"y", 5}};
    // The id, organisation and creation stamp are removed from the patch, and y and x move up into
    // the gaps. A companyId equal to the organisation stays.
    common::protect_patch(patch, "org");
    EXPECT_EQ(json::to_string(patch), R"({"y":5,"x":4,"companyId":"org"})");
}

TEST(FinanceCommon, DecimalTexts) {
    // The whole text must be a finite decimal number: blanks, trailing words, hex, inf and nan are
    // refused, and 1e400 gives no value instead of infinity. One leading sign is accepted, but not
    // two.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12.50", 12.5}, {"-3", -3.0}, {"+4", 4.0}, {"1e3", 1000.0}, {".5", 0.5}, {"0", 0.0},
        {" 5", std::nullopt}, {"5 ", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt},
        {"12 dollars", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e400", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(common::decimal_text(text), expected);
    }
    EXPECT_EQ(common::amount_value(value(7)), 7.0);
    // A boolean is not taken for 1.
    EXPECT_EQ(common::amount_value(value(true)), std::nullopt);
    // The two helpers differ on text: this one parses "2.5", the next gives 0 for it.
    EXPECT_EQ(common::amount_or_zero(object{{"a", "2.5"}}, "a"), 2.5);
    EXPECT_EQ(common::number_or_zero(object{{"a", "2.5"}}, "a"), 0.0);
}

TEST(FinanceCommon, IdsAndTheTargetOrganisation) {
    namespace svc = finance::service;
    object doc{{"_id", 5}, {"invoiceId", object{{"$oid", "INV"}}}};
    // A numeric id does not match its text form. An object with "$oid" does match by the text
    // inside, and other keys are tried when they are named.
    EXPECT_FALSE(svc::id_matches(doc, "5"));
    EXPECT_TRUE(svc::id_matches(doc, "INV", {"invoiceId"}));
    EXPECT_TRUE(svc::id_matches(object{{"_id", object{{"$oid", "abc"}}}}, "abc"));
    EXPECT_FALSE(svc::id_matches(object{{"_id", "abc"}}, "abc "));
    EXPECT_EQ(svc::resolve_target_org("o", std::nullopt), "o");
    EXPECT_EQ(svc::resolve_target_org("o", "o"), "o");
    // An empty organisation is not the same as none given: it is compared like any other and
    // refused.
    EXPECT_EQ(svc::resolve_target_org("o", "").error(), "Cannot access another organization");
}

}  // namespace
}  // namespace finance_tests
