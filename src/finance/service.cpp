// Invoices, payments, expenses and the finance settings, in the order a user meets them.
#include "finance/service.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "accounting/posting.hpp"
#include "accounting/service.hpp"
#include "currencies/convert.hpp"
#include "db/ids.hpp"
#include "finance/reporting.hpp"
#include "json/fields.hpp"
#include "json/side_effect.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace finance::service {

namespace js = boost::json;
using common::number_or_zero;
using common::opt_text_of;
using common::text_of;

namespace {

// The organisation's first document of the collection, as it stands, that `match` accepts.
template <class Match>
std::optional<js::object> first_org_doc(const json::doc::List& docs, std::string_view org, Match match) {
    // The organisation is checked first, so `match` sees no other organisation's document. The
    // result is a copy that stays valid after the snapshot or hold is gone.
    for (const auto& d : docs)
        if (db::ids::org_id_matches(d, org) && match(d.get_object())) return d.get_object().json();
    return std::nullopt;
}

// The organisation's documents of a collection as it stands, that `keep` accepts.
template <class Keep>
Result<Docs> org_docs_where(const AppState& app, std::string_view collection, std::string_view org, Keep keep) {
    // The documents come back in the collection's order; callers that promise newest first sort
    // them afterwards. An unreadable collection is a failure, not an empty list.
    auto snap = store_util::read_shared(app, collection);
    if (!snap) return fail(snap.error());
    Docs out;
    for (const auto& d : **snap)
        if (db::ids::org_id_matches(d, org) && keep(d.get_object())) out.push_back(d.get_object().json());
    return out;
}

// The page's object, checked before anything is stored.
Result<js::object> payload_object(const js::value& v, std::string_view message) {
    // Returns a copy, which the callers stamp, change and move into the store without touching the
    // request's value.
    if (!v.is_object()) return fail(std::string(message));
    return v.get_object();
}

// ---- invoices

constexpr std::string_view kInvoiceNotFound = "Invoice not found";

// The reference may be the document's own id or its `invoiceId`, so callers that go on to write
// must first find the real `_id`.
template <class Doc>
bool is_invoice(const Doc& doc, std::string_view reference) {
    return id_matches(doc, reference, {"invoiceId"});
}

// The reference the books know an invoice by: its number, else its `_id`.
std::string ledger_reference(const js::object& invoice) {
    if (auto number = opt_text_of(invoice, "invoiceId")) return std::string(*number);
    return db::ids::doc_id(invoice).value_or(std::string());
}

// Whether the organisation's journal holds the invoice under this reference; an unreadable
// journal counts as holding it, so the number is kept.
bool invoice_on_the_books(const AppState& app, std::string_view org, std::string_view reference) {
    auto snap = store_util::read_shared(app, accounting::service::JOURNAL);
    if (!snap) return true;
    // The entry is recognised by its source text: for the reference INV-7 it is
    // "invoice:issued:INV-7". The text must match exactly, because the invoice's posting is looked
    // up by it.
    std::string ref = "invoice:issued:";
    ref.append(reference);
    return std::any_of((*snap)->begin(), (*snap)->end(), [&](const json::doc::Value& e) {
        return db::ids::org_id_matches(e, org) && opt_text_of(e.get_object(), "sourceRef") == ref;
    });
}

// Once the books hold an invoice, its number is its ledger reference: a patch that would
// change the reference keeps the stored number, so the invoice is never posted twice.
void keep_ledger_reference(const AppState& app, std::string_view org, const js::object& invoice, js::object& patch) {
    // A patch that does not mention the number cannot change the reference, so the journal is not
    // read for it.
    const auto* number = patch.if_contains("invoiceId");
    if (!number) return;
    auto before = ledger_reference(invoice);
    // This works out the reference as `ledger_reference` would after the patch: a number that is
    // not text, such as null, leaves the `_id` as the reference.
    auto after = number->is_string() ? std::string(number->get_string())
                                     : db::ids::doc_id(invoice).value_or(std::string());
    // Only the number is taken out and the rest of the patch goes ahead. With INV-7 on the books,
    // a patch to INV-8 with a new due date changes just the date.
    if (after != before && invoice_on_the_books(app, org, before)) common::remove_key(patch, "invoiceId");
}

// ---- expenses

constexpr std::string_view kExpenseNotFound = "Expense not found";

template <class Doc>
bool is_payroll_mirror(const Doc& expense) {
    // Marks expenses that come from payroll. `update_expense` asks this before posting, so they
    // are not posted as ordinary expenses.
    return text_of(expense, "sourceType") == "payroll";
}

}  // namespace

// ---- invoices ----------------------------------------------------------------------------------------

Result<js::object> create_invoice(const AppState& app, const SessionState& session, const js::value& payload) {
    // Checks access and payload first, then stores, then posts. The posting works from the stored
    // document, because that is where the `_id` is sure to be found.
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    auto doc = payload_object(payload, "Invalid invoice payload");
    if (!doc) return fail(std::move(doc.error()));
    // The protection runs before the organisation and creation time are set below, so the values
    // sent by the page for these two are replaced.
    common::protect_created(*doc, org, true);
    common::stamp_actors(*doc, ctx->user.id);
    (*doc)["orgId"] = org;
    (*doc)["createdAt"] = store_util::iso_now();
    // A number is made up when the key is absent. A number the page sends, even null, is kept as
    // sent.
    if (!doc->contains("invoiceId")) (*doc)["invoiceId"] = db::ids::make_object_id();
    auto stored = store_util::insert_org_doc(app, INVOICES, org, std::move(*doc));
    if (!stored) return fail(std::move(stored.error()));
    // A new invoice that is already sent or paid is posted at once; with any other status this
    // call does nothing.
    maybe_post_invoice_gl(app, org, *stored);
    return stored;
}

