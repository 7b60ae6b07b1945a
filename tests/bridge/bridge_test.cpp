#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/writer.hpp"
#include "support/fixture.hpp"

namespace {

using boost::json::value;
using testing_support::AppFixture;

// A table of argument kinds against missing / null / wrong-type values, read with
// the bridge's own readers so every kind's rule is pinned in one place.
struct ReaderCase {
    const char* kind;
    value sent;            // the value under key "k"; a string "<missing>" leaves it out
    bool accepted;
    std::string expect;    // accepted: the value read, as JSON; rejected: the reason text
};

std::string read_kind(const bridge::Call& c, std::string_view kind) {
    using boost::json::value;
    if (kind == std::string_view("text")) return json::to_string(value(c.text("k")));
    if (kind == std::string_view("opt_text")) { auto v = c.opt_text("k"); return v ? json::to_string(value(*v)) : "absent"; }
    if (kind == std::string_view("json")) return json::to_string(c.json("k"));
    if (kind == std::string_view("number")) return json::format_double(c.number("k"));
    if (kind == std::string_view("opt_number")) { auto v = c.opt_number("k"); return v ? json::format_double(*v) : "absent"; }
    if (kind == std::string_view("boolean")) return c.boolean("k") ? "true" : "false";
    if (kind == std::string_view("opt_count")) { auto v = c.opt_count("k"); return v ? std::to_string(*v) : "absent"; }
    if (kind == std::string_view("list")) return json::to_string(c.list("k"));
    if (kind == std::string_view("record")) return json::to_string(c.record("k", {"a", "b"}));
    if (kind == std::string_view("opt_record")) { auto v = c.opt_record("k", {"a", "b"}); return v ? json::to_string(*v) : "absent"; }
    return "?";
}

TEST(ArgumentReaders, KindsAgainstMissingNullAndWrongTypes) {
    const std::string missing = "command t missing required key k";
    const ReaderCase cases[] = {
        {"text", "<missing>", false, missing},
        {"text", nullptr, false, "invalid type: null, expected a string"},
        {"text", 5, false, "invalid type: integer `5`, expected a string"},
        {"text", "hi", true, "\"hi\""},
        {"opt_text", "<missing>", true, "absent"},
        {"opt_text", nullptr, true, "absent"},
        {"opt_text", true, false, "invalid type: boolean `true`, expected a string"},
        {"json", "<missing>", false, missing},
        {"json", nullptr, true, "null"},
        {"json", boost::json::array{1, "x"}, true, "[1,\"x\"]"},
        {"number", 2.5, true, "2.5"},
        {"number", 7, true, "7.0"},
        {"number", "5", false, "invalid type: string \"5\", expected a finite f64"},
        {"number", std::numeric_limits<double>::infinity(), false, "invalid type: floating point `inf`, expected a finite f64"},
        {"number", nullptr, false, "invalid type: null, expected a finite f64"},
        {"opt_number", nullptr, true, "absent"},
        {"boolean", false, true, "false"},
        {"boolean", 0, false, "invalid type: integer `0`, expected a boolean"},
        {"boolean", "<missing>", false, missing},
        {"opt_count", "<missing>", true, "absent"},
        {"opt_count", nullptr, true, "absent"},
        {"opt_count", 5, true, "5"},
        {"opt_count", uint64_t{18446744073709551615ULL}, true, "18446744073709551615"},
        {"opt_count", -1, false, "invalid value: integer `-1`, expected u64"},
        {"opt_count", 2.5, false, "invalid type: floating point `2.5`, expected u64"},
        {"opt_count", "5", false, "invalid type: string \"5\", expected u64"},
        {"list", boost::json::array{}, true, "[]"},
        {"list", nullptr, false, "invalid type: null, expected a sequence"},
        {"list", boost::json::object{}, false, "invalid type: map, expected a sequence"},
        {"record", boost::json::object{{"b", 2}, {"x", 1}}, true, R"({"b":2,"x":1})"},
        {"record", boost::json::array{1, 2}, true, R"({"a":1,"b":2})"},
        {"record", boost::json::array{1}, true, R"({"a":1})"},
        {"record", boost::json::array{1, 2, 3}, false, "invalid length 3, expected struct with 2 elements"},
        {"record", nullptr, false, "invalid type: null, expected a map"},
        {"record", "x", false, "invalid type: string \"x\", expected a map"},
        {"opt_record", nullptr, true, "absent"},
        {"opt_record", 3, false, "invalid type: integer `3`, expected a map"},
    };
    AppState app;
    SessionState session;
    for (const auto& c : cases) {
        boost::json::object args{{"other", 1}};
        bool leave_out = c.sent.is_string() && c.sent.get_string() == "<missing>";
        if (!leave_out) args["k"] = c.sent;
        value v = args;
        bridge::Call call(app, session, "t", v);
        std::string got;
        bool accepted = true;
        try {
            got = read_kind(call, c.kind);
        } catch (const bridge::ArgError& e) {
            accepted = false;
            got = e.message;
        }
        SCOPED_TRACE(std::string(c.kind) + " <- " + json::to_string(c.sent));
        EXPECT_EQ(accepted, c.accepted) << got;
        if (c.accepted) {
            EXPECT_EQ(got, c.expect);
        } else {
            EXPECT_EQ(got, "invalid args `k` for command `t`: " + c.expect);
        }
    }
}

// A record read with its type name.
TEST(ArgumentReaders, NamedRecords) {
    AppState app;
    SessionState session;
    auto read = [&](value sent) -> std::string {
        value args = boost::json::object{{"k", sent}};
        bridge::Call call(app, session, "t", args);
        try {
            return json::to_string(call.record("k", {"a", "b"}, "Pair"));
        } catch (const bridge::ArgError& e) {
            return e.message;
        }
    };
    const std::string err = "invalid args `k` for command `t`: ";
    const std::pair<value, std::string> cases[] = {
        {boost::json::object{{"a", "x"}, {"c", 1}}, R"({"a":"x","c":1})"},
        {boost::json::array{"x"}, R"({"a":"x"})"},
        {boost::json::array{"x", "y", "z"}, err + "invalid length 3, expected struct Pair with 2 elements"},
        {7, err + "invalid type: integer `7`, expected struct Pair"},
    };
    for (const auto& [sent, expect] : cases) EXPECT_EQ(read(sent), expect) << json::to_string(sent);
}

TEST(ArgumentReaders, NonObjectArgumentsCountEveryKeyAsMissing) {
    AppState app;
    SessionState session;
    for (value args : {value(boost::json::array{"k"}), value("k"), value(nullptr)}) {
        bridge::Call call(app, session, "t", args);
        EXPECT_FALSE(call.opt_text("k").has_value());
        EXPECT_THROW(call.text("k"), bridge::ArgError);
    }
}

class Dispatch : public AppFixture {};

TEST_F(Dispatch, UnknownNamesAreRejectedExactly) {
    for (const char* name : {"Health_check", "health_check ", "health", "", "plugin:window|title"}) {
        auto r = call(name);
        EXPECT_FALSE(r.resolved);
        EXPECT_EQ(r.value, value(std::string("Command ") + name + " not found"));
    }
}

TEST_F(Dispatch, HealthCheckAnswersWhateverItIsSent) {
    for (value args : {value(boost::json::object{}), value(boost::json::array{1}), value("x"),
                       value(boost::json::object{{"state", 1}, {"app", 2}, {"session", 3}})}) {
        auto r = bridge::dispatch(app_, session_, "health_check", args);
        ASSERT_TRUE(r.resolved);
        EXPECT_EQ(json::to_string(r.value), R"({"ok":true,"version":"0.1.0","backend":"zelk-shell"})");
    }
}

TEST_F(Dispatch, AppPathsFollowTheDataRoot) {
    auto v = ok("get_app_paths");
    auto root = root_.path().string();
    EXPECT_EQ(json::to_string(v), json::to_string(boost::json::object{
                                      {"data_root", root},
                                      {"db_dir", root + "/db/quorinzelk"},
                                      {"secrets_dir", root + "/secrets"}}));
    AppState relative{"rel/root"};
    auto r = bridge::dispatch(relative, session_, "get_app_paths", boost::json::object{});
    EXPECT_EQ(json::to_string(r.value),
              R"({"data_root":"rel/root","db_dir":"rel/root/db/quorinzelk","secrets_dir":"rel/root/secrets"})");
    AppState invalid{std::string("bad\xff")};
    r = bridge::dispatch(invalid, session_, "get_app_paths", boost::json::object{});
    EXPECT_EQ(r.value.at("data_root"), value("bad\xEF\xBF\xBD"));
}

TEST(CommandTable, NamesAreLowerSnakeCaseAndUnique) {
    auto names = bridge::command_names();
    ASSERT_FALSE(names.empty());
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& n = names[i];
        EXPECT_GE(n.size(), 10u) << n;
        EXPECT_LE(n.size(), 51u) << n;
        EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << n;
        if (i > 0) {
            EXPECT_LT(names[i - 1], n);
        }
    }
}

