/*
 * Checks how documents are matched to ids and organisations. An id may be a plain string or an
 * object with a string $oid, and the lookups accept both forms. The finders return the first
 * match, as an index or as a pointer into the list searched. Generated object ids are checked here
 * too, for shape and for repeats.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "access/matching.hpp"
#include "auth/models.hpp"
#include "json/writer.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using namespace admin::access;

TEST(ObjectId, TwentyFourLowerHexDigitsAndDistinct) {
    static const std::regex shape("[0-9a-f]{24}");
    std::set<std::string> seen;
    // A repeated id would leave the set smaller than the 2000 ids drawn.
    for (int i = 0; i < 2000; ++i) {
        auto id = auth::models::make_object_id();
        ASSERT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Matching, ValueAsId) {
    // An empty string still counts as an id, and extra members beside $oid do no harm. Numbers,
    // nulls and arrays give no id, nor does an $oid that is not text.
    const std::pair<value, std::optional<std::string>> cases[] = {
        {"abc", "abc"},
        {"", ""},
        {object{{"$oid", "abc"}}, "abc"},
        {object{{"$oid", "abc"}, {"other", 1}}, "abc"},
        {object{{"$oid", 5}}, std::nullopt},
        {object{{"oid", "abc"}}, std::nullopt},
        {5, std::nullopt},
        {nullptr, std::nullopt},
        {array{"abc"}, std::nullopt},
    };
    for (const auto& [v, id] : cases) EXPECT_EQ(value_as_id(v), id) << json::to_string(v);
}

TEST(Matching, DocId) {
    // Just _id is consulted: a member called id is ignored, and a bare string is not taken for a
    // document.
    EXPECT_EQ(doc_id(object{{"_id", "a"}}), "a");
    EXPECT_EQ(doc_id(object{{"_id", object{{"$oid", "b"}}}}), "b");
    EXPECT_EQ(doc_id(object{{"id", "a"}}), std::nullopt);
    EXPECT_EQ(doc_id(object{{"_id", 7}}), std::nullopt);
    EXPECT_EQ(doc_id(value("a")), std::nullopt);
}

TEST(Matching, OrgIdMatchesForms) {
    // Either field is enough, so a foreign orgId does not rule out a matching companyId. The two
    // differ in form: orgId may be text or $oid, but companyId matches as plain text alone.
    const std::pair<value, bool> cases[] = {
        {object{{"orgId", "O"}}, true},
        {object{{"orgId", object{{"$oid", "O"}}}}, true},
        {object{{"companyId", "O"}}, true},
        {object{{"orgId", "X"}, {"companyId", "O"}}, true},
        {object{{"companyId", object{{"$oid", "O"}}}}, false},
        {object{{"orgId", "o"}}, false},  // exact bytes
        {object{{"orgId", " O"}}, false},
        {object{{"orgId", 1}}, false},
        {object{}, false},
        {value("O"), false},
        {array{"O"}, false},
    };
    for (const auto& [doc, match] : cases) EXPECT_EQ(org_id_matches(doc, "O"), match) << json::to_string(doc);
}

TEST(Matching, FindsTheFirstDocumentWithTheId) {
    // Entries without a usable id still take up an index, so x is found at 2, after 5 and the
    // numeric _id. The second x at 4 is never reached.
    array docs{5, object{{"_id", 9}}, object{{"_id", "x"}, {"n", 1}}, object{{"_id", object{{"$oid", "y"}}}},
               object{{"_id", "x"}, {"n", 2}}};
    EXPECT_EQ(find_doc_index(docs, "x"), 2u);
    EXPECT_EQ(find_doc_index(docs, "y"), 3u);
    EXPECT_EQ(find_doc_index(docs, "z"), std::nullopt);
    ASSERT_TRUE(find_doc_by_id(docs, "x"));
    EXPECT_EQ(find_doc_by_id(docs, "x")->at("n"), 1);
    find_doc_by_id(docs, "x")->at("n") = 10;  // a reference into the list
    EXPECT_EQ(docs[2].as_object().at("n"), 10);
    // The finders also take a vector of objects. A miss gives a null pointer from find_doc_by_id,
    // but an empty optional from find_doc_index.
    std::vector<object> list{object{{"_id", "p"}}, object{{"_id", "q"}}};
    EXPECT_EQ(find_doc_index(list, "q"), 1u);
    EXPECT_EQ(find_doc_by_id(list, "r"), nullptr);
}

}  // namespace
