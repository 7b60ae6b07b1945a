#pragma once
// The school's home figures: head counts, fees at the till today and this term, today's
// attendance, open admissions and discipline cases, health and security records, students
// and classes per level, and six-month series of enrolment and fees. Read-only; it reads the
// other modules' collections directly, one pass over each.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::dashboard {

// Each class's own `educationLevel` text (none when it has no text), by class id.
using ClassLevels = std::unordered_map<std::string, std::optional<std::string_view>>;

// The level a student counts under: its own level text, else its class's, resolved with
// the fallback "primary" (so an unknown own level is "primary", whatever the class says).
template <class Doc>
std::string_view student_level(const Doc& student, const ClassLevels& classes);

// One month of the trends: "YYYY-MM" and "Jan".."Dec".
struct TrendMonth {
    std::string key;
    std::string_view label;
};
// The six calendar months ending with the given one, oldest first.
std::array<TrendMonth, 6> six_months_ending(int64_t year, int64_t month);

// Gives the store the rules of the windows the dashboard reads (the till's school payments of
// its term and months with their count, the register from today); once, at start-up.
void keep_windows();

// The dashboard of the session's organisation (module "dashboard": every member opens it).
Result<boost::json::object> get_school_dashboard_stats(const AppState& app, const SessionState& session,
                                                       std::optional<std::string_view> org_id);

}  // namespace school::dashboard
