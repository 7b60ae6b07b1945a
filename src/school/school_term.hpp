#pragma once
// The academic term a moment belongs to: from the school's own calendar in its settings
// document when that yields a term, else the fixed default terms of its term structure.
// Everything here is pure: the time is an argument, nothing is stored or cached.
//
// Term ids carry their year: a default term is "2026-T1", a calendar term its entry's
// `_id` or "cal-<index>-<startMs>". A calendar term's `shortLabel` may lack the year
// ("Term 1" for "Term 1 2026"), so never match a stored record to a term by the short
// label alone: that would take last year's Term 1 for this year's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json.hpp>

#include "school/common.hpp"

namespace school::school_term {

struct SchoolTerm {
    std::string id;
    std::string label;
    std::string shortLabel;
    int64_t startMs = 0;  // 00:00:00.000 UTC of the first day
    int64_t endMs = 0;    // 23:59:59.999 UTC of the last day
};

struct YearMonthDay {
    int64_t year;
    int64_t month;
    int64_t day;
};

// The clock in milliseconds since the epoch; 0 before the epoch.
int64_t now_ms_pub();

// A calendar date "YYYY-MM-DD": trimmed, at most its first 10 bytes read, three signed
// decimal parts split at "-", month 1..12, day 1..31 (a day past the month's end runs on
// into the next month). "2026-1-5" reads; "2026-13-01" and "2026-01" do not.
std::optional<YearMonthDay> parse_ymd(std::string_view text);

// The current term of a school: `settings` is its settings document (nullptr for none).
// A calendar entry with a name but an unreadable date discards the whole calendar.
SchoolTerm resolve_school_term(const boost::json::object* settings, int64_t now_ms);

// The default term holding `now_ms` for "semesters", "trimesters" or (any other name)
// three terms a year.
SchoolTerm default_term_for_structure(std::string_view structure, int64_t now_ms);

// {id, label, shortLabel, startMs, endMs, startDate, endDate}, the dates as UTC "YYYY-MM-DD".
boost::json::object term_to_json(const SchoolTerm& term);

// ---- school payments at the cashier ------------------------------------------------------------
// The rule table is web/data/school-payments.json, which the pages read too.

// A school fee payment type: the lower-cased id is one of the table's ids, or the lower-cased
// name holds one of its name parts.
bool is_school_payment_type(std::optional<std::string_view> type_id, std::optional<std::string_view> type_name);
// The fee bucket of a payment's type: the first of the table's buckets ("tuition", "transport",
// "uniform") whose ids hold the lower-cased `paymentTypeId` or whose name parts the lower-cased
// `paymentType` holds; "other" for none.
std::string_view payment_bucket(const boost::json::object& transaction);
std::string_view payment_bucket(const json::doc::Object& transaction);
// False for the transport and uniform payments (by `paymentTypeId` and `paymentType`): school
// payments that do not count whole toward a term fee balance, but only by what they pay of its
// invoices (a uniform payment pays "misc" invoices, which count; a transport payment pays
// "transport" invoices, which do not).
bool school_payment_counts_for_term_balance(const boost::json::object& transaction);
bool school_payment_counts_for_term_balance(const json::doc::Object& transaction);
// False for a fee invoice of a fee type that stays out of every term fee balance (`feeType`
// "transport"), as the payments that pay it do.
bool invoice_counts_for_term_balance(const boost::json::object& invoice);
bool invoice_counts_for_term_balance(const json::doc::Object& invoice);
// Whether a school payment (`paymentTypeId`, `paymentType`) pays the fee invoice: a transport
// payment only "transport" invoices, a uniform payment only "misc" ones, every other one the
// invoices of the term balance.
bool payment_pays_invoice(const boost::json::object& transaction, const boost::json::object& invoice);
bool payment_pays_invoice(const boost::json::object& transaction, const json::doc::Object& invoice);

// ---- which term a record belongs to ---------------------------------------------------------------
// A record whose term id ("2025-T1") or term label ("... 2025") names a year, and none of the
// term's years (of its first and last day), never belongs to the term. A transaction's label
// without a year ("Term 3 fees") names the term of its number in the year it was paid in
// (any year when it has no date), so last year's "Term 1 fees" is not this year's Term 1.

// A cashier transaction: by `schoolTermId`, then `schoolTermLabel`, then `createdAt`, else its
// `isSchoolPayment`.
bool transaction_in_term(const boost::json::object& transaction, const SchoolTerm& term);
bool transaction_in_term(const json::doc::Object& transaction, const SchoolTerm& term);
// Whether transaction_in_term may hold for a term of default_term_for_structure that begins at
// or after `from_ms`: false only when none of them can hold it, so that a later term's
// transactions are found among those this gives without reading the rest.
bool transaction_may_be_in_term_from(const json::doc::Object& transaction, std::string_view structure,
                                     int64_t from_ms);
// A fee invoice: by `termId`, then `termLabel`, then `dueDate`, then `createdAt`.
bool invoice_in_term(const boost::json::object& invoice, const SchoolTerm& term);
bool invoice_in_term(const json::doc::Object& invoice, const SchoolTerm& term);
// The positions, ascending, of every fee invoice of `docs` that invoice_in_term may find in the
// term, through the indexes of those four keys: the other terms' invoices are not looked at. A
// superset: invoice_in_term decides.
std::vector<size_t> invoices_maybe_in_term(const json::doc::List& docs, const SchoolTerm& term);

// ---- a student's fee balance for a term ---------------------------------------------------------

struct StudentTermFeeBalance {
    std::string termId;
    std::string termLabel;
    std::string termShortLabel;
    double feesPerTerm = 0;
    double paidThisTerm = 0;      // the additional payment included
    double remainingBalance = 0;  // never below 0
    int64_t percentPaid = 0;      // 0..100, halves rounded away from zero
    std::optional<std::string> className;
    std::optional<std::string> studentName;
    std::optional<std::string> studentNumber;
    bool hasClassFees = false;  // feesPerTerm > 0
    bool fromInvoices = false;

