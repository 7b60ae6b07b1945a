// What a write and a read of a collection cost, against the floor of sealing and writing
// the same bytes with plain OpenSSL and write+fsync.
//   Insert/<n>/<key>     one insert_org_doc into a collection of n documents of ~300 bytes
//   ReadCached/<n>/<key> one read of the unchanged collection (from the cache)
//   ReadCold/<n>/<key>   one read after the file's identity changed (read, decrypt, parse)
//   Floor/<n>            AES-256-GCM + Base64 + write + fsync of the same plaintext
//   ColdFloor/<n>        the cold read's floor on the same file: one sized read, Base64
//                        decode and AES-256-GCM open with plain OpenSSL, one JSON parse
// <key> is "raw" (64 hex digits) or "passphrase" (the default pass phrase, derived once).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "app/startup.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "support/fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The floors and the cold read spell out this name with ".json" in paths and associated data, so a
// change here has to be made there too.
constexpr const char* kCollection = "school_students";

// Only the _id, first name and admission number differ between documents; the number i goes into
// the last two.
object student(int i) {
    std::string n = std::to_string(i);
    return object{{"_id", db::ids::make_object_id()},
                  {"firstName", "Tendai" + n},
                  {"lastName", "Moyo-Chikwanha"},
                  {"admissionNumber", "ADM-2026-" + n},
                  {"classId", "65a1b2c3d4e5f60718293a4b"},
                  {"dateOfBirth", "2012-04-17"},
                  {"gender", "female"},
                  {"guardianName", "Rudo Moyo"},
                  {"guardianPhone", "+263 77 123 4567"},
                  {"address", "14 Jacaranda Avenue, Avondale, Harare"},
                  {"feesBalance", 1234.5},
                  {"orgId", "65a1b2c3d4e5f60718290001"},
                  {"createdAt", "2026-01-15T10:20:30.000Z"}};
}

// One prepared store per size and key form, built on first use.
struct Prepared {
    // Declared before app, which is built from its path; members are destroyed in reverse, so the
    // directory outlives app.
    TempDir root;
    AppState app;
    std::string plaintext;
    explicit Prepared(int n) : app(root.path()) {
        (void)app::prepare_data_root(root.path());
        array docs;
        docs.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) docs.push_back(student(i));
        // Has to come before the write, which moves docs away. This text is what Floor encrypts,
        // so it works on the same documents without going through the store.
        json::append(plaintext, docs);
        if (auto w = db::store::write_collection(app.db_dir(), db::store::DB_NAME, kCollection, std::move(docs)); !w)
            throw std::runtime_error(w.error());
    }
};

// Holds the key setting of the benchmark now running, until the next call of prepared() replaces
// it.
std::unique_ptr<ScopedEnv> g_env;

// The environment is switched on every call, even when the store already exists, because a store
// has to be used under the key it was written with. Size 1000 with raw true and with raw false are
// two separate stores, and each stays until the process ends.
Prepared& prepared(int n, bool raw) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Prepared>> all;
    g_env.reset();  // restore first, then set: two live ScopedEnv would undo each other
    g_env = std::make_unique<ScopedEnv>("LOCAL_DB_ENCRYPTION_KEY", raw ? testing_support::kTestKey : nullptr);
    // A missing entry is created as a null pointer and filled on the next line. If building the
    // store throws, the null stays and a later call builds it again.
    auto& p = all[{n, raw}];
    if (!p) p = std::make_unique<Prepared>(n);
    return *p;
}

// Inserted documents stay in the shared store, so n is the size the collection starts from, not a
// size held constant.
void Insert(benchmark::State& state, bool raw) {
    auto& p = prepared(static_cast<int>(state.range(0)), raw);
    int i = 0;
    for (auto _ : state) {
        // Numbers from 1000000 up stay clear of those in the prepared collection, which end at
        // 99999 for the largest size. Building the document is part of the measured time.
        object doc = student(1000000 + i++);
        // insert_org_doc is given a document without an _id.
        doc.erase("_id");
        auto r = store_util::insert_org_doc(p.app, kCollection, "65a1b2c3d4e5f60718290001", std::move(doc));
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
    }
}

