/*
 * Stores, lists, reads and deletes an organisation's override texts and answers lookups that fall
 * back to a caller's default. The editing, listing and reading calls pass editor_org first, which
 * turns the session into an organisation and checks the account's right; the fallback lookup needs
 * only the session's organisation. A company's project id is then found, and files are matched by
 * company, project and path together. Writers open collections, edit the documents in place and
 * commit, then leave an audit entry when a file changed; readers work on shared reads. Errors
 * travel back as Result failures, except in the fallback lookup, which swallows them.
 */
#include "overrides/service.hpp"

#include <algorithm>
#include <vector>

#include "access/rights.hpp"
#include "audit/service.hpp"
#include "db/ids.hpp"
#include "developer/service.hpp"
#include "json/side_effect.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace overrides::service {

namespace js = boost::json;

namespace {

constexpr std::string_view kProjects = "company_projects";
// Also the resource name that record_change puts into its audit entries.
constexpr std::string_view kFiles = "company_files";
constexpr std::string_view kVersions = "company_file_versions";

// A missing key or a value that is not a string equals nothing, not even an empty `want`, so
// damaged documents simply fail to match.
template <class Doc>
bool text_is(const Doc& o, std::string_view key, std::string_view want) {
    const auto v = o.if_contains(key);
    return v && v->is_string() && v->get_string() == want;
}

// The fallback stands in only for a missing or non-string value; a stored "" comes back as "". A
// template because file_view passes a js::object and list_entry a json::doc::Object.
template <class Doc>
std::string text_or(const Doc& o, std::string_view key, std::string_view fallback) {
    const auto v = o.if_contains(key);
    if (v && v->is_string()) return std::string(v->get_string());
    return std::string(fallback);
}

// A document without a text updatedAt reports the moment of the call, so its answer differs from
// one read to the next and nothing is written back.
template <class Doc>
std::string updated_at_or_now(const Doc& o) {
    const auto v = o.if_contains("updatedAt");
    if (v && v->is_string()) return std::string(v->get_string());
    return store_util::iso_now();
}

// The company's project: the first of type "overrides" in file order.
template <class Docs>
std::optional<size_t> find_project(const Docs& projects, std::string_view company) {
    for (size_t i = 0; i < projects.size(); ++i) {
        const auto o = projects[i].if_object();
        if (o && text_is(*o, "companyId", company) && text_is(*o, "type", "overrides")) return i;
    }
    return std::nullopt;
}

// The project's id, when the company has a project whose `_id` is a text.
template <class Docs>
std::optional<std::string> project_id(const Docs& projects, std::string_view company) {
    auto i = find_project(projects, company);
    if (!i) return std::nullopt;
    // get_object needs no check here, because find_project returns only the index of an element
    // that is an object.
    const auto id = projects[*i].get_object().if_contains("_id");
    if (!id || !id->is_string()) return std::nullopt;
    return std::string(id->get_string());
}

// All three keys must agree, and the path is compared exactly: "ui/Theme.json" and "ui/theme.json"
// are two files. A match also proves that the element is an object, which callers rely on when
// they take it with get_object or as_object.
template <class Doc>
bool file_matches(const Doc& doc, std::string_view company, std::string_view project,
                  std::string_view path) {
    const auto o = doc.if_object();
    return o && text_is(*o, "companyId", company) && text_is(*o, "projectId", project) && text_is(*o, "path", path);
}

// The project id, creating the project inside `projects` (and writing it) when the
// company has none with a text `_id`.
Result<std::string> ensure_in(db::store::CollectionTxn& projects, std::string_view company) {
    // An existing project is returned without a write, so repeated calls are cheap and leave its
    // updatedAt alone.
    if (auto id = project_id(projects.docs(), company)) return *id;
    const std::string now = store_util::iso_now();
    std::string id = db::ids::make_object_id();
    projects.push_back(js::object{{"_id", id},
                                         {"companyId", company},
                                         {"type", "overrides"},
                                         {"name", "Overrides"},
                                         {"createdAt", now},
                                         {"updatedAt", now}});
    // Committed at once, so the id handed back already belongs to a written project before any
    // file document refers to it.
    if (auto w = projects.commit(); !w) return fail(std::move(w.error()));
    return id;
}

// The company's stored file document at `path`; none without a project or a file.
Result<std::optional<js::object>> find_file(const AppState& app, std::string_view company, std::string_view path) {
    auto projects = store_util::read_shared(app, kProjects);
    if (!projects) return fail(std::move(projects.error()));
    auto project = project_id(**projects, company);
    // Absence is a success holding an empty optional; only a failed read becomes an error. Callers
    // therefore test the Result first and the optional second.
    if (!project) return std::optional<js::object>{};
    auto files = store_util::read_shared(app, kFiles);
    if (!files) return fail(std::move(files.error()));
    for (const auto& d : **files) {
        // Returns a copy, since the shared read it comes from is held only by this function. With
        // several documents at one path the first in file order wins.
        if (file_matches(d, company, *project, path)) return std::optional<js::object>(d.get_object());
    }
    return std::optional<js::object>{};
}

// The shape a single file is answered with: internal keys such as companyId or updatedBy stay out,
// and each missing text gets a default.
js::object file_view(const js::object& f) {
    return js::object{{"path", text_or(f, "path", "")},
                      {"content", text_or(f, "content", "")},
                      {"contentType", text_or(f, "contentType", "text/plain")},
                      {"updatedAt", updated_at_or_now(f)}};
}

// Like file_view but with the id and without the content, which keeps a listing small.
template <class Doc>
js::object list_entry(const Doc& f) {
    return js::object{{"id", text_or(f, "_id", "")},
                      {"path", text_or(f, "path", "")},
                      {"updatedAt", updated_at_or_now(f)},
                      {"contentType", text_or(f, "contentType", "text/plain")}};
}

// The session's organisation, when the account may work on its override files (`doing`:
// "change" or "read").
Result<admin::access::OwnerContext> editor_org(const AppState& app, const SessionState& session,
                                               std::string_view doing = "change") {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // Two layers again: the outer Result fails when the right could not be determined, the inner
    // bool is the answer. Only a false answer gives the refusal text, in which `doing` is the
    // verb.
    auto may = developer::service::may_change_code(app, *ctx);
    if (!may) return fail(std::move(may.error()));
    if (!*may)
        return fail("Only the organisation owner, an admin or a developer can " + std::string(doing) +
                    " override files");
    return ctx;
}

// Who changed which file goes into the audit log; a failure there never fails the change.
void record_change(const AppState& app, const admin::access::OwnerContext& ctx, std::string_view action,
                   std::string_view file_id, std::string_view path) {
    js::object entry{{"action", action}, {"resource", kFiles}};
    // An empty id means that no document was involved, as when a deletion finds nothing at the
    // path; the entry then has no resourceId key.
    if (!file_id.empty()) entry["resourceId"] = file_id;
    entry["module"] = "overrides";
    entry["path"] = path;
    side_effect::log_failure(audit::service::record_action(app, ctx, entry), "[audit] ",
                             "override file change not recorded");
}

}  // namespace

