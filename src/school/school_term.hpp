#pragma once
// The academic term a moment belongs to: from the school's own calendar in its settings
// document when that yields a term, else the fixed default terms of its term structure.
// Everything here is pure: the time is an argument, nothing is stored or cached.
//
// Term ids carry their year: a default term is "2026-T1", a calendar term its entry's
// `_id` or "cal-<index>-<startMs>". A calendar term's `shortLabel` may lack the year
// ("Term 1" for "Term 1 2026"), so never match a stored record to a term by the short
// label alone: that would take last year's Term 1 for this year's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace school::school_term {

struct SchoolTerm {
    std::string id;
    std::string label;
    std::string shortLabel;
    int64_t startMs = 0;  // 00:00:00.000 UTC of the first day
    int64_t endMs = 0;    // 23:59:59.999 UTC of the last day
};

struct YearMonthDay {
    int64_t year;
    int64_t month;
    int64_t day;
};

// The clock in milliseconds since the epoch; 0 before the epoch.
int64_t now_ms_pub();

// A calendar date "YYYY-MM-DD": trimmed, at most its first 10 bytes read, three signed
// decimal parts split at "-", month 1..12, day 1..31 (a day past the month's end runs on
// into the next month). "2026-1-5" reads; "2026-13-01" and "2026-01" do not.
std::optional<YearMonthDay> parse_ymd(std::string_view text);

// The current term of a school: `settings` is its settings document (nullptr for none).
// A calendar entry with a name but an unreadable date discards the whole calendar.
SchoolTerm resolve_school_term(const boost::json::object* settings, int64_t now_ms);

// The default term holding `now_ms` for "semesters", "trimesters" or (any other name)
// three terms a year.
SchoolTerm default_term_for_structure(std::string_view structure, int64_t now_ms);

// {id, label, shortLabel, startMs, endMs, startDate, endDate}, the dates as UTC "YYYY-MM-DD".
boost::json::object term_to_json(const SchoolTerm& term);

// ---- school payments at the cashier ---------------------------------------------------------

// A payment type of school fees: the id "transport", "uniform-fee" or "tuition-fees", or a
// name holding tuition, transport, uniform, school fee, registration, examination, hostel or
// library (both compared in lower case).
bool is_school_payment_type(std::optional<std::string_view> payment_type_id,
                            std::optional<std::string_view> payment_type);
// Whether a cashier transaction belongs to the term: by its stamped `schoolTermId`, then its
// `schoolTermLabel`, then its `createdAt` inside the term, else its `isSchoolPayment` flag.
// A stamp of another year never matches ("2025-T1" is not 2026's Term 1).
bool transaction_in_term(const boost::json::object& transaction, const SchoolTerm& term);

}  // namespace school::school_term
