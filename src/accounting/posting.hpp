#pragma once
// The ledger's automatic posting rules, for the modules whose records reach the books
// (finance: invoices, payments, expenses, cashier transactions; payroll: payroll records).
//
// One shape for all five: (app, organisation, source record id, [cashier: type,] amount,
// optional text last). Each seeds the organisation's ledger when it has none, posts nothing
// while the organisation's automatic posting is off, and posts at most one entry per
// organisation and source reference (a later call for the same record, with other amounts,
// writes nothing). They never throw and never touch the caller's record.
//
// `from` is the currency the source record's amount is in (its `currency` and
// `exchangeRateToUsd`); the entry is kept in the organisation's books' currency, into which the
// amount is converted first. A record that names no currency is in the books' currency.
//
// The result is only the store's error when a new entry could not be written; posted,
// already posted and nothing-to-post are all success. A posting never fails its caller's
// command: drop the result, or hand it to side_effect::log_failure when the caller's Part
// logs it.
#include <optional>
#include <string_view>

#include "currencies/convert.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace accounting::service {

// Debit 1100 "Accounts receivable", credit 4000 "Sales revenue", the total as given;
// memo "Invoice issued — <customer>" ("Invoice issued" without one); ref "invoice:issued:<id>".
// The id is the invoice's `invoiceId` when that is text, else its `_id`.
Result<void> try_post_invoice(const AppState& app, std::string_view org, std::string_view invoice_id, double total,
                              std::optional<std::string_view> customer_name = std::nullopt,
                              const currencies::DocCurrency& from = {});
// Debit 1010 "Bank" (method exactly "card", "credit_card", "check" or "bank_transfer") or 1000
// "Cash on hand" (any other method, or none), credit
// 1100 "Accounts receivable", the amount as given; memo "Payment received"; ref "payment:completed:<id>".
Result<void> try_post_payment(const AppState& app, std::string_view org, std::string_view payment_id, double amount,
                              std::optional<std::string_view> method = std::nullopt,
                              const currencies::DocCurrency& from = {});
// Debit 5000 "Operating expenses", credit 2000 "Accounts payable", the amount as given;
// memo "Expense — <category>" ("Expense"); ref "expense:approved:<id>".
Result<void> try_post_expense(const AppState& app, std::string_view org, std::string_view expense_id, double amount,
                              std::optional<std::string_view> category = std::nullopt,
                              const currencies::DocCurrency& from = {});
// Debit 5100 "Payroll expense", credit 2100 "Payroll payable", the amount as given;
// memo "Payroll — <employee>" ("Payroll"); ref "payroll:accrued:<id>".
Result<void> try_post_payroll(const AppState& app, std::string_view org, std::string_view payroll_id, double amount,
                              std::optional<std::string_view> employee_name = std::nullopt,
                              const currencies::DocCurrency& from = {});
// "sale"/"deposit": debit 1000 "Cash on hand" (1010 "Bank" for a method held in the bank, as a
// payment), credit 4100 "POS & cashier revenue"; "refund"/"withdrawal": the other way round; the
// amount's absolute value; an amount of 0 (within 0.001) or any other
// type (compared exactly) posts nothing. Memo the description when given (even empty), else the
// type; ref "cashier:<type>:<id>".
Result<void> try_post_cashier(const AppState& app, std::string_view org, std::string_view transaction_id,
                              std::string_view type, double amount,
                              std::optional<std::string_view> description = std::nullopt,
                              std::optional<std::string_view> method = std::nullopt,
                              const currencies::DocCurrency& from = {});

}  // namespace accounting::service