// Finds the invoice by number or id, guards its number, stores the patch and posts the result if
// its status asks for that.
Result<js::object> update_invoice(const AppState& app, const SessionState& session, std::string_view reference,
                                  const js::value& patch) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // Declared outside the block so that the result outlives the hold: the collection is released
    // before the posting starts.
    Result<js::object> updated;
    {
        // One hold covers the search, the check of the number and the write, so the number is
        // judged against the same invoice that is then changed.
        auto hold = store_util::open_collection(app, INVOICES);
        if (!hold) return fail(hold.error());
        auto found = first_org_doc(hold->docs(), org, [&](const auto& d) { return is_invoice(d, reference); });
        // An invoice without a usable id cannot be written back, so it is reported as not found.
        auto id = found ? db::ids::doc_id(*found) : std::nullopt;
        if (!id) return fail(std::string(kInvoiceNotFound));
        auto changes = payload_object(patch, "Invalid invoice patch");
        if (!changes) return fail(std::move(changes.error()));
        common::protect_patch(*changes, org);
        common::stamp_actors(*changes, ctx->user.id);
        // This needs the stored invoice to know the reference before the patch, and it must run
        // before the patch is handed to the store.
        keep_ledger_reference(app, org, *found, *changes);
        (*changes)["updatedAt"] = store_util::iso_now();
        // The write goes by the id just found, since the caller's reference may be the invoice
        // number.
        updated = store_util::update_doc_by_id(app, INVOICES, org, *id, std::move(*changes), kInvoiceNotFound);
    }
    if (!updated) return updated;
    // The patch may be what turned the invoice to sent or paid, so the posting rule is asked again
    // with the whole updated document.
    maybe_post_invoice_gl(app, org, *updated);
    return updated;
}

// The reference is turned into the stored id first, under the same hold as the removal. An unknown
// invoice is a failure here, not a false result.
Result<bool> delete_invoice(const AppState& app, const SessionState& session, std::string_view reference) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    auto hold = store_util::open_collection(app, INVOICES);
    if (!hold) return fail(hold.error());
    auto found = first_org_doc(hold->docs(), org, [&](const auto& d) { return is_invoice(d, reference); });
    auto id = found ? db::ids::doc_id(*found) : std::nullopt;
    if (!id) return fail(std::string(kInvoiceNotFound));
    return store_util::delete_doc_by_id(app, INVOICES, org, *id);
}

// An invoice that does not exist gives a null value and no failure, so callers can tell it from a
// store that could not be read.
Result<js::value> get_invoice(const AppState& app, const SessionState& session, std::string_view reference) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    auto snap = store_util::read_shared(app, INVOICES);
    if (!snap) return fail(snap.error());
    auto found = first_org_doc(**snap, ctx->company_id, [&](const auto& d) { return is_invoice(d, reference); });
    if (!found) return js::value(nullptr);
    return js::value(std::move(*found));
}

// The organisation asked for goes through the access check, and the one that check returns is used
// for the read.
Result<Docs> get_invoices_by_org(const AppState& app, const SessionState& session,
                                 std::optional<std::string_view> org_id, std::optional<std::string_view> start,
                                 std::optional<std::string_view> end) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto range = common::day_range(start, end);
    auto docs = org_docs_where(app, INVOICES, ctx->company_id, [&](const auto& d) {
        auto created = opt_text_of(d, "createdAt");
        // An invoice without a creation date cannot be placed in a range, and it is kept in the
        // list instead of being hidden by it.
        return !created || range.keeps(*created);
    });
    if (!docs) return docs;
    sort_created_desc(*docs);
    return docs;
}

// Called after each create and update of an invoice. A sent invoice that is edited comes here
// again with the same reference, so the reference must stay stable, which `keep_ledger_reference`
// sees to.
void maybe_post_invoice_gl(const AppState& app, std::string_view org, const js::object& invoice) {
    auto status = text_of(invoice, "status");
    if (status != "sent" && status != "paid") return;
    (void)accounting::service::try_post_invoice(app, org, ledger_reference(invoice), number_or_zero(invoice, "total"),
                                                opt_text_of(invoice, "customerName"), currencies::doc_currency_of(invoice));
}

