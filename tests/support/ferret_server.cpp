#include "support/ferret_server.hpp"

#include <mongoc/mongoc.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/mongo_peer.hpp"

extern char** environ;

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

// Who runs PostgreSQL's programs: this process's own user, or, as root (whom the server refuses),
// the system user the Debian package makes.
struct Account {
    bool switch_user = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

const Account& cluster_account() {
    static const Account account = [] {
        Account a;
        if (::geteuid() != 0) return a;
        const passwd* pw = ::getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("PostgreSQL does not run as root, and there is no user \"postgres\" to run it as: "
                                     "run scripts/install-deps.sh");
        a.switch_user = true;
        a.uid = pw->pw_uid;
        a.gid = pw->pw_gid;
        return a;
    }();
    return account;
}

// The folder of the newest PostgreSQL installed the Debian way.
fs::path postgres_bin() {
    std::optional<std::pair<int, fs::path>> best;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const int major = std::atoi(e.path().filename().c_str());
        if (major > 0 && fs::exists(e.path() / "bin" / "postgres") && (!best || major > best->first))
            best = {major, e.path() / "bin"};
    }
    if (!best) throw std::runtime_error("PostgreSQL is not installed (/usr/lib/postgresql/*/bin): run scripts/install-deps.sh");
    return best->second;
}

// Starts a program as the cluster's account in `dir`, its output to `out`. `end_with_thread`:
// the program gets `signal` when the thread that started it ends (a killed test leaves none).
pid_t spawn(const std::vector<std::string>& args, const fs::path& dir, int out, bool end_with_thread, int signal) {
    const Account& who = cluster_account();
    std::vector<std::string> argv_text = args;
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text{"LC_ALL=C"};
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "PG", 2) != 0) env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string where = dir.string();
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (who.switch_user && (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0))
            ::_exit(126);
        // After the change of user, which clears it.
        if (end_with_thread) ::prctl(PR_SET_PDEATHSIG, signal);
        if (::getppid() != parent) ::_exit(127);
        if (::chdir(where.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Runs a program to its end; its output, or a failure with it.
std::string run_to_end(const std::vector<std::string>& args, const fs::path& dir) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_t pid = 0;
    try {
        pid = spawn(args, dir, pipe_fds[1], true, SIGKILL);
    } catch (...) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw;
    }
    ::close(pipe_fds[1]);
    std::string output;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) output.append(buf, size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(fs::path(args[0]).filename().string() + " failed: " + output);
    return output;
}

// Gives the folder to the cluster's account, and lets it reach it.
void hand_over(const fs::path& dir) {
    const Account& who = cluster_account();
    if (!who.switch_user) return;
    if (::chown(dir.c_str(), who.uid, who.gid) != 0) throw std::runtime_error("cannot give " + dir.string() + " to postgres");
    for (fs::path p = dir.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::error_code ec;
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add, ec);
        if (p == fs::temp_directory_path()) break;
    }
}

// One initdb per process, copied for every cluster: initdb takes a second or more, a copy a few
// milliseconds. Removed when the process ends.
const fs::path& cluster_template(const fs::path& bin) {
    struct Template {
        fs::path dir;
        ~Template() {
            std::error_code ec;
            if (!dir.empty()) fs::remove_all(dir, ec);
        }
    };
    static std::mutex mutex;
    static Template made;
    static fs::path data;
    std::lock_guard lock(mutex);
    if (!data.empty()) return data;
    std::random_device rd;
    fs::path dir;
    do {
        dir = fs::temp_directory_path() / ("zelk-postgresql-" + std::to_string(rd()) + std::to_string(rd()));
    } while (!fs::create_directory(dir));
    made.dir = dir;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    hand_over(dir);
    run_to_end({(bin / "initdb").string(), "-D", (dir / "data").string(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
                "--locale=C", "--no-sync", "--no-instructions"},
               dir);
    data = dir / "data";
    return data;
}

}  // namespace

Backend ferretdb_backend() {
    const char* b = std::getenv("ZELK_FERRETDB_BACKEND");
    if (!b || !*b || std::string_view(b) == "sqlite") return Backend::sqlite;
    if (std::string_view(b) == "postgresql") return Backend::postgresql;
    throw std::runtime_error(std::string("ZELK_FERRETDB_BACKEND is \"") + b + "\": \"sqlite\" or \"postgresql\"");
}

const char* backend_name(Backend backend) { return backend == Backend::sqlite ? "SQLite" : "PostgreSQL"; }

