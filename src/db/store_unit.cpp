// A command's saves (Units): held until the command ends and written as one record; and what
// start-up does about the saves a crash cut short.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

thread_local UnitState* t_unit = nullptr;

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
    if (!entry.valid || !entry.envelope || entry.iv.empty() || !entry.id.exists) return false;
    if (const auto* pending = pending_of(log, entry.loc.name); pending && !pending->ops.empty()) return true;
    return static_cast<uint64_t>(entry.id.size) >= tuning().log_floor;
}

// Puts back the files a failed Unit replaced, and drops the cached changes it held (an open
// transaction keeps its list until it ends, and then reads the collection again).
void roll_back(std::vector<Staged>& staged) {
    std::set<std::string> dirs;
    for (auto& held : staged) {
        if (held.whole && !held.undo.empty()) {
            if (held.had_file) ::rename(held.undo.c_str(), held.entry->loc.path.c_str());
            else {
                ::unlink(held.entry->loc.path.c_str());
                ::unlink(held.undo.c_str());
            }
            dirs.insert(held.entry->loc.dir);
        }
        if (held.entry->depth > 0) held.entry->whole = true;
        else invalidate(*held.entry);
    }
    for (const auto& dir : dirs) (void)file_io::fsync_dir(dir);
}

}  // namespace

