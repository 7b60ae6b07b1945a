// The signed-in user's profile: reading it from the account and the user document,
// editing both, and the greeting name.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "access/users.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;

// Runs the profile commands against accounts and user documents that each test plants first. A
// test signs in with sign_in_as, may replace the documents with put_users, calls a command through
// profile, edit or ok, then rereads the disk through stored_users and stored_account. Accounts
// live under secrets_dir and documents under db_dir, so one edit has two places to check, and "u1"
// is the id that ties them together.
class Profile : public testing_support::AppFixture {
protected:
    // Stores `u` beside the accounts already there and signs it in.
    void sign_in_as(const OfflineUser& u) {
        // A list that can't be loaded counts as empty, so the save below then writes a list
        // holding just `u`. The ASSERTs leave this helper but not the calling test, which runs on
        // after the failure is recorded.
        auto all = auth::users::load_users(app_.secrets_dir()).value_or(std::vector<OfflineUser>{});
        all.push_back(u);
        ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), all));
        ASSERT_TRUE(auth::session::start_session(app_.secrets_dir(), session_, u));
    }
    // Builds account u1 with fixed defaults, then lets keys of `extra_json` override them. A key
    // that is present but null clears the field, while an absent key keeps the default:
    // {"companyId":null} gives no company, {} gives "org1". The text must parse to a JSON object,
    // and the name and company values must be strings or null, since as_object and as_string throw
    // otherwise.
    static OfflineUser account(const char* extra_json = "{}") {
        OfflineUser u;
        u.id = "u1";
        u.email = "ann@x";
        u.passwordHash = "h";
        u.companyId = "org1";
        auto extra = js::parse(extra_json).as_object();
        auto text = [&](const char* k) -> std::optional<std::string> {
            if (auto* v = extra.if_contains(k)) {
                if (v->is_null()) return std::nullopt;
                return std::string(v->as_string());
            }
            return std::nullopt;
        };
        if (extra.contains("firstName")) u.firstName = text("firstName");
        if (extra.contains("lastName")) u.lastName = text("lastName");
        if (extra.contains("username")) u.username = text("username");
        if (extra.contains("companyId")) u.companyId = text("companyId");
        // Taken over as it stands, whatever its JSON kind, so a test can plant metadata that is
        // not an object, such as [1,2].
        if (auto* m = extra.if_contains("metadata")) u.metadata = *m;
        return u;
    }
    // A failed read also comes back as an empty array, so an empty result alone doesn't tell a
    // missing collection from an empty one.
    js::array stored_users() {
        return db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "users").value_or(js::array{});
    }
    // Replaces the whole collection, including documents that earlier steps created. `docs` must
    // be a JSON array.
    void put_users(const char* docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "users", js::parse(docs).as_array()));
    }
    // Loads from disk on each call, so it shows what was saved and not what the session holds. An
    // unknown id marks the test as failed but still returns an empty account, so the caller goes
    // on.
    OfflineUser stored_account(std::string_view id = "u1") {
        for (auto& a : auth::users::load_users(app_.secrets_dir()).value_or(std::vector<OfflineUser>{}))
            if (a.id == id) return a;
        ADD_FAILURE() << "no account " << id;
        return {};
    }
    // The reply is compared as text, which pins key order and left-out keys as well as values.
    std::string profile() { return json::to_string(ok("user_profile_get_current_cmd")); }
    // Wraps the fields under "input", as the command expects. A refusal such as a taken user name
    // still passes through ok() and shows up as "success":false in the text; arguments of the
    // wrong shape need rejected() instead.
    std::string edit(js::value input) {
        return json::to_string(ok("user_profile_update_current_cmd", js::object{{"input", std::move(input)}}));
    }
};