// Turns an invoice to paid once its completed payments cover the total. It reports nothing: a
// missing reference, an unknown invoice or an unreadable collection leaves the invoice as it is,
// and the payment that led here stays stored.
void maybe_mark_invoice_paid(const AppState& app, std::string_view org, const js::value* invoice_id,
                             const js::value* status) {
    if (!status || !status->is_string() || status->get_string() != "completed") return;
    auto reference = invoice_id ? as_id(*invoice_id) : std::nullopt;
    if (!reference) return;
    // The invoices stay held while the payments are added up and the status is written, so the
    // total compared belongs to the invoice that is changed.
    auto hold = store_util::open_collection(app, INVOICES);
    if (!hold) return;
    auto invoice = first_org_doc(hold->docs(), org, [&](const auto& d) { return is_invoice(d, *reference); });
    if (!invoice) return;
    double total = number_or_zero(*invoice, "total");
    auto payments = store_util::read_shared(app, PAYMENTS);
    if (!payments) return;
    double paid = 0;
    // The payment that led here is already stored, so it is part of this sum and must not be added
    // a second time.
    for (const auto& p : **payments) {
        if (!db::ids::org_id_matches(p, org)) continue;
        const auto& pay = p.get_object();
        const auto names = pay.if_contains("invoiceId");
        // The payment must name the invoice by the same reference as the one that led here; one
        // payment naming the number and another the `_id` are not added together.
        if (!names || as_id(*names) != *reference || text_of(pay, "status") != "completed") continue;
        if (auto amount = common::number_of(pay, "amount")) paid += *amount;
    }
    // With a total of 100, payments of 60 and 40 reach it and the invoice is marked paid. The
    // tolerance absorbs the small remainders that sums of fractions leave, which would otherwise
    // keep a settled invoice open.
    if (total > paid + common::kMoneyTolerance) return;
    auto id = db::ids::doc_id(*invoice);
    if (!id) return;
    (void)store_util::update_doc_by_id(app, INVOICES, org, *id,
                                       js::object{{"status", "paid"}, {"updatedAt", store_util::iso_now()}});
}

// ---- payments -------------------------------------------------------------------------------------------

namespace {
// The paid rule and the posting that follow every stored payment.
void after_payment(const AppState& app, std::string_view org, const js::object& payment, const js::object& before) {
    // The stored payment is asked first and its earlier state second, so a key missing from the
    // updated document is still found. A key present as null counts as found.
    auto key = [&](std::string_view k) -> const js::value* {
        if (const auto* v = payment.if_contains(k)) return v;
        return before.if_contains(k);
    };
    // The invoice rule needs the payment's reference and status; the posting below reads the
    // payment alone and runs whether or not an invoice was marked.
    maybe_mark_invoice_paid(app, org, key("invoiceId"), key("status"));
    maybe_post_payment_gl(app, org, payment);
}
}  // namespace

// Stores the payment before its effects: the paid rule adds up stored payments and would miss one
// that is not yet written.
Result<js::object> create_payment(const AppState& app, const SessionState& session, const js::value& payload) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    auto doc = payload_object(payload, "Invalid payment payload");
    if (!doc) return fail(std::move(doc.error()));
    common::protect_created(*doc, org, false);
    common::stamp_actors(*doc, ctx->user.id);
    (*doc)["orgId"] = org;
    (*doc)["createdAt"] = store_util::iso_now();
    auto stored = store_util::insert_org_doc(app, PAYMENTS, org, std::move(*doc));
    if (!stored) return stored;
    // A new payment has no earlier state, so it stands for both.
    after_payment(app, org, *stored, *stored);
    return stored;
}

Result<js::object> update_payment(const AppState& app, const SessionState& session, std::string_view payment_id,
                                  const js::value& patch) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    Result<js::object> updated;
    // Kept outside the block because the payment as it was before the patch is needed after the
    // hold has ended.
    std::optional<js::object> found;
    {
        auto hold = store_util::open_collection(app, PAYMENTS);
        if (!hold) return fail(hold.error());
        found = first_org_doc(hold->docs(), org, [&](const auto& d) { return id_matches(d, payment_id); });
        // The payment is looked for before the patch is checked, so an unknown id is reported as
        // such even when the patch is not an object.
        if (!found) return fail("Payment not found");
        auto changes = payload_object(patch, "Invalid payment patch");
        if (!changes) return fail(std::move(changes.error()));
        common::protect_patch(*changes, org);
        common::stamp_actors(*changes, ctx->user.id);
        (*changes)["updatedAt"] = store_util::iso_now();
        updated = store_util::update_doc_by_id(app, PAYMENTS, org, payment_id, std::move(*changes), "Payment not found");
    }
    if (!updated) return updated;
    // This runs on each successful update, whichever keys were patched, so correcting an amount
    // can also complete an invoice.
    after_payment(app, org, *updated, *found);
    return updated;
}

Result<Docs> get_payments_by_org(const AppState& app, const SessionState& session,
                                 std::optional<std::string_view> org_id) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    // Payments from operations are brought in before the read, and a failed sync fails the list
    // instead of returning one that may be incomplete.
    if (auto synced = sync_ops_payments_for_org(app, ctx->company_id); !synced) return fail(std::move(synced.error()));
    auto docs = store_util::read_org_docs(app, PAYMENTS, ctx->company_id);
    if (!docs) return docs;
    sort_created_desc(*docs);
    return docs;
}

