#include "db/store.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "db/change_log.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/file_io.hpp"
#include "db/parallel.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"

namespace db::store {

namespace fs = std::filesystem;
namespace js = boost::json;
using file_io::FileId;
using file_io::os_message;

std::recursive_mutex DB_WRITE_LOCK;

namespace {

std::atomic<uint64_t> g_whole_writes{0}, g_log_records{0}, g_folds{0}, g_copies{0}, g_loads{0};

struct Location {
    std::string dir;   // the store directory
    std::string db;    // the database name
    std::string name;  // the collection
    std::string file;  // its file name
    std::string path;
    std::string aad;
};

Location locate(const fs::path& dir, std::string_view db, std::string_view name) {
    std::string file = collections::collection_file(name);
    return {dir.native(), std::string(db), std::string(name), file, (dir / file).native(),
            std::string(db) + ":" + file};
}

// What reading and opening one file gave.
struct Loaded {
    Result<js::array> docs = js::array{};
    FileId id;
    bool envelope = false;
    std::string iv;
    std::optional<crypto::Key> key;
    bool taken = false;  // the documents were moved into the cache
};

Loaded read_and_open(const Location& loc) {
    Loaded out;
    auto file = file_io::read_file(loc.path);
    if (!file) {
        out.docs = fail(file.error());
        return out;
    }
    out.id = file->id;
    auto opened = crypto::open_collection_content(file->text, loc.aad);
    out.envelope = opened.envelope;
    out.iv = std::move(opened.iv);
    out.key = opened.key;
    out.docs = std::move(opened.docs);
    ++g_loads;
    return out;
}

std::string id_text(const js::value& doc) {
    if (const auto* o = doc.if_object())
        if (const auto* id = o->if_contains("_id"); id && id->is_string()) return std::string(id->get_string());
    return {};
}

}  // namespace

// ---- recorded changes -----------------------------------------------------------------------

namespace {

// One recorded change, with what undoing it needs.
struct Op {
    enum Kind : uint8_t { Append, Set, Erase, EraseMany } kind = Append;
    size_t index = 0;                 // Append, Set, Erase: the position at the time
    std::vector<size_t> indices;      // EraseMany: the positions removed, ascending
    std::vector<std::string> ids;     // Erase, EraseMany: the removed documents' text ids
    std::vector<js::value> before;    // Set: the old value; Erase, EraseMany: the removed ones
};

// Beyond this many recorded changes a save writes the whole collection instead.
constexpr size_t kMaxOps = 50'000;

}  // namespace

// One cached collection, guarded by DB_WRITE_LOCK.
struct detail::CacheEntry {
    Location loc;
    bool valid = false;  // docs match the file `id` opened under `loc.aad` and `key`, with the log applied
    FileId id;
    std::optional<crypto::Key> key;  // the key a sealed file depends on; none for plain files
    bool envelope = false;           // the file is sealed, with nonce `iv`
    std::string iv;
    std::shared_ptr<js::array> docs;
    int depth = 0;       // open transactions on this collection (one thread: the lock holder)
    bool whole = false;  // edit() was called since the last commit: the changes are unknown
    std::vector<Op> ops; // the recorded changes since the last commit
    uint64_t version = 0;  // changes with every change of docs (never the same twice in a process)
    std::shared_ptr<std::shared_future<std::shared_ptr<Loaded>>> loading;  // a read in flight
    bool dirty() const { return whole || !ops.empty(); }
};

namespace {

using Entry = detail::CacheEntry;

std::unordered_map<std::string, Entry>& cache() {
    static auto* c = new std::unordered_map<std::string, Entry>;
    return *c;
}

std::atomic<uint64_t> g_versions{0};

void touch(Entry& e) { e.version = ++g_versions; }

void make_private(Entry& e) {
    touch(e);
    // Readers may still hold the cached list as a snapshot: change a copy then.
    if (e.docs.use_count() > 1) {
        e.docs = std::make_shared<js::array>(*e.docs);
        ++g_copies;
    }
}

void invalidate(Entry& e) {
    touch(e);
    e.valid = false;
    e.whole = false;
    e.ops.clear();
    e.docs.reset();
}

// Puts the document list back as it was before the recorded changes.
void undo(Entry& e) {
    touch(e);
    auto& d = *e.docs;
    for (auto it = e.ops.rbegin(); it != e.ops.rend(); ++it) {
        switch (it->kind) {
            case Op::Append: d.pop_back(); break;
            case Op::Set: d[it->index] = std::move(it->before[0]); break;
            case Op::Erase: d.insert(d.begin() + static_cast<std::ptrdiff_t>(it->index), std::move(it->before[0])); break;
            case Op::EraseMany: {
                js::array merged;
                merged.reserve(d.size() + it->indices.size());
                size_t next = 0, kept = 0;
                for (size_t pos = 0; pos < d.size() + it->indices.size(); ++pos) {
                    if (next < it->indices.size() && it->indices[next] == pos) merged.push_back(std::move(it->before[next++]));
                    else merged.push_back(std::move(d[kept++]));
                }
                d = std::move(merged);
                break;
            }
        }
    }
    e.ops.clear();
}

// The recorded changes as the change log stores them, each added or replaced document as it
// stands now (or as it was removed, when a later change removed it):
//   ["a", doc]  ["s", index, doc]  ["e", index, id]  ["E", [indices], [ids]]
// Indices are positions at the time of the change; ids ("" for none) are checked on replay.
Result<std::string> ops_text(const Entry& e) {
    const auto& docs = *e.docs;
    const auto& ops = e.ops;
    std::vector<size_t> erasers;
    for (size_t j = 0; j < ops.size(); ++j)
        if (ops[j].kind == Op::Erase || ops[j].kind == Op::EraseMany) erasers.push_back(j);
    std::string out = "[";
    auto begin_op = [&] {
        if (out.size() > 1) out.push_back(',');
    };
    auto id_list = [&](const std::vector<std::string>& ids) {
        js::array a;
        for (const auto& id : ids) a.push_back(js::string(id));
        json::append(out, a);
    };
    for (size_t j = 0; j < ops.size(); ++j) {
        const Op& op = ops[j];
        if (op.kind == Op::Append || op.kind == Op::Set) {
            // A change the next one repeats says nothing more.
            if (op.kind == Op::Set && j + 1 < ops.size() && ops[j + 1].kind == Op::Set && ops[j + 1].index == op.index)
                continue;
            size_t pos = op.index;
            const js::value* content = nullptr;
            for (auto k = std::upper_bound(erasers.begin(), erasers.end(), j); k != erasers.end() && !content; ++k) {
                const Op& er = ops[*k];
                if (er.kind == Op::Erase) {
                    if (er.index < pos) --pos;
                    else if (er.index == pos) content = &er.before[0];
                } else {
                    auto at = std::lower_bound(er.indices.begin(), er.indices.end(), pos);
                    if (at != er.indices.end() && *at == pos) content = &er.before[static_cast<size_t>(at - er.indices.begin())];
                    else pos -= static_cast<size_t>(at - er.indices.begin());
                }
            }
            if (!content) content = &docs[pos];
            if (auto ok = crypto::check_storable(*content, 2); !ok) return fail(ok.error());
            begin_op();
            if (op.kind == Op::Append) out.append("[\"a\",");
            else out.append("[\"s\",").append(std::to_string(op.index)).append(",");
            json::append(out, *content);
            out.push_back(']');
        } else if (op.kind == Op::Erase) {
            begin_op();
            out.append("[\"e\",").append(std::to_string(op.index)).append(",");
            json::append(out, js::value(js::string(op.ids[0])));
            out.push_back(']');
        } else {
            begin_op();
            out.append("[\"E\",");
            js::array at;
            for (size_t i : op.indices) at.push_back(static_cast<uint64_t>(i));
            json::append(out, at);
            out.push_back(',');
            id_list(op.ids);
            out.push_back(']');
        }
    }
    out.push_back(']');
    if (!text::is_valid_utf8(out)) return fail("A record holding text that is not valid UTF-8 cannot be stored");
    return out;
}

// Whether the changes are too many or too tangled to record one by one.
bool better_whole(const Entry& e) {
    if (e.ops.size() > kMaxOps) return true;
    size_t erasers = 0;
    for (const auto& op : e.ops)
        if (op.kind == Op::Erase || op.kind == Op::EraseMany) ++erasers;
    return erasers * e.ops.size() > 10'000'000;
}

bool id_ok(const js::value& doc, std::string_view id) { return id.empty() || id_text(doc) == id; }

// Applies one list of recorded changes (as ops_text writes them) to `docs`.
Result<void> apply_ops(js::array& docs, const js::array& ops) {
    auto bad = [] { return fail(std::string("it does not fit the collection")); };
    for (const auto& v : ops) {
        const auto* op = v.if_array();
        if (!op || op->empty() || !(*op)[0].is_string()) return bad();
        const auto kind = (*op)[0].get_string();
        auto index = [&](size_t at) -> std::optional<size_t> {
            if (op->size() <= at) return std::nullopt;
            const auto& i = (*op)[at];
            if (i.is_uint64()) return static_cast<size_t>(i.get_uint64());
            if (i.is_int64() && i.get_int64() >= 0) return static_cast<size_t>(i.get_int64());
            return std::nullopt;
        };
        if (kind == "a" && op->size() == 2) {
            docs.push_back((*op)[1]);
        } else if (kind == "s" && op->size() == 3) {
            auto i = index(1);
            if (!i || *i >= docs.size()) return bad();
            docs[*i] = (*op)[2];
        } else if (kind == "e" && op->size() == 3 && (*op)[2].is_string()) {
            auto i = index(1);
            if (!i || *i >= docs.size() || !id_ok(docs[*i], (*op)[2].get_string())) return bad();
            docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(*i));
        } else if (kind == "E" && op->size() == 3 && (*op)[1].is_array() && (*op)[2].is_array()) {
            const auto& at = (*op)[1].get_array();
            const auto& ids = (*op)[2].get_array();
            if (at.size() != ids.size()) return bad();
            std::vector<size_t> drop;
            for (size_t k = 0; k < at.size(); ++k) {
                if (!at[k].is_uint64() && !(at[k].is_int64() && at[k].get_int64() >= 0)) return bad();
                size_t i = at[k].is_uint64() ? static_cast<size_t>(at[k].get_uint64()) : static_cast<size_t>(at[k].get_int64());
                if (i >= docs.size() || (!drop.empty() && i <= drop.back()) || !ids[k].is_string() ||
                    !id_ok(docs[i], ids[k].get_string()))
                    return bad();
                drop.push_back(i);
            }
            size_t w = 0, next = 0;
            for (size_t r = 0; r < docs.size(); ++r) {
                if (next < drop.size() && drop[next] == r) {
                    ++next;
                    continue;
                }
                if (w != r) docs[w] = std::move(docs[r]);
                ++w;
            }
            docs.resize(w);
        } else {
            return bad();
        }
    }
    return {};
}

}  // namespace

