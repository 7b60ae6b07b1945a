/*
 * Builds the data behind the reports page: headline totals, a month-by-month trend, and breakdowns
 * of fees, admissions and attendance for one organisation. A requested range is turned into an
 * inclusive UTC period, while the trend has its own list of calendar months ending with the
 * current one, so a record can count in either, both or neither. Each record is reduced to one
 * millisecond time, with 0 standing for undated, and that time is tested against the period and
 * mapped to a month's position. Students, marks and payments fill tallies indexed like the month
 * list, and these are turned into JSON at the end. The small readers for numbers, dates and text
 * turn loosely typed stored fields into a plain value instead of failing.
 */
#include "analytics/service.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "access/rights.hpp"
#include "analytics/common.hpp"
#include "db/ids.hpp"
#include "school/common.hpp"
#include "school/school_term.hpp"
#include "store_util/docs.hpp"
#include "store_util/lists.hpp"
#include "store_util/time.hpp"

namespace analytics::service {

namespace js = boost::json;

namespace {

// Period arithmetic is done in UTC, where a day has this fixed length, so whole days can be added
// and subtracted directly.
constexpr int64_t kDayMs = 86'400'000;
// Indexed by month - 1, so the order must stay January to December.
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Changes only the bytes A to Z, whatever the locale; digits, punctuation and the bytes of
// non-ASCII letters pass through as they are.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test has to come first, because std::equal walks b for as long as a lasts and would run
// past a shorter b.
bool ieq(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

// A text that is wholly a decimal number, or an infinity word; none otherwise (NaN included,
// so that totals stay ordered).
std::optional<double> parse_number_text(std::string_view s) {
    // The emptiness test protects the front() calls below, which need at least one character.
    if (s.empty()) return std::nullopt;
    std::string_view body = s;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading '+'. It is
    // put back on the result at the end.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // The sign is already gone here, so "-INF" reaches this test as "INF" and gives minus
    // infinity.
    if (ieq(body, "inf") || ieq(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // digits [. digits] [e [sign] digits], at least one digit before the exponent
    size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    // Digits may be missing on one side of the point, so ".5" and "5." both pass; "." alone fails
    // on the digit count below.
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    // Also rejects a lone sign and words such as "nan", which contain no leading digits.
    if (digits == 0) return std::nullopt;
    // Remembered for the out-of-range case below, where std::from_chars gives no value to go by.
    bool exponent_positive = true;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) exponent_positive = body[i++] == '+';
        size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        // An exponent mark needs digits after it: "5e" and "5e+" are not numbers.
        if (exp_digits == 0) return std::nullopt;
    }
    // Anything left over makes the whole text no number, so "12 " and "12kg" give none rather than
    // 12.
    if (i != body.size()) return std::nullopt;
    double d = 0.0;
    // An out-of-range result leaves d unchanged, so the exponent's sign picks the value: "1e999"
    // becomes infinity and "1e-999" becomes 0.
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
    if (ec == std::errc::result_out_of_range)
        d = exponent_positive ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc() || ptr != body.data() + body.size())
        return std::nullopt;
    return negative ? -d : d;
}

}  // namespace

// ---- shared helpers --------------------------------------------------------------------------

template <class Doc>
int64_t doc_when_ms(const Doc& doc) {
    // A field that is missing, not text or unreadable passes the search on to the next key, so a
    // document with a malformed `completedAt` still counts at its `createdAt`.
    for (std::string_view key : {"completedAt", "createdAt", "date"}) {
        const auto v = doc.if_contains(key);
        if (!v || !v->is_string()) continue;
        if (auto ms = store_util::parse_iso_ms(v->get_string())) return *ms;
    }
    // Callers cannot tell this 0 from a real time at the epoch. The reports page allows for that
    // by checking whether its window contains 0.
    return 0;
}

// Tries the needle at each position in turn. An empty needle matches any text field, while a field
// that is missing or not text never matches.
template <class Doc>
bool field_contains(const Doc& doc, std::string_view key, std::string_view needle) {
    const auto v = doc.if_contains(key);
    if (!v || !v->is_string()) return false;
    std::string_view hay = v->get_string();
    if (needle.size() > hay.size()) return false;
    for (size_t at = 0; at + needle.size() <= hay.size(); ++at)
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char n, char h) { return fold(n) == fold(h); }))
            return true;
    return false;
}