namespace {

// The members of a payment the list reads, each found in one pass over it.
enum PaymentMember { STATUS, METHOD, CREATED_AT, AMOUNT, CURRENCY, RATE, REFERENCE, TRANSACTION, NOTES, RECEIVED_BY, SOURCE, INVOICE };
// The names stand in the order of the enumerators above, because an enumerator is used as the
// index: AMOUNT is 3, and the entry at 3 is "amount". A new member must be added to both at the
// same place, and the size changed.
constexpr std::array<std::string_view, 12> kPaymentMembers{"status",    "method",        "createdAt", "amount",
                                                           "currency",  "exchangeRateToUsd", "reference", "transactionId",
                                                           "notes",     "receivedBy",    "sourceType", "invoiceId"};
using PaymentRead = std::array<std::optional<json::doc::Value>, kPaymentMembers.size()>;

// The amount as the page writes a number (40, 12.5), or the text it holds.
std::string amount_text(const std::optional<json::doc::Value>& v) {
    // A missing amount, or one that is neither text nor number, gives an empty text, so it adds
    // nothing to the search.
    if (!v) return {};
    if (v->is_string()) return std::string(v->get_string());
    if (!v->is_number()) return {};
    return common::page_number_text(v->to_number<double>());
}

// Tests one payment whose members have already been looked up. The search also covers the source,
// the invoice reference and the amount as text, so typing 12.5 can find a payment by its sum.
bool passes(const PaymentRead& p, const PaymentFilters& f) {
    if (f.status && text_of(p[STATUS]) != *f.status) return false;
    if (f.method && text_of(p[METHOD]) != *f.method) return false;
    return f.search.empty() ||
           f.search.in({text_of(p[REFERENCE]), text_of(p[TRANSACTION]), text_of(p[NOTES]), text_of(p[RECEIVED_BY]),
                        text_of(p[SOURCE]), text_of(p[INVOICE]), amount_text(p[AMOUNT])});
}

}  // namespace

namespace {

// The organisation's payments newest first, the status and method the filters read of each, and
// the figures over all of them, worked out once for each version of the payments, the reporting
// currency, the rates and the month: a pick of a filter or a key of the search is then one pass.
// The snapshot is held so that the documents stay readable (a change makes the store copy it).
struct PaymentsInOrder {
    // These, with the version, rates and month start below, are the key of the kept result.
    // Anything new that the figures depend on must be added here and to the comparison in
    // `payments_in_order`, or old figures would be served.
    std::string dir, org, reporting;
    uint64_t version = 0;
    currencies::service::RateMap rates;
    // Part of the key because the figure for this month goes stale when a new month begins, even
    // if no payment changes.
    int64_t month_start = 0;
    db::store::Snapshot snap;
    std::vector<json::doc::Object> docs;
    // Runs parallel to `docs`: entry i belongs to document i. The views point at text inside the
    // documents, so they are good for as long as the snapshot is held.
    std::vector<std::pair<std::string_view, std::string_view>> status_method;
    js::object figures;
};
// Guards the pointer, not what it points to. The result is constant once shared, so readers use it
// without the lock.
std::mutex g_in_order_lock;
// Replacing it does not disturb a request still reading the earlier result, since that request
// holds its own share.
std::shared_ptr<const PaymentsInOrder> g_in_order;  // the last organisation's

// Returns the kept result if its whole key still matches, and otherwise works out a new one. A
// null result means the payments could not be read, and `error` then holds the reason.
std::shared_ptr<const PaymentsInOrder> payments_in_order(const AppState& app, std::string_view org, Clock clock,
                                                         std::string* error) {
    // Taken before the read: a change made after it is a new version, worked out again.
    const auto version = store_util::collection_version(app, PAYMENTS);
    // Currency, rates and month are fetched on each call, even when the kept result is used,
    // because they decide whether it still fits.
    auto reporting = org_reporting_currency(app, org);
    auto rates = currencies::service::get_usd_rates_map(app);
    const int64_t month_start = store_util::local_month_start_ms(clock());
    const auto dir = app.db_dir().string();
    // Without a version there is no way to tell whether the payments changed, so the kept result
    // is neither used here nor replaced below.
    if (version) {
        std::lock_guard lock(g_in_order_lock);
        // The directory is compared as well, so two stores in one process cannot be given each
        // other's payments.
        if (const auto& k = g_in_order; k && k->version == *version && k->dir == dir && k->org == org &&
                                        k->reporting == reporting && k->month_start == month_start && k->rates == rates)
            return g_in_order;
    }
    // The work from here on is done without the lock. Two requests may then build the same result
    // side by side, and the later one takes the place of the first.
    auto snap = store_util::read_shared(app, PAYMENTS);
    if (!snap) {
        *error = std::move(snap.error());
        return nullptr;
    }
    auto made = std::make_shared<PaymentsInOrder>();
    auto& m = *made;
    m.docs = store_util::org_docs_in(*snap, org);
    // The order must be settled before `status_method` is filled, because the two lists are
    // matched by position.
    json::sort_by_text_keys(m.docs, {"createdAt"}, json::Order::descending);
    // Every figure adds one currency: each payment's amount is taken into the reporting currency.
    double paid = 0, pending = 0, this_month = 0;
    int64_t pending_count = 0, failed = 0;
    std::vector<std::pair<std::string, double>> by_method;
    std::map<std::string, double> by_month;
    store_util::LocalMonths months;
    m.status_method.reserve(m.docs.size());
    for (const auto& doc : m.docs) {
        const auto p = json::members_of(doc, kPaymentMembers);
        const auto status = text_of(p[STATUS]);
        // The method is kept as stored, empty included, so the filter sees the real value; the
        // word "unknown" is used for the figures alone.
        m.status_method.emplace_back(status, text_of(p[METHOD]));
        // An amount that is missing or cannot be read counts as 0, so the payment still appears in
        // the list and in the count.
        const double raw = p[AMOUNT] ? common::amount_value(*p[AMOUNT]).value_or(0.0) : 0.0;
        const double amount = doc_amount_in_reporting(raw, opt_text_of(p[CURRENCY]),
                                                      p[RATE] ? common::number_value(*p[RATE]) : std::nullopt, reporting, rates);
        // Completed payments feed the paid sum, the methods and the months. Pending ones have
        // their own sum and count, failed ones a count, and a payment with another status appears
        // in the overall count alone.
        if (status == "completed") {
            paid += amount;
            std::string method(text_of(p[METHOD]));
            if (method.empty()) method = "unknown";
            auto at = std::ranges::find(by_method, method, &std::pair<std::string, double>::first);
            if (at == by_method.end()) by_method.emplace_back(method, amount);
            else at->second += amount;
            // A completed payment whose date cannot be read stays in `totalPaid` and its method's
            // sum but is missing from the month and the trend.
            if (auto created = store_util::parse_iso_ms(text_of(p[CREATED_AT]))) {
                if (*created >= month_start) this_month += amount;
                by_month[months.key(*created)] += amount;
            }
        } else if (status == "pending") {
            pending += amount;
            ++pending_count;
        } else if (status == "failed") {
            ++failed;
        }
    }
    js::array methods, trend;
    for (auto& [method, sum] : by_method) methods.push_back(js::array{js::value(method), sum});
    // The map is sorted by month key, so the last six entries are the latest months with completed
    // payments; with nine entries, three are skipped.
    auto first = by_month.size() > 6 ? std::next(by_month.begin(), static_cast<std::ptrdiff_t>(by_month.size() - 6))
                                     : by_month.begin();
    for (auto it = first; it != by_month.end(); ++it) trend.push_back(js::object{{"month", it->first}, {"total", it->second}});
    m.figures = js::object{{"currency", reporting},       {"totalPaid", paid},       {"count", static_cast<int64_t>(m.docs.size())},
                           {"pending", pending},          {"pendingCount", pending_count}, {"thisMonth", this_month},
                           {"failed", failed},            {"byMethod", std::move(methods)}, {"trend", std::move(trend)}};
    // The snapshot moves in after the documents have been taken from it, and staying with them
    // keeps their text in memory.
    m.snap = std::move(*snap);
    m.dir = dir;
    m.org = std::string(org);
    // The currency and the rates are moved from here, so this must follow the last use of them in
    // the loop and in the figures.
    m.reporting = std::move(reporting);
    m.rates = std::move(rates);
    m.month_start = month_start;
    if (version) {
        // The result is filed under the version seen before the read. If a write turned version 5
        // into 6 in between, it is filed as 5, the next request sees 6 and builds anew.
        m.version = *version;
        std::lock_guard lock(g_in_order_lock);
        g_in_order = made;
    }
    return made;
}

}  // namespace

