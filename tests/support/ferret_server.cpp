#include "support/ferret_server.hpp"

#include <mongoc/mongoc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/mongo_peer.hpp"


namespace testing_support {

namespace fs = std::filesystem;
using syncing::BsonDoc;

namespace {

void init_driver() {
    static std::once_flag once;
    std::call_once(once, [] { mongoc_init(); });
}

// A free port below the range the kernel hands out to outgoing connections: while the server is
// stopped, a client's own retries could otherwise be given its port as their local end and
// connect to themselves, which looks like a server that answers nonsense.
uint16_t free_port() {
    static std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(20000 + rng() % 12000);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0) ::close(fd);
        if (free) return port;
    }
    throw std::runtime_error("no free port");
}

// One short-lived client per question: the server may have been stopped and started between.
struct Client {
    explicit Client(const std::string& uri) {
        init_driver();
        client = mongoc_client_new((uri + "/?serverSelectionTimeoutMS=5000&socketTimeoutMS=600000").c_str());
        if (!client) throw std::runtime_error("bad test server address " + uri);
    }
    ~Client() { mongoc_client_destroy(client); }
    mongoc_collection_t* collection(std::string_view db, std::string_view coll) const {
        return mongoc_client_get_collection(client, std::string(db).c_str(), std::string(coll).c_str());
    }
    bool ping(bson_error_t* error) const {
        bson_t cmd = BSON_INITIALIZER;
        BSON_APPEND_INT32(&cmd, "ping", 1);
        const bool ok = mongoc_client_command_simple(client, "admin", &cmd, nullptr, nullptr, error);
        bson_destroy(&cmd);
        return ok;
    }
    mongoc_client_t* client;
};

bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

std::string tail_of(const fs::path& log) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

fs::path ferretdb_program() {
    if (const char* p = std::getenv("ZELK_FERRETDB"); p && *p) return p;
    return ZELK_FERRETDB_DEFAULT;
}

FerretServer::FerretServer() : program_(ferretdb_program()) {
    if (!fs::exists(program_))
        throw std::runtime_error("FerretDB is not built at " + program_.string() + ": run scripts/install-deps.sh");
    fs::create_directories(dir_.path() / "data");
    fs::create_directories(dir_.path() / "state");
    // A port taken between looking and listening is tried again with another.
    for (int attempt = 0;; ++attempt) {
        port_ = free_port();
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 2) throw;
        }
    }
}

FerretServer::~FerretServer() { stop(); }

std::string FerretServer::uri() const { return "mongodb://127.0.0.1:" + std::to_string(port_); }

void FerretServer::start() {
    if (pid_) return;
    const std::string listen = "--listen-addr=127.0.0.1:" + std::to_string(port_);
    // synchronous(normal): the WAL is not flushed to the disk at every commit, which a server in
    // a temporary folder does not need.
    const std::string sqlite = "--sqlite-url=file:" + (dir_.path() / "data").string() + "/?_pragma=synchronous(normal)";
    const std::string state = "--state-dir=" + (dir_.path() / "state").string();
    std::vector<std::string> args{program_.string(), "--handler=sqlite", sqlite, listen, state, "--telemetry=disable",
                                  "--debug-addr=-",  "--log-level=warn"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path log = dir_.path() / "ferretdb.log";
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The server ends with the test that started it, also when that one is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(program_.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid < 0) throw std::runtime_error("cannot start " + program_.string());
    pid_ = pid;
    paused_ = false;

    // Listening first, looked at with plain connects: a driver's client that found nobody waits
    // out a cool-down of seconds before it tries again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bson_error_t error;
    while (!accepts(port_) || !Client(uri()).ping(&error)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            throw std::runtime_error("FerretDB ended at start: " + tail_of(log));
        }
        if (std::chrono::steady_clock::now() > until) {
            stop();
            throw std::runtime_error("FerretDB did not answer within 30 s: " + tail_of(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void FerretServer::stop() {
    if (!pid_) return;
    // Killed, not asked to stop: its graceful stop waits seconds for clients, and SQLite keeps
    // every committed write of a process that ends (the WAL is on the file system already).
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    paused_ = false;
    pid_ = 0;
}

void FerretServer::set_mode(Mode mode) {
    switch (mode) {
        case Mode::serve:
            if (paused_) {
                ::kill(pid_, SIGCONT);
                paused_ = false;
            }
            start();
            break;
        case Mode::refuse: stop(); break;
        case Mode::hang:
            start();
            ::kill(pid_, SIGSTOP);
            // The signal is only sent: wait until every thread has stopped, or a request that
            // comes at once is still answered.
            int status = 0;
            ::waitpid(pid_, &status, WUNTRACED);
            paused_ = true;
            break;
    }
}

std::vector<BsonDoc> FerretServer::documents(std::string_view db, std::string_view coll) const {
    Client client(uri());
    mongoc_collection_t* c = client.collection(db, coll);
    bson_t filter = BSON_INITIALIZER;
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(c, &filter, nullptr, nullptr);
    std::vector<BsonDoc> out;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor, &doc)) out.push_back(BsonDoc::copy_of(*doc));
    bson_error_t error;
    const bool failed = mongoc_cursor_error(cursor, &error);
    mongoc_cursor_destroy(cursor);
    mongoc_collection_destroy(c);
    if (failed) throw std::runtime_error(std::string("reading the test server: ") + error.message);
    return out;
}

std::vector<std::string> FerretServer::canonical_json(std::string_view db, std::string_view coll) const {
    std::vector<std::string> out;
    for (const auto& d : documents(db, coll)) out.push_back(testing_support::canonical_json(d.get()));
    return out;
}

size_t FerretServer::count(std::string_view db, std::string_view coll) const { return documents(db, coll).size(); }

void FerretServer::insert(std::string_view db, std::string_view coll, const bson_t& doc) {
    Client client(uri());
    mongoc_collection_t* c = client.collection(db, coll);
    bson_error_t error;
    const bool ok = mongoc_collection_insert_one(c, &doc, nullptr, nullptr, &error);
    mongoc_collection_destroy(c);
    if (!ok) throw std::runtime_error(std::string("inserting into the test server: ") + error.message);
}

void FerretServer::insert_json(std::string_view db, std::string_view coll, std::string_view ejson) {
    auto doc = bson_from_json(ejson);
    insert(db, coll, doc.get());
}

void FerretServer::drop(std::string_view db, std::string_view coll) {
    Client client(uri());
    mongoc_collection_t* c = client.collection(db, coll);
    bson_error_t error;
    (void)mongoc_collection_drop(c, &error);  // a collection that is not there is dropped already
    mongoc_collection_destroy(c);
}

}  // namespace testing_support