// ---- the change log of one store directory --------------------------------------------------

namespace {

// "The collection file sealed with nonce `iv` holds every change up to record `through`."
struct Mark {
    std::string iv;
    uint64_t through = 0;
};
// A record that holds changes of a collection not yet in its file.
struct OpsAt {
    uint64_t seq = 0, offset = 0, size = 0;
};
// One collection's share of the log.
struct Pending {
    std::vector<Mark> marks;  // the candidates, until the collection is opened; then the one that fits
    std::vector<OpsAt> ops;   // seq order
    uint64_t bytes = 0;       // the records' bytes
};

struct LogState {
    std::string dir, db, path;
    bool opened = false;
    int fd = -1;
    uint64_t last_seq = 0;
    uint64_t size = 0;  // bytes in the file; 0: no file
    std::optional<std::string> unreadable;
    std::optional<crypto::Key> unreadable_under;  // the key the records did not open under
    std::map<std::string, Pending, std::less<>> colls;

    bool any_live() const {
        for (const auto& [name, p] : colls)
            if (!p.ops.empty()) return true;
        return false;
    }
    uint64_t live_bytes() const {
        std::map<uint64_t, uint64_t> records;
        for (const auto& [name, p] : colls)
            for (const auto& o : p.ops) records[o.seq] = o.size;
        uint64_t n = 0;
        for (const auto& [seq, size] : records) n += size;
        return n;
    }
};

std::map<std::string, LogState>& logs() {
    static auto* l = new std::map<std::string, LogState>;
    return *l;
}

Result<js::array> record_parts(std::string_view plain) {
    boost::json::parse_options options;
    options.max_depth = crypto::kMaxNesting + 4;
    boost::system::error_code ec;
    auto v = boost::json::parse(plain, ec, {}, options);
    if (ec || !v.is_array()) return fail(std::string("a change-log record does not read"));
    return std::move(v.get_array());
}

std::string_view part_name(const js::value& part) {
    const auto* o = part.if_object();
    const auto* c = o ? o->if_contains("c") : nullptr;
    return c && c->is_string() ? std::string_view(c->get_string()) : std::string_view();
}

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

// Completes a save or fold cut short between its record and its rename: the mark's temporary
// file holds the collection the record promised.
void roll_forward(const LogState& L, const std::string& name, const std::string& temp, const std::string& iv) {
    const fs::path dir(L.dir);
    const auto target = (dir / collections::collection_file(name)).native();
    const auto tmp = (dir / temp).native();
    if (file_iv(target) == iv) return;
    if (file_iv(tmp) != iv) return;
    if (::rename(tmp.c_str(), target.c_str()) == 0) (void)file_io::fsync_dir(dir);
}

// The log of `dir`, read (once per process) and checked; a torn tail is cut off.
bool process_gone(pid_t pid);

// Start-up: a Unit cut short left the files it replaced under their undo names. Where the log
// holds the Unit's record (a mark for the file now in place) the save stands and the old file
// goes; otherwise the old file is put back.
void resolve_undo_files(const LogState& L, const std::set<std::pair<std::string, std::string>>& marked) {
    const fs::path dir(L.dir);
    std::error_code ec;
    bool changed = false;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().native();
        const auto at = name.rfind(".undo.");
        if (at == std::string::npos) continue;
        const auto dot = name.rfind('.');
        if (dot <= at + 6) continue;
        pid_t pid = 0;
        bool digits = true;
        for (char c : std::string_view(name).substr(at + 6, dot - at - 6)) {
            if (c < '0' || c > '9') digits = false;
            else pid = pid * 10 + (c - '0');
        }
        if (!digits || !process_gone(pid)) continue;
        const std::string file = name.substr(0, at) + ".json";
        const auto target = (dir / file).native();
        const auto undo = entry.path().native();
        auto iv = file_iv(target);
        if (iv && marked.contains({file, *iv})) {
            ::unlink(undo.c_str());
        } else {
            struct stat st;
            if (::stat(undo.c_str(), &st) == 0 && st.st_size == 0) {
                ::unlink(target.c_str());
                ::unlink(undo.c_str());
            } else {
                ::rename(undo.c_str(), target.c_str());
            }
        }
        changed = true;
    }
    if (changed) (void)file_io::fsync_dir(dir);
}

