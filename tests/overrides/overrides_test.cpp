// Override files as the developer pages use them: the project, files and their versions,
// the file list, deletes, the resolve with a default and the refused shell command.
#include <gtest/gtest.h>

#include <filesystem>

#include "access/users.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "overrides/service.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
namespace fs = std::filesystem;

// Compared with the serialized answer as text, so the order of the keys and the exact spelling of
// the message are both pinned.
const std::string kShellRefusal = R"({"success":false,"error":"Shell commands are disabled in desktop app"})";

// The helpers work on two levels. The first three go straight to the store's files, past any
// session or role check, so a test can plant documents or look at what a command left behind. The
// others send commands as whoever session_ holds. A refusal with success false still comes back
// through ok, so these helpers do not prove that a command succeeded; the test has to compare the
// answer.
class OverrideFiles : public testing_support::AppFixture {
protected:
    // A failed read marks the test as failed but does not stop it: the caller goes on with an
    // empty array. Check the size before indexing into the result.
    js::array stored(std::string_view name) {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, name);
        // The message operand is evaluated only when the expectation fails, so error() is not
        // called on a good result.
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    // Writes the whole collection, so documents that should survive must be in the array passed
    // in. ASSERT_TRUE needs a void function and on failure leaves only this helper, not the test
    // that called it.
    void put(std::string_view name, js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, name, std::move(docs)));
    }
    // Gives the path on disk, for tests that check whether a collection was created at all or that
    // replace its content with unreadable text.
    fs::path file_of(std::string_view name) { return app_.db_dir() / db::collections::collection_file(name); }

    // The type has three states: nullopt leaves the contentType key out, a null value sends an
    // explicit null, and anything else is sent as it is. Passing a js::value also lets a test send
    // a type that is no text.
    js::value upsert(std::string_view path, std::string_view content, std::optional<js::value> type = std::nullopt) {
        js::object input{{"path", path}, {"content", content}};
        if (type) input["contentType"] = *type;
        return ok("overrides_upsert_file_cmd", js::object{{"input", input}});
    }
    js::value get(std::string_view path) { return ok("overrides_get_file_cmd", js::object{{"path", path}}); }
    js::value list() { return ok("overrides_list_files_cmd"); }
    // A boost::json object keeps its insertion order, so comparing this list checks the order of
    // the keys as well as which ones are present.
    std::vector<std::string> keys(const js::value& v) {
        std::vector<std::string> out;
        for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
        return out;
    }
    // A time text no earlier than `since_ms` and not in the future.
    static bool is_recent(const js::value& t, int64_t since_ms) {
        // A value that is not text, or text that does not parse, ends up as nullopt and makes the
        // check false instead of throwing.
        auto ms = t.is_string() ? store_util::parse_iso_ms(t.get_string()) : std::nullopt;
        return ms && *ms >= since_ms && *ms <= store_util::now_ms();
    }
    std::vector<std::string> listed_paths() {
        std::vector<std::string> out;
        // The answer is kept in a local because the loop iterates over a reference into it;
        // chaining from list() directly would leave that reference pointing into a destroyed
        // temporary before C++23.
        const auto answer = list();
        for (const auto& f : answer.at("data").at("files").as_array()) out.emplace_back(f.at("path").as_string());
        return out;
    }
};

