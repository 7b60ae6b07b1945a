#pragma once
// Override files: small texts an organisation keeps to replace built-in defaults of the
// interface ("ui/theme.json" restyles it). Each company has one project of type
// "overrides" (`company_projects`); its files live in `company_files`, and every overwrite
// first copies the old content into `company_file_versions`. Documents carry the company
// as "companyId". Paths are taken byte for byte: no trimming, no case folding. None of
// the three collections is synchronised. Every signed-in member reads the files; changing
// them needs the owner, an admin or a developer, and each change is an audit entry.
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace overrides::service {

// {"projectId"}
struct EnsureProjectData {
    std::string projectId;
};
// {"file": {path, content, contentType, updatedAt} or null}
struct GetOverrideFileData {
    std::optional<boost::json::object> file;
};
// {"files": [{id, path, updatedAt, contentType}]}
struct ListOverrideFilesData {
    boost::json::array files;
};
// {"content", "source"}: source "override" or "default".
struct ResolveOverrideData {
    std::string content;
    std::string source;
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const EnsureProjectData& d);
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const GetOverrideFileData& d);
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const ListOverrideFilesData& d);
void tag_invoke(boost::json::value_from_tag, boost::json::value& jv, const ResolveOverrideData& d);

// The type a file is stored with when none is given, from its ASCII-lower-cased ending.
std::string content_type_for_path(std::string_view path);

// The company's overrides project, created on first use.
Result<EnsureProjectData> ensure_overrides_project(const AppState& app, const SessionState& session);
// Writes the file at `path`; an existing one is first copied into a version. Without a
// content type the one of the path is used, also when overwriting.
Result<void> upsert_override_file(const AppState& app, const SessionState& session, std::string_view path,
                                  std::string_view content, const std::optional<std::string>& content_type);
// The file at `path`, or none; never creates the project.
Result<GetOverrideFileData> get_override_file(const AppState& app, const SessionState& session,
                                              std::string_view path);
// The company's files, sorted by path (bytes), without content.
Result<ListOverrideFilesData> list_override_files(const AppState& app, const SessionState& session);
// Removes every file document at `path`; the versions stay.
Result<void> delete_override_file(const AppState& app, const SessionState& session, std::string_view path);
// The stored content at `path`, or `default_content` when there is none for any reason.
ResolveOverrideData resolve_override_or_default(const AppState& app, const SessionState& session,
                                                std::string_view path, std::string_view default_content);

}  // namespace overrides::service