TEST(ActionResultEnvelope, FormsAndMemberOrder) {
    EXPECT_EQ(json::to_string(ActionResult::ok_nothing().to_json()), R"({"success":true,"data":null})");
    EXPECT_EQ(json::to_string(ActionResult::err("Invoice \"7\"\nnot found é").to_json()),
              R"({"success":false,"error":"Invoice \"7\"\nnot found é"})");
    EXPECT_EQ(json::to_string(ActionResult::ok(boost::json::array{}).to_json()), R"({"success":true,"data":[]})");
    boost::json::object o;
    o["z"] = 1;
    o["a"] = 2;
    EXPECT_EQ(json::to_string(ActionResult::ok(o).to_json()), R"({"success":true,"data":{"z":1,"a":2}})");
    Result<std::string> bad = fail("Not signed in");
    EXPECT_EQ(json::to_string(ActionResult::from(bad).to_json()), R"({"success":false,"error":"Not signed in"})");
    EXPECT_EQ(json::to_string(ActionResult::from(Result<void>{}).to_json()), R"({"success":true,"data":null})");
}

TEST(Answers, PlainCommandsRejectWithTheBareMessage) {
    auto r = bridge::plain(Result<int>(fail("Unauthorized")));
    EXPECT_FALSE(r.resolved);
    EXPECT_EQ(r.value, value("Unauthorized"));
    auto ok = bridge::plain(Result<void>{});
    EXPECT_TRUE(ok.resolved);
    EXPECT_TRUE(ok.value.is_null());
}

}  // namespace
