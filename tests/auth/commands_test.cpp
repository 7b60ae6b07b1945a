// The account commands, called the way the pages call them.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "access/session.hpp"
#include "access/users.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace js = boost::json;
using testing_support::read_file;
using testing_support::write_file;

// Milliseconds since the Unix epoch, the unit in which session timestamps and requestedAt are
// kept, so the tests can compare with them or shift them directly.
int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Commands run through ok() and rejected(), while the helpers here read and write the stored files
// directly. A test can therefore compare what a command answered with what it left on disk.
class AuthCommands : public testing_support::AppFixture {
protected:
    // A failed read is recorded as a test failure and yields an empty array, so the caller goes
    // on. Tests that index into the result should check its size first.
    js::array collection(std::string_view name) {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, name);
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    // ASSERT_TRUE leaves only this helper, which is why it returns void; after a failed write the
    // calling test still continues, with the failure recorded.
    void put_collection(std::string_view name, js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, name, std::move(docs)));
    }
    std::vector<OfflineUser> accounts() {
        auto r = auth::users::load_users(app_.secrets_dir());
        EXPECT_TRUE(r) << r.error();
        return r.value_or(std::vector<OfflineUser>{});
    }
    // The password has nine characters and so passes the length rule. A refusal of these arguments
    // then comes from the e-mail or the company name that the test chose.
    js::object owner_args(std::string_view email, std::string_view company) {
        return {{"email", email}, {"password", "pw-secret"}, {"companyName", company}};
    }
    // Tests look at this file as well as at the command's answer, because the session is held both
    // in memory and on disk and the two can differ.
    fs::path session_file() const { return app_.secrets_dir() / "session.json"; }
};

TEST_F(AuthCommands, OwnerRegistration) {
    // Padding and capitals are put in on purpose. E-mail and user name come back trimmed and in
    // lower case, while the company name is only trimmed and keeps its capitals. A null lastName
    // is accepted.
    auto r = ok("auth_register_owner", js::object{{"email", "  Boss@Example.COM "},
                                                  {"password", "secret-pw"},
                                                  {"username", " TheBoss "},
                                                  {"firstName", "Ann"},
                                                  {"lastName", nullptr},
                                                  {"companyName", "  Hill School  "}});
    const auto& user = r.at("user").as_object();
    EXPECT_FALSE(user.contains("passwordHash"));
    EXPECT_EQ(user.at("email"), "boss@example.com");
    EXPECT_EQ(user.at("username"), "theboss");
    // Both ids are generated anew on each run, so they are taken from the answer and every later
    // check compares the stored documents with them.
    const std::string id(user.at("id").as_string());
    const std::string org(user.at("companyId").as_string());
    // regex_match has to cover the whole string, so this demands exactly 24 lower-case hex digits.
    EXPECT_TRUE(std::regex_match(org, std::regex("[0-9a-f]{24}")));
    // Comparing the serialised text fixes the order of the members as well as their values; adding
    // or moving a metadata key makes this fail.
    EXPECT_EQ(json::to_string(user.at("metadata")),
              R"({"role":"owner","companyOwnerId":")" + id + R"(","onCompleteSetup":true,"companyId":")" + org +
                  R"(","companyName":"Hill School"})");
    const auto& pub = r.at("sessionUser").at("publicMetadata").as_object();
    EXPECT_EQ(pub.at("role"), "owner");
    EXPECT_EQ(pub.at("companyId"), js::value(org));

    // The organisation document is written by the same command. Its _id is the user's companyId
    // and its ownerId is the user's id, so the two records point at each other.
    auto orgs = collection("orgs");
    ASSERT_EQ(orgs.size(), 1u);
    const auto& o = orgs[0].as_object();
    EXPECT_EQ(o.at("_id"), js::value(org));
    EXPECT_EQ(o.at("name"), "Hill School");
    EXPECT_EQ(o.at("email"), "boss@example.com");
    EXPECT_EQ(o.at("ownerId"), js::value(id));
    // The pattern wants a literal .000 before the Z, so the creation time is stored in whole
    // seconds even though the text has a place for milliseconds.
    EXPECT_TRUE(std::regex_match(std::string(o.at("createdAt").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));

    // The mirrored user names its organisation orgId, where the account itself says companyId.
    auto users = collection("users");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].at("orgId"), js::value(org));
    EXPECT_EQ(users[0].at("role"), "owner");

    // Signed in at once.
    EXPECT_EQ(ok("auth_get_current_user").at("user").at("id"), js::value(id));

    // The same e-mail again: refused, and no second organisation.
    EXPECT_EQ(rejected("auth_register_owner", owner_args("BOSS@example.com", "Other")), "User already exists");
    EXPECT_EQ(collection("orgs").size(), 1u);
}

