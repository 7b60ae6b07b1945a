// The wire peer itself, through the MongoDB C driver directly: it must store and answer
// honestly and refuse what it does not implement, or the synchronisation tests prove nothing.
#include <gtest/gtest.h>

#include <mongoc/mongoc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/mongo_peer.hpp"
#include "sync/gateway.hpp"

// Checks the wire peer by starting one per test, sending it commands written as JSON through a
// bare driver client, and comparing the answers as canonical JSON text. Beside each reply, the
// tests look into the peer itself: the documents it holds, the names of the commands it received
// and its open cursors. Commands within a test run in order on the same collection, so later
// expectations rest on earlier writes. The last two tests also go through the synchronisation
// gateway, once against a peer that hangs and once against the peer as a separate process.
extern char** environ;

namespace {

using testing_support::bson_from_json;
using testing_support::canonical_json;
using testing_support::MongoPeer;
using syncing::BsonDoc;

constexpr const char* kDb = "school";

// A bare driver client, for the commands the gateway never sends.
class Driver {
public:
    explicit Driver(const std::string& uri) {
        // The driver initialises itself once per process, so each Driver may call this.
        mongoc_init();
        // The options are appended as text, so the uri must carry no path or options of its own.
        // The limit makes a command to a stopped peer fail after about three seconds instead of
        // the driver's default thirty.
        std::string with_timeout = uri + "/?serverSelectionTimeoutMS=3000";
        client_ = mongoc_client_new(with_timeout.c_str());
        mongoc_client_set_error_api(client_, MONGOC_ERROR_API_VERSION_2);
    }
    ~Driver() { mongoc_client_destroy(client_); }

    // The server's reply to a command, or the error text.
    std::string run(const char* command_json, std::string* error = nullptr) {
        auto cmd = bson_from_json(command_json);
        bson_t reply;
        bson_error_t e;
        // The driver fills the reply on failure too, so it can be printed and must be destroyed
        // either way. A write error inside a reply with ok 1 still counts as success here, so
        // callers look for it in the returned text, not in the error.
        const bool ok = mongoc_client_command_simple(client_, kDb, &cmd.get(), nullptr, &reply, &e);
        std::string out = canonical_json(reply);
        bson_destroy(&reply);
        // Success clears the string, so a caller that reuses it does not see an earlier failure.
        if (error) *error = ok ? "" : e.message;
        return out;
    }

