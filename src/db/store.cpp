#include "db/store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "json/text.hpp"

namespace db::store {

namespace fs = std::filesystem;

std::recursive_mutex DB_WRITE_LOCK;

namespace {

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    bool operator==(const FileId&) const = default;
};

FileId id_of(const struct stat& st) {
    return FileId{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                  st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// The identity at the path now; none when it cannot be told (the cache is then not trusted).
std::optional<FileId> current_id(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return id_of(st);
    if (errno == ENOENT) return FileId{};
    return std::nullopt;
}

std::string os_message(int err) { return std::system_category().message(err); }

// The path as a quoted string: backslash, quote and control characters escaped.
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

struct FileText {
    std::string text;
    FileId id;
};

// Reads the whole file. Missing: an empty text with `exists` false. Any other failure is
// "read <quoted path>: <system text>".
Result<FileText> read_file(const std::string& path) {
    auto read_error = [&](std::string_view why) { return fail("read " + quote_path(text::utf8_lossy(path)) + ": " + std::string(why)); };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return FileText{};
        return read_error(os_message(errno));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return read_error(os_message(e));
    }
    FileText out{std::string(), id_of(st)};
    // Read into a buffer of the file's size, not zero-filled first. The end is found with a
    // small read beside it, so a whole file is never moved into a larger buffer; the buffer
    // grows only when the file grew or is not a regular file.
    out.text.resize_and_overwrite(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0),
                                  [](char*, size_t k) { return k; });
    size_t got = 0;
    char spill[4096];
    for (;;) {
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
            out.text.resize_and_overwrite(out.text.size() * 2, [](char*, size_t k) { return k; });
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.text.resize(got);
    if (!text::is_valid_utf8(out.text)) return read_error("stream did not contain valid UTF-8");
    return out;
}

Result<void> fsync_dir(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_message(errno));
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (rc != 0) return fail(os_message(e));
    return {};
}

// Writes `content` to a fresh temporary file beside `path`, flushes it, renames it over
// `path` and flushes the directory. On any failure the temporary file is removed and the
// file at `path` is as it was.
Result<FileId> write_file(const fs::path& path, std::string_view content) {
    fs::path dir = path.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return fail(ec.message());
    }
    fs::path tmp = dir / temp_file_name(path.filename().native());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_message(errno));
    auto abandon = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return fail(os_message(err));
    };
    if (::fchmod(fd, 0600) != 0) return abandon(errno);
    for (size_t done = 0; done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return abandon(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
    if (auto r = fsync_dir(dir); !r) return fail(r.error());
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(os_message(errno));
    return id_of(st);
}

struct Location {
    std::string path;
    std::string aad;
};

Location locate(const fs::path& dir, std::string_view db, std::string_view name) {
    std::string file = collections::collection_file(name);
    return {(dir / file).native(), std::string(db) + ":" + file};
}

}  // namespace

// One cached collection, guarded by DB_WRITE_LOCK.
struct detail::CacheEntry {
    bool valid = false;  // docs match the file `id` opened under `aad` and `key`
    FileId id;
    std::string aad;
    std::optional<crypto::Key> key;  // the key a sealed file depends on; none for plain files
    std::shared_ptr<boost::json::array> docs;
    int depth = 0;       // open transactions on this collection (one thread: the lock holder)
    bool dirty = false;  // docs hold changes that are not written
};

namespace {

using Entry = detail::CacheEntry;

std::unordered_map<std::string, Entry>& cache() {
    static std::unordered_map<std::string, Entry> c;
    return c;
}

bool fresh(const Entry& e, const Location& loc) {
    if (!e.valid || e.aad != loc.aad) return false;
    auto id = current_id(loc.path);
    if (!id || *id != e.id) return false;
    if (e.key) {
        auto k = crypto::master_key();
        if (!k || *k != *e.key) return false;
    }
    return true;
}

// Makes `e` hold the collection as the file has it now. Caller holds the lock.
Result<void> load(Entry& e, const Location& loc) {
    if (fresh(e, loc)) return {};
    e.valid = false;
    e.docs.reset();
    auto file = read_file(loc.path);
    if (!file) return fail(file.error());
    auto opened = crypto::open_collection_content(file->text, loc.aad);
    if (!opened.docs) return fail(opened.docs.error());
    e.docs = std::make_shared<boost::json::array>(std::move(*opened.docs));
    e.id = file->id;
    e.key = opened.key;
    e.aad = loc.aad;
    e.valid = true;
    return {};
}

// Seals and writes `docs` for `e`; on success `e` matches the new file.
Result<void> store(Entry& e, const Location& loc, const boost::json::array& docs) {
    crypto::Key key{};
    auto text = crypto::serialize_collection_content(docs, loc.aad, &key);
    if (!text) return fail(text.error());
    auto id = write_file(loc.path, *text);
    if (!id) return fail(id.error());
    e.id = *id;
    e.key = key;
    e.aad = loc.aad;
    e.valid = true;
    e.dirty = false;
    return {};
}

}  // namespace

