// The panel's status and the connection test.
#include <gtest/gtest.h>

#include "db/collections.hpp"
#include "json/writer.hpp"
#include "sync/engine.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace js = boost::json;
using testing_support::MongoPeer;

std::vector<std::string> keys_of(const js::object& o) {
    std::vector<std::string> keys;
    for (const auto& kv : o) keys.emplace_back(kv.key());
    return keys;
}

template <class Base>
class StatusOn : public Base {
protected:
    js::object status(bool online = true) {
        return this->data("database_get_sync_status_cmd", js::object{{"internetOnline", online}}).as_object();
    }
};
using Status = StatusOn<SyncTest>;
// What was asked of the server, and logins: the wire peer shows them.
using PeerStatus = StatusOn<PeerSyncTest>;

TEST_F(PeerStatus, LocalModeAsksNoServer) {
    auto s = status(false);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"mode", "mongoConnected", "internetOnline", "lastSyncAt",
                                                    "lastSyncError", "pendingCount", "syncedCount", "failedCount",
                                                    "queueSize", "totalLocalRecords", "syncInProgress", "deviceId"}));
    EXPECT_EQ(s.at("mode"), "local");
    EXPECT_EQ(s.at("mongoConnected"), false);
    EXPECT_EQ(s.at("internetOnline"), false);
    EXPECT_EQ(s.at("syncInProgress"), false);
    // unsaved settings: a device id made for this answer alone
    EXPECT_NE(s.at("deviceId"), status().at("deviceId"));
    EXPECT_TRUE(peer_.received_names().empty());
}

TEST_F(PeerStatus, OtherModesPingTheServer) {
    configure({{"mode", "mongodb"}});
    auto s = status();
    EXPECT_EQ(s.at("mode"), "mongodb");
    EXPECT_EQ(s.at("mongoConnected"), true);
    EXPECT_EQ(s.at("deviceId"), data("database_get_settings_cmd").at("deviceId"));
    auto names = peer_.received_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "ping"), names.end());

    configure({{"mongoUri", ""}});  // no connection string: not connected, still an answer
    EXPECT_EQ(status().at("mongoConnected"), false);
}

TEST_F(Status, QueueCountsAndLocalRecords) {
    auto item = [&](std::string_view id, std::string_view org, js::value status) {
        return js::object{{"_id", id},
                          {"orgId", org},
                          {"collection", "school_students"},
                          {"operation", "update"},
                          {"documentId", id},
                          {"status", std::move(status)},
                          {"retryCount", 0}};
    };
    js::array q;
    for (auto [id, st] : {std::pair{"p1", "pending"},
                          {"p2", "pending"},
                          {"f1", "failed"},
                          {"c1", "completed"},
                          {"c2", "completed"},
                          {"c3", "completed"},
                          {"c4", "completed"}}) {
        q.push_back(item(id, org_, st));
    }
    for (auto id : {"o1", "o2", "o3"}) q.push_back(item(id, "another-org", "pending"));
    q.push_back(item("odd", org_, 7));
    write_local("sync_queue", q);
    write_local("school_students",
                js::array{js::object{{"_id", "a"}, {"orgId", org_}}, js::object{{"_id", "b"}, {"orgId", "x"}}});
    write_local("sync_logs", js::array{js::object{}, js::object{}});
    write_local("database_settings", js::array{js::object{{"orgId", "x"}}});

    auto s = status();
    EXPECT_EQ(s.at("pendingCount"), 3);
    EXPECT_EQ(s.at("syncedCount"), 4);
    EXPECT_EQ(s.at("failedCount"), 1);
    EXPECT_EQ(s.at("queueSize"), 3);
    // orgs and users hold the owner's documents; the queue, log and settings do not count
    EXPECT_EQ(s.at("totalLocalRecords"), 2 + 2);
    EXPECT_EQ(s.at("deviceId").as_string().size(), 20u);
}

TEST_F(Status, AnItemLeftProcessingIsPendingOnlyWhileNoRunIsActive) {
    write_local("sync_queue", js::array{js::object{{"_id", "q"}, {"orgId", org_}, {"status", "processing"}}});
    EXPECT_EQ(status().at("pendingCount"), 1);
    syncing::engine::SYNC_IN_PROGRESS.store(true);
    auto during = status();
    syncing::engine::SYNC_IN_PROGRESS.store(false);
    EXPECT_EQ(during.at("pendingCount"), 0);
    EXPECT_EQ(during.at("queueSize"), 0);
    EXPECT_EQ(during.at("syncInProgress"), true);
}

TEST_F(Status, StoredValuesAsTheyAre) {
    struct Case {
        js::value mode;
        js::value device;  // null: no key
        const char* want_mode;
        js::value want_device;
    };
    const Case cases[] = {
        {42, "dev_x", "local", "dev_x"},
        {"Hybrid", 12, "Hybrid", 12},
        {"local", nullptr, "local", ""},
    };
    for (const auto& c : cases) {
        js::object doc{{"orgId", org_}, {"mode", c.mode}};
        if (!c.device.is_null()) doc["deviceId"] = c.device;
        write_local("database_settings", js::array{doc});
        auto s = status();
        EXPECT_EQ(s.at("mode"), c.want_mode);
        EXPECT_EQ(s.at("deviceId"), c.want_device);
        EXPECT_EQ(s.at("mongoConnected"), false);
    }
}

