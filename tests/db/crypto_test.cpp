/*
 * Checks how collection files are sealed and opened: the key is taken from the environment, the
 * list becomes compact JSON, AES-256-GCM seals it under associated data, and the parts go as
 * canonical Base64 into a small JSON envelope. The evp helpers act as the second implementation,
 * so a text sealed on one side is opened on the other, and fixture files sealed elsewhere are
 * opened as well. Tests set the key variable with ScopedEnv before they call the store code,
 * because the key follows the variable. The last tests hold the paths for large lists to the same
 * text and the same error messages as the one-piece path.
 */
#include <gtest/gtest.h>

#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "db/crypto.hpp"
#include "support/evp_seal.hpp"
#include "json/writer.hpp"
#include "support/fixture.hpp"

namespace {

using namespace db::crypto;
using testing_support::kTestKey;
using testing_support::ScopedEnv;

const char* const kDefaultPass = "willow-granite-embers-orchid-v1";
// The expected pass phrase keys are derived with this salt. With another salt in the program, the
// same pass phrase would give another key, and files already sealed with it would no longer open.
const char* const kSalt = "coppery-tundras-violet-v1";
// The associated data is the database name, a colon and the file name. It is authenticated but not
// stored in the envelope, so a sealed file opens only under the name it was sealed for.
const std::string kAad = "quorinzelk:users.accounts.json";

// The evp helpers return keys as strings of raw bytes, so the store's key is brought to the same
// form for comparison.
std::string key_text(const Key& k) { return std::string(reinterpret_cast<const char*>(k.data()), k.size()); }

// Twelve equal bytes, the nonce length the store accepts. A fixed nonce makes the texts sealed by
// the tests the same on each run.
std::string nonce12(char c) { return std::string(12, c); }

// ---- key forms ----------------------------------------------------------------------------

struct KeyCase {
    const char* label;
    std::optional<std::string> env;  // none: unset
    std::string expect;              // the 32 key bytes
};

// The rule behind the table: the value is trimmed, and exactly 64 hex digits in either case are
// the 32 key bytes themselves. Other text is a pass phrase and goes through scrypt, so one digit
// too few or too many silently gives a different key, not an error. An unset, blank or non-UTF-8
// value falls back to the default pass phrase.
TEST(MasterKey, FormsOfTheEnvironmentVariable) {
    const std::string hex = kTestKey;
    std::string upper = hex;
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    const std::string raw = evp::key_from_hex(hex);
    // Derived from whatever default the program reports; the literal text of that default is
    // pinned by a test of its own below.
    const std::string def = evp::scrypt_key(db::crypto::default_passphrase(), kSalt);
    const KeyCase cases[] = {
        {"64 hex digits", hex, raw},
        {"64 hex digits with white space around", "  \t" + hex + "\n ", raw},
        {"upper case", upper, raw},
        {"63 digits are a pass phrase", hex.substr(1), evp::scrypt_key(hex.substr(1), kSalt)},
        {"65 digits are a pass phrase", hex + "0", evp::scrypt_key(hex + "0", kSalt)},
        {"0x prefix is a pass phrase", "0x" + hex, evp::scrypt_key("0x" + hex, kSalt)},
        {"64 characters, one not hex", hex.substr(0, 63) + "g", evp::scrypt_key(hex.substr(0, 63) + "g", kSalt)},
        {"a pass phrase is trimmed", "  open sesame ", evp::scrypt_key("open sesame", kSalt)},
        {"unset", std::nullopt, def},
        {"blank", "   ", def},
        {"Unicode white space only", "\xe3\x80\x80\xc2\xa0", def},
        {"not UTF-8", "\xff\xfe", def},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null pointer leaves the variable unset, which is a different case from a blank value.
        // The scope ends with each round, so no case sees the value of the one before.
        ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", c.env ? c.env->c_str() : nullptr);
        auto k = master_key();
        ASSERT_TRUE(k) << k.error();
        EXPECT_EQ(key_text(*k), c.expect);
    }
}

// Files written without a key in the environment depend on this text: if it changes, they no
// longer open.
TEST(MasterKey, DefaultPassPhraseIsTheBuildSetting) {
    EXPECT_EQ(default_passphrase(), kDefaultPass);
}

// If mixed case were not recognised as hex, the text would be taken for a pass phrase and the
// scrypt key would come out instead.
TEST(MasterKey, MixedCaseHexSpellsTheSameKey) {
    std::string mixed = "00112233445566778899AABBccddeeff00112233445566778899aabbCCDDEEFF";
    ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", mixed.c_str());
    EXPECT_EQ(key_text(*master_key()), evp::key_from_hex(kTestKey));
}

// ---- Base64 ---------------------------------------------------------------------------------

TEST(Base64, EncodesPadded) {
    // The lengths cover all three remainders modulo 3, hence no, one or two pad characters. The
    // last two cases reach the characters + and /; the one with a zero byte gives its length,
    // since the literal would otherwise end at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xff\xfe\x00", 3), "//4A"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(base64_encode(in), out);
        auto back = base64_decode(out);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, in);
    }
}

