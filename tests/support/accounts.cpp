/*
 * Makes accounts for tests by sending commands through bridge::dispatch and turning each answer
 * into a TestAccount. All calls of one helper share the caller's app and session, so the order of
 * sign-ins matters: register_member signs in as the owner halfway and as the new member at the
 * end. A refused command is recorded as a test failure and the helper still returns, so callers
 * can tell a failed account by its empty id.
 */
#include "support/accounts.hpp"

#include <gtest/gtest.h>

#include "access/users.hpp"
#include "bridge/bridge.hpp"
#include "json/writer.hpp"

namespace testing_support {

namespace js = boost::json;

namespace {

// ADD_FAILURE does not end the test, so the empty account travels on to the caller. In a resolved
// answer the "user" and "sessionUser" objects and the two strings must be there, since at() and
// as_string() throw otherwise.
TestAccount from_answer(const bridge::Reply& r, std::string_view command, std::string_view password) {
    TestAccount a;
    if (!r.resolved || !r.value.is_object()) {
        ADD_FAILURE() << command << " failed: " << json::to_string(r.value);
        return a;
    }
    a.user = r.value.at("user").as_object();
    a.sessionUser = r.value.at("sessionUser").as_object();
    a.id = std::string(a.user.at("id").as_string());
    a.email = std::string(a.user.at("email").as_string());
    a.password = std::string(password);
    if (const auto* c = a.user.if_contains("companyId"); c && c->is_string()) a.companyId = std::string(c->as_string());
    return a;
}

}  // namespace

TestAccount register_owner(AppState& app, SessionState& session, std::string_view email,
                           std::string_view company_name, std::string_view password) {
    js::object args{{"email", email}, {"password", password}, {"companyName", company_name}};
    return from_answer(bridge::dispatch(app, session, "auth_register_owner", args), "auth_register_owner", password);
}

TestAccount sign_in(AppState& app, SessionState& session, std::string_view identifier, std::string_view password) {
    js::object args{{"identifier", identifier}, {"password", password}};
    return from_answer(bridge::dispatch(app, session, "auth_login", args), "auth_login", password);
}

TestAccount register_member(AppState& app, SessionState& session, const TestAccount& owner, std::string_view email,
                            const std::vector<std::string>& modules, std::string_view role,
                            std::string_view password) {
    js::object args{{"email", email},
                    {"password", password},
                    {"companyId", owner.companyId},
                    {"companyName", "Test School"},
                    {"ownerId", owner.id}};
    auto joined = from_answer(bridge::dispatch(app, session, "auth_register_join", args), "auth_register_join",
                              password);
    // The failure is already recorded; without an id no join request could be matched below.
    if (joined.id.empty()) return joined;

    // The owner approves the request and grants the modules, as the administration does.
    sign_in(app, session, owner.email, owner.password);
    // Expects an answer of the form {"success": true, "data": ...} and gives back its data. A
    // refusal is recorded and yields null, so the steps after it have to cope with null.
    auto must = [&](std::string_view command, const js::object& a) {
        auto r = bridge::dispatch(app, session, command, a);
        if (!r.resolved || !r.value.is_object() || r.value.at("success") != true) {
            ADD_FAILURE() << command << " failed: " << json::to_string(r.value);
            return js::value();
        }
        return r.value.at("data");
    };
    std::string request_id;
    auto listed = must("join_requests_get_for_current_org_cmd", {});
    // A null from a refused listing skips the search and ends in the empty request_id check below.
    if (listed.is_array()) {
        for (const auto& r : listed.as_array()) {
            // Whole JSON values are compared, so a userId of another type is just unequal. If
            // several requests match, the last one wins.
            if (r.at("userId") == js::value(joined.id) && r.at("status") == "pending")
                request_id = std::string(r.at("_id").as_string());
        }
    }
    if (request_id.empty()) {
        ADD_FAILURE() << "no pending join request for " << email;
        return joined;
    }
    must("join_requests_approve_cmd", {{"requestId", request_id}});
    if (!modules.empty()) {
        js::array allowed;
        for (const auto& m : modules) allowed.emplace_back(m);
        must("admin_update_user_modules_cmd",
             {{"input", js::object{{"userId", joined.id}, {"allowedModules", std::move(allowed)}}}});
    }
    // No command sets a role other than the approval's "user".
    if (role != "user") {
        auto accounts = auth::users::load_users(app.secrets_dir());
        // value_or copies the list, so the edit below changes only that copy; update_user is what
        // stores the role.
        for (auto& a : accounts.value_or(std::vector<OfflineUser>{})) {
            if (a.id != joined.id || !a.metadata || !a.metadata->is_object()) continue;
            a.metadata->as_object()["role"] = role;
            OfflineUserPatch patch;
            // The patch carries the complete metadata object, so the keys beside "role" go along
            // with their loaded values.
            patch.metadata = a.metadata;
            if (auto r = auth::users::update_user(app.secrets_dir(), joined.id, patch); !r)
                ADD_FAILURE() << "role: " << r.error();
        }
    }
    // The session was last signed in as the owner. Signing in again also makes the returned user
    // and sessionUser answers from after the approval, the modules and the role, which joined is
    // not.
    return sign_in(app, session, email, password);
}

}  // namespace testing_support