PostgresCluster::PostgresCluster(const fs::path& dir) : dir_(dir), bin_(postgres_bin()) {
    const fs::path& data_template = cluster_template(bin_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    hand_over(dir_);
    run_to_end({"/bin/cp", "-a", data_template.string(), (dir_ / "data").string()}, dir_);
    const fs::path log = dir_ / "postgres.log";
    // A port taken between looking and listening is tried again with another.
    for (int attempt = 0;; ++attempt) {
        port_ = free_port();
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // No flush to the disk: the cluster lives in a temporary folder for one test.
        pid_ = spawn({(bin_ / "postgres").string(), "-D", (dir_ / "data").string(), "-p", std::to_string(port_), "-k",
                      dir_.string(), "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
                      "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                      "shared_preload_libraries=pg_stat_statements", "-c", "logging_collector=off"},
                     dir_, out, true, SIGQUIT);
        ::close(out);
        // Ready when the server says so in its pid file.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ready = false, ended = false;
        while (!ready && !ended && std::chrono::steady_clock::now() < until) {
            std::ifstream in(dir_ / "data" / "postmaster.pid");
            std::string line;
            for (int i = 0; std::getline(in, line); ++i) {
                if (i == 7 && line.rfind("ready", 0) == 0) ready = true;
            }
            int status = 0;
            if (!ready && ::waitpid(pid_, &status, WNOHANG) == pid_) ended = true;
            if (!ready && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ready) return;
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
        if (attempt == 2 || !ended) throw std::runtime_error("PostgreSQL did not start: " + tail_of(log));
    }
}

PostgresCluster::~PostgresCluster() {
    if (!pid_) return;
    // Immediate shutdown: the cluster is thrown away with its folder.
    ::kill(pid_, SIGQUIT);
    ::waitpid(pid_, nullptr, 0);
}

std::string PostgresCluster::url() const { return "postgres://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres"; }

std::string PostgresCluster::sql(std::string_view query) const {
    return run_to_end({(bin_ / "psql").string(), "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "postgres", "-d",
                       "postgres", "-X", "-A", "-t", "-q", "-v", "ON_ERROR_STOP=1", "-c", std::string(query)},
                      dir_);
}

fs::path ferretdb_program() {
    if (const char* p = std::getenv("ZELK_FERRETDB"); p && *p) return p;
    return ZELK_FERRETDB_DEFAULT;
}

FerretServer::FerretServer() : FerretServer(ferretdb_backend()) {}

FerretServer::FerretServer(Backend backend) : backend_(backend), program_(ferretdb_program()) {
    if (!fs::exists(program_))
        throw std::runtime_error("FerretDB is not built at " + program_.string() + ": run scripts/install-deps.sh");
    if (backend_ == Backend::postgresql) postgres_ = std::make_unique<PostgresCluster>(dir_.path() / "postgresql");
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
    const std::string state = "--state-dir=" + (dir_.path() / "state").string();
    std::vector<std::string> args{program_.string(), listen, state, "--telemetry=disable", "--debug-addr=-",
                                  "--log-level=warn"};
    if (postgres_) {
        args.push_back("--handler=postgresql");
        args.push_back("--postgresql-url=" + postgres_->url());
    } else {
        // synchronous(normal): the WAL is not flushed to the disk at every commit, which a server
        // in a temporary folder does not need.
        args.push_back("--handler=sqlite");
        args.push_back("--sqlite-url=file:" + (dir_.path() / "data").string() + "/?_pragma=synchronous(normal)");
    }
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

void FerretServer::delete_json(std::string_view db, std::string_view coll, std::string_view filter) {
    Client client(uri());
    mongoc_collection_t* c = client.collection(db, coll);
    bson_error_t error;
    const bool ok = mongoc_collection_delete_one(c, &bson_from_json(filter).get(), nullptr, nullptr, &error);
    mongoc_collection_destroy(c);
    if (!ok) throw std::runtime_error(std::string("deleting from the test server: ") + error.message);
}

void FerretServer::update_json(std::string_view db, std::string_view coll, std::string_view filter,
                               std::string_view update) {
    Client client(uri());
    mongoc_collection_t* c = client.collection(db, coll);
    bson_error_t error;
    const bool ok = mongoc_collection_update_one(c, &bson_from_json(filter).get(), &bson_from_json(update).get(),
                                                 nullptr, nullptr, &error);
    mongoc_collection_destroy(c);
    if (!ok) throw std::runtime_error(std::string("updating on the test server: ") + error.message);
}

void FerretServer::drop(std::string_view db, std::string_view coll) {
    Client client(uri());
    mongoc_collection_t* c = client.collection(db, coll);
    bson_error_t error;
    (void)mongoc_collection_drop(c, &error);  // a collection that is not there is dropped already
    mongoc_collection_destroy(c);
}

}  // namespace testing_support
