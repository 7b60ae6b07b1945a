#include <gtest/gtest.h>

#include "json/text.hpp"

namespace {

TEST(CaseMapping, FullUnicodeMappings) {
    struct Case {
        const char* in;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"", "", ""},
        {"MiXeD@Example.ORG", "mixed@example.org", "MIXED@EXAMPLE.ORG"},
        {"Straße", "straße", "STRASSE"},      // sharp s upper-cases to two letters
        {"ÉLODIE", "élodie", "ÉLODIE"},
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},            // final sigma in lower case
        {"İ", "i\u0307", "İ"},                // dotted capital I lower-cases to two code points
        {"ﬁ", "ﬁ", "FI"},                    // the ligature expands
        {"日本", "日本", "日本"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(text::to_upper(c.in), c.upper) << c.in;
    }
    EXPECT_EQ(text::to_lower("A\xff"), "a\xEF\xBF\xBD");
}

}  // namespace
