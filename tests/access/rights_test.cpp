// The access checks, against accounts, member documents and organisation documents
// laid out directly.
#include <gtest/gtest.h>

#include "access/rights.hpp"
#include "access/users.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
using namespace admin::access;

// Tests set up the account file and the collections through these helpers, then ask the access
// checks for an answer. The app_ and session_ members come from the base class.
class AccessChecks : public testing_support::AppFixture {
protected:
    // Stores `u` as the only account and signs it in.
    void sign_in_as(const OfflineUser& u) {
        // The file is replaced, not added to, so an account from an earlier case is gone. A
        // failing ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), {u}));
        ASSERT_TRUE(auth::session::start_session(app_.secrets_dir(), session_, u));
    }
    void put(std::string_view collection, js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, collection, std::move(docs)));
    }
    // The id is fixed because the documents in the tests refer to it. With the default company
    // "org1" no member document is needed to resolve the organisation.
    static OfflineUser account(std::optional<js::value> metadata, std::optional<std::string> company = "org1") {
        OfflineUser u;
        u.id = "offline_1_aaaaaaaaaaaa";
        u.email = "u@x";
        u.passwordHash = "h";
        u.companyId = std::move(company);
        u.metadata = std::move(metadata);
        return u;
    }
    // "ok" when allowed, else the refusal text.
    std::string module_answer(std::string_view module) {
        auto r = session_org_for_module(app_, session_, module);
        if (!r) return r.error();
        // Being allowed must also yield the organisation of the account, so each "ok" checks both.
        EXPECT_EQ(r->company_id, "org1");
        return "ok";
    }
    std::string owner_answer() {
        auto r = require_owner(app_, session_);
        return r ? "ok" : r.error();
    }
};

