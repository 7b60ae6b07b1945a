/*
 * Converts between millisecond time values, time texts and calendar dates, and tests times against
 * ranges. UTC conversions go through a day count that starts at 0000-03-01, which days_from_civil
 * and civil_from_days turn from and to dates; 719468 is the count at 1970-01-01. Parsing accepts
 * fields out of range and lets them carry over, and the range test on indexed days allows for
 * that. The month functions at the end use the machine's time zone instead, through the C library.
 */
#include "store_util/time.hpp"

#include <chrono>
#include <ctime>

namespace store_util {
namespace {

// Rounds down where C++ division rounds toward zero: -1 over 86400 is -1, not 0, so times before
// 1970 fall on the right day.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Civil {
    int64_t y, m, d;
};

// The inverse of days_from_civil, counted from 1970-01-01.
Civil civil_from_days(int64_t z) {
    // The count runs in 400-year eras of 146097 days with years starting in March, so a leap day
    // comes last. Day 0 shifts to 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives
    // 1 January 1970.
    z += 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Zero-padded to `width` characters, a minus sign counting as one of them.
void append_padded(std::string& out, int64_t v, size_t width) {
    // Negating as unsigned keeps the smallest int64_t from overflowing. -5 at width 4 becomes
    // -005.
    std::string digits = std::to_string(v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    if (v < 0) {
        out.push_back('-');
        if (width) --width;
    }
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out.append(digits);
}

// A signed decimal field: an optional sign, then digits only.
std::optional<int64_t> field(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    // Reads s[0] at once, so s must not be empty; the callers pass slices of two or four bytes,
    // too short to overflow v.
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
}

}  // namespace

namespace {
thread_local int64_t g_clock_offset_ms = 0;
}  // namespace

void set_thread_clock_offset_ms(int64_t ms) { g_clock_offset_ms = ms; }

int64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count() +
              g_clock_offset_ms;
    return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

std::string iso_now() { return ms_to_iso(now_ms()); }

std::string ms_to_iso(int64_t ms) {
    int64_t s = ms / 1000;  // toward zero: -1 ms is second 0
    // Flooring keeps sod within 0 to 86399: -1500 ms is second -1, day -1, sod 86399, written
    // 1969-12-31T23:59:59.000Z.
    int64_t day = floor_div(s, 86400);
    int64_t sod = s - day * 86400;
    Civil c = civil_from_days(day);
    std::string out;
    out.reserve(24);
    append_padded(out, c.y, 4);
    out.push_back('-');
    append_padded(out, c.m, 2);
    out.push_back('-');
    append_padded(out, c.d, 2);
    out.push_back('T');
    append_padded(out, sod / 3600, 2);
    out.push_back(':');
    append_padded(out, sod / 60 % 60, 2);
    out.push_back(':');
    append_padded(out, sod % 60, 2);
    out.append(".000Z");
    return out;
}

std::optional<int64_t> parse_iso_ms(std::string_view t) {
    // Nineteen bytes reach the end of the seconds, so each slice below has its full length. Month
    // 13 of 2024 reads as January 2025.
    if (t.size() < 19) return std::nullopt;
    auto y = field(t.substr(0, 4)), mo = field(t.substr(5, 2)), d = field(t.substr(8, 2));
    auto h = field(t.substr(11, 2)), mi = field(t.substr(14, 2)), s = field(t.substr(17, 2));
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    return ((days_from_civil(*y, *mo, *d) - 719468) * 86400 + *h * 3600 + *mi * 60 + *s) * 1000;
}

// The result views either text or scratch, so both must outlive its use. A bare 2024-05-01 is too
// short for a time and gives ?2024-05-01.
std::optional<std::string_view> day_of_time(std::string_view text, std::string& scratch) {
    if (parse_iso_ms(text)) return text.substr(0, 10);
    scratch.assign("?").append(text.substr(0, 10));
    return scratch;
}

bool day_may_hold(std::string_view day, int64_t from_ms, int64_t to_ms, bool dates) {
    const bool time = !day.starts_with('?');
    if (!time) {
        if (!dates) return false;
        day.remove_prefix(1);
    }
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return true;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (day[i] < '0' || day[i] > '9') return true;
    // The eight positions are known to be digits here, so field returns a value for each slice.
    const int64_t start = date_start_ms(*field(day.substr(0, 4)), *field(day.substr(5, 2)), *field(day.substr(8, 2)));
    if (!time) return from_ms <= start && start <= to_ms;  // a calendar date reads as its first millisecond
    // The fields parse_iso_ms reads after the day add from -9:-9:-9 to 99:99:99.
    constexpr int64_t kLeast = -(9 * 3600 + 9 * 60 + 9) * int64_t{1000};
    constexpr int64_t kMost = (99 * 3600 + 99 * 60 + 99) * int64_t{1000};
    // kMost is a little over four days, so a day that begins four days before from_ms can still
    // match.
    return start + kLeast <= to_ms && start + kMost >= from_ms;
}

bool DayRange::keeps(std::string_view time_text) const {
    auto ms = parse_iso_ms(time_text);
    if (!ms || *ms == 0) return true;
    return (!from_ms || *ms >= *from_ms) && (!to_ms || *ms <= *to_ms);
}

DayRange day_range(std::optional<std::string_view> start, std::optional<std::string_view> end) {
    constexpr int64_t kDay = 86400000;
    DayRange r;
    if (start) r.from_ms = parse_iso_ms(*start);
    // An end of 2024-05-10T08:30:00 becomes 23:59:59.999 of that day.
    if (end)
        if (auto e = parse_iso_ms(*end)) r.to_ms = floor_div(*e, kDay) * kDay + kDay - 1;
    return r;
}

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    int64_t y = month < 3 ? year - 1 : year;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - 400 * era;
    int64_t m = month >= 3 ? month - 3 : month + 9;
    // The fraction gives the days before the month, counted from March: m 1 (April) gives 31, m 2
    // (May) gives 61.
    int64_t doy = (153 * m + 2) / 5 + day - 1;
    int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

CivilDate utc_date_of_ms(int64_t ms) {
    Civil c = civil_from_days(floor_div(ms, 86400000));
    return {c.y, c.m, c.d};
}

int64_t date_start_ms(int64_t year, int64_t month, int64_t day) {
    return (days_from_civil(year, month, day) - 719468) * 86400000;
}

namespace {

std::tm local_tm(int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(floor_div(ms, 1000));
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

}  // namespace

std::string local_month_key(int64_t ms) {
    const std::tm tm = local_tm(ms);
    std::string out;
    append_padded(out, int64_t{tm.tm_year} + 1900, 4);
    out.push_back('-');
    append_padded(out, int64_t{tm.tm_mon} + 1, 2);
    return out;
}

int64_t local_month_start_ms(int64_t ms) {
    std::tm tm = local_tm(ms);
    tm.tm_mday = 1;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;  // the zone's own offset on that day
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

// The initial bounds 1 and 0 form an empty range, so the first call fills the cache. The returned
// reference is to key_, whose text changes when a later call meets another month.
const std::string& LocalMonths::key(int64_t ms) {
    if (ms < from_ || ms >= to_) {
        from_ = local_month_start_ms(ms);
        // No month is longer than 31 days: 32 days on is in the next one.
        to_ = local_month_start_ms(from_ + 32 * int64_t{86'400'000});
        key_ = local_month_key(ms);
    }
    return key_;
}

}  // namespace store_util
