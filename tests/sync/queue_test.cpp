/*
 * Exercises the sync queue through the files it lives in: a test writes settings, queue items or
 * documents into the fixture's data directory, triggers a change, then reads the sync_queue
 * collection back. Changes arrive by two routes, either document saves and deletes through
 * store_util, whose hooks decide from the settings whether to queue, or direct calls to the queue
 * functions. Settings must therefore be in place before a save that is expected to queue.
 * Organisation "O" is the one under test, and "P" stands for a foreign one.
 */
#include <gtest/gtest.h>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "sync/hooks.hpp"
#include "sync/queue.hpp"
#include "support/fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using testing_support::AppFixture;
using testing_support::ScopedEnv;

class Queue : public AppFixture {
protected:
    // A collection whose file does not exist reads as an empty array, which lets tests expect a
    // queue of size 0 before anything was queued. The result is dereferenced directly, so the file
    // must be readable under the current key; the tests with unreadable files do not read those
    // files through here.
    array file(std::string_view collection) {
        return *db::store::read_collection(app_.db_dir(), db::store::DB_NAME, collection);
    }
    // Replaces the whole collection. A failed ASSERT_TRUE ends this helper alone and marks the
    // test as failed; the calling test runs on.
    void put(std::string_view collection, array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, collection, std::move(docs)));
    }
    // Leaves exactly one settings document, owned by "O", whatever an earlier call wrote.
    void settings(object s) {
        s["orgId"] = "O";
        put("database_settings", array{s});
    }
    array queue() { return file("sync_queue"); }
    // Keeps the stored member order, so a comparison with a vector also checks order. Comparing
    // two Boost.JSON objects directly would ignore it.
    std::vector<std::string> keys(const value& v) {
        std::vector<std::string> k;
        for (const auto& kv : v.as_object()) k.emplace_back(kv.key());
        return k;
    }
    std::filesystem::path dir() { return app_.db_dir(); }
};

