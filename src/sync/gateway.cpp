#include "sync/gateway.hpp"

#include "db/store.hpp"

#include <mongoc/mongoc.h>
#include <netdb.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace syncing::gateway {
namespace {

// The driver's own log, less one line: a server without sessions (FerretDB) refuses the
// "endSessions" the driver sends as each client goes, which is nothing to report.
void log_driver(mongoc_log_level_t level, const char* domain, const char* message, void* data) {
    if (level == MONGOC_LOG_LEVEL_WARNING && std::string_view(message).find("\"endSessions\"") != std::string_view::npos)
        return;
    mongoc_log_default_handler(level, domain, message, data);
}

void init_driver() {
    static std::once_flag once;
    std::call_once(once, [] {
        mongoc_init();
        mongoc_log_set_handler(log_driver, nullptr);
    });
}

int32_t clamp_int32(uint64_t v) {
    return v > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(v);
}

// The driver takes time-outs as 32-bit milliseconds and asserts that a connect wait stays
// below 2^31-1 ms, the wait counted from a clock it read before the connect began: an hour is
// left for the time between, however slow the machine. It reads 0 as "its default" (30 s for
// server selection), where a configured 0 means as short as it gets.
int32_t timeout_ms(uint64_t configured) {
    constexpr uint64_t kMargin = 3'600'000;
    return int32_t(std::clamp<uint64_t>(configured, 1, uint64_t(std::numeric_limits<int32_t>::max()) - kMargin));
}

int64_t clamp_int64(uint64_t v) {
    return v > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(v);
}

// MongoDB's own codes for a refused login and for a command that needs one.
constexpr uint32_t kAuthenticationFailed = 18;
constexpr uint32_t kUnauthorized = 13;

bool mentions_tls(std::string_view text) {
    return text.find("TLS") != std::string_view::npos || text.find("SSL") != std::string_view::npos;
}

// The driver's text, led by what failed when that is TLS or the login: the driver words
// both deep inside a server-selection message.
std::string failure_text(const bson_error_t& e, bool tls) {
    const std::string_view text(e.message);
    if ((e.domain == MONGOC_ERROR_CLIENT && e.code == MONGOC_ERROR_CLIENT_AUTHENTICATE) ||
        (e.domain == MONGOC_ERROR_SERVER && e.code == kAuthenticationFailed))
        return "Authentication failed: " + std::string(text);
    if (e.domain == MONGOC_ERROR_SERVER && e.code == kUnauthorized)
        return "Authentication required: " + std::string(text);
    if (tls && mentions_tls(text)) return "TLS connection failed: " + std::string(text);
    return std::string(text);
}

// Whether a plain TCP connection to one of the hosts opens within the time-out. With TLS on,
// the driver words a server that is there but does not speak TLS and a server that is not
// there alike; this tells them apart.
bool any_host_answers(const mongoc_uri_t* uri, int32_t timeout) {
    for (const mongoc_host_list_t* h = mongoc_uri_get_hosts(uri); h; h = h->next) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(h->host, std::to_string(h->port).c_str(), &hints, &found) != 0) continue;
        bool open = false;
        for (const addrinfo* a = found; a && !open; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) continue;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                open = true;
            } else if (errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int err = 0;
                socklen_t len = sizeof err;
                open = ::poll(&p, 1, timeout) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
            ::close(fd);
        }
        ::freeaddrinfo(found);
        if (open) return true;
    }
    return false;
}

constexpr int32_t kDuplicateKey = 11000;
constexpr uint32_t kNamespaceNotFound = 26;

// A count of a write's reply (0 when it has none).
int64_t count_in(const bson_t& reply, const char* key) {
    bson_iter_t it;
    return bson_iter_init_find(&it, &reply, key) && BSON_ITER_HOLDS_NUMBER(&it) ? bson_iter_as_int64(&it) : 0;
}
constexpr size_t kReplacesPerCommand = 50;
constexpr size_t kDeletesPerCommand = 1000;

struct WriteError {
    size_t index;
    int32_t code;
};

