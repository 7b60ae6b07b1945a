// Another desktop of the school starting from its backup: the sign-in accounts travel sealed,
// and a desktop with no account takes them, the school and its server's settings from it.
#include <gtest/gtest.h>

#include "access/users.hpp"
#include "backup_fixture.hpp"
#include "bridge/bridge.hpp"
#include "encryption/secrets.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;
namespace fs = std::filesystem;

constexpr const char* kServer = "mongodb://school:secret@server.school.test:27017";

class StartDesktop : public backup_test::OwnerFixture {
protected:
    void SetUp() override {
        OwnerFixture::SetUp();
        auto saved = answer("database_save_settings_cmd",
                            {{"input", {{"mode", "hybrid"}, {"mongoUri", kServer}, {"databaseName", "alder"}}}});
        ASSERT_EQ(saved.at("success"), true) << saved;
    }
    js::object backup() {
        auto r = answer("backup_export_server_cmd");
        EXPECT_EQ(r.at("success"), true) << r;
        return r.at("data").as_object();
    }
    js::object start(const js::value& payload) {
        return answer_on(fresh_app_, fresh_session_, "backup_start_desktop_cmd", {{"payload", payload}});
    }
    static js::array opened(const js::object& b) {
        auto plain = encryption::secrets::decrypt_secret(b.at("accounts").as_string());
        EXPECT_TRUE(plain) << plain.error();
        return plain ? js::parse(*plain).as_array() : js::array{};
    }
    static std::string sealed(const js::array& accounts) {
        auto s = encryption::secrets::encrypt_secret(json::to_string(accounts));
        EXPECT_TRUE(s);
        return s ? *s : "";
    }
    static js::object failed(std::string_view text) { return {{"success", false}, {"error", text}}; }
    static std::vector<std::string> emails(const js::array& accounts) {
        std::vector<std::string> out;
        for (const auto& a : accounts) out.emplace_back(a.at("email").as_string());
        return out;
    }
};

TEST_F(StartDesktop, TheBackupCarriesTheSchoolsAccountsSealedAndNoOtherSchools) {
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"attendance"});
    ok("auth_register_join", {{"email", "waiting@school.test"},
                              {"password", "waiting-password"},
                              {"companyId", owner_.companyId},
                              {"companyName", "Test School"},
                              {"ownerId", owner_.id}});
    testing_support::register_owner(app_, session_, "head@other.test", "Other School", "other-password");
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);

    auto b = backup();
    ASSERT_TRUE(b.at("accounts").is_string());
    EXPECT_EQ(b.at("accounts").as_string().find("teacher@school.test"), std::string::npos);
    auto accounts = opened(b);
    EXPECT_EQ(emails(accounts),
              (std::vector<std::string>{"owner@school.test", "teacher@school.test", "waiting@school.test"}));
    auto file = auth::users::load_users(app_.secrets_dir());
    ASSERT_TRUE(file);
    EXPECT_EQ(accounts.front(), js::value((*file)[0].to_file_json()));
}

TEST_F(StartDesktop, ADesktopWithNoAccountStartsWithTheSchoolsSignInAndServerButNoRecords) {
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"attendance"});
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    put(app_, "budgets", {mine("b1", "one")});
    auto b = backup();
    const auto first = answer("database_get_settings_cmd").at("data").as_object();

    open_empty_root();
    auto r = start(b);
    EXPECT_EQ(r, (js::object{{"success", true},
                             {"data", {{"companyId", owner_.companyId}, {"companyName", "Test School"}, {"accounts", 2}}}}));
    // The records, the school's own document too, come from its server.
    for (const auto* records : {"budgets", "orgs", "users"}) EXPECT_EQ(stored_in(fresh_app_, records), js::array{}) << records;
    auto profiles = bridge::dispatch(fresh_app_, fresh_session_, "auth_list_public_profiles", js::object{});
    ASSERT_TRUE(profiles.resolved && profiles.value.is_array()) << json::to_string(profiles.value);
    EXPECT_EQ(profiles.value.as_array().size(), 2u);
    EXPECT_EQ(profiles.value.as_array()[0].at("companyName"), "Test School");
    testing_support::sign_in(fresh_app_, fresh_session_, "teacher@school.test", "member-password");
    testing_support::sign_in(fresh_app_, fresh_session_, owner_.email, owner_.password);
    auto settings = answer_on(fresh_app_, fresh_session_, "database_get_settings_cmd").at("data").as_object();
    for (const auto* key : {"mode", "databaseName", "mongoUriMasked", "hasMongoUri", "orgId"})
        EXPECT_EQ(settings.at(key), first.at(key)) << key;
    EXPECT_NE(settings.at("deviceId"), first.at("deviceId"));

    EXPECT_EQ(start(b), failed("This desktop already has accounts: sign in as the owner and restore the backup from "
                               "the Backup card"));
}

TEST_F(StartDesktop, ABackupThatCannotStartADesktopIsRefusedAndLeavesItWithoutAccounts) {
    testing_support::register_member(app_, session_, owner_, "teacher@school.test");
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    const auto b = backup();
    const auto accounts = opened(b);
    auto with_accounts = [&](const std::string& accounts_member) {
        auto copy = b;
        copy["accounts"] = accounts_member;
        return copy;
    };
    auto foreign = accounts;
    foreign[1].as_object()["companyId"] = "aaaaaaaaaaaaaaaaaaaaaaaa";
    std::string other_key;
    {
        testing_support::ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", "another desktop's pass phrase");
        other_key = sealed(accounts);
    }
    auto no_school = b;
    no_school["files"].as_object()["orgs.organizations.json"] = js::array{};
    auto no_accounts = b;
    no_accounts.erase("accounts");

    const std::vector<std::pair<js::value, std::string>> cases = {
        {nullptr, "Invalid server backup payload"},
        {js::object{{"files", js::array{}}}, "Invalid server backup payload"},
        {no_school, "Invalid server backup payload"},
        {no_accounts, "This backup carries no sign-in accounts: make a new backup on the school's first desktop"},
        {with_accounts(other_key), "The backup's accounts are sealed under another key: start this desktop with the "
                                   "first desktop's LOCAL_DB_ENCRYPTION_KEY"},
        {with_accounts(sealed(js::array{js::value(5)})), "Invalid server backup payload"},
        {with_accounts(sealed(foreign)), "Cannot access another organization"},
        {with_accounts(sealed(js::array{accounts[1]})), "The backup carries no account of the school's owner"},
    };
    open_empty_root();
    for (const auto& [payload, error] : cases) {
        EXPECT_EQ(start(payload), failed(error)) << payload;
        EXPECT_FALSE(fs::exists(fresh_app_.secrets_dir() / "offline-users.json"));
        EXPECT_EQ(stored_in(fresh_app_, "database_settings"), js::array{});
    }
    EXPECT_EQ(start(b).at("success"), true);
}

}  // namespace