// Whether the open log is still the file at its path (a test may remove a whole directory,
// and another take its place).
bool same_file(const LogState& L) {
    struct stat at, open;
    const bool there = ::stat(L.path.c_str(), &at) == 0;
    if (L.fd < 0) return !there;
    return there && ::fstat(L.fd, &open) == 0 && at.st_dev == open.st_dev && at.st_ino == open.st_ino;
}

Result<LogState*> log_for(const std::string& dir, std::string_view db) {
    LogState& L = logs()[dir];
    // Read again when the file is another, or when it did not open and the key has changed.
    bool again = L.opened && !L.unreadable && !same_file(L);
    if (L.opened && L.unreadable) {
        auto key = crypto::master_key();
        again = !key || !L.unreadable_under || *key != *L.unreadable_under;
    }
    if (again) {
        if (L.fd >= 0) ::close(L.fd);
        L = LogState{};
    }
    if (L.opened) {
        if (L.unreadable) return fail(*L.unreadable);
        return &L;
    }
    L.dir = dir;
    L.db = std::string(db);
    L.path = (fs::path(dir) / change_log::FILE_NAME).native();
    auto bytes = file_io::read_bytes(L.path);
    if (!bytes) return fail("read " + file_io::quote_path(text::utf8_lossy(L.path)) + ": " + bytes.error());
    if (!*bytes) {
        resolve_undo_files(L, {});
        L.opened = true;
        return &L;
    }
    auto key = crypto::master_key();
    if (!key) return fail(key.error());
    auto c = change_log::decode_all(**bytes, *key, db);
    if (c.unreadable) {
        L.unreadable = *c.unreadable;
        L.unreadable_under = *key;
        L.opened = true;
        return fail(*L.unreadable);
    }
    struct Pend {
        std::string temp, iv;
    };
    std::map<std::string, Pend> last_temp;
    for (const auto& rec : c.records) {
        auto parts = record_parts(rec.plain);
        if (!parts) {
            L.unreadable = parts.error();
            L.opened = true;
            return fail(*L.unreadable);
        }
        L.last_seq = std::max(L.last_seq, rec.seq);
        std::set<std::string> seen;
        for (const auto& part : *parts) {
            std::string name(part_name(part));
            const auto& o = part.get_object();
            auto& p = L.colls[name];
            if (const auto* m = o.if_contains("m"); m && m->is_string()) {
                const auto* t = o.if_contains("t");
                p.marks.push_back({std::string(m->get_string()), t && t->is_uint64() ? t->get_uint64()
                                                                 : t && t->is_int64() ? static_cast<uint64_t>(t->get_int64())
                                                                                      : 0});
                const auto* f = o.if_contains("f");
                if (f && f->is_string()) last_temp[name] = {std::string(f->get_string()), std::string(m->get_string())};
                else last_temp.erase(name);
            }
            if (o.contains("o") && seen.insert(name).second) {
                p.ops.push_back({rec.seq, rec.offset, rec.size});
                p.bytes += rec.size;
            }
        }
    }
    for (const auto& [name, pend] : last_temp) roll_forward(L, name, pend.temp, pend.iv);
    std::set<std::pair<std::string, std::string>> marked;
    for (const auto& [name, p] : L.colls)
        for (const auto& m : p.marks) marked.emplace(collections::collection_file(name), m.iv);
    resolve_undo_files(L, marked);
    int fd = ::open(L.path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return fail(os_message(errno));
    if (c.records.empty() && c.good_end == 0) {
        // Not even the header made it: start the file again.
        if (::ftruncate(fd, 0) != 0 || !file_io::write_all(fd, change_log::MAGIC) || ::fsync(fd) != 0) {
            int e = errno;
            ::close(fd);
            return fail(os_message(e));
        }
        c.good_end = change_log::MAGIC.size();
    } else if (c.torn) {
        if (::ftruncate(fd, static_cast<off_t>(c.good_end)) != 0 || ::fsync(fd) != 0) {
            int e = errno;
            ::close(fd);
            return fail(os_message(e));
        }
    }
    L.fd = fd;
    L.size = c.good_end;
    L.opened = true;
    return &L;
}

Pending* pending_of(LogState& L, std::string_view name) {
    auto it = L.colls.find(name);
    return it == L.colls.end() ? nullptr : &it->second;
}

// Appends one record (the part texts, JSON objects) and flushes it; gives where it went.
Result<OpsAt> append_record(LogState& L, const std::vector<std::string>& parts) {
    auto key = crypto::master_key();
    if (!key) return fail(key.error());
    std::string plain = "[";
    for (const auto& p : parts) {
        if (plain.size() > 1) plain.push_back(',');
        plain.append(p);
    }
    plain.push_back(']');
    const uint64_t seq = L.last_seq + 1;
    auto rec = change_log::encode(*key, L.db, seq, plain);
    if (!rec) return fail(rec.error());
    if (L.fd < 0) {
        int fd = ::open(L.path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return fail(os_message(errno));
        if (::fchmod(fd, 0600) != 0 || !file_io::write_all(fd, change_log::MAGIC) || ::fsync(fd) != 0 ||
            !file_io::fsync_dir(L.dir)) {
            int e = errno;
            ::close(fd);
            ::unlink(L.path.c_str());
            return fail(os_message(e));
        }
        L.fd = fd;
        L.size = change_log::MAGIC.size();
    }
    const uint64_t at = L.size;
    auto undo_append = [&](int err) {
        // Leave no part of a record that was not acknowledged.
        (void)!::ftruncate(L.fd, static_cast<off_t>(at));
        return fail(os_message(err));
    };
    if (auto w = file_io::write_all(L.fd, *rec); !w) return undo_append(errno ? errno : EIO);
    if (::fdatasync(L.fd) != 0) return undo_append(errno);
    L.size += rec->size();
    L.last_seq = seq;
    ++g_log_records;
    return OpsAt{seq, at, rec->size()};
}

std::string mark_part(std::string_view name, std::string_view iv, uint64_t through, std::string_view temp = {}) {
    js::object o{{"c", name}, {"m", iv}, {"t", through}};
    if (!temp.empty()) o["f"] = temp;
    return json::to_string(o);
}

// Rewrites the log with only the records (and marks) that still hold unfolded changes.
void compact(LogState& L) {
    auto key = crypto::master_key();
    if (!key) return;
    std::map<uint64_t, OpsAt> live;
    for (const auto& [name, p] : L.colls)
        for (const auto& o : p.ops) live[o.seq] = o;
    std::string out(change_log::MAGIC);
    std::map<uint64_t, uint64_t> moved;  // seq -> new offset
    auto add = [&](uint64_t seq, const std::string& plain) -> bool {
        auto rec = change_log::encode(*key, L.db, seq, plain);
        if (!rec) return false;
        moved[seq] = out.size();
        out.append(*rec);
        return true;
    };
    if (!live.empty()) {
        std::string marks = "[";
        for (const auto& [name, p] : L.colls) {
            if (p.ops.empty()) continue;
            for (const auto& m : p.marks) {
                if (marks.size() > 1) marks.push_back(',');
                marks.append(mark_part(name, m.iv, m.through));
            }
        }
        marks.push_back(']');
        if (!add(live.begin()->first - 1, marks)) return;
        moved.erase(live.begin()->first - 1);
    }
    for (const auto& [seq, at] : live) {
        auto plain = change_log::read_at(L.fd, at.offset, at.size, *key, L.db, seq);
        if (!plain) return;
        auto parts = record_parts(*plain);
        if (!parts) return;
        std::string kept = "[";
        for (const auto& part : *parts) {
            auto name = part_name(part);
            const auto* p = pending_of(L, name);
            if (!p || !part.get_object().contains("o")) continue;
            if (std::none_of(p->ops.begin(), p->ops.end(), [&](const OpsAt& o) { return o.seq == seq; })) continue;
            if (kept.size() > 1) kept.push_back(',');
            kept.append(json::to_string(part));
        }
        kept.push_back(']');
        if (!add(seq, kept)) return;
    }
    const fs::path dir(L.dir);
    const auto tmp = (dir / temp_file_name(change_log::FILE_NAME)).native();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::fchmod(fd, 0600) != 0 || !file_io::write_all(fd, out) || ::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), L.path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return;
    }
    (void)file_io::fsync_dir(dir);
    ::close(L.fd);
    L.fd = ::open(L.path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    L.size = out.size();
    for (auto& [name, p] : L.colls) {
        for (auto& o : p.ops) o.offset = moved[o.seq];
    }
}

// After a save or a fold: an empty log is cut back to its header, a mostly dead one compacted.
void tidy(LogState& L) {
    if (L.fd < 0) return;
    if (!L.any_live()) {
        L.colls.clear();
        if (L.size > change_log::MAGIC.size() &&
            ::ftruncate(L.fd, static_cast<off_t>(change_log::MAGIC.size())) == 0)
            L.size = change_log::MAGIC.size();
        return;
    }
    const uint64_t live = L.live_bytes();
    if (L.size > 2 * live + (uint64_t{8} << 20)) compact(L);
}

}  // namespace

