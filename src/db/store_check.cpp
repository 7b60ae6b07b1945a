// Checking the files opened from their images. Such a file is not read at all, so a byte changed
// in it under the file system (its identity unchanged) would go unseen while its image lasts, and
// travel in every copy of the folder. Once per start, on the store's own thread after everything
// else it has to do, each one is decrypted and its tag verified; a damaged one is written again
// whole from the collection its image gave (the log's changes applied, as a fold writes it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "db/store_internal.hpp"

namespace db::store {

namespace detail {

namespace {

bool handed_over(const LogState& log, const Location& loc, const FileId& id) {
    return std::any_of(log.checked.begin(), log.checked.end(),
                       [&](const auto& checked) { return checked.first == loc.path && checked.second == id; });
}

// Writes the collection again from the cache, which holds what its image gave.
void mend(const Location& loc, const ImageJob& opened, const std::string& damage) {
    std::unique_lock lock(DB_WRITE_LOCK, std::defer_lock);
    auto got = acquire(loc, lock);
    auto cannot = [&](const std::string& why) {
        std::fprintf(stderr, "[store] %s is damaged (%s) and could not be written again from its image: %s\n",
                     loc.aad.c_str(), damage.c_str(), why.c_str());
    };
    if (!got) return cannot(got.error());
    Entry& entry = **got;
    // Read anew, written or being changed since: the cache no longer stands for that image.
    if (entry.id != opened.id || !entry.key || *entry.key != opened.key || entry.depth > 0 || entry.dirty() ||
        (t_unit && t_unit->holds(entry)))
        return;
    auto log = log_for(loc.dir, loc.db);
    if (!log) return cannot(log.error());
    if (auto written = write_whole(entry, **log, nullptr); !written) return cannot(written.error());
    std::fprintf(stderr, "[store] %s was damaged (%s): written again from its image\n", loc.aad.c_str(),
                 damage.c_str());
}

}  // namespace

void opened_from_image(LogState& log, const Location& loc, const Loaded& loaded) {
    if (!loaded.key || handed_over(log, loc, loaded.id)) return;
    auto opened = std::make_shared<ImageJob>();
    opened->id = loaded.id;
    opened->key = *loaded.key;
    if (log.checking && tuning().background) {
        log.checked.emplace_back(loc.path, loaded.id);
        post(Job{Job::Check, loc, std::move(opened)});
        return;
    }
    std::erase_if(log.unchecked, [&](const auto& waiting) { return waiting.first.path == loc.path; });
    log.unchecked.emplace_back(loc, std::move(opened));
}

void check_at(const Location& loc, const ImageJob& opened) {
    // Under another key now the file would not open anyway, and says so when next read.
    if (auto key = crypto::master_key(); !key || *key != opened.key) return;
    int fd = ::open(loc.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    const bool same = ::fstat(fd, &st) == 0 && file_io::id_of(st) == opened.id;
    auto whole = same ? crypto::verify_sealed_file(fd, static_cast<uint64_t>(st.st_size), loc.aad) : Result<void>{};
    ::close(fd);
    // A file replaced since is read as it is when next asked for.
    if (!same || whole) return;
    mend(loc, opened, whole.error());
}

}  // namespace detail

using namespace detail;

void check_files(const fs::path& dir, std::string_view db) {
    std::vector<std::pair<Location, std::shared_ptr<const ImageJob>>> now;
    {
        std::lock_guard lock(DB_WRITE_LOCK);
        auto opened = log_for(dir.native(), db);
        if (!opened) return;
        LogState& log = **opened;
        log.checking = true;
        auto waiting = std::move(log.unchecked);
        log.unchecked.clear();
        for (auto& [loc, image] : waiting) {
            if (handed_over(log, loc, image->id)) continue;
            log.checked.emplace_back(loc.path, image->id);
            if (tuning().background) post(Job{Job::Check, loc, std::move(image)});
            else now.emplace_back(std::move(loc), std::move(image));
        }
    }
    // In the foreground (tests), at once.
    for (const auto& [loc, image] : now) check_at(loc, *image);
}

}  // namespace db::store
