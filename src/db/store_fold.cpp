// The store's own thread: folding a collection's logged changes into its file and reading large
// collections ahead, off the command path; and the clean exit, which folds everything.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <new>
#include <thread>

#include "db/collections.hpp"
#include "db/store_internal.hpp"

namespace db::store {

namespace detail {

using file_io::os_message;

namespace {

class Worker {
public:
    void post(Job job) {
        std::lock_guard guard(m_);
        auto& queue = job.kind == Job::Fold    ? folds_
                      : job.kind == Job::Image ? images_
                      : job.kind == Job::Check ? checks_
                                               : loads_;
        bool queued = false;
        for (auto& waiting : queue)
            if (waiting.loc.path == job.loc.path) {
                // A newer image (or check) stands for the file as it is now; the older one never would.
                if (job.kind == Job::Image || job.kind == Job::Check) waiting = job;
                queued = true;
            }
        if (queued) return;
        queue.push_back(std::move(job));
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_one();
    }
    void wait_idle(const std::string& dir) {
        std::unique_lock guard(m_);
        idle_.wait(guard, [&] {
            auto mine = [&](const Job& job) { return job.loc.dir == dir; };
            return busy_ != dir && std::none_of(loads_.begin(), loads_.end(), mine) &&
                   std::none_of(images_.begin(), images_.end(), mine) &&
                   std::none_of(folds_.begin(), folds_.end(), mine) && std::none_of(checks_.begin(), checks_.end(), mine);
        });
    }
    // The checks not yet begun: the next start makes them.
    void drop_checks(const std::string& dir) {
        std::lock_guard guard(m_);
        std::erase_if(checks_, [&](const Job& job) { return job.loc.dir == dir; });
    }

