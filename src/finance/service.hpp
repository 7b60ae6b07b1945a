#pragma once
// The organisation's money book: invoices, payments, expenses and the finance settings, the
// payments mirrored from the till and from point-of-sale orders, the expenses mirrored from
// payroll, and the reporting-currency helpers. Every command needs module "finance" and acts
// for the session's organisation (finance/common.hpp has the shared rules); a failure is the
// plain message the page shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "currencies/convert.hpp"
#include "finance/common.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"
#include "store_util/lists.hpp"

namespace finance::service {

inline constexpr std::string_view INVOICES = "invoices";
inline constexpr std::string_view PAYMENTS = "payments";
inline constexpr std::string_view EXPENSES = "expenses";
inline constexpr std::string_view FINANCE_SETTINGS = "finance_settings";
inline constexpr std::string_view CASHIER_TRANSACTIONS = "cashier_transactions";
inline constexpr std::string_view POS_ORDERS = "pos_orders";
inline constexpr std::string_view PAYROLL_RECORDS = "payroll_records";

using Docs = std::vector<boost::json::object>;

// ---- invoices ----------------------------------------------------------------------------------------
// An invoice is found by its `_id` or its `invoiceId` (the page sends the latter when it has one).

// Stores the payload (an object) with `orgId`, `createdAt` and, unless sent, a new `invoiceId`;
// posts it when its status is "sent" or "paid".
Result<boost::json::object> create_invoice(const AppState& app, const SessionState& session,
                                           const boost::json::value& payload);
// Merges the patch (an object; `_id`, `orgId`, `createdAt` kept) and posts as create does. Once the
// ledger holds the invoice, its number stays: a changed `invoiceId` is left out.
Result<boost::json::object> update_invoice(const AppState& app, const SessionState& session,
                                           std::string_view reference, const boost::json::value& patch);
Result<bool> delete_invoice(const AppState& app, const SessionState& session, std::string_view reference);
// The invoice, or null when none matches.
Result<boost::json::value> get_invoice(const AppState& app, const SessionState& session, std::string_view reference);
// The organisation's invoices created within the range (undated ones kept), newest first.
Result<Docs> get_invoices_by_org(const AppState& app, const SessionState& session,
                                 std::optional<std::string_view> org_id, std::optional<std::string_view> start,
                                 std::optional<std::string_view> end);
// Posts the invoice ("sent" or "paid") under its number, else its `_id`; failures dropped.
void maybe_post_invoice_gl(const AppState& app, std::string_view org, const boost::json::object& invoice);
// After a completed payment: the invoice it names becomes "paid" once the completed payments
// with the same reference reach its total (within the money tolerance); failures dropped.
void maybe_mark_invoice_paid(const AppState& app, std::string_view org, const boost::json::value* invoice_id,
                             const boost::json::value* status);

// ---- payments -------------------------------------------------------------------------------------------

// Stores the payload (an object) with `orgId` and `createdAt`, then the paid rule and the posting.
Result<boost::json::object> create_payment(const AppState& app, const SessionState& session,
                                           const boost::json::value& payload);
Result<boost::json::object> update_payment(const AppState& app, const SessionState& session,
                                           std::string_view payment_id, const boost::json::value& patch);
// Brings the mirrored payments up to date, then the organisation's payments, newest first.
Result<Docs> get_payments_by_org(const AppState& app, const SessionState& session,
                                 std::optional<std::string_view> org_id);
// The Payments tab's own filters: the payment's status and method, each exact when given, and a
// search in its reference, transaction id, notes, receiver, source, invoice or amount.
struct PaymentFilters {
    std::optional<std::string> status;
    std::optional<std::string> method;
    store_util::ListSearch search;
};
// The Payments tab's window: {"rows": the newest `limit` of the payments that pass the filters,
// "total": how many passed, "figures": over every payment of the organisation, each amount in
// the reporting currency: {"currency" (that currency), "totalPaid",
// "count", "pending", "pendingCount", "thisMonth" (completed since the first of the machine's
// local month), "failed", "byMethod" (completed sums as [method, sum] pairs in the order first
// met, "unknown" for none), "trend" (completed sums by local month, the last six present,
// oldest first, as {month: "yyyy-mm", total})}}. Mirrors first, as get_payments_by_org.
Result<boost::json::object> get_payments_window(const AppState& app, const SessionState& session,
                                                std::optional<std::string_view> org_id,
                                                const PaymentFilters& filters, uint64_t limit,
                                                Clock clock = store_util::now_ms);
// The payments whose `invoiceId` names the reference exactly (no mirroring), newest first.
// The Receivables tab's list, each row as the tab shows it ({"source": "invoice", "school_fee",
// "cashier" or "pos", ...}): the organisation's invoices (newest first), then a row for each
// student whose class has a term fee (from the school's balances; none when the member cannot
// read them), then the completed till and point-of-sale payments above 0 (mirrors first, newest
// first). {"rows": the first `limit` of the rows of `status` (every status without one) that
// hold the search (in the customer, the student number, the description, the amount or the
// id), "total": how many, "found": {"collections", "schoolFees"} among them, "figures": over
// every row: {"total" (open invoices and the term fees still due), "totalCount" (invoices and
// collections), "overdue", "overdueCount" (open invoices due before now), "thisMonth" (invoiced
// since the first of the machine's local month), "paid", "paidCount" (paid invoices and
// collections), "byStatus" (invoice totals as [status, total] in the order first met), "trend"
// (invoice totals by the local month they were made, the last six present, oldest first, as
// {month: "yyyy-mm", total})}}.
Result<boost::json::object> get_receivables_window(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> org_id,
                                                   std::optional<std::string_view> status,
                                                   const store_util::ListSearch& search, uint64_t limit,
                                                   Clock clock = store_util::now_ms);
// The school fee views' filters: the fee type ("tuition", "transport", "uniform" or "other"),
// the search (in the student's name and number, the class, the payment type and the
// reference), and a period: "month" or "year" from `from` through `to` (time values), or "term"
// (the default term of `to`, else of now, by the term rule of the balances).
struct SchoolCollectionFilters {
    std::optional<std::string> kind;
    store_util::ListSearch search;
    std::optional<std::string> period;
    std::optional<int64_t> from, to;
};
// The organisation's school payments at the till (marked so, or of a school payment type),
// newest first by when they were taken (`createdAt`, else `completedAt`, else `date`; a year
// outside 2000 to 2100 read in this year; the undated last), each amount signed (refunds and
// withdrawals pay out) and in the reporting currency (the document's own rate first).
// {"rows": the first `limit` of those in the period that pass the fee type and the search, a row
// without `createdAt` carrying the time it was read by, "total": how many passed, "figures":
// {"currency": the reporting currency, "allTime" and, with a period, "period": {"total",
// "tuition", "transport", "uniform", "other", "count"}, "trend": the last six local months
// present, oldest first, {month: "yyyy-mm", tuition, transport, uniform, total}}} (the trend and
// the totals over every school payment, the period's over those in it).
Result<boost::json::object> get_school_collections_window(const AppState& app, const SessionState& session,
                                                          std::optional<std::string_view> org_id,
                                                          const SchoolCollectionFilters& filters, uint64_t limit,
                                                          Clock clock = store_util::now_ms);
Result<Docs> get_payments_by_invoice(const AppState& app, const SessionState& session, std::string_view invoice_id);
// Posts a completed payment that is no mirror; failures dropped.
void maybe_post_payment_gl(const AppState& app, std::string_view org, const boost::json::object& payment);

// ---- expenses ----------------------------------------------------------------------------------------------

// Stores the payload with `orgId` and `createdAt`; never posts.
Result<boost::json::object> create_expense(const AppState& app, const SessionState& session,
                                           const boost::json::value& payload);
// Merges the patch; an approved expense that is no payroll mirror is posted (once).
Result<boost::json::object> update_expense(const AppState& app, const SessionState& session,
                                           std::string_view expense_id, const boost::json::value& patch);
Result<bool> delete_expense(const AppState& app, const SessionState& session, std::string_view expense_id);
// Mirrors payroll first (a failure is logged), then the expenses in the range, newest `date` first;
// of the status when one is given, compared without regard to case.
Result<Docs> get_expenses_by_org(const AppState& app, const SessionState& session,
                                 std::optional<std::string_view> org_id, std::optional<std::string_view> start,
                                 std::optional<std::string_view> end,
                                 std::optional<std::string_view> status = std::nullopt);
Result<Docs> get_expenses_by_status(const AppState& app, const SessionState& session,
                                    std::optional<std::string_view> org_id, std::string_view status);
// The Expenses tab's filters and order, and the reports' keep of a range. Each text is exact;
// `from` and `to` bound the expense's `date`, `recorded_from` and `recorded_to` its `createdAt`
// (else its `date`), both as time values; the search looks in the description and the category.
// An expense whose time cannot be read passes no bound.
struct ExpenseFilters {
    std::optional<std::string> category;
    std::optional<std::string> status;
    std::optional<int64_t> from, to, recorded_from, recorded_to;
    store_util::ListSearch search;
    // "date" (by time, unreadable as 0), "amount" (missing 0) or "category" (without regard to
    // case, then byte by byte); none keeps the list's newest `date` first. Equal keys keep it too.
    std::optional<std::string> sort;
    bool ascending = false;
};
// The expenses of get_expenses_by_org (the range and the payroll mirror included) that pass the
// filters, in their order: {"rows": the first `limit`, "total": how many passed, "figures": over
// all that passed: {"count", "total", "approved", "approvedCount", "pending", "pendingCount",
// "rejected", "byCategory" (sums as [category, sum] in the order first met, "Other" for none)}}.
Result<boost::json::object> get_expenses_window(const AppState& app, const SessionState& session,
                                                std::optional<std::string_view> org_id,
                                                std::optional<std::string_view> start,
                                                std::optional<std::string_view> end, const ExpenseFilters& filters,
                                                uint64_t limit);

// ---- finance settings ---------------------------------------------------------------------------------------

// {defaultCurrency "USD", accountCategories (cash, bank, other), paymentTypes (seven)}.
boost::json::object default_finance_settings();
// The organisation's first settings document as stored, else the defaults with `orgId`.
Result<boost::json::object> get_finance_settings(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> org_id);
// The first save stores the defaults overlaid with the sent keys; later saves merge them.
Result<bool> update_finance_settings(const AppState& app, const SessionState& session,
                                     std::optional<std::string_view> org_id, const boost::json::value& settings);

// ---- the till (cashier.cpp) ----------------------------------------------------------------------------
// Module "cashier". A transaction is stored once and never changed; its side effects (the ledger,
// the mirrored payment, the student's fee invoices, the audit entry) never fail the command.

// Stamps the cashier, the currency and its rate to the dollar, the school-payment flag and the
// student's term fee position, stores the payload (an object), then posts, mirrors, pays the fee
// invoices of a school payment and audits it; answers the stored transaction. A student's fee
// position that cannot be read (the fee invoices, or the till's payments it falls back to)
// refuses the payment with the store's error, before anything is stored.
Result<boost::json::object> create_cashier_transaction(const AppState& app, const SessionState& session,
                                                       const boost::json::value& payload);
// The filters of the till's list; every field optional.
struct CashierFilters {
    std::optional<std::string> org_id;
    std::optional<std::string> cashier_id;
    std::optional<std::string> start_date;  // a day (from its first second) or an ISO time
    std::optional<std::string> end_date;    // a day (through 23:59:59) or an ISO time
    std::optional<uint64_t> limit;
    // The cash office's own: the transaction's type, category and payment type, each exact,
    // and a search in its description, reference, student, payment type or category.
    std::optional<std::string> type;
    std::optional<std::string> account_category_id;
    std::optional<std::string> payment_type_id;
    store_util::ListSearch search;
};
// The organisation's transactions that pass the filters (no readable `cashierId` or `createdAt`
// passes), newest first, at most `limit`: the cash office's list.
Result<Docs> get_cashier_transactions(const AppState& app, const SessionState& session, const CashierFilters& filters);
// The same, for the pages that show the cash office's transactions beside it (the accounts and
// the audit pages).
Result<Docs> get_cashier_transactions_filtered(const AppState& app, const SessionState& session,
                                               const CashierFilters& filters);
// The cash office's window on the transactions that pass the filters: {"rows": the newest
// `limit`, "total": how many passed, "figures": over all that passed, in the reporting
// currency: {"currency", "moneyIn" (sales and deposits), "moneyOut" (every other type), "net",
// "count", "average", "byCategory" and "byPaymentType" (the five largest signed sums by
// absolute value, as [label, sum] pairs, "Other" for none)}}.
Result<boost::json::object> get_cashier_window(const AppState& app, const SessionState& session,
                                               const CashierFilters& filters, uint64_t limit);
// The UTC day of `date` (an ISO time; otherwise today): sales, refunds, deposits, withdrawals and
// the closing balance, each amount taken into the reporting currency, and the day's transactions.
Result<boost::json::object> get_daily_cash_summary(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> org_id,
                                                   std::optional<std::string_view> date,
                                                   Clock clock = store_util::now_ms);

// ---- payment mirrors of the till and point-of-sale orders -------------------------------------------------
// Each qualifying source becomes one completed payment with `sourceRef` "cashier:<id>" or
// "pos:<id>", written once. Refunds and withdrawals are money paid out: never mirrored.

// The organisation's cashier transactions, in stored order (documents without an organisation
// belong to nobody).
Result<Docs> read_cashier_docs_for_org(const AppState& app, std::string_view org);
// The payment a till sale or deposit is mirrored as, before the store adds `_id` and `orgId`:
// its amount in the books' currency (`currency`), with the amount and currency taken at the
// till as `originalAmount` and `originalCurrency` when they differ; none for a transaction
// that is not mirrored (type, amount); "Cashier transaction id missing" without an id.
// (A Boost.JSON object or a stored document read in place.)
template <class Doc>
Result<std::optional<boost::json::object>> cashier_payment_of(const Doc& transaction, const currencies::Converter& books);
// Mirrors one sale or deposit (one read and at most one write of the payments).
Result<void> record_cashier_payment(const AppState& app, std::string_view org, const boost::json::object& transaction);
// Mirrors the completed orders, then the cashier transactions, reading the payments once and
// writing the new mirrors in one write; a failure of one source is logged and skipped.
Result<void> sync_ops_payments_for_org(const AppState& app, std::string_view org);
// Whether a payment of the organisation carries the source reference.
Result<bool> payment_source_exists(const AppState& app, std::string_view org, std::string_view source_ref);

// ---- payroll expense mirror ---------------------------------------------------------------------------------
// Each payroll record becomes one approved expense "Payroll" with `sourceRef` "payroll:<id>",
// in the record's currency ("USD" when it names none); never posted from here.

Result<void> record_payroll_expense(const AppState& app, std::string_view org, const boost::json::object& record);
// Mirrors every record without a mirror, then re-dates payroll mirrors dated before 2000 or
// undated: one read and at most one write of the expenses.
Result<void> sync_payroll_expenses_for_org(const AppState& app, std::string_view org);

}  // namespace finance::service
