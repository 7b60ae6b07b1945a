/*
 * Runs the currency commands against a fresh root and checks both their answers and the stored
 * "currencies" documents. The exchange rates have no collection of their own: they sit in the
 * exchangeRates field of the US dollar's document, so creating or deleting another currency can
 * change that document too. Listing seeds four currencies into an empty store while looking one up
 * does not, which is why several tests call list() before anything else. The last test writes odd
 * rate tables straight into the store and compares how the commands and the service's rate map
 * read them.
 */
#include "currencies/service.hpp"
#include "store_util/time.hpp"
#include "support/org_fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
namespace svc = currencies::service;

// The helpers built on data() give just the command's data, while convert and update_rates give
// the whole answer, so that a test can look at "error" as well.
class Currencies : public testing_support::OrgFixture {
protected:
    array list() { return data("currencies_get_all_currencies_cmd").as_array(); }
    value by_code(std::string_view code) { return data("currencies_get_currency_by_code_cmd", object{{"code", code}}); }
    value create(std::string_view code, std::string_view symbol = "X", int decimals = 2) {
        return data("currencies_create_currency_cmd",
                    object{{"data", object{{"code", code}, {"symbol", symbol}, {"decimals", decimals}}}});
    }
    object rates() { return data("currencies_get_usd_exchange_rates_cmd").as_object(); }
    object table() { return rates().at("rates").as_object(); }
    value convert(double amount, std::string_view from, std::string_view to) {
        return ok("currencies_convert_currency_cmd", object{{"amount", amount}, {"fromCode", from}, {"toCode", to}});
    }
    // A null `base` leaves the argument out altogether. An empty string is still sent, and the
    // command treats the two differently.
    value update_rates(value r, value base = nullptr) {
        object args{{"rates", std::move(r)}};
        if (!base.is_null()) args["base"] = std::move(base);
        return ok("currencies_update_exchange_rates_cmd", args);
    }
    // Boost.JSON objects compare equal whatever the order of their keys, so the keys are listed in
    // a vector wherever the order matters.
    static std::vector<std::string> rate_codes(const object& rates) {
        std::vector<std::string> out;
        for (const auto& kv : rates) out.emplace_back(kv.key());
        return out;
    }
};

using V = std::vector<std::string>;

// The lookup has to come first: once list() has run, the store is seeded and the check would show
// nothing.
TEST_F(Currencies, AFreshRootListsTheFourSeededCurrenciesWithStableIds) {
    EXPECT_TRUE(by_code("USD").is_null());  // looking up never seeds
    EXPECT_TRUE(file("currencies").empty());
    auto first = list();
    EXPECT_EQ(field(value(first), "code"), (V{"EUR", "GBP", "USD", "ZAR"}));
    EXPECT_EQ(field(value(file("currencies")), "code"), (V{"USD", "EUR", "GBP", "ZAR"}));  // stored order
    for (const auto& c : first) {
        const auto& d = c.as_object();
        EXPECT_EQ(d.at("decimals"), 2);
        // Exactly one of the four carries the rate table.
        EXPECT_EQ(d.contains("exchangeRates"), d.at("code") == "USD");
        EXPECT_EQ(d.at("_id").as_string().size(), 24u);
    }
    // The code is given in lower case on purpose: lookups upper-case what they are asked for.
    auto usd = by_code("usd").as_object();
    EXPECT_EQ(keys(usd), (V{"_id", "code", "symbol", "decimals", "exchangeRates", "createdAt", "updatedAt"}));
    EXPECT_EQ(usd.at("symbol"), "$");
    EXPECT_EQ(by_code("EUR").at("symbol"), "\u20ac");
    EXPECT_EQ(by_code("GBP").at("symbol"), "\u00a3");
    EXPECT_EQ(keys(by_code("ZAR")), (V{"_id", "code", "symbol", "decimals", "createdAt", "updatedAt"}));
    const auto& t = usd.at("exchangeRates").as_object();
    EXPECT_EQ(t.at("base"), "USD");
    EXPECT_EQ(t.at("lastUpdated"), usd.at("createdAt"));  // one time for the whole seed
    // A second listing finds the store filled and does not seed again, which would have made new
    // ids.
    EXPECT_EQ(value(list()), value(first));  // same ids the second time
}

