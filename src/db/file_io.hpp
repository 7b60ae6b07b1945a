#pragma once
// File steps of the store: identities, whole reads, and the flushes that make a write durable.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/result.hpp"

namespace db::file_io {

// What a file is: a changed identity means another writer (a restore, a hand edit) was there.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    bool operator==(const FileId&) const = default;
};

FileId id_of(const struct stat& st);
// The identity at the path now; none when it cannot be told (the cache is then not trusted).
std::optional<FileId> current_id(const std::string& path);

std::string os_message(int err);
// The path as a quoted string: backslash, quote and control characters escaped.
std::string quote_path(std::string_view s);

struct FileText {
    std::string text;
    FileId id;
};
// Reads the whole file. Missing: an empty text with `exists` false. Any other failure, and
// content that is not UTF-8, is "read <quoted path>: <system text>".
Result<FileText> read_file(const std::string& path);

// Reads exactly `n` bytes at `at` of `fd` (retried on EINTR); false when the file ends first or
// a read fails.
bool read_all_at(int fd, void* out, size_t n, uint64_t at);
// Writes all of `bytes` to `fd` (the write calls retried on EINTR); the system text on failure.
Result<void> write_all(int fd, std::string_view bytes);
Result<void> fsync_dir(const std::filesystem::path& dir);

}  // namespace db::file_io

namespace db::file_io {
// The file's bytes as they are; none when it does not exist.
Result<std::optional<std::string>> read_bytes(const std::string& path);
}  // namespace db::file_io