// The first entry of a bulk reply's "writeErrors", when it has one.
std::optional<WriteError> first_write_error(const bson_t& reply) {
    bson_iter_t it, errors, entry;
    if (!bson_iter_init_find(&it, &reply, "writeErrors") || !BSON_ITER_HOLDS_ARRAY(&it)) return std::nullopt;
    if (!bson_iter_recurse(&it, &errors) || !bson_iter_next(&errors) || !BSON_ITER_HOLDS_DOCUMENT(&errors))
        return std::nullopt;
    WriteError out{0, 0};
    bool has_index = false;
    bson_iter_recurse(&errors, &entry);
    while (bson_iter_next(&entry)) {
        const std::string_view key = bson_iter_key(&entry);
        if (key == "index" && BSON_ITER_HOLDS_NUMBER(&entry)) {
            out.index = size_t(bson_iter_as_int64(&entry));
            has_index = true;
        } else if (key == "code" && BSON_ITER_HOLDS_NUMBER(&entry)) {
            out.code = int32_t(bson_iter_as_int64(&entry));
        }
    }
    if (!has_index) return std::nullopt;
    return out;
}

class DriverCollection final : public Collection {
public:
    DriverCollection(mongoc_collection_t* c, bool tls, int32_t timeout_ms)
        : coll_(c), tls_(tls), timeout_ms_(timeout_ms) {}
    ~DriverCollection() override { mongoc_collection_destroy(coll_); }

