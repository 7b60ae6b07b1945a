/*
 * Checks how a request path becomes a status, a content type and a body, using a small in-memory
 * site. Table compresses the pages and owns their bytes, site() shares one such table between
 * cases, and web::serve looks up and unpacks the entry. The last cases go below serve and call
 * find and decompress directly.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "app/web_files.hpp"

namespace {

// A small table built the way the generator builds it: sorted paths, Brotli data.
class Table {
public:
    Table(std::vector<std::pair<std::string, std::string>> files) {
        // Pairs compare by their first member, so this orders the files by path.
        std::sort(files.begin(), files.end());
        for (auto& [path, content] : files) {
            // n goes in as the buffer's capacity and comes back as the compressed length, which is
            // why the buffer is cut to n afterwards.
            size_t n = BrotliEncoderMaxCompressedSize(content.size()) + 16;
            std::string out(n, '\0');
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const uint8_t*>(content.data()), &n,
                                  reinterpret_cast<uint8_t*>(out.data()));
            out.resize(n);
            paths_.push_back(path);
            blobs_.push_back(out);
        }
        for (size_t i = 0; i < paths_.size(); ++i) {
            entries_.push_back({paths_[i].c_str(), paths_[i].size(),
                                reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size()});
        }
        // Taken after the last push_back, because a growing vector moves its elements and would
        // leave this pointer dangling.
        table_ = {entries_.data(), entries_.size(), nullptr, 0};
    }
    const web::FileTable& get() const { return table_; }

private:
    // Entries point into these strings. A deque leaves its elements in place when it grows at the
    // end; in a vector, short strings would move along with their characters. A copied Table would
    // still point into the one it came from.
    std::deque<std::string> paths_, blobs_;
    std::vector<web::FileEntry> entries_;
    web::FileTable table_{};
};

const Table& site() {
    // Built on the first call and kept until the process ends; the cases only read it.
    static const Table t({
        {"/index.html", "START"},
        {"/index.txt", "START-PAYLOAD"},
        {"/404.html", "MISSING"},
        {"/dashboard/index.html", "DASH"},
        {"/dashboard/index.txt", "DASH-PAYLOAD"},
        {"/docs/users/index.html", "USERS"},
        {"/about.html", "ABOUT-FLAT"},
        {"/_next/static/chunks/app.js", "JS"},
        {"/_next/static/css/app.css", "CSS"},
        {"/_next/static/media/inter-latin.woff2", "FONT"},
        {"/logo.png", "PNG"},
        {"/favicon.ico", "ICO"},
        {"/a b.png", "SPACED"},
    });
    return t;
}

TEST(WebFiles, LookupRules) {
    struct Case { const char* request; const char* body; const char* type; };
    // A path without extension finds a directory's index ("/dashboard" gives
    // /dashboard/index.html) or a flat page ("/about" gives /about.html). Queries are ignored and
    // %20 is decoded. An unknown page gets the start page with 200, not /404.html.
    const Case cases[] = {
        {"/", "START", "text/html"},
        {"", "START", "text/html"},
        {"/index.html", "START", "text/html"},
        {"/no/such/page", "START", "text/html"},
        {"/dashboard", "DASH", "text/html"},
        {"/dashboard/", "DASH", "text/html"},
        {"/dashboard/index.txt", "DASH-PAYLOAD", "text/plain"},
        {"/dashboard/index.txt?_rsc=1x2y", "DASH-PAYLOAD", "text/plain"},
        {"/docs/users", "USERS", "text/html"},
        {"/docs/users/", "USERS", "text/html"},
        {"/docs/users/index.html", "USERS", "text/html"},
        {"/about", "ABOUT-FLAT", "text/html"},
        {"/favicon.ico?4123aac9e911be19", "ICO", "image/vnd.microsoft.icon"},
        {"/logo.png", "PNG", "image/png"},
        {"/a%20b.png", "SPACED", "image/png"},
        {"/_next/static/chunks/app.js", "JS", "text/javascript"},
        {"/_next/static/css/app.css", "CSS", "text/css"},
        {"/_next/static/media/inter-latin.woff2", "FONT", "font/woff2"},
        {"/404.html", "MISSING", "text/html"},
    };
    for (const auto& c : cases) {
        auto r = web::serve(site().get(), "GET", c.request);
        EXPECT_EQ(r.status, 200) << c.request;
        EXPECT_EQ(r.body, c.body) << c.request;
        EXPECT_EQ(r.content_type, c.type) << c.request;
    }
}

TEST(WebFiles, OnlyGetServesAndApiPathsAreNotPages) {
    for (const char* method : {"POST", "PUT", "DELETE", "HEAD"}) {
        EXPECT_EQ(web::serve(site().get(), method, "/index.html").status, 404) << method;
    }
    for (const char* path : {"/api/", "/api/users", "/api/x?y=1", "/api"}) {
        EXPECT_EQ(web::serve(site().get(), "GET", path).status, 404) << path;
    }
    // The API rule ends at a path segment: "/api" and what lies below it are refused, while
    // "/apiary" is an ordinary unknown page.
    EXPECT_EQ(web::serve(site().get(), "GET", "/apiary").body, "START");
}

TEST(WebFiles, ExactFindAndEmptyTable) {
    // find takes the stored key as it is, with its leading slash and exact case, and has no
    // fallback to the start page.
    EXPECT_NE(web::find(site().get(), "/logo.png"), nullptr);
    EXPECT_EQ(web::find(site().get(), "logo.png"), nullptr);
    EXPECT_EQ(web::find(site().get(), "/logo.PNG"), nullptr);
    web::FileTable empty{nullptr, 0, nullptr, 0};
    // With no start page to fall back on, even "/" is a 404.
    EXPECT_EQ(web::serve(empty, "GET", "/").status, 404);
}

TEST(WebFiles, CorruptDataIsAnErrorNotACrash) {
    static const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x13};
    // 11 is the length of "/index.html"; the entry is well formed and its data alone is bad.
    web::FileEntry e{"/index.html", 11, junk, sizeof junk};
    EXPECT_FALSE(web::decompress(e));
}

}  // namespace
