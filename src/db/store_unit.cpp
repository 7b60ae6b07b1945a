// A command's saves (Units): held until the command ends and written as one record, or not at
// all when a write the Unit makes itself fails.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include "db/collections.hpp"
#include "db/store_internal.hpp"
#include "json/writer.hpp"

namespace db::store {

namespace detail {

// Collects the saves made on a thread and commits them together. While a Unit is open, t_unit
// points to its UnitState and save adds one Staged per collection to it, either as change texts or
// as a file written whole; with no Unit open, save uses a local UnitState and commits before
// returning. finish_staged writes one log record per directory, and roll_back undoes whole writes
// when that fails. The UnitState's lock is taken by the first save that stages something and held
// until finish or checkpoint.
thread_local UnitState* t_unit = nullptr;

// One Staged per entry, matched by address. The reference points into a vector, so staging another
// entry can invalidate it.
Staged& UnitState::of(Entry& entry) {
    for (auto& held : staged)
        if (held.entry == &entry) return held;
    staged.push_back(Staged{&entry, false, {}, false, {}});
    return staged.back();
}

bool UnitState::holds(const Entry& entry) const {
    return std::any_of(staged.begin(), staged.end(), [&](const Staged& held) { return held.entry == &entry; });
}

namespace {

// Whether the collection's saves go to the log.
bool logged(const Entry& entry, LogState& log) {
    // Logged changes are tied by a mark to the iv of the file they follow, so without such a file
    // there is nothing to log against.
    if (!entry.valid || !entry.envelope || entry.iv.empty() || !entry.id.exists) return false;
    if (const auto* pending = pending_of(log, entry.loc.name); pending && !pending->ops.empty()) return true;
    return static_cast<uint64_t>(entry.id.size) >= tuning().log_floor;
}

// What was committed, on the window: followed change by change, or worked out again later
// after a change of the whole list.
void follow_or_drop_window(Entry& entry) {
    // After a change of the whole list, ops do not describe the difference, so the window cannot
    // be followed.
    if (entry.whole) entry.window.reset();
    else follow_window(entry);
}

}  // namespace

// An open transaction keeps its list until it ends, and then reads the collection again.
void roll_back(std::vector<Staged>& staged) {
    std::set<std::string> dirs;
    for (auto& held : staged) {
        if (held.whole && !held.undo.empty()) {
            // The rename puts the earlier file back over the new one in one step. With no earlier
            // file, the new one is removed instead.
            if (held.had_file) ::rename(held.undo.c_str(), held.entry->loc.path.c_str());
            else {
                ::unlink(held.entry->loc.path.c_str());
                ::unlink(held.undo.c_str());
            }
            dirs.insert(held.entry->loc.dir);
        }
        held.entry->before_edit.reset();
        // save has already cleared the ops behind this list, so whole makes a later save write all
        // of it.
        if (held.entry->depth > 0) held.entry->whole = true;
        else invalidate(*held.entry);
    }
    for (const auto& dir : dirs) (void)file_io::fsync_dir(dir);
}

// A lone collection written whole needs no record: its rename was the save.
Result<void> finish_staged(UnitState& unit) {
    // The message stays set after a failed checkpoint, so later saves and the final finish report
    // the same failure.
    if (unit.failed) {
        roll_back(unit.staged);
        unit.staged.clear();
        return fail(*unit.failed);
    }
    if (unit.staged.empty()) return {};
    std::vector<Staged> staged = std::move(unit.staged);
    unit.staged.clear();
    auto failed = [&](std::string message) {
        roll_back(staged);
        unit.failed = message;
        return fail(std::move(message));
    };
    // Saves of several store directories (tests) go out one record per directory.
    std::map<std::string, std::vector<Staged*>> by_dir;
    // The groups point into staged, which must not grow or shrink from here on.
    for (auto& held : staged) by_dir[held.entry->loc.dir].push_back(&held);
    for (auto& [dir, group] : by_dir) {
        auto opened = log_for(dir, group.front()->entry->loc.db);
        if (!opened) return failed(opened.error());
        LogState& log = **opened;
        const Staged& first = *group.front();
        const Pending* pending = pending_of(log, first.entry->loc.name);
        // A whole write with logged changes still pending needs a record: its new mark stops those
        // changes from being applied to the new file.
        const bool lone_whole = group.size() == 1 && first.whole && (!pending || pending->ops.empty());
        if (!lone_whole) {
            auto log_id = log_file(log);
            if (!log_id) return failed(log_id.error());
            std::vector<std::string> parts;
            std::map<const Staged*, Mark> marks;
            const uint64_t seq = log.last_seq + 1;
            for (Staged* held : group) {
                const Entry& entry = *held->entry;
                const Pending* own = pending_of(log, entry.loc.name);
                if (held->whole || !own || own->marks.empty()) {
                    // Only records numbered above a mark's number apply to its file. With last_seq
                    // 41 this record is 42: a file written whole gets 42, as it already holds
                    // everything, while a collection getting its first logged changes gets 41, so
                    // that record 42 applies.
                    Mark mark{entry.iv, held->whole ? seq : seq - 1, stamp_of(entry.id), *log_id};
                    parts.push_back(mark_part(entry.loc.name, mark));
                    marks[held] = std::move(mark);
                }
                if (held->whole) continue;
                std::string all = "[";
                for (const auto& text : held->ops) {
                    std::string_view inner(text);
                    // Each text is a JSON array; its brackets come off so that several saves join
                    // into one list. [["a",{}]] and [["e",0,"x"]] become [["a",{}],["e",0,"x"]],
                    // and an empty [] adds no stray comma.
                    inner.remove_prefix(1);
                    inner.remove_suffix(1);
                    if (inner.empty()) continue;
                    if (all.size() > 1) all.push_back(',');
                    all.append(inner);
                }
                all.push_back(']');
                parts.push_back("{\"c\":" + json::to_string(js::value(js::string(entry.loc.name))) + ",\"o\":" + all + "}");
            }
            auto at = append_record(log, parts);
            if (!at) return failed(at.error());
            // The marks and ops in memory change only once the record is written, so a failed
            // append leaves them as they were.
            for (Staged* held : group) {
                auto& own = log.colls[held->entry->loc.name];
                if (held->whole) {
                    own.marks = {marks.at(held)};
                    own.ops.clear();
                    own.bytes = 0;
                } else {
                    if (own.marks.empty()) own.marks = {marks.at(held)};
                    own.ops.push_back(*at);
                    own.bytes += at->size;
                    if (tuning().background && due(*held->entry, own)) post(Job{Job::Fold, held->entry->loc, nullptr});
                }
            }
        } else if (pending) {
            log.colls.erase(first.entry->loc.name);
        }
        bool replaced = false;
        for (Staged* held : group) {
            if (held->whole) {
                replaced = true;
                // The undo file goes only after the commit, since roll_back needs it until then.
                // One already gone counts as removed.
                if (!held->undo.empty() && ::unlink(held->undo.c_str()) != 0 && errno != ENOENT)
                    log.leftover_undo.push_back(held->undo);
            }
        }
        if (replaced) (void)file_io::fsync_dir(dir);
        for (Staged* held : group) {
            if (!held->whole) continue;
            const Pending* own = pending_of(log, held->entry->loc.name);
            // Collections with changes still in the log are not at rest, as their file alone does
            // not hold them.
            if (!own || own->ops.empty()) tell_at_rest(*held->entry);
        }
        tidy(log);
    }
    return {};
}

Result<void> save(Entry& entry) {
    if (t_unit && t_unit->failed) return fail(*t_unit->failed);  // the Unit has failed: nothing more of it is written
    // The directory first: it is where the lock is taken.
    {
        std::error_code ec;
        fs::create_directories(entry.loc.dir, ec);
        if (ec) return fail(ec.message());
    }
    auto opened = log_for(entry.loc.dir, entry.loc.db);
    if (!opened) return fail(opened.error());
    if ((*opened)->closed.contains(entry.loc.file)) return fail(closed_message(**opened, entry.loc));
    const bool to_log = logged(entry, **opened);
    // An unchanged collection that does not go to the log, such as one with no file yet, goes on
    // and is written whole.
    if (!entry.dirty() && to_log) return {};  // nothing changed
    UnitState one;
    UnitState& unit = t_unit ? *t_unit : one;
    if (!unit.lock.owns_lock()) unit.lock.lock();
    // Asked before of() adds the entry, so that a failure drops only a Staged made by this call
    // and keeps one from an earlier save.
    const bool held = unit.holds(entry);
    Staged& staged = unit.of(entry);
    // The commit fails and nothing of it is written; its caller, told, decides for the command.
    auto failed = [&](std::string message) {
        if (!held) std::erase_if(unit.staged, [&](const Staged& x) { return x.entry == &entry; });
        return fail(std::move(message));
    };
    // Once written whole in this Unit, a collection stays whole: finish_staged leaves the ops of a
    // whole entry out of the record.
    if (entry.whole || !entry.dirty() || !to_log || better_whole(entry) || staged.whole) {
        // Alone, a whole write is its own save; in a Unit it joins the Unit's record.
        if (&unit == &one) {
            // The reference staged is invalid after this and must not be used in this branch.
            unit.staged.clear();
            if (auto written = write_whole(entry, **opened, nullptr); !written) return written;
            follow_or_drop_window(entry);
            if (entry.dirty()) tell_committed(entry);
            entry.whole = false;
            entry.ops.clear();
            entry.before_edit.reset();
            tell_at_rest(entry);
            return {};
        }
        if (auto written = write_whole(entry, **opened, &staged); !written) return failed(written.error());
        staged.whole = true;
        staged.ops.clear();
    } else {
        auto text = ops_text(entry);
        if (!text) return failed(text.error());
        staged.ops.push_back(std::move(*text));
    }
    // The window is followed from entry.ops, so this has to come before they are cleared.
    follow_or_drop_window(entry);
    if (entry.dirty()) tell_committed(entry);
    entry.whole = false;
    entry.ops.clear();
    entry.before_edit.reset();
    if (&unit == &one) return finish_staged(one);
    return {};
}

}  // namespace detail

using namespace detail;

// ---- Units ---------------------------------------------------------------------------------

Unit::Unit() {
    // Without a state_ of its own, an inner Unit's finish and destructor do nothing; its saves are
    // committed with the outer one's.
    if (t_unit) return;  // joins the outer one
    state_ = std::make_unique<detail::UnitState>();
    state_->outer = t_unit;
    t_unit = state_.get();
}

// An unfinished Unit is committed here, not dropped, and a failure can only be printed. Callers
// that need the result call finish first.
Unit::~Unit() {
    if (!state_) return;
    if (!state_->finished)
        if (auto done = finish(); !done) std::fprintf(stderr, "[store] a save failed: %s\n", done.error().c_str());
    t_unit = state_->outer;
}

Result<void> Unit::finish() {
    if (!state_) return {};
    // Set before the commit, so the destructor does not try again after a failure.
    state_->finished = true;
    auto done = finish_staged(*state_);
    if (state_->lock.owns_lock()) state_->lock.unlock();
    return done;
}

// Commits what the thread's open Unit has gathered, even when called on an inner one, and lets the
// lock go. The Unit stays open, and its next save takes the lock again.
Result<void> Unit::checkpoint() {
    if (!t_unit) return {};
    auto done = finish_staged(*t_unit);
    if (t_unit->lock.owns_lock()) t_unit->lock.unlock();
    return done;
}

}  // namespace db::store
