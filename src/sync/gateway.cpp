#include "sync/gateway.hpp"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace syncing::gateway {
namespace {

void init_driver() {
    static std::once_flag once;
    std::call_once(once, [] { mongoc_init(); });
}

int32_t clamp_int32(uint64_t v) {
    return v > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(v);
}

// The driver takes time-outs as 32-bit milliseconds and asserts that a connect wait stays
// below 2^31-1 ms. It reads 0 as "its default" (30 s for server selection), where a
// configured 0 means as short as it gets.
int32_t timeout_ms(uint64_t configured) {
    return int32_t(std::clamp<uint64_t>(configured, 1, uint64_t(std::numeric_limits<int32_t>::max()) - 1));
}

int64_t clamp_int64(uint64_t v) {
    return v > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(v);
}

class DriverCollection final : public Collection {
public:
    explicit DriverCollection(mongoc_collection_t* c) : coll_(c) {}
    ~DriverCollection() override { mongoc_collection_destroy(coll_); }

    Result<std::vector<BsonDoc>> find(const bson_t& filter, const FindOptions& o) override {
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
        if (failed) return fail(error.message);
        return out;
    }

    Result<void> replace_one(const bson_t& filter, const bson_t& doc) override {
        BsonDoc opts;
        BSON_APPEND_BOOL(&opts.get(), "upsert", true);
        // The driver refuses keys with "." or a leading "$" unless told not to look.
        BSON_APPEND_BOOL(&opts.get(), "validate", false);
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_replace_one(coll_, &filter, &doc, &opts.get(), &reply, &error);
        bson_destroy(&reply);
        if (!ok) return fail(error.message);
        return {};
    }

    Result<void> delete_one(const bson_t& filter) override {
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_collection_delete_one(coll_, &filter, nullptr, &reply, &error);
        bson_destroy(&reply);
        if (!ok) return fail(error.message);
        return {};
    }

private:
    mongoc_collection_t* coll_;
};

class DriverClient final : public Client {
public:
    explicit DriverClient(mongoc_client_t* c) : client_(c) {}
    ~DriverClient() override { mongoc_client_destroy(client_); }

    Result<void> ping() override {
        BsonDoc cmd;
        BSON_APPEND_INT32(&cmd.get(), "ping", 1);
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_client_command_simple(client_, "admin", &cmd.get(), nullptr, &reply, &error);
        bson_destroy(&reply);
        if (!ok) return fail(error.message);
        return {};
    }

    std::unique_ptr<Collection> collection(std::string_view database, std::string_view name) override {
        const std::string db(database), coll(name);
        return std::make_unique<DriverCollection>(mongoc_client_get_collection(client_, db.c_str(), coll.c_str()));
    }

private:
    mongoc_client_t* client_;
};

}  // namespace

Result<std::unique_ptr<Client>> connect(const Options& options) {
    init_driver();
    if (options.uri.find('\0') != std::string::npos) return fail("Invalid URI: the text holds a NUL character");
    bson_error_t error;
    mongoc_uri_t* uri = mongoc_uri_new_with_error(options.uri.c_str(), &error);
    if (!uri) return fail(error.message);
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
    mongoc_uri_destroy(uri);
    if (!client) return fail(error.message);
    mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
    return std::unique_ptr<Client>(std::make_unique<DriverClient>(client));
}

}  // namespace syncing::gateway
