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
// The current time text.
std::string iso_now();
// The time text of a time value (whole seconds truncated toward zero, then UTC).
std::string ms_to_iso(int64_t ms);
// Reads year, month, day, hour, minute, second at fixed positions of the first 19 bytes
// (separators and anything after them ignored, no range checks, taken as UTC); none when
// the text is shorter or a field is not a signed decimal number.
std::optional<int64_t> parse_iso_ms(std::string_view text);
// Days from 0000-03-01 in the proleptic Gregorian calendar (months and days out of range carry over).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

}  // namespace store_util
