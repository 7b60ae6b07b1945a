// Faults the hostile arguments found, each as the call that showed it.
#include <gtest/gtest.h>

#include "bridge/channel.hpp"
#include "db/crypto.hpp"
#include "guards/world.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;
using guards::DataRoot;
using guards::World;

js::value nested_objects(size_t depth) {
    js::value v = js::object{};
    for (size_t i = 1; i < depth; ++i) v = js::object{{"a", std::move(v)}};
    return v;
}

class Found : public ::testing::Test {
protected:
    Found() { run_.sign_in(World::get().ownerA); }

    // The names of A's classes, as the classes page lists them.
    std::vector<std::string> class_names() {
        auto r = run_.call("school_get_classes_cmd", js::object{});
        std::vector<std::string> out;
        EXPECT_FALSE(guards::refused(r)) << json::to_string(r.value);
        if (guards::refused(r)) return out;
        for (const auto& c : r.value.at("data").as_array()) out.emplace_back(c.at("name").as_string());
        return out;
    }
    js::value create_class(js::object input) {
        return run_.call("school_create_class_cmd", js::object{{"input", std::move(input)}}).value;
    }

    DataRoot run_{World::get()};
};

// A name that is not UTF-8 was stored as sent, and the classes of every organisation on the
// device were lost: the file no longer opened.
TEST_F(Found, TextThatIsNotUtf8IsRefusedAndTheClassesStay) {
    auto answer = create_class({{"name", std::string("Cedar \xff\xfe")}});
    EXPECT_EQ(json::to_string(answer),
              R"({"success":false,"error":"A record holding text that is not valid UTF-8 cannot be stored"})");
    EXPECT_EQ(class_names(), std::vector<std::string>{"Alder Oak Class"});
}

// A field nested deeper than 32 levels was stored, and the file no longer opened: the store
// read back less than it wrote. It now reads what it writes, and refuses deeper lists.
TEST_F(Found, DeepRecordsAreStoredUpToTheLimitAndRefusedBeyond) {
    constexpr std::string_view aad = "guards:deep.json";
    const js::array at_limit{nested_objects(db::crypto::kMaxNesting - 1)};  // the list is the first level
    auto sealed = db::crypto::serialize_collection_content(at_limit, aad);
    ASSERT_TRUE(sealed) << sealed.error();
    auto opened = db::crypto::parse_collection_content(*sealed, aad);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(*opened == at_limit);

    auto beyond = db::crypto::serialize_collection_content(js::array{nested_objects(db::crypto::kMaxNesting)}, aad);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), "A record nested more than 1000 levels deep cannot be stored");
}

// A page's call meets a lower limit first: an argument nests at most kMaxArgDepth levels, so
// a record of the deepest argument is stored, and a deeper one is refused before any store.
TEST_F(Found, ArgumentsDeeperThanTheCallLimitAreRefusedBeforeTheStore) {
    static_assert(bridge::kMaxArgDepth + 1 < db::crypto::kMaxNesting, "a stored argument must fit the store");
    // The input is the argument's first level, its layout the second.
    auto deep = create_class({{"name", "Deep"}, {"layout", nested_objects(bridge::kMaxArgDepth - 1)}});
    ASSERT_EQ(deep.at("success"), js::value(true)) << json::to_string(deep);
    const auto before = run_.contents();
    for (size_t depth : {size_t{bridge::kMaxArgDepth}, size_t{10'000}}) {
        auto r = run_.call("school_create_class_cmd",
                           js::object{{"input", js::object{{"name", "Deeper"}, {"layout", nested_objects(depth)}}}});
        EXPECT_FALSE(r.resolved) << depth << ": " << json::to_string(r.value);
        EXPECT_EQ(guards::failure_text(r),
                  "invalid args `input` for command `school_create_class_cmd`: nested deeper than 512 levels");
    }
    EXPECT_TRUE(run_.contents() == before);
    EXPECT_EQ(class_names(), (std::vector<std::string>{"Alder Oak Class", "Deep"}));
}

// A number that is not finite (1e400 reads as infinity) inside a JSON argument was taken:
// a user request's status became null, an organisation patch and a receipt design of it
// answered success. Every reader that hands on JSON now refuses it, as a number is refused.
TEST_F(Found, NumbersThatAreNotFiniteAreRefusedInEveryJsonArgument) {
    const auto& w = World::get();
    struct Row {
        const char* command;
        std::string args;  // JSON text, as the page's arguments arrive
        const char* key;
    };
    const Row rows[] = {
        {"user_requests_update_user_request_cmd",
         R"({"requestId":")" + w.userRequestA + R"(","data":{"status":1e400}})", "data"},
        {"admin_update_org_cmd", R"({"companyId":")" + w.orgA + R"(","patch":-1e400})", "patch"},
        {"receipt_update_design_for_current_org_cmd", R"({"settings":{"tagline":"x","logoSize":1e999}})", "settings"},
        {"write_collection", R"({"collection":"school_students","docs":[{"orgId":")" + w.orgA + R"(","n":1e400}]})",
         "docs"},
    };
    const auto before = run_.contents();
    for (const auto& row : rows) {
        auto r = run_.call(row.command, js::parse(row.args));
        EXPECT_FALSE(r.resolved) << row.command << ": " << json::to_string(r.value);
        EXPECT_EQ(guards::failure_text(r), std::string("invalid args `") + row.key + "` for command `" + row.command +
                                               "`: invalid value: floating point `" +
                                               (row.args.find("-1e") != std::string::npos ? "-inf" : "inf") +
                                               "`, expected a finite number");
    }
    EXPECT_TRUE(run_.contents() == before);
}

}  // namespace
