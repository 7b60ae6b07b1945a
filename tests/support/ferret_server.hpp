#pragma once
// A real MongoDB-compatible server for the tests and benchmarks: FerretDB (built by
// scripts/install-deps.sh into the build folder) on its SQLite back end, in a temporary folder,
// on a free port of 127.0.0.1, telemetry off. The program is $ZELK_FERRETDB, else the build's.
//
// Faults it can really show: stopped (the port refuses connections; the data stays for the next
// start on the same port) and paused (SIGSTOP: connections are taken by the kernel and nothing
// is ever answered, as a server that hangs). The server is killed when the thread that started it
// ends (so a killed test leaves none behind): start and restart it from the test's own thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixture.hpp"
#include "sync/bson_doc.hpp"

namespace testing_support {

class FerretServer {
public:
    // Starts serving; throws std::runtime_error when the program is missing or does not come up.
    FerretServer();
    ~FerretServer();
    FerretServer(const FerretServer&) = delete;
    FerretServer& operator=(const FerretServer&) = delete;

    uint16_t port() const { return port_; }
    // "mongodb://127.0.0.1:<port>"
    std::string uri() const;

    enum class Mode {
        serve,   // running and answering
        refuse,  // stopped: nothing listens on the port
        hang,    // paused: connections open, requests are never answered
    };
    // Takes effect before it returns; a stopped server starts again with its data.
    void set_mode(Mode mode);
    // The process's id while it runs (0 when stopped).
    pid_t pid() const { return pid_; }

    // The stored documents of a collection in natural order (copies); none for a collection
    // that does not exist. Only while serving.
    std::vector<syncing::BsonDoc> documents(std::string_view db, std::string_view coll) const;
    std::vector<std::string> canonical_json(std::string_view db, std::string_view coll) const;
    size_t count(std::string_view db, std::string_view coll) const;
    // Inserts a document (an ObjectId "_id" is added when it has none).
    void insert(std::string_view db, std::string_view coll, const bson_t& doc);
    // The same from Extended JSON text (libbson's reader); throws std::runtime_error on bad text.
    void insert_json(std::string_view db, std::string_view coll, std::string_view ejson);
    void drop(std::string_view db, std::string_view coll);

private:
    void start();
    void stop();
    TempDir dir_;
    std::filesystem::path program_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
    bool paused_ = false;
};

// The program the tests start: $ZELK_FERRETDB, else the one the build folder holds.
std::filesystem::path ferretdb_program();

}  // namespace testing_support
