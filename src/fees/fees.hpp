#pragma once
// School fees: fee invoices with their status rule, the allocation of a school payment to a
// student's open invoices, fee structures, scholarships and the fee figures. The commands check
// module "fees" and serve only the session's organisation; the allocation is called by the
// cashier, which has checked its own access.
//
// Amounts are plain doubles, stored and summed unrounded; an amount counts as paid when it is
// within 0.001 of what is owed. Fee invoices are in the school's currency.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/doc.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"
#include "store_util/lists.hpp"

namespace school::fees {

inline constexpr std::string_view INVOICES = "school_fee_invoices";
inline constexpr std::string_view STRUCTURES = "school_fee_structures";
inline constexpr std::string_view SCHOLARSHIPS = "school_scholarships";

// Within this much of its amount an invoice is paid, and below it nothing is left to pay.
inline constexpr double kPaidTolerance = 0.001;

// The fee types, in the order the fees page offers them, with their labels.
struct FeeType {
    std::string_view key;
    std::string_view label;
};
inline constexpr FeeType FEE_TYPES[] = {
    {"tuition", "Tuition"},       {"registration", "Registration"}, {"examination", "Examination"},
    {"hostel", "Hostel"},         {"transport", "Transport"},       {"library", "Library"},
    {"graduation", "Graduation"}, {"misc", "Misc"},
};
// Byte for byte: no trimming, no case folding.
bool is_fee_type(std::string_view key);

// ---- the invoice status rule and the student snapshot ----------------------------------------

// "overdue" (nothing paid, a non-empty due date before today's UTC date, compared as text),
// "pending" (nothing paid otherwise), "paid" (amount <= paid + 0.001), else "partial".
std::string_view recompute_invoice_status(std::optional<std::string_view> due_date, double amount, double paid);

// The student's `studentFirstName`, `studentLastName`, `studentNumber` (texts, "" when not
// text) and, when the student document has them, `classId` and `className` as stored; none
// when the organisation has no such student or the students cannot be read.
std::optional<boost::json::object> student_snapshot(const AppState& app, std::string_view org,
                                                    std::string_view student_id);

// ---- fee invoices -------------------------------------------------------------------------------

// The organisation's invoices, by `dueDate` newest first (undated last), optionally of one
// status and one student ("all" is no filter), of one education level (with the invoices that
// name none; an unknown level counts as "primary"), and holding the search in the student's
// name, the invoice number or the student number.
Result<std::vector<boost::json::object>> get_fee_invoices(const AppState& app, const SessionState& session,
                                                          std::optional<std::string_view> status,
                                                          std::optional<std::string_view> student_id,
                                                          std::optional<std::string_view> level = std::nullopt,
                                                          const store_util::ListSearch& search = store_util::ListSearch());
// A new invoice numbered "FEE-" and its id's first eight characters in upper case, with its
// status worked out unless a known one is sent, and the current term when none is sent.
Result<boost::json::object> create_fee_invoice(const AppState& app, const SessionState& session,
                                               const boost::json::value& input);
// Merges the patch (never the id, organisation, student, creation, recorder or number) and
// recomputes the status unless the patch sends one; the whole updated invoice.
Result<boost::json::object> update_fee_invoice(const AppState& app, const SessionState& session,
                                               std::string_view invoice_id, const boost::json::value& patch);
Result<void> delete_fee_invoice(const AppState& app, const SessionState& session, std::string_view invoice_id);

// ---- allocation of a school payment ---------------------------------------------------------

// Spreads a payment received at the cashier over the student's open invoices ("pending",
// "partial", "overdue"), the earliest `dueDate` first (compared as text; undated ones last,
// ties in stored order), each taking the smaller of what is left and what it still owes.
// An invoice owing 0.001 or less is skipped untouched; the walk stops once 0.001 or less is
// left. Each invoice paid gets `paidAmount`, its recomputed `status`, `updatedAt` and, with a
// payment id, that id appended to `paymentIds` and set as `lastPaymentId`.
//
//   org_id      the organisation whose invoices take part (the caller's session's)
//   student_id  compared byte for byte with each invoice's text `studentId`
//   amount      the money received, in `currency`; not above 0 reads and writes nothing
//   payment_id  the cashier transaction's `_id`, recorded on every invoice paid
//   term_id     when given, invoices stamped with another term's text `termId` are left out
//   currency    the transaction's `currency` and `exchangeRateToUsd` (common::payment_currency_of
//               of the stored transaction); the amount is taken into the school's currency before
//               it pays anything. Default: the amount is in the school's currency already.
//   payment     the transaction's `paymentTypeId` and `paymentType`: only the invoices it pays
//               take part (school_term::payment_pays_invoice: a transport payment pays transport
//               invoices, a uniform payment misc ones, a tuition payment the term balance's).
//               Default: a tuition payment.
//
// Reads the invoices once and writes them once, under one store transaction, only when an
// invoice was paid; queues one sync change per invoice paid. Checks no access.
// Answers {"applied", "unapplied", "invoiceIds"} (amounts in the school's currency, ids in the
// order paid), or the store's error text (nothing written then).
Result<boost::json::object> apply_payment_to_student_invoices(const AppState& app, std::string_view org_id,
                                                              std::string_view student_id, double amount,
                                                              std::optional<std::string_view> payment_id,
                                                              std::optional<std::string_view> term_id,
                                                              const common::PaymentCurrency& currency = {},
                                                              const boost::json::object& payment = {});
// What that payment of `amount` (in the school's currency) gives each invoice, without writing:
// the invoices paid in the order paid, by their positions in `invoices` (the whole collection as
// read), what each had paid and its share.
struct InvoiceShare {
    size_t index;
    double already;
    double share;
};
std::vector<InvoiceShare> plan_invoice_shares(const json::doc::List& invoices, std::string_view org_id,
                                              std::string_view student_id, double amount,
                                              std::optional<std::string_view> term_id,
                                              const boost::json::object& payment = {});

// ---- fee structures -------------------------------------------------------------------------------

// The organisation's structures by name, optionally of one education level ("all" is none).
Result<std::vector<boost::json::object>> get_fee_structures(const AppState& app, const SessionState& session,
                                                            std::optional<std::string_view> education_level);
Result<boost::json::object> create_fee_structure(const AppState& app, const SessionState& session,
                                                 const boost::json::value& input);
Result<boost::json::object> update_fee_structure(const AppState& app, const SessionState& session,
                                                 std::string_view structure_id, const boost::json::value& patch);
Result<void> delete_fee_structure(const AppState& app, const SessionState& session, std::string_view structure_id);

// ---- scholarships ---------------------------------------------------------------------------------

// The organisation's scholarships by the student's last name, optionally of one status.
Result<std::vector<boost::json::object>> get_scholarships(const AppState& app, const SessionState& session,
                                                          std::optional<std::string_view> status);
Result<boost::json::object> create_scholarship(const AppState& app, const SessionState& session,
                                               const boost::json::value& input);
Result<boost::json::object> update_scholarship(const AppState& app, const SessionState& session,
                                               std::string_view scholarship_id, const boost::json::value& patch);
Result<void> delete_scholarship(const AppState& app, const SessionState& session, std::string_view scholarship_id);

// ---- figures ----------------------------------------------------------------------------------------

// {structures, invoices, billed, collected, outstanding, overdue, scholarships,
// activeScholarships, classesWithFees}; an unreadable collection counts as empty.
Result<boost::json::object> get_fees_stats(const AppState& app, const SessionState& session);

}  // namespace school::fees
