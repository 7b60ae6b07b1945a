#pragma once
// The school records core: the school's settings and its education levels, the current
// academic term, classes with their starter templates, and students. Every function that
// acts for a user checks module "school" first and serves only the session's organisation.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/action_result.hpp"
#include "json/result.hpp"
#include "school/common.hpp"
#include "store_util/app_state.hpp"
#include "store_util/time.hpp"

namespace school::service {

// Names other modules call the school service by; one implementation, in common.
using common::copy_if_present;
using common::copy_trimmed_if_present;
using common::find_org_doc_by_id;
using common::trim_patch_field;

inline constexpr std::string_view SETTINGS = "school_settings";
inline constexpr std::string_view CLASSES = "school_classes";
inline constexpr std::string_view STUDENTS = "school_students";
// Written by admissions; counted here by the school dashboard.
inline constexpr std::string_view ADMISSIONS = "school_admissions";
// Written by the cashier; read here for the school payments taken there.
inline constexpr std::string_view CASHIER_TRANSACTIONS = "cashier_transactions";

// The session's organisation, when its user may open module "school".
Result<std::string> school_org(const AppState& app, const SessionState& session);
// The same, when its user may open any one of `modules` ("school" first, whose refusal it
// answers): a read that the pages of other modules show too.
Result<std::string> school_org_for(const AppState& app, const SessionState& session,
                                   std::span<const std::string_view> modules);

// ---- education levels ------------------------------------------------------------------------

// The three levels, in their fixed order; a level is valid only byte for byte.
inline constexpr std::string_view LEVELS[] = {"primary", "high_school", "tertiary"};
bool is_valid_level(std::string_view level);
// The valid, distinct levels of an array, in its order; all three when none is left.
std::vector<std::string_view> normalize_levels(const boost::json::value* value);
// The value when it is a valid level, else the fallback when valid, else "primary".
std::string_view resolve_education_level(std::optional<std::string_view> value, std::string_view fallback);

// ---- settings --------------------------------------------------------------------------------

// The organisation's settings document with normalised levels, or the default document
// (all levels, "primary", updatedAt now) when it has none. Writes nothing.
Result<boost::json::object> load_school_settings(const AppState& app, std::string_view org);
// The settings of the session's organisation.
Result<boost::json::object> get_school_settings(const AppState& app, const SessionState& session,
                                                std::optional<std::string_view> org_id);
// Replaces the organisation's settings with the normalised input; the stored document.
Result<boost::json::object> update_school_settings(const AppState& app, const SessionState& session,
                                                   const boost::json::value& input);

// ---- the current academic term ------------------------------------------------------------------

// The term that holds the present moment, as term_to_json gives it.
Result<boost::json::object> get_current_academic_term(const AppState& app, const SessionState& session);

// ---- classes ---------------------------------------------------------------------------------

// The class with its `educationLevel` resolved ("primary" for a missing or unknown level).
boost::json::value normalize_class_education_level(boost::json::value doc);
// The organisation's classes, optionally of one level, by level and then name.
Result<std::vector<boost::json::object>> get_school_classes(const AppState& app, const SessionState& session,
                                                            const common::TextFilters& filters);
Result<boost::json::object> create_school_class(const AppState& app, const SessionState& session,
                                                const boost::json::value& input);
Result<void> update_school_class(const AppState& app, const SessionState& session, std::string_view class_id,
                                 const boost::json::value& input);
Result<void> delete_school_class(const AppState& app, const SessionState& session, std::string_view class_id);
// Adds the level's starter classes whose names the level does not have yet; {"created": n}.
Result<boost::json::object> create_school_classes_from_templates(const AppState& app, const SessionState& session,
                                                                 std::string_view education_level);

// ---- students --------------------------------------------------------------------------------

// The organisation's students, optionally of one status, by last and then first name.
Result<std::vector<boost::json::object>> get_school_students(const AppState& app, const SessionState& session,
                                                             const common::TextFilters& filters);
Result<boost::json::object> get_school_student(const AppState& app, const SessionState& session,
                                               std::string_view student_id);
Result<boost::json::object> create_school_student(const AppState& app, const SessionState& session,
                                                  const boost::json::value& input);
Result<void> update_school_student(const AppState& app, const SessionState& session, std::string_view student_id,
                                   const boost::json::value& input);
Result<void> delete_school_student(const AppState& app, const SessionState& session, std::string_view student_id);

// Student numbers: "ST", two year digits, 1000..9999 and a letter of ABCDEFGHJKLMNPQRSTUVWXYZ.
// The k-th candidate at clock reading t.
std::string student_number_candidate(int64_t t, uint64_t k, std::string_view year_digits);
// The first of up to 500 candidates that `taken` refuses not (it is asked the upper-case
// number), the clock read afresh for each; when all are taken, the first free number of the year
// in order (1000A, 1000B, .. 9999Z); "Could not generate a unique student number. Try again."
// when every one is.
Result<std::string> pick_student_number(const std::function<bool(const std::string&)>& taken, int64_t (*clock)());
// A number no student of the organisation has (compared in upper case).
Result<std::string> next_student_number(const AppState& app, std::string_view org,
                                        int64_t (*clock)() = store_util::now_ms);

// A cashier transaction the school dashboard counts as a school payment.
template <class Doc>
bool is_school_cashier_payment(const Doc& transaction);

}  // namespace school::service
