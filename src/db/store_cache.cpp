// The cache of opened collections: reading a collection into it, transactions on it, and the
// status list that counts from it.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <stdexcept>

#include "db/change_log.hpp"
#include "db/collections.hpp"
#include "db/parallel.hpp"
#include "db/store_internal.hpp"
#include "json/text.hpp"

namespace db::store {

std::recursive_mutex DB_WRITE_LOCK;

namespace detail {

Counters& counters() {
    static Counters counted;
    return counted;
}

// The cache is keyed by path alone, which does not contain the database name. The last member, the
// aad, does: database "a" and file "b.json" give "a:b.json". fresh and acquire compare it, so a
// list opened under one database name is not handed out under another.
Location locate(const fs::path& dir, std::string_view db, std::string_view name) {
    std::string file = collections::collection_file(name);
    return {dir.native(), std::string(db), std::string(name), file, (dir / file).native(),
            std::string(db) + ":" + file};
}

namespace {

// Below this a file is read and opened whole.
constexpr off_t kStreamFrom = off_t{1} << 20;

// The image of the list as the file holds it, before the log's changes are applied to it.
std::shared_ptr<ImageJob> image_of(const json::doc::List& docs, const FileId& id, Sealing sealing,
                                   const crypto::Key& key) {
    // The list is copied here because install goes on to apply the log's changes to the loaded
    // one, while the image has to match the file named by `id`.
    auto image = std::make_shared<ImageJob>();
    image->docs = std::make_shared<const json::doc::List>(docs);
    image->id = id;
    image->sealing = std::move(sealing);
    image->key = key;
    return image;
}

// A sealed file opened from its image, or else, when large, in pieces, never holding its text
// whole; none when it is opened neither way (then it is read whole, which also says what is
// wrong with it).
std::optional<Loaded> open_sealed(const Location& loc) {
    int fd = ::open(loc.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<Loaded> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The identity comes from the descriptor the contents are read through, not from the path,
        // so a rename over the path meanwhile cannot pair one file's identity with another's
        // documents. install later compares it with what the path names.
        const FileId id = file_io::id_of(st);
        const auto size = static_cast<uint64_t>(st.st_size);
        auto sealing = images_wanted(loc, size) ? sealing_of(fd) : std::nullopt;
        if (sealing) out = open_image(loc, id, *sealing);
        // Reached when no image was wanted or it did not open. Smaller files, and large ones that
        // fail here too, leave `out` empty, and read_and_open then reads the text whole.
        if (!out && st.st_size >= kStreamFrom) {
            if (auto opened = crypto::open_sealed_file(fd, size, loc.aad)) {
                out.emplace();
                out->id = id;
                out->envelope = opened->envelope;
                out->iv = std::move(opened->iv);
                out->key = opened->key;
                out->docs = std::move(opened->docs);
                ++counters().streamed;
                // The threads that parsed it leave freed memory in their own arenas: give it back.
                ::malloc_trim(0);
            }
        }
        // `sealing` was read before the contents were opened. Equal ivs show that both describe
        // the same sealed text; if the file was rewritten in place between the two reads, no image
        // is made, since it would carry the wrong sealing.
        if (out && !out->from_image && sealing && out->docs && out->key && out->iv == sealing->iv)
            out->image = image_of(*out->docs, id, std::move(*sealing), *out->key);
        else if (out && out->from_image && out->docs && window_file_wanted(loc, id, *sealing)) {
            // An image made before its collection had a window: the window file joins it.
            auto job = image_of(*out->docs, id, std::move(*sealing), *out->key);
            // The documents came from an existing image, so this job is marked to leave that image
            // as it is and add the window file.
            job->window_only = true;
            out->image = std::move(job);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

// Works without touching the cache, so acquire can call it with the store lock released. A failure
// travels inside `docs` as its error: it reaches each thread waiting for this read, and install
// turns it into their result.
Loaded read_and_open(const Location& loc) {
    if (auto sealed = open_sealed(loc)) {
        ++counters().loads;
        return std::move(*sealed);
    }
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
    if (opened.docs) out.docs = json::doc::List(*opened.docs);
    else out.docs = fail(std::move(opened.docs.error()));
    ++counters().loads;
    if (out.docs && out.envelope && out.key && images_wanted(loc, static_cast<uint64_t>(out.id.size))) {
        // The tag is looked for in the first 512 bytes of the text. When it is not found there the
        // collection still opens, just without an image being queued.
        auto tag = crypto::sealed_member(std::string_view(file->text).substr(0, 512), "tag");
        if (tag) out.image = image_of(*out.docs, out.id, {out.iv, *tag}, *out.key);
    }
    return out;
}

// Gives an empty string when the document is not an object, has no "_id", or has one that is not a
// string, so callers cannot tell these cases apart. erase and erase_if record the result beside
// the positions they remove.
std::string id_text(const js::value& doc) {
    if (const auto* object = doc.if_object())
        if (const auto* id = object->if_contains("_id"); id && id->is_string()) return std::string(id->get_string());
    return {};
}

std::string id_text(const json::doc::Value& doc) {
    if (auto object = doc.if_object())
        if (auto id = object->if_contains("_id"); id && id->is_string()) return std::string(id->get_string());
    return {};
}

// Allocated once and never destroyed, so it stays usable while static objects are torn down at
// exit. Adding entries does not move existing ones; acquire depends on that, because it keeps an
// Entry reference while the lock is released.
std::unordered_map<std::string, Entry>& cache() {
    static auto* entries = new std::unordered_map<std::string, Entry>;
    return *entries;
}

namespace {
std::atomic<uint64_t> g_versions{0};
}  // namespace

// One counter serves all collections, so no two changes in the process share a version. It is
// incremented before use: the first version given is 1, never 0.
void touch(Entry& entry) { entry.version = ++g_versions; }

// Must run before a change is recorded or made. `base` takes the version of the last clean state,
// so it has to be set before touch: a clean entry at version 7 changed twice keeps base 7 while
// its version moves on, and tell_committed reports the step from 7 to the latest.
void make_private(Entry& entry) {
    if (!entry.dirty()) entry.base = entry.version;
    touch(entry);
    // Readers may still hold the cached list as a snapshot: change a copy then.
    if (entry.docs.use_count() > 1) {
        // The slots already saved in `ops` must mean the same documents in the copy, because undo
        // puts them back into whichever list is current.
        entry.docs = std::make_shared<json::doc::List>(*entry.docs);
        ++counters().copies;
    }
}

// Drops what was opened, so the next acquire outside a transaction reads the file again. `depth`
// and `loading` are left alone, since they belong to open transactions and to a read in flight.
// `docs` is null afterwards, which the transaction destructor checks for.
void invalidate(Entry& entry) {
    touch(entry);
    entry.valid = false;
    entry.whole = false;
    entry.ops.clear();
    entry.docs.reset();
    entry.before_edit.reset();
    entry.window.reset();
    entry.cold.reset();
}

// Runs backwards because each index is a position in the list as it stood at that operation. With
// [A,B,C], set(1,X) then erase(0) leaves [X,C]; going back, A is inserted at 0 and B put at 1,
// giving [A,B,C]. Forwards would give [A,X,B]. The version moves on to a new number and does not
// return to `base`.
void undo(Entry& entry) {
    touch(entry);
    auto& docs = *entry.docs;
    for (auto op = entry.ops.rbegin(); op != entry.ops.rend(); ++op) {
        switch (op->kind) {
            case Op::Append: docs.pop_back(); break;
            case Op::Set: docs.put_slot(op->index, op->before[0]); break;
            case Op::Erase: docs.insert_slot(op->index, op->before[0]); break;
            case Op::EraseMany: docs.insert_slots(op->indices, op->before); break;
        }
    }
    entry.ops.clear();
}

// Asks for the file's status on each call, so a replaced file is noticed at the next use. An entry
// opened with a key also needs that key to be the current master key; one opened without a key
// skips that test.
bool fresh(const Entry& entry, const Location& loc) {
    if (!entry.valid || entry.loc.aad != loc.aad) return false;
    auto id = file_io::current_id(loc.path);
    if (!id || *id != entry.id) return false;
    if (entry.key) {
        auto key = crypto::master_key();
        if (!key || *key != *entry.key) return false;
    }
    return true;
}

namespace {

// Changed means that nothing was put in place and the caller has to read the file again.
enum class Install { Done, Changed };

// Puts what was read in place, with the log's changes since the file was written applied.
// The caller holds the lock. A file changed since it was read is not put in place.
Result<Install> install(Entry& entry, const Location& loc, Loaded& loaded) {
    if (!loaded.docs) return fail(loaded.docs.error());
    auto now = file_io::current_id(loc.path);
    // Threads that waited for the same read share one Loaded. The first to get here moves the
    // documents out and sets `taken`; the others get Changed, go round again in acquire and
    // normally find the entry fresh.
    if (loaded.taken || !now || *now != loaded.id) return Install::Changed;
    auto opened = log_for(loc.dir, loc.db);
    if (!opened) return fail(opened.error());
    LogState& log = **opened;
    if (log.closed.contains(loc.file)) return fail(closed_message(log, loc));
    if (loaded.image) image_later(loc, std::move(loaded.image));
    json::doc::List docs = std::move(*loaded.docs);
    loaded.taken = true;
    uint64_t through = 0;  // the last logged record applied
    // Erasing the collection from `log.colls` destroys its Pending, so `pending`, `fitting` and
    // the record being walked must not be used after this call.
    auto set_aside = [&](const std::string& why) {
        std::fprintf(stderr, "[store] %s %s: its logged changes are set aside\n", loc.aad.c_str(), why.c_str());
        log.colls.erase(std::string(loc.name));
    };
    if (Pending* pending = pending_of(log, loc.name)) {
        // A mark ties a file to the last log record that file already contains. When several fit,
        // the last one in the list is used.
        Mark* fitting = nullptr;
        for (auto& mark : pending->marks)
            if (fits(mark, loaded, log)) fitting = &mark;
        // No mark names this file, so it is unknown which records it already holds and none can be
        // applied. The file's own contents are then installed with `through` at 0; the message is
        // printed just when there were changes to lose.
        if (!fitting) {
            if (!pending->ops.empty()) set_aside("was replaced outside the store");
            else log.colls.erase(std::string(loc.name));
        } else {
            // From now on the mark names this file as it is here.
            Mark mark = *fitting;
            // Changed on a copy: the Pending keeps its old marks until all records have been read
            // and applied, so a failure on the way leaves it as it was.
            mark.file = stamp_of(loaded.id);
            mark.log = log.file;
            auto key = crypto::master_key();
            if (!key) return fail(key.error());
            std::vector<OpsAt> live;
            for (const auto& record : pending->ops) {
                // Skips what the file already contains. With records 4, 5 and 6 and a mark through
                // 5, record 6 alone is applied and kept, and `through` ends at 6. Applying 4 and 5
                // again would repeat their changes.
                if (record.seq <= mark.through) continue;
                through = record.seq;
                auto plain = change_log::read_at(log.fd, record.offset, record.size, *key, loc.db, record.seq);
                if (!plain) return fail(plain.error());
                auto parts = record_parts(*plain);
                if (!parts) return fail(parts.error());
                for (const auto& part : *parts) {
                    // One record can hold the changes of several collections saved by the same
                    // Unit; the parts of the others are passed over.
                    if (part_name(part) != loc.name) continue;
                    const auto* ops = part.get_object().if_contains("o");
                    if (!ops || !ops->is_array()) continue;
                    if (auto applied = apply_ops(docs, ops->get_array()); !applied) {
                        // Changes that do not fit never make the collection unreadable: it opens
                        // as its file holds it.
                        set_aside("does not fit its logged changes (" + applied.error() + ")");
                        // `docs` may be partly changed by now and cannot be installed. The next
                        // read finds no Pending for the collection and installs the file's own
                        // contents.
                        return Install::Changed;
                    }
                }
                live.push_back(record);
            }
            // Drops the records the file already holds, counts `bytes` again from those left, and
            // reduces the marks to the one for this file.
            pending->ops = std::move(live);
            pending->bytes = 0;
            for (const auto& record : pending->ops) pending->bytes += record.size;
            pending->marks = {std::move(mark)};
        }
    }
    entry.loc = loc;
    entry.docs = std::make_shared<json::doc::List>(std::move(docs));
    touch(entry);
    entry.id = loaded.id;
    entry.key = loaded.key;
    adopt_cold_window(entry, loaded.id, through, entry.docs->size());
    entry.envelope = loaded.envelope;
    entry.iv = loaded.iv;
    entry.whole = false;
    entry.ops.clear();
    entry.before_edit.reset();
    entry.valid = true;
    if (loaded.from_image) opened_from_image(log, loc, loaded);
    return Install::Done;
}

}  // namespace

// Reads and parses the file outside the lock (a read already in flight is waited for, not
// repeated).
Result<Entry*> acquire(const Location& loc, std::unique_lock<std::recursive_mutex>& lock) {
    using Future = std::shared_future<std::shared_ptr<Loaded>>;
    // `lock` must come in unlocked. On success it is returned held, and the entry may be used just
    // as long as it stays so. The first four rounds read the file with this lock released; later
    // rounds read under it.
    for (int attempt = 0;; ++attempt) {
        lock.lock();
        Entry& entry = cache()[loc.path];
        // A transaction holds the store lock for its whole life, so a depth above 0 seen here
        // belongs to this same thread. It gets the list with its uncommitted changes, and the file
        // is not checked: reading it again would discard them.
        if (entry.depth > 0) {
            if (entry.loc.aad != loc.aad) return fail("collection is open under another database name");
            return &entry;
        }
        if (fresh(entry, loc)) return &entry;
        if (attempt > 3) {
            // The file keeps changing under the reads: read it once more with the lock held.
            Loaded loaded = read_and_open(loc);
            auto done = install(entry, loc, loaded);
            if (!done) return fail(done.error());
            if (*done == Install::Done) return &entry;
            lock.unlock();
            continue;
        }
        std::shared_ptr<Future> waiting = entry.loading;
        std::shared_ptr<std::promise<std::shared_ptr<Loaded>>> mine;
        if (!waiting) {
            mine = std::make_shared<std::promise<std::shared_ptr<Loaded>>>();
            waiting = std::make_shared<Future>(mine->get_future().share());
            entry.loading = waiting;
        }
        lock.unlock();
        // The result is published before the lock is taken again below. A thread that waits for it
        // while holding the store lock through an outer transaction therefore does not keep the
        // reader from delivering.
        if (mine) mine->set_value(std::make_shared<Loaded>(read_and_open(loc)));
        std::shared_ptr<Loaded> loaded = waiting->get();
        lock.lock();
        if (entry.loading == waiting) entry.loading.reset();
        // Another thread may have installed the collection, or a newer state of it, while this one
        // was unlocked; installing the older read over it would be wrong.
        if (entry.depth > 0 || fresh(entry, loc)) return &entry;
        auto done = install(entry, loc, *loaded);
        if (!done) return fail(done.error());
        if (*done == Install::Done) return &entry;
        lock.unlock();
    }
}

}  // namespace detail

using namespace detail;

Result<Snapshot> read_shared(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
    auto entry = acquire(loc, lock);
    if (!entry) return fail(entry.error());
    // The pointer is copied while the lock is still held. From then on it counts as a reader, so
    // make_private changes a copy and the snapshot keeps its contents after the lock is gone.
    return Snapshot((*entry)->docs);
}

Result<boost::json::array> read_collection(const fs::path& dir, std::string_view db, std::string_view name) {
    auto snap = read_shared(dir, db, name);
    if (!snap) return fail(snap.error());
    // The lock was released when read_shared returned, so building all the values does not hold up
    // writers.
    return (*snap)->json();
}

// ---- transactions ------------------------------------------------------------------------

Result<CollectionTxn> CollectionTxn::open(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    auto loc = locate(dir, db, name);
    std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
    auto entry = acquire(loc, lock);
    if (!entry) return fail(entry.error());
    // Raised under the lock that then moves into the transaction; the destructor lowers it before
    // that lock is released.
    ++(*entry)->depth;
    return CollectionTxn(std::move(lock), *entry);
}

CollectionTxn::CollectionTxn(std::unique_lock<std::recursive_mutex> lock, detail::CacheEntry* entry)
    : lock_(std::move(lock)), entry_(entry) {}

CollectionTxn::CollectionTxn(CollectionTxn&& other) noexcept : lock_(std::move(other.lock_)), entry_(other.entry_) {
    // The moved-from transaction must not lower `depth` a second time; its destructor stops at the
    // null entry.
    other.entry_ = nullptr;
}

CollectionTxn::~CollectionTxn() {
    if (!entry_) return;
    // Changes never written must not outlive the outermost transaction.
    Entry& entry = *entry_;
    // An inner transaction leaves its uncommitted changes in the shared list, where the outer one
    // can still commit them. They are dropped when the outermost ends.
    if (--entry.depth != 0) return;
    // Three ways back: recorded operations are reversed; a whole-list change returns to the list
    // begin_whole kept; without a kept list the entry is invalidated and the file read again at
    // the next use.
    if (entry.dirty()) {
        if (!entry.whole) {
            undo(entry);
        } else if (entry.before_edit) {
            entry.docs = std::move(entry.before_edit);
            touch(entry);
            entry.whole = false;
            entry.ops.clear();
        } else {
            invalidate(entry);
        }
    }
    // Documents changed in place go back to the compact form; a reader that took the list
    // meanwhile keeps it as it was.
    if (entry.docs && entry.docs->needs_seal()) {
        if (entry.docs.use_count() > 1) entry.docs = std::make_shared<json::doc::List>(*entry.docs);
        entry.docs->seal();
    }
    entry.held_at_commit = false;
}

const json::doc::List& CollectionTxn::docs() const { return *entry_->docs; }

uint64_t CollectionTxn::version() const { return entry_->version; }

namespace {
// A Set already holds what stood there before the first change, so a second change of the same
// document right after it needs no new one: at(3) twice gives one Set. Just the last operation is
// compared, since one in between could have shifted the positions.
bool repeats_last_set(const Entry& entry, size_t i) {
    return !entry.ops.empty() && entry.ops.back().kind == Op::Set && entry.ops.back().index == i;
}
}  // namespace

boost::json::value& CollectionTxn::at(size_t i) {
    Entry& entry = *entry_;
    if (i >= entry.docs->size()) throw std::out_of_range("document index out of range");
    make_private(entry);
    json::doc::List::Slot before = 0;
    js::value& held = entry.docs->checkout(i, &before);
    if (!entry.whole && !repeats_last_set(entry, i)) entry.ops.push_back(Op{Op::Set, i, {}, {}, {before}});
    return held;
}

void CollectionTxn::set(size_t i, boost::json::value v) {
    Entry& entry = *entry_;
    if (i >= entry.docs->size()) throw std::out_of_range("document index out of range");
    make_private(entry);
    const json::doc::List::Slot before = entry.docs->set(i, v);
    if (!entry.whole && !repeats_last_set(entry, i)) entry.ops.push_back(Op{Op::Set, i, {}, {}, {before}});
}

void CollectionTxn::push_back(boost::json::value v) {
    Entry& entry = *entry_;
    make_private(entry);
    // Recorded before the append, so the size is the position the new document takes: 3 for a list
    // of three. In whole mode nothing is recorded, as the save writes the full list.
    if (!entry.whole) entry.ops.push_back(Op{Op::Append, entry.docs->size(), {}, {}, {}});
    entry.docs->push_back(v);
}

void CollectionTxn::erase(size_t i) {
    Entry& entry = *entry_;
    // An index past the end is ignored here, while at() and set() throw.
    if (i >= entry.docs->size()) return;
    make_private(entry);
    auto& docs = *entry.docs;
    // The id has to be read before the removal; afterwards position `i` holds the next document or
    // none.
    std::string id = entry.whole ? std::string() : id_text(docs[i]);
    const json::doc::List::Slot removed = docs.erase(i);
    if (!entry.whole) entry.ops.push_back(Op{Op::Erase, i, {}, {std::move(id)}, {removed}});
}

void CollectionTxn::pop_back() {
    if (!entry_->docs->empty()) erase(entry_->docs->size() - 1);
}

size_t CollectionTxn::erase_if(const std::function<bool(const json::doc::Value&)>& pred) {
    Entry& entry = *entry_;
    std::vector<size_t> drop;
    for (size_t i = 0; i < entry.docs->size(); ++i)
        if (pred((*entry.docs)[i])) drop.push_back(i);
    // Returning before make_private means that a call with no match costs no copy, changes no
    // version and leaves nothing to save.
    if (drop.empty()) return 0;
    make_private(entry);
    auto& docs = *entry.docs;
    // The positions are ascending and count from the list before any removal: matches at 1 and 3
    // give {1,3}, not {1,2}. undo hands them to insert_slots as they are.
    Op op{Op::EraseMany, 0, drop, {}, {}};
    if (!entry.whole)
        for (size_t i : drop) op.ids.push_back(id_text(docs[i]));
    op.before = docs.erase_many(drop);
    if (!entry.whole) entry.ops.push_back(std::move(op));
    return drop.size();
}

namespace {
// Before a change of the whole list: were it dropped, the collection would be read again from
// its file, which lacks what this thread's Unit holds of it, so the list as the Unit's saves
// left it is kept.
void begin_whole(Entry& entry) {
    const bool unit_holds = t_unit && std::any_of(t_unit->staged.begin(), t_unit->staged.end(), [&](const Staged& held) {
        return held.entry == &entry && !held.whole;
    });
    // The current list is copied with its uncommitted changes, then the original is taken back to
    // the last commit and kept in `before_edit`. A later call in the same transaction finds
    // `whole` set and does not overwrite the kept list.
    if (unit_holds && !entry.whole && !entry.before_edit) {
        if (!entry.ops.empty()) make_private(entry);  // undone in place below
        auto changed = std::make_shared<json::doc::List>(*entry.docs);
        ++counters().copies;
        undo(entry);  // back to the last commit
        entry.before_edit = std::move(entry.docs);
        entry.docs = std::move(changed);
        touch(entry);
    } else {
        make_private(entry);
    }
    entry.whole = true;
    // The operations no longer describe the difference from the last commit, so the destructor
    // must not undo them and commits report the change as whole.
    entry.ops.clear();
}
}  // namespace

boost::json::array& CollectionTxn::edit() {
    begin_whole(*entry_);
    return entry_->docs->whole();
}

void CollectionTxn::replace(json::doc::List docs) {
    Entry& entry = *entry_;
    // Must come before the list is swapped: it saves what a dropped transaction returns to and
    // sets `whole`.
    begin_whole(entry);
    entry.docs = std::make_shared<json::doc::List>(std::move(docs));
    touch(entry);
}

Result<void> CollectionTxn::commit() { return save(*entry_); }

// ---- the watcher -------------------------------------------------------------------------------

namespace {
Watcher g_watcher;

// The collection's file and its status, as a name for what it holds.
std::optional<std::string> stamp_at(const std::string& path) {
    auto id = file_io::current_id(path);
    if (!id || !id->exists) return std::nullopt;
    std::string out;
    for (long long part : {(long long)id->dev, (long long)id->ino, (long long)id->size, id->mtime_s, id->mtime_ns,
                           id->ctime_s, id->ctime_ns}) {
        // The parts and their order are the format of the stamp. Since it is meant to stay the
        // same across starts, changing either would make stamps kept from an earlier run stop
        // matching.
        if (!out.empty()) out.push_back(':');
        out += std::to_string(part);
    }
    return out;
}
}  // namespace

void watch(Watcher watcher) { g_watcher = watcher; }

namespace detail {

// Needs `ops`, `base` and the slots in `before` as the commit found them, so it has to be called
// before they are cleared. The Commit points into the entry and is valid just during the call.
void tell_committed(const Entry& entry) {
    if (!g_watcher.committed || !entry.docs) return;
    Commit commit{entry.loc.dir, entry.loc.name, entry.base, entry.version, entry.docs.get(), entry.whole, {}};
    if (!entry.whole) {
        const auto& docs = *entry.docs;
        commit.changes.reserve(entry.ops.size());
        for (const auto& op : entry.ops) {
            Change change;
            switch (op.kind) {
                case Op::Append: change = {Change::append, op.index, {}, {}}; break;
                case Op::Set: change = {Change::set, op.index, {}, {docs.of(op.before[0])}}; break;
                // A single removal is reported in the same form as a removal of many: erase(2)
                // gives indices {2} and one document in `before`, with `index` left at 0.
                case Op::Erase: change = {Change::erase, 0, {op.index}, {docs.of(op.before[0])}}; break;
                case Op::EraseMany:
                    change = {Change::erase, 0, op.indices, {}};
                    for (auto slot : op.before) change.before.push_back(docs.of(slot));
                    break;
            }
            commit.changes.push_back(std::move(change));
        }
    }
    g_watcher.committed(commit);
}

// Looks at neither the log nor the Unit, so the caller must already know that the file holds all
// committed changes.
void tell_at_rest(const Entry& entry) {
    if (!g_watcher.at_rest || !entry.valid || entry.dirty()) return;
    if (auto stamp = stamp_at(entry.loc.path)) g_watcher.at_rest(entry.loc.dir, entry.loc.name, entry.version, *stamp);
}

}  // namespace detail

std::optional<std::string> rest_stamp(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return std::nullopt;
    auto loc = locate(dir, db, name);
    // Held to the end, so that no save made through the store can come between these checks and
    // the reading of the file's status.
    std::lock_guard lock(DB_WRITE_LOCK);
    auto opened = log_for(loc.dir, db);
    if (!opened || (*opened)->closed.contains(loc.file)) return std::nullopt;
    if (const Pending* pending = pending_of(**opened, loc.name); pending && !pending->ops.empty()) return std::nullopt;
    if (auto cached = cache().find(loc.path); cached != cache().end()) {
        const Entry& entry = cached->second;
        if (entry.dirty() || (t_unit && t_unit->holds(entry))) return std::nullopt;
    }
    return stamp_at(loc.path);
}

// ---- what the store has done, and how it is tuned --------------------------------------------

Tuning& tuning() {
    static Tuning tuned;
    return tuned;
}

Stats stats() {
    // The values are positional and must follow the order of the members of Stats. Each counter is
    // read on its own, so the figures may be from slightly different moments.
    auto& counted = counters();
    return Stats{counted.whole_writes.load(), counted.log_records.load(), counted.folds.load(), counted.copies.load(),
                 counted.loads.load(), counted.streamed.load(), counted.images_read.load(),
                 counted.images_written.load()};
}

// ---- status list ---------------------------------------------------------------------------

std::vector<CollectionMeta> list_collection_meta(const fs::path& dir, std::string_view db) {
    const auto& names = collections::STORE_COLLECTIONS;
    std::vector<CollectionMeta> out(names.size());
    // How each count is obtained: Nothing for a missing file, Cache for one already filled in,
    // File for a count by the threads below, Store when the log holds changes the file lacks,
    // Large for a file of 1 MiB or more without such changes.
    enum class From { Nothing, Cache, File, Store, Large };
    std::vector<From> from(names.size(), From::Nothing);
    {
        // What the cache and the log know, first (the counting threads never take the lock,
        // which the caller may hold).
        std::lock_guard lock(DB_WRITE_LOCK);
        // When the log does not open, no pending changes are known and the list is still made, by
        // File or Large.
        auto log = log_for(dir.native(), db);
        for (size_t i = 0; i < names.size(); ++i) {
            auto loc = locate(dir, db, names[i]);
            CollectionMeta& meta = out[i];
            meta.collection = std::string(names[i]);
            meta.file_name = loc.file;
            meta.file_path = text::utf8_lossy(loc.path);
            struct stat st;
            meta.exists = ::stat(loc.path.c_str(), &st) == 0;
            if (!meta.exists) continue;
            auto cached = cache().find(loc.path);
            // A collection inside an open transaction is left out, since its list may hold changes
            // that are never committed.
            if (cached != cache().end() && cached->second.depth == 0 && fresh(cached->second, loc)) {
                meta.encrypted = cached->second.envelope;
                meta.doc_count = cached->second.docs->size();
                from[i] = From::Cache;
                continue;
            }
            const Pending* pending = log ? pending_of(**log, loc.name) : nullptr;
            // A large file is opened the store's way (in pieces, into the cache) rather than
            // counted from its whole text.
            from[i] = pending && !pending->ops.empty() ? From::Store : st.st_size >= kStreamFrom ? From::Large : From::File;
        }
    }
    std::atomic<size_t> next{0};
    db::parallel::run(std::min<size_t>(db::parallel::workers(), 8), [&](size_t) {
        // Each index is handed to one thread, so `out[i]` has a single writer and needs no lock.
        for (size_t i; (i = next++) < names.size();) {
            if (from[i] != From::File && from[i] != From::Store) continue;
            auto loc = locate(dir, db, names[i]);
            auto file = file_io::read_file(loc.path);
            if (!file) continue;
            auto counted = crypto::count_collection_content(file->text, loc.aad);
            out[i].encrypted = counted.envelope;
            // For Store just the envelope flag is taken here; the file's own count would miss the
            // logged changes.
            if (from[i] == From::File && counted.docs) out[i].doc_count = *counted.docs;
        }
    });
    // Only the log knows these counts: open them the ordinary way.
    for (size_t i = 0; i < names.size(); ++i)
        if (from[i] == From::Store)
            if (auto snap = read_shared(dir, db, names[i])) out[i].doc_count = (*snap)->size();
    // A large file is opened into the cache in pieces; one that does not open is counted from its text.
    for (size_t i = 0; i < names.size(); ++i) {
        if (from[i] != From::Large) continue;
        auto loc = locate(dir, db, names[i]);
        if (auto snap = read_shared(dir, db, names[i])) {
            out[i].doc_count = (*snap)->size();
            std::lock_guard lock(DB_WRITE_LOCK);
            // Looked up again because read_shared has released the lock and the entry may be gone
            // by now; `encrypted` then stays false.
            if (auto cached = cache().find(loc.path); cached != cache().end()) out[i].encrypted = cached->second.envelope;
        } else if (auto file = file_io::read_file(loc.path)) {
            // Just the envelope flag is kept, so doc_count stays 0 for a file that does not open.
            out[i].encrypted = crypto::count_collection_content(file->text, loc.aad).envelope;
        }
    }
    return out;
}

}  // namespace db::store
