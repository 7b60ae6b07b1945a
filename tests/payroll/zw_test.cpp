/*
 * Tests the ZW payroll rules as plain functions on JSON values, without an organisation or a
 * store. One test compares the computed figures with a table of cases; the others settle which
 * records the rules touch, where the results are written and how the employer cost is read back
 * from a record. Figures are compared exactly, so a change in rounding shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/json.hpp>

#include "payroll/zw.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
using payroll::zw::apply_zw_defaults;
using payroll::zw::payroll_employer_cost;

// Boost.JSON iterates in insertion order here, which lets tests check key positions that == on
// objects ignores.
std::vector<std::string> keys(const js::object& o) {
    std::vector<std::string> k;
    for (const auto& kv : o) k.emplace_back(kv.key());
    return k;
}

// The same table of cases the page's calculator is tested against.
TEST(ZwDeductions, SharedCasesGiveTheStoredFigures) {
    auto file = testing_support::repository_file("web/data/zw-payroll.cases.json");
    auto doc = js::parse(testing_support::read_file(file)).as_object();
    const auto& cases = doc.at("cases").as_array();
    // Without this an empty table would pass, since the loop would check nothing.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const auto& want = c.as_object();
        const double gross = want.at("gross").to_number<double>();
        SCOPED_TRACE(gross);
        // Hands over the number as parsed, so a gross written as an integer in the table reaches
        // the rules as an integer.
        auto r = apply_zw_defaults(js::object{{"gross", want.at("gross")}});
        auto num = [](const js::value& v) { return v.to_number<double>(); };
        // as_double also demands that the figure is stored as floating point, while num accepts
        // either kind from the table, where a whole number may be written as an integer.
        EXPECT_EQ(r.at("zwPaye").as_double(), num(want.at("paye")));
        EXPECT_EQ(r.at("zwAidsLevy").as_double(), num(want.at("aidsLevy")));
        EXPECT_EQ(r.at("zwNssaEmployee").as_double(), num(want.at("nssaEmployee")));
        EXPECT_EQ(r.at("zwNssaEmployer").as_double(), num(want.at("nssaEmployer")));
        EXPECT_EQ(r.at("employerCost").as_double(), num(want.at("employerCost")));
        EXPECT_EQ(r.at("net").as_double(), num(want.at("net")));
        EXPECT_EQ(r.at("netPay").as_double(), num(want.at("net")));
        EXPECT_EQ(r.at("deductions").at("tax").as_double(), num(want.at("tax")));
        // The total is not written to the record, so it is read from compute.
        EXPECT_EQ(payroll::zw::compute(gross).total_deductions, num(want.at("totalDeductions")));
    }
}

TEST(ZwDeductions, KeysAreWrittenInPlaceOrAppendedAsFloatingPoint) {
    js::object sent{{"employeeId", "E1"}, {"net", 999}, {"gross", 1000}, {"currency", "ZAR"},
                    {"deductions", js::object{{"tax", 1}, {"insurance", 2}, {"retirement", 3}, {"other", 4}}}};
    // No country is named, so the rules apply and overwrite the sent net, currency and deductions.
    auto r = apply_zw_defaults(sent);
    // The overwritten keys keep their places, with net still second, and new keys follow at the
    // end. The deductions object below behaves the same way.
    EXPECT_EQ(keys(r), (std::vector<std::string>{"employeeId", "net", "gross", "currency", "deductions",
                                                 "payrollCountry", "zwPaye", "zwAidsLevy", "zwNssaEmployee",
                                                 "zwNssaEmployer", "employerCost", "netPay"}));
    EXPECT_EQ(r.at("currency"), "USD");
    EXPECT_EQ(r.at("gross"), 1000);  // the sent gross stays as sent
    EXPECT_EQ(r.at("net").as_double(), 757.35);
    const auto& d = r.at("deductions").as_object();
    EXPECT_EQ(keys(d), (std::vector<std::string>{"tax", "insurance", "retirement", "other", "paye", "aidsLevy",
                                                 "nssaEmployee", "nssaEmployer"}));
    // The integers 3 and 4 must be replaced by floating-point values. The kind matters because
    // Boost.JSON does not treat an integer and a double of the same size as equal.
    EXPECT_TRUE(d.at("retirement").is_double());
    EXPECT_TRUE(d.at("other").is_double());
    // An integer and a floating-point gross give the same figures.
    EXPECT_EQ(apply_zw_defaults(js::object{{"gross", 1000}}).at("deductions"),
              apply_zw_defaults(js::object{{"gross", 1000.0}}).at("deductions"));
}

TEST(ZwDeductions, WhenTheRulesApply) {
    struct Case {
        const char* what;
        js::object record;
        bool applies;
    };
    // payrollCountry decides whenever it is present, and country is read only when it is not. A
    // value that is not text counts as no country named, so null and 263 both let the rules apply,
    // while text must be exactly "ZW". The gross must be a number above zero.
    const Case cases[] = {
        {"no country named", {{"gross", 500}}, true},
        {"payrollCountry ZA", {{"payrollCountry", "ZA"}, {"country", "ZW"}, {"gross", 500}}, false},
        {"payrollCountry null decides over country ZA", {{"payrollCountry", nullptr}, {"country", "ZA"}, {"gross", 500}}, true},
        {"country ZA alone", {{"country", "ZA"}, {"gross", 500}}, false},
        {"lower-case zw", {{"payrollCountry", "zw"}, {"gross", 500}}, false},
        {"ZW with a leading blank", {{"payrollCountry", " ZW"}, {"gross", 500}}, false},
        {"a number as country", {{"payrollCountry", 263}, {"gross", 500}}, true},
        {"gross as text", {{"gross", "1000"}}, false},
        {"gross 0", {{"gross", 0}}, false},
        {"gross -50", {{"gross", -50}}, false},
        {"no gross", {{"employeeId", "E1"}}, false},
    };
    for (const auto& c : cases) {
        auto r = apply_zw_defaults(c.record);
        if (c.applies) {
            EXPECT_EQ(r.at("payrollCountry"), "ZW") << c.what;
            EXPECT_EQ(r.at("currency"), "USD") << c.what;
        } else {
            // A record outside the rules must come back unchanged, whatever it holds.
            EXPECT_EQ(r, c.record) << c.what;  // not even payrollCountry or currency
        }
    }
}

TEST(ZwDeductions, EmployerCostAndItsFallback) {
    struct Case {
        const char* what;
        js::value record;
        double cost;
    };
    // A numeric employerCost wins, even over a gross of 1. Otherwise the cost is gross plus
    // zwNssaEmployer, where anything that is not a number counts as 0: 1000 + 31.5 gives 1031.5,
    // while the text "7" adds nothing to 2. A value that is not an object costs 0.
    const Case cases[] = {
        {"stored cost", js::object{{"employerCost", 1031.5}, {"gross", 1}}, 1031.5},
        {"gross and NSSA employer", js::object{{"gross", 1000}, {"zwNssaEmployer", 31.5}}, 1031.5},
        {"cost as text falls back", js::object{{"employerCost", "1031.5"}, {"gross", 1000}}, 1000},
        {"cost null falls back", js::object{{"employerCost", nullptr}, {"gross", "7"}, {"zwNssaEmployer", 2}}, 2},
        {"empty", js::object{}, 0},
        {"not an object", js::array{1, 2}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(payroll_employer_cost(c.record), c.cost) << c.what;
}

}  // namespace
