#pragma once
// The web interface's files, compiled into the executable as one Brotli block per
// distinct content, and the rules by which the window's requests are answered.
#include <cstddef>
#include <string>
#include <string_view>

#include "json/result.hpp"

namespace web {

struct FileEntry {
    const char* path;  // "/index.html", "/dashboard/index.txt", ...
    size_t path_len;
    const unsigned char* data;  // Brotli-compressed bytes, shared between identical files
    size_t data_len;
};

struct FileTable {
    const FileEntry* entries;  // sorted by path, byte-wise
    size_t count;
    const char* const* script_digests;  // "'sha256-<base64>'" of every script's bytes
    size_t digest_count;
};

// The table the build generated from the web export (defined in generated code).
const FileTable& embedded_files();

// Exact-path lookup.
const FileEntry* find(const FileTable& table, std::string_view path);

// The entry that answers a request path: query ignored, one trailing "/" dropped,
// percent-decoded, then the path, path + ".html", path + "/index.html", and finally
// the start page.
const FileEntry* resolve(const FileTable& table, std::string_view request_path);

// Content type by the file's kind.
std::string content_type(std::string_view path);

Result<std::string> decompress(const FileEntry& entry);

// One answer of the URI scheme.
struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
};

// Answers a request of the window: only GET serves files; "/api/" paths are not
// pages, so they answer 404 instead of falling back to the start page.
Response serve(const FileTable& table, std::string_view method, std::string_view request_path);

}  // namespace web
