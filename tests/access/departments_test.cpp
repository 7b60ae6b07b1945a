/*
 * Checks the department table, and the way granted module keys are expanded, against cases stored
 * as JSON in the repository.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "access/departments.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;

// The cases live beside the table, so the web interface's tests check the same ones.
js::array shared_cases() {
    auto file = testing_support::repository_file("web/data/departments.cases.json");
    return js::parse(testing_support::read_file(file)).at("cases").as_array();
}

std::vector<std::string> strings(const js::value& v) {
    std::vector<std::string> out;
    for (const auto& e : v.as_array()) out.emplace_back(e.as_string());
    return out;
}

TEST(Departments, TableIsTheInterfacesTable) {
    const auto& t = admin::departments::table();
    ASSERT_EQ(t.size(), 15u);
    EXPECT_EQ(t.front().id, "dashboard");
    EXPECT_EQ(t[6].id, "hr");
    // The id and the accessKey of an entry can differ, so neither can stand in for the other.
    EXPECT_EQ(t[6].accessKey, "staff");
    EXPECT_EQ(t.back().id, "settings");
}

TEST(Departments, ExpansionFollowsTheSharedCases) {
    auto cases = shared_cases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const auto& o = c.as_object();
        auto got = admin::departments::expand_module_keys(strings(o.at("allowed")));
        auto allowed = strings(o.at("allowed"));
        ASSERT_TRUE(std::equal(allowed.begin(), allowed.end(), got.begin())) << "granted keys come first";
        // Only the granted keys at the front have a set order, so the rest is compared sorted.
        // Sorting keeps repeats, so a key added twice would still fail.
        std::sort(got.begin(), got.end());
        auto want = strings(o.at("expanded"));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << o.at("name").as_string();
    }
}

}  // namespace
