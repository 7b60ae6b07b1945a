#pragma once
// The academic catalogue: subjects (`school_subjects`) and the academic structure of
// faculties, departments, programmes and courses (`school_programmes`), whose documents may
// name a parent. Both kinds list, create, update and delete alike; the statistics count
// them with the classes. Every function checks module "academics" first.
#include <optional>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::academics {

inline constexpr std::string_view SUBJECTS = "school_subjects";
inline constexpr std::string_view PROGRAMMES = "school_programmes";

// The four kinds of a structure document, byte for byte.
inline constexpr std::string_view KINDS[] = {"faculty", "department", "programme", "course"};

// ---- subjects ---------------------------------------------------------------------------------

// The organisation's subjects, of one level unless none or "all" is given, by name.
Result<std::vector<boost::json::object>> get_subjects(const AppState& app, const SessionState& session,
                                                      std::optional<std::string_view> education_level);
Result<boost::json::object> create_subject(const AppState& app, const SessionState& session,
                                           const boost::json::value& input);
Result<boost::json::object> update_subject(const AppState& app, const SessionState& session,
                                           std::string_view subject_id, const boost::json::value& patch);
Result<void> delete_subject(const AppState& app, const SessionState& session, std::string_view subject_id);

// ---- the academic structure ---------------------------------------------------------------------

// The organisation's structure documents, of one kind and level unless none or "all", by name.
Result<std::vector<boost::json::object>> get_programmes(const AppState& app, const SessionState& session,
                                                        std::optional<std::string_view> kind,
                                                        std::optional<std::string_view> education_level);
Result<boost::json::object> create_programme(const AppState& app, const SessionState& session,
                                             const boost::json::value& input);
Result<boost::json::object> update_programme(const AppState& app, const SessionState& session,
                                             std::string_view programme_id, const boost::json::value& patch);
Result<void> delete_programme(const AppState& app, const SessionState& session, std::string_view programme_id);

// ---- figures ----------------------------------------------------------------------------------

// {subjects, classes, faculties, departments, programmes, courses, totalStructure}; a
// collection that cannot be read counts as empty.
Result<boost::json::object> get_academics_stats(const AppState& app, const SessionState& session,
                                                std::optional<std::string_view> org_id);

}  // namespace school::academics