// rates() seeds as well: nothing is listed here, yet the US dollar is found afterwards.
TEST_F(Currencies, TheRatesOfAFreshRootAndTheExactConversions) {
    auto r = rates();
    // Compared as text to pin the order of the codes and the number form, 1.0 rather than 1.
    EXPECT_EQ(json::to_string(r.at("rates")), R"({"USD":1.0,"EUR":0.92,"GBP":0.79,"ZAR":18.5})");
    EXPECT_EQ(r.at("lastUpdated"), by_code("USD").at("createdAt"));

    struct Case {
        double amount;
        const char* from;
        const char* to;
        double expected;
    };
    // Amounts go through the US dollar, divided by the first rate and then multiplied by the
    // second: 100 EUR is 100 / 0.92 * 0.79 = 85.8695652173913 GBP. GBP to GBP takes the same path,
    // so rounding leaves 0.9999999999999999 instead of 1.
    const Case cases[] = {{100, "usd", "eur", 92.0},
                          {100, "EUR", "GBP", 85.8695652173913},
                          {1, "GBP", "GBP", 0.9999999999999999},
                          {100, "ZAR", "USD", 100 / 18.5},
                          {-10, "USD", "ZAR", -185.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "->" + c.to);
        auto answer = convert(c.amount, c.from, c.to);
        EXPECT_EQ(answer.at("success"), true);
        const auto& d = answer.at("data");
        // Compared exactly, without a tolerance, so doing the same sum in another order can fail
        // the test.
        EXPECT_EQ(d.at("amount").as_double(), c.expected);
        EXPECT_EQ(keys(d), (V{"amount", "from", "to"}));
    }
    EXPECT_EQ(convert(100, "usd", "eur").at("data").at("from"), "USD");
    // Codes are upper-cased here but not trimmed, so " USD" is as unknown as "XYZ", on either side
    // of the conversion.
    for (auto [from, to] : {std::pair{" USD", "EUR"}, {"USD", "XYZ"}, {"XYZ", "USD"}})
        EXPECT_EQ(convert(1, from, to).at("error"), "Currency not found in rate table");
}

TEST_F(Currencies, CreatingAddsTheCodeToTheRateTable) {
    list();
    auto chf = create("chf", "Fr", 2).as_object();
    EXPECT_EQ(keys(chf), (V{"_id", "code", "symbol", "decimals", "createdAt", "updatedAt"}));
    EXPECT_EQ(chf.at("code"), "CHF");
    // A new code starts at 1.0, that is at par with the US dollar, until the rates are updated.
    EXPECT_EQ(table().at("CHF"), 1.0);
    EXPECT_EQ(rate_codes(table()), (V{"CHF", "EUR", "GBP", "USD", "ZAR"}));  // rewritten in code order

    // Creating trims and upper-cases the code, and accepts both a code already in use and negative
    // decimals.
    auto eur2 = create(" eur ", "E", -1).as_object();
    EXPECT_EQ(eur2.at("code"), "EUR");
    EXPECT_EQ(eur2.at("decimals"), -1);
    EXPECT_EQ(table().at("EUR"), 0.92);  // an existing code keeps its rate
    auto eurs = list();
    EXPECT_EQ(field(value(eurs), "code"), (V{"CHF", "EUR", "EUR", "GBP", "USD", "ZAR"}));
    EXPECT_NE(eurs[1].at("_id"), value(eur2.at("_id")));  // the older first
    // With two currencies of one code, the lookup gives the older one.
    EXPECT_NE(by_code("eur").at("_id"), value(eur2.at("_id")));

    // `data` may also be an array of code, symbol and decimals in that order. This code is a space
    // and an em space, so the trimming covers Unicode spaces and leaves nothing.
    EXPECT_EQ(error("currencies_create_currency_cmd", object{{"data", array{" \u2003", "x", 2}}}),
              "Currency code is required");
    // Four seeded, CHF and the second EUR; the refused create stored nothing.
    EXPECT_EQ(file("currencies").size(), 6u);
}

