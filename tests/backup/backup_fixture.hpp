#pragma once
// A signed-in owner with a second, fresh data root on which the same owner is signed in
// (the account file carried over, as on another machine), or that has no account yet, and
// direct store access.
#include <filesystem>
#include <string_view>

#include <boost/json.hpp>

#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace backup_test {

class OwnerFixture : public testing_support::AppFixture {
protected:
    void SetUp() override;

    boost::json::array stored(std::string_view collection) const { return stored_in(app_, collection); }
    static boost::json::array stored_in(const AppState& app, std::string_view collection);
    static void put(const AppState& app, std::string_view collection, boost::json::array docs);
    // An "answer" object of an ActionResult command.
    boost::json::object answer(std::string_view name, const boost::json::object& args = {});
    boost::json::object answer_on(AppState& app, SessionState& session, std::string_view name,
                                  const boost::json::object& args = {});
    // A document of the owner's organisation.
    boost::json::object mine(std::string_view id, std::string_view name) const;

    // The fresh data root with the owner signed in there.
    void open_fresh_root();
    // The fresh data root with no account.
    void open_empty_root();

    testing_support::TestAccount owner_;
    testing_support::TempDir fresh_root_;
    AppState fresh_app_;
    SessionState fresh_session_;
};

}  // namespace backup_test
