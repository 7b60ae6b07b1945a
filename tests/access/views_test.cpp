/*
 * Covers three shapes in which an account leaves the store: the record without its password hash,
 * a public profile with derived display fields, and an object with nested publicMetadata for the
 * signed-in user. Each test starts from the same minimal account and sets just the fields it is
 * about. Many expectations compare serialised text, so the order of keys and the absence of unset
 * fields are part of what is checked.
 */
#include <gtest/gtest.h>

#include "access/offline_user.hpp"
#include "access/session_user.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;

// The optional fields stay unset for the tests to fill in. The hash is not empty, so it would show
// up in the output if a view let it through.
OfflineUser account(std::string email) {
    OfflineUser u;
    u.id = "offline_1_aaaaaaaaaaaa";
    u.email = std::move(email);
    u.passwordHash = "$scrypt$secret";
    u.createdAt = 1700000000000;
    return u;
}

TEST(AccountViews, WithoutPasswordKeepsEveryOtherFieldInOrder) {
    auto u = account("a@x");
    // Unset fields are left out rather than written as null.
    EXPECT_EQ(json::to_string(u.without_password()),
              R"({"id":"offline_1_aaaaaaaaaaaa","email":"a@x","createdAt":1700000000000})");
    u.username = "ann";
    // Empty is not the same as unset: this one appears in the output as "firstName":"".
    u.firstName = "";
    u.lastName = "Lee";
    u.companyId = "org";
    // Metadata may be any JSON value, here plain text, and is passed on unchanged.
    u.metadata = js::value("text metadata");
    EXPECT_EQ(json::to_string(u.without_password()),
              R"({"id":"offline_1_aaaaaaaaaaaa","username":"ann","email":"a@x","firstName":"","lastName":"Lee",)"
              R"("companyId":"org","metadata":"text metadata","createdAt":1700000000000})");
}

TEST(AccountViews, PublicProfiles) {
    struct Case {
        const char* name;
        // Optional, because an unset user name falls back to the e-mail address while an empty one
        // does not.
        std::optional<std::string> first, last, username;
        std::string email;
        std::string display, initials, login;
    };
    // The display name comes from the names, then the user name, then the e-mail text before the
    // at sign. Initials take the first letter of its first two words, so "Mary Ann Smith" gives MA
    // and not MS. Blank names are skipped, but an empty user name is taken as it is and leaves all
    // three results empty.
    const Case cases[] = {
        {"trimmed first name", std::string("  ann  "), {}, {}, "a@x", "ann", "A", "a@x"},
        {"two names", std::string("ann"), std::string("lee"), {}, "a@x", "ann lee", "AL", "a@x"},
        {"three words", std::string("Mary Ann"), std::string("Smith"), {}, "a@x", "Mary Ann Smith", "MA", "a@x"},
        {"inner spaces kept", std::string("Mary  Ann"), std::string("S"), {}, "a@x", "Mary  Ann S", "MA", "a@x"},
        {"user name", {}, {}, std::string("jdoe"), "j@x", "jdoe", "J", "jdoe"},
        {"e-mail local part", {}, {}, {}, "kim@x.org", "kim", "K", "kim@x.org"},
        {"e-mail without at sign", {}, {}, {}, "plain", "plain", "P", "plain"},
        {"e-mail starting with at sign", {}, {}, {}, "@x", "", "", "@x"},
        {"empty user name", {}, {}, std::string(""), "e@x", "", "", ""},
        {"blank names fall through", std::string("  "), std::string("\u3000"), {}, "z@x", "z", "Z", "z@x"},
        {"sharp s upper-cases to two letters", std::string("ßeta"), {}, {}, "b@x", "ßeta", "SS", "b@x"},
        {"accented lower-case letter", std::string("élodie"), std::string("ångström"), {}, "e@x", "élodie ångström",
         "ÉÅ", "e@x"},
        {"Unicode white space splits", std::string("a\u2003b"), {}, {}, "e@x", "a\u2003b", "AB", "e@x"},
    };
    for (const auto& c : cases) {
        // Starts from a new account for each row, so fields of an earlier row can't leak into this
        // one.
        auto u = account(c.email);
        u.firstName = c.first;
        u.lastName = c.last;
        u.username = c.username;
        auto p = PublicProfile::from_user(u);
        EXPECT_EQ(p.displayName, c.display) << c.name;
        EXPECT_EQ(p.initials, c.initials) << c.name;
        EXPECT_EQ(p.loginIdentifier, c.login) << c.name;
    }
}