// Pins which source wins for each field. Names come from the account first and then from the
// document, but the e-mail goes the other way: "doc@x" replaces the account's "ann@x".
TEST_F(Profile, ReadSources) {
    struct Case {
        const char* name;
        const char* account;  // extra account keys
        const char* users;    // the users collection
        const char* profile;  // the answer's data
    };
    // In the third case the document's own phone " 123 " beats the "999" in its metadata, and the
    // lastName 5, not being a string, reads as "". In the fourth, imageUrl comes from the
    // account's metadata ("acct-img") ahead of the document's, while the phone comes from the
    // document's metadata ("555"). An empty firstName or lastName still appears in the answer,
    // whereas a blank username or phone drops its key.
    const Case cases[] = {
        {"account alone", "{}", "[]", R"({"id":"u1","email":"ann@x","firstName":"","lastName":"","companyId":"org1"})"},
        {"the account's names win, trimmed, even when blank",
         R"({"firstName":"  ","lastName":" Lee ","username":" ann "})",
         R"([{"id":"u1","firstName":"Bea","lastName":"Bo","username":"bea"}])",
         R"({"id":"u1","email":"ann@x","firstName":"","lastName":"Lee","username":"ann","companyId":"org1"})"},
        {"the document fills in",
         "{}",
         R"([{"id":"u1","email":"doc@x","firstName":" Bea ","lastName":5,"username":"bea","phone":" 123 ","role":"admin",
              "imageUrl":"top-level is never read","metadata":{"phone":"999","imageUrl":"img","companyName":"Doc Co"}}])",
         R"({"id":"u1","email":"doc@x","firstName":"Bea","lastName":"","username":"bea","phone":"123","imageUrl":"img","role":"admin","companyId":"org1","companyName":"Doc Co"})"},
        {"document metadata, account metadata",
         R"({"metadata":{"phone":"acct phone is never read","imageUrl":"acct-img","role":"user","companyName":"Acct Co"}})",
         R"([{"id":"u1","metadata":{"phone":"555","username":"meta-user","imageUrl":"doc-img"}}])",
         R"({"id":"u1","email":"ann@x","firstName":"","lastName":"","username":"meta-user","phone":"555","imageUrl":"acct-img","role":"user","companyId":"org1","companyName":"Acct Co"})"},
        {"the user document: clerkId or id, first in order",
         "{}",
         R"([{"id":"other","clerkId":"x","phone":"1"},{"id":"u1","phone":"2"},{"clerkId":"u1","phone":"3"}])",
         R"({"id":"u1","email":"ann@x","firstName":"","lastName":"","phone":"2","companyId":"org1"})"},
        {"blank values are left out", "{}", R"([{"id":"u1","phone":"  ","username":" "}])",
         R"({"id":"u1","email":"ann@x","firstName":"","lastName":"","companyId":"org1"})"},
        {"no organisation: the placeholder is shown", R"({"companyId":null})", "[]",
         R"({"id":"u1","email":"ann@x","firstName":"","lastName":"","companyId":"000000000000000000000001"})"},
    };
    for (const auto& c : cases) {
        // sign_in_as appends, so without this reset a second u1 would join the first and the
        // account of an earlier case could be the one found.
        ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), {}));
        sign_in_as(account(c.account));
        put_users(c.users);
        EXPECT_EQ(profile(), std::string(R"({"success":true,"data":)") + c.profile + "}") << c.name;
    }
}

// The edit carries both required names, so its refusal comes from the missing session and not from
// its arguments. The display name answers with the fallback "User" where the other two report an
// error.
TEST_F(Profile, NotSignedIn) {
    EXPECT_EQ(profile(), R"({"success":false,"error":"Not signed in"})");
    EXPECT_EQ(edit(js::object{{"firstName", "A"}, {"lastName", "B"}}), R"({"success":false,"error":"Not signed in"})");
    EXPECT_EQ(ok("user_profile_get_display_name_cmd"), "User");
    EXPECT_TRUE(stored_users().empty());
}