// ---- reading into the cache -----------------------------------------------------------------

namespace {

bool fresh(const Entry& e, const Location& loc) {
    if (!e.valid || e.loc.aad != loc.aad) return false;
    auto id = file_io::current_id(loc.path);
    if (!id || *id != e.id) return false;
    if (e.key) {
        auto k = crypto::master_key();
        if (!k || *k != *e.key) return false;
    }
    return true;
}

enum class Install { Done, Changed };

// Puts what was read in place, with the log's changes since the file was written applied.
// The caller holds the lock. A file changed since it was read is not put in place.
Result<Install> install(Entry& e, const Location& loc, Loaded& r) {
    if (!r.docs) return fail(r.docs.error());
    auto now = file_io::current_id(loc.path);
    if (r.taken || !now || *now != r.id) return Install::Changed;
    auto L = log_for(loc.dir, loc.db);
    if (!L) return fail(L.error());
    js::array docs = std::move(*r.docs);
    r.taken = true;
    if (Pending* p = pending_of(**L, loc.name)) {
        const Mark* fits = nullptr;
        if (r.envelope)
            for (const auto& m : p->marks)
                if (m.iv == r.iv) fits = &m;
        if (!fits) {
            if (!p->ops.empty())
                std::fprintf(stderr, "[store] %s was replaced outside the store: its logged changes are set aside\n",
                             loc.aad.c_str());
            (*L)->colls.erase(std::string(loc.name));
        } else {
            const Mark mark = *fits;
            auto key = crypto::master_key();
            if (!key) return fail(key.error());
            std::vector<OpsAt> live;
            for (const auto& at : p->ops) {
                if (at.seq <= mark.through) continue;
                auto plain = change_log::read_at((*L)->fd, at.offset, at.size, *key, loc.db, at.seq);
                if (!plain) return fail(plain.error());
                auto parts = record_parts(*plain);
                if (!parts) return fail(parts.error());
                for (const auto& part : *parts) {
                    if (part_name(part) != loc.name) continue;
                    const auto* ops = part.get_object().if_contains("o");
                    if (!ops || !ops->is_array()) continue;
                    if (auto ok = apply_ops(docs, ops->get_array()); !ok)
                        return fail("the change log does not fit " + loc.aad + ": " + ok.error());
                }
                live.push_back(at);
            }
            p->ops = std::move(live);
            p->bytes = 0;
            for (const auto& at : p->ops) p->bytes += at.size;
            p->marks = {mark};
        }
    }
    e.loc = loc;
    e.docs = std::make_shared<js::array>(std::move(docs));
    touch(e);
    e.id = r.id;
    e.key = r.key;
    e.envelope = r.envelope;
    e.iv = r.iv;
    e.whole = false;
    e.ops.clear();
    e.valid = true;
    return Install::Done;
}

// Makes the entry of `loc` hold the collection as file and log have it now, reading and parsing
// the file outside the lock (a read already in flight is waited for, not repeated). Returns with
// `lock` (given unlocked) held.
Result<Entry*> acquire(const Location& loc, std::unique_lock<std::recursive_mutex>& lock) {
    using Future = std::shared_future<std::shared_ptr<Loaded>>;
    for (int attempt = 0;; ++attempt) {
        lock.lock();
        Entry& e = cache()[loc.path];
        if (e.depth > 0) {
            if (e.loc.aad != loc.aad) return fail("collection is open under another database name");
            return &e;
        }
        if (fresh(e, loc)) return &e;
        if (attempt > 3) {
            // The file keeps changing under the reads: read it once more with the lock held.
            Loaded r = read_and_open(loc);
            auto done = install(e, loc, r);
            if (!done) return fail(done.error());
            if (*done == Install::Done) return &e;
            lock.unlock();
            continue;
        }
        std::shared_ptr<Future> waiting = e.loading;
        std::shared_ptr<std::promise<std::shared_ptr<Loaded>>> mine;
        if (!waiting) {
            mine = std::make_shared<std::promise<std::shared_ptr<Loaded>>>();
            waiting = std::make_shared<Future>(mine->get_future().share());
            e.loading = waiting;
        }
        lock.unlock();
        if (mine) mine->set_value(std::make_shared<Loaded>(read_and_open(loc)));
        std::shared_ptr<Loaded> r = waiting->get();
        lock.lock();
        if (e.loading == waiting) e.loading.reset();
        if (e.depth > 0 || fresh(e, loc)) return &e;
        auto done = install(e, loc, *r);
        if (!done) return fail(done.error());
        if (*done == Install::Done) return &e;
        lock.unlock();
    }
}

}  // namespace

