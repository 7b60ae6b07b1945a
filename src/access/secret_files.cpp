/*
 * Reads whole files as checked UTF-8 text and replaces a file's content by way of a temporary file
 * beside it. A system failure travels back as the message for its errno. Writing keeps a fixed
 * order of exclusive create, write, flush, close, rename and directory flush. If a step between
 * the create and the rename fails, the temporary file is unlinked and the old target stays as it
 * was.
 */
#include "access/secret_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "json/text.hpp"

namespace auth::files {

namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::strerror(err); }

// Owns one descriptor and closes it on leaving scope. Copying is deleted because two owners would
// close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string temp_name(const fs::path& target) {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    const uint64_t r = gen();
    unsigned char bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    return "." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." + text::to_hex(bytes);
}

// write may take fewer bytes than offered, so the written prefix is dropped and the rest offered
// again: of 10 bytes with 4 taken, the next call gets 6.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

Result<std::optional<std::string>> read_text(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail(os_error(errno));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    // Checked only once the chunks are joined, since a multi-byte character may straddle two
    // reads.
    if (!text::is_valid_utf8(out)) return fail("stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(out));
}

Result<void> write_private(const fs::path& path, std::string_view content) {
    // A bare file name has no parent path; "." then serves both the temporary file and the
    // directory flush.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path tmp = dir / temp_name(path);
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(os_error(errno));
    // The error number comes in by value, so the unlink cannot overwrite the errno being reported.
    auto abandon = [&](int err) -> Result<void> {
        ::unlink(tmp.c_str());
        return fail(os_error(err));
    };
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0) return abandon(errno);
    // Ownership is released first, so the destructor does not close the number again, even when
    // this close fails.
    if (::close(fd.release()) != 0) return abandon(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
    // The rename itself must reach the disk too.
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
    return {};
}

}  // namespace auth::files
