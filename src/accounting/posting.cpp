// The automatic posting rules, the calls other modules make of them, and the back-fill that
// applies them to the financial records already stored.
#include "accounting/posting.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "accounting/common.hpp"
#include "accounting/service.hpp"
#include "currencies/convert.hpp"
#include "db/ids.hpp"
#include "json/fields.hpp"
#include "store_util/docs.hpp"

namespace accounting::service {

namespace js = boost::json;

namespace {

// "<label> — <detail>", or the label alone without a detail.
std::string memo_with(std::string_view label, std::optional<std::string_view> detail) {
    std::string m(label);
    // A detail that is present but empty still adds the dash; "Expense" with "rent" gives "Expense
    // — rent".
    if (detail) m.append(" \u2014 ").append(*detail);
    return m;
}

// Builds an entry of one debit line and one credit line with the same amount, so it balances by
// construction. An invoice of 250 debits 1100 with 250 and credits 4000 with 250. The amount's
// sign is not checked here; cashier_entry makes its own positive first.
EntryDraft two_lines(std::string ref, std::string_view type, std::string_view id, std::string memo,
                     std::pair<std::string_view, std::string_view> debit,
                     std::pair<std::string_view, std::string_view> credit, double amount) {
    js::array lines;
    lines.push_back(jl(debit.first, debit.second, amount, 0));
    lines.push_back(jl(credit.first, credit.second, 0, amount));
    return EntryDraft{std::move(ref), std::string(type), std::string(id), std::move(memo), std::move(lines)};
}

// The prefix names the kind of record and its event, the id names the record: "invoice:issued:"
// and "INV-7" give "invoice:issued:INV-7". The same prefix and id give the same reference, whether
// the entry comes from a single call or from the back-fill.
std::string ref_of(std::string_view prefix, std::string_view id) {
    std::string r(prefix);
    r.append(id);
    return r;
}

// Amounts this close count as equal.
constexpr double kAmountTolerance = 0.001;

// Each pair holds an account's code and the name that goes with it on the entry line. The rules
// below refer to accounts only through these constants.
constexpr std::pair<std::string_view, std::string_view> kCash{"1000", "Cash on hand"};
constexpr std::pair<std::string_view, std::string_view> kBank{"1010", "Bank"};
constexpr std::pair<std::string_view, std::string_view> kReceivable{"1100", "Accounts receivable"};
constexpr std::pair<std::string_view, std::string_view> kPayable{"2000", "Accounts payable"};
constexpr std::pair<std::string_view, std::string_view> kPayrollPayable{"2100", "Payroll payable"};
constexpr std::pair<std::string_view, std::string_view> kSales{"4000", "Sales revenue"};
constexpr std::pair<std::string_view, std::string_view> kTill{"4100", "POS & cashier revenue"};
constexpr std::pair<std::string_view, std::string_view> kOperating{"5000", "Operating expenses"};
constexpr std::pair<std::string_view, std::string_view> kPayroll{"5100", "Payroll expense"};

}  // namespace

// ---- the rules ------------------------------------------------------------------------------------

EntryDraft invoice_entry(std::string_view invoice_id, double total, std::optional<std::string_view> customer_name) {
    // Issuing books the revenue and leaves the customer owing. payment_entry later credits the
    // same receivable account, so an invoice of 250 and a payment of 250 bring it back to zero.
    return two_lines(ref_of("invoice:issued:", invoice_id), "invoice", invoice_id,
                     memo_with("Invoice issued", customer_name), kReceivable, kSales, total);
}

namespace {

// Where money received or paid out by `method` is held: only cash is cash on hand; a card
// payment, a cheque or a transfer is in the bank. No method is cash.
std::pair<std::string_view, std::string_view> money_account(std::optional<std::string_view> method) {
    if (!method) return kCash;
    // The match is exact, so another spelling or case, such as "Card", falls through to cash on
    // hand.
    for (std::string_view banked : {"card", "credit_card", "check", "bank_transfer"})
        if (*method == banked) return kBank;
    return kCash;
}

}  // namespace

EntryDraft payment_entry(std::string_view payment_id, double amount, std::optional<std::string_view> method) {
    // No revenue is booked here, because the invoice rule has already done so; the payment only
    // turns a receivable into cash or bank money.
    return two_lines(ref_of("payment:completed:", payment_id), "payment", payment_id, "Payment received",
                     money_account(method), kReceivable, amount);
}

EntryDraft expense_entry(std::string_view expense_id, double amount, std::optional<std::string_view> category) {
    // The expense is booked against what is owed, with no movement of cash or bank. The category
    // only reaches the memo; every category debits the same account.
    return two_lines(ref_of("expense:approved:", expense_id), "expense", expense_id, memo_with("Expense", category),
                     kOperating, kPayable, amount);
}

EntryDraft payroll_entry(std::string_view payroll_id, double amount, std::optional<std::string_view> employee_name) {
    // An accrual like that of an expense, but with payroll's own expense and payable accounts.
    return two_lines(ref_of("payroll:accrued:", payroll_id), "payroll", payroll_id,
                     memo_with("Payroll", employee_name), kPayroll, kPayrollPayable, amount);
}

std::optional<EntryDraft> cashier_entry(std::string_view transaction_id, std::string_view type, double amount,
                                        std::optional<std::string_view> description,
                                        std::optional<std::string_view> method) {
    // Tested on the absolute value: 0.0005 and -0.0005 give no entry, while -0.01 goes on to the
    // type check.
    if (std::fabs(amount) <= kAmountTolerance) return std::nullopt;  // zero, within the money tolerance
    bool in = type == "sale" || type == "deposit";
    bool out = type == "refund" || type == "withdrawal";
    // A type outside the four known ones has no rule and gives no entry, which is not an error.
    if (!in && !out) return std::nullopt;
    // The type is part of the reference, so a sale with id "T1" becomes "cashier:sale:T1".
    std::string ref = "cashier:";
    ref.append(type).append(":").append(transaction_id);
    const auto held = money_account(method);
    // The type alone sets the direction and the sign is dropped: a refund of 20 or of -20 debits
    // 4100 and credits the money account with 20. Without a description the type serves as the
    // memo.
    return two_lines(std::move(ref), "cashier", transaction_id, std::string(description.value_or(type)),
                     in ? held : kTill, in ? kTill : held, std::fabs(amount));
}

EntryDraft pos_entry(std::string_view order_id, double total) {
    // The rule takes no payment method, so completed orders are debited to cash on hand.
    return two_lines(ref_of("pos:completed:", order_id), "pos", order_id, "POS sale", kCash, kTill, total);
}

// ---- the calls of finance and payroll -------------------------------------------------------------

namespace {

// The amount in the organisation's books' currency.
double in_books(const AppState& app, std::string_view org, double amount, const currencies::DocCurrency& from) {
    // An amount without a currency code is taken to be in the books' currency already, and the
    // organisation's currency is not loaded.
    if (!from.code) return amount;
    return currencies::load_org_currency(app, org).convert(amount, from);
}

// Seeds, then posts the rule's entry while automatic posting is on.
Result<void> post_by_rule(const AppState& app, std::string_view org, std::optional<EntryDraft> draft) {
    // Seeding happens even when automatic posting is off or there is no draft.
    ensure_seed(app, org);
    // Both cases return success, so a caller cannot tell from the result whether an entry was
    // written.
    if (!auto_post_setting(app, org) || !draft) return {};
    std::vector<EntryDraft> one;
    // post_entries takes a batch, which the back-fill uses in full; a single event is a batch of
    // one.
    one.push_back(std::move(*draft));
    auto posted = post_entries(app, org, std::move(one));
    if (!posted) return fail(std::move(posted.error()));
    return {};
}

}  // namespace

Result<void> try_post_invoice(const AppState& app, std::string_view org, std::string_view invoice_id, double total,
                              std::optional<std::string_view> customer_name, const currencies::DocCurrency& from) {
    // The conversion runs while the arguments are evaluated, before seeding and before the setting
    // is read. The draft therefore holds amounts in the books' currency on both lines.
    return post_by_rule(app, org, invoice_entry(invoice_id, in_books(app, org, total, from), customer_name));
}

Result<void> try_post_payment(const AppState& app, std::string_view org, std::string_view payment_id, double amount,
                              std::optional<std::string_view> method, const currencies::DocCurrency& from) {
    // The method chooses between cash and bank for the debit; the converted amount is credited to
    // receivables.
    return post_by_rule(app, org, payment_entry(payment_id, in_books(app, org, amount, from), method));
}

Result<void> try_post_expense(const AppState& app, std::string_view org, std::string_view expense_id, double amount,
                              std::optional<std::string_view> category, const currencies::DocCurrency& from) {
    return post_by_rule(app, org, expense_entry(expense_id, in_books(app, org, amount, from), category));
}

Result<void> try_post_payroll(const AppState& app, std::string_view org, std::string_view payroll_id, double amount,
                              std::optional<std::string_view> employee_name, const currencies::DocCurrency& from) {
    return post_by_rule(app, org, payroll_entry(payroll_id, in_books(app, org, amount, from), employee_name));
}

Result<void> try_post_cashier(const AppState& app, std::string_view org, std::string_view transaction_id,
                              std::string_view type, double amount, std::optional<std::string_view> description,
                              std::optional<std::string_view> method, const currencies::DocCurrency& from) {
    // The zero test inside the rule sees the converted amount, so a tiny foreign amount can drop
    // out after conversion. Without a draft the call still seeds and succeeds.
    return post_by_rule(app, org,
                        cashier_entry(transaction_id, type, in_books(app, org, amount, from), description, method));
}

// ---- back-fill -------------------------------------------------------------------------------------

namespace {

// A missing or unusable "_id" gives an empty string, not a failure.
template <class Doc>
std::string source_id_of(const Doc& doc) {
    const auto id = json::member(doc, "_id");
    return id ? db::ids::value_as_id(*id).value_or(std::string()) : std::string();
}

// An invoice is posted under its number when it has one, so finance and the back-fill agree.
template <class Doc>
std::string invoice_source_id(const Doc& invoice) {
    // An "invoiceId" that is not a string reads as missing, and the record's "_id" is used. A
    // different choice here would change the reference and so no longer agree with an entry
    // already posted under the number.
    if (auto number = opt_text_in(invoice, "invoiceId")) return std::string(*number);
    return source_id_of(invoice);
}

// Callers pass text_in's result, which is empty for a missing field; none of the sets used here
// contains an empty text, so a missing field matches nothing.
bool one_of(std::string_view s, std::initializer_list<std::string_view> set) {
    for (auto x : set)
        if (s == x) return true;
    return false;
}

// The rules applied to the organisation's stored records of the five collections, in a fixed
// order; every record a rule covers counts, whether or not it posts.
struct Sweep {
    const AppState& app;
    // A view of a string owned by the caller, which must outlive the sweep; backfill keeps it in a
    // local.
    std::string_view org;
    // Fixed when the sweep is made, so one run does not switch between posting and merely
    // counting.
    bool posting;
    int64_t counted = 0;
    std::vector<EntryDraft> drafts;