// Follows one path through five upserts and checks the three collections after the steps that
// change them: the project is made once, the file document keeps its identity, and each overwrite
// appends the previous state to the versions.
TEST_F(OverrideFiles, FirstUpsertCreatesTheProjectThenTheFileAndTheSecondKeepsAVersion) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    // The answer carries no id, so everything below about ids is read from the store.
    EXPECT_EQ(json::to_string(upsert("ui/theme.json", "{\"a\":1}")), R"({"success":true,"data":null})");

    auto projects = stored("company_projects");
    ASSERT_EQ(projects.size(), 1u);
    const auto& project = projects[0].as_object();
    EXPECT_EQ(keys(project), (std::vector<std::string>{"_id", "companyId", "type", "name", "createdAt", "updatedAt"}));
    EXPECT_EQ(project.at("companyId"), js::value(org));
    EXPECT_EQ(project.at("type"), js::value("overrides"));
    EXPECT_EQ(project.at("name"), js::value("Overrides"));
    const std::string project_id(project.at("_id").as_string());
    // The id is generated, so only its length can be checked here; its value serves below as the
    // link from the file and the version to the project.
    EXPECT_EQ(project_id.size(), 24u);

    auto files = stored("company_files");
    ASSERT_EQ(files.size(), 1u);
    // A copy, not a reference: files is assigned again after the overwrite, and the old document
    // is still needed then for comparison.
    const auto first = files[0].as_object();
    EXPECT_EQ(keys(first), (std::vector<std::string>{"_id", "companyId", "projectId", "path", "content",
                                                     "contentType", "updatedAt", "updatedBy", "createdAt"}));
    EXPECT_EQ(first.at("projectId"), js::value(project_id));
    EXPECT_EQ(first.at("contentType"), js::value("application/json"));
    EXPECT_EQ(first.at("updatedBy"), js::value(owner.id));
    // Creation uses one time for both fields. Two separate clock reads could differ by a
    // millisecond and fail this.
    EXPECT_EQ(first.at("updatedAt"), first.at("createdAt"));
    // A first write has no earlier content, so there is nothing to keep as a version.
    EXPECT_TRUE(stored("company_file_versions").empty());

    // Overwrite: the old content goes into a version, the document changes in place.
    upsert("ui/theme.json", "{\"a\":2}", js::value("text/x-custom"));
    // Ensuring again finds the project that the first upsert made and answers its id; the count on
    // the next line would be 2 if it had made another.
    EXPECT_EQ(ok("overrides_ensure_project_cmd"),
              js::parse(R"({"success":true,"data":{"projectId":")" + project_id + "\"}}"));
    ASSERT_EQ(stored("company_projects").size(), 1u);
    files = stored("company_files");
    ASSERT_EQ(files.size(), 1u);
    const auto& second = files[0].as_object();
    EXPECT_EQ(second.at("_id"), first.at("_id"));
    EXPECT_EQ(second.at("createdAt"), first.at("createdAt"));
    EXPECT_EQ(second.at("content"), js::value("{\"a\":2}"));
    EXPECT_EQ(second.at("contentType"), js::value("text/x-custom"));
    // The overwrite sets values under existing keys, so neither the set of keys nor their order
    // changes.
    EXPECT_EQ(keys(second), keys(first));

    auto versions = stored("company_file_versions");
    ASSERT_EQ(versions.size(), 1u);
    const auto& v = versions[0].as_object();
    EXPECT_EQ(keys(v), (std::vector<std::string>{"_id", "companyId", "projectId", "fileId", "path", "content",
                                                 "contentType", "createdAt", "createdBy"}));
    EXPECT_EQ(v.at("companyId"), js::value(org));
    EXPECT_EQ(v.at("projectId"), js::value(project_id));
    // A version points back at its file through fileId and has its own _id. Its path, content and
    // type are copies of the old state, so they stay readable after the file changes.
    EXPECT_EQ(v.at("fileId"), first.at("_id"));
    EXPECT_EQ(v.at("path"), js::value("ui/theme.json"));
    EXPECT_EQ(v.at("content"), js::value("{\"a\":1}"));
    EXPECT_EQ(v.at("contentType"), js::value("application/json"));
    EXPECT_EQ(v.at("createdBy"), js::value(owner.id));
    EXPECT_NE(v.at("_id"), first.at("_id"));

    // The same content again still adds a version; no type re-derives it from the path,
    // an empty type is stored as it is.
    upsert("ui/theme.json", "{\"a\":2}");
    EXPECT_EQ(stored("company_files")[0].at("contentType"), js::value("application/json"));
    upsert("ui/theme.json", "{\"a\":2}", js::value(""));
    EXPECT_EQ(stored("company_files")[0].at("contentType"), js::value(""));
    upsert("ui/theme.json", "{\"a\":2}", js::value(nullptr));
    EXPECT_EQ(stored("company_files")[0].at("contentType"), js::value("application/json"));
    versions = stored("company_file_versions");
    // Five upserts make four overwrites, and version i holds the state left by upsert i + 1. So
    // versions[1] has the custom type of the second upsert, and versions[3] has the empty type of
    // the fourth, saved when the fifth replaced it with the derived one.
    ASSERT_EQ(versions.size(), 4u);
    EXPECT_EQ(versions[1].at("content"), js::value("{\"a\":2}"));
    EXPECT_EQ(versions[1].at("contentType"), js::value("text/x-custom"));
    EXPECT_EQ(versions[3].at("contentType"), js::value(""));
}

