// The till: one transaction stored with its stamps and followed by its side effects, the
// filtered lists, and the day's cash summary.
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

#include "access/offline_user.hpp"
#include "accounting/posting.hpp"
#include "audit/service.hpp"
#include "currencies/convert.hpp"
#include "currencies/service.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "fees/fee_balances.hpp"
#include "fees/fees.hpp"
#include "finance/reporting.hpp"
#include "finance/service.hpp"
#include "json/fields.hpp"
#include "json/side_effect.hpp"
#include "school/common.hpp"
#include "school/school_term.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace finance::service {

namespace js = boost::json;
using common::number_of;
using common::opt_text_of;

namespace {

// Takes one till transaction from the payload to the store and reads the stored ones back as
// lists, a window with figures, or a day's cash summary. Creation stamps the payload, fixes its
// currency and rate, adds the student's term position for a school payment, inserts the document,
// and only then runs the postings, invoice application and audit entry. The three list readers
// share one filter pass over a store snapshot, while the daily summary reads its own copies. Both
// summaries bring each amount into the reporting currency before adding it, using the rate stored
// with the transaction.
constexpr std::string_view kLog = "[finance] ";
constexpr std::string_view kTermKeys[] = {"schoolTermId", "schoolTermLabel", "termFeesTotal", "termFeesPaid",
                                          "termFeesRemaining"};

// A missing type matches neither word, so an untyped transaction is not treated as money out here.
bool money_out(std::optional<std::string_view> type) { return type == "withdrawal" || type == "refund"; }

// The payload's currency, else the first settings document's `defaultCurrency` (even empty),
// else "USD".
std::string chosen_currency(const AppState& app, std::string_view org, const js::object& tx) {
    if (auto sent = opt_text_of(tx, "currency"); sent && !sent->empty()) return std::string(*sent);
    auto settings = store_util::read_org_docs(app, FINANCE_SETTINGS, org);
    // A failed settings read is not an error for the till: it ends at "USD", just as an
    // organisation without settings or without a text `defaultCurrency` does.
    if (settings && !settings->empty())
        if (auto code = opt_text_of(settings->front(), "defaultCurrency")) return std::string(*code);
    return "USD";
}

// An explicit true settles it; anything else, an explicit false included, is decided by the
// payment type's id and label. A payload with `isSchoolPayment` false and a school payment type is
// therefore stored as true. When the answer is no, the field stays as it was sent.
bool decide_school_payment(js::object& tx) {
    if (const auto* flag = tx.if_contains("isSchoolPayment"); flag && flag->is_bool() && flag->get_bool()) {
        tx["isSchoolPayment"] = true;
        return true;
    }
    if (!school::school_term::is_school_payment_type(opt_text_of(tx, "paymentTypeId"), opt_text_of(tx, "paymentType")))
        return false;
    tx["isSchoolPayment"] = true;
    return true;
}

// The student's term fee position, with what this payment brings in toward the term (all of it,
// or what it pays of the term's invoices for a payment that pays only its own kind's). A position
// that cannot be read refuses the payment: stored without it, the payment would pay no invoice
// and its receipt would show no balance.
Result<void> stamp_term_position(const AppState& app, std::string_view org, js::object& tx) {
    // Without a student there is no position to read, which counts as success and lets the payment
    // be stored.
    auto student = opt_text_of(tx, "studentId");
    if (!student) return {};
    double additional = 0;
    // A withdrawal or refund brings nothing toward the term, so it is passed as 0. For the other
    // types the sign is dropped: 50 and -50 both count as 50.
    if (!money_out(opt_text_of(tx, "type"))) additional = std::fabs(number_of(tx, "amount").value_or(0));
    const std::string student_id(*student);
    auto snapshot = school::fees::build_school_fee_snapshot(app, org, student_id, additional, std::nullopt,
                                                               school::common::payment_currency_of(tx), &tx);
    // The result has two layers: an error refuses the payment, while an empty value inside a
    // success only means there is nothing to stamp.
    if (!snapshot) return fail(std::move(snapshot.error()));
    if (!*snapshot) return {};  // not one of the organisation's students
    for (auto key : kTermKeys)
        if (const auto* v = (*snapshot)->if_contains(key)) tx[key] = *v;
    return {};
}

// Gives the audit entry the same set of keys for each transaction, with null standing for a field
// that was not stored.
js::value stored_or_null(const js::object& tx, std::string_view key) {
    const auto* v = tx.if_contains(key);
    return v ? *v : js::value(nullptr);
}

js::object audit_entry(const js::object& tx, std::string_view actor_id) {
    const auto id = db::ids::value_as_id(stored_or_null(tx, "_id")).value_or("");
    double amount = 0;
    // The amount may be stored as a number or as decimal text, and both are logged as a number;
    // text that cannot be read leaves 0.
    if (const auto* a = tx.if_contains("amount")) {
        if (a->is_number()) amount = a->to_number<double>();
        else if (auto parsed = common::decimal_text(a->is_string() ? std::string_view(a->get_string()) : ""))
            amount = *parsed;
    }
    js::object after;
    after["type"] = opt_text_of(tx, "type").value_or("sale");
    after["amount"] = amount;
    after["description"] = opt_text_of(tx, "description").value_or("Cashier transaction");
    for (auto key : {"paymentType", "accountCategory", "studentName", "isSchoolPayment"})
        after[key] = stored_or_null(tx, key);
    return js::object{{"action", "cashier.create"},
                      {"resource", "cashier_transaction:" + id},
                      {"actorId", actor_id},
                      {"module", "cashier"},
                      {"after", std::move(after)}};
}

// What follows the store write; none of it changes the answer.
void after_transaction(const AppState& app, const admin::access::OwnerContext& ctx, const js::object& tx,
                       bool school_payment) {
    const auto& org = ctx.company_id;
    // An id that is missing or unreadable becomes empty text, and the steps below still run with
    // it.
    const auto id = db::ids::value_as_id(stored_or_null(tx, "_id")).value_or("");
    const auto type = opt_text_of(tx, "type");
    const double amount = number_of(tx, "amount").value_or(0);
    (void)accounting::service::try_post_cashier(app, org, id, type.value_or(""), amount, opt_text_of(tx, "description"),
                                                opt_text_of(tx, "paymentMethod"), currencies::doc_currency_of(tx));

    side_effect::log_failure(record_cashier_payment(app, org, tx), kLog, "cashier payment sync failed");

    if (auto student = opt_text_of(tx, "studentId"); school_payment && student) {
        // The sign is rebuilt from the type and not taken from the stored amount: a refund of 40
        // gives -40, a sale of 40 gives 40.
        const double paid = money_out(type) ? -std::fabs(amount) : std::fabs(amount);
        // Only a positive sum is applied to invoices, so refunds, withdrawals and zero amounts
        // skip this step while the other side effects still run.
        if (paid > 0)
            side_effect::log_failure(
                school::fees::apply_payment_to_student_invoices(app, org, *student, paid, id,
                                                                opt_text_of(tx, "schoolTermId"),
                                                                school::common::payment_currency_of(tx), tx),
                kLog, "invoice apply failed");
    }

    // Every transaction is audited, whoever took it; the audit right governs reading the log.
    side_effect::log_failure(audit::service::record_action(app, ctx, audit_entry(tx, ctx.user.id)), "[audit] ",
                             "cashier log failed");
}

// A day ("YYYY-MM-DD", followed by `day_time`) or an ISO time; blank or unreadable is no bound.
std::optional<int64_t> list_bound(const std::optional<std::string>& text, std::string_view day_time) {
    if (!text) return std::nullopt;
    std::string_view t = *text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    // Exactly ten characters are taken for a bare day and completed with the caller's time:
    // "2024-03-05" as an end bound is parsed as "2024-03-05T23:59:59". Longer or shorter text is
    // parsed as it stands.
    if (t.size() == 10) return store_util::parse_iso_ms(std::string(t).append(day_time));
    return store_util::parse_iso_ms(t);
}

// A template because the callers hold two kinds of document: objects read in place from the
// snapshot and owned JSON objects. No time, an unreadable one and the epoch itself (0) all give
// nothing, and both callers let such a transaction through their date checks.
template <class Doc>
std::optional<int64_t> created_ms(const Doc& tx) {
    auto created = opt_text_of(tx, "createdAt");
    if (!created) return std::nullopt;
    auto ms = store_util::parse_iso_ms(*created);
    if (!ms || *ms == 0) return std::nullopt;
    return ms;
}

}  // namespace