// A large text is encoded in spans on several cores: the same text as its pieces encoded one by one.
TEST(Base64, ALargeTextEncodesAsItsPiecesDo) {
    // A multiple of 3 encodes without padding, 3 MiB into exactly 4 MiB of text, so the pieces can
    // simply be joined. Any other piece size would put pad characters in the middle.
    constexpr size_t kPiece = size_t{3} << 20;  // small enough for one core, a multiple of 3
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The extra bytes form a fourth piece of one or two bytes, so the end of the large text is
    // tried with no padding, with two pad characters and with one.
    for (size_t extra : {0, 1, 2}) {
        std::string bytes(3 * kPiece + extra, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        std::string pieces;
        for (size_t at = 0; at < bytes.size(); at += kPiece) pieces += base64_encode(std::string_view(bytes).substr(at, kPiece));
        const auto whole = base64_encode(bytes);
        EXPECT_EQ(whole, pieces) << extra;
        auto back = base64_decode(whole);
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(*back == bytes) << extra;
    }
}

// Each byte string has one accepted spelling. "Zg==" and "Zh==" both carry the eight bits of "f",
// but h is 33, binary 100001, and leaves a one among the four spare bits, so it is refused.
TEST(Base64, DecodesOnlyTheCanonicalForm) {
    const char* const rejected[] = {
        "Zg",        // pad characters missing
        "Zg=",       // length not a multiple of four
        "Zh==",      // spare bits of the last character not zero
        "Zm9=",      // the same with one pad character
        "Zg==Zg==",  // padding before the end
        "Z===",      // three pad characters
        "====",      // nothing but padding
        "Zm=v",      // pad character inside a group
        "Zm 9",      // white space
        "Zm9v\n",    // line break
        "Zm\n9",     // line break inside
        "Z-9v",      // URL-safe alphabet
        "Zm9_",      // URL-safe alphabet
    };
    for (const char* in : rejected) EXPECT_FALSE(base64_decode(in)) << in;
}

// ---- sealing ----------------------------------------------------------------------------------

class Envelope : public ::testing::Test {
protected:
    ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", kTestKey};
    // The same key as raw bytes, for the evp helpers, which take the key as an argument and not
    // from the environment.
    std::string raw_ = evp::key_from_hex(kTestKey);
};

TEST_F(Envelope, SealedTextIsSevenLinesInMemberOrder) {
    auto text = serialize_collection_content(boost::json::array{}, kAad);
    ASSERT_TRUE(text) << text.error();
    // The lengths follow from the sizes: a 12-byte nonce gives 16 characters, a 16-byte tag gives
    // 22 and two pads, and the plaintext "[]" stays two bytes under GCM, which gives three
    // characters and one pad.
    static const std::regex shape(
        "\\{\n  \"v\": 1,\n  \"algo\": \"AES-256-GCM\",\n  \"iv\": \"[A-Za-z0-9+/]{16}\",\n"
        "  \"tag\": \"[A-Za-z0-9+/]{22}==\",\n  \"data\": \"[A-Za-z0-9+/]{3}=\"\n\\}");
    EXPECT_TRUE(std::regex_match(*text, shape)) << *text;
    // The text is exactly the two-space pretty form of the envelope object.
    EXPECT_EQ(json::to_pretty_string(boost::json::parse(*text)), *text);
}

// Each sealing must draw a new nonce, since GCM loses its protection when a nonce is used twice
// under one key. Equal texts here would mean the nonce was repeated.
TEST_F(Envelope, SealingTwiceDiffersAndBothOpen) {
    boost::json::array docs{boost::json::object{{"a", 1}}, "x"};
    auto a = serialize_collection_content(docs, kAad), b = serialize_collection_content(docs, kAad);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(*parse_collection_content(*a, kAad), docs);
    EXPECT_EQ(*parse_collection_content(*b, kAad), docs);
}

// Opens the store's output without the store's own code, so a mistake made alike in sealing and
// opening would still show. It also pins the plaintext: compact JSON, members in insertion order.
TEST_F(Envelope, StoreSealOpensWithPlainEvp) {
    boost::json::array docs{boost::json::object{{"name", "Ada"}, {"fees", 12.5}, {"n", 3}}, nullptr};
    auto text = serialize_collection_content(docs, kAad);
    ASSERT_TRUE(text);
    auto env = boost::json::parse(*text).as_object();
    auto plain = evp::gcm_decrypt(raw_, evp::unb64(env["iv"].as_string()), evp::unb64(env["data"].as_string()),
                                  evp::unb64(env["tag"].as_string()), kAad);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, R"([{"name":"Ada","fees":12.5,"n":3},null])");
}