// Whether saving a synchronised document queues a change, for each form of the settings.
TEST_F(Queue, HooksQueueOnlyInHybridOrMongodbWithSyncAfterSaveNotFalse) {
    struct Case {
        const char* label;
        std::optional<array> settings;  // none: no settings collection at all
        bool queued;
    };
    // Builds the same one-document array as settings() but does not write it, so the table can
    // hold it until its case runs.
    auto with = [](object s) {
        s["orgId"] = "O";
        return array{s};
    };
    // The mode must match exactly: "Hybrid" and "hybrid " both count as not synchronised. For
    // syncAfterSave, the boolean false alone switches queueing off; the text "false", null, 0 and
    // a missing member leave it on. A settings document belongs to the organisation by orgId or by
    // companyId, and where two match, the first decides even if the second would allow queueing.
    const Case cases[] = {
        {"no settings", std::nullopt, false},
        {"hybrid, syncAfterSave missing", with({{"mode", "hybrid"}}), true},
        {"mongodb, syncAfterSave true", with({{"mode", "mongodb"}, {"syncAfterSave", true}}), true},
        {"mongodb, syncAfterSave false", with({{"mode", "mongodb"}, {"syncAfterSave", false}}), false},
        {"mongodb, syncAfterSave the text false", with({{"mode", "mongodb"}, {"syncAfterSave", "false"}}), true},
        {"hybrid, syncAfterSave null", with({{"mode", "hybrid"}, {"syncAfterSave", nullptr}}), true},
        {"hybrid, syncAfterSave 0", with({{"mode", "hybrid"}, {"syncAfterSave", 0}}), true},
        {"Hybrid", with({{"mode", "Hybrid"}}), false},
        {"local", with({{"mode", "local"}}), false},
        {"hybrid with a space", with({{"mode", "hybrid "}}), false},
        {"mode not a string", with({{"mode", 1}}), false},
        {"no mode", with({{"syncAfterSave", true}}), false},
        {"another organisation's settings", array{object{{"orgId", "P"}, {"mode", "hybrid"}}}, false},
        {"settings by companyId", array{object{{"companyId", "O"}, {"mode", "hybrid"}}}, true},
        {"the first settings document counts",
         array{object{{"orgId", "O"}, {"mode", "local"}}, object{{"orgId", "O"}, {"mode", "hybrid"}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, an item queued by an earlier case would be counted in the size check
        // below.
        std::filesystem::remove(dir() / "sync_queue.json");
        std::filesystem::remove(dir() / "database_settings.json");
        if (c.settings) put("database_settings", *c.settings);
        EXPECT_EQ(syncing::hooks::sync_after_save_enabled(dir(), "O"), c.queued);
        // The insert has to succeed in each case, since the settings affect the queueing and not
        // the save.
        auto doc = store_util::insert_org_doc(app_, "school_students", "O", object{{"name", "A"}});
        ASSERT_TRUE(doc) << doc.error();
        EXPECT_EQ(queue().size(), c.queued ? 1u : 0u);
    }
}

TEST_F(Queue, UnsynchronisedCollectionsAndDocumentsWithoutIdQueueNothing) {
    settings({{"mode", "hybrid"}});
    ASSERT_TRUE(store_util::insert_org_doc(app_, "company_projects", "O", object{{"name", "P"}}));
    // The hooks are called directly here because an insert through store_util returns a document
    // that already has an _id. A missing _id and a numeric one are both passed over.
    syncing::hooks::maybe_enqueue_upsert(dir(), "O", "school_students", object{{"name", "no id"}});
    syncing::hooks::maybe_enqueue_upsert(dir(), "O", "school_students", object{{"_id", 5}});
    syncing::hooks::maybe_enqueue_delete(dir(), "O", "company_projects", "x");
    EXPECT_TRUE(queue().empty());
}

TEST_F(Queue, UnreadableSettingsQueueNothing) {
    {
        // The settings are encrypted under a different key, and the block ends before the check so
        // that the read uses the usual key again and cannot decrypt them. The hook then answers
        // false instead of reporting an error.
        ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", "another pass phrase");
        settings({{"mode", "hybrid"}});
    }
    EXPECT_FALSE(syncing::hooks::sync_after_save_enabled(dir(), "O"));
}

// An insert is queued with the operation "update", the same as a later save, and carries the
// complete stored document as its payload.
TEST_F(Queue, NewItemMembersInOrder) {
    settings({{"mode", "hybrid"}});
    auto doc = store_util::insert_org_doc(app_, "school_students", "O", object{{"name", "A"}});
    auto q = queue();
    ASSERT_EQ(q.size(), 1u);
    const auto& item = q[0].as_object();
    EXPECT_EQ(keys(q[0]), (std::vector<std::string>{"_id", "orgId", "collection", "operation", "documentId", "payload",
                                                   "status", "retryCount", "createdAt"}));
    EXPECT_EQ(item.at("_id").as_string().size(), 24u);
    EXPECT_EQ(item.at("orgId"), "O");
    EXPECT_EQ(item.at("collection"), "school_students");
    EXPECT_EQ(item.at("operation"), "update");
    EXPECT_EQ(item.at("documentId"), doc->at("_id"));
    EXPECT_EQ(item.at("payload"), *doc);
    EXPECT_EQ(item.at("status"), "pending");
    EXPECT_EQ(item.at("retryCount"), 0);
}

TEST_F(Queue, RepeatedSavesFoldIntoOneItem) {
    settings({{"mode", "hybrid"}});
    auto doc = store_util::insert_org_doc(app_, "school_students", "O", object{{"v", 1}});
    std::string id(doc->at("_id").as_string());
    // Taken before the updates, and copied, because the array returned by queue() is gone at the
    // end of the statement.
    auto created = queue()[0].as_object().at("createdAt");
    ASSERT_TRUE(store_util::update_doc_by_id(app_, "school_students", "O", id, object{{"v", 2}}));
    ASSERT_TRUE(store_util::update_doc_by_id(app_, "school_students", "O", id, object{{"v", 3}}));
    auto q = queue();
    // Three saves with v = 1, 2 and 3 leave one item: it has the last payload and the first
    // creation time, and gains updatedAt.
    ASSERT_EQ(q.size(), 1u);
    const auto& item = q[0].as_object();
    EXPECT_EQ(item.at("payload").as_object().at("v"), 3);
    EXPECT_EQ(item.at("createdAt"), created);
    EXPECT_TRUE(item.contains("updatedAt"));
    EXPECT_EQ(item.at("status"), "pending");
}

// How a new save meets the item already queued for the same document, by its status.
TEST_F(Queue, FoldingByStatus) {
    struct Case {
        const char* status;
        bool folds;
    };
    // The statuses that accept a fold are the same two that pending_for_org lists as open. An item
    // in processing or completed stays untouched and the new save is appended after it.
    const Case cases[] = {{"pending", true}, {"failed", true}, {"processing", false}, {"completed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        put("sync_queue", array{object{{"_id", "q1"}, {"orgId", "O"}, {"collection", "school_students"},
                                       {"operation", "update"}, {"documentId", "d1"}, {"payload", object{{"v", 0}}},
                                       {"status", c.status}, {"retryCount", 5}, {"createdAt", "2020-01-01T00:00:00.000Z"},
                                       {"error", "timeout"}}});
        auto item = syncing::queue::enqueue(dir(), "O", "school_students", "update", "d1", value(object{{"v", 9}}));
        ASSERT_TRUE(item) << item.error();
        auto q = queue();
        if (c.folds) {
            ASSERT_EQ(q.size(), 1u);
            const auto& it = q[0].as_object();
            // A failed item returns to pending when folded into, yet its retry count and last
            // error survive; a new payload does not reset the history of attempts.
            EXPECT_EQ(it.at("status"), "pending");
            EXPECT_EQ(it.at("retryCount"), 5);
            EXPECT_EQ(it.at("error"), "timeout");
            EXPECT_EQ(it.at("payload").as_object().at("v"), 9);
            EXPECT_EQ(keys(q[0]).back(), "updatedAt");
        } else {
            ASSERT_EQ(q.size(), 2u);
            EXPECT_EQ(q[0].as_object().at("status"), c.status);
            EXPECT_EQ(q[1].as_object().at("payload").as_object().at("v"), 9);
            EXPECT_EQ(q[1].as_object().at("_id"), item->at("_id"));
        }
    }
}

// The first call finds no match because the seeded orgId is an object, so it appends a second
// item. The second call differs in collection and appends a third. The third call matches the
// second item on all keys and replaces its payload with 1, which leaves three items.
TEST_F(Queue, FoldingNeedsEveryKeyToMatchAsText) {
    put("sync_queue", array{object{{"_id", "q1"}, {"orgId", object{{"$oid", "O"}}}, {"collection", "school_students"},
                                   {"operation", "update"}, {"documentId", "d1"}, {"payload", nullptr},
                                   {"status", "pending"}, {"retryCount", 0}, {"createdAt", "x"}}});
    ASSERT_TRUE(syncing::queue::enqueue(dir(), "O", "school_students", "update", "d1", std::nullopt));
    ASSERT_TRUE(syncing::queue::enqueue(dir(), "O", "school_classes", "update", "d1", std::nullopt));
    ASSERT_TRUE(syncing::queue::enqueue(dir(), "O", "school_students", "update", "d1", value(1)));
    auto q = queue();
    ASSERT_EQ(q.size(), 3u);  // the {"$oid"} item is not folded into; the text one is
    EXPECT_TRUE(q[0].as_object().at("payload").is_null());
    EXPECT_EQ(q[1].as_object().at("payload"), 1);
    EXPECT_EQ(q[2].as_object().at("collection"), "school_classes");
    // Listing is looser than folding: the item with the {"$oid"} form of the organisation is
    // counted here too.
    EXPECT_EQ(syncing::queue::list_for_org(dir(), "O").size(), 3u);
}

TEST_F(Queue, SaveThenDeleteAreTwoItemsInOrder) {
    settings({{"mode", "mongodb"}});
    // Two documents share one _id, so a single delete call removes both. The operation is part of
    // the folding key, which keeps the delete from overwriting the pending update and preserves
    // their order.
    put("school_students", array{object{{"_id", "s1"}, {"orgId", "O"}}, object{{"_id", "s1"}, {"orgId", "O"}}});
    ASSERT_TRUE(store_util::update_doc_by_id(app_, "school_students", "O", "s1", object{{"v", 1}}));
    ASSERT_EQ(store_util::delete_doc_by_id(app_, "school_students", "O", "s1"), true);
    auto q = queue();
    ASSERT_EQ(q.size(), 2u);  // two documents removed, one delete queued
    EXPECT_EQ(q[0].as_object().at("operation"), "update");
    EXPECT_EQ(q[1].as_object().at("operation"), "delete");
    EXPECT_EQ(q[1].as_object().at("documentId"), "s1");
    EXPECT_TRUE(q[1].as_object().at("payload").is_null());
}

TEST_F(Queue, UpdateAndDeleteQueueUnderTheDocumentsTextOrgId) {
    settings({{"mode", "hybrid"}});
    // The store finds both documents for "O", so the update and the delete succeed. Queueing needs
    // a text orgId in the document itself: s1 has the object form and s2 has just companyId, so
    // neither is queued.
    put("school_students", array{object{{"_id", "s1"}, {"orgId", object{{"$oid", "O"}}}},
                                 object{{"_id", "s2"}, {"companyId", "O"}}});
    ASSERT_TRUE(store_util::update_doc_by_id(app_, "school_students", "O", "s1", object{{"v", 1}}));
    ASSERT_EQ(store_util::delete_doc_by_id(app_, "school_students", "O", "s2"), true);
    EXPECT_TRUE(queue().empty());
}

TEST_F(Queue, UpdateItemRecordsAttempts) {
    put("sync_queue", array{object{{"_id", "q1"}, {"orgId", "O"}, {"status", "pending"}, {"retryCount", 0}}});
    std::string before = testing_support::read_file(dir() / "sync_queue.json");
    // An unknown item id counts as success, not as an error.
    ASSERT_TRUE(syncing::queue::update_item(dir(), "nope", "completed", 1, std::nullopt));
    EXPECT_EQ(testing_support::read_file(dir() / "sync_queue.json"), before);  // nothing written

    ASSERT_TRUE(syncing::queue::update_item(dir(), "q1", "pending", 1, "refused"));
    auto item = queue()[0];
    EXPECT_EQ(keys(item), (std::vector<std::string>{"_id", "orgId", "status", "retryCount", "lastAttemptAt",
                                                    "updatedAt", "error"}));
    EXPECT_EQ(item.as_object().at("retryCount"), 1);
    EXPECT_EQ(item.as_object().at("error"), "refused");
    // The last member (updatedAt, just appended) moves into the removed error's place.
    put("sync_queue", array{object{{"_id", "q1"}, {"error", "x"}, {"status", "failed"}, {"extra", 1}}});
    // Before the removal the order is _id, error, status, extra, retryCount, lastAttemptAt,
    // updatedAt. This call passes no error, so the old one is erased, and Boost.JSON fills the gap
    // with the last member.
    ASSERT_TRUE(syncing::queue::update_item(dir(), "q1", "completed", 2, std::nullopt));
    EXPECT_EQ(keys(queue()[0]),
              (std::vector<std::string>{"_id", "updatedAt", "status", "extra", "retryCount", "lastAttemptAt"}));
}

TEST_F(Queue, PendingForOrgListsOpenItemsOldestFirst) {
    auto item = [](const char* id, const char* org, const char* status) {
        return object{{"_id", id}, {"orgId", org}, {"status", status}};
    };
    // The items have no createdAt, so the expected order 2, 5, 6 is their order in the file. Item
    // 3 belongs to "P", while 1 and 4 are not open; the full listing still returns all five of
    // "O".
    put("sync_queue", array{item("1", "O", "completed"), item("2", "O", "pending"), item("3", "P", "pending"),
                            item("4", "O", "processing"), item("5", "O", "failed"), item("6", "O", "pending")});
    std::vector<std::string> ids;
    for (const auto& o : syncing::queue::pending_for_org(dir(), "O")) ids.emplace_back(o.at("_id").as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "5", "6"}));
    EXPECT_EQ(syncing::queue::list_for_org(dir(), "O").size(), 5u);
}

TEST_F(Queue, UnreadableQueueNeverFailsTheSave) {
    settings({{"mode", "hybrid"}});
    {
        ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", "another pass phrase");
        put("sync_queue", array{});
    }
    // Called directly, enqueue reports the decryption failure. The same failure behind the insert
    // below does not reach the caller, and the document is stored.
    auto r = syncing::queue::enqueue(dir(), "O", "school_students", "update", "d", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decrypt failed (quorinzelk:sync_queue.json): authentication failed");
    EXPECT_TRUE(store_util::insert_org_doc(app_, "school_students", "O", object{{"n", 1}}));
    EXPECT_EQ(file("school_students").size(), 1u);
    // Recording an attempt also reports success on an unreadable queue, and both listings come
    // back empty.
    EXPECT_TRUE(syncing::queue::update_item(dir(), "q", "completed", 0, std::nullopt));
    EXPECT_TRUE(syncing::queue::pending_for_org(dir(), "O").empty());
    EXPECT_TRUE(syncing::queue::list_for_org(dir(), "O").empty());
}

}  // namespace