// ---- writing -------------------------------------------------------------------------------

namespace {

// A sealed collection written to its temporary file, not yet renamed into place.
struct TempFile {
    std::string path;
    std::string name;  // the file name alone
    std::string iv;
    crypto::Key key{};
};

Result<TempFile> write_temp(const Location& loc, const js::array& docs) {
    auto pieces = crypto::plaintext_pieces(docs);
    if (!pieces) return fail(pieces.error());
    const fs::path dir(loc.dir);
    {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return fail(ec.message());
    }
    TempFile t;
    t.name = temp_file_name(loc.file);
    t.path = (dir / t.name).native();
    int fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_message(errno));
    auto abandon = [&](std::string message) {
        if (fd >= 0) ::close(fd);
        ::unlink(t.path.c_str());
        return fail(std::move(message));
    };
    if (::fchmod(fd, 0600) != 0) return abandon(os_message(errno));
    auto sealed = crypto::seal_pieces_to_fd(fd, *pieces, loc.aad);
    if (!sealed) return abandon(sealed.error());
    if (::fsync(fd) != 0) return abandon(os_message(errno));
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return abandon(os_message(errno));
    t.iv = std::move(sealed->iv);
    t.key = sealed->key;
    return t;
}

// Moves a written temporary file into place; the entry then matches the new file.
Result<void> put_in_place(Entry& e, const TempFile& t) {
    if (::rename(t.path.c_str(), e.loc.path.c_str()) != 0) {
        int err = errno;
        ::unlink(t.path.c_str());
        return fail(os_message(err));
    }
    return {};
}

void adopt(Entry& e, const TempFile& t) {
    struct stat st;
    if (::stat(e.loc.path.c_str(), &st) == 0) e.id = file_io::id_of(st);
    else e.id = FileId{};
    e.key = t.key;
    e.envelope = true;
    e.iv = t.iv;
    e.valid = e.id.exists;
    ++g_whole_writes;
}

// Whether the collection's saves go to the log.
bool logged(const Entry& e, LogState& L) {
    if (!e.valid || !e.envelope || e.iv.empty() || !e.id.exists) return false;
    if (const auto* p = pending_of(L, e.loc.name); p && !p->ops.empty()) return true;
    return static_cast<uint64_t>(e.id.size) >= tuning().log_floor;
}

// One collection's saves held by a Unit. A collection written whole is already in place: the
// file it replaced waits under its undo name until the Unit's record is out, so that a crash
// before it (or a failed record) puts the old file back.
struct Staged {
    Entry* entry = nullptr;
    bool whole = false;
    std::string undo;              // whole: the replaced file's undo path
    bool had_file = false;         // whole: a file stood there before the Unit
    std::vector<std::string> ops;  // otherwise its recorded changes, in commit order
};

// The undo file beside `file_name`: "<stem>.undo.<pid>.<16 hex digits>".
std::string undo_file_name(std::string_view file_name) {
    auto t = temp_file_name(file_name);
    auto at = t.rfind(".tmp.");
    return t.substr(0, at) + ".undo." + t.substr(at + 5);
}

}  // namespace

struct detail::UnitState {
    std::unique_lock<std::recursive_mutex> lock{DB_WRITE_LOCK, std::defer_lock};
    std::vector<Staged> staged;
    detail::UnitState* outer = nullptr;

    Staged& of(Entry& e) {
        for (auto& s : staged)
            if (s.entry == &e) return s;
        staged.push_back(Staged{&e, false, {}, false, {}});
        return staged.back();
    }
    bool holds(const Entry& e) const {
        return std::any_of(staged.begin(), staged.end(), [&](const Staged& s) { return s.entry == &e; });
    }
};

namespace {

thread_local detail::UnitState* t_unit = nullptr;

struct Job {
    bool fold = false;
    Location loc;
};

class Worker {
public:
    void post(Job job) {
        std::lock_guard g(m_);
        auto& q = job.fold ? folds_ : loads_;
        for (const auto& j : q)
            if (j.loc.path == job.loc.path) return;
        q.push_back(std::move(job));
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_one();
    }
    void wait_idle(const std::string& dir) {
        std::unique_lock g(m_);
        idle_.wait(g, [&] {
            auto mine = [&](const Job& j) { return j.loc.dir == dir; };
            return busy_ != dir && std::none_of(loads_.begin(), loads_.end(), mine) &&
                   std::none_of(folds_.begin(), folds_.end(), mine);
        });
    }

    void lock_for_fork() { m_.lock(); }
    void unlock_after_fork(bool child) {
        if (child) {
            loads_.clear();
            folds_.clear();
            busy_.clear();
            started_ = false;
            // Its waiters were the parent's thread, which the child does not have.
            new (&cv_) std::condition_variable;
            new (&idle_) std::condition_variable;
            new (&m_) std::mutex;
            return;
        }
        m_.unlock();
    }

private:
    void loop();
    std::mutex m_;
    std::condition_variable cv_, idle_;
    std::deque<Job> loads_, folds_;
    std::string busy_;
    bool started_ = false;
};

Worker& worker() {
    static auto* w = [] {
        auto* made = new Worker;  // its thread outlives every static destructor
        // A process forked while the thread works (tests do) gets the locks free and no thread:
        // it starts its own when it has work.
        ::pthread_atfork([] { DB_WRITE_LOCK.lock(); worker().lock_for_fork(); },
                         [] { worker().unlock_after_fork(false); DB_WRITE_LOCK.unlock(); },
                         [] {
                             // The child's one thread is not the one that took them: made anew.
                             worker().unlock_after_fork(true);
                             new (&DB_WRITE_LOCK) std::recursive_mutex;
                         });
        return made;
    }();
    return *w;
}

Result<void> fold_at(const Location& loc);

void Worker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock g(m_);
            cv_.wait(g, [&] { return !loads_.empty() || !folds_.empty(); });
            auto& q = loads_.empty() ? folds_ : loads_;
            job = std::move(q.front());
            q.pop_front();
            busy_ = job.loc.dir;
        }
        std::error_code ec;
        if (fs::is_directory(job.loc.dir, ec)) {
            if (job.fold) {
                if (auto r = fold_at(job.loc); !r)
                    std::fprintf(stderr, "[store] folding %s failed: %s\n", job.loc.aad.c_str(), r.error().c_str());
            } else {
                std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
                (void)acquire(job.loc, lock);
            }
        }
        {
            std::lock_guard g(m_);
            busy_.clear();
        }
        idle_.notify_all();
    }
}