// The read before the loop fills the cache, so the first timed read does not pay for loading the
// file.
void ReadCached(benchmark::State& state, bool raw) {
    auto& p = prepared(static_cast<int>(state.range(0)), raw);
    (void)db::store::read_shared(p.app.db_dir(), db::store::DB_NAME, kCollection);
    for (auto _ : state) {
        auto r = db::store::read_shared(p.app.db_dir(), db::store::DB_NAME, kCollection);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

void ReadCold(benchmark::State& state, bool raw) {
    auto& p = prepared(static_cast<int>(state.range(0)), raw);
    std::string path = (p.app.db_dir() / "school_students.json").string();
    for (auto _ : state) {
        // Touching the file is kept out of the figure. Its contents do not change, so each
        // iteration reads and decrypts the same bytes.
        state.PauseTiming();
        // A new modification time is a changed file to the cache.
        struct timespec t[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, path.c_str(), t, 0);
        state.ResumeTiming();
        auto r = db::store::read_shared(p.app.db_dir(), db::store::DB_NAME, kCollection);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

void Floor(benchmark::State& state) {
    // The plaintext does not depend on the key form, so one form is enough here.
    auto& p = prepared(static_cast<int>(state.range(0)), true);
    std::string path = (p.root.path() / "floor.json").string();
    unsigned char key[32], iv[12], tag[16];
    // A random key will do, as nothing reads this file back.
    RAND_bytes(key, 32);
    for (auto _ : state) {
        // GCM must not use an iv twice under one key, so each iteration draws a new one.
        RAND_bytes(iv, 12);
        // GCM ciphertext is exactly as long as its plaintext.
        std::string ct(p.plaintext.size(), '\0');
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, iv);
        // A null output buffer makes this associated data, which is authenticated but not
        // encrypted. 31 is the length of the text in bytes and has to follow any change to it.
        EVP_EncryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>("quorinzelk:school_students.json"), 31);
        EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(ct.data()), &len,
                          reinterpret_cast<const unsigned char*>(p.plaintext.data()), static_cast<int>(ct.size()));
        // Writes no ciphertext in GCM, but completes the tag, so it must precede the call that
        // fetches it.
        EVP_EncryptFinal_ex(c, nullptr, &len);
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_CIPHER_CTX_free(c);
        // The iv and tag fields are fixed text of 16 and 24 characters, the Base64 lengths of 12
        // and 16 bytes, so the file has the size of one with encoded values.
        std::string text = "{\n  \"v\": 1,\n  \"algo\": \"AES-256-GCM\",\n  \"iv\": \"0123456789abcdef\",\n  \"tag\": \"0123456789abcdefghijkl==\",\n  \"data\": \"";
        size_t head = text.size();
        // EVP_EncodeBlock ends its output with a zero byte, hence the extra 1. For 4 bytes of
        // ciphertext this reserves 4 * (6 / 3) + 1 = 9; the call returns 8, and the resize after
        // it drops the zero.
        text.resize(head + 4 * ((ct.size() + 2) / 3) + 1);
        int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + head),
                                reinterpret_cast<const unsigned char*>(ct.data()), static_cast<int>(ct.size()));
        text.resize(head + static_cast<size_t>(w));
        text += "\"\n}";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // write may take fewer bytes than it is offered, so each pass continues from what is done.
        for (size_t done = 0; done < text.size();) done += static_cast<size_t>(::write(fd, text.data() + done, text.size() - done));
        ::fsync(fd);
        ::close(fd);
        benchmark::DoNotOptimize(tag);
    }
}

// The least a cold read can do with the file ReadCold/<n>/raw reads: no checks, no copies
// beyond the one buffer per step.
void ColdFloor(benchmark::State& state) {
    // Needs the raw form: its key is the 32 bytes that the hex digits spell, with no derivation.
    auto& p = prepared(static_cast<int>(state.range(0)), true);
    std::string path = (p.app.db_dir() / "school_students.json").string();
    unsigned char key[32];
    // Two digits make one byte: byte 1 comes from digits 2 and 3, and "1f" there would give 31.
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(std::stoi(std::string(testing_support::kTestKey + 2 * i, 2), nullptr, 16));
    // Finds a string field by its literal text, so it depends on exactly one space after the
    // colon. For "iv" the searched text is 7 characters, so a match at 20 puts the value at 27.
    // The result is a view into text, which must outlive it.
    auto member = [](const std::string& text, std::string_view name) {
        std::string quoted = "\"" + std::string(name) + "\": \"";
        size_t at = text.find(quoted) + quoted.size();
        return std::string_view(text).substr(at, text.find('"', at) - at);
    };
    // EVP_DecodeBlock counts padding as decoded zero bytes, so these are cut off afterwards. A
    // 24-character tag ending in "==" decodes to 18 bytes and is cut to 16; a 16-character iv has
    // no padding and gives 12.
    auto decode = [](std::string_view b64) {
        std::string out(b64.size() / 4 * 3, '\0');
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
        size_t pad = b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0;
        out.resize(static_cast<size_t>(n) - pad);
        return out;
    };
    // Must match the associated data the store sealed the file with, or the tag check fails even
    // with the right key.
    const std::string aad = "quorinzelk:school_students.json";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st;
        ::fstat(fd, &st);
        std::string text(static_cast<size_t>(st.st_size), '\0');
        for (size_t got = 0; got < text.size();) got += static_cast<size_t>(::read(fd, text.data() + got, text.size() - got));
        ::close(fd);
        std::string iv = decode(member(text, "iv")), tag = decode(member(text, "tag"));
        std::string body = decode(member(text, "data"));
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, reinterpret_cast<const unsigned char*>(iv.data()));
        EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size()));
        auto* b = reinterpret_cast<unsigned char*>(body.data());
        // Decrypts in place, which works because GCM output has the length of its input, so no
        // second buffer is needed.
        EVP_DecryptUpdate(c, b, &len, b, static_cast<int>(body.size()));
        // The expected tag has to be set before the final call, which compares it with the
        // computed one.
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        // Only this result shows that the key, associated data and ciphertext belong together, so
        // the parse waits for it.
        bool ok = EVP_DecryptFinal_ex(c, b + body.size(), &len) == 1;
        EVP_CIPHER_CTX_free(c);
        if (!ok) {
            state.SkipWithError("the floor could not open the file");
            break;
        }
        // The parsed value is destroyed at the end of each iteration, so freeing it is timed as
        // well.
        boost::json::value docs = json::parse(body);
        benchmark::DoNotOptimize(docs);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (bool raw : {true, false}) {
        std::string k = raw ? "raw" : "passphrase";
        benchmark::RegisterBenchmark(("Insert/" + k).c_str(), Insert, raw)->Apply(sizes);
        // The microsecond unit comes after Apply because sizes sets milliseconds, and the last
        // setting wins.
        benchmark::RegisterBenchmark(("ReadCached/" + k).c_str(), ReadCached, raw)->Apply(sizes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ReadCold/" + k).c_str(), ReadCold, raw)->Apply(sizes);
    }
    benchmark::RegisterBenchmark("Floor", Floor)->Apply(sizes);
    // In the default order no benchmark inserts into the raw stores between ReadCold/raw and this
    // one.
    benchmark::RegisterBenchmark("ColdFloor", ColdFloor)->Apply(sizes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
