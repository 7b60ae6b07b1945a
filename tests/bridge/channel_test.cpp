// The arguments as the command channel carries them: deep values and lone surrogates
// are read, not refused as a foreign call; too deep a value is an argument error.
#include <gtest/gtest.h>

#include "bridge/channel.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// `levels` arrays inside each other around `inner`, as text.
std::string nested_text(size_t levels, std::string_view inner = "1") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

value nested(size_t levels) {
    value v = 1;
    for (size_t i = 0; i < levels; ++i) v = array{std::move(v)};
    return v;
}

TEST(ChannelArgs, NumbersReadAsTheDoublesThePageWrote) {
    // The page writes a double as the shortest text that reads back as it, often 17 digits.
    for (double d : {110299.76999999999, 42907.549999999996, 914941.0700000001, 95930.59199999999, 0.1 + 0.2}) {
        const std::string text = json::format_double(d);
        auto v = bridge::read_args(R"({"amount":)" + text + "}", "t");
        ASSERT_TRUE(v.has_value()) << v.error();
        EXPECT_EQ(v->at("amount").get_double(), d) << text;
    }
}

TEST(ChannelArgs, UnpairedSurrogatesReadAsReplacementCharacter) {
    const struct {
        const char* sent;
        const char* read;  // the value of "k", as UTF-8
    } cases[] = {
        {R"({"k":"a\ud800b"})", "a\xEF\xBF\xBD" "b"},
        {R"({"k":"a\udc00b"})", "a\xEF\xBF\xBD" "b"},
        {R"({"k":"\ud800"})", "\xEF\xBF\xBD"},
        {R"({"k":"\udbff\u0041"})", "\xEF\xBF\xBD" "A"},
        {R"({"k":"\udc00\ud800"})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"({"k":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},       // a pair stays one character
        {R"({"k":"\\ud800"})", "\\ud800"},                    // an escaped backslash, then text
        {R"({"k":"\"\ud800"})", "\"\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto v = bridge::read_args(c.sent, "t");
        ASSERT_TRUE(v.has_value()) << c.sent << ": " << v.error();
        EXPECT_EQ(v->at("k"), value(c.read)) << c.sent;
    }
    auto key = bridge::read_args(R"({"a\udfffb":1})", "t");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->get_object().contains("a\xEF\xBF\xBD" "b"));
}

TEST(ChannelArgs, DepthUpToTheLimitIsReadAndDeeperIsAnArgumentError) {
    const size_t n = bridge::kMaxArgDepth;
    auto deep = bridge::read_args(R"({"other":[[]],"data":)" + nested_text(n) + "}", "t");
    ASSERT_TRUE(deep.has_value()) << deep.error();
    EXPECT_EQ(deep->at("data"), nested(n));

    const struct {
        std::string sent;
        const char* error;
    } refused[] = {
        {R"({"other":[[]],"data":)" + nested_text(n + 1) + "}",
         "invalid args `data` for command `t`: nested deeper than 512 levels"},
        {R"({"a\"b":)" + nested_text(100000) + "}", "invalid args `a\"b` for command `t`: nested deeper than 512 levels"},
        {nested_text(n + 2), "invalid args for command `t`: nested deeper than 512 levels"},
    };
    for (const auto& c : refused) {
        auto v = bridge::read_args(c.sent, "t");
        ASSERT_FALSE(v.has_value()) << c.sent.substr(0, 40);
        EXPECT_EQ(v.error(), c.error);
    }
    // Brackets inside texts are not nesting.
    auto text = bridge::read_args(R"({"k":")" + std::string(2000, '[') + R"("})", "t");
    ASSERT_TRUE(text.has_value()) << text.error();
}

TEST(ChannelArgs, TextThatIsNotJsonIsAnArgumentError) {
    for (const char* sent : {"", "{", R"({"k":1}x)", R"({"k":"\ud80"})"}) {
        auto v = bridge::read_args(sent, "t");
        ASSERT_FALSE(v.has_value()) << sent;
        EXPECT_TRUE(v.error().starts_with("invalid args for command `t`: ")) << v.error();
    }
}

class DeepArguments : public testing_support::AppFixture {
protected:
    void SetUp() override { org_ = testing_support::register_owner(app_, session_).companyId; }
    object doc(value field) const { return object{{"orgId", org_}, {"name", "n"}, {"tree", std::move(field)}}; }
    std::string org_;
};

TEST_F(DeepArguments, DispatchStoresAValueAtTheLimitAndRefusesADeeperOne) {
    // "docs" is one level, the document another: the field may nest the rest.
    const size_t field_levels = bridge::kMaxArgDepth - 2;
    ok("write_collection", object{{"collection", "school_classes"}, {"docs", array{doc(nested(field_levels))}}});
    auto stored = ok("read_collection", object{{"collection", "school_classes"}});
    ASSERT_EQ(stored.as_array().size(), 1u);
    EXPECT_EQ(stored.as_array()[0].at("tree"), nested(field_levels));

    EXPECT_EQ(rejected("write_collection",
                       object{{"collection", "school_classes"}, {"docs", array{doc(nested(field_levels + 1))}}}),
              "invalid args `docs` for command `write_collection`: nested deeper than 512 levels");
    EXPECT_EQ(rejected("nope_cmd", object{{"docs", nested(1000)}}), "Command nope_cmd not found");
    EXPECT_EQ(collection("school_classes").size(), 1u);
}

TEST_F(DeepArguments, ALoneSurrogateFromTheChannelIsStoredAsReplacementCharacter) {
    auto args = bridge::read_args(R"({"collection":"school_classes","docs":[{"orgId":")" + org_ +
                                      R"(","name":"Form \ud835 A"}]})",
                                  "write_collection");
    ASSERT_TRUE(args.has_value()) << args.error();
    auto r = bridge::dispatch(app_, session_, "write_collection", *args);
    ASSERT_TRUE(r.resolved) << json::to_string(r.value);
    EXPECT_EQ(collection("school_classes").at(0).at("name"), value("Form \xEF\xBF\xBD A"));
}

}  // namespace