// The changes logged for a collection are due to be folded into its file.
bool due(const Entry& e, const Pending& p) {
    const auto& t = tuning();
    const double share = t.fold_share * static_cast<double>(e.id.size);
    return p.bytes > t.fold_floor && static_cast<double>(p.bytes) > share;
}

// Puts back the files a failed Unit replaced, and drops the cached changes it held (an open
// transaction keeps its list until it ends, and then reads the collection again).
void roll_back(std::vector<Staged>& staged) {
    std::set<std::string> dirs;
    for (auto& s : staged) {
        if (s.whole && !s.undo.empty()) {
            if (s.had_file) ::rename(s.undo.c_str(), s.entry->loc.path.c_str());
            else {
                ::unlink(s.entry->loc.path.c_str());
                ::unlink(s.undo.c_str());
            }
            dirs.insert(s.entry->loc.dir);
        }
        if (s.entry->depth > 0) s.entry->whole = true;
        else invalidate(*s.entry);
    }
    for (const auto& d : dirs) (void)file_io::fsync_dir(d);
}

// Writes what `u` holds as one change-log record (a lone collection written whole needs none:
// its rename was the save), then lets the replaced files go. On failure nothing of it stays,
// on disk or cached.
Result<void> finish_staged(detail::UnitState& u) {
    if (u.staged.empty()) return {};
    std::vector<Staged> staged = std::move(u.staged);
    u.staged.clear();
    // Saves of several store directories (tests) go out one record per directory.
    std::map<std::string, std::vector<Staged*>> by_dir;
    for (auto& s : staged) by_dir[s.entry->loc.dir].push_back(&s);
    for (auto& [dir, group] : by_dir) {
        auto L = log_for(dir, group.front()->entry->loc.db);
        if (!L) {
            roll_back(staged);
            return fail(L.error());
        }
        LogState& log = **L;
        const Staged& first = *group.front();
        const Pending* pending = pending_of(log, first.entry->loc.name);
        const bool lone_whole = group.size() == 1 && first.whole && (!pending || pending->ops.empty());
        if (!lone_whole) {
            std::vector<std::string> parts;
            const uint64_t seq = log.last_seq + 1;
            for (Staged* s : group) {
                const auto& name = s->entry->loc.name;
                const Pending* p = pending_of(log, name);
                if (s->whole || !p || p->marks.empty())
                    parts.push_back(mark_part(name, s->entry->iv, s->whole ? seq : seq - 1));
                if (s->whole) continue;
                std::string all = "[";
                for (const auto& text : s->ops) {
                    std::string_view inner(text);
                    inner.remove_prefix(1);
                    inner.remove_suffix(1);
                    if (inner.empty()) continue;
                    if (all.size() > 1) all.push_back(',');
                    all.append(inner);
                }
                all.push_back(']');
                parts.push_back("{\"c\":" + json::to_string(js::value(js::string(name))) + ",\"o\":" + all + "}");
            }
            auto at = append_record(log, parts);
            if (!at) {
                roll_back(staged);
                return fail(at.error());
            }
            for (Staged* s : group) {
                auto& p = log.colls[s->entry->loc.name];
                if (s->whole) {
                    p.marks = {Mark{s->entry->iv, at->seq}};
                    p.ops.clear();
                    p.bytes = 0;
                } else {
                    if (p.marks.empty()) p.marks = {Mark{s->entry->iv, at->seq - 1}};
                    p.ops.push_back(*at);
                    p.bytes += at->size;
                    if (tuning().background && due(*s->entry, p)) worker().post(Job{true, s->entry->loc});
                }
            }
        } else if (pending) {
            log.colls.erase(first.entry->loc.name);
        }
        bool replaced = false;
        for (Staged* s : group) {
            if (s->whole) {
                replaced = true;
                if (!s->undo.empty()) ::unlink(s->undo.c_str());
            }
        }
        if (replaced) (void)file_io::fsync_dir(dir);
        tidy(log);
    }
    return {};
}

Result<void> fold_at(const Location& loc) {
    // Changes of this thread's Unit are in the cache but not yet in the log: write them first,
    // or the fold would put them in the file before their record.
    if (t_unit) {
        if (auto r = finish_staged(*t_unit); !r) return r;
    }
    std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
    auto got = acquire(loc, lock);
    if (!got) return fail(got.error());
    Entry& e = **got;
    if (e.depth > 0) return {};
    auto L = log_for(loc.dir, loc.db);
    if (!L) return fail(L.error());
    const Pending* p = pending_of(**L, loc.name);
    if (!p || p->ops.empty()) return {};
    const uint64_t through = (*L)->last_seq;
    const FileId base = e.id;
    // Only the text is made under the lock; sealing and writing it happen outside.
    auto pieces = crypto::plaintext_pieces(*e.docs);
    if (!pieces) return fail(pieces.error());
    lock.unlock();
    // Sealing and writing the file happen outside the lock.
    std::optional<TempFile> temp;
    {
        const fs::path dir(loc.dir);
        TempFile t;
        t.name = temp_file_name(loc.file);
        t.path = (dir / t.name).native();
        int fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fail(os_message(errno));
        auto sealed = crypto::seal_pieces_to_fd(fd, *pieces, loc.aad);
        const bool ok = sealed && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
        const int err = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(t.path.c_str());
            return fail(sealed ? os_message(err) : sealed.error());
        }
        t.iv = std::move(sealed->iv);
        t.key = sealed->key;
        temp = std::move(t);
    }
    lock.lock();
    auto L2 = log_for(loc.dir, loc.db);
    Pending* p2 = L2 ? pending_of(**L2, loc.name) : nullptr;
    if (!L2 || !e.valid || e.id != base || !p2) {
        // Written whole or replaced meanwhile: this fold has nothing left to do.
        ::unlink(temp->path.c_str());
        return {};
    }
    auto at = append_record(**L2, {mark_part(loc.name, temp->iv, through, temp->name)});
    if (!at) {
        ::unlink(temp->path.c_str());
        return fail(at.error());
    }
    if (auto r = put_in_place(e, *temp); !r) return r;  // the record stands: the next start completes it
    (void)file_io::fsync_dir(loc.dir);
    adopt(e, *temp);
    std::erase_if(p2->ops, [&](const OpsAt& o) { return o.seq <= through; });
    p2->marks = {Mark{temp->iv, through}};
    p2->bytes = 0;
    for (const auto& o : p2->ops) p2->bytes += o.size;
    ++g_folds;
    tidy(**L2);
    return {};
}

