#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/text.hpp"
#include "json/writer.hpp"

namespace {

TEST(JsonWriter, DoublesInShortestRoundTripForm) {
    struct Case { double in; const char* out; };
    const Case cases[] = {
        {12.5, "12.5"},       {5.0, "5.0"},           {0.0, "0.0"},          {-0.0, "-0.0"},
        {-3.0, "-3.0"},       {0.1, "0.1"},           {1.0 / 3, "0.3333333333333333"},
        {1e15, "1000000000000000.0"},                 {1e16, "1e16"},        {1.5e17, "1.5e17"},
        {0.0001, "0.0001"},   {1e-5, "0.00001"},       {1e-6, "1e-6"},        {2.5e-7, "2.5e-7"},
        {123456.789, "123456.789"},                   {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::format_double(c.in), c.out) << c.in;
        // and it reads back to the same double
        if (std::string(c.out) != "-0.0") {
            EXPECT_EQ(boost::json::parse(c.out).to_number<double>(), c.in);
        }
    }
}

TEST(JsonWriter, NonFiniteIsNeverWritten) {
    boost::json::array a{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::nan("")};
    EXPECT_EQ(json::to_string(a), "[null,null,null]");
}

TEST(JsonWriter, IntegersStayIntegersAndKeysKeepOrder) {
    boost::json::object o;
    o["z"] = 1;
    o["a"] = int64_t{-9007199254740993};
    o["m"] = uint64_t{18446744073709551615ULL};
    o["d"] = 2.0;
    EXPECT_EQ(json::to_string(o), R"({"z":1,"a":-9007199254740993,"m":18446744073709551615,"d":2.0})");
}

TEST(JsonWriter, StringEscapes) {
    boost::json::value v = "q\"b\\s/\n\r\t\b\f\x01\x1f é ✓";
    EXPECT_EQ(json::to_string(v), "\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f é ✓\"");
    // Each byte that needs an escape at every place of a word of a longer text (read eight
    // bytes at a time), beside text that needs none, as the text Boost.JSON writes.
    for (char c : std::string_view("\"\\\n\x01\x1f\x7f\xc3\xa9 ~/"))
        for (size_t at = 0; at < 20; ++at) {
            std::string text = "0123456789abcdefghijkl\xe2\x9c\x93";
            text[at] = c;
            EXPECT_EQ(json::to_string(boost::json::value(text)), boost::json::serialize(boost::json::value(text))) << at;
        }
    // A long text made longer by its escapes than the room kept for it.
    std::string escaped = "\"";
    for (int i = 0; i < 200'000; ++i) escaped += "\\n";
    EXPECT_EQ(json::to_string(boost::json::value(std::string(200'000, '\n'))), escaped + "\"");
}

TEST(JsonWriter, PrettyUsesTwoSpacesAndCompactEmpties) {
    auto v = boost::json::parse(R"({"a":[1,{"b":null}],"c":{},"d":[],"e":"x"})");
    EXPECT_EQ(json::to_pretty_string(v),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": {},\n  \"d\": [],\n  \"e\": \"x\"\n}");
    EXPECT_EQ(json::to_string(v), R"({"a":[1,{"b":null}],"c":{},"d":[],"e":"x"})");
    // One level in: the text a member of an indented object holds.
    std::string nested;
    json::append_pretty(nested, v, 1);
    EXPECT_EQ(nested, "{\n    \"a\": [\n      1,\n      {\n        \"b\": null\n      }\n    ],\n    \"c\": {},\n    \"d\": [],\n    \"e\": \"x\"\n  }");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"  /data root \t\n", "/data root"},
        {"\u00a0\u2003x\u3000", "x"},
        {"\u2028\u2029\u0085", ""},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
        {"", ""},
        {"é", "é"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

TEST(Text, Utf8ValidityAndLossyRepair) {
    EXPECT_TRUE(text::is_valid_utf8("plain é ✓ 𝄞"));
    EXPECT_FALSE(text::is_valid_utf8("bad \xff byte"));
    EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // encoded surrogate
    EXPECT_FALSE(text::is_valid_utf8("\xc0\xaf"));      // overlong
    EXPECT_EQ(text::utf8_lossy("a\xffz"), "a\xEF\xBF\xBDz");
}

TEST(Text, HexIsTwoLowerCaseDigitsABytesHighFirst) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x7e};
    EXPECT_EQ(text::to_hex(bytes), "000fa0ff7e");
    EXPECT_EQ(text::to_hex({}), "");
    std::string out = "id:";
    text::append_hex(out, std::span(bytes).subspan(2, 1));
    EXPECT_EQ(out, "id:a0");
    // Each digit reads back as the half byte it stands for.
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char c = static_cast<unsigned char>(b);
        const auto h = text::to_hex({&c, 1});
        EXPECT_EQ(text::hex_value(h[0]) * 16 + text::hex_value(h[1]), static_cast<int>(b)) << h;
    }
}

}  // namespace
