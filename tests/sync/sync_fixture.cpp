/*
 * Gives the sync tests a registered owner with a local data root and a peer server, and lets them
 * look at both sides. Settings, sync runs and log reads go through the command bridge as JSON
 * text, while the local store, the queue and the peer's documents are read directly, so a test can
 * compare what a command answered with what was stored. A test calls configure before it syncs,
 * since the constructor registers the owner without saving database settings. Failures are
 * recorded without stopping the test, and the helper then returns null or something empty.
 */
#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include "bridge/channel.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "sync/engine.hpp"
#include "sync/queue.hpp"

namespace sync_tests {

namespace js = boost::json;

// The text belongs to libbson's allocator, so bson_free must release it, once parsing has built
// its own copy.
js::object relaxed(const bson_t& doc) {
    char* text = bson_as_relaxed_extended_json(&doc, nullptr);
    auto v = js::parse(text);
    bson_free(text);
    return v.as_object();
}
// Registration comes first because org_, which scopes the inserts and queue reads below, is taken
// from the account it returns.
template <class Server>
SyncTestOn<Server>::SyncTestOn() {
    owner_ = testing_support::register_owner(app_, session_);
    org_ = owner_.companyId;
}
template <class Server>
SyncTestOn<Server>::~SyncTestOn() {
    // No run is left behind, and no cancellation reaches the next test's run.
    syncing::engine::CANCEL_SYNC.store(false);
}

template <class Server>
void SyncTestOn<Server>::configure(js::object extra) {
    // The peer speaks plain text: the SSL switch, on by default, is turned off.
    js::object input{{"mode", "hybrid"},
                     {"mongoUri", peer_.uri()},
                     {"databaseName", kDb},
                     {"connectionTimeoutMs", 2000},
                     {"sslEnabled", false}};
    // Assigning by key replaces a default or adds a new setting: an extra of
    // {"connectionTimeoutMs", 50} leaves 50, not 2000.
    for (auto& kv : extra) input[kv.key()] = kv.value();
    data("database_save_settings_cmd", js::object{{"input", std::move(input)}});
}

template <class Server>
js::value SyncTestOn<Server>::data(std::string_view command, const js::value& args) {
    return data_on(app_, session_, command, args);
}

template <class Server>
js::value SyncTestOn<Server>::data_on(AppState& app, SessionState& session, std::string_view command,
                                      const js::value& args) {
    // Through text, as the page's arguments arrive.
    auto r = bridge::dispatch_text(app, session, command, json::to_string(args));
    const auto* o = r.value.if_object();
    if (!r.resolved || !o || !o->contains("success") || !o->at("success").as_bool()) {
        ADD_FAILURE() << command << " failed: " << json::to_string(r.value);
        return nullptr;
    }
    // Null here means success without data, the same value as after a failure; the recorded test
    // failure tells them apart.
    return o->contains("data") ? o->at("data") : js::value(nullptr);
}

template <class Server>
std::string SyncTestOn<Server>::error(std::string_view command, const js::value& args) {
    auto answer = ok(command, args);
    const auto* o = answer.if_object();
    if (!o || !o->contains("error")) {
        ADD_FAILURE() << command << " did not fail: " << json::to_string(answer);
        return {};
    }
    EXPECT_EQ(o->at("success"), js::value(false));
    return std::string(o->at("error").as_string());
}

template <class Server>
js::object SyncTestOn<Server>::insert_local(std::string_view collection, js::object doc) {
    auto r = store_util::insert_org_doc(app_, collection, org_, std::move(doc));
    if (!r) ADD_FAILURE() << r.error();
    return r ? *r : js::object{};
}

template <class Server>
js::array SyncTestOn<Server>::local(std::string_view collection) {
    // Reads the whole collection, with no filter on org_, so documents of other organisations
    // would appear too.
    auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, collection);
    if (!r) ADD_FAILURE() << r.error();
    return r ? *r : js::array{};
}

template <class Server>
void SyncTestOn<Server>::write_local(std::string_view collection, js::array docs) {
    // Bypasses insert_org_doc and is given no organisation, so the documents must carry their own
    // orgId.
    auto r = db::store::write_collection(app_.db_dir(), db::store::DB_NAME, collection, std::move(docs));
    if (!r) ADD_FAILURE() << r.error();
}

template <class Server>
std::vector<js::object> SyncTestOn<Server>::server(std::string_view collection) {
    std::vector<js::object> out;
    for (const auto& d : peer_.documents(kDb, collection)) out.push_back(relaxed(d.get()));
    return out;
}

template <class Server>
void SyncTestOn<Server>::insert_server(std::string_view collection, const js::object& doc) {
    peer_.insert_json(kDb, collection, json::to_string(doc));
}

template <class Server>
std::vector<js::object> SyncTestOn<Server>::queue() { return syncing::queue::list_for_org(app_.db_dir(), org_); }

template <class Server>
js::array SyncTestOn<Server>::log(size_t limit) {
    auto v = data("database_list_logs_cmd", js::object{{"limit", limit}});
    // A failed command arrives here as null and becomes an empty log.
    return v.is_array() ? v.as_array() : js::array{};
}

// The member templates are defined in this source file, so another server type needs its own
// instantiation here or its tests will not link.
template class SyncTestOn<testing_support::FerretServer>;
template class SyncTestOn<testing_support::MongoPeer>;

js::object by_id(const std::vector<js::object>& docs, std::string_view id) {
    for (const auto& d : docs) {
        if (db::ids::doc_id(d) == id) return d;
    }
    ADD_FAILURE() << "no document " << id;
    // The caller gets an empty object, on which a later at() throws.
    return {};
}

js::object by_id(const js::array& docs, std::string_view id) {
    for (const auto& d : docs) {
        if (db::ids::doc_id(d) == id) return d.as_object();
    }
    ADD_FAILURE() << "no document " << id;
    return {};
}

}  // namespace sync_tests