TEST_F(AccessChecks, ModuleRights) {
    const std::string denied = "Access denied: you are not assigned the ";
    auto meta = [](js::object o) { return std::optional<js::value>(js::value(std::move(o))); };
    struct Case {
        const char* name;
        std::optional<js::value> metadata;
        // When true, the organisation document names the account as owner; otherwise it names
        // someone else, so ownership can only come from the metadata.
        bool org_doc_names_owner;
        std::vector<std::pair<const char*, std::string>> modules;  // module, answer
        // Left empty when the case doesn't test ownership.
        std::string owner;                                          // require_owner's answer
    };
    // A listed key can open more than itself. "finance" is a whole department and opens its pages
    // fees, cashier and payroll; payroll in turn belongs to a second department and opens hr.
    // "fees" is just a page: it opens its department's key finance, but not the neighbour cashier.
    // In the "students" case the number 7 in the list is skipped. Keys and roles are compared
    // exactly, so "Finance" and "Admin" get nothing, and the refusal repeats the module as it was
    // asked for. An owner passes even for the name "anything".
    const Case cases[] = {
        {"owner by role", meta({{"role", "owner"}}), false, {{"payroll", "ok"}, {"anything", "ok"}}, "ok"},
        {"owner by companyOwnerId", meta({{"role", "user"}, {"companyOwnerId", "offline_1_aaaaaaaaaaaa"}}), false,
         {{"audit", "ok"}}, "ok"},
        {"owner by the organisation document", std::nullopt, true, {{"finance", "ok"}}, "ok"},
        {"admin opens every module but is no owner", meta({{"role", "admin"}}), false,
         {{"finance", "ok"}, {"payroll", "ok"}, {"audit", "ok"}},
         "Only the organisation owner can perform this action"},
        {"no metadata: only the always-open modules", std::nullopt, false,
         {{"profile", "ok"}, {"settings", "ok"}, {"dashboard", "ok"}, {"finance", denied + "finance module"}},
         "Only the organisation owner can perform this action"},
        {"listed finance opens its department", meta({{"role", "user"}, {"allowedModules", js::array{"finance"}}}),
         false,
         {{"finance", "ok"}, {"fees", "ok"}, {"cashier", "ok"}, {"payroll", "ok"}, {"profile", "ok"},
          // payroll is also a page of Human Resources, whose keys (staff, hr) it then opens
          {"hr", "ok"}, {"Finance", denied + "Finance module"}, {"school", denied + "school module"},
          {"audit", denied + "audit module"}},
         "Only the organisation owner can perform this action"},
        {"a page key opens its department's access key", meta({{"allowedModules", js::array{"fees"}}}), false,
         {{"fees", "ok"}, {"finance", "ok"}, {"cashier", denied + "cashier module"}}, ""},
        {"staff opens leave (hr) and payroll", meta({{"allowedModules", js::array{"staff"}}}), false,
         {{"hr", "ok"}, {"payroll", "ok"}, {"exams", denied + "exams module"}}, ""},
        {"a group id opens its pages", meta({{"allowedModules", js::array{"students", 7}}}), false,
         {{"school", "ok"}, {"attendance", "ok"}, {"health", "ok"}, {"exams", denied + "exams module"}}, ""},
        // An approval with no department stores "dashboard": that is no assignment.
        {"dashboard alone opens only the always-open modules",
         meta({{"role", "user"}, {"allowedModules", js::array{"dashboard"}}}), false,
         {{"dashboard", "ok"}, {"profile", "ok"}, {"settings", "ok"}, {"reports", denied + "reports module"},
          {"notifications", denied + "notifications module"}, {"communications", denied + "communications module"}},
         ""},
        {"modules given as a text grant nothing", meta({{"allowedModules", "finance"}}), false,
         {{"finance", denied + "finance module"}, {"dashboard", "ok"}}, ""},
        {"the role is exact", meta({{"role", "Admin"}}), false, {{"finance", denied + "finance module"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the owner case the id is wrapped in "$oid" while the account holds plain "org1", so
        // the match must see through the wrapping.
        put("orgs", c.org_doc_names_owner
                        ? js::array{js::object{{"_id", js::object{{"$oid", "org1"}}}, {"ownerId", "offline_1_aaaaaaaaaaaa"}}}
                        : js::array{js::object{{"_id", "org1"}, {"ownerId", "someone else"}}});
        sign_in_as(account(c.metadata));
        for (const auto& [module, answer] : c.modules) EXPECT_EQ(module_answer(module), answer) << module;
        if (!c.owner.empty()) {
            EXPECT_EQ(owner_answer(), c.owner);
        }
    }
}

TEST_F(AccessChecks, RefusalsBeforeAnyRight) {
    // No session has been started yet, and this refusal comes first even for a module that is
    // otherwise open without an assignment.
    EXPECT_EQ(session_org(app_, session_).error(), "Not signed in");
    EXPECT_EQ(session_org_for_module(app_, session_, "dashboard").error(), "Not signed in");
    EXPECT_EQ(require_owner(app_, session_).error(), "Not signed in");

    // Signed in, but the account is gone from the file.
    sign_in_as(account(std::nullopt));
    // The session is still there, but the check looks the account up in the file again, so
    // removing it ends the access.
    ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), {}));
    EXPECT_EQ(session_org(app_, session_).error(), "Not signed in");

    // An account without any organisation.
    sign_in_as(account(js::object{{"role", "owner"}}, std::nullopt));
    // The role says owner, yet a missing organisation is reported first, ahead of module and owner
    // rights.
    EXPECT_EQ(session_org(app_, session_).error(), "No company linked to this account");
    EXPECT_EQ(session_org_for_module(app_, session_, "profile").error(), "No company linked to this account");
    EXPECT_EQ(require_owner(app_, session_).error(), "No company linked to this account");

    // An unreadable organisation collection fails even the always-open modules.
    sign_in_as(account(std::nullopt));
    testing_support::write_file(app_.db_dir() / db::collections::collection_file("orgs"), "{not json");
    auto r = session_org_for_module(app_, session_, "dashboard");
    ASSERT_FALSE(r);
    // The store's own message isn't pinned down; what matters is that a read failure isn't passed
    // off as either refusal.
    EXPECT_NE(r.error(), "Not signed in");
    EXPECT_NE(r.error(), "Access denied: you are not assigned the dashboard module");
}

TEST_F(AccessChecks, CompanyResolution) {
    const std::string me = "offline_1_aaaaaaaaaaaa";
    struct Case {
        const char* name;
        std::optional<std::string> company;
        std::optional<js::value> metadata;
        js::array users;
        std::string answer;
    };
    // Sources are tried in order: the account's companyId, then companyId in its metadata, then
    // orgId in the member documents. Empty text, a number and the placeholder id count as no
    // answer, and the search goes on. A document matches by id, and by clerkId only when it has no
    // id: in the clerkId case the first one belongs to "other" and is skipped, so "clerk" wins
    // over "wrong". Where the first two matches have orgId 5 and no orgId, the third gives
    // "later".
    const Case cases[] = {
        {"the account's own", std::string("own"), js::object{{"companyId", "meta"}}, {}, "own"},
        {"an empty companyId falls through to the metadata", std::string(""), js::object{{"companyId", "meta"}}, {},
         "meta"},
        {"then to the member document", std::string(""), js::object{{"companyId", ""}},
         {js::object{{"id", me}, {"orgId", "doc"}}}, "doc"},
        {"orgId as an object id", std::nullopt, std::nullopt,
         {js::object{{"id", me}, {"orgId", js::object{{"$oid", "oid"}}}}}, "oid"},
        {"clerkId only counts without an id", std::nullopt, std::nullopt,
         {js::object{{"id", "other"}, {"clerkId", me}, {"orgId", "wrong"}},
          js::object{{"clerkId", me}, {"orgId", "clerk"}}},
         "clerk"},
        {"a matching document without a usable orgId is passed over", std::nullopt, std::nullopt,
         {js::object{{"id", me}, {"orgId", 5}}, js::object{{"id", me}}, js::object{{"id", me}, {"orgId", "later"}}},
         "later"},
        {"the display placeholder is no organisation", std::string("000000000000000000000001"),
         js::object{{"companyId", "000000000000000000000001"}},
         {js::object{{"id", me}, {"orgId", "000000000000000000000001"}}}, "No company linked to this account"},
        {"an empty orgId is no organisation", std::nullopt, std::nullopt, {js::object{{"id", me}, {"orgId", ""}}},
         "No company linked to this account"},
        {"nothing at all", std::nullopt, js::value("text"), {js::value(3)}, "No company linked to this account"},
    };
    for (const auto& c : cases) {
        // Replaces the collection, so documents of the previous case can't answer for this one.
        put("users", c.users);
        auto u = account(c.metadata, c.company);
        auto r = resolve_company_id(u, app_);
        EXPECT_EQ(r ? *r : r.error(), c.answer) << c.name;
    }
}