    Result<std::vector<BsonDoc>> find(const bson_t& filter, const FindOptions& o) override {
        // The store is never held across the network, and what the command saved so far must be
        // on disk before the server hears of it.
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc opts;
        if (o.sort_by_id) {
            bson_t sort;
            BSON_APPEND_DOCUMENT_BEGIN(&opts.get(), "sort", &sort);
            BSON_APPEND_INT32(&sort, "_id", 1);
            bson_append_document_end(&opts.get(), &sort);
        }
        if (o.skip > 0) BSON_APPEND_INT64(&opts.get(), "skip", clamp_int64(o.skip));
        if (o.limit > 0) BSON_APPEND_INT64(&opts.get(), "limit", clamp_int64(o.limit));
        if (o.batch_size > 0) BSON_APPEND_INT32(&opts.get(), "batchSize", clamp_int32(o.batch_size));

        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll_, &filter, &opts.get(), nullptr);
        std::vector<BsonDoc> out;
        const bson_t* doc = nullptr;
        while (mongoc_cursor_next(cursor, &doc)) out.push_back(BsonDoc::copy_of(*doc));
        bson_error_t error;
        const bool failed = mongoc_cursor_error(cursor, &error);
        mongoc_cursor_destroy(cursor);  // kills a server cursor that is still open
        if (failed) return fail(failure_text(error, tls_));
        return out;
    }

    Result<bool> replace_one(const bson_t& filter, const bson_t& doc) override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc opts;
        BSON_APPEND_BOOL(&opts.get(), "upsert", true);
        // The driver refuses keys with "." or a leading "$" unless told not to look.
        BSON_APPEND_BOOL(&opts.get(), "validate", false);
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_replace_one(coll_, &filter, &doc, &opts.get(), &reply, &error);
        const bool inserted = ok && count_in(reply, "upsertedCount") > 0;
        bson_destroy(&reply);
        if (!ok) return fail(failure_text(error, tls_));
        return inserted;
    }

    Result<void> delete_one(const bson_t& filter) override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_delete_one(coll_, &filter, nullptr, &reply, &error);
        bson_destroy(&reply);
        if (!ok) return fail(failure_text(error, tls_));
        return {};
    }

    Result<void> scan(const bson_t& filter, uint32_t batch_size, const BatchSink& sink) override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc opts;
        if (batch_size > 0) BSON_APPEND_INT32(&opts.get(), "batchSize", clamp_int32(batch_size));
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll_, &filter, &opts.get(), nullptr);
        std::vector<BsonDoc> batch;
        const bson_t* doc = nullptr;
        bool more = true;
        while (more && mongoc_cursor_next(cursor, &doc)) {
            batch.push_back(BsonDoc::copy_of(*doc));
            if (batch_size > 0 && batch.size() >= batch_size) {
                more = sink(batch);
                batch.clear();
            }
        }
        bson_error_t error;
        const bool failed = more && mongoc_cursor_error(cursor, &error);
        mongoc_cursor_destroy(cursor);
        if (failed) return fail(failure_text(error, tls_));
        if (more && !batch.empty()) (void)sink(batch);
        return {};
    }

    Result<void> upsert_with(const bson_t& filter, const bson_t& update) override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc opts;
        BSON_APPEND_BOOL(&opts.get(), "upsert", true);
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_update_one(coll_, &filter, &update, &opts.get(), &reply, &error);
        bson_destroy(&reply);
        if (!ok) return fail(failure_text(error, tls_));
        return {};
    }

    Result<BsonDoc> upsert_and_get(const bson_t& filter, const bson_t& update) override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        mongoc_find_and_modify_opts_t* opts = mongoc_find_and_modify_opts_new();
        mongoc_find_and_modify_opts_set_update(opts, &update);
        mongoc_find_and_modify_opts_set_flags(
            opts, mongoc_find_and_modify_flags_t(MONGOC_FIND_AND_MODIFY_UPSERT | MONGOC_FIND_AND_MODIFY_RETURN_NEW));
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_find_and_modify_with_opts(coll_, &filter, opts, &reply, &error);
        mongoc_find_and_modify_opts_destroy(opts);
        std::optional<BsonDoc> value;
        bson_iter_t it;
        if (ok && bson_iter_init_find(&it, &reply, "value") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_document(&it, &len, &data);
            if (bson_t* doc = bson_new_from_data(data, len)) value.emplace(doc);
        }
        bson_destroy(&reply);
        if (!ok) return fail(failure_text(error, tls_));
        if (!value) return fail("The server gave no document back");
        return std::move(*value);
    }

    Result<bool> insert_new(const bson_t& doc) override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc opts;
        BSON_APPEND_BOOL(&opts.get(), "validate", false);  // keys travel as they are, as in replace_one
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_insert_one(coll_, &doc, &opts.get(), &reply, &error);
        const auto failed_at = ok ? std::nullopt : first_write_error(reply);
        bson_destroy(&reply);
        if (ok) return true;
        if ((failed_at && failed_at->code == kDuplicateKey) ||
            (error.domain == MONGOC_ERROR_SERVER && error.code == uint32_t(kDuplicateKey)))
            return false;
        return fail(failure_text(error, tls_));
    }

    Result<uint64_t> delete_many(const bson_t& filter) override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_delete_many(coll_, &filter, nullptr, &reply, &error);
        uint64_t deleted = 0;
        bson_iter_t it;
        if (ok && bson_iter_init_find(&it, &reply, "deletedCount") && BSON_ITER_HOLDS_NUMBER(&it))
            deleted = uint64_t(bson_iter_as_int64(&it));
        bson_destroy(&reply);
        if (!ok) return fail(failure_text(error, tls_));
        return deleted;
    }

    Result<int64_t> stored_count() override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc cmd;
        BSON_APPEND_UTF8(&cmd.get(), "collStats", mongoc_collection_get_name(coll_));
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_command_simple(coll_, &cmd.get(), nullptr, &reply, &error);
        bson_iter_t it;
        const bool counted = ok && bson_iter_init_find(&it, &reply, "count") && BSON_ITER_HOLDS_NUMBER(&it);
        const int64_t n = counted ? bson_iter_as_int64(&it) : 0;
        bson_destroy(&reply);
        if (!ok && error.domain == MONGOC_ERROR_SERVER && error.code == kNamespaceNotFound) return 0;
        if (!ok) return fail(failure_text(error, tls_));
        if (!counted) return fail("The server gave no count of the collection");
        return n;
    }

    Written write_ordered(std::vector<Write>& writes) override {
        Written out;
        if (auto saved = db::store::Unit::checkpoint(); !saved) {
            out.error = saved.error();
            return out;
        }
        BsonDoc replace_opts;
        BSON_APPEND_BOOL(&replace_opts.get(), "upsert", true);
        // Keys with "." or a leading "$" travel as they are, as in replace_one.
        BSON_APPEND_BOOL(&replace_opts.get(), "validate", false);
        BsonDoc insert_opts;
        BSON_APPEND_BOOL(&insert_opts.get(), "validate", false);
        BsonDoc update_opts;
        BSON_APPEND_BOOL(&update_opts.get(), "upsert", true);
        size_t from = 0;
        while (from < writes.size()) {
            // One command holds a run of inserts, or at most kReplacesPerCommand replacements or
            // updates: FerretDB 1.24 on SQLite keeps one of its 100 connections for each of them
            // that matched until the whole command ends, and waits for ever for the 101st.
            const auto kind = writes[from].kind;
            size_t end = from;
            while (end < writes.size() && writes[end].kind == kind &&
                   (kind == Write::insert || end - from < kReplacesPerCommand))
                ++end;
            auto ran = run_bulk(from, end, [&](mongoc_bulk_operation_t* bulk, size_t i, bson_error_t* error) {
                const auto& w = writes[i];
                return kind == Write::insert
                           ? mongoc_bulk_operation_insert_with_opts(bulk, &w.doc.get(), &insert_opts.get(), error)
                       : kind == Write::update
                           ? mongoc_bulk_operation_update_one_with_opts(bulk, &w.filter.get(), &w.doc.get(),
                                                                        &update_opts.get(), error)
                           : mongoc_bulk_operation_replace_one_with_opts(bulk, &w.filter.get(), &w.doc.get(),
                                                                         &replace_opts.get(), error);
            });
            out.applied = ran.applied;
            out.added += ran.added;
            if (!ran.error) {
                from = end;
                continue;
            }
            // An insert of a document the server already holds becomes its replacement.
            const size_t at = ran.applied;
            if (!ran.failed_write || !(writes[at].kind == Write::insert && ran.code == kDuplicateKey)) {
                out.error = std::move(ran.error);
                return out;
            }
            auto r = replace_one(writes[at].filter.get(), writes[at].doc.get());
            if (!r) {
                out.error = r.error();
                return out;
            }
            out.added += *r;
            from = at + 1;
            out.applied = from;
        }
        return out;
    }

    Written delete_ordered(const std::vector<BsonDoc>& filters) override {
        Written out;
        if (auto saved = db::store::Unit::checkpoint(); !saved) {
            out.error = saved.error();
            return out;
        }
        // A server that finds each document by reading its table (FerretDB) may take seconds a
        // delete in a large collection, and every command must end within the time-out: the
        // commands start with one delete and grow while they take under a quarter of it.
        size_t size = 1;
        for (size_t from = 0; from < filters.size();) {
            const size_t end = std::min(filters.size(), from + size);
            const auto began = std::chrono::steady_clock::now();
            auto ran = run_bulk(from, end, [&](mongoc_bulk_operation_t* bulk, size_t i, bson_error_t* error) {
                return mongoc_bulk_operation_remove_one_with_opts(bulk, &filters[i].get(), nullptr, error);
            });
            out.applied = ran.applied;
            out.added += ran.added;
            if (ran.error) {
                out.error = std::move(ran.error);
                return out;
            }
            const double took_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            const double each_ms = std::max(took_ms / static_cast<double>(end - from), 1e-3);
            const double fits = static_cast<double>(timeout_ms_) / 4.0 / each_ms;
            size = std::clamp<size_t>(static_cast<size_t>(std::min(fits, static_cast<double>(2 * size))), 1,
                                      kDeletesPerCommand);
            from = end;
        }
        return out;
    }