// The type comes from the end of the path, ignoring case. The dot is required, so "md" is plain
// text, but nothing has to stand before it, so ".json" counts. Only the last suffix matters, which
// makes "ui/theme.json.bak" plain text, and non-ASCII bytes ahead of the suffix do not disturb the
// match.
TEST_F(OverrideFiles, ContentTypeOfAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"ui/theme.json", "application/json"},
        {"UI/THEME.JSON", "application/json"},
        {".json", "application/json"},
        {"notes/readme.md", "text/markdown"},
        {"templates/invoice.hbs", "text/x-handlebars-template"},
        {"templates/Invoice.HBS", "text/x-handlebars-template"},
        {"md", "text/plain"},
        {"Makefile", "text/plain"},
        {"ui/theme.json.bak", "text/plain"},
        {"", "text/plain"},
        {"caf\xc3\x89.MD", "text/markdown"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(overrides::service::content_type_for_path(path), type) << path;
}

// Reads and deletes look the project up without creating it, unlike an upsert. A missing project
// gives the same answers as an empty one: a null file, an empty list and a successful delete.
TEST_F(OverrideFiles, ReadsBeforeAnyUpsertCreateNothing) {
    testing_support::register_owner(app_, session_);
    EXPECT_EQ(json::to_string(get("ui/theme.json")), R"({"success":true,"data":{"file":null}})");
    EXPECT_EQ(json::to_string(list()), R"({"success":true,"data":{"files":[]}})");
    EXPECT_EQ(json::to_string(ok("overrides_delete_file_cmd", js::object{{"path", "ui/theme.json"}})),
              R"({"success":true,"data":null})");
    // Checked on disk rather than through stored(), because an empty collection file would also
    // read as no documents.
    for (auto name : {"company_projects", "company_files", "company_file_versions"})
        EXPECT_FALSE(fs::exists(file_of(name))) << name;
}

TEST_F(OverrideFiles, PathsAreTakenByteForByteAndListedInByteOrder) {
    testing_support::register_owner(app_, session_);
    // The paths are written out of order, so the sorted list further down cannot come from the
    // insertion order. Several differ only by case or by a leading slash, and the empty path is
    // accepted as well.
    for (auto p : {"b/x.json", "ui/theme.json", "/ui/theme.json", "UI/theme.json", "B/x.json", "a/x.md", ""})
        upsert(p, std::string("content of ") + p);
    EXPECT_EQ(stored("company_files").size(), 7u);
    // The order follows byte values: the empty text first, then '/' (0x2F), 'B' (0x42), 'U'
    // (0x55), 'a' (0x61), 'b' and 'u'. A sort that ignores case would put "a/x.md" ahead of
    // "B/x.json".
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"", "/ui/theme.json", "B/x.json", "UI/theme.json",
                                                        "a/x.md", "b/x.json", "ui/theme.json"}));
    EXPECT_EQ(get("/ui/theme.json").at("data").at("file").at("content"), js::value("content of /ui/theme.json"));
    // No stored path has this casing, so the lookup finds nothing rather than the nearest match.
    EXPECT_EQ(get("ui/Theme.json").at("data").at("file"), js::value(nullptr));

    auto entry = list().at("data").at("files").as_array()[1].as_object();
    // A list entry has the id but no content, while a single read has the content but no id. A
    // caller that needs both has to combine the two commands.
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"id", "path", "updatedAt", "contentType"}));
    auto file = get("a/x.md").at("data").at("file").as_object();
    EXPECT_EQ(keys(file), (std::vector<std::string>{"path", "content", "contentType", "updatedAt"}));
    EXPECT_EQ(file.at("contentType"), js::value("text/markdown"));
}