// The opposite direction. The members stand as b before a, so a parser that sorted them would fail
// the comparison.
TEST_F(Envelope, EvpSealOpensInTheStore) {
    std::string plain = R"([{"b":2,"a":1},"two",[3]])";
    auto text = evp::seal_file(raw_, nonce12('\x07'), plain, kAad);
    auto docs = parse_collection_content(text, kAad);
    ASSERT_TRUE(docs) << docs.error();
    EXPECT_EQ(json::to_string(*docs), plain);  // key order kept
}

// Every form a file text can take, opened under the associated data of `users`.
TEST_F(Envelope, FormsOfFileText) {
    // Seals any text with a valid tag, even one that is not JSON, so that the checks made after
    // decryption can be reached.
    auto sealed = [&](std::string_view plain, std::string_view aad = kAad) {
        return evp::seal_file(raw_, nonce12('\x01'), plain, aad);
    };
    std::string good = sealed(R"([{"a":1}])");
    // Replaces or adds one member of a sealed text and leaves the others as they were, so the
    // outcome of a case depends on that member alone.
    auto member = [&](const std::string& text, const char* key, boost::json::value v) -> std::string {
        auto o = boost::json::parse(text).as_object();
        o[key] = std::move(v);
        return json::to_pretty_string(o);
    };
    // One bit of the first ciphertext byte is flipped and the result encoded again. The Base64
    // stays canonical, so the refusal has to come from the tag.
    auto altered_data = [&] {
        auto o = boost::json::parse(good).as_object();
        std::string ct = evp::unb64(o["data"].as_string());
        ct[0] ^= 1;
        o["data"] = evp::b64(ct);
        return json::to_pretty_string(o);
    }();
    const std::string unsupported = "unsupported local database format (" + kAad + ")";
    const std::string decrypt = "decrypt failed (" + kAad + "): authentication failed";
    struct Case {
        const char* label;
        std::string text;
        bool opens;
        std::string expect;  // opened: the list as JSON; failed: the message (prefix)
    };
    // The same content is treated differently by where it stands: an object as the plain file text
    // is an unsupported format, while an object inside a sealed text opens as an empty list. The
    // 8-byte iv is proper Base64 and is refused for its length, before authentication can fail.
    const Case cases[] = {
        {"empty", "", true, "[]"},
        {"white space", " \n\t\r ", true, "[]"},
        {"empty array", "[]", true, "[]"},
        {"plain array", "[1,2]", true, "[1,2]"},
        {"plain array with white space", "\n [ {\"x\": 1} ] \n", true, "[{\"x\":1}]"},
        {"not JSON", "[1,", false, "corrupt local database (" + kAad + ")"},
        {"empty object", "{}", false, unsupported},
        {"string", "\"text\"", false, unsupported},
        {"null", "null", false, unsupported},
        {"v 2", member(good, "v", 2), false, unsupported},
        {"v 1.0", member(good, "v", 1.0), false, unsupported},
        {"v \"1\"", member(good, "v", "1"), false, unsupported},
        {"v -1", member(good, "v", -1), false, unsupported},
        {"algo in another case", member(good, "algo", "aes-256-gcm"), false, unsupported},
        {"iv not a string", member(good, "iv", 5), false, unsupported},
        {"sealed", good, true, "[{\"a\":1}]"},
        {"sealed with white space around", "\n\n  " + good + " \n", true, "[{\"a\":1}]"},
        {"extra member", member(good, "note", "hi"), true, "[{\"a\":1}]"},
        {"other associated data", sealed(R"([{"a":1}])", "quorinzelk:budgets.json"), false, decrypt},
        {"altered ciphertext byte", altered_data, false, decrypt},
        {"altered tag", member(good, "tag", boost::json::value(evp::b64(std::string(16, 'x')))), false, decrypt},
        {"tag of other length", member(good, "tag", boost::json::value(evp::b64("short"))), false, decrypt},
        {"iv not canonical Base64", member(good, "iv", "AAAAAAAAAAAAAAB="), false, "invalid Base64"},
        {"data not canonical Base64", member(good, "data", "Zh=="), false, "invalid Base64"},
        {"iv of 8 bytes", member(good, "iv", boost::json::value(evp::b64("12345678"))), false, "decrypt failed (" + kAad + "): nonce"},
        {"plaintext an object", sealed("{}"), true, "[]"},
        {"plaintext a number", sealed("5"), true, "[]"},
        {"plaintext not JSON", sealed("[1,"), false, ""},
        {"plaintext not UTF-8", sealed("[\"\xff\"]"), false, "decrypted content is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = parse_collection_content(c.text, kAad);
        if (c.opens) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(json::to_string(*r), c.expect);
        } else {
            ASSERT_FALSE(r);
            // Only as many characters as the case gives are compared, so a message may go on with
            // details.
            EXPECT_EQ(r.error().substr(0, c.expect.size()), c.expect) << r.error();
        }
    }
}

