#pragma once
// Exams and their per-student results. An exam (`school_exams`) is one assessment, from
// scheduled through grading to published; its results (`school_exam_results`) hold one score
// per organisation, exam and student, with the grade the score earns and a snapshot of the
// exam's title and maximum and of the student's names, number and class. Every function
// checks module "exams" first and serves only the session's organisation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"
#include "store_util/lists.hpp"

namespace school::exams {

inline constexpr std::string_view EXAMS = "school_exams";
inline constexpr std::string_view RESULTS = "school_exam_results";

// The six kinds and five statuses, byte for byte.
inline constexpr std::string_view KINDS[] = {"ca", "test", "exam", "final", "midterm", "assignment"};
inline constexpr std::string_view STATUSES[] = {"scheduled", "in_progress", "grading", "published", "closed"};

// ---- exams -------------------------------------------------------------------------------------

// The organisation's exams passing the three filters (none or "all": any), latest `examDate` first.
Result<std::vector<boost::json::object>> get_exams(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> kind,
                                                   std::optional<std::string_view> status,
                                                   std::optional<std::string_view> education_level);
// A new exam: checked title, kind and date, the status defaulted, the maximum 100 unless a
// number is sent, the current term stamped when the school has settings, the class's and
// subject's names looked up.
Result<boost::json::object> create_exam(const AppState& app, const SessionState& session,
                                        const boost::json::value& input);
// Merges the patch (a text kind or status must be one of the known), then looks the class's
// and subject's names up again.
Result<boost::json::object> update_exam(const AppState& app, const SessionState& session, std::string_view exam_id,
                                        const boost::json::value& patch);
// Deletes the exam and its results; refused, deleting nothing, while the results cannot be read.
Result<void> delete_exam(const AppState& app, const SessionState& session, std::string_view exam_id);
// {exams, upcoming, pendingGrading, published, results}; unreadable collections count as empty.
Result<boost::json::object> get_exams_stats(const AppState& app, const SessionState& session);
// Gives the store the rule of the count of results it keeps; once, at start-up.
void keep_windows();

// ---- lookups, which never fail: a failure is an empty answer -------------------------------

std::optional<std::string> class_name(const AppState& app, std::string_view org, std::string_view class_id);
std::optional<std::string> subject_name(const AppState& app, std::string_view org, std::string_view subject_id);
// The organisation's first school settings document as stored (no defaults filled in).
std::optional<boost::json::object> load_settings_for_org(const AppState& app, std::string_view org);

// ---- results -----------------------------------------------------------------------------------

// Records a score: the organisation's one result of the exam and student is updated in
// place (keeping its `_id`, `createdAt` and `recordedBy`), or a new one appended.
Result<boost::json::object> upsert_exam_result(const AppState& app, const SessionState& session,
                                               const boost::json::value& input);
// The organisation's results of one exam and student (none or "all": any), holding the search
// in the student's name or number, the exam's title or the grade, by `studentLastName`.
Result<std::vector<boost::json::object>> get_exam_results(const AppState& app, const SessionState& session,
                                                          std::optional<std::string_view> exam_id,
                                                          std::optional<std::string_view> student_id,
                                                          const store_util::ListSearch& search = store_util::ListSearch());
Result<void> delete_exam_result(const AppState& app, const SessionState& session, std::string_view result_id);

}  // namespace school::exams