TEST_F(OverrideFiles, StoredFilesWithOddFieldsAreListedAndReadWithFallbacks) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    // The project must exist before the documents are planted, because they need its generated id
    // to count as its files.
    auto project = std::string(ok("overrides_ensure_project_cmd").at("data").at("projectId").as_string());
    put("company_files",
        js::array{js::object{{"_id", js::object{{"$oid", "aaaaaaaaaaaaaaaaaaaaaaaa"}}},
                             {"companyId", org},
                             {"projectId", project},
                             {"path", "odd.json"},
                             {"content", 5}},
                  js::object{{"_id", "b1"}, {"companyId", org}, {"projectId", project}, {"content", "no path"}},
                  js::object{{"_id", "c1"}, {"companyId", org}, {"projectId", project}, {"path", 7}},
                  // Not this company's, or not in its project: never listed.
                  js::object{{"_id", "x1"}, {"companyId", "other"}, {"projectId", project}, {"path", "x"}},
                  js::object{{"_id", "x2"}, {"orgId", org}, {"projectId", project}, {"path", "x"}},
                  js::object{{"_id", "x3"}, {"companyId", org}, {"projectId", "elsewhere"}, {"path", "x"}}});
    // Rounded down to a whole second, for example 1234567 to 1234000, so that a time text without
    // milliseconds is not judged older than the moment the test began.
    const int64_t before = store_util::now_ms() / 1000 * 1000;
    auto files = list().at("data").at("files").as_array();
    // Six documents are stored and three are listed. The others fail one condition each: a foreign
    // companyId, the company given under orgId instead, and a different projectId.
    ASSERT_EQ(files.size(), 3u);
    // Missing and non-text paths sort as the empty text, in stored order.
    EXPECT_EQ(files[0].at("id"), js::value("b1"));
    EXPECT_EQ(files[1].at("id"), js::value("c1"));
    EXPECT_EQ(files[1].at("path"), js::value(""));
    // An _id in the {"$oid": ...} form is not text, so the list shows it as an empty id.
    EXPECT_EQ(files[2].at("id"), js::value(""));
    // The type fallback does not look at the path: "odd.json" would derive application/json on an
    // upsert, but a stored document without a type reads as text/plain.
    EXPECT_EQ(files[2].at("contentType"), js::value("text/plain"));
    // A document without updatedAt is given the time of the read, so the value is only checked to
    // lie in a range.
    EXPECT_TRUE(is_recent(files[2].at("updatedAt"), before));

    auto file = get("odd.json").at("data").at("file");
    // The read turns the number 5 into empty text. The resolve below must not do the same, since
    // empty text would count as a real override.
    EXPECT_EQ(file.at("content"), js::value(""));
    EXPECT_EQ(file.at("contentType"), js::value("text/plain"));
    EXPECT_TRUE(is_recent(file.at("updatedAt"), before));
    // A stored content that is no text is no override.
    auto resolved = ok("overrides_resolve_or_default_cmd", js::object{{"path", "odd.json"}, {"defaultContent", "d"}});
    EXPECT_EQ(json::to_string(resolved), R"({"success":true,"data":{"content":"d","source":"default"}})");

    // Overwriting the odd one: its version takes the fallbacks, its id form is no text.
    upsert("odd.json", "fixed");
    auto v = stored("company_file_versions").at(0).as_object();
    EXPECT_EQ(v.at("fileId"), js::value(""));
    EXPECT_EQ(v.at("content"), js::value(""));
    EXPECT_EQ(v.at("contentType"), js::value("text/plain"));
}

