// Whole writes: a collection sealed into its temporary file, flushed, and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "db/collections.hpp"
#include "db/store_internal.hpp"

namespace db::store {

namespace detail {

using file_io::os_message;

// Seals the list into a new file beside the target and returns its name, path, identity, iv, tag
// and key. The collection's own file is not touched here, so a failure costs nothing but the
// temporary file, which abandon removes.
Result<TempFile> write_temp(const Location& loc, const json::doc::List& docs) {
    const fs::path dir(loc.dir);
    {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return fail(ec.message());
    }
    TempFile temp;
    temp.name = temp_file_name(loc.file);
    temp.path = (dir / temp.name).native();
    // O_EXCL refuses a name that already exists, so two writers can never share one temporary
    // file.
    int fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_message(errno));
    // Callers build the message from errno before this runs, so the close and unlink here cannot
    // change the error reported.
    auto abandon = [&](std::string message) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.path.c_str());
        return fail(std::move(message));
    };
    // The mode given to open is narrowed by the umask; fchmod sets exactly 0600.
    if (::fchmod(fd, 0600) != 0) return abandon(os_message(errno));
    auto sealed = crypto::seal_list_to_fd(fd, docs, loc.aad);
    if (!sealed) return abandon(sealed.error());
    // The bytes must reach the disk before the rename, or a crash could leave the final name on a
    // file with missing contents.
    if (::fsync(fd) != 0) return abandon(os_message(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) return abandon(os_message(errno));
    temp.id = file_io::id_of(st);
    int rc = ::close(fd);
    // The descriptor is gone even if close reported an error, so -1 keeps abandon from closing a
    // number that may already be reused.
    fd = -1;
    if (rc != 0) return abandon(os_message(errno));
    temp.iv = std::move(sealed->iv);
    temp.tag = std::move(sealed->tag);
    temp.key = sealed->key;
    return temp;
}

Result<void> put_in_place(Entry& entry, const TempFile& temp) {
    if (::rename(temp.path.c_str(), entry.loc.path.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        int err = errno;
        ::unlink(temp.path.c_str());
        return fail(os_message(err));
    }
    return {};
}

// Makes the cache entry describe the file now in place. Call it only after the rename, since the
// identity is read from the final path; if that stat fails, valid follows the empty identity.
void adopt(Entry& entry, const TempFile& temp) {
    struct stat st;
    if (::stat(entry.loc.path.c_str(), &st) == 0) entry.id = file_io::id_of(st);
    else entry.id = FileId{};
    entry.key = temp.key;
    entry.envelope = true;
    entry.iv = temp.iv;
    entry.valid = entry.id.exists;
    ++counters().whole_writes;
}

std::string undo_file_name(std::string_view file_name) {
    auto temp = temp_file_name(file_name);
    // Searching from the end finds the marker just added, even if the file name itself contains
    // ".tmp.". For example "exams.tmp.4242.ab" is cut at 5 and becomes "exams.undo.4242.ab".
    auto at = temp.rfind(".tmp.");
    return temp.substr(0, at) + ".undo." + temp.substr(at + 5);
}

// Needs entry.docs to be set. The order is temporary file, undo copy, log mark, rename, then cache
// and log; adopt comes last of the file steps, so an earlier failure leaves the entry's id, key
// and iv as they were.
Result<void> write_whole(Entry& entry, LogState& log, Staged* staged) {
    auto temp = write_temp(entry.loc, *entry.docs);
    if (!temp) return fail(temp.error());
    if (staged && !staged->whole) {
        staged->undo = (fs::path(entry.loc.dir) / undo_file_name(entry.loc.file)).native();
        // A hard link keeps the old contents reachable under the undo name, because the rename
        // replaces only the collection's own name. With no old file, an empty undo file is made
        // and had_file stays false.
        staged->had_file = ::link(entry.loc.path.c_str(), staged->undo.c_str()) == 0;
        if (!staged->had_file) {
            const int err = errno;
            int fd = err == ENOENT ? ::open(staged->undo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
            if (fd < 0) {
                ::unlink(temp->path.c_str());
                staged->undo.clear();
                return fail(os_message(err == ENOENT ? errno : err));
            }
            ::close(fd);
        }
    }
    const Pending* pending = pending_of(log, entry.loc.name);
    std::optional<OpsAt> marked;
    std::optional<Mark> mark;
    if (!staged && pending && !pending->ops.empty()) {
        // The log's changes are in this file: say so before it takes their place, so a crash
        // in between neither loses the file nor applies the changes twice.
        auto log_id = log_file(log);
        // Ties the mark to this exact file through its iv and stamp. With last_seq at 41 the mark
        // carries 42.
        if (log_id) mark = Mark{temp->iv, log.last_seq + 1, stamp_of(temp->id), *log_id};
        auto at = log_id ? append_record(log, {mark_part(entry.loc.name, *mark, temp->name)})
                         : Result<OpsAt>(fail(log_id.error()));
        if (!at) {
            ::unlink(temp->path.c_str());
            return fail(at.error());
        }
        marked = *at;
    }
    if (auto placed = put_in_place(entry, *temp); !placed) {
        if (staged && !staged->whole && !staged->undo.empty()) {
            ::unlink(staged->undo.c_str());
            staged->undo.clear();
        }
        return placed;
    }
    // Syncing the directory makes the rename itself survive a crash. A staged write leaves that
    // step out here.
    if (!staged) {
        if (auto synced = file_io::fsync_dir(entry.loc.dir); !synced) return synced;
    }
    adopt(entry, *temp);
    if (entry.valid) image_later(entry.loc, entry.docs, entry.id, {temp->iv, temp->tag}, temp->key);
    // The file now contains the logged operations, so they are dropped and only the new mark
    // remains. An unstaged write whose log entry held no operations needs no mark, and the entry
    // is erased.
    if (marked) {
        auto& own = log.colls[entry.loc.name];
        own.marks = {*mark};
        own.ops.clear();
        own.bytes = 0;
        tidy(log);
    } else if (!staged && pending) {
        log.colls.erase(entry.loc.name);
    }
    return {};
}

}  // namespace detail

using namespace detail;

Result<void> write_collection(const fs::path& dir, std::string_view db, std::string_view name,
                              boost::json::array docs) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::unique_lock lock(DB_WRITE_LOCK);
    Entry& entry = cache()[loc.path];
    // The associated data is part of the seal, so an open entry cannot change it midway.
    if (entry.depth > 0 && entry.loc.aad != loc.aad) return fail("collection is open under another database name");
    // Whatever the file held (even unreadable), the list replaces it.
    if (entry.depth == 0 || !entry.docs) {
        entry.loc = loc;
        if (!fresh(entry, loc)) {
            entry.valid = false;
            entry.envelope = false;
            entry.iv.clear();
            entry.id = file_io::current_id(loc.path).value_or(FileId{});
        }
    }
    entry.docs = std::make_shared<json::doc::List>(docs);
    // A new list is put in rather than the old one edited, so holders of the earlier pointer keep
    // what they had. Single operations no longer describe the change, hence the cleared ops and
    // the whole flag.
    touch(entry);
    entry.ops.clear();
    entry.whole = true;
    auto saved = save(entry);
    // Outside an open transaction, a failed save must not leave the unsaved list cached as if it
    // were the file's contents.
    if (!saved && entry.depth == 0) invalidate(entry);
    return saved;
}

// Puts the process id and 16 random hex digits after the last dot, replacing the extension:
// "exams.json" in process 4242 gives "exams.tmp.4242." plus the digits. A name without a dot, or
// with only a leading one, is kept whole and the suffix appended.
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

}  // namespace db::store
