#pragma once
// A signed-in owner of a fresh school, and the school commands called the way the pages
// call them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "sync/queue.hpp"

namespace school_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;

inline constexpr const char* kOtherOrg = "65a1b2c3d4e5f60718290002";

class SchoolTest : public testing_support::AppFixture {
protected:
    SchoolTest() : owner_(testing_support::register_owner(app_, session_)), org_(owner_.companyId) {}

    // The answer of a command whose service succeeds: its "data".
    value data(std::string_view name, const value& args = object{}) {
        auto answer = ok(name, args);
        if (!answer.is_object() || answer.as_object().if_contains("success") == nullptr ||
            !answer.as_object().at("success").as_bool()) {
            ADD_FAILURE() << name << " failed: " << json::to_string(answer);
            return nullptr;
        }
        EXPECT_TRUE(answer.as_object().contains("data")) << name;
        EXPECT_FALSE(answer.as_object().contains("error")) << name;
        return answer.as_object()["data"];
    }
    // The error of a command whose service fails inside the envelope.
    std::string error(std::string_view name, const value& args = object{}) {
        auto answer = ok(name, args);
        const auto* o = answer.if_object();
        if (!o || !o->contains("success") || o->at("success") != false || !o->contains("error")) {
            ADD_FAILURE() << name << " did not fail: " << json::to_string(answer);
            return "";
        }
        EXPECT_FALSE(o->contains("data")) << name;
        return std::string(o->at("error").as_string());
    }

    array file(std::string_view collection) {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, collection);
        EXPECT_TRUE(r) << r.error();
        return r ? *r : array{};
    }
    void put(std::string_view collection, array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, collection, std::move(docs)));
    }
    // The organisation's database settings ask for a queued change after each save.
    void enable_sync() { put("database_settings", array{object{{"orgId", org_}, {"mode", "hybrid"}}}); }
    std::vector<object> queued() { return syncing::queue::list_for_org(app_.db_dir(), org_); }

    static std::vector<std::string> keys(const value& v) {
        std::vector<std::string> k;
        for (const auto& kv : v.as_object()) k.emplace_back(kv.key());
        return k;
    }
    // One field of every element of a list answer.
    static std::vector<std::string> field(const value& list, std::string_view key) {
        std::vector<std::string> out;
        for (const auto& d : list.as_array()) {
            const auto* v = d.as_object().if_contains(key);
            out.push_back(v && v->is_string() ? std::string(v->as_string()) : "<none>");
        }
        return out;
    }

    testing_support::TestAccount owner_;
    std::string org_;
};

}  // namespace school_tests