TEST_F(Profile, EditRefusals) {
    auto owner = testing_support::register_owner(app_, session_, "boss@x");
    // Other accounts: one with a user name, one known by e-mail only.
    ASSERT_TRUE(auth::users::register_user(app_.secrets_dir(), "Ann.Lee@x", "pw", std::string("Annie"), {}, {}, {}));
    // Has to follow register_owner, which works on the same session; from here on the edits are
    // made by u1.
    sign_in_as(account(R"({"username":"mine"})"));
    // Replaces the documents, and none of these carries an e-mail, so the refusals of "ann.lee@X"
    // and "BOSS@x" below can come from the accounts alone. "TakenName" is the reverse: it stands
    // in a document and in none of the accounts.
    put_users(R"([{"id":"u1","username":"mine"},{"clerkId":"u9","username":"TakenName"},{"id":"u8","metadata":{"username":"meta-only"}}])");
    // Taken once the setup is complete, so that each refused edit can be compared with it.
    const auto users_before = stored_users();
    struct Case {
        js::object input;
        const char* error;
    };
    const Case cases[] = {
        {{{"firstName", "   "}, {"lastName", "Lee"}}, "First name is required"},
        {{{"firstName", "Ann"}, {"lastName", ""}, {"username", " takenname "}}, "Username is already taken"},
        // Sign-in goes by user name or e-mail, whatever the letter case.
        {{{"firstName", "Ann"}, {"lastName", ""}, {"username", "ANNIE"}}, "Username is already taken"},
        {{{"firstName", "Ann"}, {"lastName", ""}, {"username", "ann.lee@X"}}, "Username is already taken"},
        {{{"firstName", "Ann"}, {"lastName", ""}, {"username", "BOSS@x"}}, "Username is already taken"},
    };
    // Each refusal must leave both stores untouched, which is why the documents and the account
    // are checked after every edit. " takenname " is refused against "TakenName", so neither the
    // spaces nor the letter case make it a different name.
    for (const auto& c : cases) {
        EXPECT_EQ(edit(c.input), std::string(R"({"success":false,"error":")") + c.error + "\"}") << c.error;
        EXPECT_EQ(stored_users(), users_before) << c.error;
        EXPECT_EQ(stored_account().username, "mine");
    }
    // A name held only inside some document's metadata is free, and so is one's own in
    // other letter case.
    EXPECT_EQ(ok("user_profile_update_current_cmd",
                 js::object{{"input", js::object{{"firstName", "Ann"}, {"lastName", ""}, {"username", "meta-only"}}}})
                  .at("success"),
              true);
    // Depends on the edit just before it having given u1 the name "meta-only". The answer shows
    // the new spelling, so a change of case alone is taken over and not treated as no change.
    EXPECT_EQ(ok("user_profile_update_current_cmd",
                 js::object{{"input", js::object{{"firstName", "Ann"}, {"lastName", ""}, {"username", "META-ONLY"}}}})
                  .at("data")
                  .at("username"),
              "META-ONLY");
    (void)owner;
}