TEST_F(AuthCommands, OwnerRegistrationNeedsACompanyName) {
    // The last value is an ideographic space followed by a tab, so blank means Unicode white space
    // and not just the ASCII space.
    for (const char* blank : {"", "   ", "\u3000\t"}) {
        EXPECT_EQ(rejected("auth_register_owner", owner_args("x@y", blank)), "Company name is required");
    }
    // The refusals must come before anything is stored: neither an account nor an organisation may
    // remain from the three attempts.
    EXPECT_EQ(ok("auth_has_users"), false);
    EXPECT_TRUE(collection("orgs").empty());
    // A missing key is a different refusal from a blank value. Only the name of the key is looked
    // for, so the rest of the wording may change.
    EXPECT_NE(rejected("auth_register_owner", js::object{{"email", "x@y"}, {"password", "pw-secret"}}).find("companyName"),
              std::string::npos);
}

TEST_F(AuthCommands, JoinRegistration) {
    auto owner = testing_support::register_owner(app_, session_);
    // Each case gives the name parts and the userName expected in the join request: both parts
    // joined by a space, a single part trimmed, or the e-mail when neither is given. For example,
    // null and "  Lee " give "Lee".
    struct Case {
        const char* email;
        js::value first, last;
        const char* userName;
    };
    const Case cases[] = {
        {"nonames@x", nullptr, nullptr, "nonames@x"},
        {"both@x", "Ann", "Lee", "Ann Lee"},
        {"first@x", "Ann", nullptr, "Ann"},
        {"last@x", nullptr, "  Lee ", "Lee"},
    };
    for (const auto& c : cases) {
        // Read before the command runs, so it is a lower bound for the requestedAt that the
        // command stamps.
        const int64_t before = now();
        auto r = ok("auth_register_join", js::object{{"email", c.email},
                                                     {"password", "pw-secret"},
                                                     {"firstName", c.first},
                                                     {"lastName", c.last},
                                                     {"companyId", owner.companyId},
                                                     {"companyName", "Test School"},
                                                     {"ownerId", owner.id}});
        const auto& user = r.at("user").as_object();
        // A pending account has no companyId of its own. The company it asks for appears only in
        // the metadata, as pendingCompanyId and pendingCompanyName.
        EXPECT_FALSE(user.contains("companyId"));
        EXPECT_EQ(json::to_string(user.at("metadata")),
                  R"({"role":"pending","onCompleteSetup":false,"pendingCompanyId":")" + owner.companyId +
                      R"(","pendingCompanyName":"Test School"})");
        // The session user differs from the account here: its public metadata shows the requested
        // company under companyId.
        EXPECT_EQ(r.at("sessionUser").at("publicMetadata").at("companyId"), js::value(owner.companyId));
        // New requests are appended, so after reading the collection again the last element
        // belongs to this round. The emptiness check has to stop the test first, because back()
        // needs an element.
        auto requests = collection("join_requests");
        ASSERT_FALSE(requests.empty());
        const auto& q = requests.back().as_object();
        // The keys are collected in stored order, so the comparison covers their sequence as well
        // as the set; a new field in the request must be added to this list.
        std::vector<std::string> keys;
        for (const auto& kv : q) keys.emplace_back(kv.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"_id", "companyId", "userId", "userEmail", "userName", "companyName",
                                                  "ownerId", "status", "requestedAt", "createdAt"}));
        EXPECT_EQ(q.at("userId"), user.at("id"));
        EXPECT_EQ(q.at("userName"), c.userName) << c.email;
        EXPECT_EQ(q.at("status"), "pending");
        // The type is asserted before as_int64(), which throws if the value is of another kind.
        ASSERT_TRUE(q.at("requestedAt").is_int64());
        const int64_t at = q.at("requestedAt").as_int64();
        EXPECT_GE(at, before);
        // Both times come from one clock reading: createdAt is the ISO text of exactly the
        // millisecond value in requestedAt.
        EXPECT_EQ(q.at("createdAt"), js::value(store_util::ms_to_iso(at)));
        // The member is signed in, and mirrored as pending without an organisation.
        EXPECT_EQ(ok("auth_get_current_user").at("user").at("id"), user.at("id"));
        auto users = collection("users");
        EXPECT_TRUE(users.back().at("orgId").is_null());
        EXPECT_EQ(users.back().at("role"), "pending");
    }
    // Four registrations leave four requests, so no round replaced the request of an earlier one.
    EXPECT_EQ(collection("join_requests").size(), std::size(cases));
}