    // The client stays owned by the Driver; what is made from it must be destroyed first.
    mongoc_client_t* get() { return client_; }

private:
    mongoc_client_t* client_ = nullptr;
};

// Expected text goes through the same parse and print as the replies, so spacing and the short
// form of numbers make no difference.
std::string canon(const char* ejson) { return canonical_json(bson_from_json(ejson).get()); }

TEST(MongoPeer, HandshakesOverTheLegacyOpQueryThenServesOpMsg) {
    MongoPeer peer;
    Driver d(peer.uri());
    std::string error;
    d.run(R"({"ping":1})", &error);
    EXPECT_EQ(error, "");
    const auto names = peer.received_names();
    // The driver connects at its first command, so the single ping brings the handshake with it.
    // Only the two ends of the list are fixed; more handshake commands between them would pass.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), "isMaster");
    EXPECT_EQ(names.back(), "ping");
}

TEST(MongoPeer, RefusesWhatItDoesNotImplement) {
    MongoPeer peer;
    peer.insert_json(kDb, "c", R"({"_id":"a","k":1})");
    Driver d(peer.uri());
    struct Case {
        const char* command;
        const char* error_part;
    };
    const Case cases[] = {
        {R"({"aggregate":"c","pipeline":[],"cursor":{}})", "no such command: 'aggregate'"},
        {R"({"count":"c"})", "no such command: 'count'"},
        {R"({"find":"c","projection":{"k":1}})", "'find.projection'"},
        {R"({"find":"c","hint":{"_id":1}})", "'find.hint'"},
        {R"({"find":"c","filter":{"a.b":1}})", "field paths"},
        {R"({"find":"c","filter":{"$and":[{"k":1}]}})", "unknown top level operator: $and"},
        {R"({"find":"c","filter":{"k":{"$gt":0}}})", "unknown operator: $gt"},
        {R"({"find":"c","filter":{"k":{"$in":1}}})", "$in needs an array"},
        {R"({"find":"c","filter":{"$or":[]}})", "$or must be a nonempty array"},
        {R"({"find":"c","sort":{"k":2}})", "$sort key ordering"},
        {R"({"find":"c","sort":{"k.x":1}})", "top-level fields only"},
        {R"({"find":"c","limit":{"$numberLong":"-1"}})", "must be >= 0"},
        {R"({"find":""})", "Invalid namespace"},
        {R"({"getMore":{"$numberLong":"12345"},"collection":"c"})", "cursor id 12345 not found"},
        {R"({"ping":1,"extra":true})", "'ping.extra'"},
    };
    for (const auto& c : cases) {
        std::string error;
        d.run(c.command, &error);
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.command << " -> " << error;
    }
    // The one document is as it was inserted, so no refused command wrote anything. Its plain 1
    // was parsed as a 32-bit integer, hence the $numberInt.
    EXPECT_EQ(peer.canonical_json(kDb, "c"), std::vector<std::string>{canon(R"({"_id":"a","k":{"$numberInt":"1"}})")});
}

TEST(MongoPeer, ReplacementUpsertsFollowTheServersRules) {
    MongoPeer peer;
    peer.insert_json(kDb, "c", R"({"k":0,"_id":"a"})");  // stored with "_id" first, as an insert stores it
    Driver d(peer.uri());
    // A reply that begins with a brace is the whole expected answer; anything else is a fragment
    // to be found in it.
    struct Case {
        const char* command;
        const char* reply;
    };
    const Case cases[] = {
        // a match keeps its "_id", first
        {R"({"update":"c","updates":[{"q":{"_id":"a"},"u":{"k":1}}]})",
         R"({"n":{"$numberInt":"1"},"nModified":{"$numberInt":"1"},"ok":{"$numberDouble":"1.0"}})"},
        {R"({"update":"c","updates":[{"q":{"_id":"a"},"u":{"_id":"a","k":1}}]})",
         R"({"n":{"$numberInt":"1"},"nModified":{"$numberInt":"0"},"ok":{"$numberDouble":"1.0"}})"},
        // no match and no upsert: nothing
        {R"({"update":"c","updates":[{"q":{"_id":"zz"},"u":{"k":5}}]})",
         R"({"n":{"$numberInt":"0"},"nModified":{"$numberInt":"0"},"ok":{"$numberDouble":"1.0"}})"},
        // upsert: "_id" from the replacement, else from the query's equality
        {R"({"update":"c","updates":[{"q":{"_id":"b"},"u":{"k":2},"upsert":true}]})",
         R"({"n":{"$numberInt":"1"},"nModified":{"$numberInt":"0"},"upserted":[{"index":{"$numberInt":"0"},"_id":"b"}],"ok":{"$numberDouble":"1.0"}})"},
        {R"({"update":"c","updates":[{"q":{"_id":{"$eq":"e"}},"u":{"k":3,"_id":"e"},"upsert":true}]})",
         R"({"n":{"$numberInt":"1"},"nModified":{"$numberInt":"0"},"upserted":[{"index":{"$numberInt":"0"},"_id":"e"}],"ok":{"$numberDouble":"1.0"}})"},
        // refusals are write errors of their statement
        {R"({"update":"c","updates":[{"q":{"_id":"a"},"u":{"_id":"x"}}]})", "immutable"},
        {R"({"update":"c","updates":[{"q":{"k":9},"u":{"_id":"a"},"upsert":true}]})", "E11000 duplicate key"},
        {R"({"update":"c","updates":[{"q":{},"u":{"$set":{"k":1}}}]})", "update operators are not implemented"},
        {R"({"update":"c","updates":[{"q":{},"u":{"k":1},"multi":true}]})", "multi update is not supported"},
        {R"({"update":"c","updates":[{"q":{},"u":[]}]})", "pipelines are not implemented"},
        {R"({"delete":"c","deletes":[{"q":{},"limit":2}]})", "must be 0 or 1"},
    };
    for (const auto& c : cases) {
        const std::string reply = d.run(c.command);
        if (c.reply[0] == '{') EXPECT_EQ(reply, canon(c.reply)) << c.command;
        else EXPECT_NE(reply.find(c.reply), std::string::npos) << c.command << " -> " << reply;
    }
    // The first case took "a" from 0 to 1 and the upserts added "b" and "e"; the refused
    // statements left no trace.
    EXPECT_EQ(peer.canonical_json(kDb, "c"),
              (std::vector<std::string>{canon(R"({"_id":"a","k":{"$numberInt":"1"}})"),
                                        canon(R"({"_id":"b","k":{"$numberInt":"2"}})"),
                                        canon(R"({"_id":"e","k":{"$numberInt":"3"}})")}));

    // an upsert with no "_id" anywhere gets a new ObjectId, placed first
    d.run(R"({"update":"c","updates":[{"q":{"k":7},"u":{"k":7},"upsert":true}]})");
    // Three documents were there before, so the upsert makes four, and the new one is expected at
    // the back.
    auto docs = peer.documents(kDb, "c");
    ASSERT_EQ(docs.size(), 4u);
    bson_iter_t first;
    ASSERT_TRUE(bson_iter_init(&first, &docs.back().get()) && bson_iter_next(&first));
    EXPECT_STREQ(bson_iter_key(&first), "_id");
    EXPECT_TRUE(BSON_ITER_HOLDS_OID(&first));
}

TEST(MongoPeer, OrderedWritesStopAtTheFirstError) {
    MongoPeer peer;
    Driver d(peer.uri());
    // The first statement fails on its $set. Ordered, the upsert of "b" is never reached and the
    // count stays 0; unordered, it still runs and the count becomes 1.
    d.run(R"({"update":"c","ordered":true,"updates":[{"q":{"_id":"a"},"u":{"$set":{}}},{"q":{"_id":"b"},"u":{},"upsert":true}]})");
    EXPECT_EQ(peer.count(kDb, "c"), 0u);
    d.run(R"({"update":"c","ordered":false,"updates":[{"q":{"_id":"a"},"u":{"$set":{}}},{"q":{"_id":"b"},"u":{},"upsert":true}]})");
    EXPECT_EQ(peer.count(kDb, "c"), 1u);
    d.run(R"({"delete":"c","deletes":[{"q":{"_id":"b"},"limit":0}]})");
    EXPECT_EQ(peer.count(kDb, "c"), 0u);
}

TEST(MongoPeer, ACursorLeftUnreadIsKilled) {
    MongoPeer peer;
    for (int i = 0; i < 5; ++i) peer.insert_json(kDb, "c", ("{\"_id\":" + std::to_string(i) + "}").c_str());
    Driver d(peer.uri());
    mongoc_collection_t* coll = mongoc_client_get_collection(d.get(), kDb, "c");
    auto filter = bson_from_json("{}");
    // Five documents in batches of two leave three unread after the first batch, so the peer must
    // keep the cursor open.
    auto opts = bson_from_json(R"({"batchSize":2})");
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, &filter.get(), &opts.get(), nullptr);
    const bson_t* doc = nullptr;
    ASSERT_TRUE(mongoc_cursor_next(cursor, &doc));
    EXPECT_EQ(peer.open_cursors(), 1u);
    // Destroying a cursor that still has an id on the server makes the driver send killCursors.
    mongoc_cursor_destroy(cursor);
    mongoc_collection_destroy(coll);
    EXPECT_EQ(peer.open_cursors(), 0u);
    EXPECT_EQ(peer.received_names().back(), "killCursors");
}

