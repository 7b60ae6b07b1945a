#pragma once
// The grade an exam score earns: the school's own bands of percentages first (from its
// settings' `gradingScale`), else the built-in scale of its `gradingSystem` ("letter",
// "percentage", "gpa_4", "gpa_5"; any other name grades by letter). Always a text: "B",
// "A (4.0)", "3.0", "82%", or "N/A" for a maximum of 0 or less.
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "store_util/app_state.hpp"

namespace school::grades {

// The grade under `settings` (nullptr: no settings, the letter scale).
std::string grade_for_score(const boost::json::object* settings, double score, double maximum);

// The grade under the organisation's school settings as stored now; unreadable settings
// count as none. Never fails.
std::string exam_grade_for_score(const AppState& app, std::string_view org, double score, double maximum);

}  // namespace school::grades
