/*
 * Exercises the store_util document helpers and the local repository against collections on disk.
 * A test usually seeds a whole collection with put, calls the helper under test, then reads the
 * collection back with file, so what was stored is checked as well as what was returned. Several
 * seeds mix organisations, non-object entries and both forms of an id, because the helpers must
 * leave foreign entries alone. Where member order matters, the tests compare key lists or
 * serialised text.
 */
#include <gtest/gtest.h>

#include <regex>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "repositories/local.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "support/fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using testing_support::AppFixture;
using testing_support::ScopedEnv;

class DocHelpers : public AppFixture {
protected:
    // Dereferences the read result without checking it, so use it just on collections that can be
    // read.
    array file(std::string_view collection) {
        return *db::store::read_collection(app_.db_dir(), db::store::DB_NAME, collection);
    }
    // Replaces the whole collection. A failed ASSERT here returns from put alone, and the calling
    // test goes on.
    void put(std::string_view collection, array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, collection, std::move(docs)));
    }
    // Gives the member names in iteration order, which comparing two boost::json objects with ==
    // would not check.
    std::vector<std::string> keys(const object& o) {
        std::vector<std::string> k;
        for (const auto& kv : o) k.emplace_back(kv.key());
        return k;
    }
};

TEST_F(DocHelpers, InsertSetsIdOrgAndCreatedAtInPlace) {
    // The caller's "mine" is replaced by a generated id without moving _id from the front, while
    // the absent orgId and createdAt are appended in that order.
    auto doc = store_util::insert_org_doc(app_, "school_students", "O", object{{"_id", "mine"}, {"name", "A"}});
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(keys(*doc), (std::vector<std::string>{"_id", "name", "orgId", "createdAt"}));
    EXPECT_TRUE(std::regex_match(std::string(doc->at("_id").as_string()), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(doc->at("orgId"), "O");
    EXPECT_TRUE(store_util::parse_iso_ms(doc->at("createdAt").as_string()));
    EXPECT_EQ(file("school_students"), array{*doc});

    // Here orgId is present but wrong: X becomes O in its old place, the given createdAt survives,
    // and the absent _id goes to the end.
    auto kept = store_util::insert_org_doc(app_, "school_students", "O",
                                           object{{"createdAt", "2020-01-01T00:00:00.000Z"}, {"orgId", "X"}});
    EXPECT_EQ(keys(*kept), (std::vector<std::string>{"createdAt", "orgId", "_id"}));
    EXPECT_EQ(kept->at("createdAt"), "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(kept->at("orgId"), "O");
    auto null_created = store_util::insert_org_doc(app_, "school_students", "O", object{{"createdAt", nullptr}});
    EXPECT_TRUE(null_created->at("createdAt").is_null());  // a null member counts as present
}

TEST_F(DocHelpers, InsertPutsTheOrganisationsDocumentsLast) {
    // The insert regroups the collection: 1 (by orgId) and 3 (by companyId) move behind the others
    // in their own order, then 5 follows. The bare 42 belongs to nobody, keeps its place between 2
    // and 4, and shows as -1 below.
    put("school_students", array{object{{"n", 1}, {"orgId", "O"}}, object{{"n", 2}, {"orgId", "P"}},
                                 object{{"n", 3}, {"companyId", "O"}}, 42, object{{"n", 4}, {"orgId", "Q"}}});
    auto doc = store_util::insert_org_doc(app_, "school_students", "O", object{{"n", 5}});
    ASSERT_TRUE(doc);
    std::vector<int64_t> order;
    for (const auto& d : file("school_students"))
        order.push_back(d.is_object() ? d.as_object().at("n").as_int64() : -1);
    EXPECT_EQ(order, (std::vector<int64_t>{2, -1, 4, 1, 3, 5}));
}

TEST_F(DocHelpers, InsertIntoAnUnreadableCollectionWritesNothing) {
    {
        // The override ends with this block, so the collection was encrypted under a different
        // pass phrase from the one the insert reads it with.
        ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", "another pass phrase");
        put("budgets", array{1});
    }
    // Raw bytes are compared because the contents cannot be decrypted under the fixture's key.
    std::string before = testing_support::read_file(app_.db_dir() / "budgets.json");
    auto r = store_util::insert_org_doc(app_, "budgets", "O", object{{"x", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decrypt failed (quorinzelk:budgets.json): authentication failed");
    EXPECT_EQ(testing_support::read_file(app_.db_dir() / "budgets.json"), before);
}

TEST_F(DocHelpers, ReadOrgDocsKeepsTheOrganisationsInFileOrder) {
    put("invoices", array{object{{"n", 1}, {"orgId", "O"}}, object{{"n", 2}, {"orgId", "P"}},
                          object{{"n", 3}, {"orgId", object{{"$oid", "O"}}}}, "loose",
                          object{{"n", 4}, {"companyId", "O"}}});
    auto docs = store_util::read_org_docs(app_, "invoices", "O");
    ASSERT_TRUE(docs);
    std::vector<int64_t> n;
    for (const auto& d : *docs) n.push_back(d.at("n").as_int64());
    EXPECT_EQ(n, (std::vector<int64_t>{1, 3, 4}));
    // A collection that was never written reads as an empty list, not as an error.
    EXPECT_TRUE(store_util::read_org_docs(app_, "never_written", "O")->empty());
}

// By-id operations against ids that collide across organisations, forms of _id and misses.
TEST_F(DocHelpers, ByIdOperationsStayInsideTheOrganisation) {
    // Both organisations own a c1 and P's comes first, so a lookup by id alone would return
    // "theirs". The third document combines an $oid id with ownership through companyId.
    put("school_classes", array{object{{"_id", "c1"}, {"orgId", "P"}, {"name", "theirs"}},
                                object{{"_id", "c1"}, {"orgId", "O"}, {"name", "ours"}},
                                object{{"_id", object{{"$oid", "c2"}}}, {"companyId", "O"}, {"name", "oid"}}});
    EXPECT_EQ(store_util::get_doc(app_, "school_classes", "O", "c1")->at("name"), "ours");
    EXPECT_EQ(store_util::get_doc(app_, "school_classes", "O", "c2")->at("name"), "oid");
    EXPECT_EQ(store_util::get_doc(app_, "school_classes", "Q", "c1").error(), "Document not found");
    EXPECT_EQ(store_util::get_doc(app_, "no_file", "O", "c1").error(), "Document not found");

    auto up = store_util::update_doc_by_id(app_, "school_classes", "O", "c1", object{{"name", "renamed"}});
    ASSERT_TRUE(up);
    EXPECT_EQ(file("school_classes")[0].as_object().at("name"), "theirs");
    EXPECT_EQ(file("school_classes")[1].as_object().at("name"), "renamed");
    EXPECT_EQ(store_util::update_doc_by_id(app_, "school_classes", "Q", "c1", object{{"name", "x"}}).error(),
              "Document not found");

    // A miss is an ordinary false here, whereas get_doc and update_doc_by_id report "Document not
    // found".
    EXPECT_EQ(store_util::delete_doc_by_id(app_, "school_classes", "Q", "c1"), false);
    EXPECT_EQ(store_util::delete_doc_by_id(app_, "school_classes", "O", "c1"), true);
    ASSERT_EQ(file("school_classes").size(), 2u);
    EXPECT_EQ(file("school_classes")[0].as_object().at("name"), "theirs");
}

TEST_F(DocHelpers, UpdateIsAShallowMergeInPlace) {
    put("contacts", array{object{{"_id", "a"}, {"orgId", "O"}, {"address", object{{"city", "Y"}, {"zip", "1"}}},
                                 {"n", 1}},
                          object{{"_id", "b"}, {"orgId", "O"}}});
    // The merge goes one level deep: the new address replaces the old one whole, so zip is lost. A
    // null in the patch is stored as a null member and does not remove the key.
    auto up = store_util::update_doc_by_id(app_, "contacts", "O", "a",
                                           object{{"address", object{{"city", "X"}}}, {"extra", nullptr}});
    ASSERT_TRUE(up);
    EXPECT_EQ(json::to_string(*up), R"({"_id":"a","orgId":"O","address":{"city":"X"},"n":1,"extra":null})");
    EXPECT_EQ(file("contacts")[0], *up);  // position kept
    // The update does not protect _id, so a caller that must keep it has to strip it from the
    // patch first.
    auto renamed = store_util::update_doc_by_id(app_, "contacts", "O", "a", object{{"_id", "x"}});
    EXPECT_EQ(renamed->at("_id"), "x");
    EXPECT_EQ(file("contacts")[0].as_object().at("_id"), "x");
}

TEST_F(DocHelpers, DeleteRemovesEveryCopyOrNothing) {
    // Two documents carry the id a, one as plain text and one as $oid, and both must go. The last
    // has a in id, not _id, and must stay.
    put("assets", array{object{{"_id", "a"}, {"orgId", "O"}}, object{{"_id", "b"}, {"orgId", "O"}},
                        object{{"_id", object{{"$oid", "a"}}}, {"orgId", "O"}}, object{{"id", "a"}, {"orgId", "O"}}});
    // The assets collection is kept in assets.registry.json, not under its plain name.
    auto before = testing_support::read_file(app_.db_dir() / "assets.registry.json");
    EXPECT_EQ(store_util::delete_doc_by_id(app_, "assets", "O", "zzz"), false);
    EXPECT_EQ(testing_support::read_file(app_.db_dir() / "assets.registry.json"), before);  // not written
    EXPECT_EQ(store_util::delete_doc_by_id(app_, "assets", "O", "a"), true);
    EXPECT_EQ(json::to_string(file("assets")), R"([{"_id":"b","orgId":"O"},{"id":"a","orgId":"O"}])");
}

TEST_F(DocHelpers, ActionErrIsTheFailedEnvelope) {
    EXPECT_EQ(json::to_string(store_util::action_err("Nope").to_json()), R"({"success":false,"error":"Nope"})");
}

TEST_F(DocHelpers, RepositoryReplacesOnlyTheOrganisationsDocuments) {
    // write_all swaps the organisation's whole set: 1 and 3 vanish, P's document and the bare 7
    // keep their order, and the new 9 goes last.
    put("tasks", array{object{{"n", 1}, {"orgId", "O"}}, object{{"n", 2}, {"orgId", "P"}}, 7,
                       object{{"n", 3}, {"orgId", "O"}}});
    repositories::local::LocalRepository repo("tasks");
    ASSERT_EQ(repo.read_all(app_.db_dir(), "O")->size(), 2u);
    ASSERT_TRUE(repo.write_all(app_.db_dir(), "O", {object{{"n", 9}, {"orgId", "O"}}}));
    EXPECT_EQ(json::to_string(file("tasks")), R"([{"n":2,"orgId":"P"},7,{"n":9,"orgId":"O"}])");
}

}  // namespace
