// Developer settings as the layout, the administration and the settings pages use them.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/collections.hpp"
#include "db/store.hpp"
#include "developer/service.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
namespace fs = std::filesystem;

const std::string kRights = "Only the organisation owner or a developer can change developer settings";

class DeveloperSettings : public testing_support::AppFixture {
protected:
    js::array stored() {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "developer_settings");
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    void put(js::array docs) {
        ASSERT_TRUE(
            db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "developer_settings", std::move(docs)));
    }
    fs::path file() { return app_.db_dir() / db::collections::collection_file("developer_settings"); }

    js::value get(js::object args = {}) { return ok("developer_get_settings_cmd", args); }
    js::value update(js::value settings, std::optional<js::value> org_id = std::nullopt) {
        js::object args{{"settings", std::move(settings)}};
        if (org_id) args["orgId"] = *org_id;
        return ok("developer_update_settings_cmd", args);
    }
    static std::string refusal(std::string_view message) {
        return R"({"success":false,"error":")" + std::string(message) + "\"}";
    }
    static std::vector<std::string> keys(const js::value& v) {
        std::vector<std::string> out;
        for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
        return out;
    }
    // The answer without its clock-dependent time.
    static std::string without_time(js::value answer) {
        answer.at("data").as_object().erase("updatedAt");
        return json::to_string(answer);
    }
};

TEST_F(DeveloperSettings, TheDefaultScriptIsTheEightLineSample) {
    const std::string script(developer::service::kDefaultBootstrapScript);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 8);
    EXPECT_TRUE(script.ends_with("});\n"));
    EXPECT_TRUE(script.starts_with("// Quorin Zelk developer bootstrap \u2014 runs when Dev Mode is enabled.\n"
                                   "// Available: QZ.variables, QZ.log(), QZ.onReady(fn), QZ.onModule(name, fn)\n"));
    EXPECT_NE(script.find("document.documentElement.style.setProperty(\"--qz-primary\", "
                          "String(variables.accentColor));"),
              std::string::npos);
}

TEST_F(DeveloperSettings, ReadWithoutStoredSettingsAnswersTheDefaultsAndWritesNothing) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    auto answer = get();
    ASSERT_TRUE(answer.at("success").as_bool());
    const auto& data = answer.at("data");
    EXPECT_EQ(keys(data), (std::vector<std::string>{"orgId", "devModeEnabled", "variables", "bootstrapScript",
                                                    "updatedAt"}));
    EXPECT_EQ(data.at("orgId"), js::value(org));
    EXPECT_EQ(data.at("devModeEnabled"), js::value(false));
    EXPECT_EQ(data.at("variables"), js::value(js::object{}));
    EXPECT_EQ(data.at("bootstrapScript"), js::value(developer::service::kDefaultBootstrapScript));
    EXPECT_EQ(data.at("updatedAt").as_string().size(), 24u);

    // A missing, null, empty or own orgId all read the session's organisation.
    const std::string expect = without_time(answer);
    for (const js::value& id : {js::value(nullptr), js::value(""), js::value(org)})
        EXPECT_EQ(without_time(get(js::object{{"orgId", id}})), expect) << json::to_string(id);
    EXPECT_EQ(json::to_string(get(js::object{{"orgId", "another"}})), refusal("Cannot access another organization"));
    EXPECT_EQ(rejected("developer_get_settings_cmd", js::object{{"orgId", 5}}),
              "invalid args `orgId` for command `developer_get_settings_cmd`: invalid type: integer `5`, expected a "
              "string");
    EXPECT_FALSE(fs::exists(file()));

    // An unreadable collection reads as empty.
    testing_support::write_file(file(), "garbage");
    EXPECT_EQ(without_time(get()), expect);
}

TEST_F(DeveloperSettings, FirstSaveStartsFromTheDefaultsAndStampsTheSaver) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    auto answer = update(js::object{{"devModeEnabled", true},
                                    {"theme", "dark"},
                                    {"_id", "x"},
                                    {"orgId", "y"},
                                    {"updatedBy", "someone else"}});
    ASSERT_TRUE(answer.at("success").as_bool()) << json::to_string(answer);
    const auto& doc = answer.at("data");
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"orgId", "devModeEnabled", "variables", "bootstrapScript",
                                                   "updatedAt", "theme", "updatedBy", "_id"}));
    EXPECT_EQ(doc.at("orgId"), js::value(org));
    EXPECT_EQ(doc.at("devModeEnabled"), js::value(true));
    EXPECT_EQ(doc.at("variables"), js::value(js::object{}));
    EXPECT_EQ(doc.at("bootstrapScript"), js::value(developer::service::kDefaultBootstrapScript));
    EXPECT_EQ(doc.at("theme"), js::value("dark"));
    EXPECT_EQ(doc.at("updatedBy"), js::value(owner.id));
    const std::string id(doc.at("_id").as_string());
    EXPECT_EQ(id.size(), 24u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);

    auto files = stored();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], doc);
    EXPECT_EQ(get().at("data"), doc);
}