// Follows one account through successive edits; each step builds on what the one before it stored,
// so their order matters.
TEST_F(Profile, EditWritesTheDocumentAndTheAccount) {
    sign_in_as(account(R"({"metadata":{"role":"teacher","companyName":"Hill"}})"));
    // First edit: no user document yet, one is appended.
    EXPECT_EQ(edit(js::object{{"firstName", "  Ann "}, {"lastName", "   "}, {"phone", " 0771 "}, {"imageUrl", nullptr}}),
              R"({"success":true,"data":{"id":"u1","email":"ann@x","firstName":"Ann","lastName":"","phone":"0771",)"
              R"("role":"teacher","companyId":"org1","companyName":"Hill"}})");
    auto users = stored_users();
    ASSERT_EQ(users.size(), 1u);
    // A copy, because `users` is read anew after the second edit and `first` is still needed there
    // to compare _id and createdAt.
    const auto first = users[0].as_object();
    std::vector<std::string> keys;
    for (const auto& kv : first) keys.emplace_back(kv.key());
    // Boost.JSON objects keep insertion order, so this fixes the layout of a new document too.
    // imageUrl was sent as null and gets no key.
    EXPECT_EQ(keys, (std::vector<std::string>{"_id", "clerkId", "id", "email", "firstName", "lastName", "fullName",
                                              "username", "phone", "role", "metadata", "orgId", "createdAt",
                                              "updatedAt"}));
    // An unset user name is stored as an explicit null, though the answer above leaves the key
    // out.
    EXPECT_TRUE(first.at("username").is_null());
    // The blank last name adds no trailing space.
    EXPECT_EQ(first.at("fullName"), "Ann");
    // The account's metadata is carried into the document with the phone added at its end; the
    // account itself gets the same object, as checked below.
    EXPECT_EQ(json::to_string(first.at("metadata")), R"({"role":"teacher","companyName":"Hill","phone":"0771"})");
    EXPECT_EQ(first.at("orgId"), "org1");
    auto a = stored_account();
    EXPECT_EQ(a.firstName, "Ann");
    // An empty last name is stored as a set, empty string. An unset optional would not compare
    // equal to "", so this differs from the user name below.
    EXPECT_EQ(a.lastName, "");
    EXPECT_FALSE(a.username);
    EXPECT_EQ(json::to_string(*a.metadata), R"({"role":"teacher","companyName":"Hill","phone":"0771"})");

    // Second edit: found by clerkId and changed in place; an empty phone keeps the stored one.
    auto users2 = stored_users();
    // Plants a role that disagrees with the account's metadata; the edit must put "teacher" back.
    // The unknown key "note" must survive, which shows that the document is updated and not
    // rebuilt.
    users2[0].as_object()["role"] = "admin";
    users2[0].as_object()["note"] = "kept";
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "users", users2));
    // The array form is positional: firstName, lastName, username, phone, imageUrl. The answer
    // leaves out the blank phone even though "0771" stays stored, so the reply to an edit can
    // differ from the next read.
    EXPECT_EQ(edit(js::array{"Ann", "Lee", " Annie ", " ", "pic.png"}),
              R"({"success":true,"data":{"id":"u1","email":"ann@x","firstName":"Ann","lastName":"Lee","username":"Annie",)"
              R"("imageUrl":"pic.png","role":"teacher","companyId":"org1","companyName":"Hill"}})");
    users = stored_users();
    ASSERT_EQ(users.size(), 1u);
    const auto second = users[0].as_object();
    EXPECT_EQ(second.at("_id"), first.at("_id"));
    EXPECT_EQ(second.at("createdAt"), first.at("createdAt"));
    EXPECT_EQ(second.at("phone"), "0771");
    EXPECT_EQ(second.at("username"), "Annie");
    EXPECT_EQ(second.at("fullName"), "Ann Lee");
    EXPECT_EQ(second.at("role"), "teacher");
    EXPECT_EQ(second.at("note"), "kept");
    // Existing metadata keys keep their place and the new ones go to the end, imageUrl before
    // username.
    EXPECT_EQ(json::to_string(second.at("metadata")),
              R"({"role":"teacher","companyName":"Hill","phone":"0771","imageUrl":"pic.png","username":"Annie"})");
    a = stored_account();
    EXPECT_EQ(a.username, "Annie");
    EXPECT_EQ(a.lastName, "Lee");
    // The next read shows the phone again.
    EXPECT_EQ(profile(),
              R"({"success":true,"data":{"id":"u1","email":"ann@x","firstName":"Ann","lastName":"Lee","username":"Annie",)"
              R"("phone":"0771","imageUrl":"pic.png","role":"teacher","companyId":"org1","companyName":"Hill"}})");
    // The user document's e-mail follows the account.
    users2 = stored_users();
    // Puts a foreign address into the document so that the next edit has something to overwrite
    // with the account's "ann@x".
    users2[0].as_object()["email"] = "typed@elsewhere";
    ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "users", users2));
    edit(js::object{{"firstName", "Ann"}, {"lastName", "Lee"}});
    EXPECT_EQ(stored_users()[0].at("email"), "ann@x");
}