TEST_F(AuthCommands, JoinWithoutOrNamingThePlaceholderOrganisation) {
    // The two company ids have lengths 0 and 24, which makes the addresses j0@x and j24@x. They
    // must differ, because the account of the first round is still there in the second.
    for (const char* company : {"", "000000000000000000000001"}) {
        auto email = std::string("j") + std::to_string(std::strlen(company)) + "@x";
        auto r = ok("auth_register_join", js::object{{"email", email},
                                                     {"password", "pw-secret"},
                                                     {"companyId", company},
                                                     {"companyName", "?"},
                                                     {"ownerId", ""}});
        // Both inputs end up as the empty string, in the account's metadata and in the join
        // request, and the empty ownerId does not stop the registration.
        EXPECT_EQ(r.at("user").at("metadata").at("pendingCompanyId"), "") << company;
        EXPECT_EQ(collection("join_requests").back().at("companyId"), "") << company;
    }
    // The raw text of the account file is searched, so the placeholder id would be found under
    // whatever key it had been stored.
    EXPECT_EQ(read_file(app_.secrets_dir() / "offline-users.json").find("000000000000000000000001"),
              std::string::npos);
}

TEST_F(AuthCommands, SignInByEmailOrUserNameInAnyCase) {
    ok("auth_register_owner", js::object{{"email", "Ann@School.Test"},
                                         {"password", "secret-pw"},
                                         {"username", "AnnL"},
                                         {"companyName", "S"}});
    // Registration has already signed the owner in, so the id can be read without a login.
    const std::string id(ok("auth_get_current_user").at("user").at("id").as_string());
    for (const char* identifier : {"ann@school.test", "  ANN@SCHOOL.TEST\t", "annl", "ANNL", " AnnL "}) {
        // Signing out first matters: otherwise the current user checked below could still be the
        // one from the previous round.
        ASSERT_TRUE(ok("auth_logout").is_null());
        auto r = ok("auth_login", js::object{{"identifier", identifier}, {"password", "secret-pw"}});
        EXPECT_EQ(r.at("user").at("id"), js::value(id)) << identifier;
        EXPECT_FALSE(r.at("user").as_object().contains("passwordHash"));
        EXPECT_EQ(ok("auth_get_current_user").at("user").at("id"), js::value(id));
    }
}

// A new password has at least 8 characters; an account made before the rule signs in with
// the shorter one it has.
TEST_F(AuthCommands, NewPasswordsHaveAtLeastEightCharacters) {
    const std::string message = "Password must be at least 8 characters";
    // The last value is seven times é, which is 7 characters but 14 bytes in UTF-8. A check that
    // counted bytes would let it through, so the length has to be counted in characters.
    for (const char* weak : {"", "seven77", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}) {
        // Names the password in every failure message of this round, for both commands.
        SCOPED_TRACE(weak);
        EXPECT_EQ(rejected("auth_register_owner", js::object{{"email", "o@x"}, {"password", weak}, {"companyName", "S"}}),
                  message);
        EXPECT_EQ(rejected("auth_register_join", js::object{{"email", "j@x"}, {"password", weak},
                                                             {"companyName", "S"}, {"companyId", "65a1b2c3d4e5f60718290002"},
                                                             {"ownerId", "someone"}}),
                  message);
    }
    // Six refusals, three for each command, must leave no account behind.
    EXPECT_TRUE(accounts().empty());
    EXPECT_EQ(ok("auth_has_users"), false);

    // Exactly eight characters, the shortest password that is accepted.
    ok("auth_register_owner", js::object{{"email", "o@x"}, {"password", "eight888"}, {"companyName", "S"}});
    ok("auth_logout");
    // Calling register_user directly goes past the command, where the length rule is applied, and
    // so creates an account with a two-character password. The login below must not apply the rule
    // again.
    ASSERT_TRUE(auth::users::register_user(app_.secrets_dir(), "old@x", "pw", std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt));
    EXPECT_EQ(ok("auth_login", js::object{{"identifier", "old@x"}, {"password", "pw"}}).at("user").at("email"), "old@x");
}

