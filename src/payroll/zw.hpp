#pragma once
// Zimbabwean statutory payroll deductions: PAYE by bands, the AIDS levy on the PAYE, and the
// NSSA contribution of employee and employer on the gross up to a ceiling, in US dollars.
// Pure functions of the record: no store, no clock. The bands and rates are the one table in
// web/data/zw-payroll.json, which the page's calculator reads as well.
#include <boost/json.hpp>

namespace payroll::zw {

// The figures of one computation, each rounded to cents in the order of the rules.
struct ZwPayrollBreakdown {
    const char* country = "ZW";
    const char* currency = "USD";
    double gross = 0;
    double paye = 0;
    double aids_levy = 0;
    double nssa_employee = 0;
    double nssa_employer = 0;
    double total_deductions = 0;
    double net = 0;
    double employer_cost = 0;
};

// The breakdown of a gross pay above 0.
ZwPayrollBreakdown compute(double gross);

// The record with the statutory keys written (`payrollCountry`, `currency`, the four `zw*`
// figures, `employerCost`, `net`, `netPay`, `deductions`), each in place or appended; unchanged
// when the record names another country or carries no numeric gross above 0.
boost::json::object apply_zw_defaults(boost::json::object record);

// `employerCost` when it is a number, else gross + `zwNssaEmployer` (non-numbers 0); 0 for a
// value that is not an object.
double payroll_employer_cost(const boost::json::value& record);

}  // namespace payroll::zw