TEST_F(AccessChecks, OwnershipOfTheOrganisationDocument) {
    auto u = account(std::nullopt);
    // The entry that isn't an object must be stepped over. For org1 there are two documents: the
    // first has the number 5 as ownerId, and the second, which names the account, is not
    // consulted.
    put("orgs", js::array{js::value(1), js::object{{"_id", "org2"}, {"ownerId", u.id}},
                          js::object{{"_id", "org1"}, {"ownerId", 5}}, js::object{{"_id", "org1"}, {"ownerId", u.id}}});
    EXPECT_EQ(is_company_owner(u, app_, "org2"), true);
    EXPECT_EQ(is_company_owner(u, app_, "org1"), false) << "the first document with the id decides";
    EXPECT_EQ(is_company_owner(u, app_, "org3"), false);
}

TEST(MemberBelongs, Table) {
    struct Case {
        js::value doc;
        bool belongs;
    };
    // One matching place is enough: an orgId of "other" doesn't outweigh "c" in publicMetadata. A
    // top-level orgId may be wrapped in "$oid", but inside publicMetadata the id must be plain
    // text, and an object named just "metadata" isn't searched. Letter case counts.
    const Case cases[] = {
        {js::object{{"orgId", "c"}}, true},
        {js::object{{"orgId", js::object{{"$oid", "c"}}}}, true},
        {js::object{{"companyId", "c"}}, true},
        {js::object{{"orgId", "other"}, {"publicMetadata", js::object{{"companyId", "c"}}}}, true},
        {js::object{{"public_metadata", js::object{{"companyId", "c"}}}}, true},
        {js::object{{"private_metadata", js::object{{"companyId", "c"}}}}, true},
        {js::object{{"metadata", js::object{{"companyId", "c"}}}}, false},
        {js::object{{"publicMetadata", js::object{{"companyId", js::object{{"$oid", "c"}}}}}}, false},
        {js::object{{"orgId", "C"}}, false},
        {js::value("c"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(member_belongs_to_company(c.doc, "c"), c.belongs) << c.doc;
}

TEST(AllowedModules, OnlyTextsOfAnArray) {
    OfflineUser u;
    // Without metadata there is no list at all, and the same goes for a text in place of the
    // array.
    EXPECT_FALSE(user_allowed_modules(u));
    u.metadata = js::object{{"allowedModules", "fees"}};
    EXPECT_FALSE(user_allowed_modules(u));
    u.metadata = js::object{{"allowedModules", js::array{"fees", 1, nullptr, "hr"}}};
    // The number and the null are left out and the order of the rest is kept.
    EXPECT_EQ(*user_allowed_modules(u), (std::vector<std::string>{"fees", "hr"}));
}

// The test-support helpers give later suites a signed-in owner and member in one line.
TEST_F(AccessChecks, SupportHelpers) {
    // Also leaves the new owner signed in, as the next check shows.
    auto owner = testing_support::register_owner(app_, session_);
    EXPECT_EQ(owner_answer(), "ok");
    auto ctx = session_org(app_, session_);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->company_id, owner.companyId);
    // Switches session_ from the owner to the new member, in the owner's organisation, so the
    // checks after it answer for the member.
    auto member = testing_support::register_member(app_, session_, owner, "m@x", {"exams"});
    ctx = session_org_for_module(app_, session_, "exams");
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->user.id, member.id);
    EXPECT_EQ(ctx->company_id, owner.companyId);
    EXPECT_FALSE(session_org_for_module(app_, session_, "finance"));
    EXPECT_EQ(owner_answer(), "Only the organisation owner can perform this action");
}

}  // namespace
