/*
 * Turns a gross pay into Zimbabwean deductions and writes them into a payroll record. The bands
 * and rates are parsed from embedded JSON on first use and shared by later computations.
 * apply_zw_defaults filters the record by country and gross, hands the gross to compute and copies
 * the breakdown out. In compute PAYE comes first because the levy is taken from it, and the totals
 * come last because they use the rounded parts.
 */
#include "payroll/zw.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "payroll/zw_payroll_data.hpp"

namespace payroll::zw {

namespace js = boost::json;

namespace {

// The tax inside a band is (gross - over) * rate + base, so base is a flat amount on top of the
// taxed slice.
struct Band {
    std::optional<double> up_to;  // none: no upper bound
    double over, rate, base;
};

struct Rules {
    std::vector<Band> bands;
    double aids_levy_rate = 0, nssa_rate = 0, nssa_ceiling = 0;
};

double number(const js::value& v) { return v.to_number<double>(); }

// A missing key or a value of the wrong type throws, so a bad table surfaces at the first call of
// rules().
Rules parse_rules() {
    const auto doc = json::parse(kZwPayrollJson).as_object();
    Rules r;
    for (const auto& b : doc.at("payeBands").as_array()) {
        const auto& o = b.as_object();
        Band band{std::nullopt, number(o.at("over")), number(o.at("rate")), number(o.at("base"))};
        if (!o.at("upTo").is_null()) band.up_to = number(o.at("upTo"));
        r.bands.push_back(band);
    }
    // paye_of takes the first band that holds the gross and relies on the last one to hold
    // whatever is left.
    if (r.bands.empty() || r.bands.back().up_to) throw std::logic_error("zw-payroll.json: the last band must be open");
    r.aids_levy_rate = number(doc.at("aidsLevyRate"));
    r.nssa_rate = number(doc.at("nssaRate"));
    r.nssa_ceiling = number(doc.at("nssaCeiling"));
    return r;
}

// The static is initialised once even when threads race for it; if parsing throws, the next call
// parses again.
const Rules& rules() {
    static const Rules r = parse_rules();
    return r;
}

// To cents, halves away from zero.
double round2(double x) { return std::round(x * 100) / 100; }

// The first band holding g (its upper bound belongs to it); the first band is exactly 0.
double paye_of(double g) {
    const auto& bands = rules().bands;
    for (size_t i = 0; i < bands.size(); ++i) {
        const auto& b = bands[i];
        // With upper bounds of 100 and 300, a gross of 100 stops at the first band and 100.01
        // moves on to the second.
        if (b.up_to && g > *b.up_to) continue;
        if (i == 0) return 0.0;
        // With over 100, rate 0.2 and base 0, a gross of 150 gives 50 * 0.2 = 10.
        return round2((g - b.over) * b.rate + b.base);
    }
    return 0.0;  // unreachable: the last band is open
}

// The country test: the first present of `payrollCountry`, `country` decides; only a text
// other than "ZW" is another country.
bool is_zimbabwean(const js::object& record) {
    // A payrollCountry that is present but null still decides: it is no text, so the record counts
    // as Zimbabwean and `country` is not looked at.
    const js::value* v = record.if_contains("payrollCountry");
    if (!v) v = record.if_contains("country");
    return !v || !v->is_string() || v->get_string() == "ZW";
}

std::optional<double> gross_of(const js::object& record) {
    const auto* g = record.if_contains("gross");
    if (!g || !g->is_number()) return std::nullopt;
    double v = number(*g);
    // The negated test also refuses NaN, which `v <= 0` would let through.
    if (!(v > 0)) return std::nullopt;
    return v;
}

}  // namespace

ZwPayrollBreakdown compute(double g) {
    const auto& r = rules();
    ZwPayrollBreakdown b;
    b.gross = g;
    b.paye = paye_of(g);
    b.aids_levy = round2(r.aids_levy_rate * b.paye);
    // With a ceiling of 500 and a rate of 0.04, a gross of 800 pays on 500 and gives 20.
    b.nssa_employee = round2(std::min(g, r.nssa_ceiling) * r.nssa_rate);
    b.nssa_employer = b.nssa_employee;
    b.employer_cost = round2(g + b.nssa_employer);
    const double tax = b.paye + b.aids_levy;
    // Built from the rounded parts, so the total agrees with the figures shown; the employer's
    // share is not in it.
    b.total_deductions = round2(b.nssa_employee + tax);
    b.net = round2(std::max(g - b.total_deductions, 0.0));
    return b;
}

js::object apply_zw_defaults(js::object record) {
    if (!is_zimbabwean(record)) return record;
    auto g = gross_of(record);
    if (!g) return record;
    const auto b = compute(*g);
    record["payrollCountry"] = b.country;
    record["currency"] = b.currency;
    record["zwPaye"] = b.paye;
    record["zwAidsLevy"] = b.aids_levy;
    record["zwNssaEmployee"] = b.nssa_employee;
    record["zwNssaEmployer"] = b.nssa_employer;
    record["employerCost"] = b.employer_cost;
    record["net"] = b.net;
    record["netPay"] = b.net;
    // The object replaces earlier deductions whole instead of merging with them.
    record["deductions"] = js::object{{"tax", b.paye + b.aids_levy}, {"insurance", b.nssa_employee},
                                      {"retirement", 0.0},          {"other", 0.0},
                                      {"paye", b.paye},             {"aidsLevy", b.aids_levy},
                                      {"nssaEmployee", b.nssa_employee}, {"nssaEmployer", b.nssa_employer}};
    return record;
}

double payroll_employer_cost(const js::value& record) {
    const auto* o = record.if_object();
    if (!o) return 0.0;
    const auto* cost = o->if_contains("employerCost");
    // A stored 0 is a number and is returned as it is; the sum below is for a missing or
    // non-numeric cost.
    if (cost && cost->is_number()) return number(*cost);
    auto num = [&](std::string_view key) {
        const auto* v = o->if_contains(key);
        return v && v->is_number() ? number(*v) : 0.0;
    };
    return num("gross") + num("zwNssaEmployer");
}

}  // namespace payroll::zw