// The steps depend on their order: the signed-in user and organisation come first, then the
// stamps, then currency and rate, then the term position, which is worked out from the
// transaction's currency, and last the insert. A failure before the insert returns with nothing
// stored; after it, the answer is the stored document whatever the side effects do.
Result<js::object> create_cashier_transaction(const AppState& app, const SessionState& session,
                                              const js::value& payload) {
    auto ctx = admin::access::session_org_for_module(app, session, CASHIER);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    if (!payload.is_object()) return fail("Invalid transaction payload");
    js::object tx = payload.get_object();
    common::protect_created(tx, org, false);
    common::stamp_actors(tx, ctx->user.id);
    // These are written after the payload was copied in, so an organisation, cashier or creation
    // time sent by the caller is replaced by the session's own values.
    tx["orgId"] = org;
    tx["cashierId"] = ctx->user.id;
    tx["cashierName"] = PublicProfile::from_user(ctx->user).displayName;
    tx["createdAt"] = store_util::iso_now();

    // The whole sequence holds the store, so no other thread's write falls between its reads and
    // its writes, and each collection is opened once (the store's cache serves the rereads).
    std::scoped_lock whole(db::store::DB_WRITE_LOCK);
    auto currency = chosen_currency(app, org, tx);
    // The factor must be worked out before the next line moves the currency text into the
    // transaction.
    const double factor = currency_to_usd_factor(currencies::service::get_usd_rates_map(app), currency);
    tx["currency"] = std::move(currency);
    // Keeping the rate on the document lets the summaries convert it later with the rate of its
    // own day; they pass it on together with the current rates.
    tx["exchangeRateToUsd"] = factor;
    tx["rateAsOf"] = store_util::iso_now();

    const bool school_payment = decide_school_payment(tx);
    // Stamped before the insert so that the position is part of the stored document, and so that a
    // failed read still stops the payment.
    if (school_payment)
        if (auto stamped = stamp_term_position(app, org, tx); !stamped) return fail(std::move(stamped.error()));

    auto stored = store_util::insert_org_doc(app, CASHIER_TRANSACTIONS, org, std::move(tx));
    if (!stored) return stored;
    // Works on the stored document, since `tx` was moved into the insert. The lock is still held
    // here, so the side effects belong to the same uninterrupted sequence.
    after_transaction(app, *ctx, *stored, school_payment);
    return stored;
}

