// The owner's JSON export and import of the organisation's synchronised records.
#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "db/collections.hpp"

namespace {

namespace js = boost::json;

// Expected answers are built as complete objects, so comparing with failed() or imported() also
// catches members that should not be there.
class LocalJson : public backup_test::OwnerFixture {
protected:
    js::object import(const js::value& payload) { return answer("database_import_local_cmd", {{"payload", payload}}); }
    static js::object failed(std::string_view text) { return {{"success", false}, {"error", text}}; }
    static js::object imported(uint64_t n) { return {{"success", true}, {"data", {{"imported", n}}}}; }
    // The organisation id has the usual 24 hex digits but is not the owner's, so only ownership
    // sets these documents apart.
    js::object other_orgs(std::string_view id) const {
        return {{"_id", id}, {"orgId", "aaaaaaaaaaaaaaaaaaaaaaaa"}, {"name", "theirs"}};
    }
};

TEST_F(LocalJson, ExportHoldsEverySynchronisedCollectionThenTheSettingsWithOnlyTheOwnersDocuments) {
    put(app_, "budgets", {mine("b1", "mine"), other_orgs("b2")});
    auto r = answer("database_export_local_cmd");
    ASSERT_EQ(r.at("success"), true) << r;
    const auto& data = r.at("data").as_object();
    // One entry more than the synchronised collections, for the settings.
    ASSERT_EQ(data.size(), db::collections::SYNCED_COLLECTIONS.size() + 1);
    size_t i = 0;
    for (const auto& [key, value] : data) {
        // A JSON object is walked in insertion order, so the index can be matched against the
        // collection list; the position after its end must be the settings.
        const std::string_view expected = i < db::collections::SYNCED_COLLECTIONS.size()
                                              ? db::collections::SYNCED_COLLECTIONS[i]
                                              : std::string_view("database_settings");
        EXPECT_EQ(key, expected);
        EXPECT_TRUE(value.is_array());
        ++i;
    }
    EXPECT_EQ(data.at("budgets"), (js::array{mine("b1", "mine")}));
}

TEST_F(LocalJson, ExportThenImportIntoAFreshDataRootGivesTheSameDocuments) {
    put(app_, "budgets", {mine("b1", "one"), mine("b2", "two")});
    // This contact uses id and companyId where mine() uses _id and orgId, so the round trip meets
    // both pairs of names.
    put(app_, "contacts", {js::object{{"id", "c1"}, {"companyId", owner_.companyId}}});
    answer("database_save_settings_cmd", {{"input", {{"mode", "hybrid"}, {"mongoUri", "mongodb://u:p@h/db"}}}});
    auto exported = answer("database_export_local_cmd").at("data");

    open_fresh_root();
    auto r = answer_on(fresh_app_, fresh_session_, "database_import_local_cmd", {{"payload", exported}});
    ASSERT_EQ(r.at("success"), true) << r;
    // Exporting again from the second root compares the full content; arrays must also agree in
    // their order.
    EXPECT_EQ(answer_on(fresh_app_, fresh_session_, "database_export_local_cmd").at("data"), exported);
    // The sealed secrets arrive as they were stored, so the settings still open.
    auto settings = answer_on(fresh_app_, fresh_session_, "database_get_settings_cmd").at("data");
    EXPECT_EQ(settings.at("mongoUriMasked"), "mongodb://***:***@h/db");
}

TEST_F(LocalJson, ImportingTheExportIntoTheSameStoreReplacesEachDocumentWithItself) {
    // The second document has neither _id nor id. Import cannot match it, so it must be neither
    // duplicated nor lost.
    put(app_, "budgets", {mine("b1", "one"), js::object{{"orgId", owner_.companyId}, {"note", "no identity"}}});
    auto before = stored("budgets");
    auto exported = answer("database_export_local_cmd").at("data").as_object();
    // Counted from the export because that covers more collections than budgets. A document with
    // both _id and id still adds one.
    uint64_t with_identity = 0;
    for (const auto& [key, docs] : exported) {
        for (const auto& d : docs.as_array()) with_identity += d.as_object().contains("_id") || d.as_object().contains("id");
    }
    EXPECT_EQ(import(exported), imported(with_identity));
    EXPECT_EQ(stored("budgets"), before);
}

TEST_F(LocalJson, MatchingByIdentity) {
    // Each case imports incoming over stored and expects after. count is the number of elements
    // imported, not of documents left: two elements with the _id d count as 2 and leave one
    // document.
    struct Case {
        const char* what;
        js::array stored;
        js::array incoming;
        js::array after;
        uint64_t count;
    };
    const auto org = owner_.companyId;
    // In the last case the first element replaces {_id s, id x} and the _id s disappears with it.
    // The second element, with _id s, then finds no match and is appended, giving two documents
    // and a count of 2.
    const std::vector<Case> cases = {
        {"an id replaces a document by its id even when that one has an _id",
         {js::object{{"_id", "s"}, {"id", "x"}, {"orgId", org}, {"v", 1}}},
         {js::object{{"id", "x"}, {"orgId", org}, {"v", 2}}},
         {js::object{{"id", "x"}, {"orgId", org}, {"v", 2}}},
         1},
        {"an element without _id and id is neither imported nor counted",
         {},
         {js::object{{"orgId", org}, {"v", 1}}, js::value(7)},
         {},
         0},
        {"of two elements with one identity the later stays",
         {},
         {js::object{{"_id", "d"}, {"orgId", org}, {"v", 1}}, js::object{{"_id", "d"}, {"orgId", org}, {"v", 2}}},
         {js::object{{"_id", "d"}, {"orgId", org}, {"v", 2}}},
         2},
        {"the string and the object form of an id differ",
         {js::object{{"_id", "e"}, {"orgId", org}}},
         {js::object{{"_id", {{"$oid", "e"}}}, {"orgId", org}}},
         {js::object{{"_id", "e"}, {"orgId", org}}, js::object{{"_id", {{"$oid", "e"}}}, {"orgId", org}}},
         1},
        {"an object id matches whatever the order of its members",
         {js::object{{"_id", {{"a", 1}, {"b", 2}}}, {"orgId", org}, {"v", 1}}},
         {js::object{{"_id", {{"b", 2}, {"a", 1}}}, {"orgId", org}, {"v", 2}}},
         {js::object{{"_id", {{"b", 2}, {"a", 1}}}, {"orgId", org}, {"v", 2}}},
         1},
        {"a replaced document no longer answers to the _id it lost",
         {js::object{{"_id", "s"}, {"id", "x"}, {"orgId", org}, {"v", 1}}},
         {js::object{{"id", "x"}, {"orgId", org}, {"v", 2}}, js::object{{"_id", "s"}, {"orgId", org}, {"v", 3}}},
         {js::object{{"id", "x"}, {"orgId", org}, {"v", 2}}, js::object{{"_id", "s"}, {"orgId", org}, {"v", 3}}},
         2},
    };
    for (const auto& c : cases) {
        // Replaces the whole collection, so nothing remains from the case before.
        put(app_, "budgets", c.stored);
        EXPECT_EQ(import(js::object{{"budgets", c.incoming}}), imported(c.count)) << c.what;
        EXPECT_EQ(stored("budgets"), c.after) << c.what;
    }
}

TEST_F(LocalJson, AnotherOrganisationsDocumentIsRefusedAndNothingIsWritten) {
    put(app_, "budgets", {mine("b1", "one")});
    auto before = stored("budgets");
    // The budgets part would be acceptable by itself. It stays unwritten because ownership is
    // checked for the whole payload before the first write.
    EXPECT_EQ(import(js::object{{"budgets", {mine("b1", "changed")}}, {"contacts", {other_orgs("c1")}}}),
              failed("Cannot access another organization"));
    EXPECT_EQ(stored("budgets"), before);
    EXPECT_TRUE(stored("contacts").empty());
}

TEST_F(LocalJson, TakingTheIdOfAnotherOrganisationsDocumentIsRefusedWhole) {
    put(app_, "budgets", {other_orgs("b1"), mine("b2", "one")});
    auto before = stored("budgets");
    // The identity as "_id", as {"$oid"}, and as "id"; an earlier collection is not written either.
    for (js::value ident : {js::value("b1"), js::value(js::object{{"$oid", "b1"}})}) {
        for (const char* key : {"_id", "id"}) {
            js::object doc{{key, ident}, {"orgId", owner_.companyId}, {"name", "mine"}};
            EXPECT_EQ(import(js::object{{"contacts", {mine("c1", "x")}}, {"budgets", {mine("b2", "changed"), doc}}}),
                      failed("Cannot access another organization"))
                << key << " " << ident;
            EXPECT_EQ(stored("budgets"), before);
            EXPECT_TRUE(stored("contacts").empty());
        }
    }
    // The organisation's own documents keep importing.
    EXPECT_EQ(import(js::object{{"budgets", {mine("b2", "changed")}}}), imported(1));
    // The foreign document keeps its place and content beside the replaced one.
    EXPECT_EQ(stored("budgets"), (js::array{other_orgs("b1"), mine("b2", "changed")}));
}

TEST_F(LocalJson, PayloadRefusals) {
    struct Case {
        js::value payload;
        const char* error;
    };
    // An array or null is no payload at all; a known collection whose value is no array is refused
    // by name.
    const std::vector<Case> cases = {
        {js::array{}, "Invalid import payload"},
        {nullptr, "Invalid import payload"},
        {js::object{{"users", js::object{}}}, "Invalid array for users"},
    };
    for (const auto& c : cases) EXPECT_EQ(import(c.payload), failed(c.error)) << c.payload;
    // A missing payload fails while the arguments are read, so the command is rejected and does
    // not answer with success false.
    EXPECT_EQ(rejected("database_import_local_cmd", js::object{}),
              "invalid args `payload` for command `database_import_local_cmd`: command database_import_local_cmd "
              "missing required key payload");
}

TEST_F(LocalJson, CollectionsBeforeABadValueStayWritten) {
    // Unlike ownership, the kind of a value is checked only when its collection is reached. Import
    // is therefore not all or nothing: budgets is already stored when contacts fails.
    EXPECT_EQ(import(js::object{{"budgets", {mine("b1", "one")}}, {"contacts", 5}}),
              failed("Invalid array for contacts"));
    EXPECT_EQ(stored("budgets"), (js::array{mine("b1", "one")}));
}

TEST_F(LocalJson, UnknownKeysArePassedOverAndAnEmptyListRewritesNothing) {
    auto users = stored("users");
    // A key that is no synchronised collection is skipped without being counted, and it must not
    // become part of a file path, which the last check looks for.
    EXPECT_EQ(import(js::object{{"users", js::array{}}, {"../outside", {mine("x", "y")}}}), imported(0));
    EXPECT_EQ(stored("users"), users);
    EXPECT_FALSE(std::filesystem::exists(app_.data_dir / "db" / "outside"));
}

TEST_F(LocalJson, OnlyTheOwnerExportsOrImports) {
    // Even a member registered with the role admin and the settings entry is refused: only being
    // the owner counts. The refusals below rely on the new member being the one signed in.
    testing_support::register_member(app_, session_, owner_, "admin@school.test", {"settings"}, "admin");
    for (const auto* name : {"database_export_local_cmd", "database_import_local_cmd"}) {
        EXPECT_EQ(answer(name, {{"payload", js::object{}}}),
                  failed("Only the organisation owner can manage database settings"))
            << name;
    }
    ok("auth_logout");
    // These commands report a missing sign-in as an answer with success false, whereas the account
    // commands reject.
    EXPECT_EQ(answer("database_export_local_cmd"), failed("Not signed in"));
}

}  // namespace
