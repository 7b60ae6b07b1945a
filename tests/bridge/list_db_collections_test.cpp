#include <gtest/gtest.h>

#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/fixture.hpp"

namespace {

using boost::json::array;
using testing_support::AppFixture;

class ListDbCollections : public AppFixture {};

TEST_F(ListDbCollections, FreshInstallationListsTheWholeCatalogue) {
    auto v = ok("list_db_collections");
    ASSERT_TRUE(v.is_array());
    const auto& a = v.as_array();
    ASSERT_EQ(a.size(), 65u);
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& o = a[i].as_object();
        std::string name(db::collections::STORE_COLLECTIONS[i]);
        std::string file = db::collections::collection_file(name);
        std::string expect = json::to_string(boost::json::object{
            {"collection", name}, {"file_name", file}, {"file_path", (app_.db_dir() / file).string()},
            {"exists", false}, {"encrypted", false}, {"doc_count", 0}});
        EXPECT_EQ(json::to_string(o), expect);
    }
}

TEST_F(ListDbCollections, ShowsWrittenFilesAndIgnoresNamesOutsideTheCatalogue) {
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "budgets", array{}));
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "users", array{1, "two", array{3}}));
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "extra_things", array{1}));
    auto a = ok("list_db_collections").as_array();
    ASSERT_EQ(a.size(), 65u);
    auto find = [&](std::string_view name) {
        for (const auto& e : a)
            if (e.as_object().at("collection").as_string() == name) return e.as_object();
        return boost::json::object{};
    };
    EXPECT_EQ(find("budgets").at("exists"), true);
    EXPECT_EQ(find("budgets").at("encrypted"), true);
    EXPECT_EQ(find("budgets").at("doc_count"), 0);
    EXPECT_EQ(find("users").at("doc_count"), 3);
    EXPECT_TRUE(find("extra_things").empty());
}

}  // namespace