// Filters the prepared list and adds its ready figures. The sync comes first because it may store
// payments, which gives the collection a new version that `payments_in_order` must see.
Result<js::object> get_payments_window(const AppState& app, const SessionState& session,
                                       std::optional<std::string_view> org_id, const PaymentFilters& filters,
                                       uint64_t limit, Clock clock) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    if (auto synced = sync_ops_payments_for_org(app, ctx->company_id); !synced) return fail(std::move(synced.error()));
    std::string error;
    const auto all = payments_in_order(app, ctx->company_id, clock, &error);
    if (!all) return fail(std::move(error));
    std::vector<json::doc::Object> kept;
    for (size_t i = 0; i < all->docs.size(); ++i) {
        const auto& [status, method] = all->status_method[i];
        // The two cheap comparisons use the values already pulled out, so the members of a
        // document are looked up only for payments that pass them and when there is a search.
        if ((filters.status && status != *filters.status) || (filters.method && method != *filters.method)) continue;
        if (!filters.search.empty() && !passes(json::members_of(all->docs[i], kPaymentMembers), filters)) continue;
        kept.push_back(all->docs[i]);
    }
    auto window = store_util::first_window(kept, limit);
    // These cover the organisation's payments as a whole and do not follow the filters, unlike the
    // figures of the expenses.
    window["figures"] = all->figures;
    return window;
}

// Compares what the payment itself holds in `invoiceId` with the given text. The invoice is not
// looked up, so its number and its `_id` are different references here.
Result<Docs> get_payments_by_invoice(const AppState& app, const SessionState& session, std::string_view invoice_id) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = org_docs_where(app, PAYMENTS, ctx->company_id, [&](const auto& d) {
        const auto names = d.if_contains("invoiceId");
        return names && as_id(*names) == invoice_id;
    });
    if (!docs) return docs;
    sort_created_desc(*docs);
    return docs;
}