TEST_F(AuthCommands, WrongCredentialsLookAlikeAndKeepTheSession) {
    auto owner = testing_support::register_owner(app_, session_, "o@x", "S", "secret-pw");
    // Kept as text because the file holds a timestamp; a session written anew would show up as a
    // difference even for the same user.
    const std::string session_before = read_file(session_file());
    // A wrong password, one with a trailing space, an empty one and an unknown account all get the
    // same message, so the answer does not tell whether the account exists. The second pair also
    // shows that passwords, unlike identifiers, are not trimmed.
    for (auto [identifier, password] : std::vector<std::pair<const char*, const char*>>{
             {"o@x", "wrong"}, {"o@x", "secret-pw "}, {"o@x", ""}, {"nobody@x", "secret-pw"}}) {
        EXPECT_EQ(rejected("auth_login", js::object{{"identifier", identifier}, {"password", password}}),
                  "Invalid email/username or password");
    }
    EXPECT_EQ(ok("auth_get_current_user").at("user").at("id"), js::value(owner.id));
    // A failed login neither removes the existing session file nor rewrites it.
    EXPECT_EQ(read_file(session_file()), session_before);
}

TEST_F(AuthCommands, NoAccountFileYet) {
    // With no account file the login fails like any other unknown account and does not report a
    // read error.
    EXPECT_EQ(rejected("auth_login", js::object{{"identifier", "a@b"}, {"password", "x"}}),
              "Invalid email/username or password");
    EXPECT_EQ(ok("auth_has_users"), false);
    EXPECT_EQ(json::to_string(ok("auth_list_public_profiles")), "[]");
    // Having nobody signed in is an ordinary answer, null, and not a rejection.
    EXPECT_TRUE(ok("auth_get_current_user").is_null());
    EXPECT_TRUE(ok("auth_logout").is_null()) << "nobody signed in, no file";
}

TEST_F(AuthCommands, SignOut) {
    testing_support::register_owner(app_, session_);
    ASSERT_TRUE(fs::exists(session_file()));
    EXPECT_TRUE(ok("auth_logout").is_null());
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_TRUE(ok("auth_get_current_user").is_null());
    // Signing out a second time, when the file is already gone, succeeds in the same way.
    EXPECT_TRUE(ok("auth_logout").is_null());
    EXPECT_EQ(ok("auth_has_users"), true) << "signing out keeps the account";
}

TEST_F(AuthCommands, SecondSignInReplacesTheFirst) {
    auto owner = testing_support::register_owner(app_, session_, "a@x", "A");
    // Registering signs the new owner in, so b@x is the current user at this point and the sign-in
    // below really changes the session.
    auto other = testing_support::register_owner(app_, session_, "b@x", "B");
    testing_support::sign_in(app_, session_, "a@x", owner.password);
    EXPECT_EQ(ok("auth_get_current_user").at("user").at("id"), js::value(owner.id));
    // There is one session file for all accounts. The search for both ids shows that it was
    // overwritten and holds nothing of the earlier user.
    EXPECT_NE(read_file(session_file()).find(owner.id), std::string::npos);
    EXPECT_EQ(read_file(session_file()).find(other.id), std::string::npos);
}