// With an array as metadata there is no role to read from the account, so the edit stores "user"
// over the document's "admin". The array goes into the document unchanged, and the phone is not
// merged into it.
TEST_F(Profile, RoleAndMetadataOfOtherKinds) {
    sign_in_as(account(R"({"metadata":[1,2]})"));
    put_users(R"([{"id":"u1","role":"admin","orgId":"org1"}])");
    auto r = edit(js::object{{"firstName", "Ann"}, {"lastName", "Lee"}, {"phone", "1"}});
    EXPECT_NE(r.find(R"("role":"user")"), std::string::npos) << r;
    EXPECT_EQ(stored_users()[0].at("role"), "user");
    EXPECT_EQ(json::to_string(stored_users()[0].at("metadata")), "[1,2]");
    EXPECT_EQ(json::to_string(*stored_account().metadata), "[1,2]");
}

// The placeholder id belongs to the answer alone. A new document gets no orgId key, a document
// whose orgId is null keeps the null, and the account's companyId stays unset.
TEST_F(Profile, ThePlaceholderOrganisationIsNeverStored) {
    sign_in_as(account(R"({"companyId":null})"));
    auto r = edit(js::object{{"firstName", "Ann"}, {"lastName", "Lee"}});
    EXPECT_NE(r.find(R"("companyId":"000000000000000000000001")"), std::string::npos) << r;
    EXPECT_FALSE(stored_users()[0].as_object().contains("orgId"));
    // Replaces the document that the first edit made, so the second edit meets an orgId that is
    // present but null.
    put_users(R"([{"id":"u1","orgId":null}])");
    edit(js::object{{"firstName", "Ann"}, {"lastName", "Lee"}});
    EXPECT_TRUE(stored_users()[0].at("orgId").is_null());
    EXPECT_FALSE(stored_account().companyId);
}

