#include <gtest/gtest.h>

#include <regex>

#include "db/crypto.hpp"
#include "encryption/secrets.hpp"
#include "json/writer.hpp"
#include "support/evp_seal.hpp"
#include "support/fixture.hpp"

namespace {

using namespace encryption::secrets;
using testing_support::kTestKey;
using testing_support::ScopedEnv;

class Secrets : public ::testing::Test {
protected:
    ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
};

TEST_F(Secrets, EmptyValueIsTheEmptyText) {
    EXPECT_EQ(*encrypt_secret(""), "");
    EXPECT_EQ(*decrypt_secret(""), "");
}

TEST_F(Secrets, StoredTextShapeAndFreshNonce) {
    auto a = encrypt_secret("abc"), b = encrypt_secret("abc");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    static const std::regex shape(R"(\{"iv":"[A-Za-z0-9+/]{16}","tag":"[A-Za-z0-9+/]{22}==","data":"[A-Za-z0-9+/=]{4}"\})");
    EXPECT_TRUE(std::regex_match(*a, shape)) << *a;
    EXPECT_EQ(*decrypt_secret(*a), "abc");
    EXPECT_EQ(*decrypt_secret(*b), "abc");
    EXPECT_EQ(boost::json::parse(*encrypt_secret("x")).as_object().at("data").as_string().size(), 4u);
}

TEST_F(Secrets, SealedValuesOpenWithPlainEvpAndTheOtherWayRound) {
    std::string key = evp::key_from_hex(kTestKey);
    auto stored = encrypt_secret("mongodb://u:p@h/db");
    auto o = boost::json::parse(*stored).as_object();
    auto plain = evp::gcm_decrypt(key, evp::unb64(o["iv"].as_string()), evp::unb64(o["data"].as_string()),
                                  evp::unb64(o["tag"].as_string()), "quorinzelk:secrets");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "mongodb://u:p@h/db");

    std::string tag, nonce(12, '\x05');
    std::string ct = evp::gcm_encrypt(key, nonce, "s3cret", "quorinzelk:secrets", tag);
    std::string text = "{\"iv\":\"" + evp::b64(nonce) + "\",\"tag\":\"" + evp::b64(tag) + "\",\"data\":\"" + evp::b64(ct) + "\"}";
    EXPECT_EQ(*decrypt_secret(text), "s3cret");
}

TEST(SecretFixture, ValueSealedUnderTheDefaultPassPhraseOpens) {
    ScopedEnv unset("LOCAL_DB_ENCRYPTION_KEY", nullptr);
    const char* dir = std::getenv("ZELK_TEST_FIXTURES");
    ASSERT_TRUE(dir);
    auto stored = testing_support::read_file(std::string(dir) + "/encryption/secret.default-passphrase.txt");
    auto plain = decrypt_secret(stored);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, "mongodb://admin:s3cret@db.example.org:27017/school");
}

TEST_F(Secrets, FormsOfStoredText) {
    auto good = boost::json::parse(*encrypt_secret("value")).as_object();
    auto with = [&](const char* k, boost::json::value v) {
        auto o = good;
        o[k] = std::move(v);
        return json::to_string(o);
    };
    auto without = [&](const char* k) {
        auto o = good;
        o.erase(k);
        return json::to_string(o);
    };
    struct Case {
        const char* label;
        std::string text;
        bool opens;
        std::string expect;  // the value, or the start of the message
    };
    const Case cases[] = {
        {"extra member", with("note", "x"), true, "value"},
        {"tag missing", without("tag"), false, "missing field `tag`"},
        {"iv not a string", with("iv", 5), false, "invalid type for field `iv`"},
        {"not an object", "[1]", false, "invalid type: expected struct SecretEnvelope"},
        {"white space only", "  ", false, ""},
        {"not JSON", "{\"iv\":", false, ""},
        {"trailing characters", json::to_string(good) + "x", false, ""},
        {"data not canonical Base64", with("data", "Zh=="), false, "invalid Base64"},
        {"iv of 8 bytes", with("iv", boost::json::value(evp::b64("12345678"))), false, "decrypt failed: nonce is 8 bytes"},
        {"altered tag", with("tag", boost::json::value(evp::b64(std::string(16, 'q')))), false, "decrypt failed: authentication failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = decrypt_secret(c.text);
        if (c.opens) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, c.expect);
        } else {
            ASSERT_FALSE(r);
            EXPECT_FALSE(r.error().empty());
            EXPECT_EQ(r.error().substr(0, c.expect.size()), c.expect) << r.error();
        }
    }
}

TEST(SecretKeys, PassPhraseChangeMakesValuesUnreadable) {
    std::string stored;
    {
        ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", "first pass phrase");
        stored = *encrypt_secret("v");
    }
    ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", "second pass phrase");
    EXPECT_EQ(decrypt_secret(stored).error(), "decrypt failed: authentication failed");
}

TEST(SecretKeys, RawKeyIsTheStoreKeyAndAPassPhraseIsNot) {
    {
        ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", kTestKey);
        EXPECT_EQ(*derive_key(resolve_secret()), *db::crypto::master_key());
    }
    {
        ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", nullptr);
        EXPECT_EQ(resolve_secret(), db::crypto::default_passphrase());
        auto k = *derive_key(resolve_secret());
        EXPECT_EQ(std::string(k.begin(), k.end()),
                  evp::scrypt_key(db::crypto::default_passphrase(), "saffron-pebble-clove-mole-v1"));
        EXPECT_NE(k, *db::crypto::master_key());
    }
}

TEST(MaskMongoUri, HidesTheWholeUserPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"mongodb://user:pw@host:27017/db", "mongodb://***:***@host:27017/db"},
        {"mongodb+srv://user:pw@cluster.example.net/?retryWrites=true", "mongodb+srv://***:***@cluster.example.net/?retryWrites=true"},
        {"anything://user@host", "anything://***:***@host"},
        {"mongodb://user:p@ss@host/db", "mongodb://***:***@host/db"},           // "@" inside the password
        {"mongodb://host/db?authSource=a@b", "mongodb://***"},                   // "@" only after the authority
        {"mongodb://host:27017", "mongodb://***"},
        {"user:pw@host", "mongodb://***"},
        {" mongodb://u:p@h", " mongodb://***:***@h"},                            // not trimmed
    };
    for (auto [in, out] : cases) EXPECT_EQ(mask_mongo_uri(in), out) << in;
}

}  // namespace
