// The change log of a store directory: the recorded changes as a record holds them, their
// replay, reading the log at start, appending a record and keeping the file small.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "db/change_log.hpp"
#include "db/collections.hpp"
#include "db/store_internal.hpp"
#include "json/reader.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"

namespace db::store::detail {

using file_io::os_message;

// ---- recorded changes -----------------------------------------------------------------------

json::doc::Value op_content(const Entry& entry, size_t j, const std::vector<size_t>& erasers) {
    // The entry keeps no copy of what an append or set wrote. This follows the document's position
    // through the later erasures and takes the content it ends with, or the content it had when
    // erased. An early set may thus carry content from a later one; replaying the whole list still
    // ends in the same collection.
    const auto& ops = entry.ops;
    size_t pos = ops[j].index;
    // erasers must be ascending for this search; it skips the erasures up to op j, which did not
    // move the position op j wrote to.
    for (auto k = std::upper_bound(erasers.begin(), erasers.end(), j); k != erasers.end(); ++k) {
        const Op& eraser = ops[*k];
        if (eraser.kind == Op::Erase) {
            if (eraser.index < pos) --pos;
            else if (eraser.index == pos) return entry.docs->of(eraser.before[0]);
        } else {
            // A position falls by the number of erased positions below it. A set at 5 followed by
            // an erase at 2 stands at 4; erasing {1, 3, 7} next finds two smaller ones and leaves
            // it at 2, while erasing {1, 4} hits it and gives before[1].
            auto at = std::lower_bound(eraser.indices.begin(), eraser.indices.end(), pos);
            if (at != eraser.indices.end() && *at == pos)
                return entry.docs->of(eraser.before[static_cast<size_t>(at - eraser.indices.begin())]);
            pos -= static_cast<size_t>(at - eraser.indices.begin());
        }
    }
    return (*entry.docs)[pos];
}

// Writes the operations as the JSON array that apply_ops replays, such as
// [["a",doc],["s",2,doc],["e",0,"id"],["E",[1,4],["x","y"]]]. One operation that cannot be stored
// fails the whole text, so a caller gets all of the changes or none.
Result<std::string> ops_text(const Entry& entry) {
    const auto& ops = entry.ops;
    // Filled in one ascending pass before any content is looked up, because op_content needs the
    // erasures that come after an operation as well as their order.
    std::vector<size_t> erasers;
    for (size_t j = 0; j < ops.size(); ++j)
        if (ops[j].kind == Op::Erase || ops[j].kind == Op::EraseMany) erasers.push_back(j);
    std::string out = "[";
    auto begin_op = [&] {
        if (out.size() > 1) out.push_back(',');
    };
    auto id_list = [&](const std::vector<std::string>& ids) {
        js::array list;
        for (const auto& id : ids) list.push_back(js::string(id));
        json::append(out, list);
    };
    for (size_t j = 0; j < ops.size(); ++j) {
        const Op& op = ops[j];
        if (op.kind == Op::Append || op.kind == Op::Set) {
            // A change the next one repeats says nothing more.
            if (op.kind == Op::Set && j + 1 < ops.size() && ops[j + 1].kind == Op::Set && ops[j + 1].index == op.index)
                continue;
            const js::value content = op_content(entry, j, erasers).json();
            if (auto ok = crypto::check_storable(content, 2); !ok) return fail(ok.error());
            begin_op();
            // An append records no position because replay puts the document at the end of the
            // list, so the order of the operations has to be kept.
            if (op.kind == Op::Append) out.append("[\"a\",");
            else out.append("[\"s\",").append(std::to_string(op.index)).append(",");
            json::append(out, content);
            out.push_back(']');
        } else if (op.kind == Op::Erase) {
            begin_op();
            out.append("[\"e\",").append(std::to_string(op.index)).append(",");
            // The id goes beside the position so that replay can tell whether it is about to erase
            // the document that was meant.
            json::append(out, js::value(js::string(op.ids[0])));
            out.push_back(']');
        } else {
            begin_op();
            out.append("[\"E\",");
            js::array indices;
            for (size_t i : op.indices) indices.push_back(static_cast<uint64_t>(i));
            json::append(out, indices);
            out.push_back(',');
            id_list(op.ids);
            out.push_back(']');
        }
    }
    out.push_back(']');
    // Checked once over the finished text, which covers the ids as well as the contents.
    if (!text::is_valid_utf8(out)) return fail("A record holding text that is not valid UTF-8 cannot be stored");
    return out;
}

bool better_whole(const Entry& entry) {
    // True when the changes are too many, or too costly to write out one by one, since op_content
    // may walk every later erasure for each operation. The product below bounds that work: 2,000
    // erasures among 5,000 operations make exactly 10,000,000 and still pass, one more operation
    // does not.
    if (entry.ops.size() > kMaxOps) return true;
    size_t erasers = 0;
    for (const auto& op : entry.ops)
        if (op.kind == Op::Erase || op.kind == Op::EraseMany) ++erasers;
    return erasers * entry.ops.size() > 10'000'000;
}

namespace {
// An empty recorded id matches any document; otherwise the id must equal the one the document has
// now.
bool id_ok(const json::doc::Value& doc, std::string_view id) { return id.empty() || id_text(doc) == id; }
}  // namespace

// Replays the operations on docs in place, each position counting in the list as the operations
// before it left it. An operation that does not fit stops the replay with the earlier ones already
// applied, so after a failure docs is neither the old collection nor the new one.
Result<void> apply_ops(json::doc::List& docs, const js::array& ops) {
    auto bad = [] { return fail(std::string("it does not fit the collection")); };
    for (const auto& change : ops) {
        const auto* op = change.if_array();
        if (!op || op->empty() || !(*op)[0].is_string()) return bad();
        const auto kind = (*op)[0].get_string();
        auto index = [&](size_t at) -> std::optional<size_t> {
            if (op->size() <= at) return std::nullopt;
            const auto& i = (*op)[at];
            // Boost.JSON parses a number as int64 when it fits and as uint64 only above that,
            // while values built in memory may be uint64 already, so both kinds are accepted and
            // negatives refused.
            if (i.is_uint64()) return static_cast<size_t>(i.get_uint64());
            if (i.is_int64() && i.get_int64() >= 0) return static_cast<size_t>(i.get_int64());
            return std::nullopt;
        };
        if (kind == "a" && op->size() == 2) {
            docs.push_back((*op)[1]);
        } else if (kind == "s" && op->size() == 3) {
            auto i = index(1);
            if (!i || *i >= docs.size()) return bad();
            docs.set(*i, (*op)[2]);
        } else if (kind == "e" && op->size() == 3 && (*op)[2].is_string()) {
            auto i = index(1);
            // The range test comes first because docs[*i] is read for the id comparison.
            if (!i || *i >= docs.size() || !id_ok(docs[*i], (*op)[2].get_string())) return bad();
            docs.erase(*i);
        } else if (kind == "E" && op->size() == 3 && (*op)[1].is_array() && (*op)[2].is_array()) {
            const auto& indices = (*op)[1].get_array();
            const auto& ids = (*op)[2].get_array();
            if (indices.size() != ids.size()) return bad();
            // The positions all refer to the list before this operation and must rise strictly:
            // [1, 4] is taken, [4, 1] and [1, 1] are refused. Everything is checked before
            // erase_many runs, so a refused operation removes nothing itself.
            std::vector<size_t> drop;
            for (size_t k = 0; k < indices.size(); ++k) {
                const auto& at = indices[k];
                if (!at.is_uint64() && !(at.is_int64() && at.get_int64() >= 0)) return bad();
                size_t i = at.is_uint64() ? static_cast<size_t>(at.get_uint64()) : static_cast<size_t>(at.get_int64());
                if (i >= docs.size() || (!drop.empty() && i <= drop.back()) || !ids[k].is_string() ||
                    !id_ok(docs[i], ids[k].get_string()))
                    return bad();
                drop.push_back(i);
            }
            docs.erase_many(drop);
        } else {
            return bad();
        }
    }
    return {};
}

// ---- the change log of one store directory --------------------------------------------------

bool LogState::any_live() const {
    // A collection can be listed with marks alone, so its presence in the map does not make it
    // live; it needs a record with changes.
    for (const auto& [name, pending] : colls)
        if (!pending.ops.empty()) return true;
    return false;
}

uint64_t LogState::live_bytes() const {
    // One record can hold changes of several collections. Keying by sequence number counts it
    // once: a 300-byte record shared by two collections adds 300, not 600.
    std::map<uint64_t, uint64_t> records;
    for (const auto& [name, pending] : colls)
        for (const auto& record : pending.ops) records[record.seq] = record.size;
    uint64_t n = 0;
    for (const auto& [seq, size] : records) n += size;
    return n;
}

Result<js::array> record_parts(std::string_view plain) {
    boost::json::parse_options options;
    // The record's array, its part objects and the arrays inside them wrap the content, so the
    // parser must allow more levels than the content alone may have.
    options.max_depth = crypto::kMaxNesting + 4;
    boost::system::error_code ec;
    auto v = json::parse(plain, ec, {}, options);
    if (ec || !v.is_array()) return fail(std::string("a change-log record does not read"));
    return std::move(v.get_array());
}

// Gives an empty view when the part is no object or has no string name. The view points into part
// and must not outlive it.
std::string_view part_name(const js::value& part) {
    const auto* object = part.if_object();
    const auto* name = object ? object->if_contains("c") : nullptr;
    return name && name->is_string() ? std::string_view(name->get_string()) : std::string_view();
}

// The pointer leads into the map and holds until that collection is erased or the map cleared, as
// tidy does.
Pending* pending_of(LogState& log, std::string_view name) {
    auto found = log.colls.find(name);
    return found == log.colls.end() ? nullptr : &found->second;
}

// Creates the log only when the first record needs it, and gives its identity. O_EXCL makes an
// existing file at the path an error instead of something to append to.
Result<LogId> log_file(LogState& log) {
    if (log.fd >= 0) return log.file;
    int fd = ::open(log.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(os_message(errno));
    struct stat st;
    // The file is synced before its directory, so that a record acknowledged later sits in a file
    // whose name survives a crash too.
    if (::fchmod(fd, 0600) != 0 || !file_io::write_all(fd, change_log::MAGIC) || ::fsync(fd) != 0 ||
        ::fstat(fd, &st) != 0 || !file_io::fsync_dir(log.dir)) {
        // Saved before close and unlink, either of which may overwrite errno.
        int err = errno;
        ::close(fd);
        ::unlink(log.path.c_str());
        return fail(os_message(err ? err : EIO));
    }
    // The state is set only once every step has succeeded; after a failure fd stays negative and
    // the next call starts again.
    log.fd = fd;
    log.file = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    log.size = change_log::MAGIC.size();
    return log.file;
}

// Each part must be JSON text already, as they are only joined with commas. The record counts as
// written once fdatasync returns; size and last_seq move only then, so a failed append leaves its
// sequence number for the next.
Result<OpsAt> append_record(LogState& log, const std::vector<std::string>& parts) {
    auto key = crypto::master_key();
    if (!key) return fail(key.error());
    std::string plain = "[";
    for (const auto& part : parts) {
        if (plain.size() > 1) plain.push_back(',');
        plain.append(part);
    }
    plain.push_back(']');
    const uint64_t seq = log.last_seq + 1;
    // Sealed before log_file is called, so a record that cannot be encoded does not create a log.
    auto record = change_log::encode(*key, log.db, seq, plain);
    if (!record) return fail(record.error());
    if (auto made = log_file(log); !made) return fail(made.error());
    // The file is open with O_APPEND, so log.size must be its true end for this offset to be
    // right. With 500 bytes in the log, a record of 120 is given as offset 500, and the size
    // becomes 620.
    const uint64_t at = log.size;
    auto undo_append = [&](int err) {
        // Leave no part of a record that was not acknowledged.
        (void)!::ftruncate(log.fd, static_cast<off_t>(at));
        return fail(os_message(err));
    };
    if (auto written = file_io::write_all(log.fd, *record); !written) return undo_append(errno ? errno : EIO);
    if (::fdatasync(log.fd) != 0) return undo_append(errno);
    log.size += record->size();
    log.last_seq = seq;
    ++counters().log_records;
    return OpsAt{seq, at, record->size()};
}

FileStamp stamp_of(const FileId& id) {
    return FileStamp{static_cast<uint64_t>(id.ino), static_cast<uint64_t>(id.size), id.mtime_s, id.mtime_ns};
}

// Builds the part that mark_of reads back. The file stamp and log identity are left out when the
// mark has none, and their readers expect exactly four and two numbers.
std::string mark_part(std::string_view name, const Mark& mark, std::string_view temp) {
    js::object part{{"c", name}, {"m", mark.iv}, {"t", mark.through}};
    if (mark.file)
        part["i"] = js::array{mark.file->ino, mark.file->size, mark.file->mtime_s, mark.file->mtime_ns};
    if (mark.log != LogId{}) part["l"] = js::array{mark.log.dev, mark.log.ino};
    // A mark with a temporary file promises that file to recovery, which may rename it into place;
    // a later mark without one withdraws the promise for that collection.
    if (!temp.empty()) part["f"] = temp;
    return json::to_string(part);
}

bool fits(const Mark& mark, const Loaded& loaded, const LogState& log) {
    if (!loaded.envelope || mark.iv != loaded.iv) return false;
    // A mark that names no file, or went into another log (the whole directory was copied,
    // which gives every file a new identity), is told by the nonce alone.
    if (!mark.file || mark.log != log.file) return true;
    // Within the same log the nonce is not enough: a copy of the file with an equal nonce but
    // another inode does not fit.
    return *mark.file == stamp_of(loaded.id);
}

namespace {

// Rewrites the log with only the records (and marks) that still hold unfolded changes, and
// the records under another key as they are.
void compact(LogState& log) {
    auto key = crypto::master_key();
    if (!key) return;
    // Ordered by sequence number, so records are rewritten in their old order, and a record shared
    // by collections is rewritten once.
    std::map<uint64_t, OpsAt> live;
    for (const auto& [name, pending] : log.colls)
        for (const auto& record : pending.ops) live[record.seq] = record;
    const fs::path dir(log.dir);
    const auto tmp = (dir / temp_file_name(change_log::FILE_NAME)).native();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat made;
    if (::fstat(fd, &made) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return;
    }
    // Taken before anything is written because the marks in the new log must name it; the rename
    // later keeps the inode, so the identity stays true.
    const LogId successor{static_cast<uint64_t>(made.st_dev), static_cast<uint64_t>(made.st_ino)};
    std::string out(change_log::MAGIC);
    std::vector<uint64_t> foreign_at;
    bool read_all = true;
    for (const auto& kept : log.foreign) {
        std::string bytes(kept.size, '\0');
        // These records cannot be opened with the present key, so they are copied byte for byte. A
        // short read or an unexpected sequence number gives up the whole rewrite.
        if (::pread(log.fd, bytes.data(), kept.size, static_cast<off_t>(kept.offset)) != static_cast<ssize_t>(kept.size) ||
            change_log::record_seq(bytes) != kept.seq) {
            read_all = false;
            break;
        }
        foreign_at.push_back(out.size());
        out.append(bytes);
    }
    std::map<uint64_t, uint64_t> moved;  // seq -> new offset
    auto add = [&](uint64_t seq, const std::string& plain) -> bool {
        auto record = change_log::encode(*key, log.db, seq, plain);
        if (!record) return false;
        moved[seq] = out.size();
        out.append(*record);
        return true;
    };
    // A mark that went into the log being replaced goes into its successor.
    auto moved_mark = [&](Mark mark) {
        if (mark.log == log.file) mark.log = successor;
        return mark;
    };
    bool made_all = read_all;
    if (made_all && !live.empty()) {
        std::string marks = "[";
        for (const auto& [name, pending] : log.colls) {
            if (pending.ops.empty()) continue;
            for (const auto& mark : pending.marks) {
                if (marks.size() > 1) marks.push_back(',');
                marks.append(mark_part(name, moved_mark(mark)));
            }
        }
        marks.push_back(']');
        // The marks get a record of their own numbered just before the first live one: with 7 and
        // 9 live they go in as 6. No collection lists that record among its changes, so its offset
        // is dropped again.
        made_all = add(live.begin()->first - 1, marks);
        moved.erase(live.begin()->first - 1);
    }
    for (auto record = live.begin(); made_all && record != live.end(); ++record) {
        const uint64_t seq = record->first;
        auto plain = change_log::read_at(log.fd, record->second.offset, record->second.size, *key, log.db, seq);
        auto parts = plain ? record_parts(*plain) : Result<js::array>(fail(plain.error()));
        if (!parts) {
            made_all = false;
            break;
        }
        std::string kept = "[";
        for (const auto& part : *parts) {
            auto name = part_name(part);
            const auto* pending = pending_of(log, name);
            if (!pending || !part.get_object().contains("o")) continue;
            // A part stays only while its collection still lists this record. If record 7 held
            // changes of two collections and one has been folded since, only the other's part is
            // written again.
            if (std::none_of(pending->ops.begin(), pending->ops.end(), [&](const OpsAt& at) { return at.seq == seq; }))
                continue;
            if (kept.size() > 1) kept.push_back(',');
            kept.append(json::to_string(part));
        }
        kept.push_back(']');
        made_all = add(seq, kept);
    }
    // Up to the rename the old log is untouched, so any failure just removes the temporary file
    // and the store goes on with the log it had.
    if (!made_all || ::fchmod(fd, 0600) != 0 || !file_io::write_all(fd, out) || ::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), log.path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return;
    }
    (void)file_io::fsync_dir(dir);
    ::close(log.fd);
    // The old descriptor still refers to the replaced file, so the path is opened anew for the
    // appends to come.
    log.fd = ::open(log.path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    log.size = out.size();
    for (size_t i = 0; i < log.foreign.size(); ++i) log.foreign[i].offset = foreign_at[i];
    for (auto& [name, pending] : log.colls) {
        for (auto& record : pending.ops) record.offset = moved[record.seq];
        for (auto& mark : pending.marks) mark = moved_mark(std::move(mark));
    }
    // Set last, because moved_mark recognises marks of the old log by comparing them with
    // log.file.
    log.file = successor;
}

uint64_t foreign_bytes(const LogState& log) {
    uint64_t n = 0;
    for (const auto& kept : log.foreign) n += kept.size;
    return n;
}

}  // namespace

void tidy(LogState& log) {
    if (log.fd < 0) return;
    // An undo file the log decides keeps the log as it is until the file is gone.
    std::erase_if(log.leftover_undo, [](const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; });
    // Recovery judges an undo file by the marks in the log. Were the log emptied while one
    // remained, the next open could put the old collection back over a save that stands.
    if (!log.leftover_undo.empty()) return;
    const uint64_t kept = log.live_bytes() + foreign_bytes(log);
    if (!log.any_live()) {
        // Marks matter only to changes still waiting in the log, so with none left they go as
        // well.
        log.colls.clear();
        if (log.foreign.empty()) {
            if (log.size > change_log::MAGIC.size() &&
                ::ftruncate(log.fd, static_cast<off_t>(change_log::MAGIC.size())) == 0)
                log.size = change_log::MAGIC.size();
            return;
        }
    }
    // The fixed 8 MiB keeps a small log from being rewritten again and again: with 1 MiB to keep,
    // the rewrite waits until the log is over 10 MiB.
    if (log.size > 2 * kept + (uint64_t{8} << 20)) compact(log);
}

void compact_to_foreign(LogState& log) {
    // Does not wait for the threshold in tidy: with no live changes, any byte beyond the header
    // and the foreign records is reason enough to rewrite.
    if (log.fd >= 0 && !log.any_live() && log.size > change_log::MAGIC.size() + foreign_bytes(log)) compact(log);
}

}  // namespace db::store::detail
