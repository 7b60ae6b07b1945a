#include "support/accounts.hpp"

#include <gtest/gtest.h>

#include "auth/users.hpp"
#include "bridge/bridge.hpp"
#include "json/writer.hpp"

namespace testing_support {

namespace js = boost::json;

namespace {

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
    if (joined.id.empty()) return joined;
    js::array allowed;
    for (const auto& m : modules) allowed.emplace_back(m);
    OfflineUserPatch approval;
    approval.companyId = owner.companyId;
    approval.metadata = js::object{{"role", role},
                                   {"onCompleteSetup", true},
                                   {"companyId", owner.companyId},
                                   {"companyName", "Test School"},
                                   {"allowedModules", std::move(allowed)}};
    if (auto r = auth::users::update_user(app.secrets_dir(), joined.id, approval); !r) {
        ADD_FAILURE() << "membership: " << r.error();
        return joined;
    }
    return sign_in(app, session, email, password);
}

}  // namespace testing_support