TEST(MongoPeer, StopsPromptlyWithConnectionsOpenOrHanging) {
    auto peer = std::make_unique<MongoPeer>();
    Driver idle(peer->uri());
    // The client connects lazily; this ping opens the connection that then stays idle.
    idle.run(R"({"ping":1})");
    peer->set_mode(MongoPeer::Mode::hang);
    std::thread waiting([&] {
        auto client = syncing::gateway::connect({peer->uri(), 2000});
        if (client) (void)(*client)->ping();
    });
    // Gives the thread time to get its request held before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer->stop();  // neither the idle connection nor the held request keeps it waiting
    // Joined before the peer goes out of scope, since the thread uses it by reference.
    waiting.join();
    std::string error;
    idle.run(R"({"ping":1})", &error);
    EXPECT_NE(error, "");
}

TEST(MongoPeer, TheStandaloneProgramServesUntilTerminated) {
    const char* program = std::getenv("ZELK_MONGO_PEER");
    if (!program) GTEST_SKIP() << "ZELK_MONGO_PEER is set by CTest";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, where the test reads the port.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Port 0 lets the system choose a free port, so the real one is known only from the program's
    // first line.
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // With the parent's write end closed, a child that dies before printing gives end of file here
    // instead of an endless wait.
    FILE* lines = ::fdopen(out[0], "r");
    char line[128] = {};
    // Waiting for the line also keeps the connection below from coming before the program listens.
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u", &port), 1) << line;

    auto client = syncing::gateway::connect({"mongodb://127.0.0.1:" + std::to_string(port), 3000});
    ASSERT_TRUE(client) << client.error();
    auto coll = (*client)->collection(kDb, "c");
    const auto doc = bson_from_json(R"({"_id":"a","v":1})");
    ASSERT_TRUE(coll->replace_one(bson_from_json(R"({"_id":"a"})").get(), doc.get()));
    auto found = coll->find(bson_from_json("{}").get(), {});
    ASSERT_TRUE(found) << found.error();
    // The collection began empty, so the one document found shows that the replacement was
    // inserted.
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(canonical_json(found->front().get()), canonical_json(doc.get()));

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must handle the signal and exit with 0; being killed by it would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Closes the pipe's read end as well, since fdopen took it over.
    std::fclose(lines);
}

}  // namespace