    void lock_for_fork() { m_.lock(); }
    void unlock_after_fork(bool child) {
        if (child) {
            loads_.clear();
            images_.clear();
            folds_.clear();
            checks_.clear();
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
    std::deque<Job> loads_, images_, folds_, checks_;
    std::string busy_;
    bool started_ = false;
};

Worker& worker() {
    static auto* made = [] {
        auto* w = new Worker;  // its thread outlives every static destructor
        // A process forked while the thread works (tests do) gets the locks free and no thread:
        // it starts its own when it has work.
        ::pthread_atfork([] { DB_WRITE_LOCK.lock(); worker().lock_for_fork(); },
                         [] { worker().unlock_after_fork(false); DB_WRITE_LOCK.unlock(); },
                         [] {
                             // The child's one thread is not the one that took them: made anew.
                             worker().unlock_after_fork(true);
                             new (&DB_WRITE_LOCK) std::recursive_mutex;
                         });
        return w;
    }();
    return *made;
}

void Worker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock guard(m_);
            cv_.wait(guard, [&] { return !loads_.empty() || !images_.empty() || !folds_.empty() || !checks_.empty(); });
            // What a page waits for first, then what the next start reads, then the folds; the
            // checks when nothing else is left.
            auto& queue = !loads_.empty() ? loads_ : !images_.empty() ? images_ : !folds_.empty() ? folds_ : checks_;
            job = std::move(queue.front());
            queue.pop_front();
            busy_ = job.loc.dir;
        }
        std::error_code ec;
        if (fs::is_directory(job.loc.dir, ec)) {
            if (job.kind == Job::Fold) {
                if (auto folded = fold_at(job.loc); !folded)
                    std::fprintf(stderr, "[store] folding %s failed: %s\n", job.loc.aad.c_str(), folded.error().c_str());
            } else if (job.kind == Job::Image) {
                write_image(job.loc, *job.image);
            } else if (job.kind == Job::Check) {
                check_at(job.loc, *job.image);
            } else {
                std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
                (void)acquire(job.loc, lock);
            }
        }
        {
            std::lock_guard guard(m_);
            busy_.clear();
        }
        idle_.notify_all();
    }
}

}  // namespace

void post(Job job) { worker().post(std::move(job)); }

void wait_idle(const std::string& dir) { worker().wait_idle(dir); }

namespace {
// The collections whose folds are held (FoldHold), by path, with how many holds each; guarded by
// DB_WRITE_LOCK.
std::map<std::string, int, std::less<>>& held_folds() {
    static std::map<std::string, int, std::less<>> held;
    return held;
}
}  // namespace

bool due(const Entry& entry, const Pending& pending) {
    if (held_folds().contains(entry.loc.path)) return false;
    const auto& tuned = tuning();
    const double share = tuned.fold_share * static_cast<double>(entry.id.size);
    return pending.bytes > tuned.fold_floor && static_cast<double>(pending.bytes) > share;
}

Result<void> fold_at(const Location& loc) {
    // Changes of this thread's Unit are in the cache but not yet in the log: write them first,
    // or the fold would put them in the file before their record.
    if (t_unit) {
        if (auto done = finish_staged(*t_unit); !done) return done;
    }
    std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
    auto got = acquire(loc, lock);
    if (!got) return fail(got.error());
    Entry& entry = **got;
    if (entry.depth > 0) return {};
    auto opened = log_for(loc.dir, loc.db);
    if (!opened) return fail(opened.error());
    const Pending* pending = pending_of(**opened, loc.name);
    if (!pending || pending->ops.empty()) return {};
    const uint64_t through = (*opened)->last_seq;
    const FileId base = entry.id;
    // The list as it is now is sealed outside the lock: a change made meanwhile changes a copy.
    const Snapshot docs = entry.docs;
    const uint64_t version = entry.version;
    lock.unlock();
    std::optional<TempFile> temp;
    {
        const fs::path dir(loc.dir);
        TempFile written;
        written.name = temp_file_name(loc.file);
        written.path = (dir / written.name).native();
        int fd = ::open(written.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fail(os_message(errno));
        auto sealed = crypto::seal_list_to_fd(fd, *docs, loc.aad);
        struct stat st;
        const bool ok = sealed && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
        const int err = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(written.path.c_str());
            return fail(sealed ? os_message(err) : sealed.error());
        }
        written.iv = std::move(sealed->iv);
        written.tag = std::move(sealed->tag);
        written.key = sealed->key;
        written.id = file_io::id_of(st);
        temp = std::move(written);
    }
    lock.lock();
    auto reopened = log_for(loc.dir, loc.db);
    Pending* still = reopened ? pending_of(**reopened, loc.name) : nullptr;
    if (!reopened || !entry.valid || entry.id != base || !still) {
        // Written whole or replaced meanwhile: this fold has nothing left to do.
        ::unlink(temp->path.c_str());
        return {};
    }
    auto log_id = log_file(**reopened);
    const Mark mark{temp->iv, through, stamp_of(temp->id), log_id.value_or(LogId{})};
    auto at = log_id ? append_record(**reopened, {mark_part(loc.name, mark, temp->name)})
                     : Result<OpsAt>(fail(log_id.error()));
    if (!at) {
        ::unlink(temp->path.c_str());
        return fail(at.error());
    }
    if (auto placed = put_in_place(entry, *temp); !placed) return placed;  // the record stands: the next start completes it
    (void)file_io::fsync_dir(loc.dir);
    adopt(entry, *temp);
    if (entry.valid) image_later(loc, docs, entry.id, {temp->iv, temp->tag}, temp->key);
    std::erase_if(still->ops, [&](const OpsAt& record) { return record.seq <= through; });
    still->marks = {mark};
    still->bytes = 0;
    for (const auto& record : still->ops) still->bytes += record.size;
    ++counters().folds;
    if (still->ops.empty() && entry.version == version && entry.depth == 0) tell_at_rest(entry);
    tidy(**reopened);
    return {};
}

}  // namespace detail

using namespace detail;

