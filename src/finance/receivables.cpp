// The Receivables tab's one list: the organisation's invoices, the students' term fees and the
// money collected at the till or point of sale, each row as the tab shows it, with the tab's
// figures and charts over every row and its newest part of what its status and search keep.
#include <algorithm>
#include <map>

#include "currencies/convert.hpp"
#include "fees/fee_balances.hpp"
#include "finance/service.hpp"
#include "json/fields.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"
#include "store_util/lists.hpp"
#include "store_util/time.hpp"

namespace finance::service {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

// A missing value leaves the key out of the row instead of writing null, so a reader must test for
// the key. An empty text that is present is still written.
void put_text(js::object& row, std::string_view key, std::optional<std::string_view> value) {
    if (value) row[key] = *value;
}

// A JSON number; anything else reads as 0.
double number_or_0(const js::object& doc, std::string_view key) { return json::number_of(doc, key).value_or(0); }

// Every amount of the tab in the reporting currency: each document's by its own currency and rate,
// the school's fees from the school's currency.
struct InReporting {
    currencies::Converter reporting;
    // The school's currency code is stored without a rate of its own, because a student's balance
    // document is not asked for one, unlike an invoice or a payment.
    currencies::DocCurrency school;
    double of(double amount, const currencies::DocCurrency& from) const { return reporting.convert(amount, from); }
};

// Builds the list's row from a stored invoice. Text fields the invoice lacks stay absent, while
// the id, the total and the status get fallbacks, because the figures and the search read them
// from the row.
js::object invoice_row(const js::object& inv, const InReporting& money) {
    js::object row{{"source", "invoice"}};
    row["_id"] = opt_text_of(inv, "_id").value_or(opt_text_of(inv, "invoiceId").value_or(""));
    put_text(row, "customerName", opt_text_of(inv, "customerName"));
    put_text(row, "customerEmail", opt_text_of(inv, "customerEmail"));
    // The first line speaks for the whole invoice. If it is not an object or has no description,
    // the row has none either; later lines are not tried.
    if (const auto* lines = json::array_of(inv, "lines"); lines && !lines->empty())
        if (const auto* first = lines->front().if_object()) put_text(row, "description", opt_text_of(*first, "description"));
    // The total is read as a JSON number, so one stored as text counts as 0 here.
    row["total"] = money.of(number_or_0(inv, "total"), currencies::doc_currency_of(inv));
    put_text(row, "dueDate", opt_text_of(inv, "dueDate"));
    put_text(row, "createdAt", opt_text_of(inv, "createdAt"));
    // An invoice without a status is shown as a draft. It therefore adds to the unpaid total and
    // is found by the "draft" filter.
    row["status"] = opt_text_of(inv, "status").value_or("draft");
    // This is the reverse of the order used for the row's `_id`: the number comes first here, and
    // the stored id stands in when there is none.
    auto reference = opt_text_of(inv, "invoiceId");
    if (!reference) reference = opt_text_of(inv, "_id");
    put_text(row, "invoiceId", reference);
    return row;
}

// A student whose class has a term fee: what is left of it this term.
std::optional<js::object> school_fee_row(const js::object& student, const std::string& now, const InReporting& money) {
    // Two kinds of student give no row: one without a balance object or class fees, and one whose
    // fee per term is not above zero. The second test is written as a negation so that a value
    // that is not a number is refused too.
    const auto* balance = json::object_of(student, "feeBalance");
    if (!balance || !json::is_true(*balance, "hasClassFees")) return std::nullopt;
    const double per_term = money.of(number_or_0(*balance, "feesPerTerm"), money.school);
    if (!(per_term > 0)) return std::nullopt;
    // The balance's own class name wins, and the student's is the fallback. The same name goes
    // into the row and its description.
    auto class_name = opt_text_of(*balance, "className");
    if (!class_name) class_name = opt_text_of(student, "className");
    const auto term = opt_text_of(*balance, "termLabel");
    const double remaining = money.of(number_or_0(*balance, "remainingBalance"), money.school);
    js::object row{{"source", "school_fee"}};
    // The prefix keeps a student's row id apart from invoice ids and from the "payment-" ids,
    // since the three kinds share one list.
    row["_id"] = "school-" + std::string(opt_text_of(student, "_id").value_or(""));
    row["customerName"] = std::string(text_of(student, "firstName")) + " " + std::string(text_of(student, "lastName"));
    // The student number also fills the place of the e-mail, so a view that prints the customer's
    // second line has something to show.
    put_text(row, "customerEmail", opt_text_of(student, "studentNumber"));
    put_text(row, "studentNumber", opt_text_of(student, "studentNumber"));
    put_text(row, "className", class_name);
    put_text(row, "termLabel", term);
    // With the term "Term 2" and the class "Grade 4" this reads "Term 2 school fees · Grade 4"; a
    // missing or empty class name becomes "Class".
    row["description"] = std::string(term.value_or("")) + " school fees \u00b7 " +
                         std::string(class_name && !class_name->empty() ? *class_name : "Class");
    row["total"] = per_term;
    row["remaining"] = remaining;
    // A fee has no due date of its own here, so the row carries the time of the request. The
    // overdue figure looks at invoices and is not affected.
    row["dueDate"] = now;
    // A balance of zero or below counts as paid, so an overpaid fee is not outstanding.
    row["status"] = remaining > 0 ? "outstanding" : "paid";
    return row;
}

// Money taken at the till or the point of sale.
std::optional<js::object> collection_row(const json::doc::Object& p, const InReporting& money) {
    // An absent source equals neither word, so such a payment is refused together with other
    // sources and with payments that are not completed.
    const auto source = opt_text_of(p, "sourceType");
    if ((source != "pos" && source != "cashier") || text_of(p, "status") != "completed") return std::nullopt;
    const double amount = money.of(common::amount_or_zero(p, "amount"), currencies::doc_currency_of(p));
    if (!(amount > 0)) return std::nullopt;
    const bool pos = source == "pos";
    js::object row{{"source", *source}};
    row["_id"] = "payment-" + std::string(opt_text_of(p, "_id").value_or(""));
    row["customerName"] = pos ? "POS sale" : "Cashier sale";
    // The first of these that holds some text becomes the description; an empty text is passed
    // over, and if none has text the row goes without.
    for (auto key : {"notes", "transactionId", "reference"})
        if (auto t = opt_text_of(p, key); t && !t->empty()) {
            row["description"] = *t;
            break;
        }
    row["total"] = amount;
    row["remaining"] = 0;
    // The money is already in, so the day it was taken serves as both the due date and the
    // creation date.
    put_text(row, "dueDate", opt_text_of(p, "createdAt"));
    put_text(row, "createdAt", opt_text_of(p, "createdAt"));
    row["status"] = "collected";
    put_text(row, "receivedBy", opt_text_of(p, "receivedBy"));
    return row;
}

// A text that gives no time is not before anything, so an invoice whose due date cannot be read is
// not counted as overdue.
bool before(const js::object& row, std::string_view key, int64_t now) {
    auto t = common::page_time_ms(text_of(row, key));
    return t && *t < now;
}

}  // namespace