TEST_F(Envelope, WrongKeyFailsToOpen) {
    auto text = serialize_collection_content(boost::json::array{1}, kAad);
    // The text is sealed before the key changes. The message is the same as for altered data,
    // because GCM cannot tell a wrong key from a changed text.
    ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY", "another pass phrase");
    auto r = parse_collection_content(*text, kAad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decrypt failed (" + kAad + "): authentication failed");
}

TEST(EnvelopeShape, IsEncryptedEnvelope) {
    // Starts from an accepted envelope and overwrites or adds the given members, so each check
    // below differs from it in one place.
    auto env = [](boost::json::object extra) {
        boost::json::object o{{"v", 1}, {"algo", "AES-256-GCM"}, {"iv", ""}, {"tag", ""}, {"data", ""}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return boost::json::value(o);
    };
    EXPECT_TRUE(is_encrypted_envelope(env({})));
    EXPECT_TRUE(is_encrypted_envelope(env({{"extra", true}})));
    // Boost.JSON keeps signed, unsigned and floating numbers as separate kinds. The integer 1
    // counts in either integer kind, while 1.0 does not.
    EXPECT_TRUE(is_encrypted_envelope(env({{"v", boost::json::value(uint64_t{1})}})));
    EXPECT_FALSE(is_encrypted_envelope(env({{"v", 2}})));
    EXPECT_FALSE(is_encrypted_envelope(env({{"v", 1.0}})));
    EXPECT_FALSE(is_encrypted_envelope(env({{"v", "1"}})));
    EXPECT_FALSE(is_encrypted_envelope(env({{"v", -1}})));
    EXPECT_FALSE(is_encrypted_envelope(env({{"algo", "AES-256-gcm"}})));
    EXPECT_FALSE(is_encrypted_envelope(env({{"data", nullptr}})));
    auto missing = env({});
    missing.as_object().erase("tag");
    EXPECT_FALSE(is_encrypted_envelope(missing));
    EXPECT_FALSE(is_encrypted_envelope(boost::json::array{}));
}

TEST_F(Envelope, DecryptPayloadOpensTheRecord) {
    auto text = evp::seal_file(raw_, nonce12('\x02'), "[true]", kAad);
    auto o = boost::json::parse(text).as_object();
    // The record is filled by position: v, algo, iv, tag, data. The last four are all strings, so
    // exchanged members would still compile.
    EncryptedEnvelope env{1, "AES-256-GCM", std::string(o["iv"].as_string()), std::string(o["tag"].as_string()),
                          std::string(o["data"].as_string())};
    auto plain = decrypt_payload(env, kAad);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, "[true]");
}

// Files sealed once by an independent tool, kept in the repository: they must always open.
TEST(EnvelopeFixtures, FilesSealedElsewhereOpen) {
    const char* dir = std::getenv("ZELK_TEST_FIXTURES");
    // The variable has to be set by whoever runs the tests; stopping here keeps a null pointer out
    // of the string built next.
    ASSERT_TRUE(dir);
    std::string fixtures = std::string(dir) + "/db/";
    // Both fixtures hold this plaintext. The comparison is exact, so even a line break added at
    // its end would fail.
    std::string plain = testing_support::read_file(fixtures + "plaintext.json");
    {
        ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", kTestKey);
        // The associated data names the collection file as it was when sealed, not the longer
        // fixture name on disk.
        auto r = parse_collection_content(testing_support::read_file(fixtures + "school_students.raw-key.json"),
                                          "quorinzelk:school_students.json");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(json::to_string(*r), plain);
    }
    {
        // With no key set, this file also guards the default pass phrase, the salt and the scrypt
        // settings: a change to one of them would keep it from opening.
        ScopedEnv env("LOCAL_DB_ENCRYPTION_KEY", nullptr);
        auto r = parse_collection_content(testing_support::read_file(fixtures + "users.accounts.default-passphrase.json"),
                                          "quorinzelk:users.accounts.json");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(json::to_string(*r), plain);
    }
}

}  // namespace