    boost::json::object to_json() const;
};

// What a balance carries through from its caller.
struct BalanceLabels {
    std::optional<std::string> className;
    std::optional<std::string> studentName;
    std::optional<std::string> studentNumber;
};

// The organisation's documents at `positions` (ascending) by student: keyed by the id text of each
// document's `studentId` (documents without one are left out), in stored order.
using ByStudent = std::unordered_map<std::string, std::vector<json::doc::Object>>;
ByStudent group_by_student(const json::doc::List& docs, const std::vector<size_t>& positions, std::string_view org);

// The balance from the student's school payments at the cashier (`transactions` may hold
// other students' too) against `fees_per_term` (below 0 counts as 0). A payment counts when its
// `isSchoolPayment` is true, it is the student's, it is not `exclude_tx_id`, it counts toward
// the term balance and it is in the term; refunds and withdrawals subtract. Each amount is taken
// into the school's currency first. No term: the default "terms" term of now.
StudentTermFeeBalance compute_term_fee_balance(const std::vector<json::doc::Object>& transactions,
                                               std::string_view student_id, const std::optional<SchoolTerm>& term,
                                               double fees_per_term, double additional_payment,
                                               std::optional<std::string_view> exclude_tx_id,
                                               const BalanceLabels& labels, const common::SchoolCurrency& currency);
// The balance from the student's fee invoices of the term that are not cancelled and count
// toward the term balance (invoice_counts_for_term_balance); when there
// are none, from the student's open and paid invoices of any term of the term's year; none when
// neither finds one.
std::optional<StudentTermFeeBalance> balance_from_invoices(const std::vector<json::doc::Object>& invoices,
                                                           std::string_view student_id, const SchoolTerm& term,
                                                           double additional_payment, const BalanceLabels& labels);
// The same rule from `term_candidates`, the student's invoices the term may hold (those of the
// term among them, in stored order: invoices_maybe_in_term's); the student's every invoice is read
// through `all` only when none of them is the term's.
std::optional<StudentTermFeeBalance> balance_from_invoices(
    const std::vector<json::doc::Object>& term_candidates, const std::function<std::vector<json::doc::Object>()>& all,
    std::string_view student_id, const SchoolTerm& term, double additional_payment, const BalanceLabels& labels);
// The same two over Boost.JSON objects.
StudentTermFeeBalance compute_term_fee_balance(const std::vector<const boost::json::object*>& transactions,
                                               std::string_view student_id, const std::optional<SchoolTerm>& term,
                                               double fees_per_term, double additional_payment,
                                               std::optional<std::string_view> exclude_tx_id,
                                               const BalanceLabels& labels, const common::SchoolCurrency& currency);
std::optional<StudentTermFeeBalance> balance_from_invoices(const std::vector<const boost::json::object*>& invoices,
                                                           std::string_view student_id, const SchoolTerm& term,
                                                           double additional_payment, const BalanceLabels& labels);

}  // namespace school::school_term
