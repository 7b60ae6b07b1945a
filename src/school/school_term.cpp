#include "school/school_term.hpp"

#include <vector>

#include "json/text.hpp"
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
    if (i == s.size()) return std::nullopt;
    uint64_t v = 0;
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(s[i] - '0');
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int64_t start_of(const YearMonthDay& d) { return store_util::date_start_ms(d.year, d.month, d.day); }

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
    std::vector<std::string_view> out;
    size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t n = text::decode_utf8(s, i, cp);
        bool blank = n > 0 && text::is_white_space(cp);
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
    size_t i = 0;
    for (size_t seen = 0; i < s.size() && seen < count; ++seen) {
        char32_t cp = 0;
        size_t n = text::decode_utf8(s, i, cp);
        i += n == 0 ? 1 : n;
    }
    return s.substr(0, i);
}

std::string short_label(std::string_view name) {
    auto w = words(name);
    if (w.size() >= 2) return std::string(w[0]) + " " + std::string(w[1]);
    return std::string(first_code_points(name, 12));
}

std::string_view text_or_empty(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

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
        const auto& e = entry ? *entry : kEmpty;
        std::string_view name = text::trim(text_or_empty(e, "name"));
        if (name.empty()) continue;
        const auto* start_v = e.if_contains("startDate");
        const auto* end_v = e.if_contains("endDate");
        std::optional<YearMonthDay> start, end;
        if (start_v && start_v->is_string()) start = parse_ymd(start_v->get_string());
        if (!start) return std::nullopt;
        if (end_v && end_v->is_string()) end = parse_ymd(end_v->get_string());
        if (!end) return std::nullopt;
        int64_t start_ms = start_of(*start);
        int64_t end_ms = start_of(*end) + kDayMs - 1;
        if (end_ms < start_ms) continue;
        CalendarTerm t;
        std::string_view id = text_or_empty(e, "_id");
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

SchoolTerm choose(std::vector<CalendarTerm>& terms, int64_t now) {
    for (auto& t : terms)
        if (t.term.startMs <= now && now <= t.term.endMs) return t.term;
    for (auto& t : terms)
        if (t.is_current) return t.term;
    const CalendarTerm* ahead = nullptr;
    for (const auto& t : terms)
        if (t.term.startMs > now && (!ahead || t.term.startMs < ahead->term.startMs)) ahead = &t;
    if (ahead) return ahead->term;
    const CalendarTerm* latest = &terms.front();
    for (const auto& t : terms)
        if (t.term.endMs >= latest->term.endMs) latest = &t;
    return latest->term;
}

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
        if (is_continuation(static_cast<unsigned char>(s[10]))) return std::nullopt;
        s = s.substr(0, 10);
    }
    std::string_view parts[3];
    size_t found = 0, pos = 0;
    while (found < 3) {
        size_t dash = s.find('-', pos);
        parts[found++] = s.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
        if (dash == std::string_view::npos) break;
        pos = dash + 1;
    }
    if (found < 3) return std::nullopt;
    auto y = parse_i64(parts[0]), m = parse_i64(parts[1]), d = parse_i64(parts[2]);
    if (!y || !m || !d) return std::nullopt;
    if (*m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    return YearMonthDay{*y, *m, *d};
}

SchoolTerm resolve_school_term(const boost::json::object* settings, int64_t now_ms) {
    if (!settings) return default_term_for_structure("terms", now_ms);
    if (const auto* cal = settings->if_contains("academicCalendar"); cal && cal->is_array() && !cal->get_array().empty()) {
        auto terms = term_from_calendar(cal->get_array());
        if (terms && !terms->empty()) return choose(*terms, now_ms);
    }
    const auto* structure = settings->if_contains("termStructure");
    return default_term_for_structure(structure && structure->is_string() ? std::string_view(structure->get_string())
                                                                          : std::string_view("terms"),
                                      now_ms);
}

SchoolTerm default_term_for_structure(std::string_view structure, int64_t now_ms) {
    auto date = store_util::utc_date_of_ms(now_ms);
    const int64_t y = date.year, m = date.month;
    const std::string ys = std::to_string(y);
    if (structure == "semesters") {
        if (m <= 6) return make_term(ys + "-S1", "Semester 1 \u00b7 Jan\u2013Jun " + ys, "S1 " + ys, y, 1, 7);
        return make_term(ys + "-S2", "Semester 2 \u00b7 Jul\u2013Dec " + ys, "S2 " + ys, y, 7, 13);
    }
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
    o["endDate"] = date_text(term.endMs);
    return o;
}

// ---- school payments at the cashier ---------------------------------------------------------

bool is_school_payment_type(std::optional<std::string_view> payment_type_id,
                            std::optional<std::string_view> payment_type) {
    const std::string id = text::to_lower(payment_type_id.value_or(""));
    if (id == "transport" || id == "uniform-fee" || id == "tuition-fees") return true;
    const std::string name = text::to_lower(payment_type.value_or(""));
    for (std::string_view word :
         {"tuition", "transport", "uniform", "school fee", "registration", "examination", "hostel", "library"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

bool transaction_in_term(const boost::json::object& transaction, const SchoolTerm& term) {
    auto text_at = [&](std::string_view key) -> std::optional<std::string_view> {
        const auto* v = transaction.if_contains(key);
        if (!v || !v->is_string()) return std::nullopt;
        return std::string_view(v->get_string());
    };
    if (auto id = text_at("schoolTermId"); id && *id == term.id) return true;
    if (auto stamped = text_at("schoolTermLabel")) {
        const std::string label = text::to_lower(*stamped);
        auto holds = [&](std::string_view part) { return !part.empty() && label.find(part) != std::string::npos; };
        if (holds(text::to_lower(term.label))) return true;
        // A short label or a term number ("T1 2026", "term 1") names this term only beside its year.
        if (holds(std::to_string(store_util::utc_date_of_ms(term.startMs).year))) {
            if (holds(text::to_lower(term.shortLabel))) return true;
            const auto dash = term.id.rfind('-');
            const std::string suffix = dash == std::string::npos ? "" : text::to_lower(term.id.substr(dash + 1));
            if (const auto digit = suffix.find_first_of("0123456789"); digit != std::string::npos)
                if (holds(suffix) || holds("term " + suffix.substr(digit))) return true;
        }
    }
    if (auto created = text_at("createdAt")) {
        auto ms = store_util::parse_iso_ms(*created);
        if (ms && *ms != 0) return term.startMs <= *ms && *ms <= term.endMs;
    }
    const auto* flag = transaction.if_contains("isSchoolPayment");
    return flag && flag->is_bool() && flag->get_bool();
}

}  // namespace school::school_term