private:
    struct Ran {
        size_t applied = 0;              // writes of the command the server applied
        int64_t added = 0;               // documents they inserted or upserted, less those they deleted
        std::optional<std::string> error;
        bool failed_write = false;       // the error names a write of the command
        int32_t code = 0;                // its code, then
    };

    // One ordered bulk command of the items [from, end), each added by add(bulk, i, error). An
    // ordered bulk stops at its first failing write: the ones before it are applied.
    template <class Add>
    Ran run_bulk(size_t from, size_t end, Add&& add) {
        Ran out;
        out.applied = from;
        BsonDoc opts;
        BSON_APPEND_BOOL(&opts.get(), "ordered", true);
        mongoc_bulk_operation_t* bulk = mongoc_collection_create_bulk_operation_with_opts(coll_, &opts.get());
        bson_error_t error;
        for (size_t i = from; i < end; ++i) {
            if (!add(bulk, i, &error)) {
                mongoc_bulk_operation_destroy(bulk);
                out.error = failure_text(error, tls_);
                return out;
            }
        }
        bson_t reply;
        const bool ok = mongoc_bulk_operation_execute(bulk, &reply, &error) != 0;
        mongoc_bulk_operation_destroy(bulk);
        const auto failed_at = ok ? std::nullopt : first_write_error(reply);
        out.added = count_in(reply, "nInserted") + count_in(reply, "nUpserted") - count_in(reply, "nRemoved");
        bson_destroy(&reply);
        if (ok) {
            out.applied = end;
            return out;
        }
        out.error = failure_text(error, tls_);
        if (failed_at) {
            out.applied = from + failed_at->index;
            out.failed_write = true;
            out.code = failed_at->code;
        }
        return out;
    }

    mongoc_collection_t* coll_;
    bool tls_;
    int32_t timeout_ms_;
};