TEST_F(OverrideFiles, DeleteRemovesEveryMatchAndKeepsTheVersions) {
    auto owner = testing_support::register_owner(app_, session_);
    upsert("ui/theme.json", "one");
    upsert("ui/theme.json", "two");
    upsert("keep.json", "k");
    auto files = stored("company_files");
    // Two documents with the same company, project and path cannot come from upserts, which
    // overwrite in place. The duplicate is planted by hand to show that a delete does not stop at
    // the first match.
    js::object copy = files[0].as_object();
    copy["_id"] = "duplicate";
    files.push_back(copy);
    put("company_files", files);

    EXPECT_EQ(json::to_string(ok("overrides_delete_file_cmd", js::object{{"path", "ui/theme.json"}})),
              R"({"success":true,"data":null})");
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"keep.json"}));
    EXPECT_EQ(get("ui/theme.json").at("data").at("file"), js::value(nullptr));
    // The single version comes from the second upsert, where "two" replaced "one". The delete
    // neither saves the content it removes nor clears the history.
    EXPECT_EQ(stored("company_file_versions").size(), 1u);
    EXPECT_EQ(json::to_string(ok("overrides_delete_file_cmd", js::object{{"path", "never"}})),
              R"({"success":true,"data":null})");

    // An upsert after the delete is a new file with a new id.
    upsert("ui/theme.json", "three");
    auto again = get("ui/theme.json").at("data").at("file");
    EXPECT_EQ(again.at("content"), js::value("three"));
    // The count stays at 1 because the path had no file any more: this upsert is a creation and
    // has nothing to keep.
    EXPECT_EQ(stored("company_file_versions").size(), 1u);
}

TEST_F(OverrideFiles, OnlyTheOwnerAnAdminOrADeveloperChangesOrReadsFiles) {
    auto owner = testing_support::register_owner(app_, session_);
    upsert("ui/theme.json", "owner's");
    const std::string refusal =
        R"({"success":false,"error":"Only the organisation owner, an admin or a developer can change override files"})";
    // Role names are matched with their case, so "Developer" is refused although "developer" is
    // allowed. The allowed roles come first because they leave the content "back", which the
    // refused ones are checked against.
    const std::pair<const char*, bool> roles[] = {
        {"developer", true}, {"admin", true}, {"Developer", false}, {"teacher", false}, {"user", false},
    };
    int n = 0;
    for (const auto& [role, allowed] : roles) {
        // Registering a member also makes it the current session, so the commands below run under
        // this role. The counter gives each member a different address.
        testing_support::register_member(app_, session_, owner, "m" + std::to_string(n++) + "@x", {"settings"},
                                         role);
        // Read straight from the store, so the snapshot does not depend on the role under test.
        const auto files_before = stored("company_files");
        auto up = upsert("ui/theme.json", role);
        auto del = ok("overrides_delete_file_cmd", js::object{{"path", "ui/theme.json"}});
        if (allowed) {
            EXPECT_TRUE(up.at("success").as_bool()) << role;
            EXPECT_TRUE(del.at("success").as_bool()) << role;
            EXPECT_TRUE(ok("overrides_ensure_project_cmd").at("success").as_bool()) << role;
            // The delete above removed the file, so it is written again for the next role, which
            // needs one to be refused on.
            upsert("ui/theme.json", "back");
            EXPECT_EQ(listed_paths(), (std::vector<std::string>{"ui/theme.json"})) << role;
            EXPECT_EQ(get("ui/theme.json").at("data").at("file").at("content"), js::value("back")) << role;
        } else {
            const auto projects_before = stored("company_projects");
            EXPECT_EQ(json::to_string(up), refusal) << role;
            EXPECT_EQ(json::to_string(del), refusal) << role;
            EXPECT_EQ(json::to_string(ok("overrides_ensure_project_cmd")), refusal) << role;
            // Whole arrays are compared, so even a changed updatedAt would show up as a write by a
            // refused role.
            EXPECT_EQ(stored("company_files"), files_before) << role;
            EXPECT_EQ(stored("company_projects"), projects_before) << role;
            // The files, their list included, are the developer page's; every page's frame still
            // gets what it draws.
            const std::string read_refusal =
                R"({"success":false,"error":"Only the organisation owner, an admin or a developer can read override files"})";
            EXPECT_EQ(json::to_string(get("ui/theme.json")), read_refusal) << role;
            EXPECT_EQ(json::to_string(ok("overrides_list_files_cmd")), read_refusal) << role;
            // The default is empty on purpose: the answer "back" can then only come from the
            // stored override.
            EXPECT_EQ(ok("overrides_resolve_or_default_cmd", js::object{{"path", "ui/theme.json"}, {"defaultContent", ""}})
                          .at("data").at("content"),
                      js::value("back")) << role;
        }
    }
}

