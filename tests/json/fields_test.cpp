/*
 * Pins down how json::text_or, json::count_or and json::members_of treat members that are absent
 * or of the wrong kind. The first two must give the caller's default unless the member has the
 * right kind. The third is held against if_contains, key by key, over two representations of one
 * document.
 */
#include <gtest/gtest.h>

#include "json/fields.hpp"
#include "json/doc.hpp"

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
    // The largest uint64_t must pass unclipped, -5 must give the default instead of wrapping, and
    // 1000.0 is refused although it is whole, because its kind is double.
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

// One pass finds what a lookup per key finds, in a stored document and in a Boost.JSON one.
TEST(Fields, MembersOfFindsWhatEachLookupFinds) {
    const js::object doc{{"status", "completed"}, {"amount", 40}, {"notes", nullptr}, {"deep", js::object{{"status", "x"}}}};
    const json::doc::List list(js::array{doc});
    // Results are read by position, so found[2] below is status and found[3] is the null notes.
    // The status nested in deep must not stand in for the outer one.
    constexpr std::array<std::string_view, 5> keys{"amount", "missing", "status", "notes", "deep"};
    for (const auto& object : {list.at(0).get_object(), json::doc::Object::of(doc)}) {
        const auto found = json::members_of(object, keys);
        for (size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(found[i].has_value(), object.if_contains(keys[i]).has_value()) << keys[i];
            if (found[i]) {
                EXPECT_EQ(found[i]->json(), object.if_contains(keys[i])->json()) << keys[i];
            }
        }
        EXPECT_EQ(json::text_of(found[2]), "completed");
        EXPECT_EQ(json::text_of(found[0]), "");  // a number
        EXPECT_EQ(json::opt_text_of(found[3]), std::nullopt);
        EXPECT_EQ(json::opt_text_of(found[1]), std::nullopt);
    }
}

}  // namespace
