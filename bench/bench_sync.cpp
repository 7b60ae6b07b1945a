// Synchronisation of the planted school (100 times smaller, then full size) with the real server,
// FerretDB started here on each of its back ends (SQLite, and a private PostgreSQL cluster),
// straight on loopback and through a proxy that delays every message by 10 ms each way (20 ms
// round trip):
//   first     the first run of one desktop to an empty server
//   repeat    a second run with nothing changed
//   second    a second desktop's first pull of the whole school
//   change    a run after one change of a student; "there" the second desktop's next run, which
//             receives it
//   mark      the same for one attendance mark changed (the largest collection)
//   correct   the same for one mark corrected in the register through its command (marks carry no
//             time of change); "again" each desktop's next run after, which should find nothing
//   delete    the same for one attendance mark deleted
//   register  a run after a class register of 38 new marks saved as the page saves one; "there" the
//             second desktop's next run
//   delete1000  the same for 1,000 attendance marks deleted (loopback only: the server finds each
//             mark by scanning its table)
//   hourly    a run with nothing changed an hour on by the desktop's clock, when it sets the
//             server's count of each collection against the marks
//   restart   the first desktop closed (its store folded and let go of) and started again: its
//             first run, with nothing to send or to take
// Each beside its floor from the same run: the bytes that crossed the link at loopback speed plus
// one round trip for each turn of the conversation; beside it the desktop's own time (the CPU
// time of this process while it ran, every thread of the desktop's, the proxy's own taken out)
// and the server's (FerretDB's CPU time, and on PostgreSQL the statements' own execution time
// from pg_stat_statements), since FerretDB finds a document by scanning its table and may be the
// floor itself. The second desktop's first pull is set beside what it cannot do without: every
// synchronised collection read through one cursor from the server, and converted and stored as
// it comes, each collection written once (the server's own read time, and the desktop's CPU for
// converting and storing). The figures the desktop is held to are printed beside their bounds.
// The server's pace is printed too (its bulk inserts and one cursor over its largest collection). Memory: the process's resident size with
// the school cached, and its peak during the runs. Each figure comes with the machine's load (the
// one-minute average) as the run started. At the end, the two back ends side by side.
//
// Then a school of three years of history (ZELK_SYNC_YEARS=N another number of years, 0 none) on
// loopback: its first run, an empty second desktop's first pull (let go of afterwards), a copy of
// that desktop as the second, one student change, one attendance mark, one corrected register and
// a register of new marks sent and received, the run an hour on, and a start again: what the runs
// cost where the collections are three times as long.
//
// ZELK_SYNC_SCALE=small runs only the small school; ZELK_SYNC_BACKEND=sqlite or postgresql only
// that back end; ZELK_SYNC_MANY_DELETES=N deletes N marks in place of 1,000.
#include <arpa/inet.h>
#include <mongoc/mongoc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/commands.hpp"
#include "db/collections.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "support/ferret_server.hpp"
#include "school_fixture.hpp"
#include "sync/convert.hpp"
#include "sync/engine.hpp"
#include "sync/gateway.hpp"
#include "sync/hooks.hpp"
#include "sync/journal.hpp"
#include "sync/marks.hpp"

namespace {

namespace js = boost::json;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A TCP relay on 127.0.0.1 that holds every chunk `delay` before passing it on (each direction
// has its own queue, so the link keeps its throughput and gains only latency). It counts the
// bytes both ways and the turns of the conversation (a client chunk after a server chunk).
class DelayProxy {
public:
    DelayProxy(uint16_t upstream, std::chrono::milliseconds delay) : upstream_(upstream), delay_(delay) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~DelayProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : pumps_) t.detach();  // their sockets end with the server
    }
    std::string uri() const { return "mongodb://127.0.0.1:" + std::to_string(port_); }
    uint64_t bytes() const { return bytes_.load(); }
    uint64_t turns() const { return turns_.load(); }
    // The CPU time its own threads took, so far: the process's, less this, is the desktop's.
    double cpu_s() const { return double(cpu_ns_.load()) / 1e9; }
    void reset() {
        bytes_ = 0;
        turns_ = 0;
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::string data;
    };
    struct Pipe {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> chunks;
        bool closed = false;
    };