TEST_F(OverrideFiles, EachUpsertAndDeleteIsAnAuditEntryOfWhoDidIt) {
    auto owner = testing_support::register_owner(app_, session_);
    upsert("ui/theme.json", "one");
    // Copied while the file still exists, because the delete further down removes the document
    // that holds the id.
    const auto id = stored("company_files")[0].at("_id");
    upsert("ui/theme.json", "two");
    // A developer without the audit right is recorded too.
    auto dev = testing_support::register_member(app_, session_, owner, "dev@x", {"settings"}, "developer");
    ok("overrides_delete_file_cmd", js::object{{"path", "ui/theme.json"}});
    ok("overrides_delete_file_cmd", js::object{{"path", "never"}});

    // A null resource_id means that the entry must not have the resourceId key at all, not that
    // the key holds null.
    struct Want {
        const char* action;
        js::value resource_id;
        const char* path;
        std::string actor;
    };
    // Entries are expected in the order of the commands. Creation and overwrite have different
    // actions but the same id, and a delete that matched nothing is still recorded, without an id.
    const std::vector<Want> want = {
        {"overrides.file.created", id, "ui/theme.json", owner.id},
        {"overrides.file.updated", id, "ui/theme.json", owner.id},
        {"overrides.file.deleted", id, "ui/theme.json", dev.id},
        {"overrides.file.deleted", nullptr, "never", dev.id},
    };
    auto entries = stored("audit_logs");
    // Asserted rather than expected, since the loop indexes entries by the size of want. The exact
    // count also shows that registering the accounts adds no entry here.
    ASSERT_EQ(entries.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& e = entries[i].as_object();
        EXPECT_EQ(e.at("action"), js::value(want[i].action)) << i;
        EXPECT_EQ(e.at("resource"), js::value("company_files")) << i;
        if (want[i].resource_id.is_null()) EXPECT_FALSE(e.contains("resourceId")) << i;
        else EXPECT_EQ(e.at("resourceId"), want[i].resource_id) << i;
        EXPECT_EQ(e.at("path"), js::value(want[i].path)) << i;
        EXPECT_EQ(e.at("actorId"), js::value(want[i].actor)) << i;
        EXPECT_EQ(e.at("orgId"), js::value(owner.companyId)) << i;
    }
}

