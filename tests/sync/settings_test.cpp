// The organisation's database settings through the owner's commands.
#include <gtest/gtest.h>

#include "db/store.hpp"
#include "encryption/secrets.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "sync/settings.hpp"

namespace {

namespace js = boost::json;

const std::vector<std::string> kDefaultKeys = {"orgId",
                                               "mode",
                                               "databaseName",
                                               "collectionPrefix",
                                               "sslEnabled",
                                               "connectionTimeoutMs",
                                               "autoConnect",
                                               "autoSync",
                                               "syncIntervalSeconds",
                                               "retryAttempts",
                                               "syncOnStartup",
                                               "syncOnShutdown",
                                               "syncAfterSave",
                                               "backgroundSync",
                                               "deviceId",
                                               "updatedAt",
                                               "createdAt"};

std::vector<std::string> keys_of(const js::object& o) {
    std::vector<std::string> keys;
    for (const auto& kv : o) keys.emplace_back(kv.key());
    return keys;
}

std::vector<std::string> plus(std::vector<std::string> keys, std::initializer_list<const char*> more) {
    for (auto k : more) keys.emplace_back(k);
    return keys;
}

class Settings : public testing_support::AppFixture {
protected:
    Settings() : owner_(testing_support::register_owner(app_, session_)), org_(owner_.companyId) {}

    js::object get() { return answer("database_get_settings_cmd", {}).at("data").as_object(); }
    js::value save(js::object input) { return answer("database_save_settings_cmd", {{"input", std::move(input)}}); }
    js::object answer(std::string_view command, js::object args) { return ok(command, args).as_object(); }
    js::array stored() {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "database_settings");
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : js::array{};
    }

    testing_support::TestAccount owner_;
    std::string org_;
};

TEST_F(Settings, WithoutAStoredDocumentTheDefaultsAnswer) {
    auto s = get();
    EXPECT_EQ(keys_of(s), plus(kDefaultKeys, {"hasMongoUri"}));
    EXPECT_EQ(s.at("orgId"), js::value(org_));
    EXPECT_EQ(s.at("mode"), "local");
    EXPECT_EQ(s.at("databaseName"), "quorinzelk");
    EXPECT_EQ(s.at("collectionPrefix"), "");
    EXPECT_EQ(s.at("sslEnabled"), true);
    EXPECT_EQ(s.at("connectionTimeoutMs"), 10000);
    EXPECT_EQ(s.at("syncIntervalSeconds"), 300);
    EXPECT_EQ(s.at("retryAttempts"), 5);
    EXPECT_EQ(s.at("syncOnShutdown"), false);
    EXPECT_EQ(s.at("hasMongoUri"), false);
    const std::string device(s.at("deviceId").as_string());
    EXPECT_EQ(device.size(), 20u);
    EXPECT_EQ(device.substr(0, 4), "dev_");
    EXPECT_EQ(device.find_first_not_of("0123456789abcdef", 4), std::string::npos);
    EXPECT_NE(get().at("deviceId"), s.at("deviceId"));
    EXPECT_TRUE(stored().empty());  // reading stores nothing
}

TEST_F(Settings, TheFirstSaveStoresTheDefaultsWithTheInput) {
    auto a = save({{"mode", "hybrid"}}).as_object();
    EXPECT_EQ(a.at("success"), true);
    const auto& pub = a.at("data").as_object();
    EXPECT_EQ(keys_of(pub), plus(kDefaultKeys, {"_id", "hasMongoUri"}));
    auto docs = stored();
    ASSERT_EQ(docs.size(), 1u);
    const auto& doc = docs[0].as_object();
    EXPECT_EQ(keys_of(doc), plus(kDefaultKeys, {"_id"}));
    EXPECT_EQ(doc.at("mode"), "hybrid");
    EXPECT_EQ(doc.at("_id").as_string().size(), 24u);
    EXPECT_EQ(get().at("deviceId"), doc.at("deviceId"));  // fixed from now on
}

TEST_F(Settings, SecretsAreSealedAndNeverAnswered) {
    auto pub = save({{"mongoUri", "mongodb://admin:s3cret@db.example:27017/school?tls=true"},
                     {"mongoUsername", "admin"},
                     {"mongoPassword", "s3cret"}})
                   .at("data")
                   .as_object();
    EXPECT_EQ(pub.at("hasMongoUri"), true);
    EXPECT_EQ(pub.at("mongoUriMasked"), "mongodb://***:***@db.example:27017/school?tls=true");
    const std::string text = json::to_string(pub);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("Encrypted"), std::string::npos);

    auto doc = stored().at(0).as_object();
    EXPECT_EQ(keys_of(doc),
              plus(kDefaultKeys, {"mongoUriEncrypted", "mongoUsernameEncrypted", "mongoPasswordEncrypted", "_id"}));
    EXPECT_EQ(encryption::secrets::decrypt_secret(doc.at("mongoPasswordEncrypted").as_string()), "s3cret");
    const auto sealed_before = doc.at("mongoUriEncrypted");

    // absent keeps, a new value seals afresh, empty removes
    save({{"mode", "mongodb"}});
    EXPECT_EQ(stored().at(0).at("mongoUriEncrypted"), sealed_before);
    save({{"mongoUsername", "admin"}});
    EXPECT_NE(stored().at(0).at("mongoUsernameEncrypted"), doc.at("mongoUsernameEncrypted"));
    auto cleared = save({{"mongoUri", ""}}).at("data").as_object();
    EXPECT_EQ(cleared.at("hasMongoUri"), false);
    EXPECT_FALSE(cleared.contains("mongoUriMasked"));
    EXPECT_FALSE(stored().at(0).as_object().contains("mongoUriEncrypted"));

    // blanks are a value like any other; no "@" masks as a whole
    auto blank = save({{"mongoUri", "   "}}).at("data").as_object();
    EXPECT_EQ(blank.at("hasMongoUri"), true);
    EXPECT_EQ(blank.at("mongoUriMasked"), "mongodb://***");
}