    void accept_loop() {
        while (!stopping_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(upstream_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            for (int fd : {client, server}) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            auto up = std::make_shared<Pipe>(), down = std::make_shared<Pipe>();
            auto last_up = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard lock(mutex_);
            pumps_.emplace_back([this, client, up, last_up] { read_into(client, *up, true, *last_up); });
            pumps_.emplace_back([this, server, up] { write_from(server, *up); });
            pumps_.emplace_back([this, server, down, last_up] { read_into(server, *down, false, *last_up); });
            pumps_.emplace_back([this, client, down] { write_from(client, *down); });
        }
    }
    // Adds the calling thread's CPU time since `from` to the proxy's, and restarts it.
    void count_cpu(int64_t& from) {
        const int64_t now = thread_cpu_ns();
        cpu_ns_ += uint64_t(now - from);
        from = now;
    }
    static int64_t thread_cpu_ns() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void read_into(int fd, Pipe& pipe, bool from_client, std::atomic<bool>& last_from_client) {
        std::string buf(1 << 16, '\0');
        int64_t cpu = thread_cpu_ns();
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            count_cpu(cpu);
            if (n <= 0) break;
            bytes_ += uint64_t(n);
            if (from_client && !last_from_client.exchange(true)) ++turns_;
            if (!from_client) last_from_client = false;
            std::lock_guard lock(pipe.mutex);
            pipe.chunks.push_back({Clock::now() + delay_, buf.substr(0, size_t(n))});
            pipe.ready.notify_one();
        }
        std::lock_guard lock(pipe.mutex);
        pipe.closed = true;
        pipe.ready.notify_one();
    }
    void write_from(int fd, Pipe& pipe) {
        int64_t cpu = thread_cpu_ns();
        for (;;) {
            count_cpu(cpu);
            Chunk c;
            {
                std::unique_lock lock(pipe.mutex);
                pipe.ready.wait(lock, [&] { return pipe.closed || !pipe.chunks.empty(); });
                if (pipe.chunks.empty()) break;
                c = std::move(pipe.chunks.front());
                pipe.chunks.pop_front();
            }
            std::this_thread::sleep_until(c.due);
            for (size_t off = 0; off < c.data.size();) {
                const ssize_t n = ::write(fd, c.data.data() + off, c.data.size() - off);
                if (n <= 0) {
                    ::shutdown(fd, SHUT_RDWR);
                    count_cpu(cpu);
                    return;
                }
                off += size_t(n);
            }
        }
        ::shutdown(fd, SHUT_WR);
        count_cpu(cpu);
    }

    uint16_t upstream_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> bytes_{0}, turns_{0}, cpu_ns_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> pumps_;
};

// Bytes per second through a loopback socket, one way, measured once.
double loopback_bytes_per_s() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    constexpr size_t kTotal = size_t(512) << 20;
    std::thread reader([&] {
        std::string buf(1 << 16, '\0');
        size_t got = 0;
        while (got < kTotal) {
            const ssize_t n = ::read(fds[1], buf.data(), buf.size());
            if (n <= 0) break;
            got += size_t(n);
        }
    });
    std::string buf(1 << 16, 'x');
    const auto start = Clock::now();
    for (size_t sent = 0; sent < kTotal; sent += buf.size()) (void)!::write(fds[0], buf.data(), buf.size());
    reader.join();
    const double s = seconds_since(start);
    ::close(fds[0]);
    ::close(fds[1]);
    return double(kTotal) / s;
}

uint64_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
}
// Resets the peak resident size to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

uint64_t total_docs(const AppState& app) {
    uint64_t n = 0;
    for (auto name : db::collections::SYNCED_COLLECTIONS) {
        auto snap = db::store::read_shared(app.db_dir(), db::store::DB_NAME, name);
        if (snap) n += (*snap)->size();
    }
    return n;
}