// Called after each payment that is created or updated here. The payment's own id is its reference
// in the books, so repeated calls for one payment carry the same reference.
void maybe_post_payment_gl(const AppState& app, std::string_view org, const js::object& payment) {
    if (text_of(payment, "status") != "completed") return;
    // Till and point-of-sale payments are left out, so this path makes no ledger entry for them.
    auto source = opt_text_of(payment, "sourceType");
    if (source == "cashier" || source == "pos") return;
    (void)accounting::service::try_post_payment(app, org, db::ids::doc_id(payment).value_or(std::string()),
                                                number_or_zero(payment, "amount"), opt_text_of(payment, "method"),
                                                currencies::doc_currency_of(payment));
}

// ---- expenses ----------------------------------------------------------------------------------------------

Result<js::object> create_expense(const AppState& app, const SessionState& session, const js::value& payload) {
    // Follows the same steps as a new payment, but ends with the store: the posting of an approved
    // expense is in `update_expense`.
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    auto doc = payload_object(payload, "Invalid expense payload");
    if (!doc) return fail(std::move(doc.error()));
    common::protect_created(*doc, org, false);
    common::stamp_actors(*doc, ctx->user.id);
    (*doc)["orgId"] = org;
    (*doc)["createdAt"] = store_util::iso_now();
    return store_util::insert_org_doc(app, EXPENSES, org, std::move(*doc));
}

Result<js::object> update_expense(const AppState& app, const SessionState& session, std::string_view expense_id,
                                  const js::value& patch) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // As with invoices, the result outlives the hold, so the ledger is reached after the expenses
    // are released.
    Result<js::object> updated;
    {
        auto hold = store_util::open_collection(app, EXPENSES);
        if (!hold) return fail(hold.error());
        // This search serves as a check that the expense belongs to the organisation; the copy it
        // returns is not needed.
        if (!first_org_doc(hold->docs(), org, [&](const auto& d) { return id_matches(d, expense_id); }))
            return fail(std::string(kExpenseNotFound));
        auto changes = payload_object(patch, "Invalid expense patch");
        if (!changes) return fail(std::move(changes.error()));
        common::protect_patch(*changes, org);
        common::stamp_actors(*changes, ctx->user.id);
        (*changes)["updatedAt"] = store_util::iso_now();
        updated = store_util::update_doc_by_id(app, EXPENSES, org, expense_id, std::move(*changes), kExpenseNotFound);
    }
    if (!updated) return updated;
    // The status is read from the updated document, not from the patch, so a later edit of an
    // approved expense asks for posting again under the same id.
    if (text_of(*updated, "status") == "approved" && !is_payroll_mirror(*updated))
        (void)accounting::service::try_post_expense(app, org, db::ids::doc_id(*updated).value_or(std::string()),
                                                    number_or_zero(*updated, "amount"),
                                                    opt_text_of(*updated, "category"), currencies::doc_currency_of(*updated));
    return updated;
}

Result<bool> delete_expense(const AppState& app, const SessionState& session, std::string_view expense_id) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    auto removed = store_util::delete_doc_by_id(app, EXPENSES, ctx->company_id, expense_id);
    // The store answers false when nothing was removed; callers get that as a failure with a
    // message, so a success here means an expense is gone.
    if (removed && !*removed) return fail(std::string(kExpenseNotFound));
    return removed;
}