// Goes through the reasons for falling back one after another, each step removing the previous
// one. Unlike the other file commands, this one answers the default instead of an error when
// nobody is signed in.
TEST_F(OverrideFiles, ResolveOrDefault) {
    auto resolve = [&](std::string_view path) {
        return json::to_string(
            ok("overrides_resolve_or_default_cmd", js::object{{"path", path}, {"defaultContent", "{\"d\":1}"}}));
    };
    const std::string fallback = R"({"success":true,"data":{"content":"{\"d\":1}","source":"default"}})";
    EXPECT_EQ(resolve("ui/theme.json"), fallback);  // nobody signed in
    testing_support::register_owner(app_, session_);
    EXPECT_EQ(resolve("ui/theme.json"), fallback);  // no project
    upsert("ui/other.json", "x");
    EXPECT_EQ(resolve("ui/theme.json"), fallback);  // no such file
    // Empty text is a valid override: the source tells it apart from a missing file, so a page can
    // be blanked on purpose.
    upsert("ui/theme.json", "");
    EXPECT_EQ(resolve("ui/theme.json"), R"({"success":true,"data":{"content":"","source":"override"}})");
    upsert("ui/theme.json", "{\"primaryColor\":\"#123456\"}");
    EXPECT_EQ(resolve("ui/theme.json"),
              R"({"success":true,"data":{"content":"{\"primaryColor\":\"#123456\"}","source":"override"}})");
    // An unreadable store still answers the default.
    testing_support::write_file(file_of("company_files"), "garbage");
    EXPECT_EQ(resolve("ui/theme.json"), fallback);
    // The default itself is required. Without it the call does not resolve, as there would be
    // nothing to fall back to.
    EXPECT_FALSE(call("overrides_resolve_or_default_cmd", js::object{{"path", "p"}}).resolved);
}

TEST_F(OverrideFiles, EachCompanySeesOnlyItsOwnFiles) {
    auto first = testing_support::register_owner(app_, session_, "one@school.test", "One");
    upsert("ui/theme.json", "first's");
    // Registering the second owner switches the session, so the calls that follow belong to the
    // second company until the sign-in below.
    auto second = testing_support::register_owner(app_, session_, "two@school.test", "Two");
    EXPECT_EQ(get("ui/theme.json").at("data").at("file"), js::value(nullptr));
    EXPECT_EQ(json::to_string(list()), R"({"success":true,"data":{"files":[]}})");
    upsert("ui/theme.json", "second's");
    ok("overrides_delete_file_cmd", js::object{{"path", "ui/theme.json"}});
    // The second company's upsert used a path that the first already had. No version means that it
    // was treated as a new file and not as an overwrite of the first company's.
    EXPECT_TRUE(stored("company_file_versions").empty());

    testing_support::sign_in(app_, session_, first.email, first.password);
    EXPECT_EQ(get("ui/theme.json").at("data").at("file").at("content"), js::value("first's"));
    EXPECT_EQ(stored("company_projects").size(), 2u);
    EXPECT_NE(first.companyId, second.companyId);
}

TEST_F(OverrideFiles, RefusalsWithoutASignedInCompany) {
    // Both argument objects are well formed, so the refusals come from the account check and not
    // from reading the arguments.
    const js::object path{{"path", "ui/theme.json"}};
    const js::object input{{"input", js::object{{"path", "a"}, {"content", "b"}}}};
    auto refusals = [&](const std::string& message) {
        const std::string expect = R"({"success":false,"error":")" + message + "\"}";
        EXPECT_EQ(json::to_string(ok("overrides_ensure_project_cmd")), expect);
        EXPECT_EQ(json::to_string(ok("overrides_list_files_cmd")), expect);
        EXPECT_EQ(json::to_string(ok("overrides_get_file_cmd", path)), expect);
        EXPECT_EQ(json::to_string(ok("overrides_upsert_file_cmd", input)), expect);
        EXPECT_EQ(json::to_string(ok("overrides_delete_file_cmd", path)), expect);
    };
    refusals("Not signed in");

    // This account has no company. It is saved and its session started directly, because
    // registering an owner would also give it one.
    OfflineUser u;
    u.id = "offline_1_aaaaaaaaaaaa";
    u.email = "u@x";
    u.passwordHash = "h";
    ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), {u}));
    ASSERT_TRUE(auth::session::start_session(app_.secrets_dir(), session_, u));
    refusals("No company linked to this account");
    // The refused ensure and upsert stopped before the step that creates the project.
    EXPECT_FALSE(fs::exists(file_of("company_projects")));
}