TEST_F(AuthCommands, PublicProfiles) {
    // No user name is given, so the display name is built from the first and last name, the
    // initials are their first letters in upper case, and the login identifier falls back to the
    // e-mail.
    ok("auth_register_owner", js::object{{"email", "ann@x"},
                                         {"password", "pw-secret"},
                                         {"firstName", "ann"},
                                         {"lastName", "lee"},
                                         {"companyName", "Hill"}});
    // The user name is stored in lower case and then serves as both display name and login
    // identifier; being one word, it gives the single initial S.
    ok("auth_register_owner", js::object{{"email", "b@x"}, {"password", "pw-secret"}, {"username", "Straßer"},
                                         {"companyName", "Dale"}});
    auto list = ok("auth_list_public_profiles").as_array();
    // Stops the test before the two fixed positions are read. The profiles come in the order of
    // registration.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("displayName"), "ann lee");
    EXPECT_EQ(list[0].at("initials"), "AL");
    EXPECT_EQ(list[0].at("loginIdentifier"), "ann@x");
    EXPECT_EQ(list[0].at("companyName"), "Hill");
    EXPECT_EQ(list[1].at("displayName"), "straßer");
    EXPECT_EQ(list[1].at("initials"), "S");
    EXPECT_EQ(list[1].at("loginIdentifier"), "straßer");
    for (const auto& p : list) {
        EXPECT_FALSE(p.as_object().contains("metadata"));
        EXPECT_FALSE(p.as_object().contains("createdAt"));
        // New password hashes contain the word scrypt, so searching the whole serialised profile
        // finds a hash under any key name.
        EXPECT_EQ(json::to_string(p).find("scrypt"), std::string::npos);
    }
}

// A session lasts 24 hours from its start, across restarts of the session state.
TEST_F(AuthCommands, SessionSurvivesARestartForTwentyFourHours) {
    auto owner = testing_support::register_owner(app_, session_);
    // Stands for a restart of the application. Without a timestamp the session file stays as
    // registration wrote it; with one, the file is first replaced by a hand-written session of
    // that age.
    auto current_after_restart = [&](std::optional<int64_t> timestamp) {
        if (timestamp) {
            write_file(session_file(), R"({"userId": ")" + owner.id + R"(", "email": ")" + owner.email +
                                           R"(", "timestamp": )" + std::to_string(*timestamp) + "}");
        }
        // A new state shares nothing with session_, so whatever the command answers can only have
        // come from the file read by restore().
        SessionState restarted;
        restarted.restore(app_.secrets_dir());
        return bridge::dispatch(app_, restarted, "auth_get_current_user", js::object{});
    };
    auto fresh = current_after_restart(std::nullopt);
    ASSERT_TRUE(fresh.resolved);
    EXPECT_EQ(fresh.value.at("user").at("id"), js::value(owner.id));

    struct Case {
        const char* name;
        int64_t offset;  // timestamp - now
        bool signed_in;
    };
    // 24 hours are 24 * 60 * 60 * 1000 = 86,400,000 ms. The five seconds on either side leave room
    // for the time between writing the file and checking it. A timestamp 30 seconds ahead is
    // accepted as clock skew, one an hour ahead is not.
    const Case cases[] = {
        {"a few seconds short of 24 hours", -86'400'000 + 5'000, true},
        {"a few seconds past 24 hours", -86'400'000 - 5'000, false},
        {"within the minute of clock skew", 30'000, true},
        {"an hour in the future", 3'600'000, false},
    };
    // Each round writes the file again before restoring, so a case is not affected when the one
    // before it had its file deleted.
    for (const auto& c : cases) {
        auto r = current_after_restart(now() + c.offset);
        ASSERT_TRUE(r.resolved) << c.name;
        EXPECT_EQ(!r.value.is_null(), c.signed_in) << c.name;
        EXPECT_EQ(fs::exists(session_file()), c.signed_in) << c.name << ": a stale file is deleted at start-up";
    }
}

TEST_F(AuthCommands, SessionExpiresWhileRunning) {
    auto owner = testing_support::register_owner(app_, session_);
    // The result has two layers, a call that may fail and a session that may be absent. Both are
    // checked before the double dereference.
    auto held = session_.held();
    ASSERT_TRUE(held && *held);
    auto s = **held;
    // One second older than 24 hours. The changed session is put back into the running state, with
    // no restart in between, so the age has to be checked when a command asks for the session.
    s.timestamp = now() - 86'400'000 - 1'000;
    ASSERT_TRUE(session_.hold(s));
    // The expired session reads as nobody signed in: this command answers null, while one that
    // needs a user is rejected.
    EXPECT_TRUE(ok("auth_get_current_user").is_null());
    EXPECT_EQ(rejected("auth_list_offline_users"), "Not signed in");
    // Expiry during a run leaves the file in place, unlike restoring a stale session at start-up,
    // which deletes it.
    EXPECT_TRUE(fs::exists(session_file()));
}

TEST_F(AuthCommands, LegacyDigestAccountSignsIn) {
    // An account file from an older installation: SHA-256 of "correct horse", unsalted.
    write_file(app_.secrets_dir() / "offline-users.json",
               R"([{"id": "offline_1_000000000001", "email": "old@x", "createdAt": 1,
                    "passwordHash": "4100773f32e164a03bc74b2a260070af7fe420e41f13cd80ed5c567b565f8f09"}])");
    // One extra character must already fail; the right password follows with the e-mail in other
    // capitals.
    EXPECT_EQ(rejected("auth_login", js::object{{"identifier", "old@x"}, {"password", "correct horse!"}}),
              "Invalid email/username or password");
    auto r = ok("auth_login", js::object{{"identifier", "OLD@x"}, {"password", "correct horse"}});
    EXPECT_EQ(r.at("user").at("id"), "offline_1_000000000001");
    // Signing in does not convert the old digest: the stored hash is the same text as before.
    EXPECT_EQ(accounts()[0].passwordHash, "4100773f32e164a03bc74b2a260070af7fe420e41f13cd80ed5c567b565f8f09");
    // Accounts made now get salted scrypt hashes.
    testing_support::register_owner(app_, session_, "new@x");
    // The new account was appended after the old one, hence index 1. The prefix fixes the scrypt
    // cost, where ln=14 means N = 2^14 = 16384; a change of these parameters has to be made here
    // too.
    EXPECT_TRUE(accounts()[1].passwordHash.starts_with("$scrypt$ln=14,r=8,p=1$"));
}

