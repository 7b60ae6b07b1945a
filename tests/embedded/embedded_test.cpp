// Checks the file table generated from the real web export.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>

#include "app/web_files.hpp"

namespace {

std::string digest_of(const std::string& bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, d, sizeof d);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

const web::FileTable& table() { return web::embedded_files(); }

TEST(EmbeddedFiles, StartPageAndPayloads) {
    auto root = web::serve(table(), "GET", "/");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.content_type, "text/html");
    EXPECT_EQ(root.body, web::serve(table(), "GET", "/index.html").body);
    EXPECT_EQ(root.body, web::serve(table(), "GET", "/no-such-route/").body);
    auto payload = web::serve(table(), "GET", "/index.txt?_rsc=abc");
    EXPECT_EQ(payload.content_type, "text/plain");
    EXPECT_FALSE(payload.body.empty());
}

TEST(EmbeddedFiles, EveryScriptHasItsDigest) {
    const auto* begin = table().script_digests;
    const auto* end = begin + table().digest_count;
    size_t scripts = 0;
    for (size_t i = 0; i < table().count; ++i) {
        const auto& e = table().entries[i];
        std::string path(e.path, e.path_len);
        if (!path.ends_with(".js")) continue;
        ++scripts;
        auto bytes = web::decompress(e);
        ASSERT_TRUE(bytes) << path;
        auto d = digest_of(*bytes);
        EXPECT_NE(std::find_if(begin, end, [&](const char* s) { return d == s; }), end) << path;
    }
    EXPECT_GT(scripts, 0u);
}

TEST(EmbeddedFiles, IdenticalFilesShareOneBlock) {
    const auto* a = web::find(table(), "/404.html");
    const auto* b = web::find(table(), "/404/index.html");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, b->data);
    const char* same[] = {"/favicon.png", "/favicon-slim.png", "/apple-touch-icon.png",
                          "/slim.png",    "/zelk.png",         "/zelk2.png"};
    const auto* first = web::find(table(), same[0]);
    ASSERT_NE(first, nullptr);
    for (const char* p : same) {
        const auto* e = web::find(table(), p);
        ASSERT_NE(e, nullptr) << p;
        EXPECT_EQ(e->data, first->data) << p;
    }
    for (auto [x, y] : {std::pair{"/favicon.ico", "/icon.ico"}, std::pair{"/apple-icon.png", "/opengraph-image.png"},
                        std::pair{"/zelk-bg.png", "/slim-removebg-preview.png"}}) {
        const auto* ex = web::find(table(), x);
        const auto* ey = web::find(table(), y);
        ASSERT_TRUE(ex && ey) << x;
        EXPECT_EQ(ex->data, ey->data) << x;
    }
}

}  // namespace