// A lone collection written whole needs no record: its rename was the save.
Result<void> finish_staged(UnitState& unit) {
    if (unit.staged.empty()) return {};
    std::vector<Staged> staged = std::move(unit.staged);
    unit.staged.clear();
    // Saves of several store directories (tests) go out one record per directory.
    std::map<std::string, std::vector<Staged*>> by_dir;
    for (auto& held : staged) by_dir[held.entry->loc.dir].push_back(&held);
    for (auto& [dir, group] : by_dir) {
        auto opened = log_for(dir, group.front()->entry->loc.db);
        if (!opened) {
            roll_back(staged);
            return fail(opened.error());
        }
        LogState& log = **opened;
        const Staged& first = *group.front();
        const Pending* pending = pending_of(log, first.entry->loc.name);
        const bool lone_whole = group.size() == 1 && first.whole && (!pending || pending->ops.empty());
        if (!lone_whole) {
            std::vector<std::string> parts;
            const uint64_t seq = log.last_seq + 1;
            for (Staged* held : group) {
                const auto& name = held->entry->loc.name;
                const Pending* own = pending_of(log, name);
                if (held->whole || !own || own->marks.empty())
                    parts.push_back(mark_part(name, held->entry->iv, held->whole ? seq : seq - 1));
                if (held->whole) continue;
                std::string all = "[";
                for (const auto& text : held->ops) {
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
            for (Staged* held : group) {
                auto& own = log.colls[held->entry->loc.name];
                if (held->whole) {
                    own.marks = {Mark{held->entry->iv, at->seq}};
                    own.ops.clear();
                    own.bytes = 0;
                } else {
                    if (own.marks.empty()) own.marks = {Mark{held->entry->iv, at->seq - 1}};
                    own.ops.push_back(*at);
                    own.bytes += at->size;
                    if (tuning().background && due(*held->entry, own)) post(Job{true, held->entry->loc});
                }
            }
        } else if (pending) {
            log.colls.erase(first.entry->loc.name);
        }
        bool replaced = false;
        for (Staged* held : group) {
            if (held->whole) {
                replaced = true;
                if (!held->undo.empty()) ::unlink(held->undo.c_str());
            }
        }
        if (replaced) (void)file_io::fsync_dir(dir);
        tidy(log);
    }
    return {};
}

Result<void> save(Entry& entry) {
    auto opened = log_for(entry.loc.dir, entry.loc.db);
    if (!opened) return fail(opened.error());
    const bool to_log = logged(entry, **opened);
    if (!entry.dirty() && to_log) return {};  // nothing changed
    UnitState one;
    UnitState& unit = t_unit ? *t_unit : one;
    if (!unit.lock.owns_lock()) unit.lock.lock();
    const bool held = unit.holds(entry);
    Staged& staged = unit.of(entry);
    auto unstage = [&] {
        if (!held) std::erase_if(unit.staged, [&](const Staged& x) { return x.entry == &entry; });
    };
    if (entry.whole || !entry.dirty() || !to_log || better_whole(entry) || staged.whole) {
        // Alone, a whole write is its own save; in a Unit it joins the Unit's record.
        if (&unit == &one) {
            unstage();
            if (auto written = write_whole(entry, **opened, nullptr); !written) return written;
            entry.whole = false;
            entry.ops.clear();
            return {};
        }
        if (auto written = write_whole(entry, **opened, &staged); !written) {
            unstage();
            return written;
        }
        staged.whole = true;
        staged.ops.clear();
    } else {
        auto text = ops_text(entry);
        if (!text) {
            unstage();
            return fail(text.error());
        }
        staged.ops.push_back(std::move(*text));
    }
    entry.whole = false;
    entry.ops.clear();
    if (&unit == &one) return finish_staged(one);
    return {};
}

// ---- recovery at start-up -------------------------------------------------------------------

std::optional<std::string> file_iv(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char head[256];
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return crypto::sealed_iv(std::string_view(head, static_cast<size_t>(n)));
}

// The mark's temporary file holds the collection the record promised.
void roll_forward(const LogState& log, const std::string& name, const std::string& temp, const std::string& iv) {
    const fs::path dir(log.dir);
    const auto target = (dir / collections::collection_file(name)).native();
    const auto tmp = (dir / temp).native();
    if (file_iv(target) == iv) return;
    if (file_iv(tmp) != iv) return;
    if (::rename(tmp.c_str(), target.c_str()) == 0) (void)file_io::fsync_dir(dir);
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

// Where the log holds the Unit's record (a mark for the file now in place) the save stands and
// the old file goes; otherwise the old file is put back.
void resolve_undo_files(const LogState& log, const std::set<std::pair<std::string, std::string>>& marked) {
    const fs::path dir(log.dir);
    std::error_code ec;
    bool changed = false;
    for (const auto& found : fs::directory_iterator(dir, ec)) {
        const std::string name = found.path().filename().native();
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
        if (!digits || running(pid)) continue;
        const std::string file = name.substr(0, at) + ".json";
        const auto target = (dir / file).native();
        const auto undo = found.path().native();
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

}  // namespace detail

using namespace detail;

// ---- Units ---------------------------------------------------------------------------------

Unit::Unit() {
    if (t_unit) return;  // joins the outer one
    state_ = std::make_unique<detail::UnitState>();
    state_->outer = t_unit;
    t_unit = state_.get();
}

Unit::~Unit() {
    if (!state_) return;
    if (auto done = finish(); !done) std::fprintf(stderr, "[store] a save failed: %s\n", done.error().c_str());
    t_unit = state_->outer;
}

Result<void> Unit::finish() {
    if (!state_) return {};
    auto done = finish_staged(*state_);
    if (state_->lock.owns_lock()) state_->lock.unlock();
    return done;
}

void Unit::checkpoint() {
    if (!t_unit) return;
    if (auto done = finish_staged(*t_unit); !done) std::fprintf(stderr, "[store] a save failed: %s\n", done.error().c_str());
    if (t_unit->lock.owns_lock()) t_unit->lock.unlock();
}

size_t remove_stale_temp_files(const fs::path& dir) {
    {
        // What the log promised is completed first: it may need a temporary file below.
        std::lock_guard lock(DB_WRITE_LOCK);
        if (!log_for(dir.native(), DB_NAME)) return 0;
    }
    size_t removed = 0;
    std::error_code ec;
    for (const auto& found : fs::directory_iterator(dir, ec)) {
        auto pid = temp_file_pid(found.path().filename().native());
        if (!pid || running(*pid) || !found.is_regular_file(ec)) continue;
        if (::unlink(found.path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace db::store