TEST_F(DeveloperSettings, LaterSavesReplaceValuesWholeInPlace) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    put(js::array{js::object{{"orgId", "other"}, {"devModeEnabled", true}},
                  js::object{{"_id", js::object{{"$oid", "aaaaaaaaaaaaaaaaaaaaaaaa"}}},
                             {"companyId", org},
                             {"variables", js::object{{"a", 1}, {"b", 2}}},
                             {"note", "kept"}},
                  js::object{{"orgId", org}, {"second", true}}});
    EXPECT_EQ(get().at("data").at("note"), js::value("kept"));

    auto answer = update(js::object{{"variables", js::object{{"accentColor", "#ff0000"}}}}, js::value(org));
    ASSERT_TRUE(answer.at("success").as_bool()) << json::to_string(answer);
    const auto& doc = answer.at("data");
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "companyId", "variables", "note", "orgId", "updatedAt",
                                                   "updatedBy"}));
    EXPECT_EQ(doc.at("_id"), js::value(js::object{{"$oid", "aaaaaaaaaaaaaaaaaaaaaaaa"}}));
    EXPECT_EQ(doc.at("variables"), js::value(js::object{{"accentColor", "#ff0000"}}));

    auto files = stored();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], js::value(js::object{{"orgId", "other"}, {"devModeEnabled", true}}));
    EXPECT_EQ(files[1], doc);
    EXPECT_EQ(files[2], js::value(js::object{{"orgId", org}, {"second", true}}));
}

TEST_F(DeveloperSettings, WhoMaySave) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::pair<const char*, bool> roles[] = {
        {"developer", true}, {"admin", true}, {"Developer", false}, {"teacher", false}, {"user", false},
    };
    int n = 0;
    for (const auto& [role, allowed] : roles) {
        testing_support::register_member(app_, session_, owner, "m" + std::to_string(n++) + "@x", {"settings"},
                                         role);
        if (allowed) {
            EXPECT_TRUE(update(js::object{{"devModeEnabled", true}}).at("success").as_bool()) << role;
        } else {
            // The rights check comes first: also for another organisation or a bad payload.
            for (const auto& [settings, org] : std::vector<std::pair<js::value, js::value>>{
                     {js::object{}, js::value(owner.companyId)}, {js::object{}, js::value("other")},
                     {js::value("text"), js::value(nullptr)}})
                EXPECT_EQ(json::to_string(update(settings, org)), refusal(kRights)) << role;
            // Reading stays open.
            EXPECT_TRUE(get().at("success").as_bool()) << role;
        }
    }
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(DeveloperSettings, EachChangeOfTheScriptIsAnAuditEntryOfWhoChangedIt) {
    auto owner = testing_support::register_owner(app_, session_);
    auto audit = [&] {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "audit_logs");
        return r ? *r : js::array{};
    };
    // Saving the sample unchanged, or only the switch and variables, records nothing.
    update(js::object{{"devModeEnabled", true}, {"bootstrapScript", developer::service::kDefaultBootstrapScript}});
    update(js::object{{"variables", js::object{{"accentColor", "#fff"}}}});
    EXPECT_TRUE(audit().empty());

    auto saved = update(js::object{{"bootstrapScript", "QZ.log('one');"}, {"updatedBy", "forged"}});
    auto entries = audit();
    ASSERT_EQ(entries.size(), 1u);
    const auto& e = entries[0];
    EXPECT_EQ(e.at("action"), js::value("developer.bootstrap_script.updated"));
    EXPECT_EQ(e.at("resource"), js::value("developer_settings"));
    EXPECT_EQ(e.at("resourceId"), saved.at("data").at("_id"));
    EXPECT_EQ(e.at("actorId"), js::value(owner.id));
    EXPECT_EQ(e.at("orgId"), js::value(owner.companyId));
    EXPECT_EQ(e.at("before"), js::value(developer::service::kDefaultBootstrapScript));
    EXPECT_EQ(e.at("after"), js::value("QZ.log('one');"));
    EXPECT_EQ(saved.at("data").at("updatedBy"), js::value(owner.id));

    // A developer without the audit right is recorded too: the right governs reading the log.
    auto dev = testing_support::register_member(app_, session_, owner, "dev@x", {"settings"}, "developer");
    testing::internal::CaptureStderr();
    auto by_dev = update(js::object{{"bootstrapScript", "QZ.log('two');"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(by_dev.at("success").as_bool());
    EXPECT_EQ(by_dev.at("data").at("updatedBy"), js::value(dev.id));
    entries = audit();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].at("actorId"), js::value(dev.id));
    EXPECT_EQ(entries[1].at("before"), js::value("QZ.log('one');"));
    EXPECT_EQ(entries[1].at("after"), js::value("QZ.log('two');"));
}

TEST_F(DeveloperSettings, RefusalsWriteNothing) {
    const js::object some{{"devModeEnabled", true}};
    EXPECT_EQ(json::to_string(update(some)), refusal("Not signed in"));
    EXPECT_EQ(json::to_string(get()), refusal("Not signed in"));
    auto owner = testing_support::register_owner(app_, session_);
    EXPECT_EQ(json::to_string(update(some, js::value("other"))),
              refusal("Cannot update developer settings for another organisation"));
    for (const js::value& bad : {js::value(nullptr), js::value(js::array{1}), js::value("text"), js::value(3)})
        EXPECT_EQ(json::to_string(update(bad)), refusal("Invalid developer settings payload")) << json::to_string(bad);
    EXPECT_EQ(rejected("developer_update_settings_cmd", js::object{{"orgId", owner.companyId}}),
              "invalid args `settings` for command `developer_update_settings_cmd`: command "
              "developer_update_settings_cmd missing required key settings");
    EXPECT_FALSE(fs::exists(file()));

    // A collection that cannot be read is the answer, and stays as it was.
    testing_support::write_file(file(), "garbage");
    auto answer = update(some);
    EXPECT_FALSE(answer.at("success").as_bool());
    EXPECT_FALSE(answer.at("error").as_string().empty());
    EXPECT_EQ(testing_support::read_file(file()), "garbage");
}

}  // namespace