// Boost.JSON finds these overloads by argument-dependent lookup when value_from meets one of the
// result types, so they must stay in the types' namespace and outside the unnamed one.
void tag_invoke(js::value_from_tag, js::value& jv, const EnsureProjectData& d) {
    jv = js::object{{"projectId", d.projectId}};
}
void tag_invoke(js::value_from_tag, js::value& jv, const GetOverrideFileData& d) {
    // The "file" key is present in either case, so the page tells a missing file by null and not
    // by a missing key.
    jv = js::object{{"file", d.file ? js::value(*d.file) : js::value(nullptr)}};
}
void tag_invoke(js::value_from_tag, js::value& jv, const ListOverrideFilesData& d) {
    jv = js::object{{"files", d.files}};
}
void tag_invoke(js::value_from_tag, js::value& jv, const ResolveOverrideData& d) {
    jv = js::object{{"content", d.content}, {"source", d.source}};
}

// Only the ending counts: "UI/Theme.JSON" gives "application/json", while "theme.json.bak" gives
// "text/plain". Lower-casing works on a copy and touches A to Z only, so other bytes and the
// stored path stay unchanged.
std::string content_type_for_path(std::string_view path) {
    std::string lower(path);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string_view p(lower);
    if (p.ends_with(".json")) return "application/json";
    if (p.ends_with(".md")) return "text/markdown";
    if (p.ends_with(".hbs")) return "text/x-handlebars-template";
    return "text/plain";
}

