#pragma once
// A signed-in owner whose organisation synchronises with a server on a free loopback port: the
// real one (FerretDB), or, for the tests that look at what was sent over the wire or need a
// login, the wire peer.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/ferret_server.hpp"
#include "support/fixture.hpp"
#include "support/mongo_peer.hpp"
#include "sync/gateway.hpp"
#include "sync/journal.hpp"

namespace sync_tests {

inline constexpr const char* kDb = "school";

// A document of the peer as relaxed Extended JSON (numbers plain, ObjectIds {"$oid"}),
// read by libbson rather than by the conversion under test.
boost::json::object relaxed(const bson_t& doc);

template <class Server>
class SyncTestOn : public testing_support::AppFixture {
protected:
    SyncTestOn();
    ~SyncTestOn() override;

    // Saves the organisation's settings through the command: mode "hybrid", the peer's
    // address, database kDb and a short time-out, then `extra` on top.
    void configure(boost::json::object extra = {});
    // The "data" of a command answered with success; a test failure otherwise.
    boost::json::value data(std::string_view command, const boost::json::value& args = boost::json::object{});
    // The same on another desktop's data root and session.
    static boost::json::value data_on(AppState& app, SessionState& session, std::string_view command,
                                      const boost::json::value& args = boost::json::object{});
    // The "error" of a command answered with a failure.
    std::string error(std::string_view command, const boost::json::value& args = boost::json::object{});

    // A document of the organisation stored the way the services store one (queued when
    // the settings ask for it).
    boost::json::object insert_local(std::string_view collection, boost::json::object doc);
    boost::json::array local(std::string_view collection);
    void write_local(std::string_view collection, boost::json::array docs);
    // The peer's documents of a collection, in natural order.
    std::vector<boost::json::object> server(std::string_view collection);
    void insert_server(std::string_view collection, const boost::json::object& doc);
    // The organisation's queue items, in queue order.
    std::vector<boost::json::object> queue();
    // The organisation's sync log, newest first.
    boost::json::array log(size_t limit = 500);

