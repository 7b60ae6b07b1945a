/*
 * Works out which school term a moment falls in, which payments and invoices belong to a term, and
 * what a student has paid and still owes for it. A term comes from the calendar in the settings
 * or, failing that, from a fixed division of the year. A compiled-in table of payment types,
 * parsed once, decides which payments and invoices count toward a term's balance. Records are
 * placed in a term by their ids, labels and dates, and the balance functions combine both
 * decisions. Shared templates apply the same rules to boost objects and to json::doc objects.
 * Times are UTC milliseconds and a term includes both its ends.
 */
#include "school/school_term.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "db/ids.hpp"
#include "json/reader.hpp"
#include "json/text.hpp"
#include "school/school_payments_data.hpp"
#include "store_util/lists.hpp"
#include "store_util/time.hpp"

namespace school::school_term {

namespace {

constexpr int64_t kDayMs = 86400000;

// A signed 64-bit decimal: an optional sign, then one or more ASCII digits only.
std::optional<int64_t> parse_i64(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        i = 1;
    }
    // Refuses an empty text and a sign with nothing after it.
    if (i == s.size()) return std::nullopt;
    uint64_t v = 0;
    // The negative side reaches one further, so "-9223372036854775808" is read while the same
    // digits without the sign are refused.
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(s[i] - '0');
        // Tested before multiplying, so v never passes the limit. With v at 922337203685477580 and
        // the positive limit, a next digit of 7 is still accepted, while 8 makes the right side
        // 922337203685477579 and is refused.
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    // The negation is done on the unsigned value, where it wraps. Negating the lowest value as a
    // signed number would overflow.
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// True for a byte inside a multi-byte UTF-8 character, that is one of the form 10xxxxxx.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int64_t start_of(const YearMonthDay& d) { return store_util::date_start_ms(d.year, d.month, d.day); }

// The width covers the digits only and the sign comes before the zeros: -5 at width 4 gives
// "-0005". The magnitude is taken as unsigned so that the lowest int64 can be written too.
void append_padded(std::string& out, int64_t v, size_t width) {
    std::string digits = std::to_string(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    if (v < 0) out.push_back('-');
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out.append(digits);
}

std::string date_text(int64_t ms) {
    auto d = store_util::utc_date_of_ms(ms);
    std::string out;
    append_padded(out, d.year, 4);
    out.push_back('-');
    append_padded(out, d.month, 2);
    out.push_back('-');
    append_padded(out, d.day, 2);
    return out;
}

// The words of a text split at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view s) {
    // The results are views into s and must not outlive it. start holds the beginning of the
    // current word, or npos between words.
    std::vector<std::string_view> out;
    size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t n = text::decode_utf8(s, i, cp);
        bool blank = n > 0 && text::is_white_space(cp);
        // A byte that cannot be decoded counts as one character of a word. Without this step the
        // loop would stay on it forever.
        if (n == 0) n = 1;
        if (blank) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// The first `count` code points.
std::string_view first_code_points(std::string_view s, size_t count) {
    // Advances by whole characters, so the cut does not fall inside a multi-byte one. A text
    // shorter than the count comes back whole.
    size_t i = 0;
    for (size_t seen = 0; i < s.size() && seen < count; ++seen) {
        char32_t cp = 0;
        size_t n = text::decode_utf8(s, i, cp);
        i += n == 0 ? 1 : n;
    }
    return s.substr(0, i);
}

// "Term 1 2025" becomes "Term 1". A single word is cut to twelve characters, so "Summersession"
// becomes "Summersessio".
std::string short_label(std::string_view name) {
    auto w = words(name);
    if (w.size() >= 2) return std::string(w[0]) + " " + std::string(w[1]);
    return std::string(first_code_points(name, 12));
}

std::string_view text_or_empty(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

// The isCurrent flag is kept beside the term because only choose needs it; it is not part of the
// term handed out.
struct CalendarTerm {
    SchoolTerm term;
    bool is_current;
};

// The terms of the settings' calendar, in calendar order; none when the calendar is
// abandoned because a named entry has an unreadable date.
std::optional<std::vector<CalendarTerm>> term_from_calendar(const boost::json::array& calendar) {
    std::vector<CalendarTerm> out;
    for (size_t i = 0; i < calendar.size(); ++i) {
        const auto* entry = calendar[i].if_object();
        static const boost::json::object kEmpty;
        // An entry that is not an object is read as an empty one. It then has no name and is
        // skipped like a blank row.
        const auto& e = entry ? *entry : kEmpty;
        std::string_view name = text::trim(text_or_empty(e, "name"));
        // Comes before the dates are looked at, so an unnamed row with unreadable dates does not
        // cost the school its whole calendar.
        if (name.empty()) continue;
        const auto* start_v = e.if_contains("startDate");
        const auto* end_v = e.if_contains("endDate");
        std::optional<YearMonthDay> start, end;
        if (start_v && start_v->is_string()) start = parse_ymd(start_v->get_string());
        if (!start) return std::nullopt;
        if (end_v && end_v->is_string()) end = parse_ymd(end_v->get_string());
        if (!end) return std::nullopt;
        int64_t start_ms = start_of(*start);
        // The end date belongs to the term: "2025-04-30" ends at 23:59:59.999 of that day.
        int64_t end_ms = start_of(*end) + kDayMs - 1;
        // Dates in the wrong order drop only this entry, unlike unreadable ones. A term that
        // starts and ends on the same day is kept and lasts that day.
        if (end_ms < start_ms) continue;
        CalendarTerm t;
        std::string_view id = text_or_empty(e, "_id");
        // Without an _id, the id is built from the entry's position and start: a first entry
        // starting on 2025-01-06 gets "cal-0-1736121600000". The position counts skipped entries
        // too, so reordering the calendar or changing the start changes the id.
        t.term.id = !id.empty() ? std::string(id) : "cal-" + std::to_string(i) + "-" + std::to_string(start_ms);
        t.term.label = std::string(name);
        t.term.shortLabel = short_label(name);
        t.term.startMs = start_ms;
        t.term.endMs = end_ms;
        const auto* cur = e.if_contains("isCurrent");
        t.is_current = cur && cur->is_bool() && cur->get_bool();
        out.push_back(std::move(t));
    }
    return out;
}

// Needs at least one term, since it falls back on terms.front(); resolve_school_term checks this.
// A term that contains the moment wins, and where terms overlap the first in calendar order does.
SchoolTerm choose(std::vector<CalendarTerm>& terms, int64_t now) {
    for (auto& t : terms)
        if (t.term.startMs <= now && now <= t.term.endMs) return t.term;
    // The isCurrent flag decides only when no term contains the moment, for example during
    // holidays.
    for (auto& t : terms)
        if (t.is_current) return t.term;
    // Next comes the term that starts soonest after the moment. With equal starts the earlier
    // entry is kept.
    const CalendarTerm* ahead = nullptr;
    for (const auto& t : terms)
        if (t.term.startMs > now && (!ahead || t.term.startMs < ahead->term.startMs)) ahead = &t;
    if (ahead) return ahead->term;
    // At this point every term has already ended. The one that ended last is chosen, and with
    // equal ends the later entry is.
    const CalendarTerm* latest = &terms.front();
    for (const auto& t : terms)
        if (t.term.endMs >= latest->term.endMs) latest = &t;
    return latest->term;
}

// The last argument is the month after the term's last one. Months 1 and 5 give 1 January up to
// the last millisecond of 30 April, with no need to know how long April is.
SchoolTerm make_term(std::string id, std::string label, std::string short_label, int64_t y, int64_t first_month,
                     int64_t last_month_next) {
    SchoolTerm t{std::move(id), std::move(label), std::move(short_label), 0, 0};
    t.startMs = store_util::date_start_ms(y, first_month, 1);
    t.endMs = store_util::date_start_ms(y, last_month_next, 1) - 1;  // month 13 carries into January
    return t;
}

}  // namespace

int64_t now_ms_pub() { return store_util::now_ms(); }

std::optional<YearMonthDay> parse_ymd(std::string_view text) {
    std::string_view s = text::trim(text);
    if (s.size() > 10) {
        // The cut after ten bytes would split a multi-byte character here, so the text is refused.
        // A longer text such as "2025-03-09T10:00" is otherwise read by its first ten characters.
        if (is_continuation(static_cast<unsigned char>(s[10]))) return std::nullopt;
        s = s.substr(0, 10);
    }
    std::string_view parts[3];
    size_t found = 0, pos = 0;
    // Takes the parts before the first three dashes and ignores what follows: "2025-3-9-x" reads
    // as 2025, 3 and 9. Months and days need no leading zero.
    while (found < 3) {
        size_t dash = s.find('-', pos);
        parts[found++] = s.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
        if (dash == std::string_view::npos) break;
        pos = dash + 1;
    }
    // Fewer than two dashes leave fewer than three parts, which is not a date.
    if (found < 3) return std::nullopt;
    auto y = parse_i64(parts[0]), m = parse_i64(parts[1]), d = parse_i64(parts[2]);
    if (!y || !m || !d) return std::nullopt;
    if (*m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    return YearMonthDay{*y, *m, *d};
}

// Always gives a term. The calendar comes first, then the termStructure setting, then the
// three-term year.
SchoolTerm resolve_school_term(const boost::json::object* settings, int64_t now_ms) {
    if (!settings) return default_term_for_structure("terms", now_ms);
    if (const auto* cal = settings->if_contains("academicCalendar"); cal && cal->is_array() && !cal->get_array().empty()) {
        auto terms = term_from_calendar(cal->get_array());
        // A calendar that was abandoned and one whose entries were all skipped end alike: neither
        // has a term to choose from, and the structure below decides.
        if (terms && !terms->empty()) return choose(*terms, now_ms);
    }
    const auto* structure = settings->if_contains("termStructure");
    return default_term_for_structure(structure && structure->is_string() ? std::string_view(structure->get_string())
                                                                          : std::string_view("terms"),
                                      now_ms);
}

// The shape of these ids matters to the matching further down: id_years reads the leading "2025-"
// of "2025-T1" and id_suffix the "T1" at its end. A structure other than "semesters" and
// "trimesters" gets the three terms, so March 2025 falls in "2025-T1".
SchoolTerm default_term_for_structure(std::string_view structure, int64_t now_ms) {
    auto date = store_util::utc_date_of_ms(now_ms);
    const int64_t y = date.year, m = date.month;
    const std::string ys = std::to_string(y);
    if (structure == "semesters") {
        if (m <= 6) return make_term(ys + "-S1", "Semester 1 \u00b7 Jan\u2013Jun " + ys, "S1 " + ys, y, 1, 7);
        return make_term(ys + "-S2", "Semester 2 \u00b7 Jul\u2013Dec " + ys, "S2 " + ys, y, 7, 13);
    }
    // Trimesters have the same months as the default terms but their own ids and labels, so a
    // record that carries one kind of id does not equal the other.
    if (structure == "trimesters") {
        if (m <= 4) return make_term(ys + "-TRI1", "Trimester 1 \u00b7 Jan\u2013Apr " + ys, "Tri1 " + ys, y, 1, 5);
        if (m <= 8) return make_term(ys + "-TRI2", "Trimester 2 \u00b7 May\u2013Aug " + ys, "Tri2 " + ys, y, 5, 9);
        return make_term(ys + "-TRI3", "Trimester 3 \u00b7 Sep\u2013Dec " + ys, "Tri3 " + ys, y, 9, 13);
    }
    if (m <= 4) return make_term(ys + "-T1", "Term 1 \u00b7 Jan\u2013Apr " + ys, "T1 " + ys, y, 1, 5);
    if (m <= 8) return make_term(ys + "-T2", "Term 2 \u00b7 May\u2013Aug " + ys, "T2 " + ys, y, 5, 9);
    return make_term(ys + "-T3", "Term 3 \u00b7 Sep\u2013Dec " + ys, "T3 " + ys, y, 9, 13);
}

boost::json::object term_to_json(const SchoolTerm& term) {
    boost::json::object o;
    o["id"] = term.id;
    o["label"] = term.label;
    o["shortLabel"] = term.shortLabel;
    o["startMs"] = term.startMs;
    o["endMs"] = term.endMs;
    o["startDate"] = date_text(term.startMs);
    // endMs is the last millisecond inside the term, so this is the term's last day and not the
    // day after it.
    o["endDate"] = date_text(term.endMs);
    return o;
}

}  // namespace school::school_term

// ---- school payments at the cashier ------------------------------------------------------------

namespace school::school_term {

namespace {

// A payment falls in a bucket when its type id equals one of type_ids or its type name contains
// one of name_parts. Both are put in lower case before the comparison, so the table's entries must
// be in lower case to match.
struct Bucket {
    std::string name;
    std::vector<std::string> type_ids;
    std::vector<std::string> name_parts;
    std::vector<std::string> invoice_fee_types;  // the fee invoices its payments pay
};

// outside_term_balance holds copies of some entries of buckets, so the question of what counts
// toward a term can be answered without going through the whole table.
struct PaymentRules {
    std::vector<std::string> school_ids;
    std::vector<std::string> school_name_parts;
    std::vector<Bucket> buckets;               // in the table's order
    std::vector<Bucket> outside_term_balance;  // the buckets whose payments do not count whole
    std::vector<std::string> fee_types_outside;  // invoices of these stay out of every balance
};

// A missing list gives an empty one, and items that are not text are passed over.
std::vector<std::string> strings_at(const boost::json::object& o, std::string_view key) {
    std::vector<std::string> out;
    if (const auto* a = common::array_of(o, key))
        for (const auto& v : *a)
            if (v.is_string()) out.emplace_back(v.get_string());
    return out;
}

PaymentRules parse_rules() {
    // The text is compiled in from the repository; a broken table is a build fault.
    boost::json::error_code ec;
    auto doc = json::parse(kSchoolPaymentsJson, ec);
    if (ec || !doc.is_object()) {
        std::fprintf(stderr, "school payment rules are not a JSON object\n");
        std::abort();
    }
    const auto& o = doc.get_object();
    // The values are given in the order of the struct's fields, so a field added or moved there
    // must be followed here. The two bucket lists start empty and are filled below.
    PaymentRules rules{strings_at(o, "schoolTypeIds"), strings_at(o, "schoolNameParts"), {}, {},
                       strings_at(o, "feeTypesOutsideTermBalance")};
    auto outside = strings_at(o, "outsideTermBalance");
    if (const auto* buckets = common::array_of(o, "buckets"))
        for (const auto& v : *buckets) {
            const auto* b = v.if_object();
            if (!b) continue;
            Bucket bucket{std::string(common::text_of(*b, "bucket")), strings_at(*b, "typeIds"),
                          strings_at(*b, "nameParts"), strings_at(*b, "invoiceFeeTypes")};
            // The copy has to be made before the next step, which moves the bucket's contents
            // away.
            if (std::find(outside.begin(), outside.end(), bucket.name) != outside.end())
                rules.outside_term_balance.push_back(bucket);
            rules.buckets.push_back(std::move(bucket));
        }
    return rules;
}

// Parsed at the first call and kept for the life of the process. C++ makes the first
// initialisation wait for one thread, and afterwards the rules are only read, so callers need no
// lock.
const PaymentRules& rules() {
    static const PaymentRules r = parse_rules();
    return r;
}

bool holds(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// An empty part would be found in every text, so one in the table would make its rule match any
// payment.
bool contains_any(std::string_view text, const std::vector<std::string>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& p) { return text.find(p) != text.npos; });
}

}  // namespace

// Either the id or the name is enough. The id has to equal an entry, while the name may contain a
// part anywhere, and a missing one is tested as an empty text.
bool is_school_payment_type(std::optional<std::string_view> type_id, std::optional<std::string_view> type_name) {
    const auto& r = rules();
    return holds(r.school_ids, text::to_lower(type_id.value_or(""))) ||
           contains_any(text::to_lower(type_name.value_or("")), r.school_name_parts);
}

namespace {
// The first bucket in table order that matches by id or by name wins, so a name match in an
// earlier bucket beats an id match in a later one. The view returned points into the kept rules or
// to a literal, so it outlives the transaction.
template <class Doc>
std::string_view bucket_of(const Doc& transaction) {
    const std::string id = text::to_lower(common::text_of(transaction, "paymentTypeId"));
    const std::string name = text::to_lower(common::text_of(transaction, "paymentType"));
    for (const auto& b : rules().buckets)
        if (holds(b.type_ids, id) || contains_any(name, b.name_parts)) return b.name;
    return "other";
}
}  // namespace

std::string_view payment_bucket(const boost::json::object& transaction) { return bucket_of(transaction); }
std::string_view payment_bucket(const json::doc::Object& transaction) { return bucket_of(transaction); }

namespace {

// The bucket outside the term balance that a transaction's payment type falls in; none for one
// that counts toward the term.
template <class Doc>
const Bucket* outside_bucket_of(const Doc& transaction) {
    const std::string id = text::to_lower(common::text_of(transaction, "paymentTypeId"));
    const std::string name = text::to_lower(common::text_of(transaction, "paymentType"));
    // Searches the outside buckets alone and does not ask bucket_of. A type that matches both an
    // ordinary bucket and an outside one is therefore left out of the term balance, even when
    // payment_bucket reports the ordinary one.
    for (const auto& b : rules().outside_term_balance)
        if (holds(b.type_ids, id) || contains_any(name, b.name_parts)) return &b;
    return nullptr;
}

// The fee type is compared as stored, with no change of case, unlike the payment types.
template <class Doc>
bool invoice_counts(const Doc& invoice) {
    return !holds(rules().fee_types_outside, common::text_of(invoice, "feeType"));
}

}  // namespace

bool school_payment_counts_for_term_balance(const boost::json::object& transaction) {
    return outside_bucket_of(transaction) == nullptr;
}
bool school_payment_counts_for_term_balance(const json::doc::Object& transaction) {
    return outside_bucket_of(transaction) == nullptr;
}

bool invoice_counts_for_term_balance(const boost::json::object& invoice) { return invoice_counts(invoice); }
bool invoice_counts_for_term_balance(const json::doc::Object& invoice) { return invoice_counts(invoice); }

namespace {
// A payment that counts toward the term can pay any invoice that does too. One from an outside
// bucket pays only invoices of the fee types its bucket lists, and those may be invoices that stay
// out of the balance.
template <class Doc>
bool pays(const boost::json::object& transaction, const Doc& invoice) {
    const auto* own = outside_bucket_of(transaction);
    if (!own) return invoice_counts_for_term_balance(invoice);
    return holds(own->invoice_fee_types, common::text_of(invoice, "feeType"));
}
}  // namespace

bool payment_pays_invoice(const boost::json::object& transaction, const boost::json::object& invoice) {
    return pays(transaction, invoice);
}
bool payment_pays_invoice(const boost::json::object& transaction, const json::doc::Object& invoice) {
    return pays(transaction, invoice);
}

// ---- which term a record belongs to ---------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Years a term's text names: in a label every run of exactly four digits from 1900 to 2199;
// in an id only a leading "YYYY-" (the default terms' ids), since calendar ids are hexadecimal.
void label_years(std::string_view s, std::vector<int64_t>& out) {
    // "2024/2025" gives both years, "Term 1" gives none.
    for (size_t i = 0; i < s.size();) {
        if (!is_digit(s[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && is_digit(s[j])) ++j;
        if (j - i == 4) {
            int64_t y = std::stoll(std::string(s.substr(i, 4)));
            if (y >= 1900 && y <= 2199) out.push_back(y);
        }
        // Jumps past the whole run, so "20251" is not read again from its second digit, where four
        // digits would remain.
        i = j;
    }
}

// "2025-T1" gives 2025, while "2025" alone and "cal-0-5" give nothing. The limits of 1900 and 2199
// used for labels are not applied here.
void id_years(std::string_view s, std::vector<int64_t>& out) {
    if (s.size() > 4 && s[4] == '-' && std::all_of(s.begin(), s.begin() + 4, is_digit))
        out.push_back(std::stoll(std::string(s.substr(0, 4))));
}

// The calendar years of a term's first and last moment, equal when it stays within one year. A
// term from November 2025 to February 2026 accepts either year.
struct TermYears {
    int64_t first, last;
    bool holds(int64_t y) const { return y == first || y == last; }
    bool any_of(const std::vector<int64_t>& ys) const {
        return std::any_of(ys.begin(), ys.end(), [&](int64_t y) { return holds(y); });
    }
};

TermYears years_of(const SchoolTerm& t) {
    return {store_util::utc_date_of_ms(t.startMs).year, store_util::utc_date_of_ms(t.endMs).year};
}

// The years a record's term id and label name; empty when they name none.
std::vector<int64_t> named_years(std::optional<std::string_view> id, std::optional<std::string_view> label) {
    std::vector<int64_t> ys;
    if (id) id_years(*id, ys);
    if (label) label_years(*label, ys);
    return ys;
}

// A record that names no year is not in conflict, and one matching year is enough: "2024/2025"
// does not conflict with a term in 2025.
bool names_other_year(const std::vector<int64_t>& named, const TermYears& years) {
    return !named.empty() && !years.any_of(named);
}

// The part of the term's id after its last "-"; empty when there is none.
std::string_view id_suffix(std::string_view id) {
    // "2025-T1" gives "T1".
    size_t dash = id.rfind('-');
    return dash == std::string_view::npos ? std::string_view() : id.substr(dash + 1);
}

// An empty tail matches nothing, so a term whose id has no dash cannot be matched by its suffix.
// Otherwise it would match every id.
bool ends_with(std::string_view s, std::string_view tail) {
    return !tail.empty() && s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A label that names no year ("Term 3 fees") is of the year it was paid in, when that is known.
bool label_names_term(std::string_view label, const SchoolTerm& term, const TermYears& years,
                      std::optional<int64_t> paid_at) {
    // For term "2025-T3", the label "Term 3 fees" paid in 2025 takes the year 2025 and passes the
    // year check. Neither full label is found in it, but the suffix "t3" gives the digit 3, and
    // "term 3" is in the lower-case label.
    std::vector<int64_t> ys;
    label_years(label, ys);
    if (ys.empty() && paid_at) ys.push_back(store_util::utc_date_of_ms(*paid_at).year);
    if (!ys.empty() && !years.any_of(ys)) return false;
    if (label.find(term.shortLabel) != label.npos || label.find(term.label) != label.npos) return true;
    const std::string suffix = text::to_lower(id_suffix(term.id));
    size_t digit = suffix.find_first_of("0123456789");
    // A suffix without a digit cannot number a term, so only the full labels above could have
    // matched.
    if (digit == std::string::npos) return false;
    const std::string lower = text::to_lower(label);
    return lower.find(suffix) != lower.npos || lower.find("term " + suffix.substr(digit)) != lower.npos;
}

bool within(int64_t t, const SchoolTerm& term) { return term.startMs <= t && t <= term.endMs; }

// A full time text, else a calendar date at 00:00 UTC.
std::optional<int64_t> date_or_time(std::string_view text) {
    if (auto t = store_util::parse_iso_ms(text)) return t;
    if (auto d = parse_ymd(text)) return start_of(*d);
    return std::nullopt;
}

// The order of the tests is the rule: a year that conflicts rules the payment out at once, then
// the id, the label and the payment date are tried. A payment made in April and labelled for the
// May term thus belongs to the later term when that one is asked about.
template <class Doc>
bool tx_in_term(const Doc& tx, const SchoolTerm& term) {
    const auto years = years_of(term);
    const auto id = common::opt_text_of(tx, "schoolTermId");
    const auto label = common::opt_text_of(tx, "schoolTermLabel");
    if (names_other_year(named_years(id, label), years)) return false;
    if (id) {
        if (*id == term.id) return true;
        std::vector<int64_t> ys;
        id_years(*id, ys);
        // An id of another form still counts when its year and its ending agree: "2025-A-T1" is
        // taken for the term "2025-T1".
        if (years.any_of(ys) && ends_with(*id, id_suffix(term.id))) return true;
    }
    std::optional<int64_t> paid_at;
    // An unreadable time and one of exactly 0 are both treated as no payment date.
    if (auto created = common::opt_text_of(tx, "createdAt"))
        if (auto t = store_util::parse_iso_ms(*created); t && *t != 0) paid_at = t;
    if (label && label_names_term(*label, term, years, paid_at)) return true;
    if (paid_at) return within(*paid_at, term);
    // With no date and no matching id or label, a payment marked as a school payment is accepted
    // for whichever term is asked about, provided the years it names do not conflict.
    return common::is_true(tx, "isSchoolPayment");
}

// Stricter than the test for payments: the label itself must name one of the term's years and
// contain its short or full label. "Term 3" alone does not place an invoice, whatever its dates
// are.
bool label_names_invoice_term(std::string_view label, const SchoolTerm& term, const TermYears& years) {
    std::vector<int64_t> ys;
    label_years(label, ys);
    return years.any_of(ys) && (label.find(term.shortLabel) != label.npos || label.find(term.label) != label.npos);
}

// The keys whose dates place an invoice in a term, in the order they are tried.
constexpr std::string_view kInvoiceDates[] = {"dueDate", "createdAt"};

// A date is enough to place an invoice, and either one will do: a due date outside the term does
// not stop the creation date from being tried. Unlike a payment, an invoice with no match at all
// belongs to no term.
template <class Doc>
bool inv_in_term(const Doc& inv, const SchoolTerm& term) {
    const auto years = years_of(term);
    const auto id = common::opt_text_of(inv, "termId");
    const auto label = common::opt_text_of(inv, "termLabel");
    if (names_other_year(named_years(id, label), years)) return false;
    if (id && *id == term.id) return true;
    if (label && label_names_invoice_term(*label, term, years)) return true;
    for (std::string_view key : kInvoiceDates)
        if (auto text = common::opt_text_of(inv, key))
            if (auto t = date_or_time(*text); t && within(*t, term)) return true;
    return false;
}

// The terms of the structure that begin in the year, in order (the thread keeps the last few).
const std::vector<SchoolTerm>& default_terms_of_year(std::string_view structure, int64_t year) {
    struct Kept {
        std::string structure;
        int64_t year;
        std::vector<SchoolTerm> terms;
    };
    // Each thread has its own list, so no lock is needed. The reference returned points into it
    // and lasts only until the next call that adds an entry, which may drop or move the others.
    thread_local std::vector<Kept> t_kept;
    for (const auto& kept : t_kept)
        if (kept.year == year && kept.structure == structure) return kept.terms;
    // At most eight entries are kept, and the one added first makes room.
    if (t_kept.size() == 8) t_kept.erase(t_kept.begin());
    Kept made{std::string(structure), year, {}};
    // Asks for the term at the start of each month and keeps it when its id changes. January to
    // April all give T1, so the twelve months leave three terms, or two for semesters.
    for (int64_t month = 1; month <= 12; ++month) {
        auto t = default_term_for_structure(structure, store_util::date_start_ms(year, month, 1));
        if (made.terms.empty() || made.terms.back().id != t.id) made.terms.push_back(std::move(t));
    }
    return t_kept.emplace_back(std::move(made)).terms;
}

// Tells whether a transaction could belong to one of the structure's default terms starting at
// from_ms or later. True means only that it may; false means no such term can claim it by date, id
// or label. With from_ms at 1 May 2025, a payment of 20 April labelled "Term 2 2025" gives true
// and one labelled "Term 1 2025" gives false.
template <class Doc>
bool tx_may_be_in_term_from(const Doc& tx, std::string_view structure, int64_t from_ms) {
    std::optional<int64_t> paid_at;
    if (auto created = common::opt_text_of(tx, "createdAt"))
        if (auto t = store_util::parse_iso_ms(*created); t && *t != 0) paid_at = t;
    // Undated, it is of every term its label names (or of any, by isSchoolPayment); paid since, by its date.
    if (!paid_at || *paid_at >= from_ms) return true;
    const int64_t from_year = store_util::utc_date_of_ms(from_ms).year;
    // Otherwise only a term its id or label names can hold it: one of a year they name.
    auto named_term = [&](const std::vector<int64_t>& years, auto&& names) {
        for (int64_t y : years) {
            // The terms of an earlier year all begin before from_ms, so they need not be built.
            if (y < from_year) continue;
            for (const auto& term : default_terms_of_year(structure, y))
                if (term.startMs >= from_ms && names(term)) return true;
        }
        return false;
    };
    if (auto id = common::opt_text_of(tx, "schoolTermId")) {
        std::vector<int64_t> ys;
        id_years(*id, ys);
        if (named_term(ys, [&](const SchoolTerm& term) { return *id == term.id || ends_with(*id, id_suffix(term.id)); }))
            return true;
    }
    if (auto label = common::opt_text_of(tx, "schoolTermLabel")) {
        std::vector<int64_t> ys;
        label_years(*label, ys);
        if (ys.empty()) ys.push_back(store_util::utc_date_of_ms(*paid_at).year);
        if (named_term(ys, [&](const SchoolTerm& term) {
                return label_names_term(*label, term, years_of(term), paid_at);
            }))
            return true;
    }
    return false;
}

}  // namespace

bool transaction_in_term(const boost::json::object& tx, const SchoolTerm& term) { return tx_in_term(tx, term); }
bool transaction_may_be_in_term_from(const json::doc::Object& tx, std::string_view structure, int64_t from_ms) {
    return tx_may_be_in_term_from(tx, structure, from_ms);
}
bool transaction_in_term(const json::doc::Object& tx, const SchoolTerm& term) { return tx_in_term(tx, term); }
bool invoice_in_term(const boost::json::object& inv, const SchoolTerm& term) { return inv_in_term(inv, term); }
bool invoice_in_term(const json::doc::Object& inv, const SchoolTerm& term) { return inv_in_term(inv, term); }

// Gives positions in docs, ascending and without repeats, so that a caller need not test every
// invoice. The result may include too many: an invoice dated in the term whose label names another
// year is among them, and invoice_in_term must still decide.
std::vector<size_t> invoices_maybe_in_term(const json::doc::List& docs, const SchoolTerm& term) {
    // What inv_in_term finds a term's invoice by: its term id, its label, or a date within the term.
    std::vector<size_t> out = docs.where("termId", term.id);
    const auto years = years_of(term);
    // Tests the label texts and then looks up the invoices that carry a matching one, instead of
    // reading the label of each invoice.
    for (const auto& [label, n] : docs.values_of("termLabel", json::doc::as_text))
        if (label_names_invoice_term(label, term, years)) {
            const auto at = docs.where("termLabel", label, json::doc::as_text);
            out.insert(out.end(), at.begin(), at.end());
        }
    // Uses the same date keys as inv_in_term. A key added to one and not the other would make this
    // miss invoices.
    const auto dated = store_util::dated_within(docs, {kInvoiceDates[0], kInvoiceDates[1]}, term.startMs, term.endMs, true);
    out.insert(out.end(), dated.begin(), dated.end());
    // An invoice can be found by its id, its label and its dates at once. The sort must come
    // first, because unique removes only equal neighbours.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ---- a student's fee balance for a term ---------------------------------------------------------

namespace {

// Expects feesPerTerm and paidThisTerm to be set already. Fees of 300 with 200 paid give 67
// percent and 100 remaining; with 450 paid they give 100 percent and 0. Without fees the share is
// 0, which avoids a division by zero.
void finish_figures(StudentTermFeeBalance& b) {
    const double share = b.feesPerTerm > 0 ? b.paidThisTerm / b.feesPerTerm * 100 : 0;
    b.percentPaid = share >= 100 ? 100 : std::llround(share);  // capped before rounding: no overflow
    b.remainingBalance = std::max(b.feesPerTerm - b.paidThisTerm, 0.0);
    b.hasClassFees = b.feesPerTerm > 0;
}

// Fills in only what names the term and the student. The caller sets the fees and the paid sum and
// then calls finish_figures.
StudentTermFeeBalance start_balance(const SchoolTerm& term, const BalanceLabels& labels, bool from_invoices) {
    StudentTermFeeBalance b;
    b.termId = term.id;
    b.termLabel = term.label;
    b.termShortLabel = term.shortLabel;
    b.className = labels.className;
    b.studentName = labels.studentName;
    b.studentNumber = labels.studentNumber;
    b.fromInvoices = from_invoices;
    return b;
}

// A missing amount, or one that is not a number, adds nothing to a sum.
double amount_of(const json::doc::Object& doc, std::string_view key) {
    return common::number_of(doc, key).value_or(0);
}

// A studentId that cannot be read as an id belongs to no student, so the record is left out.
bool is_students(const json::doc::Object& doc, std::string_view student_id) {
    const auto v = doc.if_contains("studentId");
    if (!v) return false;
    auto id = db::ids::value_as_id(*v);
    return id && *id == student_id;
}

// The year an invoice without a term year falls in: its due date's, else its creation's.
std::optional<int64_t> dated_year(const json::doc::Object& inv) {
    // A due date that is missing or unreadable lets the creation date decide.
    for (std::string_view key : {"dueDate", "createdAt"})
        if (auto text = common::opt_text_of(inv, key))
            if (auto t = date_or_time(*text)) return store_util::utc_date_of_ms(*t).year;
    return std::nullopt;
}

// Years named in the term id or label win over the dates. An invoice that names no year and has no
// readable date is accepted for any year.
bool of_terms_year(const json::doc::Object& inv, const TermYears& years) {
    auto named = named_years(common::opt_text_of(inv, "termId"), common::opt_text_of(inv, "termLabel"));
    if (!named.empty()) return years.any_of(named);
    auto y = dated_year(inv);
    return !y || years.holds(*y);
}

}  // namespace

// The class name and the student's name and number are left out when unknown, not written as null.
boost::json::object StudentTermFeeBalance::to_json() const {
    boost::json::object o;
    o["termId"] = termId;
    o["termLabel"] = termLabel;
    o["termShortLabel"] = termShortLabel;
    o["feesPerTerm"] = feesPerTerm;
    o["paidThisTerm"] = paidThisTerm;
    o["remainingBalance"] = remainingBalance;
    o["percentPaid"] = percentPaid;
    if (className) o["className"] = *className;
    if (studentName) o["studentName"] = *studentName;
    if (studentNumber) o["studentNumber"] = *studentNumber;
    o["hasClassFees"] = hasClassFees;
    o["fromInvoices"] = fromInvoices;
    return o;
}

ByStudent group_by_student(const json::doc::List& docs, const std::vector<size_t>& positions, std::string_view org) {
    ByStudent out;
    for (size_t i : positions) {
        const auto d = docs[i].if_object();
        // The positions may point at rows of several organisations, so the owner is checked here.
        // Rows without a readable student id are skipped, and a student's rows keep the order of
        // the positions.
        if (!d || !db::ids::org_id_matches(*d, org)) continue;
        const auto sid = d->if_contains("studentId");
        if (!sid) continue;
        if (auto id = db::ids::value_as_id(*sid)) out[*id].push_back(*d);
    }
    return out;
}

StudentTermFeeBalance compute_term_fee_balance(const std::vector<json::doc::Object>& transactions,
                                               std::string_view student_id, const std::optional<SchoolTerm>& term,
                                               double fees_per_term, double additional_payment,
                                               std::optional<std::string_view> exclude_tx_id,
                                               const BalanceLabels& labels, const common::SchoolCurrency& currency) {
    // Without a term, the three-term year's term at the present moment is used, whatever structure
    // the school has set.
    const SchoolTerm t = term ? *term : default_term_for_structure("terms", now_ms_pub());
    double paid = 0;
    for (const auto& tx : transactions) {
        if (!common::is_true(tx, "isSchoolPayment") || !is_students(tx, student_id)) continue;
        // Leaves one transaction out of the sum. A payment that is already stored and is also
        // passed as additional_payment would otherwise be counted twice.
        if (exclude_tx_id) {
            const auto id = tx.if_contains("_id");
            auto own = id ? db::ids::value_as_id(*id) : std::nullopt;
            if (own && *own == *exclude_tx_id) continue;
        }
        if (!school_payment_counts_for_term_balance(tx) || !transaction_in_term(tx, t)) continue;
        // The sign of the stored amount is dropped and the type decides the direction, so a refund
        // stored as 50 or as -50 takes 50 off. Amounts are converted before they are added, since
        // payments may be in different currencies.
        double magnitude = currency.convert(std::abs(amount_of(tx, "amount")), common::payment_currency_of(tx));
        auto type = common::text_of(tx, "type");
        paid += type == "withdrawal" || type == "refund" ? -magnitude : magnitude;
    }
    auto b = start_balance(t, labels, false);
    b.feesPerTerm = std::max(fees_per_term, 0.0);
    // The stored sum is raised to zero before the additional payment is added. With 30 more
    // refunded than paid and an additional 100, the student has paid 100 and not 70.
    b.paidThisTerm = std::max(additional_payment, 0.0) + std::max(paid, 0.0);
    finish_figures(b);
    return b;
}

std::optional<StudentTermFeeBalance> balance_from_invoices(const std::vector<json::doc::Object>& invoices,
                                                           std::string_view student_id, const SchoolTerm& term,
                                                           double additional_payment, const BalanceLabels& labels) {
    // Both passes look through the same list here. The other overload lets a caller pass a short
    // list first and the full one only on demand.
    return balance_from_invoices(invoices, [&] { return invoices; }, student_id, term, additional_payment, labels);
}

std::optional<StudentTermFeeBalance> balance_from_invoices(
    const std::vector<json::doc::Object>& term_candidates, const std::function<std::vector<json::doc::Object>()>& all,
    std::string_view student_id, const SchoolTerm& term, double additional_payment, const BalanceLabels& labels) {
    std::vector<json::doc::Object> chosen;
    // First pass: the student's invoices of the term itself. An invoice without a status is
    // accepted here, since only "cancelled" is refused.
    for (const auto& inv : term_candidates)
        if (is_students(inv, student_id) && invoice_counts_for_term_balance(inv) &&
            common::text_of(inv, "status") != "cancelled" && invoice_in_term(inv, term))
            chosen.push_back(inv);
    // Only when the term has none are the invoices of its year used, and only then is all()
    // called, so a costly full read is avoided in the usual case. This pass wants one of the four
    // listed statuses, so an invoice without a status is not taken.
    if (chosen.empty()) {
        const auto years = years_of(term);
        for (const auto& inv : all()) {
            auto status = common::opt_text_of(inv, "status");
            bool open_or_paid = status && (*status == "paid" || *status == "pending" || *status == "partial" ||
                                           *status == "overdue");
            if (open_or_paid && is_students(inv, student_id) && invoice_counts_for_term_balance(inv) &&
                of_terms_year(inv, years))
                chosen.push_back(inv);
        }
    }
    // No result means that the student has no invoice to go by, which a caller can tell apart from
    // a balance with nothing left to pay.
    if (chosen.empty()) return std::nullopt;
    double fees = 0, paid = 0;
    for (const auto& inv : chosen) {
        fees += amount_of(inv, "amount");
        paid += amount_of(inv, "paidAmount");
    }
    auto b = start_balance(term, labels, true);
    b.feesPerTerm = fees;
    // Here the payments recorded on the invoices and the additional one are added first and only
    // the total is raised to zero, unlike in compute_term_fee_balance.
    b.paidThisTerm = std::max(std::max(additional_payment, 0.0) + paid, 0.0);
    finish_figures(b);
    return b;
}

namespace {
// Lets the boost overloads below share the calculation written for json::doc objects. The pointers
// are followed without a test, so none may be null.
std::vector<json::doc::Object> read_in_place(const std::vector<const boost::json::object*>& docs) {
    std::vector<json::doc::Object> out;
    out.reserve(docs.size());
    for (const auto* d : docs) out.push_back(json::doc::Object::of(*d));
    return out;
}
}  // namespace

StudentTermFeeBalance compute_term_fee_balance(const std::vector<const boost::json::object*>& transactions,
                                               std::string_view student_id, const std::optional<SchoolTerm>& term,
                                               double fees_per_term, double additional_payment,
                                               std::optional<std::string_view> exclude_tx_id,
                                               const BalanceLabels& labels, const common::SchoolCurrency& currency) {
    return compute_term_fee_balance(read_in_place(transactions), student_id, term, fees_per_term, additional_payment,
                                    exclude_tx_id, labels, currency);
}

std::optional<StudentTermFeeBalance> balance_from_invoices(const std::vector<const boost::json::object*>& invoices,
                                                           std::string_view student_id, const SchoolTerm& term,
                                                           double additional_payment, const BalanceLabels& labels) {
    return balance_from_invoices(read_in_place(invoices), student_id, term, additional_payment, labels);
}

}  // namespace school::school_term
