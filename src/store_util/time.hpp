#pragma once
// Time values (milliseconds since 1970-01-01T00:00:00Z) and the one time text of the
// system: year-month-dayThour:minute:second.000Z, milliseconds never written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace store_util {

// The clock in whole milliseconds since the epoch; 0 before the epoch.
int64_t now_ms();
// For tests of machines whose clocks differ: this thread's clock runs `ms` apart from the
// machine's (0 puts it back).
void set_thread_clock_offset_ms(int64_t ms);
// The current time text.
std::string iso_now();
// The time text of a time value (whole seconds truncated toward zero, then UTC).
std::string ms_to_iso(int64_t ms);
// Reads year, month, day, hour, minute, second at fixed positions of the first 19 bytes
// (separators and anything after them ignored, no range checks, taken as UTC); none when
// the text is shorter or a field is not a signed decimal number.
std::optional<int64_t> parse_iso_ms(std::string_view text);
// A period given as two optional time texts: from the start instant (to the second) through
// the last millisecond of the end instant's UTC day. A side that is missing or that
// parse_iso_ms cannot read (a bare date) is unbounded.
struct DayRange {
    std::optional<int64_t> from_ms;
    std::optional<int64_t> to_ms;
    // A time text inside both bounds; a text that does not read as a time, or reads as exactly
    // 0, is kept: the range removes only what it can date.
    bool keeps(std::string_view time_text) const;
};
DayRange day_range(std::optional<std::string_view> start, std::optional<std::string_view> end);

// How an index of times finds a text (a fold of json::doc::List): a text parse_iso_ms reads by its
// first ten bytes (the day it begins with), any other by "?" and its first ten bytes. So the
// texts that begin with a day are found exactly, and those that read as no time apart.
std::optional<std::string_view> day_of_time(std::string_view text, std::string& scratch);
// Whether the texts an index of times finds by `day` (day_of_time's) may read as a time within
// [from_ms, to_ms]: as parse_iso_ms reads them (the hour, minute and second fields after the day
// anything from -9 to 99), and with `dates` those it does not read as the calendar date they begin
// with ("YYYY-MM-DD", its first millisecond). A day other than "dddd-dd-dd" in ASCII digits may
// read as anything, so it may.
bool day_may_hold(std::string_view day, int64_t from_ms, int64_t to_ms, bool dates);

// Days from 0000-03-01 in the proleptic Gregorian calendar (months and days out of range carry over).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

// A UTC calendar date of the proleptic Gregorian calendar.
struct CivilDate {
    int64_t year;
    int64_t month;  // 1..12
    int64_t day;    // 1..31
};
// The UTC date that holds the time value (floored to its day, so -1 ms is 1969-12-31).
CivilDate utc_date_of_ms(int64_t ms);
// The first millisecond (00:00:00.000 UTC) of a date; months and days out of range carry over.
int64_t date_start_ms(int64_t year, int64_t month, int64_t day);

// The machine's own calendar (its time zone, in which the window's pages read dates): the month
// that holds a time value as "yyyy-mm", and the first millisecond of that month.
std::string local_month_key(int64_t ms);
int64_t local_month_start_ms(int64_t ms);
// local_month_key for many times: a list in time order runs month by month, so the zone is
// asked once a month instead of once a time.
class LocalMonths {
public:
    const std::string& key(int64_t ms);

private:
    int64_t from_ = 1, to_ = 0;  // the last month met: [from_, to_)
    std::string key_;
};

}  // namespace store_util