TEST_F(Profile, AFailedAccountUpdateIsReported) {
    sign_in_as(account());
    // Comes after sign_in_as, which must still write to this directory. The named object lives
    // until the test ends, so it covers the edit below.
    testing_support::Unwritable lock(app_.secrets_dir());
    if (!lock.ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
    // Calls the command directly because the fields are checked one by one: the error must not be
    // empty, but its wording is left open.
    auto r = ok("user_profile_update_current_cmd", js::object{{"input", js::object{{"firstName", "Ann"}, {"lastName", "Lee"}}}});
    EXPECT_EQ(r.at("success"), false);
    EXPECT_FALSE(r.at("error").as_string().empty());
}

TEST_F(Profile, UnreadableUserDocuments) {
    sign_in_as(account(R"({"firstName":"Ann"})"));
    const auto file = app_.db_dir() / db::collections::collection_file("users");
    // A directory at the path where the collection file belongs makes reading fail with an error,
    // which is not the same as a missing file that would count as no documents.
    std::filesystem::create_directories(file);
    // Both commands run, in this order, before the first check, since the list is built ahead of
    // the loop.
    for (auto r : {ok("user_profile_get_current_cmd"),
                   ok("user_profile_update_current_cmd", js::object{{"input", js::object{{"firstName", "Bo"}, {"lastName", ""}}}})}) {
        EXPECT_EQ(r.at("success"), false);
        EXPECT_EQ(r.at("error"), js::value("read \"" + file.string() + "\": Is a directory"));
    }
    // Still "Ann" and not "Bo": the edit fails on the documents before it saves the account.
    EXPECT_EQ(stored_account().firstName, "Ann");  // nothing written
    // The account does hold a first name, yet a failed read gives the fallback and not "Ann".
    EXPECT_EQ(ok("user_profile_get_display_name_cmd"), "User");
}

// Arguments of the wrong shape are rejected as a command error, not answered with "success":false.
// An object may leave out the optional fields, but an array must have five elements, with null in
// the optional places: four are refused, while the same list with one more null is accepted.
TEST_F(Profile, InputForms) {
    sign_in_as(account());
    const std::string prefix = "invalid args `input` for command `user_profile_update_current_cmd`: ";
    const std::pair<js::value, std::string> bad[] = {
        {js::object{{"firstName", "Ann"}}, prefix + "missing field `lastName`"},
        {js::object{{"firstName", nullptr}, {"lastName", "Lee"}}, prefix + "invalid type: null, expected a string"},
        {js::object{{"firstName", "Ann"}, {"lastName", "Lee"}, {"phone", 5}}, prefix + "invalid type: integer `5`, expected a string"},
        {js::array{"Ann", "Lee", nullptr, nullptr}, prefix + "invalid length 4, expected struct with 5 elements"},
        {js::value("Ann"), prefix + "invalid type: string \"Ann\", expected a map"},
    };
    for (const auto& [input, error] : bad)
        EXPECT_EQ(rejected("user_profile_update_current_cmd", js::object{{"input", input}}), error);
    // Checked before the accepted edit below, which does store a document.
    EXPECT_TRUE(stored_users().empty());
    EXPECT_EQ(ok("user_profile_update_current_cmd",
                 js::object{{"input", js::array{"Ann", "Lee", nullptr, nullptr, nullptr}}})
                  .at("success"),
              true);
}

TEST_F(Profile, SignInKeepsWhatTheLastEditStored) {
    auto owner = testing_support::register_owner(app_, session_, "boss@x", "Hill", "pw-secret");
    // Sets values that must outlive the full rewrite at the next sign-in. The name is stored as
    // "bossy" and later used as "BOSSY", so sign-in has to ignore letter case.
    edit(js::object{{"firstName", "Bo"}, {"lastName", "Boss"}, {"username", "bossy"}, {"phone", "42"}, {"imageUrl", "me.png"}});
    testing_support::sign_in(app_, session_, "boss@x", "pw-secret");  // rewrites the user document whole
    auto r = ok("user_profile_get_current_cmd").at("data").as_object();
    EXPECT_EQ(r.at("phone"), "42");
    EXPECT_EQ(r.at("imageUrl"), "me.png");
    EXPECT_EQ(r.at("username"), "bossy");
    // Neither the edit nor the new sign-in may turn the owner into the default "user".
    EXPECT_EQ(r.at("role"), "owner");
    EXPECT_EQ(r.at("companyId"), js::value(owner.companyId));
    // And the new user name signs in.
    testing_support::sign_in(app_, session_, "BOSSY", "pw-secret");
}

// Walks down the fallbacks: full name, user name from the account, user name from the document,
// then the part of the e-mail before the "@". So "ann@x" gives "ann", and a last name alone gives
// "Lee" with no leading space. The document's "@doc" wins over the account's e-mail and has
// nothing before the "@", which gives an empty name and not "User".
TEST_F(Profile, DisplayName) {
    struct Case {
        const char* account;
        const char* users;
        const char* name;
    };
    const Case cases[] = {
        {R"({"firstName":" Ann ","lastName":"Lee"})", "[]", "Ann Lee"},
        {R"({"lastName":"Lee"})", "[]", "Lee"},
        {R"({"username":"annie"})", "[]", "annie"},
        {"{}", R"([{"id":"u1","username":"doc-name"}])", "doc-name"},
        {"{}", "[]", "ann"},
        {"{}", R"([{"id":"u1","email":"@doc"}])", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), {}));
        sign_in_as(account(c.account));
        put_users(c.users);
        // These cases carry no title, so a failure prints the two inputs to tell which one it was.
        EXPECT_EQ(ok("user_profile_get_display_name_cmd"), c.name) << c.account << c.users;
    }
}

}  // namespace
