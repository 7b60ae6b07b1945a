#pragma once
// Admissions: a school's applications from prospective students, from "pending" through
// interview, waiting list and decision to enrolment, which writes the new student. Every
// function checks module "admissions" first and serves only the session's organisation.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "school/service.hpp"

namespace school::admissions {

using service::ADMISSIONS;

// The last two digits of the current UTC year, from the current time text.
std::string year_suffix();

// The organisation's applications, newest first; `status` "all" does not filter.
Result<std::vector<boost::json::object>> get_admissions(const AppState& app, const SessionState& session,
                                                        std::optional<std::string_view> org_id,
                                                        std::optional<std::string_view> status,
                                                        std::optional<std::string_view> education_level);
// {total, pending, interview, accepted, waitlisted, enrolled, rejected}.
Result<boost::json::object> get_admission_stats(const AppState& app, const SessionState& session,
                                                std::optional<std::string_view> org_id);
// A new "pending" application with a freshly drawn number.
Result<boost::json::object> create_admission(const AppState& app, const SessionState& session,
                                             const boost::json::value& input);
// Merges the patch; a status change must be an allowed move.
Result<boost::json::object> update_admission(const AppState& app, const SessionState& session,
                                             std::string_view admission_id, const boost::json::value& patch);
Result<void> delete_admission(const AppState& app, const SessionState& session, std::string_view admission_id);
// Writes the accepted applicant's student and marks the application "enrolled", linked to
// the student by its `studentId` (an application with a link never makes another):
// {"admission": the application, "studentId": the new student's id}.
Result<boost::json::object> enroll_admission(const AppState& app, const SessionState& session,
                                             std::string_view admission_id);

// Whether an update may move an application from `current` to `requested`; only
// enrolment itself moves "accepted" to "enrolled".
Result<void> check_status_move(std::string_view current, std::string_view requested, bool by_enrolment = false);

// The first of up to 100 candidates that no document's `applicationNumber` equals
// (ASCII case ignored), else the first free number of the year in order ("APP" + year +
// "0000A", "0000B", ...); a failure only when every one is taken.
Result<std::string> pick_application_number(const std::vector<boost::json::object>& docs, std::string_view year,
                                            const std::function<std::string(std::string_view year)>& candidate);
// One random candidate: "APP", the year, four digits and a letter of ABCDEFGHJKLMNPQRSTUVWXYZ.
std::string random_application_number(std::string_view year);

}  // namespace school::admissions