// FerretDB's own pace: a bulk insert of `n` small documents and one cursor over a collection.
struct ServerPace {
    double insert_per_s = 0;
    double scan_per_s = 0;
    double journal_fetch_s = 0;  // one fetch of one entry from a journal of kJournal entries
};
// Entries of one body each, about a month of a busy school's changes.
constexpr int kJournal = 10000;
ServerPace server_pace(const std::string& uri, const std::string& db, const std::string& largest) {
    ServerPace out;
    mongoc_client_t* c = mongoc_client_new((uri + "/?socketTimeoutMS=3600000").c_str());
    mongoc_collection_t* probe = mongoc_client_get_collection(c, db.c_str(), "pace_probe");
    constexpr int kN = 20000;
    mongoc_bulk_operation_t* bulk = mongoc_collection_create_bulk_operation_with_opts(probe, nullptr);
    for (int i = 0; i < kN; ++i) {
        bson_t* d = BCON_NEW("n", BCON_INT32(i), "text", BCON_UTF8("a line of text of about the size of a field"));
        mongoc_bulk_operation_insert(bulk, d);
        bson_destroy(d);
    }
    bson_error_t error;
    auto start = Clock::now();
    (void)mongoc_bulk_operation_execute(bulk, nullptr, &error);
    out.insert_per_s = kN / seconds_since(start);
    mongoc_bulk_operation_destroy(bulk);
    (void)mongoc_collection_drop(probe, &error);
    mongoc_collection_destroy(probe);

    mongoc_collection_t* big = mongoc_client_get_collection(c, db.c_str(), largest.c_str());
    bson_t filter = BSON_INITIALIZER;
    bson_t* opts = BCON_NEW("batchSize", BCON_INT32(1000));
    start = Clock::now();
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(big, &filter, opts, nullptr);
    const bson_t* d = nullptr;
    uint64_t n = 0;
    while (mongoc_cursor_next(cursor, &d)) ++n;
    out.scan_per_s = double(n) / seconds_since(start);
    mongoc_cursor_destroy(cursor);
    bson_destroy(opts);
    mongoc_collection_destroy(big);
    mongoc_client_destroy(c);

    // What a run's read of the journal costs when the journal is long: the server reads it whole.
    auto client = syncing::gateway::connect({uri, 600000});
    if (!client) return out;
    auto journal = (*client)->collection(db, "pace_journal");
    const js::object body{{"_id", "0123456789abcdef01234567"}, {"orgId", "pace"},        {"firstName", "Ann"},
                          {"lastName", "Example"},             {"classId", "c1"},        {"status", "active"},
                          {"updatedAt", "2026-01-01T00:00:00.000Z"}, {"notes", std::string(200, 'x')}};
    for (int n = 1; n <= kJournal; ++n) {
        syncing::journal::Entry e{.desktop = "d" + std::to_string(n % 5), .n = n, .token = "t", .at = "2026-01-01"};
        e.docs.push_back(body);
        (void)syncing::journal::insert(*journal, "pace", "school_students", e);
    }
    start = Clock::now();
    auto found = syncing::journal::fetch(*journal, "pace", {{"school_students", "d1", kJournal - 10, kJournal}});
    out.journal_fetch_s = seconds_since(start);
    if (!found || found->size() != 2) out.journal_fetch_s = -1;
    return out;
}