TEST_F(AuthCommands, MirrorDocumentsNeverHoldAPasswordHash) {
    auto owner = testing_support::register_owner(app_, session_);
    testing_support::register_member(app_, session_, owner, "m@x", {"finance"});
    // Signing in writes the owner's mirror document again, so the checks below also cover a
    // document written by a login.
    testing_support::sign_in(app_, session_, owner.email, owner.password);
    const std::string users = json::to_string(collection("users"));
    EXPECT_EQ(users.find("passwordHash"), std::string::npos);
    // Looks for the hash values themselves, which would also reveal a hash stored under another
    // key name.
    for (const auto& a : accounts()) EXPECT_EQ(users.find(a.passwordHash), std::string::npos);
    for (const auto& d : collection("users")) {
        std::vector<std::string> keys;
        for (const auto& kv : d.as_object()) keys.emplace_back(kv.key());
        // The complete key list in stored order. A field added to the mirror fails here until
        // someone has decided that it belongs there.
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "clerkId", "email", "firstName", "lastName", "fullName",
                                                  "orgId", "role", "metadata", "publicMetadata"}));
    }
}

TEST_F(AuthCommands, MirrorFieldsFollowTheAccount) {
    // orgId and metadata are compared as serialised JSON, so a missing organisation is the text
    // null and a present one keeps its quotation marks.
    struct Case {
        const char* name;
        const char* extra;  // account keys added to a bare account
        const char* orgId;  // JSON
        const char* role;
        const char* metadata;  // JSON of both metadata copies
        const char* fullName;
    };
    // The organisation is the account's own companyId, then the one in its metadata, then null.
    // The role is taken from the metadata only if it is text, so 5 gives "user". Metadata is
    // copied as it is, even the array [1], and becomes {} when absent. The full name falls back to
    // the e-mail.
    const Case cases[] = {
        {"bare", "", "null", "user", "{}", "m@x"},
        {"own company wins", R"(,"companyId":"own","metadata":{"companyId":"meta","role":"admin"})", R"("own")",
         "admin", R"({"companyId":"meta","role":"admin"})", "m@x"},
        {"metadata company", R"(,"metadata":{"companyId":"meta"})", R"("meta")", "user", R"({"companyId":"meta"})",
         "m@x"},
        {"a role that is no text", R"(,"firstName":"Ann","metadata":{"role":5})", "null", "user", R"({"role":5})",
         "Ann"},
        {"metadata of another kind", R"(,"lastName":"Lee","metadata":[1])", "null", "user", "[1]", "Lee"},
    };
    for (const auto& c : cases) {
        // The account is written straight to the file, with the digest that the login accepts for
        // "correct horse", because registration could not produce such metadata.
        write_file(app_.secrets_dir() / "offline-users.json",
                   std::string(R"([{"id":"u1","email":"m@x","createdAt":1,)"
                               R"("passwordHash":"4104d36f8da2c254349f85836793ebe029e0c957063a34c91c2e9203187b5631")") +
                       c.extra + "}]");
        ok("auth_login", js::object{{"identifier", "m@x"}, {"password", "correct horse"}});
        auto users = collection("users");
        // Every round uses the id u1, so each login replaces the mirror document of the round
        // before and the collection stays at one.
        ASSERT_EQ(users.size(), 1u) << c.name;
        const auto& d = users[0].as_object();
        EXPECT_EQ(json::to_string(d.at("orgId")), c.orgId) << c.name;
        EXPECT_EQ(d.at("role"), c.role) << c.name;
        EXPECT_EQ(json::to_string(d.at("metadata")), c.metadata) << c.name;
        EXPECT_EQ(json::to_string(d.at("publicMetadata")), c.metadata) << c.name;
        EXPECT_EQ(d.at("fullName"), c.fullName) << c.name;
    }
}