Result<Snapshot> read_shared(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::lock_guard lock(DB_WRITE_LOCK);
    Entry& e = cache()[loc.path];
    if (e.depth == 0) {
        if (auto r = load(e, loc); !r) return fail(r.error());
    }
    return Snapshot(e.docs);
}

Result<boost::json::array> read_collection(const fs::path& dir, std::string_view db, std::string_view name) {
    auto snap = read_shared(dir, db, name);
    if (!snap) return fail(snap.error());
    return boost::json::array(**snap);
}

Result<void> write_collection(const fs::path& dir, std::string_view db, std::string_view name,
                              boost::json::array docs) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::lock_guard lock(DB_WRITE_LOCK);
    Entry& e = cache()[loc.path];
    if (auto r = store(e, loc, docs); !r) return r;
    e.docs = std::make_shared<boost::json::array>(std::move(docs));
    return {};
}

// ---- transactions ------------------------------------------------------------------------

Result<CollectionTxn> CollectionTxn::open(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::unique_lock lock(DB_WRITE_LOCK);
    Entry& e = cache()[loc.path];
    if (e.depth == 0) {
        if (auto r = load(e, loc); !r) return fail(r.error());
    } else if (e.aad != loc.aad) {
        return fail("collection is open under another database name");
    }
    ++e.depth;
    return CollectionTxn(std::move(lock), &e, std::move(loc.path), std::move(loc.aad));
}

CollectionTxn::CollectionTxn(std::unique_lock<std::recursive_mutex> lock, detail::CacheEntry* entry, std::string path,
                             std::string aad)
    : lock_(std::move(lock)), entry_(entry), path_(std::move(path)), aad_(std::move(aad)) {}

CollectionTxn::CollectionTxn(CollectionTxn&& o) noexcept
    : lock_(std::move(o.lock_)), entry_(o.entry_), path_(std::move(o.path_)), aad_(std::move(o.aad_)) {
    o.entry_ = nullptr;
}

CollectionTxn::~CollectionTxn() {
    if (!entry_) return;
    // Changes never written must not outlive the outermost transaction.
    if (--entry_->depth == 0 && entry_->dirty) {
        entry_->valid = false;
        entry_->dirty = false;
        entry_->docs.reset();
    }
}

const boost::json::array& CollectionTxn::docs() const { return *entry_->docs; }

boost::json::array& CollectionTxn::edit() {
    // Readers may still hold the cached list as a snapshot: change a copy then.
    if (entry_->docs.use_count() > 1) entry_->docs = std::make_shared<boost::json::array>(*entry_->docs);
    entry_->dirty = true;
    return *entry_->docs;
}

Result<void> CollectionTxn::commit() { return store(*entry_, Location{path_, aad_}, *entry_->docs); }

// ---- status list ---------------------------------------------------------------------------

std::vector<CollectionMeta> list_collection_meta(const fs::path& dir, std::string_view db) {
    std::vector<CollectionMeta> out;
    out.reserve(collections::STORE_COLLECTIONS.size());
    for (auto name : collections::STORE_COLLECTIONS) {
        auto loc = locate(dir, db, name);
        CollectionMeta m;
        m.collection = std::string(name);
        m.file_name = collections::collection_file(name);
        m.file_path = text::utf8_lossy(loc.path);
        struct stat st;
        m.exists = ::stat(loc.path.c_str(), &st) == 0;
        if (m.exists) {
            if (auto file = read_file(loc.path)) {
                auto opened = crypto::open_collection_content(file->text, loc.aad);
                m.encrypted = opened.envelope;
                if (opened.docs) m.doc_count = opened.docs->size();
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::string temp_file_name(std::string_view file_name) {
    static constexpr char hex[] = "0123456789abcdef";
    unsigned char rnd[8] = {};
    (void)crypto::random_bytes(rnd, sizeof rnd);  // on failure the digits stay zero
    std::string suffix = "tmp." + std::to_string(::getpid()) + ".";
    for (unsigned char b : rnd) {
        suffix += hex[b >> 4];
        suffix += hex[b & 15];
    }
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(file_name) + "." + suffix;
    return std::string(file_name.substr(0, dot + 1)) + suffix;
}

namespace {

// The writing process of a temporary file name: "<stem>.tmp.<pid>.<16 hex digits>".
std::optional<pid_t> temp_file_pid(std::string_view name) {
    if (name.size() < 17 || name[name.size() - 17] != '.') return std::nullopt;
    for (char c : name.substr(name.size() - 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    name.remove_suffix(17);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || !name.substr(0, dot).ends_with(".tmp")) return std::nullopt;
    auto digits = name.substr(dot + 1);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool running(pid_t pid) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

size_t remove_stale_temp_files(const fs::path& dir) {
    size_t removed = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        auto pid = temp_file_pid(e.path().filename().native());
        if (!pid || running(*pid) || !e.is_regular_file(ec)) continue;
        if (::unlink(e.path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace db::store