// The end is the next month's start less one millisecond, which avoids needing month lengths.
// December asks for month 13, so this relies on date_start_ms carrying into the next year.
std::pair<int64_t, int64_t> month_bounds_ms(int64_t year, int64_t month) {
    return {store_util::date_start_ms(year, month, 1), store_util::date_start_ms(year, month + 1, 1) - 1};
}

// Missing fields, booleans, nulls and NaN all come out as 0, so a sum over many documents is not
// spoilt by one bad value. Infinity is passed through, and integers beyond 2^53 may lose their
// last digits in the conversion.
template <class Doc>
double numeric_value(const Doc& doc, std::string_view key) {
    const auto v = doc.if_contains(key);
    if (!v) return 0.0;
    if (v->is_double()) return std::isnan(v->get_double()) ? 0.0 : v->get_double();
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    if (v->is_string()) return parse_number_text(v->get_string()).value_or(0.0);
    return 0.0;
}

std::string money_text(double amount) {
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // that is 313 characters, so the conversion fits and its error code need not be read.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
    return std::string(buf, res.ptr);
}

// A zero target is left to floating-point division: 5 of 0 gives infinity and is held to 100,
// while 0 of 0 gives NaN and returns 0. The NaN test must precede the cast, since converting NaN
// to an integer is undefined. An ordinary case: 1 of 3 gives 33.
int64_t progress(double value, double target) {
    const double pct = std::round(value / target * 100.0);
    if (std::isnan(pct)) return 0;
    return static_cast<int64_t>(std::clamp(pct, 0.0, 100.0));
}

// ---- the reports page --------------------------------------------------------------------------

ReportPeriod report_period(std::string_view range, int64_t now_ms, int64_t term_start_ms, int64_t term_end_ms) {
    // The remainder is taken twice so that it is never negative, even before 1970: for now_ms = -1
    // it is 86,399,999, and the day starts at -86,400,000.
    const int64_t today_start = now_ms - (((now_ms % kDayMs) + kDayMs) % kDayMs);
    const int64_t today_end = today_start + kDayMs - 1;
    const auto today = store_util::utc_date_of_ms(now_ms);
    // Today counts as one of the days, so seven days means six whole days back plus today.
    if (range == "7d") return {today_start - 6 * kDayMs, today_end, 6};
    // Starts on the first of the month three months back: on 20 May that is 1 February, while the
    // trend shows March to May. In January to March the month passed is 0 or less, so
    // date_start_ms has to carry backwards into the previous year.
    if (range == "90d") return {store_util::date_start_ms(today.year, today.month - 3, 1), today_end, 3};
    // On 20 May 2026 this starts on 1 May 2025, one month before the first of the twelve trend
    // months.
    if (range == "12m") return {store_util::date_start_ms(today.year - 1, today.month, 1), today_end, 12};
    // The end is capped at today. For a term that has not begun, the start then lies after the
    // end, and no time falls within the period.
    if (range == "term") return {term_start_ms, std::min(today_end, term_end_ms), 3};
    return {today_start - 29 * kDayMs, today_end, 6};
}

std::vector<TrendMonth> trend_months(int64_t now_ms, int count) {
    const auto today = store_util::utc_date_of_ms(now_ms);
    // Months are numbered in one continuous count, so stepping back over a year's end is plain
    // subtraction. February 2026 is 2026 * 12 + 1 = 24313; with a count of 3 the loop starts at
    // 24311, which converts back to year 2025, month 12.
    const int64_t current = today.year * 12 + (today.month - 1);
    std::vector<TrendMonth> out;
    // The count must not be negative, since the cast would turn it into an enormous size. Zero
    // gives an empty list.
    out.reserve(static_cast<size_t>(count));
    for (int64_t index = current - count + 1; index <= current; ++index) {
        // Integer division rounds towards zero, so a negative index is shifted by 11 first to
        // round down; otherwise the month below would fall outside 1 to 12.
        const int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
        const int64_t month = index - year * 12 + 1;
        const auto [first, last] = month_bounds_ms(year, month);
        // Kept as two digits from 0 to 99, so 2005 is written "05".
        const int64_t yy = ((year % 100) + 100) % 100;
        std::string label(kMonthNames[month - 1]);
        label += ' ';
        label += static_cast<char>('0' + yy / 10);
        label += static_cast<char>('0' + yy % 10);
        out.push_back({std::move(label), first, last});
    }
    return out;
}