// A create needs a US dollar document to hold the new code's rate, so it writes one. The store is
// then no longer empty, and the later listing does not add EUR, GBP or ZAR.
TEST_F(Currencies, CreatingBeforeAnySeedLeavesNoSeed) {
    create("CHF");
    EXPECT_EQ(field(value(file("currencies")), "code"), (V{"CHF", "USD"}));  // the rate table's US dollar
    EXPECT_EQ(field(value(list()), "code"), (V{"CHF", "USD"}));
    EXPECT_EQ(keys(by_code("USD")), (V{"_id", "code", "symbol", "decimals", "exchangeRates", "createdAt", "updatedAt"}));
}

TEST_F(Currencies, UpdateMergesButKeepsIdentityAndTheRateTablesShape) {
    list();
    auto eur = by_code("EUR").as_object();
    std::string id(eur.at("_id").as_string());
    // The currency is every organisation's: not even the caller's own organisation is stored on it.
    auto updated = data("currencies_update_currency_cmd",
                        object{{"currencyId", id},
                               {"data", object{{"_id", "x"},
                                               {"createdAt", "y"},
                                               {"orgId", org_},
                                               {"companyId", org_},
                                               {"code", "xyz"},
                                               {"name", "Euro"}}}})
                       .as_object();
    // The _id and createdAt sent by the caller are dropped and the stored ones stay; orgId and
    // companyId are dropped as well, as the key list below shows.
    EXPECT_EQ(updated.at("_id"), eur.at("_id"));
    EXPECT_EQ(updated.at("createdAt"), eur.at("createdAt"));
    // Unlike a create, an update does not upper-case the code.
    EXPECT_EQ(updated.at("code"), "xyz");  // stored as sent
    EXPECT_EQ(updated.at("name"), "Euro");
    EXPECT_EQ(keys(updated), (V{"_id", "code", "symbol", "decimals", "createdAt", "updatedAt", "name"}));
    EXPECT_EQ(keys(file("currencies")[1]), keys(updated));
    EXPECT_TRUE(table().contains("EUR"));  // the table is not touched
    EXPECT_TRUE(by_code("xyz").is_null());  // upper-cased lookups never find a lower-case code

    // The id is looked up before the payload is judged: the same empty array gives null for an
    // unknown id and an error for a known one.
    EXPECT_TRUE(data("currencies_update_currency_cmd", object{{"currencyId", "nope"}, {"data", array{}}}).is_null());
    EXPECT_EQ(error("currencies_update_currency_cmd", object{{"currencyId", id}, {"data", array{}}}),
              "Invalid currency payload");
    // On the US dollar an update may reach the rate table, so exchangeRates must be an object and
    // its base must stay USD.
    std::string usd(by_code("USD").at("_id").as_string());
    EXPECT_EQ(error("currencies_update_currency_cmd", object{{"currencyId", usd}, {"data", object{{"exchangeRates", 5}}}}),
              "Invalid currency payload");
    EXPECT_EQ(error("currencies_update_currency_cmd",
                    object{{"currencyId", usd}, {"data", object{{"exchangeRates", object{{"base", "EUR"}, {"rates", object{}}}}}}}),
              "Invalid base currency");
    // The refused updates left the old table in place.
    EXPECT_EQ(table().at("ZAR"), 18.5);
}

TEST_F(Currencies, DeleteKeepsTheBaseAndACodeAnotherCurrencyHolds) {
    list();
    std::string usd(by_code("USD").at("_id").as_string());
    EXPECT_EQ(error("currencies_delete_currency_cmd", object{{"currencyId", usd}}), "Cannot delete base currency (USD)");
    auto before = file("currencies");
    // An unknown id is no error: the answer is false and the stored documents stay as they were.
    EXPECT_EQ(data("currencies_delete_currency_cmd", object{{"currencyId", "nope"}}), false);
    EXPECT_EQ(file("currencies"), before);

    // Makes a second holder of EUR. Deleting it must leave the rate alone, since the seeded EUR
    // still needs it.
    auto eur2 = create("EUR");
    EXPECT_EQ(data("currencies_delete_currency_cmd", object{{"currencyId", eur2.at("_id")}}), true);
    EXPECT_EQ(table().at("EUR"), 0.92);  // the first EUR still holds the code
    // GBP has one holder, so its rate goes with it.
    std::string gbp(by_code("GBP").at("_id").as_string());
    EXPECT_EQ(data("currencies_delete_currency_cmd", object{{"currencyId", gbp}}), true);
    EXPECT_FALSE(table().contains("GBP"));
    EXPECT_EQ(field(value(list()), "code"), (V{"EUR", "USD", "ZAR"}));
}

