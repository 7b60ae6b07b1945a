#pragma once
// A small MongoDB server on 127.0.0.1 for the synchronisation tests, built on libbson.
// It speaks OP_MSG (and OP_QUERY for the driver's first handshake; any other first bytes,
// a TLS hello among them, close the connection) and serves exactly what the
// synchronisation sends: hello/isMaster, an optional SCRAM-SHA-256 login, ping, find
// (filter, sort, skip, limit, batchSize, singleBatch), getMore, killCursors, insert, update with
// replacement documents and upsert, delete, endSessions. Documents are really stored per
// database and collection and really returned. Anything else (another command, an option
// it does not implement, a query operator other than equality, $eq, $in and $or) is
// answered with an error, never silently ignored.
//
// The standalone program `mongo_peer --port N` serves the same on a fixed port.
#include <bson/bson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/bson_doc.hpp"

namespace testing_support {

// A document from Extended JSON text, read by libbson (so tests do not check the
// conversion code with itself); throws std::runtime_error on bad text.
syncing::BsonDoc bson_from_json(std::string_view ejson);
// libbson's canonical Extended JSON text of a document.
std::string canonical_json(const bson_t& doc);

class MongoPeer {
public:
    // Starts serving on 127.0.0.1:port (0: a free port). Throws std::runtime_error when it
    // cannot listen.
    explicit MongoPeer(uint16_t port = 0);
    ~MongoPeer();
    MongoPeer(const MongoPeer&) = delete;
    MongoPeer& operator=(const MongoPeer&) = delete;

    uint16_t port() const;
    // "mongodb://127.0.0.1:<port>"
    std::string uri() const;
    // Closes the port and every connection; idempotent.
    void stop();

    enum class Mode {
        serve,   // answers requests
        refuse,  // the port refuses connections (nothing listens) and open connections are closed
        hang,    // connections are accepted and requests read, but nothing is ever answered
    };
    // Takes effect before it returns. Requests held while hanging are dropped with their
    // connection when the mode changes.
    void set_mode(Mode mode);
    // From now on every connection must log in (SCRAM-SHA-256) as this account before any
    // command but the handshake: others get "requires authentication" (code 13), a wrong
    // name or password "Authentication failed." (code 18).
    void require_login(std::string user, std::string password);

    // The stored documents of a collection in natural order (copies); none for a
    // collection that does not exist.
    std::vector<syncing::BsonDoc> documents(std::string_view db, std::string_view coll) const;
    // The same as libbson's canonical Extended JSON texts, for assertions.
    std::vector<std::string> canonical_json(std::string_view db, std::string_view coll) const;
    size_t count(std::string_view db, std::string_view coll) const;
    // Appends a document as an insert would: an ObjectId "_id" is put first when it has none.
    void insert(std::string_view db, std::string_view coll, const bson_t& doc);
    // The same from Extended JSON text (libbson's reader); throws std::runtime_error on bad text.
    void insert_json(std::string_view db, std::string_view coll, std::string_view ejson);
    void drop(std::string_view db, std::string_view coll);

    // Every command document received (document sequences merged in as arrays), oldest
    // first, and the names of those commands.
    std::vector<syncing::BsonDoc> received() const;
    std::vector<std::string> received_names() const;
    void clear_received();
    // Cursors still open on the server.
    size_t open_cursors() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
