// The synchronisation status of the panel and the connection test.
#include <chrono>

#include "access/rights.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/fields.hpp"
#include "sync/engine.hpp"
#include "sync/queue.hpp"
#include "sync/settings.hpp"

namespace syncing::engine {

namespace js = boost::json;

namespace {

// The test against the settings' server, or the override's.
Result<js::object> test_with(const js::object& settings, const std::optional<std::string>& uri_override) {
    // Settings that give no usable options fail the call, but a connect or ping that fails becomes
    // an ordinary answer with "success" false and the error as its message. Callers therefore have
    // to read "success" and not just check the Result.
    auto connection = connection_options(settings, uri_override);
    if (!connection) return fail(connection.error());
    auto tested = test_connection_task(*connection);
    if (!tested) return js::object{{"success", false}, {"message", tested.error()}};
    return tested;
}

// Both branches are made js::value so that the conditional has one type; an absent text shows as
// null and its key stays present.
js::value text_or_null(const std::optional<std::string>& v) { return v ? js::value(*v) : js::value(nullptr); }

}  // namespace

Result<js::object> test_connection_task(const gateway::Options& options) {
    // The steady clock is not moved by changes to the system time. The latency covers connect and
    // ping together, cut to whole milliseconds: 40.2 ms and 5.7 ms give 45.
    const auto start = std::chrono::steady_clock::now();
    auto client = gateway::connect(options);
    if (!client) return fail(client.error());
    if (auto ping = (*client)->ping(); !ping) return fail(ping.error());
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return js::object{{"success", true}, {"message", "Connected successfully"}, {"latencyMs", uint64_t(latency)}};
}

Result<js::object> test_connection(const AppState& app, const SessionState& session,
                                   const std::optional<std::string>& uri_override) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(ctx.error());
    // The stored form is read here, because the public view has lost the sealed keys.
    return test_with(syncing::settings::get_settings_doc(app, ctx->company_id), uri_override);
}

Result<js::object> get_sync_status(const AppState& app, const SessionState& session, bool internet_online) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(ctx.error());
    const std::string& org = ctx->company_id;
    const auto dir = app.db_dir();
    const auto settings = syncing::settings::get_settings_doc(app, org);
    const std::string mode = json::text_or(settings, "mode", "local");

    // With no run in progress, an item left "processing" is waiting like a pending one.
    const uint64_t pending = queue::pending_for_org(dir, org, !SYNC_IN_PROGRESS.load()).size();
    // These count queue items, not documents: two completed items for one document add 2. An item
    // with another status adds to neither.
    uint64_t completed = 0, failed = 0;
    for (const auto& item : queue::list_for_org(dir, org)) {
        const std::string status = json::text_or(item, "status", "");
        if (status == "completed") ++completed;
        if (status == "failed") ++failed;
    }
    uint64_t total = 0;
    for (auto name : db::collections::SYNCED_COLLECTIONS) {
        // Whole collections are counted, and one that cannot be read adds nothing: sizes 10 and 5
        // beside an unreadable third give 15.
        if (auto snap = db::store::read_shared(dir, db::store::DB_NAME, name)) total += (*snap)->size();
    }

    bool connected = false;
    // Local mode contacts no server. In other modes each status call makes a real connection and
    // ping, so it can take as long as they do.
    if (mode != "local") {
        auto tested = test_with(settings, std::nullopt);
        // A failed Result, a missing "success" or one that is not a boolean all leave connected
        // false, so a server that is down does not fail the status.
        if (tested) {
            const auto* ok = tested->if_contains("success");
            connected = ok && ok->is_bool() && ok->get_bool();
        }
    }
    const auto last_at = last_sync_at();
    const auto last_error = last_sync_error();
    const auto* device = settings.if_contains("deviceId");

    js::object s;
    s["mode"] = mode;
    s["mongoConnected"] = connected;
    s["internetOnline"] = internet_online;
    s["lastSyncAt"] = text_or_null(last_at);
    s["lastSyncError"] = text_or_null(last_error);
    s["pendingCount"] = pending;
    s["syncedCount"] = completed;
    s["failedCount"] = failed;
    s["queueSize"] = pending;
    s["totalLocalRecords"] = total;
    // The flag is read a second time, so a run that starts or ends during the call can make it
    // differ from the reading behind the pending count.
    s["syncInProgress"] = SYNC_IN_PROGRESS.load();
    s["deviceId"] = device ? *device : js::value("");
    return s;
}

}  // namespace syncing::engine