TEST_F(Status, TheConnectionTest) {
    // not configured: an error of the command, whatever the mode
    EXPECT_EQ(error("database_test_connection_cmd"), "No MongoDB connection string configured");
    EXPECT_EQ(error("database_test_connection_cmd", js::object{{"uriOverride", ""}}),
              "No MongoDB connection string configured");

    auto t = data("database_test_connection_cmd", js::object{{"uriOverride", peer_.uri() + "/?tls=false"}}).as_object();
    EXPECT_EQ(keys_of(t), (std::vector<std::string>{"success", "message", "latencyMs"}));
    EXPECT_EQ(t.at("success"), true);
    EXPECT_EQ(t.at("message"), "Connected successfully");
    EXPECT_TRUE(t.at("latencyMs").is_number());

    configure({{"mode", "local"}});  // the test does not look at the mode
    EXPECT_EQ(data("database_test_connection_cmd").at("success"), true);

    auto bad = data("database_test_connection_cmd", js::object{{"uriOverride", "mongodb://"}}).as_object();
    EXPECT_EQ(keys_of(bad), (std::vector<std::string>{"success", "message"}));
    EXPECT_EQ(bad.at("success"), false);
    EXPECT_FALSE(bad.at("message").as_string().empty());
}

TEST_F(PeerStatus, TheSslSwitchAndTheStoredCredentialsTakeEffect) {
    struct Case {
        const char* what;
        js::object settings;
        std::string uri;     // after "mongodb://"
        std::string answer;  // "ok", or how the message begins
    };
    const std::string host = "127.0.0.1:" + std::to_string(peer_.port());
    const std::vector<Case> tls_cases = {
        {"switch on", {{"sslEnabled", true}}, host, "TLS connection failed: "},
        {"switch on, the string says tls=false", {{"sslEnabled", true}}, host + "/?tls=false", "ok"},
        {"switch on, the string says ssl=false", {{"sslEnabled", true}}, host + "/?ssl=false", "ok"},
        {"switch off", {{"sslEnabled", false}}, host, "ok"},
        {"switch off, the string says tls=true", {{"sslEnabled", false}}, host + "/?tls=true", "TLS connection failed: "},
    };
    const std::vector<Case> login_cases = {
        {"no credentials", {{"mongoUsername", ""}, {"mongoPassword", ""}}, host, "Authentication required: "},
        {"stored credentials", {{"mongoUsername", "clerk"}, {"mongoPassword", "s3cret"}}, host, "ok"},
        {"a wrong stored password", {{"mongoUsername", "clerk"}, {"mongoPassword", "guess"}}, host,
         "Authentication failed: "},
        {"the string's own user wins", {{"mongoUsername", "clerk"}, {"mongoPassword", "guess"}},
         "clerk:s3cret@" + host, "ok"},
        {"the string's own wrong user wins", {{"mongoUsername", "clerk"}, {"mongoPassword", "s3cret"}},
         "other:s3cret@" + host, "Authentication failed: "},
    };
    auto run = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            js::object settings = c.settings;
            settings["mongoUri"] = "mongodb://" + c.uri;
            configure(settings);
            auto t = data("database_test_connection_cmd").as_object();
            const std::string message(t.at("message").as_string());
            if (c.answer == "ok") {
                EXPECT_EQ(t.at("success"), true) << c.what << ": " << message;
            } else {
                EXPECT_EQ(t.at("success"), false) << c.what;
                EXPECT_TRUE(message.starts_with(c.answer)) << c.what << ": " << message;
            }
        }
    };
    run(tls_cases);
    // A server that is not there is not reported as a TLS failure.
    peer_.set_mode(MongoPeer::Mode::refuse);
    configure({{"sslEnabled", true}, {"connectionTimeoutMs", 300}});
    auto down = data("database_test_connection_cmd").as_object();
    EXPECT_EQ(down.at("success"), false);
    EXPECT_FALSE(down.at("message").as_string().starts_with("TLS")) << down.at("message");
    peer_.set_mode(MongoPeer::Mode::serve);
    configure({{"connectionTimeoutMs", 2000}});

    peer_.require_login("clerk", "s3cret");
    run(login_cases);

    // A synchronisation run logs in the same way.
    configure({{"mongoUsername", "clerk"}, {"mongoPassword", "s3cret"}});
    peer_.clear_received();
    EXPECT_EQ(ok("database_push_cmd").at("success"), true) << json::to_string(ok("database_push_cmd"));
    auto names = peer_.received_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "saslStart"), names.end());
}

}  // namespace
}  // namespace sync_tests
