#pragma once
// School attendance: one mark per student and date (and class, when one is given), with the
// figures of a day and of the current term. Every function checks module "attendance" first
// and serves only the session's organisation. Recording is an upsert that looks nothing up:
// a mark carries only the ids the page sends. A mark has `createdAt` and never `updatedAt`;
// the school dashboard counts today's marks by `date` and `status`.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::attendance {

inline constexpr std::string_view MARKS = "school_attendance";

// The organisation's marks (org_id: absent or the session's own) that pass the given filters,
// latest `date` first; equal dates keep their stored order.
Result<std::vector<boost::json::object>> get_attendance_records(const AppState& app, const SessionState& session,
                                                                std::optional<std::string_view> org_id,
                                                                std::optional<std::string_view> date,
                                                                std::optional<std::string_view> class_id,
                                                                std::optional<std::string_view> student_id);
// {total, present, absent, late, excused} of the day's marks (of the class, when given).
Result<boost::json::object> get_attendance_stats(const AppState& app, const SessionState& session,
                                                 std::string_view date, std::optional<std::string_view> class_id);
// The same over the marks dated in the current term, then attendanceRate (whole percent as a
// floating-point number) and the term itself.
Result<boost::json::object> get_attendance_term_stats(const AppState& app, const SessionState& session,
                                                      std::optional<std::string_view> class_id);
// Records one mark, changing the organisation's first mark of the same student and date (and
// class, when one is sent) instead of adding one; the stored mark.
Result<boost::json::object> upsert_attendance(const AppState& app, const SessionState& session,
                                              const boost::json::value& input);
// Records a register in one read and one write: {"count": n}. The first bad entry is the
// answer; the entries before it are stored all the same, the ones after it are not looked at.
Result<boost::json::object> bulk_upsert_attendance(const AppState& app, const SessionState& session,
                                                   const boost::json::array& entries);
Result<void> delete_attendance_record(const AppState& app, const SessionState& session, std::string_view record_id);

}  // namespace school::attendance