namespace {

// The trend's months as consecutive buckets: the bucket of a time, found without a pass per month.
class MonthBuckets {
public:
    // The months must be consecutive and oldest first, because a position is worked out from the
    // distance to the first month and not looked up. An empty list gets the range 0 to -1, which
    // no time can satisfy.
    explicit MonthBuckets(const std::vector<TrendMonth>& months)
        : first_ms_(months.empty() ? 0 : months.front().first_ms),
          last_ms_(months.empty() ? -1 : months.back().last_ms),
          first_index_(months.empty() ? 0 : index_of(months.front().first_ms)) {}
    // The month's position, or none outside the trend.
    std::optional<size_t> at(int64_t ms) const {
        // The range test must come before the subtraction: an earlier time would give a negative
        // distance, which the cast would turn into a huge position.
        if (ms < first_ms_ || ms > last_ms_) return std::nullopt;
        return static_cast<size_t>(index_of(ms) - first_index_);
    }

private:
    // Uses the same continuous month count as trend_months, so the difference of two results is a
    // distance in months even across a year's end.
    static int64_t index_of(int64_t ms) {
        const auto d = store_util::utc_date_of_ms(ms);
        return d.year * 12 + (d.month - 1);
    }
    int64_t first_ms_, last_ms_, first_index_;
};

// A school payment at the till: flagged, or of a tuition, uniform or transport type.
template <class Doc>
bool is_school_payment(const Doc& t) {
    // Only a true flag decides the matter. A false or missing one falls through to the type tests,
    // so a payment flagged false but typed "Tuition" still counts.
    const auto flag = t.if_contains("isSchoolPayment");
    if (flag && flag->is_bool() && flag->get_bool()) return true;
    if (field_contains(t, "paymentType", "tuition") || field_contains(t, "paymentType", "school")) return true;
    return field_contains(t, "paymentTypeId", "tuition") || field_contains(t, "paymentTypeId", "uniform") ||
           field_contains(t, "paymentTypeId", "transport");
}

// The time a mark's `date` text stands for (a bare date is that day's first millisecond); 0 when
// it reads as neither.
int64_t mark_date_ms(std::string_view date) {
    // The full timestamp is tried first, and the bare date is the fallback. This is what lets a
    // mark dated only by day be placed, which doc_when_ms would not do.
    if (auto ms = store_util::parse_iso_ms(date)) return *ms;
    if (auto ymd = school::school_term::parse_ymd(date)) return store_util::date_start_ms(ymd->year, ymd->month, ymd->day);
    return 0;
}

// The day a mark is for: its `date`, 0 without a text one.
template <class Doc>
int64_t mark_when_ms(const Doc& mark) {
    // Does not fall back on `createdAt`, so a mark without a usable date counts as undated and not
    // on the day it was entered.
    const auto v = mark.if_contains("date");
    return v && v->is_string() ? mark_date_ms(v->get_string()) : 0;
}

// An exact match, case included, unlike field_contains: "Open" is not "open".
template <class Doc>
bool status_is(const Doc& doc, std::string_view status) {
    const auto v = doc.if_contains("status");
    return v && v->is_string() && v->get_string() == status;
}

// The running totals of one payment kind: how many payments, and their sum in the school's
// currency.
struct MixEntry {
    int64_t count = 0;
    double amount = 0.0;
};

}  // namespace

