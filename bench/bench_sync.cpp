// Synchronisation of the planted school (100 times smaller, then full size) with the real server
// (FerretDB on SQLite, started here), straight on loopback and through a proxy that delays every
// message by 10 ms each way (20 ms round trip):
//   first    the first run of one desktop to an empty server
//   repeat   a second run with nothing changed
//   change   a run after one change of a student (and it reaches a second desktop's next run)
//   mark     a run after one attendance mark changed (the largest collection; it reaches the
//            second desktop's next run too)
//   second   a second desktop's first pull of the whole school
// Each beside its floor from the same run: the bytes that crossed the link at loopback speed plus
// one round trip for each turn of the conversation. The server's own pace is printed too (its
// bulk inserts and one cursor over its largest collection), since FerretDB on SQLite finds a
// document by scanning its table and may be the floor itself. Memory: the process's resident
// size with the school cached, and its peak during the runs. Each figure comes with the machine's
// load (the one-minute average) as the run started.
//
// ZELK_SYNC_SCALE=small runs only the small school.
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
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/commands.hpp"
#include "db/collections.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "support/ferret_server.hpp"
#include "school_fixture.hpp"
#include "sync/engine.hpp"
#include "sync/gateway.hpp"
#include "sync/journal.hpp"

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
    void read_into(int fd, Pipe& pipe, bool from_client, std::atomic<bool>& last_from_client) {
        std::string buf(1 << 16, '\0');
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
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
        for (;;) {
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
                    return;
                }
                off += size_t(n);
            }
        }
        ::shutdown(fd, SHUT_WR);
    }

    uint16_t upstream_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> bytes_{0}, turns_{0};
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

struct Phase {
    double s = 0;
    double load = 0;
    double floor_s = 0;
    uint64_t bytes = 0;
    uint64_t turns = 0;
    js::object counts;
};