Result<Docs> get_expenses_by_org(const AppState& app, const SessionState& session,
                                 std::optional<std::string_view> org_id, std::optional<std::string_view> start,
                                 std::optional<std::string_view> end, std::optional<std::string_view> status) {
    // This list is open to `FINANCE_READERS`, while the other expense functions here ask for
    // `FINANCE`.
    auto ctx = finance_org(app, session, FINANCE_READERS, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // A failed payroll sync is logged and the list is still returned, in contrast to the payments,
    // where a failed sync ends the request.
    side_effect::log_failure(sync_payroll_expenses_for_org(app, org), "[finance] ", "payroll expense sync failed");
    auto range = common::day_range(start, end);
    // The wanted status is lowered once, before the loop, so "Approved" finds "approved". The
    // windowed list compares the status exactly.
    const auto wanted = status ? std::optional(text::to_lower(*status)) : std::nullopt;
    auto docs = org_docs_where(app, EXPENSES, org, [&](const auto& d) {
        if (wanted && text::to_lower(text_of(d, "status")) != *wanted) return false;
        return expense_in_date_range(d, range.from_ms, range.to_ms);
    });
    if (!docs) return docs;
    sort_date_desc(*docs);
    return docs;
}

namespace {

// With no bounds anything passes, even a missing time. As soon as there is one bound, a missing
// time fails, and both ends are inclusive.
bool within(std::optional<int64_t> t, std::optional<int64_t> from, std::optional<int64_t> to) {
    if (!from && !to) return true;
    return t && (!from || *t >= *from) && (!to || *t <= *to);
}

// The filters are joined, so an expense must pass each one that is set. The expense's date and the
// time it was recorded are separate ranges.
bool expense_passes(const json::doc::Object& e, const ExpenseFilters& f) {
    if (f.category && text_of(e, "category") != *f.category) return false;
    if (f.status && text_of(e, "status") != *f.status) return false;
    if (!within(common::page_time_ms(text_of(e, "date")), f.from, f.to)) return false;
    if (f.recorded_from || f.recorded_to) {
        auto recorded = text_of(e, "createdAt");
        // An expense without a creation time is judged by its own date, so older records are not
        // lost as soon as this range is set.
        if (!within(common::page_time_ms(recorded.empty() ? text_of(e, "date") : recorded), f.recorded_from, f.recorded_to))
            return false;
    }
    return f.search.in({text_of(e, "description"), text_of(e, "category")});
}

// Without regard to the case of ASCII letters, then byte by byte: the categories in the order a
// reader expects ("Equipment" before "Travel", "office" beside "Office").
int compare_words(std::string_view a, std::string_view b) {
    // Done by hand for A to Z, so the result does not depend on the locale; bytes outside that
    // range compare as they are.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
    // Reached when one text begins with the other, apart from case: the shorter comes first, as
    // "Rent" before "Rental".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // The texts now differ in case at most. The byte order settles it, so the result is 0 for
    // identical texts alone and equal categories stay together.
    return a.compare(b);
}

// Changes the order in place. With no sort chosen the list keeps the newest-first order it came
// with.
void sort_expenses(std::vector<json::doc::Object>& docs, const ExpenseFilters& f) {
    if (!f.sort) return;
    // Descending order flips the sign of the comparison instead of reversing the list, so expenses
    // with equal keys keep their newest-first order in both directions.
    const int sign = f.ascending ? 1 : -1;
    if (*f.sort == "category") {
        std::ranges::stable_sort(docs, [&](const json::doc::Object& a, const json::doc::Object& b) {
            return sign * compare_words(text_of(a, "category"), text_of(b, "category")) < 0;
        });
        return;
    }
    // Any sort other than category or amount is taken as a sort by date.
    const bool by_amount = *f.sort == "amount";
    // Each key is worked out once before sorting, since reading an amount or a date inside the
    // comparison would repeat that work many times.
    std::vector<std::pair<double, json::doc::Object>> keyed;
    keyed.reserve(docs.size());
    for (const auto& d : docs) {
        // A date that cannot be read gets the key 0, the start of 1970, and so stands among the
        // oldest.
        const double key = by_amount ? common::amount_or_zero(d, "amount")
                                     : static_cast<double>(common::page_time_ms(text_of(d, "date")).value_or(0));
        keyed.emplace_back(key, d);
    }
    std::ranges::stable_sort(keyed, [&](const auto& a, const auto& b) { return sign * (a.first - b.first) < 0; });
    for (size_t i = 0; i < docs.size(); ++i) docs[i] = keyed[i].second;
}

}  // namespace

Result<js::object> get_expenses_window(const AppState& app, const SessionState& session,
                                       std::optional<std::string_view> org_id, std::optional<std::string_view> start,
                                       std::optional<std::string_view> end, const ExpenseFilters& filters,
                                       uint64_t limit) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // The sync runs before the snapshot is taken, so payroll expenses it has just stored are in
    // the list. Its failure is logged and the list goes on.
    side_effect::log_failure(sync_payroll_expenses_for_org(app, org), "[finance] ", "payroll expense sync failed");
    // Read in place: only the part shown is copied.
    auto snap = store_util::read_shared(app, EXPENSES);
    if (!snap) return fail(std::move(snap.error()));
    // The day range from the caller and the ranges inside the filters apply together.
    auto range = common::day_range(start, end);
    std::vector<json::doc::Object> kept;
    for (const auto& e : store_util::org_docs_in(*snap, org))
        if (expense_in_date_range(e, range.from_ms, range.to_ms) && expense_passes(e, filters)) kept.push_back(e);
    // This order is the default and also the tie-break for the sort that follows, which is stable;
    // the two lines cannot change places.
    json::sort_by_text_keys(kept, {"date"}, json::Order::descending);
    sort_expenses(kept, filters);
    // The sums run over the kept expenses, before the window is cut, so they follow the filters
    // but not the limit.
    double total = 0, approved = 0, pending = 0, rejected = 0;
    int64_t approved_count = 0, pending_count = 0;
    std::vector<std::pair<std::string, double>> by_category;
    for (const auto& e : kept) {
        const double amount = common::amount_or_zero(e, "amount");
        // The total takes in any status: approved 50, pending 20 and rejected 10 give 80. An
        // expense with some other status adds here and to its category alone.
        total += amount;
        const auto status = text_of(e, "status");
        if (status == "approved") {
            approved += amount;
            ++approved_count;
        } else if (status == "pending") {
            pending += amount;
            ++pending_count;
        } else if (status == "rejected") {
            rejected += amount;
        }
        std::string category(text_of(e, "category"));
        // Expenses without a category share the entry "Other", together with any that are stored
        // under that very name.
        if (category.empty()) category = "Other";
        auto at = std::ranges::find(by_category, category, &std::pair<std::string, double>::first);
        if (at == by_category.end()) by_category.emplace_back(std::move(category), amount);
        else at->second += amount;
    }
    js::array categories;
    for (auto& [name, sum] : by_category) categories.push_back(js::array{js::value(name), sum});
    auto window = store_util::first_window(kept, limit);
    // `count` is the number of expenses that passed the filters, which can be larger than the
    // number of rows in the window.
    window["figures"] = js::object{{"count", static_cast<int64_t>(kept.size())},
                                   {"total", total},
                                   {"approved", approved},
                                   {"approvedCount", approved_count},
                                   {"pending", pending},
                                   {"pendingCount", pending_count},
                                   {"rejected", rejected},
                                   {"byCategory", std::move(categories)}};
    return window;
}