std::vector<std::string> large_collections(const fs::path& dir) {
    // What the first page after sign-in (the dashboard's figures) reads comes first, in this
    // order; then the rest, largest first.
    static constexpr std::string_view kFirst[] = {"school_attendance",   "cashier_transactions",
                                                  "school_exam_results", "school_library_loans",
                                                  "school_students",     "school_library_books"};
    auto rank = [](std::string_view name) {
        auto at = std::find(std::begin(kFirst), std::end(kFirst), name);
        return static_cast<int>(at - std::begin(kFirst));
    };
    std::vector<std::tuple<int, off_t, std::string>> found;
    for (auto name : collections::STORE_COLLECTIONS) {
        struct stat st;
        const auto path = (dir / collections::collection_file(name)).native();
        if (::stat(path.c_str(), &st) == 0 && st.st_size >= static_cast<off_t>(256 * 1024))
            found.emplace_back(-rank(name), st.st_size, std::string(name));
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    std::vector<std::string> out;
    for (auto& [rank, size, name] : found) out.push_back(std::move(name));
    return out;
}

void preload(const fs::path& dir, std::string_view db, std::vector<std::string> names) {
    if (!tuning().background) return;
    for (const auto& name : names) {
        if (!collections::is_valid_name(name)) continue;
        post(Job{Job::Load, locate(dir, db, name), nullptr});
    }
}

FoldHold::FoldHold(const fs::path& dir, std::string_view db, std::string_view name)
    : dir_(dir.native()), db_(db), name_(name) {
    if (!collections::is_valid_name(name)) return;
    std::lock_guard lock(DB_WRITE_LOCK);
    ++held_folds()[locate(dir_, db_, name_).path];
}

FoldHold::~FoldHold() {
    if (!collections::is_valid_name(name_)) return;
    const auto loc = locate(dir_, db_, name_);
    std::lock_guard lock(DB_WRITE_LOCK);
    auto it = held_folds().find(loc.path);
    if (it == held_folds().end() || --it->second > 0) return;
    held_folds().erase(it);
    auto entry = cache().find(loc.path);
    auto opened = log_for(loc.dir, loc.db);
    if (entry == cache().end() || !opened) return;
    if (const Pending* pending = pending_of(**opened, loc.name);
        pending && !pending->ops.empty() && tuning().background && due(entry->second, *pending))
        post(Job{Job::Fold, loc, nullptr});
}

Result<void> fold(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    return fold_at(locate(dir, db, name));
}

namespace {

// The end of a clean exit, every change folded: the log goes (or keeps only what another key
// sealed).
Result<void> remove_log(const fs::path& dir, std::string_view db) {
    std::lock_guard lock(DB_WRITE_LOCK);
    auto opened = log_for(dir.native(), db);
    if (!opened) return fail(opened.error());
    LogState& log = **opened;
    if (log.any_live()) return fail("the change log could not be folded");
    tidy(log);
    if (!log.leftover_undo.empty()) return fail("an undo file could not be removed: " + log.leftover_undo.front());
    if (!log.foreign.empty()) {
        compact_to_foreign(log);
        return fail("the change log keeps " + std::to_string(log.foreign.size()) +
                    " records sealed under another key than LOCAL_DB_ENCRYPTION_KEY gives, for when that key is back");
    }
    if (log.fd >= 0) ::close(log.fd);
    log.fd = -1;
    log.file = {};
    log.colls.clear();
    log.size = 0;
    if (::unlink(log.path.c_str()) != 0 && errno != ENOENT) return fail(os_message(errno));
    return file_io::fsync_dir(dir);
}

}  // namespace

Result<void> settle(const fs::path& dir, std::string_view db) {
    worker().drop_checks(dir.native());
    worker().wait_idle(dir.native());
    if (t_unit) {
        if (auto done = finish_staged(*t_unit); !done) return done;
    }
    std::vector<std::string> names;
    {
        std::lock_guard lock(DB_WRITE_LOCK);
        auto opened = log_for(dir.native(), db);
        if (!opened) return fail(opened.error());
        for (const auto& [name, pending] : (*opened)->colls)
            if (!pending.ops.empty()) names.push_back(name);
    }
    for (const auto& name : names)
        if (auto folded = fold_at(locate(dir, db, name)); !folded) return folded;
    auto removed = remove_log(dir, db);
    // The images of what was folded, so that the next start opens them without parsing.
    worker().wait_idle(dir.native());
    return removed;
}

}  // namespace db::store