// Seals the entry's list and puts it in place of its file. Inside a Unit the replaced file is
// first kept under its undo name (once per Unit), so the Unit can still take the save back.
Result<void> write_whole(Entry& e, LogState& L, Staged* s) {
    auto t = write_temp(e.loc, *e.docs);
    if (!t) return fail(t.error());
    if (s && !s->whole) {
        s->undo = (fs::path(e.loc.dir) / undo_file_name(e.loc.file)).native();
        s->had_file = ::link(e.loc.path.c_str(), s->undo.c_str()) == 0;
        if (!s->had_file) {
            const int err = errno;
            int fd = err == ENOENT ? ::open(s->undo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
            if (fd < 0) {
                ::unlink(t->path.c_str());
                s->undo.clear();
                return fail(os_message(err == ENOENT ? errno : err));
            }
            ::close(fd);
        }
    }
    const Pending* pending = pending_of(L, e.loc.name);
    std::optional<OpsAt> marked;
    if (!s && pending && !pending->ops.empty()) {
        // The log's changes are in this file: say so before it takes their place, so a crash
        // in between neither loses the file nor applies the changes twice.
        auto at = append_record(L, {mark_part(e.loc.name, t->iv, L.last_seq + 1, t->name)});
        if (!at) {
            ::unlink(t->path.c_str());
            return fail(at.error());
        }
        marked = *at;
    }
    if (auto r = put_in_place(e, *t); !r) {
        if (s && !s->whole && !s->undo.empty()) {
            ::unlink(s->undo.c_str());
            s->undo.clear();
        }
        return r;
    }
    if (!s) {
        if (auto r = file_io::fsync_dir(e.loc.dir); !r) return r;
    }
    adopt(e, *t);
    if (marked) {
        auto& p = L.colls[e.loc.name];
        p.marks = {Mark{t->iv, marked->seq}};
        p.ops.clear();
        p.bytes = 0;
        tidy(L);
    } else if (!s && pending) {
        L.colls.erase(e.loc.name);
    }
    return {};
}

// A commit's change: held by the thread's Unit, or written now as a Unit of its own.
Result<void> save(Entry& e) {
    auto L = log_for(e.loc.dir, e.loc.db);
    if (!L) return fail(L.error());
    const bool to_log = logged(e, **L);
    if (!e.dirty() && to_log) return {};  // nothing changed
    detail::UnitState one;
    detail::UnitState& u = t_unit ? *t_unit : one;
    if (!u.lock.owns_lock()) u.lock.lock();
    const bool held = u.holds(e);
    Staged& s = u.of(e);
    auto unstage = [&] {
        if (!held) std::erase_if(u.staged, [&](const Staged& x) { return x.entry == &e; });
    };
    if (e.whole || !e.dirty() || !to_log || better_whole(e) || s.whole) {
        // Alone, a whole write is its own save; in a Unit it joins the Unit's record.
        if (&u == &one) {
            unstage();
            if (auto r = write_whole(e, **L, nullptr); !r) return r;
            e.whole = false;
            e.ops.clear();
            return {};
        }
        if (auto r = write_whole(e, **L, &s); !r) {
            unstage();
            return r;
        }
        s.whole = true;
        s.ops.clear();
    } else {
        auto text = ops_text(e);
        if (!text) {
            unstage();
            return fail(text.error());
        }
        s.ops.push_back(std::move(*text));
    }
    e.whole = false;
    e.ops.clear();
    if (&u == &one) return finish_staged(one);
    return {};
}

}  // namespace

// ---- public operations ----------------------------------------------------------------------

Result<Snapshot> read_shared(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
    auto e = acquire(loc, lock);
    if (!e) return fail(e.error());
    return Snapshot((*e)->docs);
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
    std::unique_lock lock(DB_WRITE_LOCK);
    Entry& e = cache()[loc.path];
    if (e.depth > 0 && e.loc.aad != loc.aad) return fail("collection is open under another database name");
    // Whatever the file held (even unreadable), the list replaces it.
    if (e.depth == 0 || !e.docs) {
        e.loc = loc;
        if (!fresh(e, loc)) {
            e.valid = false;
            e.envelope = false;
            e.iv.clear();
            e.id = file_io::current_id(loc.path).value_or(FileId{});
        }
    }
    e.docs = std::make_shared<js::array>(std::move(docs));
    touch(e);
    e.ops.clear();
    e.whole = true;
    auto r = save(e);
    if (!r && e.depth == 0) invalidate(e);
    return r;
}

// ---- transactions ------------------------------------------------------------------------

Result<CollectionTxn> CollectionTxn::open(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
    auto e = acquire(loc, lock);
    if (!e) return fail(e.error());
    ++(*e)->depth;
    return CollectionTxn(std::move(lock), *e);
}

CollectionTxn::CollectionTxn(std::unique_lock<std::recursive_mutex> lock, detail::CacheEntry* entry)
    : lock_(std::move(lock)), entry_(entry) {}

CollectionTxn::CollectionTxn(CollectionTxn&& o) noexcept : lock_(std::move(o.lock_)), entry_(o.entry_) {
    o.entry_ = nullptr;
}

CollectionTxn::~CollectionTxn() {
    if (!entry_) return;
    // Changes never written must not outlive the outermost transaction.
    if (--entry_->depth == 0 && entry_->dirty()) {
        if (entry_->whole) invalidate(*entry_);
        else undo(*entry_);
    }
}

const boost::json::array& CollectionTxn::docs() const { return *entry_->docs; }

uint64_t CollectionTxn::version() const { return entry_->version; }

boost::json::value& CollectionTxn::at(size_t i) {
    Entry& e = *entry_;
    make_private(e);
    auto& d = *e.docs;
    if (!e.whole && !(!e.ops.empty() && e.ops.back().kind == Op::Set && e.ops.back().index == i)) {
        Op op{Op::Set, i, {}, {}, {}};
        op.before.push_back(d.at(i));
        e.ops.push_back(std::move(op));
    }
    return d.at(i);
}

void CollectionTxn::set(size_t i, boost::json::value v) { at(i) = std::move(v); }

void CollectionTxn::push_back(boost::json::value v) {
    Entry& e = *entry_;
    make_private(e);
    if (!e.whole) e.ops.push_back(Op{Op::Append, e.docs->size(), {}, {}, {}});
    e.docs->push_back(std::move(v));
}

void CollectionTxn::erase(size_t i) {
    Entry& e = *entry_;
    make_private(e);
    auto& d = *e.docs;
    if (i >= d.size()) return;
    if (!e.whole) {
        Op op{Op::Erase, i, {}, {id_text(d[i])}, {}};
        op.before.push_back(std::move(d[i]));
        e.ops.push_back(std::move(op));
    }
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(i));
}

void CollectionTxn::pop_back() {
    if (!entry_->docs->empty()) erase(entry_->docs->size() - 1);
}