// The status must match exactly, letter case included, and an expense without one matches nothing.
// No payroll sync runs here; it reads what is stored.
Result<Docs> get_expenses_by_status(const AppState& app, const SessionState& session,
                                    std::optional<std::string_view> org_id, std::string_view status) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = org_docs_where(app, EXPENSES, ctx->company_id,
                               [&](const auto& d) { return opt_text_of(d, "status") == status; });
    if (!docs) return docs;
    sort_date_desc(*docs);
    return docs;
}

// ---- finance settings ---------------------------------------------------------------------------------------

js::object default_finance_settings() {
    // Built anew on each call, so a caller may change or move out of the result freely.
    js::array categories;
    // Each says how its money comes in; only cash is cash on hand.
    struct Category {
        const char *id, *name, *method;
    };
    // The first element names its type so that the braced ones after it can be read as the same
    // type. The id serves as the slug too.
    for (auto [id, name, method] : {Category{"cash", "Cash", "cash"}, {"bank", "Bank", "bank_transfer"},
                                    {"other", "Other", "cash"}})
        categories.push_back(js::object{{"id", id}, {"name", name}, {"slug", id}, {"enabled", true}, {"method", method}});
    js::array types;
    // The entry's id and name are all that differ; each type starts out enabled.
    for (auto [id, name] : {std::pair{"tuition-fees", "Tuition Fees"},
                            {"transport", "Transport"},
                            {"uniform-fee", "Uniform Fee"},
                            {"general-sale", "General Sale"},
                            {"supplies", "Supplies"},
                            {"services", "Services"},
                            {"misc", "Miscellaneous"}})
        types.push_back(js::object{{"id", id}, {"name", name}, {"enabled", true}});
    return js::object{{"defaultCurrency", "USD"},
                      {"accountCategories", std::move(categories)},
                      {"paymentTypes", std::move(types)}};
}

Result<js::object> get_finance_settings(const AppState& app, const SessionState& session,
                                        std::optional<std::string_view> org_id) {
    // Every page's currency display reads the organisation's default currency here.
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // The asked organisation is checked here and a refusal is passed on. The settings read below
    // are those of the session's own organisation.
    auto target = resolve_target_org(ctx->company_id, org_id);
    if (!target) return fail(std::move(target.error()));
    const auto& org = ctx->company_id;
    // If the settings cannot be read or there are none, the defaults are returned, so a page still
    // gets a currency to display.
    if (auto snap = store_util::read_shared(app, FINANCE_SETTINGS))
        if (auto stored = first_org_doc(**snap, org, [](const auto&) { return true; })) return std::move(*stored);
    auto defaults = default_finance_settings();
    // The defaults are handed out with the organisation's id but are not stored; the first update
    // does that.
    defaults["orgId"] = org;
    return defaults;
}

// Creates the organisation's settings on the first save and patches them afterwards. Unlike
// reading them, this needs finance access.
Result<bool> update_finance_settings(const AppState& app, const SessionState& session,
                                     std::optional<std::string_view> org_id, const js::value& settings) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    auto sent = payload_object(settings, "Invalid finance settings");
    if (!sent) return fail(std::move(sent.error()));
    // The hold lasts to the end of the function, so the search for existing settings and the write
    // that depends on it happen under one hold.
    auto hold = store_util::open_collection(app, FINANCE_SETTINGS);
    std::optional<js::object> stored;
    if (hold) stored = first_org_doc(hold->docs(), org, [](const auto&) { return true; });
    auto now = store_util::iso_now();
    if (!stored) {
        // A sent `_id` keeps its place and takes the new id the store gives.
        common::drop_foreign_company(*sent, org);
        auto doc = default_finance_settings();
        // What was sent replaces the defaults key by key, each value as a whole: a sent
        // `paymentTypes` with two entries leaves two, not the defaults plus two.
        for (auto& kv : *sent) doc[kv.key()] = std::move(kv.value());
        // Set after the merge, so an organisation or a time sent by the page does not win over
        // these.
        doc["orgId"] = org;
        doc["createdAt"] = now;
        doc["updatedAt"] = now;
        auto inserted = store_util::insert_org_doc(app, FINANCE_SETTINGS, org, std::move(doc));
        if (!inserted) return fail(std::move(inserted.error()));
        return true;
    }
    // Stored settings without a usable id cannot be addressed for an update, and the caller is
    // told so instead of a second document being added.
    auto id = db::ids::doc_id(*stored);
    if (!id) return fail("Invalid finance settings row");
    // The protection runs on what was sent before the organisation and the time are added, so the
    // values set here are the ones stored.
    common::protect_patch(*sent, org);
    (*sent)["orgId"] = org;
    (*sent)["updatedAt"] = now;
    auto updated = store_util::update_doc_by_id(app, FINANCE_SETTINGS, org, *id, std::move(*sent));
    if (!updated) return fail(std::move(updated.error()));
    return true;
}

}  // namespace finance::service