TEST_F(Currencies, UpdatingTheRatesOnTheUsDollarOnly) {
    // Codes are upper-cased before they are stored, so "eur" and "Eur" meet and the later 0.95
    // wins. The US dollar is held at 1.0 whatever is sent, and the string "18" counts as 0.0.
    auto stored = update_rates(object{{"eur", 0.9}, {"usd", 2}, {"Eur", 0.95}, {"zar", "18"}}).at("data").as_object();
    EXPECT_EQ(stored.at("code"), "USD");
    const auto& t = stored.at("exchangeRates").as_object();
    EXPECT_EQ(rate_codes(t), (V{"base", "rates", "lastUpdated"}));
    EXPECT_EQ(t.at("base"), "USD");
    EXPECT_EQ(json::to_string(t.at("rates")), R"({"EUR":0.95,"USD":1.0,"ZAR":0.0})");
    // The update replaces the whole table, so GBP has lost its rate although the currency itself
    // is still listed.
    EXPECT_EQ(field(value(list()), "code"), (V{"EUR", "GBP", "USD", "ZAR"}));  // seeded first

    // Rates that are not an object count as none, which leaves just the US dollar. The base in the
    // next call is trimmed and upper-cased before it is compared.
    EXPECT_EQ(json::to_string(update_rates(nullptr).at("data").at("exchangeRates").at("rates")), R"({"USD":1.0})");
    EXPECT_EQ(json::to_string(update_rates(array{1}, " usd ").at("data").at("exchangeRates").at("rates")), R"({"USD":1.0})");
    // Every reader takes the rates per US dollar: another base is refused and changes nothing.
    auto before = file("currencies");
    // A blank base is refused too; it does not count as left out.
    for (auto base : {"EUR", " gbp ", "", "  "}) EXPECT_EQ(update_rates(object{{"EUR", 1}}, base).at("error"), "Invalid base currency");
    EXPECT_EQ(file("currencies"), before);
}

TEST_F(Currencies, StoredTablesAsTheReadersSeeThem) {
    list();
    // Writes the table directly, past the command that would tidy it, so the readers meet shapes
    // an update would not store.
    auto with_rates = [&](value rates) {
        auto docs = file("currencies");
        for (auto& d : docs)
            if (d.at("code") == "USD") d.as_object()["exchangeRates"].as_object()["rates"] = rates;
        put("currencies", docs);
    };
    // The two readers differ here: the command gives the empty table as it is.
    with_rates(object{});
    EXPECT_EQ(table(), object{});
    EXPECT_EQ(svc::get_usd_rates_map(app_).size(), 4u);  // an empty table reads as the built-in rates
    with_rates(nullptr);
    EXPECT_TRUE(rates().at("rates").is_null());
    EXPECT_EQ(convert(1, "USD", "EUR").at("error"), "Exchange rates not available");
    // A rate stored as a string is no rate to the conversion, while the service's map reads it as
    // 0.0. The whole number 18 works in both.
    with_rates(object{{"USD", 1}, {"EUR", "0.9"}, {"ZAR", 18}});
    EXPECT_EQ(convert(1, "EUR", "USD").at("error"), "Currency not found in rate table");
    EXPECT_EQ(convert(1, "USD", "ZAR").at("data").at("amount"), 18.0);
    auto map = svc::get_usd_rates_map(app_);
    EXPECT_EQ(map.at("EUR"), 0.0);
    // Rewritten by a create: codes in order, non-numbers 0, base "USD".
    create("CHF");
    EXPECT_EQ(json::to_string(table()), R"({"CHF":1.0,"EUR":0.0,"USD":1.0,"ZAR":18.0})");

    // No US-dollar document: the readers fall back, a create writes one.
    put("currencies", array{object{{"_id", "e"}, {"code", "EUR"}}});
    EXPECT_EQ(svc::get_usd_rates_map(app_).size(), 4u);
    // The rates are the built-in ones, so no document gives them a date and lastUpdated is null.
    EXPECT_EQ(json::to_string(rates()), R"({"rates":{"USD":1.0,"EUR":0.92,"GBP":0.79,"ZAR":18.5},"lastUpdated":null})");
}

}  // namespace