TEST_F(AuthCommands, MirrorReplacesTheFirstDocumentWithTheId) {
    auto owner = testing_support::register_owner(app_, session_, "o@x");
    // Four elements that test the matching: one with the id only as clerkId, two with it as id,
    // and one that is no object. Only the second element may change.
    put_collection("users", js::array{js::object{{"clerkId", owner.id}, {"note", "clerk only"}},
                                      js::object{{"id", owner.id}, {"_id", "x"}, {"phone", "1"}, {"updatedAt", "t"}},
                                      js::object{{"id", owner.id}, {"note", "second"}}, js::value(5)});
    testing_support::sign_in(app_, session_, "o@x", owner.password);
    auto users = collection("users");
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[0].at("note"), "clerk only");
    // The document is replaced whole and not merged, so keys that the mirror does not write, such
    // as _id and phone, are gone.
    EXPECT_FALSE(users[1].as_object().contains("_id"));
    EXPECT_FALSE(users[1].as_object().contains("phone"));
    EXPECT_EQ(users[1].at("fullName"), "o@x");
    EXPECT_TRUE(users[1].at("firstName").is_null());
    EXPECT_EQ(users[2].at("note"), "second");
    // An element that is no object is passed over and keeps its place.
    EXPECT_EQ(users[3], js::value(5));
}