// The right is checked before the collection is opened, so a refused account can't cause a project
// to be created.
Result<EnsureProjectData> ensure_overrides_project(const AppState& app, const SessionState& session) {
    auto ctx = editor_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto projects = store_util::open_collection(app, kProjects);
    if (!projects) return fail(std::move(projects.error()));
    auto id = ensure_in(*projects, ctx->company_id);
    if (!id) return fail(std::move(id.error()));
    return EnsureProjectData{std::move(*id)};
}

// Makes sure of the project, edits all three collections in memory, then commits them one by one.
// The audit entry comes last, so a change whose commit failed is not recorded.
Result<void> upsert_override_file(const AppState& app, const SessionState& session, std::string_view path,
                                  std::string_view content, const std::optional<std::string>& content_type) {
    auto ctx = editor_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& company = ctx->company_id;
    const std::string& account = ctx->user.id;

    // All three collections stay locked from their read to their write. A project made
    // here stays even when a later step fails.
    auto projects = store_util::open_collection(app, kProjects);
    if (!projects) return fail(std::move(projects.error()));
    auto project = ensure_in(*projects, company);
    if (!project) return fail(std::move(project.error()));
    const std::string now = store_util::iso_now();
    // The collections are taken in the order projects, files, versions. Another function that
    // holds several of them at once should keep this order, or two calls could wait for each
    // other.
    auto files = store_util::open_collection(app, kFiles);
    if (!files) return fail(std::move(files.error()));
    auto versions = store_util::open_collection(app, kVersions);
    if (!versions) return fail(std::move(versions.error()));

    auto& file_docs = files->edit();
    auto match = std::find_if(file_docs.begin(), file_docs.end(),
                              [&](const auto& d) { return file_matches(d, company, *project, path); });
    // A given type is taken as it is, even an empty one; the path decides only when the optional
    // holds nothing.
    std::string type = content_type ? *content_type : content_type_for_path(path);
    std::string file_id;
    // Kept as a bool because the push_back in the other branch can invalidate `match`, while the
    // answer is needed again for the audit action.
    const bool overwrite = match != file_docs.end();
    if (overwrite) {
        auto& file = match->as_object();
        file_id = text_or(file, "_id", "");
        // Must come before the assignments below, which replace the content and type it copies.
        // Its createdAt and createdBy tell when and by whom the old text was replaced, not who
        // wrote it.
        versions->push_back(js::object{{"_id", db::ids::make_object_id()},
                                              {"companyId", company},
                                              {"projectId", *project},
                                              {"fileId", text_or(file, "_id", "")},
                                              {"path", text_or(file, "path", "")},
                                              {"content", text_or(file, "content", "")},
                                              {"contentType", text_or(file, "contentType", "text/plain")},
                                              {"createdAt", now},
                                              {"createdBy", account}});
        // Only these four keys change; _id, path and createdAt survive, so earlier versions still
        // point to the file through fileId.
        file["content"] = content;
        file["contentType"] = type;
        file["updatedAt"] = store_util::iso_now();
        file["updatedBy"] = account;
    } else {
        file_id = db::ids::make_object_id();
        file_docs.push_back(js::object{{"_id", file_id},
                                       {"companyId", company},
                                       {"projectId", *project},
                                       {"path", path},
                                       {"content", content},
                                       {"contentType", type},
                                       {"updatedAt", now},
                                       {"updatedBy", account},
                                       {"createdAt", now}});
    }
    // Marks the project as changed along with its file. The edit is in memory until the last
    // commit, so it is not written if a commit before that fails.
    for (auto& d : projects->edit()) {
        auto* o = d.if_object();
        if (o && text_is(*o, "_id", *project)) {
            (*o)["updatedAt"] = store_util::iso_now();
            break;
        }
    }

    // In this order; what was written before a failed write stays.
    if (auto w = versions->commit(); !w) return fail(std::move(w.error()));
    // By now the old text is committed as a version. If this write fails, the result is a surplus
    // copy of content that is still current; with the order reversed, a failure could lose the old
    // text.
    if (auto w = files->commit(); !w) return fail(std::move(w.error()));
    if (auto w = projects->commit(); !w) return fail(std::move(w.error()));
    record_change(app, *ctx, overwrite ? "overrides.file.updated" : "overrides.file.created", file_id, path);
    return {};
}

