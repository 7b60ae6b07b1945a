/*
 * Answers the window's requests from files compiled into the program. A request passes from serve
 * to resolve, which turns its path into candidate names and looks each one up with find; the entry
 * found is then decompressed and sent with a type taken from its own name. The table is only read,
 * and each request decompresses its file afresh.
 */
#include "app/web_files.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "json/text.hpp"

namespace web {

// A binary search, so it depends on the table being sorted byte-wise by path.
const FileEntry* find(const FileTable& table, std::string_view path) {
    const FileEntry* begin = table.entries;
    const FileEntry* end = table.entries + table.count;
    auto it = std::lower_bound(begin, end, path, [](const FileEntry& e, std::string_view p) {
        return std::string_view(e.path, e.path_len) < p;
    });
    // The search stops at the first entry not less than the path, which may be a different file,
    // so equality is still checked.
    if (it == end || std::string_view(it->path, it->path_len) != path) return nullptr;
    return it;
}

namespace {

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string. "%41" becomes 4 * 16 + 1 = 65, the letter A,
        // while a cut-off "%4" or a non-hex pair is kept as written.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = text::hex_value(s[i + 1]), lo = text::hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string_view path_only(std::string_view request_path) {
    size_t cut = request_path.find_first_of("?#");
    return cut == std::string_view::npos ? request_path : request_path.substr(0, cut);
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const FileEntry* resolve(const FileTable& table, std::string_view request_path) {
    // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the file
    // name.
    std::string_view p = path_only(request_path);
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = percent_decode(p);
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);
    const std::string key = "/" + path;
    // For "/dashboard/" the tries are "/dashboard", "/dashboard.html", "/dashboard/index.html" and
    // then "/index.html". Null is returned only when the table lacks the start page too.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (const FileEntry* e = find(table, candidate)) return e;
    }
    return nullptr;
}

std::string content_type(std::string_view path) {
    struct Kind { std::string_view ext, type; };
    static constexpr Kind kinds[] = {
        {".html", "text/html"},     {".js", "text/javascript"}, {".css", "text/css"},
        {".txt", "text/plain"},     {".png", "image/png"},      {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
    };
    // Compares the end of the name, case included, so ".js" does not match a ".json" file.
    for (const auto& k : kinds)
        if (ends_with(path, k.ext)) return std::string(k.type);
    return "application/octet-stream";
}

Result<std::string> decompress(const FileEntry& entry) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return fail("brotli: out of memory");
    std::string out;
    size_t avail_in = entry.data_len;
    const uint8_t* next_in = entry.data;
    BrotliDecoderResult res;
    char buf[65536];
    // Each round empties up to 64 KiB of output into the string, and the decoder moves the input
    // position itself. A block that ends too early asks for more input, which leaves the loop and
    // counts as corrupt.
    do {
        size_t avail_out = sizeof buf;
        uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
        res = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(buf, sizeof buf - avail_out);
    } while (res == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Released before the result is examined, so success and failure both free the decoder.
    BrotliDecoderDestroyInstance(st);
    if (res != BROTLI_DECODER_RESULT_SUCCESS) return fail("brotli: corrupt embedded file");
    return out;
}

Response serve(const FileTable& table, std::string_view method, std::string_view request_path) {
    std::string_view p = path_only(request_path);
    if (method != "GET" || p == "/api" || p.starts_with("/api/")) return {404, "text/plain", "Not Found"};
    const FileEntry* e = resolve(table, request_path);
    if (!e) return {404, "text/plain", "Not Found"};
    auto body = decompress(*e);
    if (!body) return {500, "text/plain", body.error()};
    // The type comes from the entry found, not from the request: "/dashboard" answered by
    // "/dashboard.html" is sent as text/html.
    return {200, content_type(std::string_view(e->path, e->path_len)), std::move(*body)};
}

}  // namespace web