// ---- large files, opened and sealed on several cores ------------------------------------------------

namespace {
// A list of `n` documents whose texts hold "},{" and whose values nest lists of objects: the
// places a cut of the text into pieces could go wrong.
boost::json::array tricky_list(size_t n) {
    // For i = 0 the nested list is written as [{"x":0},{"y":"é"}], so "},{" marks a border between
    // documents only outside strings and directly in the outer list. The é takes two bytes, which
    // a cut by byte count could split.
    boost::json::array docs;
    for (size_t i = 0; i < n; ++i)
        docs.push_back(boost::json::object{{"_id", "d" + std::to_string(i)},
                                           {"note", "a},{\"b\":1},{ text " + std::to_string(i)},
                                           {"lines", boost::json::array{boost::json::object{{"x", i}}, boost::json::object{{"y", "é"}}}}});
    return docs;
}
}  // namespace

TEST_F(Envelope, ALargeFileOpensAsOnOneCore) {
    auto docs = tricky_list(60'000);  // several megabytes of text
    auto text = serialize_collection_content(docs, kAad);
    ASSERT_TRUE(text);
    auto opened = parse_collection_content(*text, kAad);
    ASSERT_TRUE(opened) << opened.error();
    // x is unsigned in the list built here and signed once parsed; Boost.JSON compares the two by
    // value, so the lists are still equal.
    EXPECT_TRUE(*opened == docs);

    // A fault deep inside gives the message of the one-core parse.
    std::string plain = json::to_string(boost::json::value(docs));
    // A bare control character is not allowed in JSON, inside a string or between tokens, so the
    // text is broken wherever its middle falls.
    plain.replace(plain.size() / 2, 1, "\x01");
    boost::system::error_code ec;
    (void)boost::json::parse(plain, ec);
    ASSERT_TRUE(ec);
    // Sealed by the helper because the store's own function takes a list and could not write
    // broken JSON. The tag is valid, so the fault is left for the parser to find.
    auto broken = parse_collection_content(evp::seal_file(raw_, nonce12('\x02'), plain, kAad), kAad);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), ec.message());
}