// Settles the session and access first, then the period and the trend months, then reads each
// collection into tallies, and finally assembles the JSON. The tallies for the trend and for the
// period are separate, so the monthly figures need not add up to the summary's.
ActionResult get_reports_page_data(const AppState& app, const SessionState& session,
                                   std::optional<std::string_view> given_range) {
    const std::string range(given_range.value_or("30d"));
    if (no_session_org(app, session)) {  // the empty report
        js::object summary;
        // These are the same keys the full summary sets below. Keep both lists in step, so that a
        // reader of the result finds the same fields with or without a session.
        for (std::string_view key : {"students", "activeStudents", "classes", "staff", "feesCollected",
                                     "attendanceRate", "attendancePresent", "attendanceAbsent", "attendanceLate",
                                     "pendingAdmissions", "openDiscipline", "assets", "posRevenue", "posOrders",
                                     "financeRevenue", "expenses", "netIncome", "inventoryItems", "lowStock",
                                     "outOfStock"})
            summary[key] = 0;
        return ActionResult::ok(js::object{{"range", range},
                                           {"summary", std::move(summary)},
                                           {"trend", js::array{}},
                                           {"feeMix", js::array{}},
                                           {"admissionsMix", js::array{}},
                                           {"attendanceBreakdown", js::object{{"present", 0}, {"absent", 0}, {"late", 0}}},
                                           {"topProducts", js::array{}},
                                           {"paymentMix", js::array{}}});
    }
    // The figures of the reports page, for those who may open it.
    auto ctx = admin::access::session_org_for_module(app, session, "reports");
    // A refusal by the module check is handed on as an error, unlike a missing session, which
    // yields the empty report.
    if (!ctx) return ActionResult::err(std::move(ctx.error()));
    // A reference into ctx, so ctx has to stay alive and unchanged for the rest of the function.
    const std::string& org = ctx->company_id;
    // The clock is read once, so the term, the period and the trend agree even if midnight passes
    // while the report is built.
    const int64_t now = store_util::now_ms();

    ReportPeriod period;
    if (range == "term") {
        auto settings = store_util::read_org_docs(app, "school_settings", org);
        // Points into settings, or is null when the read failed or found nothing;
        // resolve_school_term then works from the current time alone.
        const js::object* first = settings && !settings->empty() ? &settings->front() : nullptr;
        const auto term = school::school_term::resolve_school_term(first, now);
        period = report_period(range, now, term.startMs, term.endMs);
    } else {
        period = report_period(range, now);
    }
    const auto in_period = [&](int64_t ms) { return period.start_ms <= ms && ms <= period.end_ms; };
    const auto months = trend_months(now, period.trend_months);
    const MonthBuckets buckets(months);
    // One slot per trend month, in the same order as months, so the position from buckets.at
    // indexes all three lists.
    std::vector<double> fees_by_month(months.size(), 0.0);
    std::vector<int64_t> students_by_month(months.size(), 0), marks_by_month(months.size(), 0);

    int64_t students = 0, active_students = 0;
    each_org_doc(app, "school_students", org, [&](const auto& s) {
        ++students;
        const auto status = s.if_contains("status");
        // A student without a text status counts as active; only a different text excludes one.
        if (!status || !status->is_string() || status->get_string() == "active") ++active_students;
        // New students are placed by the trend alone. The chosen range affects them only through
        // the number of months it shows.
        if (auto m = buckets.at(doc_when_ms(s))) ++students_by_month[*m];
    });
    const int64_t classes = count_org_docs(app, "school_classes", org);

    // Everything the report places in time lies between the trend's first month and the period's
    // end: the marks and payments of that window are found through the indexes of their dates.
    // Only a window holding the epoch, where the undated ones land, reads every document.
    const int64_t window_from = std::min(period.start_ms, months.empty() ? period.start_ms : months.front().first_ms);
    // Reaches at least to the end of the current month, so records dated later this month than
    // today still enter the trend. With "7d" on 20 May 2026 the window runs from 1 December 2025
    // to the end of 31 May 2026.
    const int64_t window_to = std::max(period.end_ms, months.empty() ? period.end_ms : months.back().last_ms);
    const bool undated_in_window = window_from <= 0 && 0 <= window_to;

    // These stay at zero when the attendance collection cannot be read; the report is still
    // produced.
    int64_t present = 0, absent = 0, late = 0;
    // The month is counted before the period and status tests, so the trend includes marks of any
    // status, while the three counters take only known statuses within the period.
    const auto count_mark = [&](const json::doc::Object& a, int64_t when, std::optional<size_t> month) {
        if (month) ++marks_by_month[*month];
        if (!in_period(when)) return;
        const auto status = a.if_contains("status");
        if (!status || !status->is_string()) return;
        std::string_view s = status->get_string();
        if (s == "present") ++present;
        else if (s == "absent") ++absent;
        else if (s == "late") ++late;
    };
    if (undated_in_window) {
        each_org_doc(app, "school_attendance", org, [&](const auto& a) {
            const int64_t when = mark_when_ms(a);
            count_mark(a, when, buckets.at(when));
        });
    } else if (auto marks = store_util::read_shared(app, "school_attendance")) {
        // Each date text once: the trend's days are counted from the index when every mark is the
        // organisation's; only the period's marks are read, for their statuses.
        const auto& docs = **marks;
        // An index count covers the whole collection, so it can stand for the organisation's own
        // marks only if no other organisation has documents there.
        const bool only_ours = store_util::only_of_org(docs, org);
        for (const auto& [date, n] : docs.values_of("date", json::doc::as_text)) {
            const int64_t when = mark_date_ms(date);
            const auto month = buckets.at(when);
            // Skips dates that lie in neither the trend nor the period. After this line, a date
            // outside the period is sure to have a month, which the dereference below relies on.
            if (!month && !in_period(when)) continue;
            // Adds the whole day from the index count without opening its documents. Their
            // statuses are not needed, since the breakdown covers the period only.
            if (only_ours && !in_period(when)) {
                marks_by_month[*month] += static_cast<int64_t>(n);
                continue;
            }
            for (size_t i : docs.where("date", date, json::doc::as_text)) {
                const auto a = docs[i].get_object();
                // In a mixed collection each document's owner is checked before it counts;
                // otherwise another organisation's marks would enter the totals.
                if (only_ours || db::ids::org_id_matches(a, org)) count_mark(a, when, month);
            }
        }
    }

    // Admissions are counted whatever their date; the chosen range does not limit them. A pending
    // one counts both here and in its row of the mix.
    int64_t pending_admissions = 0;
    std::map<std::string, int64_t> admissions_mix;
    each_org_doc(app, "school_admissions", org, [&](const auto& a) {
        const auto status = a.if_contains("status");
        const bool text = status && status->is_string();
        if (text && status->get_string() == "pending") ++pending_admissions;
        // The sorted map fixes the order of the rows by status text. Documents without a text
        // status share the "unknown" row.
        ++admissions_mix[text ? std::string(status->get_string()) : std::string("unknown")];
    });
    int64_t open_discipline = 0;
    each_org_doc(app, "school_discipline", org, [&](const auto& d) {
        if (status_is(d, "open")) ++open_discipline;
    });
    const int64_t assets = count_org_docs(app, "assets", org);
    const int64_t staff = count_org_docs(app, "users", org);

    double fees = 0.0;
    int64_t payments = 0;
    std::map<std::string, MixEntry> fee_mix;
    // Fees taken in other currencies are added in the school's own.
    const auto currency = school::common::load_school_currency(app, org);
    // Must let through every payment whose doc_when_ms lies in the window, so it names the same
    // three keys and has to change along with that function. Letting through too many does no
    // harm, as the callback tests each time again.
    const school::common::Narrow payments_of_window = [&](const json::doc::List& docs) -> std::optional<std::vector<size_t>> {
        if (undated_in_window) return std::nullopt;
        return store_util::dated_within(docs, {"completedAt", "createdAt", "date"}, window_from, window_to);
    };
    (void)school::common::for_each_org_doc(app, "cashier_transactions", org, payments_of_window, [&](const auto& t) {
        if (!is_school_payment(t)) return;
        // The sign is dropped before conversion, so an amount stored as -50 adds 50. A missing or
        // unreadable amount adds 0, but the payment is still counted.
        const double amount = currency.convert(std::fabs(numeric_value(t, "amount")), school::common::payment_currency_of(t));
        const int64_t when = doc_when_ms(t);
        if (auto m = buckets.at(when)) fees_by_month[*m] += amount;
        // The monthly sum comes before this test, so with "7d" a payment from two months ago shows
        // in the trend but not in the fees, the count or the mix.
        if (!in_period(when)) return;
        fees += amount;
        ++payments;
        // Stays "other" for a payment accepted by its flag alone, with neither type field as text.
        // The text is used as stored, so "Tuition" and "tuition" form separate rows although
        // is_school_payment treats them alike.
        std::string key = "other";
        if (auto type = t.if_contains("paymentType"); type && type->is_string()) key = type->get_string();
        else if (auto id = t.if_contains("paymentTypeId"); id && id->is_string()) key = id->get_string();
        auto& e = fee_mix[key];
        ++e.count;
        e.amount += amount;
    });

    // Late marks add to the total but not to the present ones: 18 present, 1 absent and 1 late
    // give 18 / 20, a rate of 90. With no marks the rate is 0, which avoids dividing by zero.
    const int64_t marked = present + absent + late;
    const double rate =
        marked == 0 ? 0.0 : std::round(static_cast<double>(present) / static_cast<double>(marked) * 100.0);

    js::object summary;
    summary["students"] = students;
    summary["activeStudents"] = active_students;
    summary["classes"] = classes;
    summary["staff"] = staff;
    summary["feesCollected"] = fees;
    summary["attendanceRate"] = rate;
    summary["attendancePresent"] = present;
    summary["attendanceAbsent"] = absent;
    summary["attendanceLate"] = late;
    summary["pendingAdmissions"] = pending_admissions;
    summary["openDiscipline"] = open_discipline;
    summary["assets"] = assets;
    // The till and finance figures repeat the school fees, and with expenses fixed at 0 the net
    // income equals them too. A change to how fees are summed therefore moves four summary fields
    // at once.
    summary["posRevenue"] = fees;
    summary["posOrders"] = payments;
    summary["financeRevenue"] = fees;
    summary["expenses"] = 0;
    summary["netIncome"] = fees;
    summary["inventoryItems"] = assets;
    summary["lowStock"] = 0;
    summary["outOfStock"] = 0;

    js::array trend;
    for (size_t i = 0; i < months.size(); ++i)
        trend.push_back(js::object{{"label", months[i].label},
                                   {"feesCollected", fees_by_month[i]},
                                   {"newStudents", students_by_month[i]},
                                   {"attendanceMarks", marks_by_month[i]},
                                   {"posRevenue", 0},
                                   {"financeRevenue", fees_by_month[i]},
                                   {"expenses", 0}});

    // Key order first (the map's), then largest amount first, keeping that order among equals.
    std::vector<std::pair<std::string, MixEntry>> fee_rows(fee_mix.begin(), fee_mix.end());
    std::stable_sort(fee_rows.begin(), fee_rows.end(),
                     [](const auto& a, const auto& b) { return a.second.amount > b.second.amount; });
    js::array fee_list;
    for (const auto& [method, e] : fee_rows)
        fee_list.push_back(js::object{{"method", method}, {"count", e.count}, {"amount", e.amount}});
    js::array admissions_list;
    for (const auto& [status, count] : admissions_mix)
        admissions_list.push_back(js::object{{"status", status}, {"count", count}});

    js::object out;
    out["range"] = range;
    out["summary"] = std::move(summary);
    out["trend"] = std::move(trend);
    // Copied here because the same rows are moved into `paymentMix` below; moving them at this
    // point would leave that second list without its rows.
    out["feeMix"] = fee_list;
    out["admissionsMix"] = std::move(admissions_list);
    out["attendanceBreakdown"] = js::object{{"present", present}, {"absent", absent}, {"late", late}};
    out["topProducts"] = js::array{};
    out["paymentMix"] = std::move(fee_list);
    return ActionResult::ok(std::move(out));
}

}  // namespace analytics::service

namespace analytics::service {
// The template bodies are in this source file, so other files can link only against the versions
// named here. Using a helper with another document type needs its own line.
template int64_t doc_when_ms(const boost::json::object& doc);
template int64_t doc_when_ms(const json::doc::Object& doc);
template bool field_contains(const boost::json::object& doc, std::string_view key, std::string_view needle);
template bool field_contains(const json::doc::Object& doc, std::string_view key, std::string_view needle);
template double numeric_value(const boost::json::object& doc, std::string_view key);
template double numeric_value(const json::doc::Object& doc, std::string_view key);
}  // namespace analytics::service