// The one-minute load average.
double load_now() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// This process's CPU time: every thread of the desktop (the run's, the one reading ahead, the
// store's own), and the proxy's, which the runs take out.
double own_cpu_s() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A process's CPU time (user and system) from /proc.
double process_cpu_s(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(f);
        if (i == 15) break;
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

struct Phase {
    std::string name;
    double s = 0;
    double load = 0;
    double floor_s = 0;
    double desktop_s = 0;   // CPU time of the thread that ran it
    double ferretdb_s = 0;  // FerretDB's CPU time
    double sql_s = -1;      // PostgreSQL's execution time of the statements (none on SQLite)
    uint64_t statements = 0;
    uint64_t bytes = 0;
    uint64_t turns = 0;
    js::object counts;
};

// The floor of a desktop's first pull: every synchronised collection read from the server through
// one cursor, as the pull reads it, and converted and stored as it comes (each collection written
// once, into a store of its own): how long the reading took, and the desktop's CPU for all of it.
struct PullFloor {
    double read_s = 0;
    double desktop_s = 0;
    uint64_t docs = 0;
};

struct Report {
    std::string backend;
    std::string school;  // "small", "full", "3 years"
    int delay_ms = 0;
    std::vector<Phase> phases;
    std::optional<PullFloor> pull_floor;
};
std::vector<Report>& reports() {
    static std::vector<Report> all;
    return all;
}

// Deletes marks of a desktop as a command would: from the file in one write, each queued.
void delete_marks(bench_support::School& school, size_t count, std::vector<js::value>& ids) {
    db::store::Unit unit;
    auto txn = db::store::CollectionTxn::open(school.app.db_dir(), db::store::DB_NAME, "school_attendance");
    if (!txn) throw std::runtime_error(txn.error());
    const size_t n = txn->docs().size();
    std::vector<size_t> at;
    // Not the marks the runs before changed "in 2099": a change later than its delete keeps a
    // document, so the other desktop would rightly send it back.
    auto changed_later = [&](size_t pos) {
        const auto time = json::member(txn->docs()[pos].get_object(), "updatedAt");
        return time && time->is_string() && time->get_string().starts_with("2099");
    };
    for (size_t k = 0; k < count; ++k) {
        size_t pos = n / 3 + k * (n / 2) / count;
        while (pos + 1 < n && changed_later(pos)) ++pos;
        at.push_back(pos);
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (size_t pos : at) ids.push_back(txn->docs()[pos].get_object().at("_id").json());
    for (auto it = at.rbegin(); it != at.rend(); ++it) txn->erase(*it);
    if (auto w = txn->commit(); !w) throw std::runtime_error(w.error());
    for (const auto& id : ids)
        syncing::hooks::maybe_enqueue_delete(school.app.db_dir(), school.org, "school_attendance", id.as_string());
    if (auto done = unit.finish(); !done) throw std::runtime_error(done.error());
}

// One school against one server: its first desktop, the runs measured, and what the server spent.
class Sitting {
public:
    Sitting(testing_support::Backend backend, const testing_support::SchoolScale& scale, int delay_ms)
        : loopback_(loopback_bytes_per_s()), server_(backend), proxy_(server_.port(), std::chrono::milliseconds(delay_ms / 2)),
          delay_ms_(delay_ms), first(scale) {
        if (const auto* pg = server_.postgres()) pg->sql("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
        first.call("database_save_settings_cmd",
                   js::object{{"input", js::object{{"mode", "hybrid"},
                                                    {"mongoUri", proxy_.uri()},
                                                    {"databaseName", kDb},
                                                    {"connectionTimeoutMs", 600000},
                                                    {"sslEnabled", false}}}});
    }

    // A run of the desktop, measured as the phase `name`.
    Phase run(const AppState& app, const std::string& name) {
        proxy_.reset();
        const auto* pg = server_.postgres();
        Phase p;
        p.name = name;
        if (pg) (void)pg->sql("SELECT pg_stat_statements_reset()");
        p.load = load_now();
        const double ferretdb_before = process_cpu_s(server_.pid());
        const double cpu_before = desktop_cpu_s();
        const auto start = Clock::now();
        auto r = syncing::engine::sync_collections(app, first.org, "full");
        p.s = seconds_since(start);
        p.desktop_s = desktop_cpu_s() - cpu_before;
        p.ferretdb_s = process_cpu_s(server_.pid()) - ferretdb_before;
        if (pg) {
            std::istringstream row(pg->sql("SELECT coalesce(sum(total_exec_time), 0) / 1000, coalesce(sum(calls), 0) "
                                           "FROM pg_stat_statements WHERE query NOT LIKE '%pg_stat_statements%'"));
            std::string sql_s, calls;
            std::getline(row, sql_s, '|');
            std::getline(row, calls);
            p.sql_s = std::stod(sql_s);
            p.statements = std::stoull(calls);
        }
        p.bytes = proxy_.bytes();
        p.turns = proxy_.turns();
        p.floor_s = double(p.bytes) / loopback_ + p.turns * delay_ms_ / 1000.0;
        if (r) p.counts = *r;
        else p.counts = js::object{{"error", r.error()}};
        return p;
    }

    // The desktop's CPU time so far: this process's, the proxy's aside.
    double desktop_cpu_s() const { return own_cpu_s() - proxy_.cpu_s(); }

    // A second desktop of the school: the same settings, an empty store.
    std::unique_ptr<AppState> empty_desktop(testing_support::TempDir& root) const {
        (void)app::prepare_data_root(root.path());
        auto app = std::make_unique<AppState>(root.path());
        auto settings = db::store::read_collection(first.app.db_dir(), db::store::DB_NAME, "database_settings");
        (void)db::store::write_collection(app->db_dir(), db::store::DB_NAME, "database_settings", *settings);
        return app;
    }

    // What a second desktop's first pull cannot do without (PullFloor), through the same proxy.
    PullFloor pull_floor() {
        testing_support::TempDir root;
        (void)app::prepare_data_root(root.path());
        const AppState scratch(root.path());
        PullFloor out;
        auto client = syncing::gateway::connect({proxy_.uri(), 600000});
        if (!client) throw std::runtime_error(client.error());
        const double cpu = desktop_cpu_s();
        const auto start = Clock::now();
        for (auto name : db::collections::SYNCED_COLLECTIONS) {
            auto server = (*client)->collection(kDb, name);
            auto txn = db::store::CollectionTxn::open(scratch.db_dir(), db::store::DB_NAME, name);
            if (!txn) throw std::runtime_error(txn.error());
            auto read = syncing::gateway::read_ahead(*server, syncing::BsonDoc().get(), 1000, [&](std::vector<syncing::BsonDoc>& batch) {
                for (const auto& d : batch) txn->push_back(syncing::engine::bson_to_value(d.get()));
                out.docs += batch.size();
                return true;
            });
            if (!read) throw std::runtime_error(read.error());
            if (auto w = txn->commit(); !w) throw std::runtime_error(w.error());
        }
        out.read_s = seconds_since(start);
        out.desktop_s = desktop_cpu_s() - cpu;
        db::store::release_store(root.path());
        return out;
    }

    static bool holds(const AppState& app, std::string_view collection, const js::value& id, std::string_view key,
                      const js::value& want) {
        auto there = db::store::read_shared(app.db_dir(), db::store::DB_NAME, collection);
        for (size_t i : (**there).where("_id", id.as_string())) {
            const auto d = (**there)[i].get_object();
            if (d.at("_id").json() == id) return key.empty() || d.at(key).json() == want;
        }
        return false;
    }

    // One change of a student on the first desktop, sent and received by `other`.
    void change_a_student(const AppState& other, Report& report, std::vector<std::string>& missed) {
        const std::string& student = first.student_ids.at(first.student_ids.size() / 2);
        (void)store_util::update_doc_by_id(first.app, "school_students", first.org, student,
                                           js::object{{"lastName", "Changed-Once"}, {"updatedAt", "2099-01-01T00:00:00.000Z"}});
        report.phases.push_back(run(first.app, "change"));
        report.phases.push_back(run(other, "there"));
        if (!holds(other, "school_students", js::value(student), "lastName", "Changed-Once")) missed.push_back("the student's change");
    }

    // One attendance mark changed, the same way.
    void change_a_mark(const AppState& other, Report& report, std::vector<std::string>& missed) {
        js::value mark_id;
        {
            auto marks = db::store::read_shared(first.app.db_dir(), db::store::DB_NAME, "school_attendance");
            mark_id = (*marks)->at((*marks)->size() / 2).get_object().at("_id").json();
        }
        (void)store_util::update_doc_by_id(first.app, "school_attendance", first.org, std::string(mark_id.as_string()),
                                           js::object{{"status", "late"}, {"updatedAt", "2099-01-01T00:00:00.000Z"}});
        report.phases.push_back(run(first.app, "mark"));
        report.phases.push_back(run(other, "there"));
        if (!holds(other, "school_attendance", mark_id, "status", "late")) missed.push_back("the attendance mark");
    }

    // One mark corrected in the register as the page saves it, sent and received by `other`;
    // then a run of each again, with nothing left to exchange.
    void correct_a_register(const AppState& other, Report& report, std::vector<std::string>& missed) {
        js::object mark;
        {
            auto marks = db::store::read_shared(first.app.db_dir(), db::store::DB_NAME, "school_attendance");
            mark = (*marks)->at((*marks)->size() / 3).get_object().json();
        }
        const js::value id = mark.at("_id");
        const js::value status = mark.at("status") == "present" ? "absent" : "present";
        first.call("attendance_bulk_upsert_cmd",
                   js::object{{"entries", js::array{js::object{{"studentId", mark.at("studentId")},
                                                               {"classId", mark.at("classId")},
                                                               {"date", mark.at("date")},
                                                               {"status", status}}}}});
        report.phases.push_back(run(first.app, "correct"));
        report.phases.push_back(run(other, "there"));
        report.phases.push_back(run(first.app, "again"));
        report.phases.push_back(run(other, "again"));
        if (!holds(other, "school_attendance", id, "status", status) || !holds(first.app, "school_attendance", id, "status", status))
            missed.push_back("the corrected register");
    }

    // A run with nothing changed an hour after the last, by the desktop's clock.
    Phase an_hour_on(const AppState& app) {
        store_util::set_thread_clock_offset_ms(syncing::marks::COUNT_EVERY_MS);
        Phase p = run(app, "hourly");
        store_util::set_thread_clock_offset_ms(0);
        return p;
    }

    // A class register of 38 new marks saved on the first desktop as the page saves one, the same way.
    void save_a_register(const AppState& other, Report& report, std::vector<std::string>& missed) {
        constexpr size_t kMarks = 38;
        const std::string date = "2099-06-01";
        js::array entries;
        for (size_t k = 0; k < kMarks; ++k) {
            entries.push_back(js::object{{"studentId", first.student_ids.at(k)},
                                         {"classId", first.class_ids.at(0)},
                                         {"date", date},
                                         {"status", k % 7 ? "present" : "absent"}});
        }
        first.call("attendance_bulk_upsert_cmd", js::object{{"entries", entries}});
        report.phases.push_back(run(first.app, "register"));
        report.phases.push_back(run(other, "there"));
        auto marks = db::store::read_shared(other.db_dir(), db::store::DB_NAME, "school_attendance");
        if (!marks || (*marks)->count_where("date", date) != kMarks) missed.push_back("the register");
    }

    // The first desktop closed and started again (its store folded and let go of, as at the end of
    // the process), then its first run, with nothing to send or to take.
    void start_again(Report& report) {
        if (auto settled = db::store::settle(first.app.db_dir(), db::store::DB_NAME); !settled)
            throw std::runtime_error(settled.error());
        db::store::release_store(first.app.db_dir());
        report.phases.push_back(run(first.app, "restart"));
    }

    // `count` attendance marks deleted, the same way.
    void delete_some_marks(const AppState& other, size_t count, Report& report, std::vector<std::string>& missed) {
        std::vector<js::value> gone;
        delete_marks(first, count, gone);
        report.phases.push_back(run(first.app, count == 1 ? "delete" : "delete" + std::to_string(count)));
        report.phases.push_back(run(other, "there"));
        for (const auto& id : gone) {
            if (holds(other, "school_attendance", id, "", nullptr)) {
                missed.push_back("the delete of " + std::to_string(count) + " marks");
                break;
            }
        }
    }

    void print(const Report& report, uint64_t docs) const {
        std::printf("\n%s school, %llu documents, FerretDB on %s, %s: loopback %.0f MB/s\n", report.school.c_str(),
                    (unsigned long long)docs, report.backend.c_str(), delay_ms_ ? "20 ms round trip" : "loopback",
                    loopback_ / 1e6);
        for (const Phase& p : report.phases) {
            char server_time[160];
            int n = std::snprintf(server_time, sizeof server_time, "FerretDB %.2f s CPU", p.ferretdb_s);
            if (p.sql_s >= 0)
                std::snprintf(server_time + n, sizeof server_time - size_t(n), ", PostgreSQL %.3f s in %llu statements",
                              p.sql_s, (unsigned long long)p.statements);
            std::printf("  %-9s %8.2f s   floor %7.2f s (%6.1f MB, %5llu turns)   desktop %6.2f s CPU   %s   load %5.1f   %s\n",
                        p.name.c_str(), p.s, p.floor_s, double(p.bytes) / 1e6, (unsigned long long)p.turns, p.desktop_s,
                        server_time, p.load, json::to_string(p.counts).c_str());
        }
    }

    // The figures the desktop is held to, each beside its floor or bound.
    static void print_targets(const Report& report) {
        auto phase = [&](std::string_view name) -> const Phase* {
            for (const auto& p : report.phases)
                if (p.name == name) return &p;
            return nullptr;
        };
        std::printf("  targets (%s school, FerretDB on %s):\n", report.school.c_str(), report.backend.c_str());
        if (const Phase* p = phase("second"); p && report.pull_floor) {
            const PullFloor& f = *report.pull_floor;
            std::printf("    second desktop's first pull  %8.2f s, the server's own read %8.2f s: %5.2f x (bound 1.3 x); desktop "
                        "%7.2f s CPU, converting and storing the %llu documents %7.2f s: %5.2f x (bound 2 x)\n",
                        p->s, f.read_s, p->s / f.read_s, p->desktop_s, (unsigned long long)f.docs, f.desktop_s,
                        p->desktop_s / f.desktop_s);
        }
        if (const Phase* p = phase("register"))
            std::printf("    a register of 38 marks sent  %8.2f s (bound 1 s), desktop %6.2f s CPU\n", p->s, p->desktop_s);
        if (const Phase* p = phase("mark"))
            std::printf("    one mark sent                %8.2f s, desktop %6.2f s CPU (bound 0.5 s at three years)\n", p->s,
                        p->desktop_s);
        if (const Phase* p = phase("restart"))
            std::printf("    first run after a start      %8.2f s, desktop %6.2f s CPU (bound 0.2 s at three years), nothing to "
                        "send\n",
                        p->s, p->desktop_s);
    }

    ServerPace pace() const { return server_pace(server_.uri(), kDb, "school_attendance"); }

    static constexpr const char* kDb = "bench";

private:
    double loopback_;
    testing_support::FerretServer server_;
    DelayProxy proxy_;
    int delay_ms_;

public:
    bench_support::School first;
};

void finish(benchmark::State& state, Report report, const std::vector<std::string>& missed) {
    for (size_t i = 0; i < report.phases.size(); ++i) state.counters[report.phases[i].name + std::to_string(i) + "_s"] = report.phases[i].s;
    std::printf("  every change reached the second desktop: %s\n", missed.empty() ? "yes" : "NO");
    for (const auto& m : missed) std::printf("  NOT received: %s\n", m.c_str());
    std::fflush(stdout);
    reports().push_back(std::move(report));
    if (!missed.empty()) state.SkipWithError("a change did not reach the second desktop");
}

// How many marks the many-deletes phase deletes: 1,000, or ZELK_SYNC_MANY_DELETES.
size_t many_deletes() {
    if (const char* n = std::getenv("ZELK_SYNC_MANY_DELETES"); n && *n) return std::strtoull(n, nullptr, 10);
    return 1000;
}

void SyncSchool(benchmark::State& state, testing_support::Backend backend, int factor, int delay_ms) {
    auto scale = testing_support::SchoolScale::full();
    if (factor > 1) scale = scale.divided(factor);
    Sitting sitting(backend, scale, delay_ms);
    const uint64_t docs = total_docs(sitting.first.app);
    const uint64_t cached_kb = status_kb("VmRSS:");
    reset_peak();
    Report report{testing_support::backend_name(backend), factor > 1 ? "small" : "full", delay_ms, {}};
    std::vector<std::string> missed;
    uint64_t one_desktop_peak_kb = 0;
    for (auto _ : state) {
        report.phases.push_back(sitting.run(sitting.first.app, "first"));
        report.phases.push_back(sitting.run(sitting.first.app, "repeat"));
        // The second desktop's store lives in this process too: the peak of one desktop is taken here.
        one_desktop_peak_kb = status_kb("VmHWM:");
        testing_support::TempDir root2;
        const auto second = sitting.empty_desktop(root2);
        report.phases.push_back(sitting.run(*second, "second"));
        report.pull_floor = sitting.pull_floor();
        sitting.change_a_student(*second, report, missed);
        sitting.change_a_mark(*second, report, missed);
        sitting.correct_a_register(*second, report, missed);
        sitting.save_a_register(*second, report, missed);
        sitting.delete_some_marks(*second, 1, report, missed);
        if (delay_ms == 0) sitting.delete_some_marks(*second, many_deletes(), report, missed);
        // The start before the run an hour on, whose clock would have the start count again.
        sitting.start_again(report);
        report.phases.push_back(sitting.an_hour_on(sitting.first.app));
    }
    const uint64_t peak_kb = status_kb("VmHWM:");
    const auto pace = sitting.pace();
    sitting.print(report, docs);
    Sitting::print_targets(report);
    std::printf("  memory: %.0f MB with the school cached, peak %.0f MB during the first desktop's runs, %.0f MB "
                "with the second desktop's school in the process too\n",
                cached_kb / 1024.0, one_desktop_peak_kb / 1024.0, peak_kb / 1024.0);
    std::printf("  FerretDB's own pace: %.0f inserts/s in one bulk, %.0f documents/s through one cursor; one read of "
                "a journal of %d one-body entries %.2f s (load %.1f)\n",
                pace.insert_per_s, pace.scan_per_s, kJournal, pace.journal_fetch_s, load_now());
    state.counters["cached_MB"] = cached_kb / 1024.0;
    state.counters["peak_MB"] = one_desktop_peak_kb / 1024.0;
    finish(state, std::move(report), missed);
}

// A school of years of history, on loopback: its first run; an empty second desktop's first pull
// of it, beside its floor, let go of afterwards; then a copy of that desktop's data root as the
// second desktop, whose first run takes up the copy (and works out its fingerprints, once); then
// one student change, one attendance mark, one corrected register and a register of new marks
// sent and received; the run an hour on; and the first desktop started again.
void SyncYears(benchmark::State& state, testing_support::Backend backend, int years) {
    Sitting sitting(backend, testing_support::SchoolScale::history(years), 0);
    const uint64_t docs = total_docs(sitting.first.app);
    Report report{testing_support::backend_name(backend), std::to_string(years) + " years", 0, {}};
    std::vector<std::string> missed;
    for (auto _ : state) {
        report.phases.push_back(sitting.run(sitting.first.app, "first"));
        report.phases.push_back(sitting.run(sitting.first.app, "repeat"));
        {
            // An empty second desktop's first pull, let go of before the copy comes in.
            testing_support::TempDir empty_root;
            const auto empty = sitting.empty_desktop(empty_root);
            report.phases.push_back(sitting.run(*empty, "second"));
            db::store::release_store(empty_root.path());
        }
        report.pull_floor = sitting.pull_floor();
        testing_support::TempDir root2;
        std::filesystem::copy(sitting.first.root.path(), root2.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        const AppState second(root2.path());
        report.phases.push_back(sitting.run(second, "copy"));
        sitting.change_a_student(second, report, missed);
        sitting.change_a_mark(second, report, missed);
        sitting.correct_a_register(second, report, missed);
        sitting.save_a_register(second, report, missed);
        // The start before the run an hour on, whose clock would have the start count again.
        sitting.start_again(report);
        report.phases.push_back(sitting.an_hour_on(sitting.first.app));
    }
    sitting.print(report, docs);
    Sitting::print_targets(report);
    std::printf("  memory: %.0f MB with both desktops' schools in the process\n", status_kb("VmRSS:") / 1024.0);
    finish(state, std::move(report), missed);
}

// The back ends side by side: each phase's time, its floor, the desktop's share and the load as it
// started.
void print_side_by_side() {
    std::map<std::pair<std::string, int>, std::vector<const Report*>> groups;
    for (const auto& r : reports()) groups[{r.school, r.delay_ms}].push_back(&r);
    for (const auto& [key, group] : groups) {
        std::printf("\n%s school, %s:", key.first.c_str(), key.second ? "20 ms round trip" : "loopback");
        for (const auto* r : group) std::printf("  %-58s", r->backend.c_str());
        std::printf("\n");
        size_t rows = 0;
        for (const auto* r : group) rows = std::max(rows, r->phases.size());
        for (size_t i = 0; i < rows; ++i) {
            std::printf("  %-9s", group.front()->phases.size() > i ? group.front()->phases[i].name.c_str() : "");
            for (const auto* r : group) {
                if (i >= r->phases.size()) {
                    std::printf("  %-58s", "");
                    continue;
                }
                const Phase& p = r->phases[i];
                const auto* conflicts = p.counts.if_contains("conflicts");
                std::printf("  %8.2f s (floor %6.2f, desktop %5.2f, load %4.1f, conflicts %s)", p.s, p.floor_s, p.desktop_s,
                            p.load, conflicts ? json::to_string(*conflicts).c_str() : "-");
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

void register_all() {
    const char* only = std::getenv("ZELK_SYNC_SCALE");
    const bool full = !(only && std::string_view(only) == "small");
    const char* which = std::getenv("ZELK_SYNC_BACKEND");
    int years = 3;
    if (const char* y = std::getenv("ZELK_SYNC_YEARS"); y && *y) years = std::atoi(y);
    std::vector<testing_support::Backend> backends;
    for (auto b : {testing_support::Backend::sqlite, testing_support::Backend::postgresql}) {
        std::string name = testing_support::backend_name(b);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (!which || !*which || name == which) backends.push_back(b);
    }
    auto add = [](const std::string& name, std::function<void(benchmark::State&)> f) {
        benchmark::RegisterBenchmark(name.c_str(), [f](benchmark::State& s) { f(s); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    };
    for (int delay : {0, 20}) {
        for (int factor : {100, 1}) {
            if (factor == 1 && !full) continue;
            for (auto backend : backends) {
                add(std::string("SyncSchool/") + (factor > 1 ? "small" : "full") + "/" + testing_support::backend_name(backend) +
                        (delay ? "/rtt20ms" : "/loopback"),
                    [=](benchmark::State& s) { SyncSchool(s, backend, factor, delay); });
            }
        }
    }
    if (full && years > 0) {
        for (auto backend : backends) {
            add("SyncYears/" + std::to_string(years) + "/" + testing_support::backend_name(backend) + "/loopback",
                [=](benchmark::State& s) { SyncYears(s, backend, years); });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    print_side_by_side();
    benchmark::Shutdown();
    return 0;
}
