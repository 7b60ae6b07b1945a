/*
 * Tests the account list that is kept as one JSON file in a directory. The cases save, load,
 * register, find, update and delete accounts, then compare the returned account, the list read
 * back or the exact bytes on disk. The fixture gives each test its own directory, so a test starts
 * with no file and its steps build on one another. Some cases write the file by hand, to feed the
 * loader text that saving would not produce.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <unistd.h>

#include "access/password.hpp"
#include "access/users.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace js = boost::json;
using namespace auth::users;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

class AccountFile : public ::testing::Test {
protected:
    fs::path file() const { return dir_.path() / "offline-users.json"; }
    // Registers an account with only the parts a test cares about. The user name comes before the
    // password here, the reverse of register_user, so arguments can't be copied from one call to
    // the other.
    OfflineUser reg(std::string_view email, std::optional<std::string> username = std::nullopt,
                    std::string_view password = "pw") {
        auto u = register_user(dir_.path(), email, password, username, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(u) << u.error();
        return u.value_or(OfflineUser{});
    }
    std::vector<OfflineUser> load() {
        auto r = load_users(dir_.path());
        EXPECT_TRUE(r) << r.error();
        return r.value_or(std::vector<OfflineUser>{});
    }
    TempDir dir_;
};

// The first load runs before anything is written and covers the missing file; the loop covers an
// empty file and one with only white space. None of them is an error.
TEST_F(AccountFile, MissingOrBlankFileIsEmpty) {
    EXPECT_TRUE(load().empty());
    for (const char* blank : {"", "  \n\t "}) {
        write_file(file(), blank);
        EXPECT_TRUE(load().empty());
    }
}

TEST_F(AccountFile, WrittenLayoutAndMode) {
    OfflineUser u;
    u.id = "offline_1_abc";
    u.email = "a@b.c";
    u.passwordHash = "h";
    u.lastName = "Lee";
    u.metadata = js::object{{"role", "owner"}, {"allowedModules", js::array{"fees"}}, {"empty", js::array{}}};
    u.createdAt = 1700000000000;
    ASSERT_TRUE(save_users(dir_.path(), {u}));
    // Fixes the text byte for byte: two-space indent, a set key order, an empty array on one line
    // and no newline at the end. The username, firstName and companyId left unset above don't
    // appear at all, not even as null.
    EXPECT_EQ(read_file(file()),
              "[\n"
              "  {\n"
              "    \"id\": \"offline_1_abc\",\n"
              "    \"email\": \"a@b.c\",\n"
              "    \"passwordHash\": \"h\",\n"
              "    \"lastName\": \"Lee\",\n"
              "    \"metadata\": {\n"
              "      \"role\": \"owner\",\n"
              "      \"allowedModules\": [\n"
              "        \"fees\"\n"
              "      ],\n"
              "      \"empty\": []\n"
              "    },\n"
              "    \"createdAt\": 1700000000000\n"
              "  }\n"
              "]");
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone, as
    // the file holds password hashes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(save_users(dir_.path(), {}));
    EXPECT_EQ(read_file(file()), "[]");
    // Nothing is left beside the file.
    size_t n = 0;
    // Two saves have run by now, so a helper file left by either would push the count past 1.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_.path())) ++n;
    EXPECT_EQ(n, 1u);
}

TEST_F(AccountFile, RegisterStoresTrimmedLowerCaseIdentifiers) {
    auto u = register_user(dir_.path(), "  Ann.Lee@Example.COM ", "secret", std::string("  AnnL "),
                           std::string(" Ann "), std::string("   "), js::value(js::object{{"role", "pending"}}));
    ASSERT_TRUE(u) << u.error();
    EXPECT_EQ(u->email, "ann.lee@example.com");
    EXPECT_EQ(u->username, "annl");
    EXPECT_EQ(u->firstName, " Ann ") << "names are kept as typed";
    EXPECT_FALSE(u->lastName) << "a blank name is dropped";
    EXPECT_FALSE(u->companyId);
    EXPECT_TRUE(std::regex_match(u->id, std::regex("offline_[0-9]{13}_[0-9a-f]{12}"))) << u->id;
    EXPECT_TRUE(u->passwordHash.starts_with("$scrypt$ln=14,r=8,p=1$"));
    EXPECT_TRUE(auth::password::verify_password("secret", u->passwordHash));
    EXPECT_GT(u->createdAt, 1700000000000);

    auto blank = register_user(dir_.path(), "B@x", "pw", std::string("   "), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->username);
    EXPECT_FALSE(blank->metadata);

    // Lower-casing must reach beyond ASCII: Ä becomes ä, while ß is already lower case and stays.
    auto unicode = reg(" ÄRGER@Straße.DE ");
    EXPECT_EQ(unicode.email, "ärger@straße.de");

    auto all = load();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, u->id);
    EXPECT_EQ(all[0].metadata, js::value(js::object{{"role", "pending"}}));
}

TEST_F(AccountFile, OnePasswordTwoDifferentHashes) {
    auto a = reg("a@x", std::nullopt, "same password");
    auto b = reg("b@x", std::nullopt, "same password");
    EXPECT_NE(a.passwordHash, b.passwordHash);
    EXPECT_NE(a.id, b.id);
}

TEST_F(AccountFile, TakenIdentifiers) {
    reg("first@x", std::string("Boss"));
    struct Case {
        const char* email;
        std::optional<std::string> username;
        bool accepted;
    };
    // The cases run in order on one file. Input is trimmed and lower-cased before the comparison,
    // so " BOSS " meets the stored "boss". The last case is accepted and adds an account, which
    // makes 2 in the end with the one registered first.
    const Case cases[] = {
        {" FIRST@x", std::nullopt, false},         // same e-mail in other letters
        {"boss", std::nullopt, false},             // an e-mail equal to a user name
        {"new@x", std::string(" BOSS "), false},   // a user name equal to a user name
        {"other@x", std::string("first@x"), true}, // a user name equal to an e-mail is accepted
    };
    for (const auto& c : cases) {
        auto r = register_user(dir_.path(), c.email, "pw", c.username, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(r.has_value(), c.accepted) << c.email;
        if (!c.accepted) {
            EXPECT_EQ(r.error(), "User already exists");
        }
    }
    EXPECT_EQ(load().size(), 2u);
}

TEST_F(AccountFile, FindByIdentifier) {
    // Built by hand, because registration would trim and lower-case these values and the lookup
    // rules for unusual stored text couldn't be reached.
    OfflineUser a, b, c;
    a.id = "a", a.email = "Mixed@Case.org", a.username = "shared@x";
    b.id = "b", b.email = "shared@x";
    c.id = "c", c.email = "c@x", c.username = " padded";
    std::vector<OfflineUser> users{a, b, c};
    struct Case {
        const char* identifier;
        const char* expect;  // nullptr: none
    };
    // Both sides are lower-cased but only the identifier is trimmed. " padded" is searched as
    // "padded", which differs from the stored " padded", so neither spelling finds account c.
    const Case cases[] = {
        {"  MIXED@case.ORG \t", "a"},  // stored e-mail has capitals of its own
        {"SHARED@X", "a"},             // an earlier account's user name wins over a later e-mail
        {"padded", nullptr},           // stored values are not trimmed
        {" padded", nullptr},          // ...but the identifier is
        {"nobody", nullptr},
        {"", nullptr},
    };
    for (const auto& cs : cases) {
        const auto* found = find_user_by_identifier(users, cs.identifier);
        if (!cs.expect) {
            EXPECT_EQ(found, nullptr) << cs.identifier;
        } else {
            ASSERT_NE(found, nullptr) << cs.identifier;
            EXPECT_EQ(found->id, cs.expect) << cs.identifier;
        }
    }
}

TEST_F(AccountFile, ReadingRules) {
    // Key order doesn't matter, an unknown key is ignored, and null in an optional field reads as
    // absent.
    write_file(file(), R"([{"createdAt": 5, "passwordHash": "h", "username": null, "email": "e", "id": "i",
                           "extra": 1, "metadata": null}])");
    auto users = load();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_FALSE(users[0].username);
    EXPECT_FALSE(users[0].metadata);
    EXPECT_EQ(users[0].createdAt, 5);
    ASSERT_TRUE(save_users(dir_.path(), users));
    // Saving puts the keys in the fixed order and writes only known ones, so "extra" and the null
    // fields are gone after a load and save.
    EXPECT_EQ(read_file(file()), "[\n  {\n    \"id\": \"i\",\n    \"email\": \"e\",\n    \"passwordHash\": \"h\",\n"
                                 "    \"createdAt\": 5\n  }\n]");

    // One bad entry fails the whole load; nothing is returned in part. The texts range from a
    // missing or mistyped field to a root that isn't an array, a trailing comma and text after the
    // end.
    const char* broken[] = {
        R"([{"id": "i", "email": "e", "passwordHash": "h"}])",                    // no createdAt
        R"([{"id": "i", "email": "e", "passwordHash": "h", "createdAt": "5"}])",  // text createdAt
        R"([{"id": "i", "email": "e", "passwordHash": "h", "createdAt": 1.5}])",
        R"([{"id": 7, "email": "e", "passwordHash": "h", "createdAt": 1}])",
        R"([{"id": "i", "email": "e", "passwordHash": "h", "createdAt": 1, "firstName": 3}])",
        R"({"id": "i"})",
        R"([1])",
        "[\n  {\"id\": \"i\",\n  }\n]",
        "[] []",
    };
    for (const char* text : broken) {
        write_file(file(), text);
        auto r = load_users(dir_.path());
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().starts_with("parse users: ")) << r.error();
    }
    write_file(file(), "[\n  {\"id\": \"i\",\n  }\n]");
    EXPECT_NE(load_users(dir_.path()).error().find("line 3"), std::string::npos) << load_users(dir_.path()).error();
    write_file(file(), R"([{"id": "i", "email": "e", "passwordHash": "h"}])");
    EXPECT_NE(load_users(dir_.path()).error().find("createdAt"), std::string::npos);
    write_file(file(), "[\"\xff\"]");
    EXPECT_FALSE(load_users(dir_.path()));
}

TEST_F(AccountFile, UpdateSetsOnlyGivenParts) {
    auto u = reg("u@x", std::string("user"));
    // Fields left unset in the patch keep their stored value; a set field replaces it, even when
    // it is empty. This differs from registration, which drops a blank name.
    OfflineUserPatch p;
    p.firstName = "";
    p.companyId = "Org";
    p.metadata = js::value(js::array{1});
    auto r = update_user(dir_.path(), u.id, p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->firstName, "") << "an empty text is stored, not dropped";
    EXPECT_EQ(r->companyId, "Org");
    EXPECT_EQ(r->username, "user");
    EXPECT_EQ(r->passwordHash, u.passwordHash);
    EXPECT_EQ(r->createdAt, u.createdAt);
    auto stored = load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].firstName, "");
    EXPECT_EQ(stored[0].metadata, js::value(js::array{1}));

    const std::string before = read_file(file());
    auto missing = update_user(dir_.path(), u.id + "x", p);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "User not found");
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(AccountFile, DeleteRemovesEveryAccountWithTheId) {
    OfflineUser a, b, c;
    a.id = "dup", a.email = "a";
    b.id = "keep", b.email = "b";
    c.id = "dup", c.email = "c";
    ASSERT_TRUE(save_users(dir_.path(), {a, b, c}));
    const std::string before = read_file(file());
    auto missing = delete_user(dir_.path(), "DUP");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "User not found");
    EXPECT_EQ(read_file(file()), before);
    ASSERT_TRUE(delete_user(dir_.path(), "dup"));
    auto left = load();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "keep");
    ASSERT_TRUE(delete_user(dir_.path(), "keep"));
    EXPECT_EQ(read_file(file()), "[]");
}

TEST_F(AccountFile, LoadErrorsStopWrites) {
    // If registration took an unreadable file for an empty one, it would overwrite the accounts in
    // it with the single new one.
    write_file(file(), "not json");
    auto r = register_user(dir_.path(), "x@y", "pw", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("parse users: "));
    EXPECT_EQ(read_file(file()), "not json");
}

// A process that dies while rewriting the file leaves the previous content readable.
TEST_F(AccountFile, CrashMidWriteKeepsOldContent) {
    reg("old@x");
    const std::string before = read_file(file());
    std::vector<OfflineUser> many = load();
    // Makes 201 accounts, far more than the 1 KiB the child may write. The copies share one e-mail
    // address, which save_users accepts.
    for (int i = 0; i < 200; ++i) {
        OfflineUser u = many[0];
        u.id += std::to_string(i);
        many.push_back(u);
    }
    for (bool killed : {true, false}) {
        // The limits and signal settings below belong to a process, so a child takes them and the
        // test process stays unaffected.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The default action of SIGXFSZ also dumps core; a limit of 0 keeps the core file from
            // being written.
            rlimit core{0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            // Writes beyond 1 KiB fail: with SIGXFSZ in force the process is killed in the
            // middle of the write, without it the write reports the failure.
            if (!killed) ::signal(SIGXFSZ, SIG_IGN);
            rlimit fsize{1024, 1024};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
            // The child leaves through _exit, so it never returns into the test or runs
            // destructors on its copy of the fixture, which names the parent's directory; 3
            // reports a failed save, 0 a successful one.
            auto r = save_users(dir_.path(), many);
            ::_exit(r ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (killed) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3) << "the failed write is reported";
        }
        EXPECT_EQ(read_file(file()), before);
        auto users = load();
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].email, "old@x");
    }
    // A later write still succeeds over whatever the crash left behind.
    ASSERT_TRUE(save_users(dir_.path(), many));
    EXPECT_EQ(load().size(), many.size());
}

}  // namespace