class DriverClient final : public Client {
public:
    DriverClient(mongoc_client_t* c, mongoc_uri_t* uri, bool tls, int32_t timeout)
        : client_(c), uri_(uri), tls_(tls), timeout_(timeout) {}
    ~DriverClient() override {
        mongoc_client_destroy(client_);
        mongoc_uri_destroy(uri_);
    }

    Result<void> ping() override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc cmd;
        BSON_APPEND_INT32(&cmd.get(), "ping", 1);
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_client_command_simple(client_, "admin", &cmd.get(), nullptr, &reply, &error);
        bson_destroy(&reply);
        if (ok) return {};
        if (tls_ && !mentions_tls(error.message) && error.domain == MONGOC_ERROR_SERVER_SELECTION &&
            any_host_answers(uri_, timeout_))
            return fail("TLS connection failed: the server takes connections but no TLS session was set up (is TLS "
                        "enabled on it?): " + std::string(error.message));
        return fail(failure_text(error, tls_));
    }

    Result<std::optional<int64_t>> server_time_ms() override {
        if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
        BsonDoc cmd;
        BSON_APPEND_INT32(&cmd.get(), "hello", 1);
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_client_command_simple(client_, "admin", &cmd.get(), nullptr, &reply, &error);
        std::optional<int64_t> at;
        bson_iter_t it;
        if (ok && bson_iter_init_find(&it, &reply, "localTime") && BSON_ITER_HOLDS_DATE_TIME(&it))
            at = bson_iter_date_time(&it);
        bson_destroy(&reply);
        if (!ok) return fail(failure_text(error, tls_));
        return at;
    }

    std::unique_ptr<Collection> collection(std::string_view database, std::string_view name) override {
        const std::string db(database), coll(name);
        return std::make_unique<DriverCollection>(mongoc_client_get_collection(client_, db.c_str(), coll.c_str()),
                                                  tls_, timeout_);
    }

private:
    mongoc_client_t* client_;
    mongoc_uri_t* uri_;
    bool tls_;
    int32_t timeout_;
};

// True when the connection string's own options say whether to use TLS.
bool sets_tls(const mongoc_uri_t* uri) {
    const bson_t* opts = mongoc_uri_get_options(uri);
    bson_iter_t it;
    return opts && (bson_iter_init_find_case(&it, opts, MONGOC_URI_TLS) ||
                    bson_iter_init_find_case(&it, opts, MONGOC_URI_SSL));
}

}  // namespace

Result<void> Collection::scan(const bson_t& filter, uint32_t batch_size, const BatchSink& sink) {
    auto all = find(filter, {});
    if (!all) return fail(all.error());
    const size_t step = batch_size ? batch_size : all->size();
    for (size_t from = 0; from < all->size(); from += step) {
        std::vector<BsonDoc> batch;
        for (size_t i = from; i < std::min(all->size(), from + step); ++i) batch.push_back(std::move((*all)[i]));
        if (!sink(batch)) break;
    }
    return {};
}

