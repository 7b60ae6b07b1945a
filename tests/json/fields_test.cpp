#include <gtest/gtest.h>

#include "json/fields.hpp"

namespace {

namespace js = boost::json;

TEST(Fields, TextOrTakesOnlyStrings) {
    const js::object doc{{"s", "x"}, {"empty", ""}, {"n", 1}, {"null", nullptr}};
    EXPECT_EQ(json::text_or(doc, "s", "d"), "x");
    EXPECT_EQ(json::text_or(doc, "empty", "d"), "");
    EXPECT_EQ(json::text_or(doc, "n", "d"), "d");
    EXPECT_EQ(json::text_or(doc, "null", "d"), "d");
    EXPECT_EQ(json::text_or(doc, "missing", "d"), "d");
}

TEST(Fields, CountOrTakesOnlyNonNegativeIntegers) {
    struct Case {
        js::value v;
        uint64_t want;
    };
    const Case cases[] = {
        {0, 0},           {2000, 2000},     {js::value(uint64_t(18446744073709551615u)), 18446744073709551615u},
        {-5, 10000},      {2.5, 10000},     {1000.0, 10000},
        {"10000", 10000}, {nullptr, 10000}, {true, 10000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::count_or(js::object{{"t", c.v}}, "t", 10000), c.want) << c.v;
    }
    EXPECT_EQ(json::count_or(js::object{}, "t", 7), 7u);
}

}  // namespace
