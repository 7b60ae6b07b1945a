#pragma once
// A signed-in owner whose organisation synchronises with a server on a free loopback port: the
// real one (FerretDB), or, for the tests that look at what was sent over the wire or need a
// login, the wire peer.
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "db/store.hpp"
#include "support/accounts.hpp"
#include "support/ferret_server.hpp"
#include "support/fixture.hpp"
#include "support/mongo_peer.hpp"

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