    Server peer_;
    testing_support::TestAccount owner_;
    std::string org_;
};

// Against the real server.
using SyncTest = SyncTestOn<testing_support::FerretServer>;
// Against the wire peer, for what only it shows: the commands it received, and a login.
using PeerSyncTest = SyncTestOn<testing_support::MongoPeer>;

// Two desktops of one school (two data roots) on the real server: the second a copy of the first
// after its first run.
class TwoDesktops : public SyncTest {
protected:
    static int64_t now_second() {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
    // Changes compare by the second of their time texts.
    static void next_second() {
        const auto s = now_second();
        while (now_second() == s) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    TwoDesktops() {
        configure();
        sync(app_, session_);
        std::filesystem::copy(root_.path(), second_root_.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        second_app_ = AppState(second_root_.path());
        (void)second_session_.hold(session_.held().value());
    }

    boost::json::value run(AppState& app, SessionState& session, std::string_view command, const boost::json::value& args) {
        auto r = bridge::dispatch(app, session, command, boost::json::parse(json::to_string(args)));
        const auto* o = r.value.if_object();
        if (!r.resolved || !o || o->at("success") != true) {
            ADD_FAILURE() << command << " " << json::to_string(args) << " answered " << json::to_string(r.value);
            return nullptr;
        }
        return o->contains("data") ? o->at("data") : boost::json::value(nullptr);
    }
    boost::json::object sync(AppState& app, SessionState& session) {
        auto counts = run(app, session, "database_sync_now_cmd", boost::json::object{});
        if (!counts.is_object()) return {};
        EXPECT_EQ(counts.at("failed"), 0) << json::to_string(counts);
        return counts.as_object();
    }
    boost::json::object sync_first() { return sync(app_, session_); }
    boost::json::object sync_second() { return sync(second_app_, second_session_); }

    std::string create(std::string_view last_name) {
        auto made = run(app_, session_, "school_create_student_cmd",
                        boost::json::object{{"input", boost::json::object{{"firstName", "Ann"}, {"lastName", last_name}}}});
        return made.is_object() ? std::string(made.at("_id").as_string()) : std::string();
    }
    void rename_on(AppState& app, SessionState& session, const std::string& id, std::string_view last_name) {
        run(app, session, "school_update_student_cmd",
            boost::json::object{{"studentId", id}, {"input", boost::json::object{{"lastName", last_name}}}});
    }
    void rename_on_first(const std::string& id, std::string_view last_name) { rename_on(app_, session_, id, last_name); }
    void rename_on_second(const std::string& id, std::string_view last_name) {
        rename_on(second_app_, second_session_, id, last_name);
    }
    // Takes out the journal's entries of the students that tell of the last name, as pruning would.
    void forget_entries_telling(std::string_view last_name) {
        auto journal = server_collection(syncing::journal::COLLECTION);
        for (const auto& e : server("sync_journal")) {
            for (const auto& d : e.at("docs").as_array()) {
                if (e.at("collection") != "school_students" || d.at("lastName") != boost::json::value(last_name)) continue;
                ASSERT_TRUE(journal->delete_one(
                    testing_support::bson_from_json(json::to_string(boost::json::object{{"_id", e.at("_id")}})).get()));
            }
        }
    }
    // The organisation's students of a data root by id: their last names.
    std::map<std::string, std::string> names(const AppState& app) {
        std::map<std::string, std::string> out;
        auto docs = db::store::read_collection(app.db_dir(), db::store::DB_NAME, "school_students");
        EXPECT_TRUE(docs) << docs.error();
        for (const auto& d : docs.value_or(boost::json::array{})) {
            if (d.at("orgId") == boost::json::value(org_))
                out[std::string(d.at("_id").as_string())] = json::text_or(d.as_object(), "lastName", "");
        }
        return out;
    }
    std::map<std::string, std::string> server_names() {
        std::map<std::string, std::string> out;
        for (const auto& d : server("school_students")) {
            out[std::string(d.at("_id").as_string())] = json::text_or(d, "lastName", "");
        }
        return out;
    }
    std::unique_ptr<syncing::gateway::Collection> server_collection(std::string_view name) {
        auto client = syncing::gateway::connect({peer_.uri(), 2000});
        EXPECT_TRUE(client) << client.error();
        client_ = std::move(*client);
        return client_->collection(kDb, name);
    }
    // The server's collections as they are, to put back later (a restore of an older copy).
    using Copy = std::map<std::string, std::vector<syncing::BsonDoc>>;
    Copy copy_of_server() {
        Copy out;
        for (const char* c : {"school_students", "sync_marks", "sync_journal", "sync_deletions"})
            out[c] = peer_.documents(kDb, c);
        return out;
    }
    void restore_server(const Copy& copy) {
        for (const auto& [name, docs] : copy) {
            peer_.drop(kDb, name);
            for (const auto& d : docs) peer_.insert(kDb, name, d.get());
        }
    }

    testing_support::TempDir second_root_;
    AppState second_app_;
    SessionState second_session_;
    std::unique_ptr<syncing::gateway::Client> client_;
};


// Every save of a sealed collection goes to the change log, and stays there, while one lives.
struct EverySaveLogged {
    db::store::Tuning& tuning = db::store::tuning();
    const db::store::Tuning was = tuning;
    EverySaveLogged() {
        tuning.log_floor = 0;
        tuning.background = false;
    }
    ~EverySaveLogged() { tuning = was; }
};

// The first document whose "_id" (text or {"$oid"}) is `id`; a test failure when none.
boost::json::object by_id(const std::vector<boost::json::object>& docs, std::string_view id);
boost::json::object by_id(const boost::json::array& docs, std::string_view id);

}  // namespace sync_tests
