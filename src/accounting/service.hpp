#pragma once
// The organisation's double-entry ledger: the seeded chart of accounts and settings, the
// journal with its posting rules, the trial balance and statements, the back-fill of stored
// financial records and the cash and bank reconciliation. Reads need a signed-in member of
// the organisation; every write needs module "finance" (owner and admin pass). The posting
// rules other modules call are in accounting/posting.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace accounting::service {

inline constexpr std::string_view CHART = "chart_of_accounts";
inline constexpr std::string_view SETTINGS = "accounting_settings";
inline constexpr std::string_view JOURNAL = "journal_entries";

// The collections and keys of the financial records the back-fill reads.
inline constexpr std::string_view INVOICES = "invoices";
inline constexpr std::string_view PAYMENTS = "payments";
inline constexpr std::string_view EXPENSES = "expenses";
inline constexpr std::string_view CASHIER_TRANSACTIONS = "cashier_transactions";
inline constexpr std::string_view POS_ORDERS = "pos_orders";

// ---- chart of accounts and settings ---------------------------------------------------------

// The ten accounts {code, name, type, enabled, system} every organisation starts with.
boost::json::array default_coa();
// Seeds the chart (when the organisation has no account) and the settings (when it has no
// settings document), each in one write; never fails.
void ensure_seed(const AppState& app, std::string_view org);
// The organisation's accounts sorted by code (seeding first).
Result<boost::json::array> get_chart_of_accounts(const AppState& app, const SessionState& session,
                                                 std::optional<std::string_view> org_id);
// The organisation's first settings document (seeding first).
Result<boost::json::object> get_settings(const AppState& app, const SessionState& session,
                                         std::optional<std::string_view> org_id);
// Merges the patch (any JSON value; only an object contributes) into the settings; true.
Result<bool> update_settings(const AppState& app, const SessionState& session, std::string_view org_id,
                             const boost::json::value& patch);

// ---- journal ----------------------------------------------------------------------------------

// round(x * 100) / 100, halves away from zero.
double round_cents(double x);
// One journal line {accountCode, accountName, debit, credit}, amounts rounded to cents.
boost::json::object jl(std::string_view code, std::string_view name, double debit, double credit);

// An entry to post: what the poster chooses; post_journal adds the organisation, times, status.
struct EntryDraft {
    std::string source_ref;
    std::string source_type;
    std::optional<std::string> source_id;
    std::string memo;
    boost::json::array lines;
};

// The organisation's entry with this source reference: the stored one when there is one
// (nothing written), else the new entry (seeding first).
Result<boost::json::object> post_journal(const AppState& app, std::string_view org, EntryDraft draft);
// Posts every draft whose source reference the organisation's journal (and the drafts before
// it) lacks, in one read and one write of the journal; seeding is the caller's. The entry of
// each draft, stored or found, in order.
Result<std::vector<boost::json::object>> post_entries(const AppState& app, std::string_view org,
                                                      std::vector<EntryDraft> drafts);
// Whether automatic posting is on (seeding first).
bool auto_post_enabled(const AppState& app, std::string_view org);
// The same, read without seeding: only `autoPostFromOps` false turns it off.
bool auto_post_setting(const AppState& app, std::string_view org);
// The organisation's posted entries, newest `postedAt` first, at most `limit`.
Result<boost::json::array> get_journal_entries(const AppState& app, const SessionState& session,
                                               std::optional<std::string_view> org_id, uint64_t limit);

// The posting rules: the entry each kind of record posts (none when the rule posts nothing).
EntryDraft invoice_entry(std::string_view invoice_id, double total, std::optional<std::string_view> customer_name);
EntryDraft payment_entry(std::string_view payment_id, double amount, std::optional<std::string_view> method);
EntryDraft expense_entry(std::string_view expense_id, double amount, std::optional<std::string_view> category);
EntryDraft payroll_entry(std::string_view payroll_id, double amount, std::optional<std::string_view> employee_name);
std::optional<EntryDraft> cashier_entry(std::string_view transaction_id, std::string_view type, double amount,
                                        std::optional<std::string_view> description,
                                        std::optional<std::string_view> method = std::nullopt);
EntryDraft pos_entry(std::string_view order_id, double total);

// ---- trial balance and statements -----------------------------------------------------------

// One row {code, name, type, debit, credit, balance} per account code with activity, in code
// order: the chart's accounts (a code shared by two accounts once) and every other code that
// posted lines name. Every posted entry of the organisation counts.
Result<boost::json::array> get_trial_balance(const AppState& app, const SessionState& session,
                                             std::optional<std::string_view> org_id);
// {basis, incomeStatement, balanceSheet, trialBalance}: the income statement over the entries
// dated within [start, end] (store_util::day_range), the balance sheet over every entry.
Result<boost::json::object> get_statements(const AppState& app, const SessionState& session,
                                           std::optional<std::string_view> org_id,
                                           std::optional<std::string_view> start, std::optional<std::string_view> end);

// ---- back-fill and reconciliation -------------------------------------------------------------

// Posts every stored financial record a rule covers; {posted: records that qualified}.
Result<boost::json::object> backfill(const AppState& app, const SessionState& session,
                                     std::optional<std::string_view> org_id);
// Compares counted cash and bank with the books, posts each difference beyond one cent and
// stores the counts in the settings; {bookCash, bookBank, countedCash, countedBank, cashDiff, bankDiff}.
Result<boost::json::object> reconcile(const AppState& app, const SessionState& session, std::string_view org_id,
                                      std::optional<std::string_view> notes, double counted_cash,
                                      double counted_bank);

}  // namespace accounting::service
