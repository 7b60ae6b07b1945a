// Opening a store directory: the lock that keeps it to one process, reading its change log,
// and completing what a crash cut short, decided by what the log holds (store_internal.hpp
// has the order).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "db/collections.hpp"
#include "db/store_internal.hpp"
#include "json/text.hpp"

namespace db::store {

namespace detail {

using file_io::os_message;

namespace {

std::map<std::string, LogState>& logs() {
    static auto* all = new std::map<std::string, LogState>;
    return *all;
}

std::string shown(const std::string& path) { return file_io::quote_path(text::utf8_lossy(path)); }

// ---- the lock ----------------------------------------------------------------------------------

enum class Lock { Taken, Elsewhere, NoDirectory };

// An exclusive advisory lock on the directory itself: no file beside the collections, and the
// lock goes with the process however it ends. Each open of the directory is a lock of its own,
// so this process takes it once per directory (and a process forked from it shares it).
Result<Lock> lock_directory(LogState& log) {
    int fd = ::open(log.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Lock::NoDirectory;
        return fail("open " + shown(log.dir) + ": " + os_message(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            ::close(fd);
            return Lock::Elsewhere;
        }
        // A file system without locks (some network shares): the store works, unguarded.
        std::fprintf(stderr, "[store] %s cannot be locked (%s): another process could open it too\n",
                     text::utf8_lossy(log.dir).c_str(), os_message(err).c_str());
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("open " + shown(log.dir) + ": " + os_message(err));
    }
    log.lock_fd = fd;
    log.dir_id = file_io::id_of(st);
    return Lock::Taken;
}

// Whether the locked directory is still the one at the path (a test may remove a whole
// directory, and another take its place).
bool same_directory(const LogState& log) {
    struct stat st;
    return log.lock_fd >= 0 && ::stat(log.dir.c_str(), &st) == 0 && st.st_dev == log.dir_id.dev &&
           st.st_ino == log.dir_id.ino;
}

// Whether the open log is still the file at its path, as this process left it (a process
// forked from this one, as tests do, may have written to it).
bool same_log_file(const LogState& log) {
    struct stat at;
    const bool there = ::stat(log.path.c_str(), &at) == 0;
    if (log.fd < 0) return !there;
    return there && LogId{static_cast<uint64_t>(at.st_dev), static_cast<uint64_t>(at.st_ino)} == log.file &&
           static_cast<uint64_t>(at.st_size) == log.size;
}

// ---- reading the log ---------------------------------------------------------------------------

uint64_t number(const js::value* v) {
    if (v && v->is_uint64()) return v->get_uint64();
    if (v && v->is_int64() && v->get_int64() >= 0) return static_cast<uint64_t>(v->get_int64());
    return 0;
}

Mark mark_of(const js::object& part) {
    Mark mark{std::string(part.at("m").get_string()), number(part.if_contains("t")), std::nullopt, {}};
    if (const auto* log = part.if_contains("l"); log && log->is_array() && log->get_array().size() == 2)
        mark.log = {number(&log->get_array()[0]), number(&log->get_array()[1])};
    if (const auto* file = part.if_contains("i"); file && file->is_array() && file->get_array().size() == 4) {
        const auto& f = file->get_array();
        auto whole = [](const js::value& v) { return v.is_int64() || v.is_uint64(); };
        if (std::all_of(f.begin(), f.end(), whole))
            mark.file = FileStamp{number(&f[0]), number(&f[1]), f[2].to_number<int64_t>(), f[3].to_number<int64_t>()};
    }
    return mark;
}

// A temporary file that a mark promises to put in place.
struct Promised {
    std::string temp, iv;
};

std::string damaged_message(const LogState& log, std::string_view what) {
    return "the change log " + shown(log.path) + " cannot be used: " + std::string(what) +
           "; it is left as it is, and nothing of this store opens until it is mended";
}

// Reads the log file into `log`, cutting off a record a crash cut short; gives the temporary
// files the last marks promise. A damaged log sets `damaged` and is not touched.
Result<std::map<std::string, Promised>> read_log(LogState& log) {
    std::map<std::string, Promised> promised;
    auto key = crypto::master_key();
    if (!key) return fail(key.error());
    log.read_under = *key;
    auto bytes = file_io::read_bytes(log.path);
    if (!bytes) return fail("read " + shown(log.path) + ": " + bytes.error());
    if (!*bytes) return promised;
    auto contents = change_log::decode_all(**bytes, *key, log.db);
    if (contents.damaged) {
        log.damaged = damaged_message(log, *contents.damaged);
        return promised;
    }
    std::map<std::string, Pending, std::less<>> colls;
    uint64_t last_seq = 0;
    for (const auto& record : contents.foreign) last_seq = std::max(last_seq, record.seq);
    for (const auto& record : contents.records) {
        last_seq = std::max(last_seq, record.seq);
        auto parts = record_parts(record.plain);
        const bool sound = parts && std::all_of(parts->begin(), parts->end(), [](const js::value& part) {
            const auto* o = part.if_object();
            const auto* name = o ? o->if_contains("c") : nullptr;
            const auto* iv = o ? o->if_contains("m") : nullptr;
            return name && name->is_string() && (!iv || iv->is_string());
        });
        if (!sound) {
            log.damaged = damaged_message(log, "record #" + std::to_string(record.seq) + " at byte " +
                                                   std::to_string(record.offset) + " does not read as changes");
            return promised;
        }
        std::set<std::string> seen;
        for (const auto& part : *parts) {
            std::string name(part_name(part));
            const auto& object = part.get_object();
            auto& pending = colls[name];
            if (object.contains("m")) {
                pending.marks.push_back(mark_of(object));
                const auto* temp = object.if_contains("f");
                if (temp && temp->is_string())
                    promised[name] = {std::string(temp->get_string()), pending.marks.back().iv};
                else promised.erase(name);
            }
            if (object.contains("o") && seen.insert(name).second) {
                pending.ops.push_back({record.seq, record.offset, record.size});
                pending.bytes += record.size;
            }
        }
    }
    int fd = ::open(log.path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return fail("open " + shown(log.path) + ": " + os_message(errno));
    auto give_up = [&](int err) -> Result<std::map<std::string, Promised>> {
        ::close(fd);
        return fail(os_message(err));
    };
    if (contents.good_end == 0) {
        // Not even the header made it: nothing was ever acknowledged from this file.
        if (::ftruncate(fd, 0) != 0 || !file_io::write_all(fd, change_log::MAGIC) || ::fsync(fd) != 0)
            return give_up(errno);
        contents.good_end = change_log::MAGIC.size();
    } else if (contents.torn) {
        if (::ftruncate(fd, static_cast<off_t>(contents.good_end)) != 0 || ::fsync(fd) != 0) return give_up(errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return give_up(errno);
    log.fd = fd;
    log.file = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    log.size = contents.good_end;
    log.last_seq = last_seq;
    log.colls = std::move(colls);
    log.foreign = std::move(contents.foreign);
    log.foreign_error = contents.foreign_error.value_or("");
    if (!log.foreign.empty())
        std::fprintf(stderr,
                     "[store] %zu records of %s were sealed under another key than LOCAL_DB_ENCRYPTION_KEY gives "
                     "(%s); they are kept for that key, and the collections they may hold stay closed\n",
                     log.foreign.size(), text::utf8_lossy(log.path).c_str(), log.foreign_error.c_str());
    return promised;
}

// ---- recovery ----------------------------------------------------------------------------------

// The envelope nonce of the file at `path`, read from its head.
std::optional<std::string> file_iv(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char head[256];
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return crypto::sealed_iv(std::string_view(head, static_cast<size_t>(n)));
}

// A save or fold cut short between its record and its rename: the mark's temporary file holds
// the collection the record promised.
bool roll_forward(const LogState& log, const std::string& name, const Promised& promised) {
    const fs::path dir(log.dir);
    const auto target = (dir / collections::collection_file(name)).native();
    const auto temp = (dir / promised.temp).native();
    if (file_iv(target) == promised.iv || file_iv(temp) != promised.iv) return false;
    return ::rename(temp.c_str(), target.c_str()) == 0;
}

bool hex16(std::string_view s) {
    return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
bool digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The part of a store file's name before ".<kind>.<pid>.<16 hex digits>" (kind "tmp" for a
// temporary file, "undo" for an undo file); none when it is not named so.
std::optional<std::string_view> stem_before(std::string_view name, std::string_view kind) {
    if (name.size() < 17 || name[name.size() - 17] != '.' || !hex16(name.substr(name.size() - 16))) return std::nullopt;
    name.remove_suffix(17);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || !digits(name.substr(dot + 1))) return std::nullopt;
    name = name.substr(0, dot);
    if (!name.ends_with(std::string(".") + std::string(kind))) return std::nullopt;
    return name.substr(0, name.size() - kind.size() - 1);
}

// Puts back or removes the undo files of Units cut short (step 4 of the order).
bool resolve_undo_files(LogState& log) {
    std::set<std::pair<std::string, std::string>> marked;  // (file name, nonce)
    for (const auto& [name, pending] : log.colls)
        for (const auto& mark : pending.marks) marked.emplace(collections::collection_file(name), mark.iv);
    const fs::path dir(log.dir);
    std::error_code ec;
    bool changed = false;
    for (const auto& found : fs::directory_iterator(dir, ec)) {
        const std::string name = found.path().filename().native();
        auto stem = stem_before(name, "undo");
        if (!stem || !found.is_regular_file(ec)) continue;
        const std::string file = std::string(*stem) + ".json";
        const auto target = (dir / file).native();
        const auto undo = found.path().native();
        struct stat undo_st, target_st;
        const bool has_target = ::stat(target.c_str(), &target_st) == 0;
        if (::stat(undo.c_str(), &undo_st) != 0) continue;
        auto iv = has_target ? file_iv(target) : std::nullopt;
        if (has_target && undo_st.st_dev == target_st.st_dev && undo_st.st_ino == target_st.st_ino) {
            // Cut short before the new file took its place: the undo file is the old one itself.
            ::unlink(undo.c_str());
        } else if (iv && marked.contains({file, *iv})) {
            ::unlink(undo.c_str());  // the Unit's record is in the log: its save stands
        } else if (!log.foreign.empty()) {
            log.closed.insert(file);  // the record may be one that does not open under this key
            continue;
        } else if (undo_st.st_size == 0) {
            ::unlink(target.c_str());  // the Unit made the file: it goes
            ::unlink(undo.c_str());
        } else {
            ::rename(undo.c_str(), target.c_str());
        }
        changed = true;
    }
    return changed;
}

// Removes the temporary files of writes that never finished (step 5 of the order).
bool remove_temp_files(const LogState& log) {
    if (!log.foreign.empty()) return false;
    std::error_code ec;
    bool changed = false;
    for (const auto& found : fs::directory_iterator(fs::path(log.dir), ec)) {
        if (!stem_before(found.path().filename().native(), "tmp") || !found.is_regular_file(ec)) continue;
        changed |= ::unlink(found.path().c_str()) == 0;
    }
    return changed;
}

// Locks the directory and completes what a crash cut short; false when there is no directory.
Result<bool> open_store(LogState& log) {
    auto locked = lock_directory(log);
    if (!locked) return fail(locked.error());
    if (*locked == Lock::NoDirectory) return false;
    if (*locked == Lock::Elsewhere) return fail(std::string(OPEN_ELSEWHERE) + ": " + shown(log.dir));
    auto promised = read_log(log);
    if (!promised) {
        forget(log);
        return fail(promised.error());
    }
    log.opened = true;
    if (log.damaged) {
        std::fprintf(stderr, "[store] %s\n", log.damaged->c_str());
        return true;
    }
    bool changed = false;
    for (const auto& [name, temp] : *promised) changed |= roll_forward(log, name, temp);
    changed |= resolve_undo_files(log);
    changed |= remove_temp_files(log);
    remove_image_temps(log.dir);
    if (changed) (void)file_io::fsync_dir(log.dir);
    return true;
}

}  // namespace

void forget(LogState& log) {
    for (auto found = cache().begin(); found != cache().end();) {
        const Entry& entry = found->second;
        const bool held = t_unit && t_unit->holds(entry);
        if (entry.loc.dir == log.dir && entry.depth == 0 && !held) found = cache().erase(found);
        else ++found;
    }
    if (log.fd >= 0) ::close(log.fd);
    // Closing is enough: the lock goes with the last descriptor of this open, and a process
    // forked from this one keeps it for itself.
    if (log.lock_fd >= 0) ::close(log.lock_fd);
    const std::string dir = log.dir, db = log.db, path = log.path;
    log = LogState{};
    log.dir = dir;
    log.db = db;
    log.path = path;
}

Result<LogState*> log_for(const std::string& dir, std::string_view db) {
    LogState& log = logs()[dir];
    if (log.opened && !same_directory(log)) forget(log);
    if (!log.opened) {
        log.dir = dir;
        log.db = std::string(db);
        log.path = (fs::path(dir) / change_log::FILE_NAME).native();
        auto opened = open_store(log);
        if (!opened) return fail(opened.error());
        if (!*opened) return &log;
    } else if (!log.damaged) {
        // The log file replaced behind the store, or records to be opened under another key
        // now: read it again (with the lock held, nothing else is to be completed).
        bool again = !same_log_file(log);
        if (!again && log.fd >= 0) {
            auto key = crypto::master_key();
            again = key && log.read_under && *key != *log.read_under;
        }
        if (again) {
            if (log.fd >= 0) ::close(log.fd);
            log.fd = -1;
            log.file = {};
            log.size = log.last_seq = 0;
            log.colls.clear();
            log.foreign.clear();
            auto reread = read_log(log);
            if (!reread) return fail(reread.error());
        }
    }
    if (log.damaged) return fail(*log.damaged);
    return &log;
}

std::string closed_message(const LogState& log, const Location& loc) {
    return loc.aad + " stays closed: the change log holds records sealed under another key than "
                     "LOCAL_DB_ENCRYPTION_KEY gives (" + log.foreign_error + "), which may decide it";
}

}  // namespace detail

using namespace detail;

Result<bool> claim_store(const fs::path& dir) {
    std::lock_guard lock(DB_WRITE_LOCK);
    auto opened = log_for(dir.native(), DB_NAME);
    if (opened && !(*opened)->opened) return fail("open " + shown(dir.native()) + ": " + os_message(ENOENT));
    if (opened) return true;
    if (opened.error().starts_with(OPEN_ELSEWHERE)) return false;
    LogState& log = logs()[dir.native()];
    // A damaged log is the store's to tell at every use; the directory is this process's.
    if (log.opened) return true;
    return fail(opened.error());
}

void release_store(const fs::path& path) {
    std::string under = path.native();
    while (under.size() > 1 && under.back() == '/') under.pop_back();
    const std::string inside = under.ends_with('/') ? under : under + "/";
    std::vector<std::string> dirs;
    {
        std::lock_guard lock(DB_WRITE_LOCK);
        for (const auto& [dir, log] : logs())
            if (dir == under || dir.starts_with(inside)) dirs.push_back(dir);
    }
    for (const auto& dir : dirs) wait_idle(dir);
    std::lock_guard lock(DB_WRITE_LOCK);
    for (const auto& dir : dirs) {
        auto found = logs().find(dir);
        if (found == logs().end()) continue;
        forget(found->second);
        logs().erase(found);
    }
}

}  // namespace db::store