// Gathers three sources into one list of rows, then walks that list once. Each row first adds to
// the figures and after that meets the filters, so a changed status or search alters the rows
// shown and the `found` counts but not the figures.
Result<js::object> get_receivables_window(const AppState& app, const SessionState& session,
                                          std::optional<std::string_view> org_id,
                                          std::optional<std::string_view> status, const store_util::ListSearch& search,
                                          uint64_t limit, Clock clock) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // No dates are given, so invoices of any age come back, newest first. A failure here ends the
    // request, unlike a failure to read the students.
    auto invoices = get_invoices_by_org(app, session, org, std::nullopt, std::nullopt);
    if (!invoices) return fail(std::move(invoices.error()));
    // The school's balances come from its own module: without it, no school-fee rows.
    auto students = school::fees::get_school_students_with_balances(app, session, org_id);
    // The sync must come before the read below, or sales it has yet to bring in would be missing
    // from the list.
    if (auto synced = sync_ops_payments_for_org(app, org); !synced) return fail(std::move(synced.error()));
    auto payments = store_util::read_shared(app, PAYMENTS);
    if (!payments) return fail(std::move(payments.error()));
    auto collected = store_util::org_docs_in(*payments, org);
    json::sort_by_text_keys(collected, {"createdAt"}, json::Order::descending);

    const InReporting money{currencies::load_org_currency(app, org),
                            {school::common::load_school_currency(app, org).code(), std::nullopt}};
    // The rows stand in three blocks, namely invoices, school fees and collections, and are not
    // merged by date. The order carries over to the rows that are kept.
    std::vector<js::object> rows;
    for (const auto& inv : *invoices) rows.push_back(invoice_row(inv, money));
    if (students) {
        // One time is taken for the whole loop, so the fee rows share the same due date.
        const auto now = store_util::iso_now();
        for (const auto& s : *students)
            if (auto row = school_fee_row(s, now, money)) rows.push_back(std::move(*row));
    }
    for (const auto& p : collected)
        if (auto row = collection_row(p, money)) rows.push_back(std::move(*row));

    // The clock is read once so that the overdue test and the start of the month agree for the
    // whole pass.
    const int64_t now = clock();
    const int64_t month_start = store_util::local_month_start_ms(now);
    double total = 0, overdue = 0, this_month = 0, paid = 0;
    int64_t invoice_count = 0, collections = 0, overdue_count = 0, paid_count = 0;
    // A vector keeps the statuses in the order they first appear among the invoices; the map below
    // sorts by month key, which the trend needs to find its latest months.
    std::vector<std::pair<std::string, double>> by_status;
    std::map<std::string, double> by_month;
    std::vector<json::doc::Object> kept;
    int64_t kept_collections = 0, kept_school = 0;
    for (const auto& row : rows) {
        const auto source = text_of(row, "source");
        const auto row_status = text_of(row, "status");
        const double amount = number_or_0(row, "total");
        if (source == "invoice") {
            ++invoice_count;
            // A paid invoice adds to `paid` and any other to `total`. For example, a paid invoice
            // of 100, an overdue one of 40, a fee with 30 remaining and a till sale of 25 give
            // total 70, overdue 40, paid 125, paidCount 2 and totalCount 3.
            if (row_status == "paid") {
                paid += amount;
                ++paid_count;
            } else {
                total += amount;
                if (before(row, "dueDate", now)) {
                    overdue += amount;
                    ++overdue_count;
                }
            }
            // Invoices of any status count towards the month they were created in. One whose date
            // cannot be read stays in the other figures but in no month.
            if (auto created = opt_text_of(row, "createdAt")) {
                auto at = common::page_time_ms(*created);
                if (at && *at >= month_start) this_month += amount;
                if (at) by_month[store_util::local_month_key(*at)] += amount;
            }
            auto it = std::ranges::find(by_status, row_status, &std::pair<std::string, double>::first);
            if (it == by_status.end()) by_status.emplace_back(std::string(row_status), amount);
            else it->second += amount;
        } else if (source == "school_fee") {
            // A fee adds what is left of it, not the full fee per term. Fees enter neither the
            // counts nor the sums by status.
            if (row_status == "outstanding") total += number_or_0(row, "remaining");
        } else {
            ++collections;
            paid += amount;
            ++paid_count;
        }
        // From here on the row is only being chosen for display; its amounts have already been
        // added above.
        if (status && row_status != *status) continue;
        // The amount is searched as the text the page prints, and it is the converted amount, so a
        // search matches what the user sees.
        if (!search.in({text_of(row, "customerName"), text_of(row, "customerEmail"), text_of(row, "studentNumber"),
                        text_of(row, "description"), common::page_number_text(amount), text_of(row, "_id")}))
            continue;
        kept.push_back(json::doc::Object::of(row));
        // Two kinds are counted, and the number of kept invoices is what remains of the kept rows.
        if (source == "school_fee") ++kept_school;
        else if (source != "invoice") ++kept_collections;
    }
    js::array statuses, trend;
    for (auto& [name, sum] : by_status) statuses.push_back(js::array{js::value(name), sum});
    // With eight months in the map the first two are skipped. A month without invoices has no
    // entry, so the six shown need not follow one another in the calendar.
    auto first = by_month.size() > 6 ? std::next(by_month.begin(), static_cast<std::ptrdiff_t>(by_month.size() - 6))
                                     : by_month.begin();
    for (auto it = first; it != by_month.end(); ++it) trend.push_back(js::object{{"month", it->first}, {"total", it->second}});
    auto window = store_util::first_window(kept, limit);
    window["found"] = js::object{{"collections", kept_collections}, {"schoolFees", kept_school}};
    // The figures are in the reporting currency, since the rows were converted when they were
    // built. `totalCount` covers invoices and collections, without school fees.
    window["figures"] = js::object{{"total", total},
                                   {"totalCount", invoice_count + collections},
                                   {"overdue", overdue},
                                   {"overdueCount", overdue_count},
                                   {"thisMonth", this_month},
                                   {"paid", paid},
                                   {"paidCount", paid_count},
                                   {"byStatus", std::move(statuses)},
                                   {"trend", std::move(trend)}};
    return window;
}

}  // namespace finance::service