namespace {

// The organisation's transactions that pass the filters, newest first, uncut: read in place,
// valid while `snap` is held.
struct Passing {
    // Declared before `docs` so that it is destroyed after them, because they read from it.
    db::store::Snapshot snap;
    std::vector<json::doc::Object> docs;
};
Result<Passing> passing_transactions(const AppState& app, std::string_view org, const CashierFilters& filters) {
    const auto start = list_bound(filters.start_date, "T00:00:00");
    const auto end = list_bound(filters.end_date, "T23:59:59");
    // A filter that is not set passes everything; one that is set also drops transactions that
    // lack the field.
    auto exact = [](const json::doc::Object& tx, std::string_view key, const std::optional<std::string>& wanted) {
        return !wanted || opt_text_of(tx, key) == *wanted;
    };
    auto snap = store_util::read_shared(app, CASHIER_TRANSACTIONS);
    if (!snap) return fail(std::move(snap.error()));
    // The snapshot goes into the result before the loop, so the documents collected below refer to
    // the very snapshot that is returned with them.
    Passing kept{std::move(*snap), {}};
    for (const auto& tx : store_util::org_docs_in(kept.snap, org)) {
        if (filters.cashier_id) {
            const auto c = tx.if_contains("cashierId");
            auto cashier = c ? db::ids::value_as_id(*c) : std::nullopt;
            // Only a transaction known to belong to another cashier is dropped; one without a
            // readable cashier id stays in the list.
            if (cashier && *cashier != *filters.cashier_id) continue;
        }
        // Both bounds are inclusive, and either may be missing.
        if (auto ms = created_ms(tx); ms && ((start && *ms < *start) || (end && *ms > *end))) continue;
        if (!exact(tx, "type", filters.type) || !exact(tx, "accountCategoryId", filters.account_category_id) ||
            !exact(tx, "paymentTypeId", filters.payment_type_id))
            continue;
        using common::text_of;
        if (!filters.search.in({text_of(tx, "description"), text_of(tx, "reference"), text_of(tx, "studentName"),
                                text_of(tx, "studentNumber"), text_of(tx, "paymentType"), text_of(tx, "accountCategory")}))
            continue;
        kept.docs.push_back(tx);
    }
    // ISO times of one format sort as text in the order of time, so no parsing is needed here.
    json::sort_by_text_keys(kept.docs, {"createdAt"}, json::Order::descending);
    return kept;
}

// Signed sums by label in the order first met; the five largest by absolute value.
class LabelSums {
public:
    // Missing and empty labels are summed together under "Other", along with any transaction that
    // really carries that label.
    void add(std::optional<std::string_view> label, double amount) {
        const std::string_view name = label && !label->empty() ? *label : "Other";
        auto at = std::ranges::find(sums_, name, &std::pair<std::string, double>::first);
        if (at == sums_.end()) sums_.emplace_back(std::string(name), amount);
        else at->second += amount;
    }
    js::array largest_five() {
        // Ranking by size keeps a large refund visible: sums of 100, -300 and 50 come out as -300,
        // 100, 50. The sort is stable, so equal sizes stay in the order first met; it reorders the
        // sums themselves, not a copy.
        std::ranges::stable_sort(sums_, std::greater<>{}, [](const auto& s) { return std::fabs(s.second); });
        js::array out;
        for (size_t i = 0; i < sums_.size() && i < 5; ++i) out.push_back(js::array{js::value(sums_[i].first), sums_[i].second});
        return out;
    }

private:
    std::vector<std::pair<std::string, double>> sums_;
};

}  // namespace

