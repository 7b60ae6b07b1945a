#pragma once
// A signed-in owner of a fresh organisation, for the suites that test an organisation's
// commands the way its pages call them: the answer envelope's two forms, the stored
// collections on disk, and the sync queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "sync/queue.hpp"

namespace testing_support {

class OrgFixture : public AppFixture {
protected:
    using array = boost::json::array;
    using object = boost::json::object;
    using value = boost::json::value;

    OrgFixture() : owner_(register_owner(app_, session_)), org_(owner_.companyId) {}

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
    // One text field of every element of a list ("<none>" where it is missing or not text).
    static std::vector<std::string> field(const value& list, std::string_view key) {
        std::vector<std::string> out;
        for (const auto& d : list.as_array()) out.push_back(text_field(d.as_object(), key));
        return out;
    }
    static std::vector<std::string> field(const std::vector<object>& docs, std::string_view key) {
        std::vector<std::string> out;
        for (const auto& d : docs) out.push_back(text_field(d, key));
        return out;
    }

    TestAccount owner_;
    std::string org_;

private:
    static std::string text_field(const object& d, std::string_view key) {
        const auto* v = d.if_contains(key);
        return v && v->is_string() ? std::string(v->as_string()) : "<none>";
    }
};

}  // namespace testing_support