    // Each organisation's document of the collection; an unreadable collection has none.
    template <class Take>
    void each(std::string_view collection, Take take) {
        // The snapshot stays alive through the loop because the readers hand out views into its
        // documents; the drafts own copies of the ids and memos.
        auto snap = store_util::read_shared(app, collection);
        if (!snap) return;
        for (const auto& d : **snap)
            if (db::ids::org_id_matches(d, org)) take(d.get_object());
    }
    void count(std::optional<EntryDraft> draft) {
        // Counting comes before the posting test. Three cashier records, one of an unknown type,
        // count as 3 and leave 2 drafts, or none when automatic posting is off.
        ++counted;
        if (posting && draft) drafts.push_back(std::move(*draft));
    }

    void run() {
        // Every record goes on the books in the organisation's currency.
        const auto books = currencies::load_org_currency(app, org);
        // A missing or non-numeric amount reads as 0. Of the rules below only the cashier one
        // drops a zero amount; the others still draft an entry.
        auto booked = [&](const auto& doc, std::string_view key) {
            return books.convert(number_in(doc, key), currencies::doc_currency_of(doc));
        };
        each(INVOICES, [&](const auto& inv) {
            // An invoice in another status, or without one, is neither counted nor posted. Paid
            // and overdue ones are included because they were issued as well.
            if (!one_of(text_in(inv, "status"), {"sent", "paid", "overdue"})) return;
            count(invoice_entry(invoice_source_id(inv), booked(inv, "total"), opt_text_in(inv, "customerName")));
        });
        each(PAYMENTS, [&](const auto& pay) {
            // Payments mirrored from the till and from point-of-sale orders post with their source.
            if (text_in(pay, "status") != "completed" || one_of(text_in(pay, "sourceType"), {"cashier", "pos"})) return;
            count(payment_entry(source_id_of(pay), booked(pay, "amount"), opt_text_in(pay, "method")));
        });
        each(EXPENSES, [&](const auto& exp) {
            // Payroll's expense mirrors are on the books through payroll's own accrual.
            if (text_in(exp, "status") != "approved" || text_in(exp, "sourceType") == "payroll") return;
            count(expense_entry(source_id_of(exp), booked(exp, "amount"), opt_text_in(exp, "category")));
        });
        each(CASHIER_TRANSACTIONS, [&](const auto& tx) {
            // There is no status test here: each cashier transaction counts, including one for
            // which the rule gives no entry.
            count(cashier_entry(source_id_of(tx), text_in(tx, "type"), booked(tx, "amount"),
                                opt_text_in(tx, "description"), opt_text_in(tx, "paymentMethod")));
        });
        each(POS_ORDERS, [&](const auto& order) {
            // Completed orders are posted from here, which is why their mirrored payments are
            // passed over above.
            if (text_in(order, "status") != "completed") return;
            count(pos_entry(source_id_of(order), booked(order, "total")));
        });
    }
};

}  // namespace

Result<js::object> backfill(const AppState& app, const SessionState& session, std::optional<std::string_view> org_id) {
    // Access is settled before seeding, so a refused call changes nothing.
    auto org = writer_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    ensure_seed(app, *org);
    // The values fill the members in declaration order, so reordering the fields of Sweep means
    // changing this line too.
    Sweep sweep{app, *org, auto_post_setting(app, *org), 0, {}};
    sweep.run();
    (void)post_entries(app, *org, std::move(sweep.drafts));  // a failed write leaves the count as it is
    // "posted" is the number of records covered, not of entries written: with automatic posting
    // off, 12 matching records still give 12.
    return js::object{{"posted", sweep.counted}};
}

}  // namespace accounting::service
