#pragma once
// A real MongoDB-compatible server for the tests and benchmarks: FerretDB (built by
// scripts/install-deps.sh into the build folder) in a temporary folder, on a free port of
// 127.0.0.1, telemetry off. The program is $ZELK_FERRETDB, else the build's. Its back end is
// SQLite, or with $ZELK_FERRETDB_BACKEND=postgresql a private PostgreSQL cluster (Debian's
// postgresql, also installed by the script) made in the same folder by initdb and served on
// another free port of 127.0.0.1 for as long as the server object lives. PostgreSQL refuses to
// run as root: a root test runs it as the system user "postgres", in a folder that user owns.
//
// Faults it can really show: stopped (the port refuses connections; the data stays for the next
// start on the same port) and paused (SIGSTOP: connections are taken by the kernel and nothing
// is ever answered, as a server that hangs). The server is killed when the thread that started it
// ends (so a killed test leaves none behind): start and restart it from the test's own thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixture.hpp"
#include "sync/bson_doc.hpp"

namespace testing_support {

enum class Backend { sqlite, postgresql };
// The back end $ZELK_FERRETDB_BACKEND names ("sqlite", the default, or "postgresql"); throws
// std::runtime_error for any other text.
Backend ferretdb_backend();
const char* backend_name(Backend backend);

// A PostgreSQL cluster of its own: initdb into `dir` (made here), then the server on a free port
// of 127.0.0.1 with trust for local connections, pg_stat_statements loaded, no flushes to disk
// (a temporary cluster). It ends with the object, or with the thread that started it.
class PostgresCluster {
public:
    explicit PostgresCluster(const std::filesystem::path& dir);
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    uint16_t port() const { return port_; }
    // "postgres://postgres@127.0.0.1:<port>/postgres"
    std::string url() const;
    // Runs SQL through psql; gives its unaligned output, throws std::runtime_error on failure.
    std::string sql(std::string_view query) const;

private:
    std::filesystem::path dir_;
    std::filesystem::path bin_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
};

class FerretServer {
public:
    // Starts serving; throws std::runtime_error when the program is missing or does not come up.
    FerretServer();
    explicit FerretServer(Backend backend);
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
    Backend backend() const { return backend_; }
    // The PostgreSQL cluster behind it; null on SQLite.
    const PostgresCluster* postgres() const { return postgres_.get(); }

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
    // Deletes the first document the filter matches, and applies the update operators to it, as
    // another program would (Extended JSON texts).
    void delete_json(std::string_view db, std::string_view coll, std::string_view filter);
    void update_json(std::string_view db, std::string_view coll, std::string_view filter, std::string_view update);

private:
    void start();
    void stop();
    TempDir dir_;
    Backend backend_;
    std::unique_ptr<PostgresCluster> postgres_;
    std::filesystem::path program_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
    bool paused_ = false;
};

// The program the tests start: $ZELK_FERRETDB, else the one the build folder holds.
std::filesystem::path ferretdb_program();

}  // namespace testing_support
