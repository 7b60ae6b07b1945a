// The whole membership road, through the commands the pages call: ask to join, the
// owner's list, approval, modules, rejection and the import of offline requests.
#include "access/rights.hpp"
#include "support/members_fixture.hpp"

namespace {

using namespace members_test;

class MembershipRoad : public Members {};

TEST_F(MembershipRoad, JoinApproveGrantReject) {
    auto owner = testing_support::register_owner(app_, session_, "owner@school.test", "Hill School");
    const std::string member = join(owner, "ann@school.test");
    // Waiting: signed in, but of no organisation yet.
    EXPECT_EQ(rejected("join_requests_get_for_current_org_cmd"), "No company linked to this account");
    EXPECT_EQ(json::to_string(ok("auth_get_current_user").at("sessionUser").at("publicMetadata").at("role")),
              R"("pending")");

    as(owner);
    auto listed = ok("join_requests_get_for_current_org_cmd");
    ASSERT_EQ(listed.at("success"), true);
    ASSERT_EQ(listed.at("data").as_array().size(), 1u);
    const auto& request = listed.at("data").as_array()[0];
    EXPECT_EQ(request.at("userId"), js::value(member));
    EXPECT_EQ(request.at("userEmail"), "ann@school.test");
    EXPECT_EQ(request.at("status"), "pending");
    const std::string request_id(request.at("_id").as_string());

    EXPECT_EQ(answer("join_requests_approve_cmd", js::object{{"requestId", request_id}}),
              R"({"success":true,"data":null})");
    auto approved = stored("join_requests")[0].as_object();
    EXPECT_EQ(approved.at("status"), "approved");
    EXPECT_EQ(approved.at("reviewedBy"), js::value(owner.id));

    auto signed_in = testing_support::sign_in(app_, session_, "ann@school.test", "pw-secret");
    EXPECT_EQ(signed_in.companyId, owner.companyId);
    const auto& meta = signed_in.sessionUser.at("publicMetadata");
    EXPECT_EQ(meta.at("role"), "user");
    EXPECT_EQ(json::to_string(meta.at("allowedModules")), R"(["dashboard"])");
    EXPECT_EQ(meta.at("companyName"), "Test School");
    EXPECT_TRUE(admin::access::session_org_for_module(app_, session_, "dashboard"));
    EXPECT_FALSE(admin::access::session_org_for_module(app_, session_, "finance"));
    // A member is no owner.
    EXPECT_EQ(rejected("users_update_allowed_modules_cmd",
                       js::object{{"input", js::object{{"userId", member}, {"allowedModules", js::array{"finance"}}}}}),
              "Only the organisation owner can perform this action");

    as(owner);
    EXPECT_EQ(answer("users_update_allowed_modules_cmd",
                     js::object{{"input", js::object{{"userId", member}, {"allowedModules", js::array{"finance"}}}}}),
              R"({"success":true,"data":null})");
    as("ann@school.test");
    auto ctx = admin::access::session_org_for_module(app_, session_, "finance");
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->company_id, owner.companyId);
    EXPECT_EQ(admin::access::session_org_for_module(app_, session_, "library").error(),
              "Access denied: you are not assigned the library module");
    // The member list is shown on the audit trail's page: a member who can open it sees the
    // organisation's members, the finance member does not.
    EXPECT_EQ(rejected("users_get_members_cmd"), "Access denied: you are not assigned the audit module");
    as(owner);
    ok("users_update_allowed_modules_cmd",
       js::object{{"input", js::object{{"userId", member}, {"allowedModules", js::array{"finance", "audit"}}}}});
    as("ann@school.test");
    auto members = ok("users_get_members_cmd").at("data").as_array();
    EXPECT_EQ(members.size(), 2u);

    // Another asks to join and is turned down: still waiting, of no organisation.
    const std::string other = join(owner, "bob@school.test");
    as(owner);
    EXPECT_EQ(answer("join_requests_reject_cmd", js::object{{"requestId", request_of(other)}}),
              R"({"success":true,"data":null})");
    auto requests = stored("join_requests");
    EXPECT_EQ(requests[1].at("status"), "rejected");
    as("bob@school.test");
    EXPECT_EQ(rejected("users_get_members_cmd"), "No company linked to this account");
    EXPECT_FALSE(account(other).companyId);
}

TEST_F(MembershipRoad, ImportOfOfflineRequestsDedupes) {
    auto owner = testing_support::register_owner(app_, session_);
    auto input = [&](std::string_view user, std::string_view status, int64_t at) {
        return js::object{{"companyId", owner.companyId}, {"userId", user},   {"userEmail", std::string(user) + "@x"},
                          {"userName", "N"},              {"status", status}, {"requestedAt", at}};
    };
    auto import = [&](js::array requests) {
        return answer("join_requests_import_offline_cmd", js::object{{"requests", std::move(requests)}});
    };
    // The same input twice in one list adds one request; again later adds nothing; with
    // another status it adds a second.
    EXPECT_EQ(import(js::array{input("u1", "pending", 5000), input("u1", "pending", 6000)}),
              R"({"success":true,"data":{"imported":1}})");
    EXPECT_EQ(import(js::array{input("u1", "pending", 7000)}), R"({"success":true,"data":{"imported":0}})");
    EXPECT_EQ(import(js::array{input("u1", "rejected", 7000)}), R"({"success":true,"data":{"imported":1}})");
    // "Approved" is no status of a request: stored as "pending", which u1 already has.
    EXPECT_EQ(import(js::array{input("u1", "Approved", 7000)}), R"({"success":true,"data":{"imported":0}})");
    auto listed = ok("join_requests_get_for_current_org_cmd").at("data").as_array();
    ASSERT_EQ(listed.size(), 2u);
    // Newest first: the rejected one at 7 s, the pending one at 5 s.
    EXPECT_EQ(listed[0].at("status"), "rejected");
    EXPECT_EQ(listed[1].at("requestedAt"), "1970-01-01T00:00:05.000Z");
}

}  // namespace