size_t CollectionTxn::erase_if(const std::function<bool(const boost::json::value&)>& pred) {
    Entry& e = *entry_;
    std::vector<size_t> drop;
    for (size_t i = 0; i < e.docs->size(); ++i)
        if (pred((*e.docs)[i])) drop.push_back(i);
    if (drop.empty()) return 0;
    make_private(e);
    auto& d = *e.docs;
    Op op{Op::EraseMany, 0, drop, {}, {}};
    size_t w = 0, next = 0;
    for (size_t r = 0; r < d.size(); ++r) {
        if (next < drop.size() && drop[next] == r) {
            ++next;
            if (!e.whole) {
                op.ids.push_back(id_text(d[r]));
                op.before.push_back(std::move(d[r]));
            }
            continue;
        }
        if (w != r) d[w] = std::move(d[r]);
        ++w;
    }
    d.resize(w);
    if (!e.whole) e.ops.push_back(std::move(op));
    return drop.size();
}

boost::json::array& CollectionTxn::edit() {
    Entry& e = *entry_;
    // Were this whole change dropped, the collection is read again from disk: what this thread's
    // Unit holds for it must be there first.
    if (t_unit && t_unit->holds(e)) (void)finish_staged(*t_unit);
    make_private(e);
    e.whole = true;
    e.ops.clear();
    return *e.docs;
}

Result<void> CollectionTxn::commit() { return save(*entry_); }

// ---- units -------------------------------------------------------------------------------

Unit::Unit() {
    if (t_unit) return;  // joins the outer one
    state_ = std::make_unique<detail::UnitState>();
    state_->outer = t_unit;
    t_unit = state_.get();
}

Unit::~Unit() {
    if (!state_) return;
    if (auto r = finish(); !r) std::fprintf(stderr, "[store] a save failed: %s\n", r.error().c_str());
    t_unit = state_->outer;
}

Result<void> Unit::finish() {
    if (!state_) return {};
    auto r = finish_staged(*state_);
    if (state_->lock.owns_lock()) state_->lock.unlock();
    return r;
}

void Unit::checkpoint() {
    if (!t_unit) return;
    if (auto r = finish_staged(*t_unit); !r) std::fprintf(stderr, "[store] a save failed: %s\n", r.error().c_str());
    if (t_unit->lock.owns_lock()) t_unit->lock.unlock();
}

// ---- background work and rest ---------------------------------------------------------------

Tuning& tuning() {
    static Tuning t;
    return t;
}

Stats stats() {
    return Stats{g_whole_writes.load(), g_log_records.load(), g_folds.load(), g_copies.load(), g_loads.load()};
}

std::vector<std::string> large_collections(const fs::path& dir) {
    std::vector<std::pair<off_t, std::string>> found;
    for (auto name : collections::STORE_COLLECTIONS) {
        struct stat st;
        const auto path = (dir / collections::collection_file(name)).native();
        if (::stat(path.c_str(), &st) == 0 && st.st_size >= static_cast<off_t>(256 * 1024))
            found.emplace_back(st.st_size, std::string(name));
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    std::vector<std::string> out;
    for (auto& [size, name] : found) out.push_back(std::move(name));
    return out;
}

void preload(const fs::path& dir, std::string_view db, std::vector<std::string> names) {
    if (!tuning().background) return;
    for (const auto& name : names) {
        if (!collections::is_valid_name(name)) continue;
        worker().post(Job{false, locate(dir, db, name)});
    }
}

Result<void> fold(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    return fold_at(locate(dir, db, name));
}

Result<void> settle(const fs::path& dir, std::string_view db) {
    worker().wait_idle(dir.native());
    if (t_unit) {
        if (auto r = finish_staged(*t_unit); !r) return r;
    }
    std::vector<std::string> names;
    {
        std::lock_guard lock(DB_WRITE_LOCK);
        auto L = log_for(dir.native(), db);
        if (!L) return fail(L.error());
        for (const auto& [name, p] : (*L)->colls)
            if (!p.ops.empty()) names.push_back(name);
    }
    for (const auto& name : names)
        if (auto r = fold_at(locate(dir, db, name)); !r) return r;
    std::lock_guard lock(DB_WRITE_LOCK);
    auto L = log_for(dir.native(), db);
    if (!L) return fail(L.error());
    LogState& log = **L;
    if (log.any_live()) return fail("the change log could not be folded");
    if (log.fd >= 0) ::close(log.fd);
    log.fd = -1;
    log.colls.clear();
    log.size = 0;
    if (::unlink(log.path.c_str()) != 0 && errno != ENOENT) return fail(os_message(errno));
    return file_io::fsync_dir(dir);
}

// ---- status list ---------------------------------------------------------------------------

std::vector<CollectionMeta> list_collection_meta(const fs::path& dir, std::string_view db) {
    const auto& names = collections::STORE_COLLECTIONS;
    std::vector<CollectionMeta> out(names.size());
    enum class From { Nothing, Cache, File, Store };
    std::vector<From> from(names.size(), From::Nothing);
    {
        // What the cache and the log know, first (the counting threads never take the lock,
        // which the caller may hold).
        std::lock_guard lock(DB_WRITE_LOCK);
        auto L = log_for(dir.native(), db);
        for (size_t i = 0; i < names.size(); ++i) {
            auto loc = locate(dir, db, names[i]);
            CollectionMeta& m = out[i];
            m.collection = std::string(names[i]);
            m.file_name = loc.file;
            m.file_path = text::utf8_lossy(loc.path);
            struct stat st;
            m.exists = ::stat(loc.path.c_str(), &st) == 0;
            if (!m.exists) continue;
            auto it = cache().find(loc.path);
            if (it != cache().end() && it->second.depth == 0 && fresh(it->second, loc)) {
                m.encrypted = it->second.envelope;
                m.doc_count = it->second.docs->size();
                from[i] = From::Cache;
                continue;
            }
            const Pending* p = L ? pending_of(**L, loc.name) : nullptr;
            from[i] = p && !p->ops.empty() ? From::Store : From::File;
        }
    }
    std::atomic<size_t> next{0};
    db::parallel::run(std::min<size_t>(db::parallel::workers(), 8), [&](size_t) {
        for (size_t i; (i = next++) < names.size();) {
            if (from[i] != From::File && from[i] != From::Store) continue;
            auto loc = locate(dir, db, names[i]);
            auto file = file_io::read_file(loc.path);
            if (!file) continue;
            auto counted = crypto::count_collection_content(file->text, loc.aad);
            out[i].encrypted = counted.envelope;
            if (from[i] == From::File && counted.docs) out[i].doc_count = *counted.docs;
        }
    });
    // Only the log knows these counts: open them the ordinary way.
    for (size_t i = 0; i < names.size(); ++i)
        if (from[i] == From::Store)
            if (auto snap = read_shared(dir, db, names[i])) out[i].doc_count = (*snap)->size();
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

namespace {
bool process_gone(pid_t pid) { return !running(pid); }
}  // namespace

size_t remove_stale_temp_files(const fs::path& dir) {
    {
        // What the log promised is completed first: it may need a temporary file below.
        std::lock_guard lock(DB_WRITE_LOCK);
        if (!log_for(dir.native(), DB_NAME)) return 0;
    }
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
