#pragma once
// The one way to the organisation's MongoDB server: a client with one connection string
// and one time-out, and the few collection operations the synchronisation sends. Abstract,
// so the engine can be driven by a fake as well as by the MongoDB C driver.
//
// A client and its collections belong to one thread at a time (the driver's client is not
// thread-safe); a Collection must not outlive the Client that made it.
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "sync/bson_doc.hpp"

namespace syncing::gateway {

struct Options {
    std::string uri;  // the connection string, as the settings hold it
    // Bounds every wait for the server: server selection (an operation that finds no usable
    // server fails within it), connecting, and each reply. Clamped to 1 ms .. 2^31-2 ms.
    uint64_t timeout_ms = 10000;
    // The credentials, used only when the connection string names no user itself.
    std::string username = {};
    std::string password = {};
    // Connect with TLS, unless the connection string sets "tls" or "ssl" itself.
    bool tls = false;
};

struct FindOptions {
    bool sort_by_id = false;  // ascending "_id", so pages taken by skip neither miss nor repeat
    uint64_t skip = 0;
    uint64_t limit = 0;       // 0: no limit
    uint32_t batch_size = 0;  // 0: the server's first batch (101) and whole later batches
};

// One write of an ordered batch: a replacement with upsert under `filter`; for a document the
// server was just seen not to hold, an insert (the same outcome, and on servers that find a
// document by scanning, such as FerretDB on SQLite, far cheaper than a replacement); or the
// update operators `doc` applied with upsert under `filter`, as upsert_with.
struct Write {
    enum Kind { replace, insert, update };
    BsonDoc filter;
    BsonDoc doc;
    Kind kind = replace;
};

// Documents read from a cursor, one batch at a time; false stops the reading.
using BatchSink = std::function<bool(std::vector<BsonDoc>& batch)>;

class Collection {
public:
    virtual ~Collection() = default;
    // Every document the filter matches, all batches of the cursor read.
    virtual Result<std::vector<BsonDoc>> find(const bson_t& filter, const FindOptions& options) = 0;
    // Replaces the first document the filter matches by `doc`, or inserts `doc` when none
    // does (then true). Keys are not checked, so keys holding "." travel as they are.
    virtual Result<bool> replace_one(const bson_t& filter, const bson_t& doc) = 0;
    // Deletes the first document the filter matches; none matching is a success.
    virtual Result<void> delete_one(const bson_t& filter) = 0;
    // Every document the filter matches through one cursor, handed on in batches of about
    // `batch_size` as they arrive, so that a whole collection is never held at once.
    virtual Result<void> scan(const bson_t& filter, uint32_t batch_size, const BatchSink& sink);
    // The writes in order, as few ordered bulk commands; stops at the first failure. An insert
    // that finds the document there after all (another machine sent it meanwhile) is made a
    // replacement. Gives how many were applied before a failure with its text.
    struct Written {
        size_t applied = 0;
        std::optional<std::string> error;
        // How many documents the applied writes added to the collection: those inserted or
        // upserted, less those deleted.
        int64_t added = 0;
    };
    virtual Written write_ordered(std::vector<Write>& writes);
    // Deletes the first document each filter matches, in order, in ordered bulk commands that
    // each end well within the time-out; stops at the first failure. Gives how many deletes were
    // applied before it, with its text.
    virtual Written delete_ordered(const std::vector<BsonDoc>& filters);
    // Applies the update operators `update` to the first document the filter matches, or to a
    // new one made from the filter when none does.
    virtual Result<void> upsert_with(const bson_t& filter, const bson_t& update);
    // Applies the update operators `update` to the document the filter matches, or to a new one
    // made from the filter when none does, in one step; gives the document as it is afterwards.
    virtual Result<BsonDoc> upsert_and_get(const bson_t& filter, const bson_t& update);
    // Inserts `doc`; false, with nothing written, when a document of its "_id" is there already.
    virtual Result<bool> insert_new(const bson_t& doc);
    // Deletes every document the filter matches; gives how many.
    virtual Result<uint64_t> delete_many(const bson_t& filter);
    // How many documents the collection holds, by the server's statistics of it, refreshed for
    // the asking ("collStats"): answered from MongoDB's own count; FerretDB first analyses the
    // table (on PostgreSQL a sample of at most 30,000 pages, so a larger table's is an estimate).
    // 0 for a collection that does not exist.
    virtual Result<int64_t> stored_count();
};

class Client {
public:
    virtual ~Client() = default;
    // {"ping": 1} on the database "admin".
    virtual Result<void> ping() = 0;
    // The server's clock ("localTime" of its hello) in milliseconds since the epoch; the hello
    // answers for the server as the ping does. None when the server does not say its time.
    virtual Result<std::optional<int64_t>> server_time_ms() = 0;
    virtual std::unique_ptr<Collection> collection(std::string_view database, std::string_view name) = 0;
};

// Every document the filter matches, through the collection's scan run on another thread, so
// that the next batch is on its way while the caller's thread handles the one before; `sink` is
// called on the caller's thread, in order, and false from it stops the reading. What this thread's
// Unit holds is written first. The client is the other thread's until this returns.
Result<void> read_ahead(Collection& server, const bson_t& filter, uint32_t batch_size, const BatchSink& sink);

// Parses the connection string and builds a client; nothing here waits for the server
// (an unreachable server shows up as failures of the operations, each after the time-out).
// Failures carry the driver's own text, after "TLS connection failed: " when the TLS
// handshake is what failed (a ping that finds no server with TLS on looks whether a host
// takes plain connections to tell), and "Authentication failed: " or "Authentication
// required: " when the server refused the credentials or asked for some.
Result<std::unique_ptr<Client>> connect(const Options& options);

// Releases what the driver set up for the whole process when it was loaded (its counters in
// shared memory), for a program about to replace itself with a new start.
void release_driver();

}  // namespace syncing::gateway