TEST_F(OverrideFiles, UpsertArgumentsAreReadBeforeAnythingIsWritten) {
    testing_support::register_owner(app_, session_);
    const std::string err = "invalid args `input` for command `overrides_upsert_file_cmd`: ";
    // Each case breaks one thing. A null content is refused, while a null contentType is accepted
    // elsewhere in these tests as no type given; a type that is neither text nor null, such as
    // false, is refused too.
    const std::pair<js::value, std::string> cases[] = {
        {js::object{{"path", "a"}}, err + "missing field `content`"},
        {js::object{{"content", "a"}}, err + "missing field `path`"},
        {js::object{{"path", "a"}, {"content", nullptr}}, err + "invalid type: null, expected a string"},
        {js::object{{"path", 1}, {"content", "a"}}, err + "invalid type: integer `1`, expected a string"},
        {js::object{{"path", "a"}, {"content", "b"}, {"contentType", false}},
         err + "invalid type: boolean `false`, expected a string"},
        {js::value("text"), err + "invalid type: string \"text\", expected a map"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(rejected("overrides_upsert_file_cmd", js::object{{"input", input}}), message) << json::to_string(input);
    // With no input key at all, the error names the missing key of the command instead of a field
    // of the record.
    EXPECT_EQ(rejected("overrides_upsert_file_cmd"),
              "invalid args `input` for command `overrides_upsert_file_cmd`: command overrides_upsert_file_cmd "
              "missing required key input");
    EXPECT_FALSE(call("overrides_get_file_cmd", js::object{{"path", 3}}).resolved);
    // The signed-in owner may create a project, so its absence shows that the arguments are
    // decoded before the upsert touches the store.
    EXPECT_FALSE(fs::exists(file_of("company_projects")));

    // Other keys of the record are ignored; the array form follows the field order.
    upsert("x.md", "y");
    // The positions are path, content and contentType. The unusual type proves that the third
    // element is used, since "z.txt" alone would give text/plain.
    EXPECT_TRUE(ok("overrides_upsert_file_cmd",
                   js::object{{"input", js::array{"z.txt", "zz", "text/zed"}}}).at("success").as_bool());
    EXPECT_EQ(get("z.txt").at("data").at("file").at("contentType"), js::value("text/zed"));
}

TEST_F(OverrideFiles, UpsertStopsAtAStoreError) {
    testing_support::register_owner(app_, session_);
    // A first upsert has no old content to keep, yet an unreadable versions collection still stops
    // it before the file is written.
    testing_support::write_file(file_of("company_file_versions"), "garbage");
    auto answer = upsert("ui/theme.json", "x");
    EXPECT_FALSE(answer.at("success").as_bool());
    EXPECT_FALSE(answer.at("error").as_string().empty());
    EXPECT_FALSE(answer.as_object().contains("data"));
    // The project made on the way stays; no file was written.
    EXPECT_EQ(stored("company_projects").size(), 1u);
    EXPECT_FALSE(fs::exists(file_of("company_files")));
    // The unreadable file is left as it was and is not replaced by a fresh collection, so whatever
    // it held is not lost.
    EXPECT_EQ(testing_support::read_file(file_of("company_file_versions")), "garbage");
}

// The answer is the same signed out and signed in, and whatever the input says. Only leaving the
// input out changes the outcome: the call then does not resolve.
TEST_F(OverrideFiles, ShellCommandsAreAlwaysRefused) {
    EXPECT_EQ(json::to_string(ok("overrides_run_shell_command_cmd", js::object{{"input", "ls"}})), kShellRefusal);
    testing_support::register_owner(app_, session_);
    for (auto input : {"ls", "", "rm -rf /", "cat /etc/passwd"})
        EXPECT_EQ(json::to_string(ok("overrides_run_shell_command_cmd", js::object{{"input", input}})), kShellRefusal);
    EXPECT_FALSE(call("overrides_run_shell_command_cmd").resolved);
}

}  // namespace
