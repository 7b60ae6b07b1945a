// A push of 10,000 documents of one collection to the wire peer on loopback, then a pull of
// them into an empty local collection (as a second installation would), and where the time
// goes: the wire (every call into the server collection, the driver's encoding and the
// peer's answer included) against the local work (store reads and writes, conversion,
// conflict rule and merge). The local share should stay well under 20% of the total.
//   PushThenPull/10000   docs_per_s: documents moved per second over both phases
//                        push_ms, pull_ms: the two phases; wire_ms: inside the server calls
//                        local_pct:  share of everything off the wire in the total
//                        store_pct:  share of the store's read and write of the collection
//                                    (one cold read, one write per run) in the total
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/startup.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "support/fixture.hpp"
#include "support/mongo_peer.hpp"
#include "sync/engine.hpp"
#include "sync/gateway.hpp"

namespace {

namespace js = boost::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kCollection = "school_students";
constexpr const char* kOrg = "65a1b2c3d4e5f60718290001";
constexpr const char* kDb = "bench";

js::object student(int i) {
    const std::string n = std::to_string(i);
    return js::object{{"_id", db::ids::make_object_id()},
                      {"firstName", "Tendai" + n},
                      {"lastName", "Moyo-Chikwanha"},
                      {"admissionNumber", "ADM-2026-" + n},
                      {"classId", "65a1b2c3d4e5f60718293a4b"},
                      {"dateOfBirth", "2012-04-17"},
                      {"gender", "female"},
                      {"guardianName", "Rudo Moyo"},
                      {"guardianPhone", "+263 77 123 4567"},
                      {"address", "14 Jacaranda Avenue, Avondale, Harare"},
                      {"feesBalance", 1234.5},
                      {"orgId", kOrg},
                      {"createdAt", "2026-01-15T10:20:30.000Z"},
                      {"updatedAt", "2026-02-01T08:00:00.000Z"}};
}

// Adds up the time spent inside the server collection's calls.
class TimedCollection : public syncing::gateway::Collection {
public:
    TimedCollection(std::unique_ptr<syncing::gateway::Collection> inner, Clock::duration& spent)
        : inner_(std::move(inner)), spent_(spent) {}
    Result<std::vector<syncing::BsonDoc>> find(const bson_t& f, const syncing::gateway::FindOptions& o) override {
        const Lap lap(spent_);
        return inner_->find(f, o);
    }
    Result<void> replace_one(const bson_t& f, const bson_t& d) override {
        const Lap lap(spent_);
        return inner_->replace_one(f, d);
    }
    Result<void> delete_one(const bson_t& f) override {
        const Lap lap(spent_);
        return inner_->delete_one(f);
    }

private:
    struct Lap {
        explicit Lap(Clock::duration& total) : total(total) {}
        ~Lap() { total += Clock::now() - start; }
        Clock::duration& total;
        Clock::time_point start = Clock::now();
    };
    std::unique_ptr<syncing::gateway::Collection> inner_;
    Clock::duration& spent_;
};

void PushThenPull(benchmark::State& state) {
    const int n = int(state.range(0));
    testing_support::ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey);
    testing_support::TempDir root;
    const AppState app(root.path());
    (void)app::prepare_data_root(root.path());
    js::array docs;
    for (int i = 0; i < n; ++i) docs.push_back(student(i));
    testing_support::MongoPeer peer;
    auto client = syncing::gateway::connect({peer.uri(), 10000});
    if (!client) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    const auto never = [] { return false; };

    double push_s = 0, pull_s = 0, wire_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peer.drop(kDb, kCollection);
        (void)db::store::write_collection(app.db_dir(), db::store::DB_NAME, kCollection, docs);
        state.ResumeTiming();

        Clock::duration wire{};
        TimedCollection server((*client)->collection(kDb, kCollection), wire);
        const auto start = Clock::now();
        auto pushed = syncing::engine::push_collection_batched(server, app.db_dir(), kCollection, kOrg, never);
        state.PauseTiming();
        (void)db::store::write_collection(app.db_dir(), db::store::DB_NAME, kCollection, js::array{});
        const auto paused = Clock::now();
        state.ResumeTiming();
        const auto resumed = Clock::now();
        auto pulled = syncing::engine::pull_collection_batched(server, app.db_dir(), kCollection, kOrg, never);
        const auto end = Clock::now();

        if (!pushed || !pulled || pushed->done != uint64_t(n) || pulled->done != uint64_t(n)) {
            state.SkipWithError(!pushed ? pushed.error().c_str() : !pulled ? pulled.error().c_str() : "counts differ");
            return;
        }
        push_s += std::chrono::duration<double>(paused - start).count();
        pull_s += std::chrono::duration<double>(end - resumed).count();
        wire_s += std::chrono::duration<double>(wire).count();
    }
    // The store's own share: a run reads the collection once (the push) and writes it once
    // (the pull's merge); here the same cold read (the file's identity changed) and write.
    double store_s = 0;
    const auto file = app.db_dir() / "school_students.json";
    for (int i = 0; i < 3; ++i) {
        (void)db::store::write_collection(app.db_dir(), db::store::DB_NAME, kCollection, docs);
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
        js::array merged = docs;
        const auto start = Clock::now();
        auto read = db::store::read_shared(app.db_dir(), db::store::DB_NAME, kCollection);
        benchmark::DoNotOptimize(read);
        (void)db::store::write_collection(app.db_dir(), db::store::DB_NAME, kCollection, std::move(merged));
        store_s += std::chrono::duration<double>(Clock::now() - start).count() / 3;
    }
    const double iterations = double(state.iterations());
    const double total_s = push_s + pull_s;
    state.counters["docs_per_s"] = 2.0 * n * iterations / total_s;
    state.counters["push_ms"] = 1000 * push_s / iterations;
    state.counters["pull_ms"] = 1000 * pull_s / iterations;
    state.counters["wire_ms"] = 1000 * wire_s / iterations;
    state.counters["local_ms"] = 1000 * (total_s - wire_s) / iterations;
    state.counters["local_pct"] = 100 * (total_s - wire_s) / total_s;
    state.counters["store_ms"] = 1000 * store_s;
    state.counters["store_pct"] = 100 * store_s / (total_s / iterations);
}

BENCHMARK(PushThenPull)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
