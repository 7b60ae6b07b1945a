// The JSON reader: every number reads back as the double the writer wrote, integers keep their
// kinds, and a text fails exactly where and as Boost.JSON's parser says.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;

// Comparing bits tells -0.0 from 0.0, which == takes as equal.
uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// Sums and differences of two-decimal amounts, as the till and the invoices make them.
std::vector<double> computed_amounts() {
    std::vector<double> out;
    // For i = 1 the amounts are 79.19 and 1047.29. The moduli keep the first under 100,000 and the
    // second under 1,000,000. Few such decimals are exact in binary, so sums and differences often
    // need 16 or 17 digits to write.
    for (int64_t i = 1; i <= 2000; ++i) {
        const double a = static_cast<double>(i * 7919 % 10'000'000) / 100;
        const double b = static_cast<double>(i * 104'729 % 100'000'000) / 100;
        out.push_back(a + b);
        out.push_back(b - a);
    }
    out.push_back(35127.49 + 75172.28);
    return out;
}

TEST(JsonReader, NumbersReadCorrectlyRounded) {
    struct Case {
        const char* text;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each text must give a double, so it has a fraction or an exponent, or is an integer that
    // fits no 64-bit kind: 18446744073709551616 is one more than the largest uint64_t. At the low
    // end, 2.4e-324 is under half of the smallest denormal (about 2.47e-324) and so rounds to
    // zero, while 4.9e-324 rounds to that denormal.
    const Case cases[] = {
        {"110299.76999999999", 110299.76999999999},
        {"42907.549999999996", 42907.549999999996},
        {"914941.0700000001", 914941.0700000001},
        {"95930.59199999999", 95930.59199999999},
        {"0.30000000000000004", 0.30000000000000004},
        {"0.1", 0.1},
        {"-0.0", -0.0},
        {"1E2", 100.0},
        {"1.5e+3", 1500.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        // Beyond the doubles: infinity (refused later as a bad number), or zero.
        {"1e400", inf},
        {"-1e400", -inf},
        {"1.7976931348623159e308", inf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"2.4e-324", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boost::system::error_code ec;
        const js::value v = json::parse(c.text, ec);
        ASSERT_FALSE(ec) << ec.message();
        // get_double does not check the kind, so a value of another kind has to stop the test
        // here.
        ASSERT_TRUE(v.is_double());
        EXPECT_EQ(bits(v.get_double()), bits(c.value)) << json::format_double(v.get_double());
    }
}

TEST(JsonReader, IntegersKeepTheirKinds) {
    struct Case {
        const char* text;
        js::value value;
    };
    // An integer is int64_t while it fits and uint64_t above that: 9223372036854775807 is the last
    // of the first kind, and the next number up changes kind. A fraction or an exponent makes a
    // double even of a whole number. As an integer, -0 loses its sign, which -0.0 keeps.
    const Case cases[] = {
        {"0", int64_t{0}},
        {"-0", int64_t{0}},
        {"42", int64_t{42}},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", uint64_t{9223372036854775808ull}},
        {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
        {"1.0", 1.0},
        {"1e2", 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const js::value v = json::parse(c.text);
        // The kinds are compared on their own because Boost.JSON's == takes an int64_t and a
        // uint64_t of the same number as equal.
        EXPECT_EQ(v.kind(), c.value.kind());
        EXPECT_EQ(v, c.value);
    }
}

TEST(JsonReader, ComputedAmountsReadBackAsThemselves) {
    const auto amounts = computed_amounts();
    size_t misread_elsewhere = 0;
    for (double d : amounts) {
        const std::string text = json::format_double(d);
        const js::value v = json::parse(text);
        ASSERT_TRUE(v.is_double()) << text;
        EXPECT_EQ(bits(v.get_double()), bits(d)) << text;
        // The same text goes through Boost.JSON with its default options, to count the amounts on
        // which the two parsers differ.
        if (js::parse(text).get_double() != d) ++misread_elsewhere;
    }
    // The table holds what Boost.JSON's own parser gets wrong, or it would prove nothing.
    EXPECT_GT(misread_elsewhere, 20u);
}

TEST(JsonReader, ATextInPartsReadsAsTheWholeText) {
    js::array doc;
    for (double d : computed_amounts()) doc.push_back(js::object{{"paidAmount", d}, {"n", -7}, {"big", 1e300}});
    const std::string text = json::to_string(doc);
    const js::value whole = json::parse(text);
    // The whole text must survive reading and writing first, since it is the standard for each
    // read in parts below.
    ASSERT_EQ(json::to_string(whole), text);
    // Steps of one byte cut every number and key at every place, steps of seven cut them at
    // shifting places, and 4096 leaves most of them whole within a piece.
    for (size_t step : {size_t{1}, size_t{7}, size_t{4096}}) {
        SCOPED_TRACE(step);
        json::StreamParser p;
        boost::system::error_code ec;
        for (size_t at = 0; at < text.size() && !ec; at += step)
            p.write(text.data() + at, std::min(step, text.size() - at), ec);
        // finish tells the parser that no text follows. It is skipped after a failed write so that
        // the first error is the one shown.
        if (!ec) p.finish(ec);
        ASSERT_FALSE(ec) << ec.message();
        const js::value parts = p.release();
        // The loop below indexes both arrays by one counter, so their sizes must agree first.
        ASSERT_EQ(parts.as_array().size(), whole.as_array().size());
        for (size_t i = 0; i < parts.as_array().size(); ++i) {
            const double a = parts.as_array()[i].at("paidAmount").get_double();
            const double b = whole.as_array()[i].at("paidAmount").get_double();
            ASSERT_EQ(bits(a), bits(b)) << i;
        }
        EXPECT_EQ(json::to_string(parts), text);
    }
}

// Apart from the numbers' last digit, what parses and how it fails is the library's own.
TEST(JsonReader, ReadsAndFailsAsBoostJsonDoes) {
    // Good texts stand beside bad ones: an empty text, cut-off arrays, numbers and words, a
    // leading zero, a trailing comma, extra text, a bad escape, a comment and a byte that is not
    // UTF-8. The first also repeats the key "a", so the choice between duplicates is compared too.
    const char* texts[] = {
        R"({"a":[1,{"b":null}],"c":true,"d":"x\u00e9\n","a":2})",
        "  [1, -2, 3.5, \"\", [], {}]  ",
        "",
        "[1",
        "[1,]",
        "01",
        "1.",
        "-",
        "nul",
        "1 2",
        R"("\x")",
        "[[[[1]]]]",
        "// note\n1",
        "\"\xff\"",
    };
    js::parse_options shallow;
    // The first text nests exactly three deep and still fits, while [[[[1]]]] nests four deep and
    // passes only with the default options.
    shallow.max_depth = 3;
    for (const auto* text : texts) {
        for (const js::parse_options& used : {js::parse_options{}, shallow}) {
            SCOPED_TRACE(std::string(text) + " (depth " + std::to_string(used.max_depth) + ")");
            boost::system::error_code ours_ec, theirs_ec;
            const js::value ours = json::parse(text, ours_ec, {}, used);
            const js::value theirs = js::parse(text, theirs_ec, {}, used);
            EXPECT_EQ(ours_ec.message(), theirs_ec.message());
            EXPECT_EQ(ours, theirs);
            // The same in parts, as a file's pieces come.
            json::StreamParser p(used);
            boost::system::error_code parts_ec;
            const std::string_view t(text);
            // One byte at a time puts a cut inside every token. The empty text never enters the
            // loop, so its error has to come from finish.
            for (size_t at = 0; at < t.size() && !parts_ec; ++at) p.write(t.data() + at, 1, parts_ec);
            if (!parts_ec) p.finish(parts_ec);
            EXPECT_EQ(parts_ec.message(), theirs_ec.message());
            if (!parts_ec) {
                EXPECT_EQ(p.release(), theirs);
            }
        }
    }
    // Without an error_code argument, a failure is thrown instead.
    EXPECT_THROW(json::parse("[1"), boost::system::system_error);
}

}  // namespace
