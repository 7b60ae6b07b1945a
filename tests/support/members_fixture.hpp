#pragma once
// A data root with a signed-in owner, and the collections and account file at hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "access/users.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace members_test {

namespace js = boost::json;

class Members : public testing_support::AppFixture {
protected:
    js::array stored(std::string_view name) {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, name);
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    void put(std::string_view name, js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, name, std::move(docs)));
    }
    std::vector<OfflineUser> accounts() {
        auto r = auth::users::load_users(app_.secrets_dir());
        EXPECT_TRUE(r) << r.error();
        return r.value_or(std::vector<OfflineUser>{});
    }
    OfflineUser account(std::string_view id) {
        for (auto& a : accounts())
            if (a.id == id) return a;
        ADD_FAILURE() << "no account " << id;
        return {};
    }
    // The answer of a command that resolves, as compact JSON.
    std::string answer(std::string_view name, const js::value& args = js::object{}) {
        return json::to_string(ok(name, args));
    }
    // A directory in place of the collection's file: reads and writes of it fail.
    void break_collection(std::string_view name) {
        const auto file = app_.db_dir() / db::collections::collection_file(name);
        std::filesystem::remove(file);
        std::filesystem::create_directories(file);
    }
    void mend_collection(std::string_view name) {
        std::filesystem::remove(app_.db_dir() / db::collections::collection_file(name));
    }
    // Signs up `email` to join the owner's organisation (leaving it signed in); its id.
    std::string join(const testing_support::TestAccount& owner, std::string_view email) {
        auto r = ok("auth_register_join", js::object{{"email", email},
                                                     {"password", "pw-secret"},
                                                     {"companyId", owner.companyId},
                                                     {"companyName", "Test School"},
                                                     {"ownerId", owner.id}});
        return std::string(r.at("user").at("id").as_string());
    }
    void as(const testing_support::TestAccount& a) { testing_support::sign_in(app_, session_, a.email, a.password); }
    void as(std::string_view email) { testing_support::sign_in(app_, session_, email, "pw-secret"); }
    // The id of the organisation's first request of `user_id`.
    std::string request_of(std::string_view user_id) {
        for (const auto& r : stored("join_requests")) {
            if (r.at("userId") == js::value(user_id)) return std::string(r.at("_id").as_string());
        }
        ADD_FAILURE() << "no join request of " << user_id;
        return {};
    }
};

}  // namespace members_test