// Two steps take the place of one: the list is turned into pieces of plaintext, then the pieces
// are sealed into an open file. Joined, the pieces must be the one-piece plaintext byte for byte,
// including for an empty list.
TEST_F(Envelope, SealingInPiecesWritesTheOneFileText) {
    for (size_t n : {size_t{0}, size_t{3}, size_t{50'000}}) {
        auto docs = tricky_list(n);
        auto pieces = db::crypto::plaintext_pieces(docs);
        ASSERT_TRUE(pieces);
        std::string joined;
        for (const auto& p : *pieces) joined += p;
        EXPECT_EQ(joined, json::to_string(boost::json::value(docs))) << n;

        testing_support::TempDir dir;
        const auto path = dir.path() / "f";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        // The function writes to a descriptor the test opened, and the test closes it before
        // reading the file back.
        auto sealed = db::crypto::seal_pieces_to_fd(fd, *pieces, kAad);
        ::close(fd);
        ASSERT_TRUE(sealed) << sealed.error();
        const auto text = testing_support::read_file(path);
        // The form the one-piece seal writes: seven lines, then the same documents.
        auto env = boost::json::parse(text).as_object();
        EXPECT_EQ(json::to_pretty_string(env), text);
        // The returned iv has to be the one in the file, so a caller can know which sealing the
        // file holds without reading it again.
        EXPECT_EQ(env.at("iv").as_string(), sealed->iv);
        EXPECT_TRUE(*parse_collection_content(text, kAad) == docs) << n;
    }
    // What the one-piece seal refuses, the pieces refuse the same way.
    boost::json::array bad{boost::json::object{{"t", std::string("\xff")}}};
    // The refusal comes while the pieces are made, before a file is involved.
    EXPECT_EQ(db::crypto::plaintext_pieces(bad).error(), serialize_collection_content(bad, kAad).error());
}

TEST_F(Envelope, SealingAListABatchAtATimeWritesTheOneFileText) {
    for (size_t n : {size_t{0}, size_t{3}, size_t{120'000}}) {
        const auto docs = tricky_list(n);
        testing_support::TempDir dir;
        const auto path = dir.path() / "f";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        // Takes the list itself and not prepared pieces, yet the file must have the same form and
        // open to the same documents.
        auto sealed = db::crypto::seal_list_to_fd(fd, json::doc::List(docs), kAad);
        ::close(fd);
        ASSERT_TRUE(sealed) << sealed.error();
        const auto text = testing_support::read_file(path);
        auto env = boost::json::parse(text).as_object();
        EXPECT_EQ(json::to_pretty_string(env), text);
        EXPECT_TRUE(*parse_collection_content(text, kAad) == docs) << n;
    }
    // Refused as the one-piece seal refuses: depth before text, wherever they are.
    auto refused = [&](boost::json::array docs) {
        // A new directory for each call, so the file starts out empty.
        testing_support::TempDir dir;
        int fd = ::open((dir.path() / "f").c_str(), O_WRONLY | O_CREAT, 0600);
        auto sealed = db::crypto::seal_list_to_fd(fd, json::doc::List(docs), kAad);
        ::close(fd);
        EXPECT_FALSE(sealed);
        EXPECT_EQ(sealed ? std::string() : sealed.error(), serialize_collection_content(docs, kAad).error());
    };
    auto many = tricky_list(120'000);
    many[1000] = boost::json::object{{"t", std::string("\xff")}};
    refused(many);
    // The loop wraps the number in kMaxNesting arrays, and the document list around it adds one
    // more level.
    boost::json::value deep = 1;
    for (size_t i = 0; i < db::crypto::kMaxNesting; ++i) deep = boost::json::array{deep};
    // The list now has two faults: bad text at index 1,000 and the deep value at 110,000. Going
    // through it in order meets the bad text first, but the error must still be the one the
    // one-piece seal gives, which puts depth first.
    many[110'000] = deep;
    refused(many);
}
