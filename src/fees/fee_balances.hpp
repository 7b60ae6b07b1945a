#pragma once
// A student's fee position for a term: the fee snapshot the cashier stamps on a school payment,
// the balance the cashier and fees pages show, the receipt's fee lines, and every student's
// balance. The commands check module "school" and serve only the session's organisation.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"

namespace school::fees {

// A student's fees for a term come from the student's fee invoices of the term when there are
// any, else from the school payments at the cashier against the class's fee per term. Amounts
// taken in another currency count in the school's currency (its settings' `currency`).

// The student's fee position in the school's current term, to stamp on a school payment:
// {schoolTermId, schoolTermLabel, termFeesTotal, termFeesPaid, termFeesRemaining, fromInvoices,
// balance}. `additional_payment` is a payment not stored yet (0 for none), in
// `additional_currency` (default: the school's), which counts whole; with `payment` (its
// `paymentTypeId` and `paymentType`) of a kind that does not count whole (transport, uniform),
// it counts by what it will pay of the invoices the balance holds, as the allocation pays them.
// `exclude_tx_id` a stored cashier transaction to leave out. None when the organisation has no
// such student; the store's error when the fee invoices, or the cashier transactions they send
// it to, cannot be read. Checks no access.
Result<std::optional<boost::json::object>> build_school_fee_snapshot(
    const AppState& app, std::string_view org, std::string_view student_id, double additional_payment,
    std::optional<std::string_view> exclude_tx_id, const common::PaymentCurrency& additional_currency = {},
    const boost::json::object* payment = nullptr);
// The snapshot for the session's organisation (module "school"; another `org_id` is "Cannot
// access another organization"), or null for an unknown student.
Result<boost::json::value> get_school_fee_snapshot(const AppState& app, const SessionState& session,
                                                   std::string_view org_id, std::string_view student_id,
                                                   double additional_payment,
                                                   std::optional<std::string_view> exclude_tx_id);
// The term fee lines for a receipt: no data when the student is unknown or has no term fee.
ActionResult get_school_receipt_fee_info(const AppState& app, const SessionState& session,
                                         std::string_view student_id);
// The balance part of the snapshot, the additional payment counted as `payment` (when given)
// will count; "Student not found" for an unknown student.
Result<boost::json::object> get_student_term_fee_balance(const AppState& app, const SessionState& session,
                                                         std::string_view student_id, double additional_payment,
                                                         const boost::json::object* payment = nullptr);
// Every student of the organisation (by last and first name) with its `educationLevel` settled
// and `feeBalance`, by the snapshot's rule and in its term, so that the debtors list, the
// cashier's balance and the receipt agree. One read of each collection, one pass over each.
Result<std::vector<boost::json::object>> get_school_students_with_balances(const AppState& app,
                                                                           const SessionState& session,
                                                                           std::optional<std::string_view> org_id);

// The students who still owe this term (of get_school_students_with_balances, whose class has a
// term fee and whose balance is above 0), the largest balance first (equal ones by name):
// {"rows": the first `limit`, "total": how many, "figures": over every student whose class has a
// term fee: {"outstandingCount", "totalDue", "totalBilled", "totalPaid", "collectionRate" (paid of
// billed, in percent; 0 with nothing billed)}}.
Result<boost::json::object> get_debtors_window(const AppState& app, const SessionState& session,
                                               std::optional<std::string_view> org_id, uint64_t limit);

}  // namespace school::fees