void SyncSchool(benchmark::State& state, int factor, int delay_ms) {
    auto scale = testing_support::SchoolScale::full();
    if (factor > 1) scale = scale.divided(factor);
    const double loopback = loopback_bytes_per_s();
    testing_support::FerretServer server;
    DelayProxy proxy(server.port(), std::chrono::milliseconds(delay_ms / 2));
    const std::string db = "bench";

    bench_support::School first(scale);
    const uint64_t docs = total_docs(first.app);
    first.call("database_save_settings_cmd",
               js::object{{"input", js::object{{"mode", "hybrid"},
                                                {"mongoUri", proxy.uri()},
                                                {"databaseName", db},
                                                {"connectionTimeoutMs", 600000},
                                                {"sslEnabled", false}}}});
    const uint64_t cached_kb = status_kb("VmRSS:");
    reset_peak();

    auto run = [&](const AppState& app, const std::string& org, std::string_view mode) {
        proxy.reset();
        Phase p;
        p.load = load_now();
        const auto start = Clock::now();
        auto r = syncing::engine::sync_collections(app, org, mode);
        p.s = seconds_since(start);
        std::fprintf(stderr, "[bench_sync] %s run on %s: %.2f s\n", std::string(mode).c_str(),
                     app.data_dir.string().c_str(), p.s);
        p.bytes = proxy.bytes();
        p.turns = proxy.turns();
        p.floor_s = double(p.bytes) / loopback + p.turns * delay_ms / 1000.0;
        if (r) p.counts = *r;
        else p.counts = js::object{{"error", r.error()}};
        return p;
    };

    Phase first_run, repeat, change, change_there, second, mark_run, mark_there;
    bool arrived = false, mark_arrived = false;
    uint64_t one_desktop_peak_kb = 0;
    for (auto _ : state) {
        first_run = run(first.app, first.org, "full");
        repeat = run(first.app, first.org, "full");
        // The second desktop's store lives in this process too: the peak of one desktop is taken here.
        one_desktop_peak_kb = status_kb("VmHWM:");

        // A second desktop of the school: the same settings, an empty store.
        testing_support::TempDir root2;
        (void)app::prepare_data_root(root2.path());
        const AppState app2(root2.path());
        auto settings = db::store::read_collection(first.app.db_dir(), db::store::DB_NAME, "database_settings");
        (void)db::store::write_collection(app2.db_dir(), db::store::DB_NAME, "database_settings", *settings);
        second = run(app2, first.org, "full");

        const std::string& student = first.student_ids.at(first.student_ids.size() / 2);
        (void)store_util::update_doc_by_id(first.app, "school_students", first.org, student,
                                           js::object{{"lastName", "Changed-Once"}, {"updatedAt", "2099-01-01T00:00:00.000Z"}});
        change = run(first.app, first.org, "full");
        change_there = run(app2, first.org, "full");
        auto there = db::store::read_collection(app2.db_dir(), db::store::DB_NAME, "school_students");
        for (const auto& d : *there) {
            if (d.as_object().at("_id") == js::value(student)) arrived = d.as_object().at("lastName") == "Changed-Once";
        }

        auto marks = db::store::read_collection(first.app.db_dir(), db::store::DB_NAME, "school_attendance");
        const js::value mark_id = marks->at(marks->size() / 2).as_object().at("_id");
        const std::string mark(mark_id.as_string());
        (void)store_util::update_doc_by_id(first.app, "school_attendance", first.org, mark,
                                           js::object{{"status", "late"}, {"updatedAt", "2099-01-01T00:00:00.000Z"}});
        mark_run = run(first.app, first.org, "full");
        mark_there = run(app2, first.org, "full");
        auto marks_there = db::store::read_collection(app2.db_dir(), db::store::DB_NAME, "school_attendance");
        for (const auto& d : *marks_there) {
            if (d.as_object().at("_id") == mark_id) mark_arrived = d.as_object().at("status") == "late";
        }
    }
    const uint64_t peak_kb = status_kb("VmHWM:");
    const auto pace = server_pace(server.uri(), db, "school_attendance");

    auto report = [&](const char* name, const Phase& p) {
        state.counters[std::string(name) + "_s"] = p.s;
        state.counters[std::string(name) + "_floor_s"] = p.floor_s;
        std::printf("  %-7s %8.2f s   floor %7.2f s (%6.1f MB over the link, %6llu turns)   load %5.1f   %s\n", name,
                    p.s, p.floor_s, double(p.bytes) / 1e6, (unsigned long long)p.turns, p.load,
                    json::to_string(p.counts).c_str());
    };
    std::printf("\n%s school, %llu documents, %s: loopback %.0f MB/s\n", factor > 1 ? "small" : "full",
                (unsigned long long)docs, delay_ms ? "20 ms round trip" : "loopback", loopback / 1e6);
    report("first", first_run);
    report("repeat", repeat);
    report("second", second);
    report("change", change);
    report("there", change_there);
    report("mark", mark_run);
    report("there", mark_there);
    std::printf("  the student's change reached the second desktop: %s; the attendance mark: %s\n",
                arrived ? "yes" : "NO", mark_arrived ? "yes" : "NO");
    std::printf("  memory: %.0f MB with the school cached, peak %.0f MB during the first desktop's runs, %.0f MB "
                "with the second desktop's school in the process too\n",
                cached_kb / 1024.0, one_desktop_peak_kb / 1024.0, peak_kb / 1024.0);
    std::printf("  FerretDB's own pace: %.0f inserts/s in one bulk, %.0f documents/s through one cursor; one read of "
                "a journal of %d one-body entries %.2f s (load %.1f)\n",
                pace.insert_per_s, pace.scan_per_s, kJournal, pace.journal_fetch_s, load_now());
    std::fflush(stdout);
    state.counters["cached_MB"] = cached_kb / 1024.0;
    state.counters["peak_MB"] = one_desktop_peak_kb / 1024.0;
    if (!arrived || !mark_arrived) state.SkipWithError("a change did not reach the second desktop");
}

void register_all() {
    const char* only = std::getenv("ZELK_SYNC_SCALE");
    const bool full = !(only && std::string_view(only) == "small");
    for (int delay : {0, 20}) {
        const std::string link = delay ? "/rtt20ms" : "/loopback";
        benchmark::RegisterBenchmark(("SyncSchool/small" + link).c_str(),
                                     [delay](benchmark::State& s) { SyncSchool(s, 100, delay); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
        if (full) {
            benchmark::RegisterBenchmark(("SyncSchool/full" + link).c_str(),
                                         [delay](benchmark::State& s) { SyncSchool(s, 1, delay); })
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