namespace {

// The common path of the two plain lists, which differ only in the modules that admit the caller.
Result<Docs> transactions_for(const AppState& app, const SessionState& session, const CashierFilters& filters,
                              std::span<const std::string_view> modules) {
    auto ctx = finance_org(app, session, modules, filters.org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto kept = passing_transactions(app, ctx->company_id, filters);
    if (!kept) return fail(std::move(kept.error()));
    // The cut comes after sorting, so it keeps the newest: a limit of 20 over 150 matches returns
    // 20, over 12 it returns 12.
    const size_t shown = filters.limit ? std::min<uint64_t>(kept->docs.size(), *filters.limit) : kept->docs.size();
    Docs out;
    out.reserve(shown);
    // Each document is turned into its own JSON here, because the snapshot it reads from ends with
    // this function.
    for (size_t i = 0; i < shown; ++i) out.push_back(kept->docs[i].json());
    return out;
}

}  // namespace

Result<Docs> get_cashier_transactions(const AppState& app, const SessionState& session, const CashierFilters& filters) {
    return transactions_for(app, session, filters, std::span(&CASHIER, 1));
}

Result<Docs> get_cashier_transactions_filtered(const AppState& app, const SessionState& session,
                                               const CashierFilters& filters) {
    return transactions_for(app, session, filters, CASHIER_READERS);
}

// The figures cover each transaction that passes the filters, while the returned rows are cut to
// `limit`; paging therefore does not change the totals.
Result<js::object> get_cashier_window(const AppState& app, const SessionState& session, const CashierFilters& filters,
                                      uint64_t limit) {
    auto ctx = finance_org(app, session, CASHIER, filters.org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto kept = passing_transactions(app, ctx->company_id, filters);
    if (!kept) return fail(std::move(kept.error()));
    const auto reporting = org_reporting_currency(app, ctx->company_id);
    const auto rates = currencies::service::get_usd_rates_map(app);
    double in = 0, out = 0;
    LabelSums by_category, by_type;
    for (const auto& tx : kept->docs) {
        const double amount = doc_amount_in_reporting(number_of(tx, "amount").value_or(0), opt_text_of(tx, "currency"),
                                                      number_of(tx, "exchangeRateToUsd"), reporting, rates);
        const auto type = opt_text_of(tx, "type");
        if (type == "sale" || type == "deposit") in += amount;
        else out += amount;
        const double signed_amount = money_out(type) ? -amount : amount;
        by_category.add(opt_text_of(tx, "accountCategory"), signed_amount);
        by_type.add(opt_text_of(tx, "paymentType"), signed_amount);
    }
    const auto count = static_cast<int64_t>(kept->docs.size());
    // With a sale of 100 and a refund of 30, money in is 100, money out 30, net 70 and the average
    // over the two 35. An empty list gives an average of 0 instead of a division by zero.
    const double net = in - out;
    js::object figures{{"currency", reporting},
                       {"moneyIn", in},
                       {"moneyOut", out},
                       {"net", net},
                       {"count", count},
                       {"average", count > 0 ? net / static_cast<double>(count) : 0.0},
                       {"byCategory", by_category.largest_five()},
                       {"byPaymentType", by_type.largest_five()}};
    auto window = store_util::first_window(kept->docs, limit);
    window["figures"] = std::move(figures);
    return window;
}

Result<js::object> get_daily_cash_summary(const AppState& app, const SessionState& session,
                                          std::optional<std::string_view> org_id, std::optional<std::string_view> date,
                                          Clock clock) {
    auto ctx = finance_org(app, session, CASHIER, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    // A missing or unreadable date falls back to the clock, held at 0 or later.
    std::optional<int64_t> instant = date ? store_util::parse_iso_ms(*date) : std::nullopt;
    const int64_t at = instant ? *instant : std::max<int64_t>(clock(), 0);
    constexpr int64_t kDay = 86'400'000;
    // Rounds down to midnight UTC. Integer division cuts toward zero, which is right for
    // 90,000,000 (it gives 86,400,000) but would put times before 1970 in the following day, so
    // those are rounded away from zero: -1 gives -86,400,000.
    const int64_t start = at >= 0 ? at / kDay * kDay : -((-at + kDay - 1) / kDay) * kDay;
    // The last millisecond of the day, as the check below includes both ends.
    const int64_t end = start + kDay - 1;

    auto txs = store_util::read_org_docs(app, CASHIER_TRANSACTIONS, ctx->company_id);
    if (!txs) return fail(std::move(txs.error()));
    // Amounts of other currencies are brought into the reporting currency before they are added.
    const auto reporting = org_reporting_currency(app, ctx->company_id);
    const auto rates = currencies::service::get_usd_rates_map(app);
    double sales = 0, refunds = 0, deposits = 0, withdrawals = 0;
    js::array day;
    for (auto& tx : *txs) {
        if (auto ms = created_ms(tx); ms && (*ms < start || *ms > end)) continue;
        // A transaction without a readable amount, or of a type not named here, adds to no total
        // but is still listed.
        if (auto amount = number_of(tx, "amount")) {
            const double converted = doc_amount_in_reporting(*amount, opt_text_of(tx, "currency"),
                                                             number_of(tx, "exchangeRateToUsd"), reporting, rates);
            const auto type = opt_text_of(tx, "type");
            if (type == "sale") sales += converted;
            else if (type == "refund") refunds += converted;
            else if (type == "deposit") deposits += converted;
            else if (type == "withdrawal") withdrawals += converted;
        }
        // Moved only after its fields have been read, since the move empties it.
        day.push_back(std::move(tx));
    }
    const double opening = 0.0;
    // Sales of 100, refunds of 20, deposits of 50 and withdrawals of 30 close at 100 from an
    // opening balance of 0.
    const double closing = opening + sales - refunds + deposits - withdrawals;
    return js::object{{"date", store_util::ms_to_iso(start)},
                      {"openingBalance", opening},
                      {"sales", sales},
                      {"refunds", refunds},
                      {"deposits", deposits},
                      {"withdrawals", withdrawals},
                      {"closingBalance", closing},
                      {"transactions", std::move(day)}};
}

}  // namespace finance::service
