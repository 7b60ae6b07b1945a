/*
 * Checks hashing and verification of passwords. New hashes are made and verified in turn, then
 * fixed stored texts show that scrypt parameters are read from the hash itself, that plain SHA-256
 * digests are still accepted, and that damaged or foreign texts are refused. No state is shared
 * between the tests.
 */
#include <gtest/gtest.h>

#include <regex>

#include "access/password.hpp"

namespace {

using auth::password::hash_password;
using auth::password::verify_password;

TEST(Password, NewHashesAreSaltedScryptInPhcForm) {
    auto a = hash_password("correct horse");
    auto b = hash_password("correct horse");
    ASSERT_TRUE(a && b);
    // Without padding, 22 base64 characters hold a 16-byte salt and 43 hold a 32-byte key.
    const std::regex phc(R"(\$scrypt\$ln=14,r=8,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
    EXPECT_TRUE(std::regex_match(*a, phc)) << *a;
    EXPECT_NE(*a, *b) << "each password gets its own salt";
    EXPECT_TRUE(verify_password("correct horse", *a));
    EXPECT_TRUE(verify_password("correct horse", *b));
    EXPECT_FALSE(verify_password("correct horse ", *a)) << "no trimming";
    EXPECT_FALSE(verify_password("Correct horse", *a));
    EXPECT_FALSE(verify_password("", *a));
}

TEST(Password, EmptyAndUnicodePasswordsHash) {
    // The empty password is hashed like the others, not refused.
    for (const char* pw : {"", "pässwörd ß", "\xF0\x9F\x94\x91"}) {
        auto h = hash_password(pw);
        ASSERT_TRUE(h);
        EXPECT_TRUE(verify_password(pw, *h)) << pw;
    }
}

TEST(Password, StoredParametersAreHonoured) {
    // Made elsewhere with ln=10, p=2: a stored hash carries its own cost.
    const char* stored = "$scrypt$ln=10,r=8,p=2$MDEyMzQ1Njc4OWFiY2RlZg$ivs5nNdxGkJPayUBffQND3P8nXeG602LlVx4Uwe7oYw";
    EXPECT_TRUE(verify_password("pässword", stored));
    EXPECT_FALSE(verify_password("password", stored));
}

TEST(Password, LegacyDigestsOnlyVerify) {
    const std::string digest = "4104d36f8da2c254349f85836793ebe029e0c957063a34c91c2e9203187b5631";  // SHA-256
    EXPECT_TRUE(verify_password("correct horse", digest));
    EXPECT_FALSE(verify_password("correct horse!", digest));
    std::string upper = digest;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(verify_password("correct horse", upper)) << "only lower-case hex is the digest form";
    // A SHA-256 digest is 64 hex digits; these have 63 and 65.
    EXPECT_FALSE(verify_password("correct horse", digest.substr(1)));
    EXPECT_FALSE(verify_password("correct horse", digest + "0"));
}

TEST(Password, MalformedStoredTextsNeverVerify) {
    auto good = hash_password("pw");
    ASSERT_TRUE(good);
    // Starts with the '$' before the salt, so the cases can put other parameters in front; where
    // the prefix already ends in '$', substr(1) drops it.
    const std::string salt_and_key = good->substr(std::string("$scrypt$ln=14,r=8,p=1").size());
    const std::string cases[] = {
        "",
        "pw",
        "$scrypt$",
        "$scrypt$ln=14,r=8$" + salt_and_key.substr(1),
        "$scrypt$r=8,ln=14,p=1" + salt_and_key,
        "$scrypt$ln=014,r=8,p=1" + salt_and_key,
        "$scrypt$ln=0,r=8,p=1" + salt_and_key,
        "$scrypt$ln=40,r=8,p=1" + salt_and_key,
        "$scrypt$ln=14,r=8,p=1" + salt_and_key + "=",
        "$scrypt$ln=14,r=8,p=1" + salt_and_key + "$",
        "$argon2id$v=19$m=65536,t=3,p=4" + salt_and_key,
        "$scrypt$ln=14,r=8,p=1$$" + salt_and_key.substr(salt_and_key.rfind('$') + 1),
    };
    for (const auto& stored : cases) EXPECT_FALSE(verify_password("pw", stored)) << stored;
    // A changed key byte fails.
    std::string tampered = *good;
    // Picks a letter that surely differs from the one there.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    EXPECT_FALSE(verify_password("pw", tampered));
}

}  // namespace
