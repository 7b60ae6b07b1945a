// One synchronisation run: its checks, the process-wide run state, the order of work,
// the counts, the sync log entries and the result.
#include "sync/engine.hpp"

#include <chrono>
#include <mutex>
#include <set>

#include "access/rights.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "encryption/secrets.hpp"
#include "json/fields.hpp"
#include "logging/sync_log.hpp"
#include "store_util/time.hpp"
#include "sync/collections.hpp"
#include "sync/deletions.hpp"
#include "sync/marks.hpp"
#include "sync/queue.hpp"
#include "sync/settings.hpp"

namespace syncing::engine {

namespace js = boost::json;
using Clock = std::chrono::steady_clock;

std::atomic<bool> SYNC_IN_PROGRESS{false};
std::atomic<bool> CANCEL_SYNC{false};

namespace {

struct Guarded {
    std::mutex mutex;
    std::optional<std::string> value;
};

Guarded& last_sync_store() {
    static Guarded g;
    return g;
}

Guarded& last_error_store() {
    static Guarded g;
    return g;
}

void put(Guarded& g, std::optional<std::string> v) {
    std::lock_guard lock(g.mutex);
    g.value = std::move(v);
}

std::optional<std::string> get(Guarded& g) {
    std::lock_guard lock(g.mutex);
    return g.value;
}

// What the panel shows of the run in progress.
struct ProgressState {
    std::mutex mutex;
    bool running = false;
    std::string mode, collection, step;
    uint64_t index = 0, count = 0, done = 0, total = 0;
};

ProgressState& progress_state() {
    static ProgressState p;
    return p;
}

void progress_start(std::string_view mode) {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.running = true;
    p.mode = std::string(mode);
    p.collection.clear();
    p.step = mode == "push" || mode == "pull" || mode == "full" ? "queue" : std::string(mode);
    p.index = p.count = p.done = p.total = 0;
}

void progress_collection(std::string_view name, uint64_t index, uint64_t count) {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.collection = std::string(name);
    p.index = index;
    p.count = count;
    p.step = "compare";
    p.done = p.total = 0;
}

void progress_step(std::string_view step, uint64_t done, uint64_t total) {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.step = std::string(step);
    p.done = done;
    p.total = total;
}

void progress_end() {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.running = false;
}

uint64_t ms_since(Clock::time_point start) {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Releases the run flag on every way out of a run.
struct RunClaim {
    ~RunClaim() {
        progress_end();
        SYNC_IN_PROGRESS.store(false);
    }
};

bool cancelled() { return CANCEL_SYNC.load(); }

struct Run {
    std::filesystem::path dir;
    std::string org;
    std::string mode;
    std::filesystem::path data_dir;
    std::string database;
    std::string prefix;
    std::string server_name;
    uint64_t retry_limit = 5;
    uint64_t pushed = 0, pulled = 0, failed = 0, conflicts = 0;

    void log(js::object entry) const { (void)logging::sync_log::append(dir, org, entry); }

    std::unique_ptr<gateway::Collection> deletion_log(gateway::Client& client) const {
        return client.collection(database, collections::collection_with_prefix(deletions::COLLECTION, prefix));
    }
    std::unique_ptr<gateway::Collection> mark_log(gateway::Client& client) const {
        return client.collection(database, collections::collection_with_prefix(marks::COLLECTION, prefix));
    }

    // Tells the other desktops that a collection was written: its counter goes up after the
    // writes. Gives the counter afterwards; a failed increment is owed to the next run.
    std::optional<int64_t> bump(gateway::Collection& marks_coll, marks::State& state, std::string_view name) {
        auto b = marks::bump(marks_coll, org, name);
        if (b) return *b;
        state.owe_bump(name);
        return std::nullopt;
    }

    void queue_failure(const std::string& collection, const std::string& error) {
        ++failed;
        log({{"operation", "queue"}, {"collection", collection}, {"status", "failed"}, {"error", error}});
    }

    void queue_step(gateway::Client& client, marks::State& state) {
        auto deleted = deletion_log(client);
        auto marks_coll = mark_log(client);
        std::set<std::string> written;
        struct Bumps {
            Run& run;
            gateway::Collection& marks_coll;
            marks::State& state;
            std::set<std::string>& written;
            ~Bumps() {
                for (const auto& name : written) (void)run.bump(marks_coll, state, name);
            }
        } bumps{*this, *marks_coll, state, written};
        const auto items = queue::pending_for_org(dir, org, true);
        uint64_t done = 0;
        for (const auto& item : items) {
            if (cancelled()) return;
            progress_step("queue", done++, items.size());
            const std::string collection = json::text_or(item, "collection", "");
            // A delete is recorded before it is made, so that no machine sends the document back.
            if (json::text_or(item, "operation", "") == "delete") {
                std::string at = json::text_or(item, "createdAt", "");
                if (at.empty()) at = store_util::iso_now();
                auto recorded =
                    deletions::record(*deleted, org, collection, json::text_or(item, "documentId", ""), at);
                if (!recorded) {
                    queue_failure(collection, recorded.error());
                    continue;
                }
            }
            auto server = client.collection(database, collections::collection_with_prefix(collection, prefix));
            auto outcome = process_queue_item(*server, dir, item, retry_limit);
            if (!outcome) {
                queue_failure(collection, outcome.error());
            } else if (*outcome == ItemOutcome::applied) {
                ++pushed;
                written.insert(collection);
            } else {
                ++failed;
            }
        }
    }

    // A run in which every collection it took up failed did not synchronise anything:
    // it fails with the first collection's error.
    Result<void> collections_step(gateway::Client& client, marks::State& state) {
        const bool push = mode == "push" || mode == "full";
        const bool pull = mode == "pull" || mode == "full";
        uint64_t taken = 0, failures = 0;
        std::optional<std::string> first_error;
        auto failed_with = [&](std::string_view operation, std::string_view name, const std::string& error,
                               Clock::time_point start) {
            ++failed;
            ++failures;
            if (!first_error) first_error = error;
            log({{"operation", operation},
                 {"collection", name},
                 {"status", "failed"},
                 {"error", error},
                 {"durationMs", ms_since(start)}});
        };
        // Copies that a deletion outdates go first, here and (pushing) on the server. Deletions
        // that cannot be read now are applied by a later run: they stay recorded.
        const auto deleted = deletions::load(*deletion_log(client), org).value_or(deletions::Deletions{});
        // The server's counters, read before any comparison: a write this run does not see
        // raises its counter after this reading.
        auto marks_coll = mark_log(client);
        for (const auto& name : state.take_owed()) (void)bump(*marks_coll, state, name);
        const auto counters = marks::load(*marks_coll, org);
        const uint64_t count = std::size(db::collections::SYNCED_COLLECTIONS);
        for (std::string_view name : db::collections::SYNCED_COLLECTIONS) {
            if (cancelled()) break;
            ++taken;
            progress_collection(name, taken, count);
            const auto start = Clock::now();
            std::optional<int64_t> counter;
            if (counters) {
                if (auto it = counters->find(std::string(name)); it != counters->end()) counter = it->second;
            }
            // Unchanged here and on the server since this desktop's last completed comparison.
            if (auto record = state.get(name); record && counter && *counter == record->seq &&
                                                 deleted.ids(name).empty()) {
                auto digest = marks::cached_digest(dir, name, org);
                if (digest && digest->hex == record->digest) {
                    log({{"operation", mode}, {"collection", name}, {"status", "success"}, {"durationMs", ms_since(start)}});
                    continue;
                }
            }
            state.forget(name);
            size_t removed_on_server = 0;
            auto server = client.collection(database, collections::collection_with_prefix(name, prefix));
            auto removed = deletions::remove_local(dir, name, org, deleted);
            if (!removed) {
                failed_with(push ? "push" : "pull", name, removed.error(), start);
                continue;
            }
            pulled += *removed;
            if (push) {
                auto gone = deletions::remove_on_server(*server, name, org, deleted);
                if (!gone) {
                    failed_with("push", name, gone.error(), start);
                    continue;
                }
                pushed += *gone;
                removed_on_server = *gone;
            }
            // One comparison serves both directions; a failure is the push's when it pushes.
            auto r = compare_collection(*server, dir, name, org, push, pull, cancelled, progress_step);
            if (!r) {
                failed_with(push ? "push" : "pull", name, r.error(), start);
                continue;
            }
            pushed += r->push.done;
            pulled += r->pull.done;
            conflicts += r->push.conflicts + r->pull.conflicts;
            // The counter this comparison is known to have seen everything up to: the one read
            // before it, or after its own writes the one they raised it to when nobody else
            // raised it meanwhile.
            std::optional<int64_t> seen = counters ? std::optional<int64_t>(counter.value_or(0)) : std::nullopt;
            if (r->push.done > 0 || (push && removed_on_server > 0)) {
                auto after = bump(*marks_coll, state, name);
                seen = seen && after && *after == *seen + 1 ? after : std::nullopt;
                if (!after) seen = std::nullopt;
            }
            if (seen && r->complete && !r->changed_meanwhile) {
                auto digest = marks::cached_digest(dir, name, org);
                if (digest && digest->version == r->version) state.put(name, {*seen, digest->hex});
            }
            log({{"operation", mode}, {"collection", name}, {"status", "success"}, {"durationMs", ms_since(start)}});
        }
        if (taken > 0 && failures == taken) return fail(*first_error);
        return {};
    }

    Result<void> body(const gateway::Options& connection) {
        auto client = gateway::connect(connection);
        if (!client) return fail(client.error());
        // One look at the server first: unreachable, the run fails within the time-out
        // instead of waiting it out once for every queue item and collection.
        if (auto ping = (*client)->ping(); !ping) return fail(ping.error());
        auto state = marks::State::load(data_dir, org, server_name);
        struct Saved {
            marks::State& state;
            ~Saved() { state.save(); }
        } saved{state};
        if (mode == "full" || mode == "queue") queue_step(**client, state);
        if (mode == "queue") return {};
        return collections_step(**client, state);
    }
};

Result<js::object> for_session(const AppState& app, const SessionState& session, std::string_view mode) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(ctx.error());
    return sync_collections(app, ctx->company_id, mode);
}

bool is_true(const js::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

}  // namespace

std::optional<std::string> last_sync_at() { return get(last_sync_store()); }

js::object sync_progress() {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    if (!p.running) return {{"running", false}};
    return {{"running", true},        {"mode", p.mode},         {"collection", p.collection},
            {"collectionIndex", p.index}, {"collectionCount", p.count}, {"step", p.step},
            {"done", p.done},         {"total", p.total}};
}
std::optional<std::string> last_sync_error() { return get(last_error_store()); }

Result<gateway::Options> connection_options(const js::object& settings, const std::optional<std::string>& override_uri) {
    gateway::Options out;
    if (override_uri && !override_uri->empty()) {
        out.uri = *override_uri;
    } else {
        auto uri = encryption::secrets::decrypt_secret(json::text_or(settings, "mongoUriEncrypted", ""));
        if (!uri) return fail(uri.error());
        if (uri->empty()) return fail("No MongoDB connection string configured");
        out.uri = std::move(*uri);
    }
    out.timeout_ms = json::count_or(settings, "connectionTimeoutMs", 10000);
    auto username = encryption::secrets::decrypt_secret(json::text_or(settings, "mongoUsernameEncrypted", ""));
    if (!username) return fail(username.error());
    auto password = encryption::secrets::decrypt_secret(json::text_or(settings, "mongoPasswordEncrypted", ""));
    if (!password) return fail(password.error());
    out.username = std::move(*username);
    out.password = std::move(*password);
    const auto* ssl = settings.if_contains("sslEnabled");
    out.tls = ssl && ssl->is_bool() && ssl->get_bool();
    return out;
}

Result<js::object> sync_collections(const AppState& app, std::string_view org, std::string_view mode) {
    const auto settings = syncing::settings::get_settings_doc(app, org);
    if (json::text_or(settings, "mode", "local") == "local") return fail("MongoDB sync is disabled in local-only mode");
    auto connection = connection_options(settings, std::nullopt);
    if (!connection) return fail(connection.error());

    Run run;
    run.dir = app.db_dir();
    run.data_dir = app.data_dir;
    run.org = std::string(org);
    run.mode = std::string(mode);
    run.database = json::text_or(settings, "databaseName", db::store::DB_NAME);
    run.prefix = json::text_or(settings, "collectionPrefix", "");
    run.retry_limit = json::count_or(settings, "retryAttempts", 5);
    run.server_name = marks::server_name(connection->uri, run.database, run.prefix);

    bool idle = false;
    if (!SYNC_IN_PROGRESS.compare_exchange_strong(idle, true)) return fail("Sync already in progress");
    Result<void> outcome;
    const auto start = Clock::now();
    {
        RunClaim claim;
        progress_start(run.mode);
        CANCEL_SYNC.store(false);
        outcome = run.body(*connection);
    }
    if (!outcome) {
        put(last_error_store(), outcome.error());
        run.log({{"operation", run.mode},
                 {"collection", "*"},
                 {"status", "failed"},
                 {"durationMs", ms_since(start)},
                 {"error", outcome.error()}});
        return fail(outcome.error());
    }
    const std::string now = store_util::iso_now();
    put(last_sync_store(), now);
    put(last_error_store(), std::nullopt);
    return js::object{{"pushed", run.pushed},       {"pulled", run.pulled},          {"failed", run.failed},
                      {"conflicts", run.conflicts}, {"durationMs", ms_since(start)}, {"lastSyncAt", now}};
}

Result<js::object> sync_now(const AppState& app, const SessionState& session) {
    return for_session(app, session, "full");
}

Result<js::object> push_to_mongo(const AppState& app, const SessionState& session) {
    return for_session(app, session, "push");
}

Result<js::object> pull_from_mongo(const AppState& app, const SessionState& session) {
    return for_session(app, session, "pull");
}

std::vector<std::string> background_orgs(const js::array& settings) {
    std::vector<std::string> out;
    for (const auto& v : settings) {
        const auto* doc = v.if_object();
        if (!doc) continue;
        const std::string org = json::text_or(*doc, "orgId", "");
        if (org.empty() || json::text_or(*doc, "mode", "local") != "hybrid") continue;
        if (is_true(*doc, "autoSync") && is_true(*doc, "backgroundSync")) out.push_back(org);
    }
    return out;
}

void run_background_sync(const AppState& app) {
    if (SYNC_IN_PROGRESS.load()) return;
    auto settings = db::store::read_collection(app.db_dir(), db::store::DB_NAME, syncing::settings::COLLECTION);
    if (!settings) return;
    for (const auto& org : background_orgs(*settings)) (void)sync_collections(app, org, "full");
}

}  // namespace syncing::engine
