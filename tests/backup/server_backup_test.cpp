// The store backup and its merging restore, as the backup card calls them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "backup/service.hpp"
#include "backup_fixture.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char* kTheirs = "aaaaaaaaaaaaaaaaaaaaaaaa";

class ServerBackup : public backup_test::OwnerFixture {
protected:
    js::object backup() {
        auto r = answer("backup_export_server_cmd");
        EXPECT_EQ(r.at("success"), true) << r;
        return r.at("data").as_object();
    }
    js::object restore(const js::value& payload) { return answer("backup_restore_server_cmd", {{"payload", payload}}); }
    static js::object failed(std::string_view text) { return {{"success", false}, {"error", text}}; }
    static js::object theirs(std::string_view id) { return {{"_id", id}, {"orgId", kTheirs}}; }
    fs::path secrets_file(const AppState& app) const { return app.secrets_dir() / "login-details.enc.json"; }
};

TEST_F(ServerBackup, BackupHoldsTheOwnersDocumentsOfCatalogueFilesAndTheSecrets) {
    put(app_, "budgets", {mine("b1", "one"), theirs("b2")});
    write_file(app_.db_dir() / "notes.txt", "[]");
    write_file(app_.db_dir() / db::store::temp_file_name("budgets.json"), "[]");
    write_file(app_.db_dir() / "stray.json", "[{\"_id\":\"s\"}]");
    write_file(secrets_file(app_), "{\"v\":1,\"data\":\"abc\"}");

    auto b = backup();
    EXPECT_EQ(b.at("dbName"), "quorinzelk");
    const auto& files = b.at("files").as_object();
    EXPECT_EQ(files.at("budgets.json"), (js::array{mine("b1", "one")}));
    for (const auto* absent : {"notes.txt", "stray.json"}) EXPECT_FALSE(files.contains(absent)) << absent;
    for (const auto& [name, docs] : files) EXPECT_TRUE(name.ends_with(".json")) << name;
    EXPECT_EQ(b.at("secrets"), (js::object{{"v", 1}, {"data", "abc"}}));

    write_file(secrets_file(app_), "not json");
    EXPECT_EQ(backup().at("secrets"), nullptr);
}

TEST_F(ServerBackup, AFileSealedUnderAnotherKeyTravelsAsNoDocuments) {
    put(app_, "budgets", {mine("b1", "one")});
    {
        testing_support::ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY",
                                         "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
        put(app_, "contacts", {mine("c1", "x")});
    }
    auto files = backup().at("files").as_object();
    EXPECT_EQ(files.at("contacts.crm.json"), js::array{});
    EXPECT_EQ(files.at("budgets.json").as_array().size(), 1u);
}