Result<GetOverrideFileData> get_override_file(const AppState& app, const SessionState& session,
                                              std::string_view path) {
    // Only the developer page shows a file's content; every page's frame takes what it needs
    // through resolve_override_or_default.
    auto ctx = editor_org(app, session, "read");
    if (!ctx) return fail(std::move(ctx.error()));
    auto file = find_file(app, ctx->company_id, path);
    if (!file) return fail(std::move(file.error()));
    // No file at the path is a success, answered as {"file": null}.
    if (!*file) return GetOverrideFileData{};
    return GetOverrideFileData{file_view(**file)};
}

Result<ListOverrideFilesData> list_override_files(const AppState& app, const SessionState& session) {
    // Only the developer page lists the files.
    auto ctx = editor_org(app, session, "read");
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& company = ctx->company_id;
    auto projects = store_util::read_shared(app, kProjects);
    if (!projects) return fail(std::move(projects.error()));
    auto project = project_id(**projects, company);
    // A company without a project gets an empty list, and none is created by looking.
    if (!project) return ListOverrideFilesData{};
    auto files = store_util::read_shared(app, kFiles);
    if (!files) return fail(std::move(files.error()));

    std::vector<json::doc::Object> mine;
    for (const auto& d : **files) {
        const auto o = d.if_object();
        if (o && text_is(*o, "companyId", company) && text_is(*o, "projectId", *project)) mine.push_back(*o);
    }
    // The view points into the object passed in, so the parameter has to stay a reference. A path
    // that is missing or not a text counts as empty and sorts first.
    auto path_of = [](const json::doc::Object& o) -> std::string_view {
        const auto p = o.if_contains("path");
        return p && p->is_string() ? std::string_view(p->get_string()) : std::string_view();
    };
    // The comparison is by byte, so "Z.md" comes before "a.md"; entries with equal paths keep
    // their file order.
    std::stable_sort(mine.begin(), mine.end(),
                     [&](const json::doc::Object& a, const json::doc::Object& b) { return path_of(a) < path_of(b); });
    ListOverrideFilesData out;
    for (const auto& o : mine) out.files.emplace_back(list_entry(o));
    return out;
}

Result<void> delete_override_file(const AppState& app, const SessionState& session, std::string_view path) {
    auto ctx = editor_org(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& company = ctx->company_id;
    auto projects = store_util::read_shared(app, kProjects);
    if (!projects) return fail(std::move(projects.error()));
    std::string removed_id;  // the first removed file's, "" when none was there
    // Without a project there is nothing to remove and the files are not opened, yet the call
    // still succeeds and is recorded below.
    if (auto project = project_id(**projects, company)) {
        auto files = store_util::open_collection(app, kFiles);
        if (!files) return fail(std::move(files.error()));
        auto& docs = files->edit();
        auto matches = [&](const auto& d) { return file_matches(d, company, *project, path); };
        // The id has to be read before the erase below, because remove_if shifts the kept elements
        // over the matching ones.
        if (auto first = std::find_if(docs.begin(), docs.end(), matches); first != docs.end())
            removed_id = text_or(first->as_object(), "_id", "");
        docs.erase(std::remove_if(docs.begin(), docs.end(), matches), docs.end());
        if (auto w = files->commit(); !w) return fail(std::move(w.error()));
    }
    record_change(app, *ctx, "overrides.file.deleted", removed_id, path);
    return {};
}

// Asks for no editing right, unlike the other calls, so any account with an organisation gets its
// overrides. `source` tells the caller which of the two texts it received.
ResolveOverrideData resolve_override_or_default(const AppState& app, const SessionState& session,
                                                std::string_view path, std::string_view default_content) {
    // Any failure of the lookup is answered with the default, unreported.
    auto ctx = admin::access::session_org(app, session);
    if (ctx) {
        auto file = find_file(app, ctx->company_id, path);
        if (file && *file) {
            const auto* content = (**file).if_contains("content");
            // A stored empty text is still an override: it yields "" with source "override". A
            // content that is missing or not a text falls through to the default.
            if (content && content->is_string()) return {std::string(content->get_string()), "override"};
        }
    }
    return {std::string(default_content), "default"};
}

}  // namespace overrides::service