TEST_F(AuthCommands, OfflineUsersOfTheOwnersOrganisation) {
    // Five accounts in two organisations: other@x with outsider@x, and owner@x with member@x and
    // the pending applicant.
    auto other = testing_support::register_owner(app_, session_, "other@x", "Other");
    auto outsider = testing_support::register_member(app_, session_, other, "outsider@x");
    auto owner = testing_support::register_owner(app_, session_, "owner@x", "Mine");
    auto member = testing_support::register_member(app_, session_, owner, "member@x", {"finance"});
    auto pending = ok("auth_register_join", js::object{{"email", "pending@x"},
                                                       {"password", "pw-secret"},
                                                       {"companyId", owner.companyId},
                                                       {"companyName", "Mine"},
                                                       {"ownerId", owner.id}});

    // Members, and anyone who is not the owner, may not list or delete.
    testing_support::sign_in(app_, session_, "member@x", member.password);
    EXPECT_EQ(rejected("auth_list_offline_users"), "Only the organisation owner can perform this action");
    EXPECT_EQ(rejected("auth_delete_offline_user", js::object{{"userId", outsider.id}}),
              "Only the organisation owner can perform this action");
    ok("auth_logout");
    EXPECT_EQ(rejected("auth_list_offline_users"), "Not signed in");
    EXPECT_EQ(rejected("auth_delete_offline_user", js::object{{"userId", member.id}}), "Not signed in");

    testing_support::sign_in(app_, session_, "owner@x", owner.password);
    std::vector<std::string> listed;
    // Held in a variable because the loop walks a reference into it; a temporary could be
    // destroyed before the first round.
    auto listed_users = ok("auth_list_offline_users");
    for (const auto& u : listed_users.as_array()) {
        EXPECT_FALSE(u.as_object().contains("passwordHash"));
        listed.emplace_back(u.at("email").as_string());
    }
    // The owner's own account and the pending applicant are included, in the order of
    // registration, and the two accounts of the other organisation are left out.
    EXPECT_EQ(listed, (std::vector<std::string>{"owner@x", "member@x", "pending@x"}));

    // Deleting oneself is answered with success false, whereas the refusals below reject the
    // command. Callers have to handle both forms.
    EXPECT_EQ(json::to_string(ok("auth_delete_offline_user", js::object{{"userId", owner.id}})),
              R"({"success":false,"error":"You cannot delete your own account while signed in"})");
    // An account of another organisation gets the same message as an id that does not exist, so
    // the owner learns nothing about foreign accounts.
    EXPECT_EQ(rejected("auth_delete_offline_user", js::object{{"userId", outsider.id}}), "User not found");
    EXPECT_EQ(rejected("auth_delete_offline_user", js::object{{"userId", other.id}}), "User not found");
    EXPECT_EQ(rejected("auth_delete_offline_user", js::object{{"userId", "nobody"}}), "User not found");
    // The applicant can be deleted although the account has no companyId yet; the pending company
    // is enough to place it under this owner.
    EXPECT_EQ(json::to_string(ok("auth_delete_offline_user", js::object{{"userId", pending.at("user").at("id")}})),
              R"({"success":true,"data":null})");
    // Five accounts less the applicant: the refused deletions removed nothing.
    EXPECT_EQ(accounts().size(), 4u);
    EXPECT_EQ(rejected("auth_delete_offline_user", js::object{}).find("userId") != std::string::npos, true);
}

TEST_F(AuthCommands, CompaniesForTheJoinForm) {
    EXPECT_EQ(json::to_string(ok("auth_list_companies")), "[]");
    // Of six elements three are listed. The name 5, the missing id and the plain string drop their
    // elements, while the {"$oid"} form of an id is unwrapped to b1. An ownerId that is missing or
    // is no text does not drop the organisation but gives an empty createdByUserId.
    put_collection("orgs", js::array{js::object{{"_id", "a1"}, {"name", "Alpha"}, {"ownerId", "u1"}},
                                     js::object{{"_id", "a2"}, {"name", 5}},
                                     js::object{{"name", "No id"}},
                                     js::object{{"_id", js::object{{"$oid", "b1"}}}, {"name", "Beta"}},
                                     js::object{{"_id", "c1"}, {"name", "Gamma"}, {"ownerId", 7}}, js::value("x")});
    EXPECT_EQ(json::to_string(ok("auth_list_companies")),
              R"([{"id":"a1","name":"Alpha","createdByUserId":"u1"},{"id":"b1","name":"Beta","createdByUserId":""},)"
              R"({"id":"c1","name":"Gamma","createdByUserId":""}])");
}

TEST_F(AuthCommands, UnreadableAccountFile) {
    // Present but not valid JSON. This must not be taken for a missing file, which counts as
    // having no accounts: has_users would then answer false although accounts may exist.
    write_file(app_.secrets_dir() / "offline-users.json", "[{]");
    for (const char* cmd : {"auth_has_users", "auth_list_public_profiles"}) {
        // Only the prefix is compared, as the rest of the message is the parser's own text.
        EXPECT_TRUE(rejected(cmd).starts_with("parse users: ")) << cmd;
    }
    EXPECT_TRUE(rejected("auth_login", js::object{{"identifier", "a"}, {"password", "b"}}).starts_with("parse users: "));
    EXPECT_TRUE(ok("auth_get_current_user").is_null());
}

}  // namespace
