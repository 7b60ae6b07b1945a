/*
 * Reads, writes and flushes files through POSIX calls, and describes a file by its stat fields so
 * that a later look can tell whether it changed. Whole reads come in two forms: read_file checks
 * for UTF-8 and returns the identity with the text, while read_bytes gives the raw bytes alone;
 * both treat a missing file as a result, not a failure. The transfer loops go on after short
 * counts and EINTR. No state is kept between calls.
 */
#include "db/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "db/parallel.hpp"
#include "json/text.hpp"

namespace db::file_io {

namespace fs = std::filesystem;

// Sets `exists`, so even an empty file differs from the default FileId that stands for a missing
// one. ctime is held beside mtime because a program can set mtime back to an old value.
FileId id_of(const struct stat& st) {
    return FileId{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                  st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::optional<FileId> current_id(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return id_of(st);
    // ENOENT alone is taken as absence; another error, such as EACCES, leaves the question open
    // and gives nullopt.
    if (errno == ENOENT) return FileId{};
    return std::nullopt;
}

std::string os_message(int err) { return std::system_category().message(err); }

std::string quote_path(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 15];
                    out += "}";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

Result<FileText> read_file(const std::string& path) {
    auto read_error = [&](std::string_view why) {
        return fail("read " + quote_path(text::utf8_lossy(path)) + ": " + std::string(why));
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return FileText{};
        return read_error(os_message(errno));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        int e = errno;
        ::close(fd);
        return read_error(os_message(e));
    }
    // The identity comes from the open descriptor, not the path, so it belongs to the very file
    // being read even if the path is replaced meanwhile.
    FileText out{std::string(), id_of(st)};
    // Read into a buffer of the file's size, not zero-filled first. The end is found with a
    // small read beside it, so a whole file is never moved into a larger buffer; the buffer
    // grows only when the file grew or is not a regular file.
    out.text.resize_and_overwrite(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0),
                                  [](char*, size_t k) { return k; });
    size_t got = 0;
    char spill[4096];
    for (;;) {
        // For a 10-byte file the first read may fill the buffer; the next goes to `spill`, returns
        // 0 and ends the loop.
        bool full = got == out.text.size();
        ssize_t n = full ? ::read(fd, spill, sizeof spill) : ::read(fd, out.text.data() + got, out.text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return read_error(os_message(e));
        }
        if (n == 0) break;
        if (full) {
            out.text.append(spill, static_cast<size_t>(n));
            // With a reported size of 0 and 100 bytes read, the text becomes 100 long, then 200,
            // and reading goes on at offset 100.
            out.text.resize_and_overwrite(out.text.size() * 2, [](char*, size_t k) { return k; });
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Cuts off the tail that was never written, which must happen before the UTF-8 check looks at
    // the text.
    out.text.resize(got);
    if (!parallel::valid_utf8(out.text)) return read_error("stream did not contain valid UTF-8");
    return out;
}

bool read_all_at(int fd, void* out, size_t n, uint64_t at) {
    auto* p = static_cast<char*>(out);
    for (size_t done = 0; done < n;) {
        // pread takes its own offset and leaves the descriptor's position alone, so calls sharing
        // `fd` do not disturb each other.
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

Result<void> write_all(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_message(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Result<void> fsync_dir(const fs::path& dir) {
    // An empty path, as parent_path gives for a bare file name, means the current directory.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_message(errno));
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (rc != 0) return fail(os_message(e));
    return {};
}

}  // namespace db::file_io

namespace db::file_io {
Result<std::optional<std::string>> read_bytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail(os_message(errno));
    }
    std::string out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(os_message(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(out));
}
}  // namespace db::file_io