TEST(AccountViews, PublicProfileJson) {
    auto u = account("a@x");
    // A companyName that is not text is left out of the profile.
    u.metadata = js::object{{"companyName", 5}};
    EXPECT_EQ(json::to_string(js::value_from(PublicProfile::from_user(u))),
              R"({"id":"offline_1_aaaaaaaaaaaa","email":"a@x","displayName":"a","initials":"A","loginIdentifier":"a@x"})");
    // With a user name set, the login identifier changes from the e-mail address to that name.
    u.username = "ann";
    u.firstName = "Ann";
    u.companyId = "org";
    u.metadata = js::object{{"companyName", "Acme"}};
    EXPECT_EQ(json::to_string(js::value_from(PublicProfile::from_user(u))),
              R"({"id":"offline_1_aaaaaaaaaaaa","email":"a@x","username":"ann","firstName":"Ann","companyId":"org",)"
              R"("companyName":"Acme","displayName":"Ann","initials":"A","loginIdentifier":"ann"})");
    // Metadata that is no object has no company name to offer, and asking for one must not throw.
    u.metadata = js::value("Acme");
    EXPECT_FALSE(PublicProfile::from_user(u).companyName);
}

// Returns a copy, so the result outlives a temporary argument. It throws if publicMetadata is
// missing or is not an object, which is why the array case further down reads the value directly.
js::object pub(const js::object& su) { return su.at("publicMetadata").as_object(); }

TEST(SessionUser, BareAccount) {
    // With no metadata at all, each public key gets its default, and the first name comes from the
    // e-mail address.
    auto su = auth::models::session_like_user(account("kim@x.org"));
    EXPECT_EQ(json::to_string(su),
              R"({"id":"offline_1_aaaaaaaaaaaa","firstName":"kim","lastName":"","fullName":"kim","imageUrl":"",)"
              R"("emailAddresses":[{"emailAddress":"kim@x.org"}],"publicMetadata":{"role":"user","companyOwnerId":"",)"
              R"("onCompleteSetup":true,"companyId":"000000000000000000000001","companyName":"Company",)"
              R"("allowedModules":["dashboard"]},"privateMetadata":{}})");
    auto u = account("kim@x.org");
    // The account's own companyId takes the place of the default one.
    u.companyId = "org1";
    EXPECT_EQ(pub(auth::models::session_like_user(u)).at("companyId"), js::value("org1"));
}

TEST(SessionUser, OwnerGetsEveryOwnerModule) {
    auto u = account("o@x");
    // For an owner the stored module list is replaced, not merged: "fees" does not appear in the
    // result.
    u.metadata = js::object{{"role", "owner"}, {"allowedModules", js::array{"fees"}}};
    auto p = pub(auth::models::session_like_user(u));
    EXPECT_EQ(p.at("companyOwnerId"), js::value(u.id));
    EXPECT_EQ(json::to_string(p.at("allowedModules")),
              R"(["dashboard","finance","inventory","procurement","hr","tasks","crm","it","helpdesk","currency",)"
              R"("audit","admin","reports","logs","notifications","payroll","pos","cashier"])");
    // Named as the company's owner with another role: still the owner.
    u.metadata = js::object{{"role", "pending"}, {"companyOwnerId", u.id}};
    // The stored role "pending" is overridden because companyOwnerId equals the account's own id.
    EXPECT_EQ(pub(auth::models::session_like_user(u)).at("role"), "owner");
}

TEST(SessionUser, MetadataKeysKeepTheirPlaces) {
    auto u = account("m@x");
    // Keys already present keep their position and value, even allowedModules as text instead of a
    // list. Missing defaults are appended after them, and imageUrl is also copied to the top
    // level.
    u.metadata = js::object{{"x", 1}, {"onCompleteSetup", false}, {"role", "member"},
                            {"allowedModules", "fees"}, {"imageUrl", "pic.png"}};
    auto su = auth::models::session_like_user(u);
    EXPECT_EQ(su.at("imageUrl"), "pic.png");
    EXPECT_EQ(json::to_string(su.at("publicMetadata")),
              R"({"x":1,"onCompleteSetup":false,"role":"member","allowedModules":"fees","imageUrl":"pic.png",)"
              R"("companyOwnerId":"","companyId":"000000000000000000000001","companyName":"Company"})");
    // Metadata that is no object is passed through without any defaults.
    u.metadata = js::array{1, 2};
    EXPECT_EQ(json::to_string(auth::models::session_like_user(u).at("publicMetadata")), "[1,2]");
}

TEST(SessionUser, NamesAndPendingOrganisation) {
    auto u = account("p@x");
    // A blank first name gives way to the e-mail's local part, whereas a blank last name is kept
    // as stored. The full name is still "p", without trailing spaces.
    u.firstName = "   ";
    u.lastName = "  ";
    // While the role is pending, the pending organisation supplies the company id and name.
    u.metadata = js::object{{"role", "pending"}, {"pendingCompanyId", "org9"}, {"pendingCompanyName", "Nine"}};
    auto su = auth::models::session_like_user(u);
    EXPECT_EQ(su.at("firstName"), "p");
    EXPECT_EQ(su.at("lastName"), "  ");
    EXPECT_EQ(su.at("fullName"), "p");
    EXPECT_EQ(pub(su).at("companyId"), "org9");
    EXPECT_EQ(pub(su).at("companyName"), "Nine");
    u.firstName = "Ann";
    u.lastName = "Lee";
    EXPECT_EQ(auth::models::session_like_user(u).at("fullName"), "Ann Lee");
}

}  // namespace
