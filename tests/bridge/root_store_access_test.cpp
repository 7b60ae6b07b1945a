// The raw store commands: the owner's, and only within the owner's organisation.
#include <gtest/gtest.h>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;

class RootStoreCommands : public testing_support::AppFixture {
protected:
    js::array stored(std::string_view name) {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, name);
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    void put(std::string_view name, js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, name, std::move(docs)));
    }
};

TEST_F(RootStoreCommands, NeedTheOwner) {
    const js::object read{{"collection", "school_students"}};
    const js::object write{{"collection", "school_students"}, {"docs", js::array{}}};
    EXPECT_EQ(rejected("read_collection", read), "Not signed in");
    EXPECT_EQ(rejected("write_collection", write), "Not signed in");
    auto owner = testing_support::register_owner(app_, session_);
    testing_support::register_member(app_, session_, owner, "m@x", {"school"}, "admin");
    EXPECT_EQ(rejected("read_collection", read), "Only the organisation owner can perform this action");
    EXPECT_EQ(rejected("write_collection", write), "Only the organisation owner can perform this action");
    EXPECT_TRUE(stored("school_students").empty());
}

TEST_F(RootStoreCommands, ReadGivesTheOwnersDocumentsOnly) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    put("school_students", js::array{js::object{{"_id", "1"}, {"orgId", org}},
                                     js::object{{"_id", "2"}, {"orgId", "other"}},
                                     js::object{{"_id", "3"}, {"companyId", org}},
                                     js::object{{"_id", "4"}, {"orgId", js::object{{"$oid", org}}}}, js::value(7),
                                     js::object{{"_id", "5"}}});
    std::vector<std::string> ids;
    auto students = ok("read_collection", js::object{{"collection", "school_students"}});
    for (const auto& d : students.as_array()) {
        ids.emplace_back(d.at("_id").as_string());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "4"}));

    // Organisations by their own id; members by their organisation.
    put("orgs", js::array{js::object{{"_id", "other"}, {"name", "Other"}}, stored("orgs")[0]});
    auto orgs = ok("read_collection", js::object{{"collection", "orgs"}}).as_array();
    ASSERT_EQ(orgs.size(), 1u);
    EXPECT_EQ(orgs[0].at("_id"), js::value(org));
    auto users = ok("read_collection", js::object{{"collection", "users"}}).as_array();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].at("id"), js::value(owner.id));

    EXPECT_EQ(json::to_string(ok("read_collection", js::object{{"collection", "never_written"}})), "[]");
    EXPECT_FALSE(call("read_collection", js::object{{"collection", "../escape"}}).resolved);
}

TEST_F(RootStoreCommands, WriteReplacesOnlyTheOwnersDocuments) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    put("school_classes", js::array{js::object{{"_id", "a"}, {"orgId", "other"}},
                                    js::object{{"_id", "mine-old"}, {"orgId", org}},
                                    js::object{{"_id", "b"}, {"orgId", "third"}}});
    EXPECT_TRUE(ok("write_collection",
                   js::object{{"collection", "school_classes"},
                              {"docs", js::array{js::object{{"_id", "n1"}, {"orgId", org}, {"name", "1A"}},
                                                 js::object{{"_id", "n2"}, {"companyId", org}}}}})
                    .is_null());
    std::vector<std::string> ids;
    for (const auto& d : stored("school_classes")) ids.emplace_back(d.at("_id").as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "n1", "n2"}));

    // A document of another organisation, or of none, is refused and nothing changes.
    for (const js::value& intruder : {js::value(js::object{{"_id", "x"}, {"orgId", "other"}}), js::value(5),
                                      js::value(js::object{{"_id", "y"}})}) {
        EXPECT_EQ(rejected("write_collection", js::object{{"collection", "school_classes"},
                                                          {"docs", js::array{js::object{{"orgId", org}}, intruder}}}),
                  "Cannot access another organization");
    }
    EXPECT_EQ(stored("school_classes").size(), 4u);

    // An empty list removes the owner's documents and keeps the others'.
    ok("write_collection", js::object{{"collection", "school_classes"}, {"docs", js::array{}}});
    EXPECT_EQ(stored("school_classes").size(), 2u);

    EXPECT_NE(rejected("write_collection", js::object{{"collection", "school_classes"}}).find("docs"),
              std::string::npos);
    EXPECT_FALSE(call("write_collection", js::object{{"collection", "a/b"}, {"docs", js::array{}}}).resolved);
}

}  // namespace