TEST_F(Settings, ValuesAreStoredAsSentAndOnlyTheFieldsCount) {
    auto pub = save({{"mode", "elsewhere"},
                     {"databaseName", ""},
                     {"collectionPrefix", "  "},
                     {"connectionTimeoutMs", 0},
                     {"syncIntervalSeconds", 0},
                     {"retryAttempts", 0},
                     {"autoSync", false},
                     {"orgId", "another"},
                     {"deviceId", "dev_mine"},
                     {"_id", "x"},
                     {"createdAt", "then"},
                     {"colour", "blue"},
                     {"backgroundSync", nullptr}})
                   .at("data")
                   .as_object();
    EXPECT_EQ(pub.at("mode"), "elsewhere");
    EXPECT_EQ(pub.at("databaseName"), "");
    EXPECT_EQ(pub.at("collectionPrefix"), "  ");
    EXPECT_EQ(pub.at("connectionTimeoutMs"), 0);
    EXPECT_EQ(pub.at("retryAttempts"), 0);
    EXPECT_EQ(pub.at("autoSync"), false);
    EXPECT_EQ(pub.at("backgroundSync"), true);
    EXPECT_EQ(pub.at("orgId"), js::value(org_));
    EXPECT_NE(pub.at("deviceId"), "dev_mine");
    EXPECT_NE(pub.at("_id"), "x");
    EXPECT_NE(pub.at("createdAt"), "then");
    EXPECT_FALSE(pub.contains("colour"));
}

TEST_F(Settings, AnInputOfTheWrongShapeRefusesTheCommand) {
    const js::value bad[] = {
        js::object{{"connectionTimeoutMs", -1}},
        js::object{{"syncIntervalSeconds", 1.5}},
        js::object{{"retryAttempts", "300"}},
        js::object{{"connectionTimeoutMs", 1e30}},
        js::object{{"mode", 3}},
        js::object{{"sslEnabled", "yes"}},
        js::array{"local"},
        "local",
        nullptr,
    };
    for (const auto& input : bad) {
        const std::string text = rejected("database_save_settings_cmd", js::object{{"input", input}});
        EXPECT_NE(text.find("invalid args `input` for command `database_save_settings_cmd`"), std::string::npos)
            << json::to_string(input) << " -> " << text;
    }
    EXPECT_NE(rejected("database_save_settings_cmd", js::object{}).find("missing required key input"),
              std::string::npos);
    EXPECT_TRUE(stored().empty());
}

TEST_F(Settings, EachOrganisationHasItsOwnDocument) {
    const std::string oid_org = "65a1b2c3d4e5f60718293a4b";
    ASSERT_TRUE(
        db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "database_settings",
                                    js::array{js::object{{"orgId", "another"}, {"mode", "hybrid"}},
                                              js::object{{"orgId", {{"$oid", org_}}}, {"mode", "mongodb"}, {"x", 1}},
                                              js::object{{"orgId", oid_org}, {"mode", "local"}}}));
    EXPECT_EQ(get().at("mode"), "mongodb");  // found by the {"$oid"} form
    save({{"retryAttempts", 9}});
    auto docs = stored();
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0], (js::object{{"orgId", "another"}, {"mode", "hybrid"}}));
    EXPECT_EQ(docs[1].at("orgId"), js::value(org_));  // plain text now, in the same place
    EXPECT_EQ(keys_of(docs[1].as_object()), (std::vector<std::string>{"orgId", "mode", "x", "retryAttempts", "deviceId",
                                                                      "createdAt", "updatedAt", "_id"}));
    EXPECT_EQ(docs[2], (js::object{{"orgId", oid_org}, {"mode", "local"}}));
}

TEST_F(Settings, AnUnreadableFileReadsAsDefaultsAndRefusesSaves) {
    const auto file = app_.db_dir() / "database_settings.json";
    testing_support::write_file(
        file, "{\"v\":1,\"algo\":\"AES-256-GCM\",\"iv\":\"AAAA\",\"tag\":\"AAAA\",\"data\":\"AAAA\"}");
    EXPECT_EQ(get().at("mode"), "local");
    auto a = save({{"mode", "hybrid"}}).as_object();
    EXPECT_EQ(a.at("success"), false);
    EXPECT_FALSE(a.at("error").as_string().empty());
    EXPECT_EQ(testing_support::read_file(file),
              "{\"v\":1,\"algo\":\"AES-256-GCM\",\"iv\":\"AAAA\",\"tag\":\"AAAA\",\"data\":\"AAAA\"}");
}

TEST_F(Settings, AStoredConnectionStringThatDoesNotOpenIsNone) {
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "database_settings",
                                            js::array{js::object{{"orgId", org_}, {"mongoUriEncrypted", "garbage"}}}));
    auto s = get();
    EXPECT_EQ(s.at("hasMongoUri"), false);
    EXPECT_FALSE(s.contains("mongoUriMasked"));
    EXPECT_FALSE(s.contains("mongoUriEncrypted"));
}

}  // namespace