TEST_F(ServerBackup, BackupThenRestoreIntoAFreshDataRootGivesTheSameCollectionsAndASecondRestoreAddsNothing) {
    put(app_, "budgets", {mine("b1", "one"), mine("b2", "two")});
    put(app_, "contacts", {js::object{{"orgId", owner_.companyId}, {"note", "no identity"}}});
    write_file(secrets_file(app_), "{\"sealed\":\"x\"}");
    auto b = backup();

    open_fresh_root();
    auto first = answer_on(fresh_app_, fresh_session_, "backup_restore_server_cmd", {{"payload", b}});
    ASSERT_EQ(first.at("success"), true) << first;
    EXPECT_EQ(first.at("data").at("secrets"), (js::object{{"applied", true}, {"skipped", false}}));
    EXPECT_EQ(read_file(secrets_file(fresh_app_)), "{\n  \"sealed\": \"x\"\n}");
    struct stat st{};
    ASSERT_EQ(::stat(secrets_file(fresh_app_).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    uint64_t total = 0;
    for (const auto& [name, docs] : b.at("files").as_object()) total += docs.as_array().size();
    auto again = answer_on(fresh_app_, fresh_session_, "backup_export_server_cmd");
    for (const auto& [name, docs] : b.at("files").as_object()) {
        EXPECT_EQ(again.at("data").at("files").at(name), docs) << name;
    }
    EXPECT_EQ(stored_in(fresh_app_, "budgets"), stored("budgets"));

    auto second = answer_on(fresh_app_, fresh_session_, "backup_restore_server_cmd", {{"payload", b}});
    ASSERT_EQ(second.at("success"), true) << second;
    EXPECT_EQ(second.at("data").at("totals"), (js::object{{"added", 0}, {"skipped", total}}));
    EXPECT_EQ(second.at("data").at("secrets"), (js::object{{"applied", false}, {"skipped", true}}));
    EXPECT_EQ(stored_in(fresh_app_, "budgets"), stored("budgets"));
}

TEST_F(ServerBackup, RestoreAddsOnlyWhatIsNotThereAndReportsEachFile) {
    put(app_, "budgets", {js::object{{"_id", " b1 "}, {"orgId", owner_.companyId}, {"v", "kept"}}});
    auto r = restore(js::object{
        {"files",
         {{"budgets.json",
           {js::object{{"id", "b1"}, {"orgId", owner_.companyId}, {"v", "lost"}}, mine("b3", "new"),
            js::object{{"orgId", owner_.companyId}, {"n", 1}}, js::object{{"orgId", owner_.companyId}, {"n", 1}},
            js::object{{"n", 1}, {"orgId", owner_.companyId}}}},
          {"contacts.crm.json", mine("c1", "single")},
          {"tasks.work.json", nullptr}}},
        {"secrets", nullptr}});
    EXPECT_EQ(r, (js::object{{"success", true},
                             {"data",
                              {{"files",
                                {{"budgets.json", {{"added", 3}, {"skipped", 2}}},
                                 {"contacts.crm.json", {{"added", 1}, {"skipped", 0}}},
                                 {"tasks.work.json", {{"added", 0}, {"skipped", 0}}}}},
                               {"secrets", {{"applied", false}, {"skipped", false}}},
                               {"totals", {{"added", 4}, {"skipped", 2}}}}}}));
    EXPECT_EQ(stored("budgets").front().at("v"), "kept");
    EXPECT_TRUE(fs::exists(app_.db_dir() / "tasks.work.json"));
}

TEST_F(ServerBackup, AFileNameOutsideTheCatalogueRefusesTheWholeRestore) {
    put(app_, "budgets", {mine("b1", "one")});
    const auto before = read_file(app_.db_dir() / "budgets.json");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../secrets/offline-users.json", R"("../secrets/offline-users.json")"},
        {"../budgets.json", R"("../budgets.json")"},
        {"budgets.JSON", R"("budgets.JSON")"},
        {"stray.json", R"("stray.json")"},
        {"budgets.json.bak", R"("budgets.json.bak")"},
        {".json", R"(".json")"},
        {"", R"("")"},
        {std::string("budgets\n.json"), R"("budgets\n.json")"},
    };
    for (const auto& [name, shown] : cases) {
        js::object files{{"budgets.json", {mine("b2", "new")}}, {"tasks.work.json", {mine("t1", "x")}}};
        files[name] = js::array{mine("x", "y")};
        EXPECT_EQ(restore(js::object{{"files", files}, {"secrets", {{"s", 1}}}}),
                  failed("Invalid file name in the backup: " + shown))
            << name;
    }
    EXPECT_EQ(read_file(app_.db_dir() / "budgets.json"), before);
    EXPECT_FALSE(fs::exists(app_.db_dir() / "tasks.work.json"));
    EXPECT_FALSE(fs::exists(app_.data_dir / "db" / "budgets.json"));
    EXPECT_FALSE(fs::exists(secrets_file(app_)));
}

TEST_F(ServerBackup, DocumentIdentity) {
    struct Case {
        js::value doc;
        std::optional<std::string> identity;
    };
    const std::vector<Case> cases = {
        {js::object{{"_id", "  abc \t"}}, "abc"},
        {js::object{{"_id", {{"$oid", "o"}}}, {"id", "i"}}, "i"},
        {js::object{{"_id", ""}, {"invoiceId", "inv"}}, "inv"},
        {js::object{{"_id", "   "}, {"clerkId", "c"}}, "c"},
        {js::object{{"id", 7}}, std::nullopt},
        {js::object{{"poNumber", "PO-1"}, {"orderNumber", "O-1"}}, "O-1"},
        {js::array{"a"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(backup::service::document_identity(c.doc), c.identity) << c.doc;
}

TEST_F(ServerBackup, TamperedOrForeignBackupsAreRefusedAndNothingIsTouched) {
    put(app_, "budgets", {mine("b1", "one")});
    const auto before = read_file(app_.db_dir() / "budgets.json");
    const std::vector<std::pair<js::value, const char*>> cases = {
        {js::array{}, "Invalid server backup payload"},
        {js::object{}, "Invalid server backup payload"},
        {js::object{{"files", js::array{}}}, "Invalid server backup payload"},
        {nullptr, "Invalid server backup payload"},
        {js::object{{"files", {{"budgets.json", {mine("b9", "x")}}, {"contacts.crm.json", {theirs("c1")}}}},
                    {"secrets", {{"s", 1}}}},
         "Cannot access another organization"},
        {js::object{{"files", {{"budgets.json", {js::value(5)}}}}}, "Cannot access another organization"},
    };
    for (const auto& [payload, error] : cases) EXPECT_EQ(restore(payload), failed(error)) << payload;
    EXPECT_EQ(read_file(app_.db_dir() / "budgets.json"), before);
    EXPECT_FALSE(fs::exists(app_.db_dir() / "contacts.crm.json"));
    EXPECT_FALSE(fs::exists(secrets_file(app_)));
    EXPECT_EQ(rejected("backup_restore_server_cmd", js::object{}),
              "invalid args `payload` for command `backup_restore_server_cmd`: command backup_restore_server_cmd "
              "missing required key payload");
}

TEST_F(ServerBackup, AnUndecodableFileStopsTheRestoreWithEarlierFilesMerged) {
    write_file(app_.db_dir() / "contacts.crm.json", "{not json");
    auto r = restore(js::object{{"files",
                                 {{"budgets.json", {mine("b1", "one")}},
                                  {"contacts.crm.json", {mine("c1", "x")}},
                                  {"tasks.work.json", {mine("t1", "x")}}}},
                                {"secrets", {{"s", 1}}}});
    EXPECT_EQ(r, failed("corrupt local database (quorinzelk:contacts.crm.json)"));
    EXPECT_EQ(stored("budgets"), (js::array{mine("b1", "one")}));
    EXPECT_EQ(read_file(app_.db_dir() / "contacts.crm.json"), "{not json");
    EXPECT_FALSE(fs::exists(app_.db_dir() / "tasks.work.json"));
    EXPECT_FALSE(fs::exists(secrets_file(app_)));
}

TEST_F(ServerBackup, OnlyTheOwnerBacksUpOrRestores) {
    testing_support::register_member(app_, session_, owner_, "admin@school.test", {"settings"}, "admin");
    for (const auto* name : {"backup_export_server_cmd", "backup_restore_server_cmd"}) {
        EXPECT_EQ(answer(name, {{"payload", {{"files", js::object{}}}}}),
                  failed("Only the organisation owner can manage database settings"))
            << name;
    }
    ok("auth_logout");
    EXPECT_EQ(answer("backup_export_server_cmd"), failed("Not signed in"));
}

}  // namespace

namespace {

// Saves still in the store's change log travel in the backup, and a restore over them keeps them.
TEST_F(ServerBackup, SavesNotYetFoldedIntoTheirFileTravelAndStay) {
    const auto saved = db::store::tuning();
    db::store::tuning().log_floor = 0;  // every save of a sealed file goes to the log
    put(app_, "budgets", {mine("b1", "one")});
    {
        auto txn = db::store::CollectionTxn::open(app_.db_dir(), db::store::DB_NAME, "budgets");
        ASSERT_TRUE(txn);
        txn->push_back(mine("b2", "logged"));
        ASSERT_TRUE(txn->commit());
    }
    EXPECT_TRUE(fs::exists(app_.db_dir() / "store.changes.log"));
    auto b = backup();
    EXPECT_EQ(b.at("files").at("budgets.json"), (js::array{mine("b1", "one"), mine("b2", "logged")}));

    js::object payload{{"dbName", "quorinzelk"}, {"files", js::object{{"budgets.json", js::array{mine("b3", "restored")}}}}};
    ASSERT_EQ(restore(payload).at("success"), true);
    const js::array all{mine("b1", "one"), mine("b2", "logged"), mine("b3", "restored")};
    EXPECT_EQ(stored("budgets"), all);
    ASSERT_TRUE(db::store::settle(app_.db_dir(), db::store::DB_NAME));
    auto file = db::crypto::parse_collection_content(read_file(app_.db_dir() / "budgets.json"), "quorinzelk:budgets.json");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, all);
    db::store::tuning() = saved;
}

}  // namespace