Result<void> read_ahead(Collection& server, const bson_t& filter, uint32_t batch_size, const BatchSink& sink) {
    if (auto saved = db::store::Unit::checkpoint(); !saved) return fail(saved.error());
    // Batches read and not yet handled, at most: enough to keep the server busy.
    constexpr size_t kAhead = 2;
    std::mutex m;
    std::condition_variable moved;
    std::deque<std::vector<BsonDoc>> ready;
    bool done = false, stop = false;
    Result<void> scanned;
    std::thread reader([&] {
        scanned = server.scan(filter, batch_size, [&](std::vector<BsonDoc>& batch) {
            std::unique_lock lock(m);
            moved.wait(lock, [&] { return stop || ready.size() < kAhead; });
            if (stop) return false;
            ready.push_back(std::move(batch));
            moved.notify_all();
            return true;
        });
        std::lock_guard lock(m);
        done = true;
        moved.notify_all();
    });
    // However the caller's side ends, the reader is told and waited for.
    auto finish = [&] {
        {
            std::lock_guard lock(m);
            stop = true;
            moved.notify_all();
        }
        if (reader.joinable()) reader.join();
    };
    struct AtEnd {
        std::function<void()> f;
        ~AtEnd() { f(); }
    } at_end{finish};
    for (;;) {
        std::vector<BsonDoc> batch;
        {
            std::unique_lock lock(m);
            moved.wait(lock, [&] { return done || !ready.empty(); });
            if (ready.empty()) break;
            batch = std::move(ready.front());
            ready.pop_front();
            moved.notify_all();
        }
        if (!sink(batch)) break;
    }
    finish();
    return scanned;
}

Collection::Written Collection::write_ordered(std::vector<Write>& writes) {
    Written out;
    for (auto& w : writes) {
        if (w.kind == Write::update) {
            if (auto r = upsert_with(w.filter.get(), w.doc.get()); !r) {
                out.error = r.error();
                return out;
            }
        } else {
            auto r = replace_one(w.filter.get(), w.doc.get());
            if (!r) {
                out.error = r.error();
                return out;
            }
            out.added += *r;
        }
        ++out.applied;
    }
    return out;
}

Collection::Written Collection::delete_ordered(const std::vector<BsonDoc>& filters) {
    Written out;
    for (const auto& f : filters) {
        if (auto r = delete_one(f.get()); !r) {
            out.error = r.error();
            return out;
        }
        ++out.applied;
    }
    return out;
}

Result<void> Collection::upsert_with(const bson_t&, const bson_t&) { return fail("Update operators are not offered here"); }

Result<BsonDoc> Collection::upsert_and_get(const bson_t&, const bson_t&) {
    return fail("Update operators are not offered here");
}

Result<bool> Collection::insert_new(const bson_t&) { return fail("Inserts are not offered here"); }

Result<uint64_t> Collection::delete_many(const bson_t&) { return fail("Deleting many is not offered here"); }

Result<int64_t> Collection::stored_count() { return fail("No count of the collection is offered here"); }

void release_driver() {
    mongoc_cleanup();
    // The counters' segment is named after the process, which keeps its id across a new start.
    ::shm_unlink(("/mongoc-" + std::to_string(::getpid())).c_str());
}

Result<std::unique_ptr<Client>> connect(const Options& options) {
    init_driver();
    if (options.uri.find('\0') != std::string::npos) return fail("Invalid URI: the text holds a NUL character");
    bson_error_t error;
    mongoc_uri_t* uri = mongoc_uri_new_with_error(options.uri.c_str(), &error);
    if (!uri) return fail(error.message);
    if (!options.username.empty() && !mongoc_uri_get_username(uri)) {
        if (!mongoc_uri_set_username(uri, options.username.c_str()) ||
            !mongoc_uri_set_password(uri, options.password.c_str())) {
            mongoc_uri_destroy(uri);
            return fail("Invalid stored user name or password: it is not valid UTF-8");
        }
    }
    if (options.tls && !sets_tls(uri)) mongoc_uri_set_option_as_bool(uri, MONGOC_URI_TLS, true);
    const bool tls = mongoc_uri_get_tls(uri);
    const int32_t timeout = timeout_ms(options.timeout_ms);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, timeout);
    // Keep retrying until the time-out instead of failing at the first refused connection.
    mongoc_uri_set_option_as_bool(uri, MONGOC_URI_SERVERSELECTIONTRYONCE, false);
    // Server selection alone does not bound every wait: the single-threaded client blocks in
    // each hello for the connect time-out, and in each reply for the socket time-out (5
    // minutes by default). Both get the same bound, so a server that accepts connections and
    // then stops answering fails within the configured time-out too.
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, timeout);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, timeout);
    mongoc_client_t* client = mongoc_client_new_from_uri_with_error(uri, &error);
    if (!client) {
        mongoc_uri_destroy(uri);
        return fail(error.message);
    }
    mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
    return std::unique_ptr<Client>(std::make_unique<DriverClient>(client, uri, tls, timeout));
}

}  // namespace syncing::gateway
