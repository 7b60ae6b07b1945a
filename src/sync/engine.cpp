// One synchronisation run: its checks, the process-wide run state, the order of work,
// the counts, the sync log entries and the result.
#include "sync/engine.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "access/rights.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "encryption/secrets.hpp"
#include "json/fields.hpp"
#include "logging/sync_log.hpp"
#include "store_util/time.hpp"
#include "sync/collections.hpp"
#include "db/ids.hpp"
#include "json/writer.hpp"
#include "sync/deletions.hpp"
#include "sync/journal.hpp"
#include "sync/marks.hpp"
#include "sync/prints.hpp"
#include "sync/queue.hpp"
#include "sync/settings.hpp"

namespace syncing::engine {

namespace js = boost::json;
using Clock = std::chrono::steady_clock;

std::atomic<bool> SYNC_IN_PROGRESS{false};
std::atomic<bool> CANCEL_SYNC{false};

namespace {

struct Guarded {
    std::mutex mutex;
    std::optional<std::string> value;
};

Guarded& last_sync_store() {
    static Guarded g;
    return g;
}

Guarded& last_error_store() {
    static Guarded g;
    return g;
}

void put(Guarded& g, std::optional<std::string> v) {
    std::lock_guard lock(g.mutex);
    g.value = std::move(v);
}

std::optional<std::string> get(Guarded& g) {
    std::lock_guard lock(g.mutex);
    return g.value;
}

// What the panel shows of the run in progress.
struct ProgressState {
    std::mutex mutex;
    bool running = false;
    std::string mode, collection, step;
    uint64_t index = 0, count = 0, done = 0, total = 0;
};

ProgressState& progress_state() {
    static ProgressState p;
    return p;
}

void progress_start(std::string_view mode) {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.running = true;
    p.mode = std::string(mode);
    p.collection.clear();
    p.step = mode == "push" || mode == "pull" || mode == "full" ? "queue" : std::string(mode);
    p.index = p.count = p.done = p.total = 0;
}

void progress_collection(std::string_view name, uint64_t index, uint64_t count) {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.collection = std::string(name);
    p.index = index;
    p.count = count;
    p.step = "compare";
    p.done = p.total = 0;
}

void progress_step(std::string_view step, uint64_t done, uint64_t total) {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.step = std::string(step);
    p.done = done;
    p.total = total;
}

void progress_end() {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    p.running = false;
}

uint64_t ms_since(Clock::time_point start) {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Releases the run flag on every way out of a run.
struct RunClaim {
    ~RunClaim() {
        progress_end();
        SYNC_IN_PROGRESS.store(false);
    }
};

bool cancelled() { return CANCEL_SYNC.load(); }

// Queued deletes that go to the server together, at most.
constexpr size_t kQueueBatch = 1000;

struct Run {
    std::filesystem::path dir;
    std::string org;
    std::string mode;
    std::filesystem::path data_dir;
    std::string database;
    std::string prefix;
    std::string server_name;
    uint64_t retry_limit = 5;
    uint64_t pushed = 0, pulled = 0, failed = 0, conflicts = 0;

    marks::State* state = nullptr;
    std::string at;  // the server's clock at the start of the run, as a time text
    int64_t server_ms = 0;
    // The server's marks as read before anything was written; none when they could not be read.
    std::optional<std::map<std::string, marks::Counter, std::less<>>> counters;
    // Per collection, the last journal number this desktop took before the run, under the id it
    // had when it read the marks.
    std::map<std::string, int64_t, std::less<>> wrote_before;
    std::string desktop_at_read;

    // What the run wrote to a server collection that no journal entry tells of yet.
    struct Unjournaled {
        bool numbered = false;
        bool unknown = false;  // a step failed after its first write: what it wrote is not known
        std::vector<js::value> docs;
        uint64_t count = 0;  // of the bodies, of which `docs` holds the first
        std::vector<std::string> deleted;
        int64_t added = 0;  // documents the writes added to the server collection
    };
    std::map<std::string, Unjournaled, std::less<>> unjournaled;
    // Collections an earlier run wrote to and was cut short before its entry told of it.
    std::set<std::string, std::less<>> cut_short;

    // The run's log entries, written together when it ends: one write of the log, where an append
    // each would rewrite it once for every collection.
    std::vector<logging::sync_log::Timed> logged;
    void log(js::object entry) { logged.push_back({std::move(entry), store_util::iso_now()}); }
    void write_log() {
        (void)logging::sync_log::append_all(dir, org, logged);
        logged.clear();
    }

    std::unique_ptr<gateway::Collection> server_collection(gateway::Client& client, std::string_view name) const {
        return client.collection(database, collections::collection_with_prefix(name, prefix));
    }

    // Before the first write to a server collection: its journal entry numbered and kept pending.
    Unjournaled& before_write(std::string_view name) {
        auto& u = unjournaled[std::string(name)];
        if (!u.numbered) {
            (void)state->begin_entry(name);
            u.numbered = true;
        }
        return u;
    }
    void wrote(std::string_view name, std::vector<js::value> docs, uint64_t count, std::vector<std::string> deleted,
               int64_t added) {
        auto& u = unjournaled[std::string(name)];
        u.added += added;
        for (auto& d : docs) {
            if (u.docs.size() > journal::MAX_BODIES) break;
            u.docs.push_back(std::move(d));
        }
        u.count += count;
        for (auto& d : deleted) u.deleted.push_back(std::move(d));
    }

    // Inserts an entry under the collection's latest pending number, taking a new desktop id when
    // another data root holds the number already. False when the server could not be told.
    bool insert_entry(gateway::Collection& journal_coll, std::string_view name, journal::Entry& e) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto pending = state->pending();
            const marks::Pending* mine = nullptr;
            for (const auto& [c, p] : pending) {
                if (c == name && (!mine || p.n > mine->n)) mine = &p;
            }
            if (!mine) return false;
            e.desktop = state->desktop();
            e.n = mine->n;
            e.token = mine->token;
            auto r = journal::insert(journal_coll, org, name, e);
            if (!r) return false;
            if (*r == journal::Inserted::done) return true;
            state->renew_desktop();
        }
        return false;
    }

    // The entry after the writes, then the marks; gives the marks afterwards when both were done
    // (the entry stays pending, or the raise owed, for the next run otherwise).
    std::optional<marks::Counter> journal(gateway::Client& client, std::string_view name) {
        auto it = unjournaled.find(name);
        if (it == unjournaled.end()) return std::nullopt;
        Unjournaled u = std::move(it->second);
        unjournaled.erase(it);
        if (!u.numbered) return std::nullopt;
        journal::Entry e;
        e.at = at;
        size_t bytes = 0;
        for (const auto& d : u.docs) bytes += json::to_string(d).size();
        e.whole = u.unknown || u.count > journal::MAX_BODIES || u.docs.size() < u.count || bytes > journal::MAX_BYTES;
        if (!e.whole) e.docs = std::move(u.docs);
        e.deleted = std::move(u.deleted);
        auto journal_coll = server_collection(client, journal::COLLECTION);
        if (!insert_entry(*journal_coll, name, e)) return std::nullopt;
        state->entry_done(name, e.n);
        auto marks_coll = server_collection(client, marks::COLLECTION);
        auto after = marks::raise(*marks_coll, org, name, e.desktop, e.n, 1, u.added);
        if (!after) {
            state->owe(name, {e.n, 1, u.added});
            return std::nullopt;
        }
        return *after;
    }

    // What earlier runs left owed: entries numbered but not seen inserted (written now as
    // "whole": what they would have told is not known), and marks not raised.
    void settle_owed(gateway::Client& client) {
        auto marks_coll = server_collection(client, marks::COLLECTION);
        for (const auto& [name, o] : state->take_owed()) {
            if (!marks::raise(*marks_coll, org, name, state->desktop(), o.n, o.k, o.added)) state->owe(name, o);
        }
        auto journal_coll = server_collection(client, journal::COLLECTION);
        for (const auto& [name, p] : state->pending()) {
            journal::Entry e;
            e.at = at;
            e.whole = true;
            if (!insert_entry(*journal_coll, name, e)) return;
            state->entry_done(name, e.n);
            if (!marks::raise(*marks_coll, org, name, e.desktop, e.n, 1, 0)) state->owe(name, {e.n, 1, 0});
        }
    }

    void queue_failure(const std::string& collection, const std::string& error) {
        ++failed;
        log({{"operation", "queue"}, {"collection", collection}, {"status", "failed"}, {"error", error}});
    }

    // Of each document, the one form of its id that both sides held it under at this desktop's
    // last completed run of the collection; none when that run did not hold it (or held both).
    std::vector<std::optional<js::value>> held_forms(std::string_view collection,
                                                     const std::vector<js::object>& items) {
        std::vector<std::optional<js::value>> out(items.size());
        const auto record = state->get(collection);
        if (!record) return out;
        const auto kept = prints::load(state->folder() / (std::string(collection) + ".prints"), record->prints);
        if (!kept) return out;
        for (size_t i = 0; i < items.size(); ++i) {
            for (auto& form : deletions::id_forms(json::text_or(items[i], "documentId", ""))) {
                if (!kept->body(prints::id_hash(form))) continue;
                if (out[i]) {
                    out[i].reset();
                    break;
                }
                out[i] = std::move(form);
            }
        }
        return out;
    }

    // Consecutive deletes of one collection, from `from`, at most kQueueBatch of them: they go to
    // the server together. Any other item ends them, so the server has the writes in queue order.
    static size_t deletes_end(const std::vector<js::object>& items, size_t from) {
        const auto is_delete_of = [&](const js::object& item, std::string_view collection) {
            return json::text_or(item, "operation", "") == "delete" &&
                   json::text_or(item, "collection", "") == collection;
        };
        const std::string collection = json::text_or(items[from], "collection", "");
        size_t end = from;
        while (end < items.size() && end - from < kQueueBatch && is_delete_of(items[end], collection)) ++end;
        return end;
    }

    // Consecutive writes of documents of one collection created since this desktop's last
    // completed run of it (that run's fingerprints hold no form of their ids), from `from`, at
    // most kQueueBatch of them: they go to the server together, as inserts. Without such a run
    // none is known to be new.
    size_t inserts_end(const std::vector<js::object>& items, size_t from) {
        const std::string collection = json::text_or(items[from], "collection", "");
        const auto record = state->get(collection);
        if (!record) return from;
        const auto kept = prints::load(state->folder() / (collection + ".prints"), record->prints);
        if (!kept) return from;
        const auto is_new_in = [&](const js::object& item) {
            const std::string op = json::text_or(item, "operation", "");
            if (!(op == "insert" || op == "update" || op == "upsert") || json::text_or(item, "collection", "") != collection)
                return false;
            const auto forms = deletions::id_forms(json::text_or(item, "documentId", ""));
            return std::none_of(forms.begin(), forms.end(),
                                [&](const js::value& form) { return kept->body(prints::id_hash(form)).has_value(); });
        };
        size_t end = from;
        while (end < items.size() && end - from < kQueueBatch && is_new_in(items[end])) ++end;
        return end;
    }

    void queue_deletes(gateway::Client& client, gateway::Collection& deleted, std::vector<js::object> batch) {
        const std::string collection = json::text_or(batch[0], "collection", "");
        auto server = server_collection(client, collection);
        auto outcome = process_queue_deletes(*server, deleted, dir, org, batch, retry_limit,
                                             held_forms(collection, batch), [&] { before_write(collection); });
        if (!outcome) {
            for (size_t i = 0; i < batch.size(); ++i) queue_failure(collection, outcome.error());
            return;
        }
        pushed += outcome->completed;
        std::vector<std::string> ids;
        for (size_t i = 0; i < outcome->completed; ++i) ids.push_back(json::text_or(batch[i], "documentId", ""));
        if (!ids.empty()) wrote(collection, {}, 0, std::move(ids), outcome->added);
        if (outcome->failed) ++failed;
        if (outcome->unrecorded) queue_failure(collection, *outcome->unrecorded);
    }

    void queue_step(gateway::Client& client) {
        auto deleted = server_collection(client, deletions::COLLECTION);
        const auto items = queue::pending_for_org(dir, org, true);
        for (size_t i = 0; i < items.size();) {
            if (cancelled()) return;
            progress_step("queue", i, items.size());
            const auto& item = items[i];
            const std::string collection = json::text_or(item, "collection", "");
            if (json::text_or(item, "operation", "") == "delete") {
                const size_t end = deletes_end(items, i);
                queue_deletes(client, *deleted,
                              {items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(end)});
                i = end;
                continue;
            }
            auto server = server_collection(client, collection);
            const size_t end = inserts_end(items, i);
            if (end > i) {
                const std::vector<js::object> batch(items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(end));
                auto outcome =
                    process_queue_inserts(*server, dir, batch, retry_limit, [&] { before_write(collection); });
                if (!outcome) {
                    for (size_t k = i; k < end; ++k) queue_failure(collection, outcome.error());
                    i = end;
                    continue;
                }
                if (outcome->taken > 0) {
                    pushed += outcome->completed;
                    if (outcome->completed > 0) wrote(collection, std::move(outcome->sent), outcome->completed, {}, outcome->added);
                    if (outcome->failed) ++failed;
                    // After a failure, the items the bulk did not reach go in the next one.
                    i += outcome->completed + (outcome->failed ? 1 : 0);
                    continue;
                }
            }
            // One at a time: a replacement, an item whose body cannot be made, another operation.
            ++i;
            before_write(collection);
            js::value sent;
            int64_t added = 0;
            auto outcome = process_queue_item(*server, dir, item, retry_limit, &sent, &added);
            if (!outcome) {
                queue_failure(collection, outcome.error());
            } else if (*outcome == ItemOutcome::applied) {
                ++pushed;
                wrote(collection, {std::move(sent)}, 1, {}, added);
            } else {
                ++failed;
            }
        }
    }

    // Reads the marks (before any write of this run) and takes a new desktop id when another
    // data root wrote entries under this one's.
    void read_marks(gateway::Client& client) {
        auto marks_coll = server_collection(client, marks::COLLECTION);
        auto loaded = marks::load(*marks_coll, org);
        if (!loaded) return;
        counters = std::move(*loaded);
        for (const auto& [name, c] : *counters) {
            auto it = c.desktops.find(state->desktop());
            if (it != c.desktops.end() && it->second > state->wrote(name)) {
                state->renew_desktop();
                break;
            }
        }
        desktop_at_read = state->desktop();
        for (std::string_view name : db::collections::SYNCED_COLLECTIONS) wrote_before[std::string(name)] = state->wrote(name);
    }

    // The other desktops' entries of a collection its record has not taken, up to the marks as read;
    // none when the marks say that only the whole comparison can tell what changed.
    std::optional<std::vector<journal::Range>> ranges_for(std::string_view name, const marks::Record& record,
                                                          const marks::Counter& counter) {
        if (counter.unjournaled() != record.unjournaled || counter.seq < record.seq) return std::nullopt;
        auto own = counter.desktops.find(desktop_at_read);
        if ((own == counter.desktops.end() ? 0 : own->second) < wrote_before[std::string(name)]) return std::nullopt;
        for (const auto& [d, n] : record.seen) {
            auto it = counter.desktops.find(d);
            if ((it == counter.desktops.end() ? 0 : it->second) < n) return std::nullopt;  // a server gone back
        }
        std::vector<journal::Range> out;
        for (const auto& [d, n] : counter.desktops) {
            if (d == state->desktop()) continue;
            auto it = record.seen.find(d);
            const int64_t after = it == record.seen.end() ? 0 : it->second;
            if (n > after) out.push_back({std::string(name), d, after, n});
        }
        return out;
    }

    // The journal's entries that any collection of the run wants, read once, when the first needs them.
    std::optional<Result<std::map<journal::Key, journal::Entry>>> entries;
    const Result<std::map<journal::Key, journal::Entry>>& fetch_entries(gateway::Client& client) {
        if (entries) return *entries;
        std::vector<journal::Range> all;
        for (std::string_view name : db::collections::SYNCED_COLLECTIONS) {
            auto record = state->get(name);
            auto it = counters ? counters->find(name) : decltype(counters->find(name)){};
            if (!record || !counters || it == counters->end()) continue;
            if (auto r = ranges_for(name, *record, it->second)) all.insert(all.end(), r->begin(), r->end());
        }
        entries = journal::fetch(*server_collection(client, journal::COLLECTION), org, all);
        return *entries;
    }

    // What other desktops' entries tell of a collection since its record, when the journal can
    // tell what changed (`seen` then the marks it takes): none when only the whole comparison can.
    std::optional<Told> told_since(gateway::Client& client, std::string_view name, const marks::Record& record,
                                   const marks::Counter& counter, std::map<std::string, int64_t, std::less<>>& seen,
                                   std::optional<std::string>& error) {
        auto ranges = ranges_for(name, record, counter);
        if (!ranges) return std::nullopt;
        seen = record.seen;
        for (const auto& r : *ranges) seen[r.desktop] = r.upto;
        Told told;
        if (ranges->empty()) return told;
        const auto& found = fetch_entries(client);
        if (!found) {
            error = found.error();
            return std::nullopt;
        }
        for (uint32_t by = 0; by < ranges->size(); ++by) {
            const auto& r = (*ranges)[by];
            for (int64_t k = r.after + 1; k <= r.upto; ++k) {
                auto it = found->find(journal::Key{r.collection, r.desktop, k});
                if (it == found->end() || it->second.whole) return std::nullopt;  // pruned, or too much to tell
                for (const auto& d : it->second.docs) {
                    told.docs.push_back(d);
                    told.by.push_back(by);
                }
                for (const auto& d : it->second.deleted) told.deleted.push_back(d);
            }
        }
        return told;
    }

    // A run in which every collection it took up failed did not synchronise anything:
    // it fails with the first collection's error.
    Result<void> collections_step(gateway::Client& client) {
        const bool push = mode == "push" || mode == "full";
        const bool pull = mode == "pull" || mode == "full";
        uint64_t taken = 0, failures = 0;
        std::optional<std::string> first_error;
        auto failed_with = [&](std::string_view operation, std::string_view name, const std::string& error,
                               Clock::time_point start) {
            ++failed;
            ++failures;
            if (!first_error) first_error = error;
            log({{"operation", operation},
                 {"collection", name},
                 {"status", "failed"},
                 {"error", error},
                 {"durationMs", ms_since(start)}});
        };
        // Copies that a deletion outdates go first, here and (pushing) on the server. Deletions
        // that cannot be read now are applied by a later run: they stay recorded.
        const auto deleted =
            deletions::load(*server_collection(client, deletions::COLLECTION), org).value_or(deletions::Deletions{});
        const uint64_t count = std::size(db::collections::SYNCED_COLLECTIONS);
        for (std::string_view name : db::collections::SYNCED_COLLECTIONS) {
            if (cancelled()) break;
            ++taken;
            progress_collection(name, taken, count);
            const auto start = Clock::now();
            // The collection's marks; none when the server lacks them (then only the whole comparison
            // can tell what changed, and it counts from nothing).
            std::optional<marks::Counter> counter;
            if (counters) {
                if (auto it = counters->find(name); it != counters->end()) counter = it->second;
            }
            const auto record = state->get(name);
            auto server = server_collection(client, name);
            // The fingerprints the last completed run left, read when they are needed.
            std::shared_ptr<const prints::Table> before;
            bool before_read = false;
            auto kept = [&] {
                if (!before_read && record)
                    before = prints::load(state->folder() / (std::string(name) + ".prints"), record->prints);
                before_read = true;
                return before.get();
            };
            // The organisation's documents here as that run left them: told without reading the
            // collection when its file holds it all and was noted so.
            auto unchanged_here = [&] {
                if (!record) return false;
                if (auto digest = prints::resting_digest(dir, name, org)) return digest->text() == record->digest;
                auto local = prints::current(dir, name, org);
                return local && local->digest.text() == record->digest;
            };
            const bool unchanged = unchanged_here();
            const bool deletes = !deleted.ids(name).empty();
            auto removed =
                deletions::remove_local(dir, name, org, deleted, unchanged && deletes ? kept() : nullptr);
            if (!removed) {
                failed_with(push ? "push" : "pull", name, removed.error(), start);
                continue;
            }
            pulled += *removed;
            // Unchanged here and on the server since this desktop's last completed run of it.
            if (unchanged && counter && counter->seq == record->seq && *removed == 0 && !state->interrupted(name)) {
                log({{"operation", mode}, {"collection", name}, {"status", "success"}, {"durationMs", ms_since(start)}});
                continue;
            }
            kept();
            // The journal tells what changed, or the whole comparison finds it.
            std::map<std::string, int64_t, std::less<>> seen;
            std::optional<Told> told;
            if (record && counter && before && !state->interrupted(name)) {
                std::optional<std::string> error;
                told = told_since(client, name, *record, *counter, seen, error);
                if (error) {
                    failed_with(push ? "push" : "pull", name, *error, start);
                    continue;
                }
                if (told) told->unsure = cut_short.contains(name);
            }
            auto numbered = [&] {
                state->interrupt(name);
                before_write(name);
            };
            Result<Both> r = fail(std::string());
            if (told) {
                // This run's own writes of the collection so far (the queue's) are on the server too.
                if (auto it = unjournaled.find(name); it != unjournaled.end()) {
                    told->sent = it->second.docs;
                }
                r = exchange_changes(*server, dir, name, org, push, pull, *before, *told, deleted, cancelled,
                                     progress_step, numbered);
                if (r && r->whole_needed) told.reset();
            }
            if (!told) {
                seen.clear();
                if (counter) {
                    for (const auto& [d, n] : counter->desktops) {
                        if (d != state->desktop()) seen[d] = n;
                    }
                }
                // One comparison serves both directions; a failure is the push's when it pushes.
                r = compare_collection(*server, dir, name, org, push, pull, cancelled, progress_step, before.get(),
                                       numbered, &deleted);
            }
            if (r) wrote(name, std::move(r->sent), r->sent_count, std::move(r->deleted), r->added);
            else if (auto it = unjournaled.find(name); it != unjournaled.end()) it->second.unknown = true;
            const auto after = journal(client, name);
            if (!r) {
                failed_with(push ? "push" : "pull", name, r.error(), start);
                continue;
            }
            pushed += r->push.done;
            pulled += r->pull.done;
            conflicts += r->push.conflicts + r->pull.conflicts;
            // Compared whole both ways, the collection holds what the count said beyond the marks.
            if (auto it = recounted.find(name); it != recounted.end() && !told && push && pull && r->complete)
                state->set_beyond(name, it->second);
            if (r->complete && r->baseline && counters) {
                // A server that lacked the marks has them from now on, counting from nothing.
                if (!counter && !after && push) (void)marks::create(*server_collection(client, marks::COLLECTION), org, name);
                remember(name, record, counter.value_or(marks::Counter{}), after, std::move(seen), *r->baseline);
            }
            log({{"operation", mode}, {"collection", name}, {"status", "success"}, {"durationMs", ms_since(start)}});
        }
        if (taken > 0 && failures == taken) return fail(*first_error);
        return {};
    }

    // The record of a completed run: the counter it has seen every write up to (the one read
    // before it, or after its own entry the one that raised it to, when nobody else raised it
    // meanwhile), the desktops' entries taken, and the fingerprints it leaves. A push takes
    // nothing new from the server: it keeps the counter and entries of the record before, and
    // with none before it leaves none (what the server held is not known).
    void remember(std::string_view name, const std::optional<marks::Record>& record, const marks::Counter& counter,
                  const std::optional<marks::Counter>& after, std::map<std::string, int64_t, std::less<>> seen,
                  const prints::Table& baseline) {
        marks::Record r;
        r.seq = after && after->seq == counter.seq + 1 ? after->seq : counter.seq;
        r.unjournaled = counter.unjournaled();
        r.seen = std::move(seen);
        if (mode == "push") {
            if (!record) return;
            r.seq = record->seq;
            r.unjournaled = record->unjournaled;
            r.seen = record->seen;
        }
        r.digest = baseline.digest().text();
        r.prints = db::ids::make_object_id();
        if (!prints::save(state->folder() / (std::string(name) + ".prints"), baseline, r.prints)) {
            state->forget(name);
            return;
        }
        state->put(name, std::move(r));
    }

    // Writes no entry told of yet (a collection whose step failed, was left out or not reached).
    void journal_the_rest(gateway::Client& client) {
        std::vector<std::string> names;
        for (const auto& [name, u] : unjournaled) names.push_back(name);
        for (const auto& name : names) (void)journal(client, name);
    }

    // What the server's count held beyond the marks, of the collections whose difference moved.
    std::map<std::string, int64_t, std::less<>> recounted;

    // At most once an hour: of each collection, the server's count less what the marks account
    // for, against what it was when its whole comparison last left it. Where another program
    // wrote the collection (inserted or deleted a document) it moved, and the collection gets the
    // whole comparison now. Read before this run writes anything.
    void count_check(gateway::Client& client) {
        const int64_t now = store_util::now_ms();
        // A clock put back since counts as an hour gone.
        const int64_t since = now - state->counted_at();
        if (state->counted_at() != 0 && since >= 0 && since < marks::COUNT_EVERY_MS) return;
        state->set_counted_at(now);
        auto marks_coll = server_collection(client, marks::COLLECTION);
        auto sums = marks::accounted(*marks_coll);
        if (!sums) return;
        auto beyond = [&](const auto& all, std::string_view name, int64_t n) {
            auto it = all.find(name);
            return n - (it == all.end() ? 0 : it->second);
        };
        bool first = true;
        for (std::string_view name : db::collections::SYNCED_COLLECTIONS) {
            if (cancelled()) return;
            auto coll = server_collection(client, name);
            auto n = coll->stored_count();
            if (!n && first) return;  // a server that gives no count
            first = false;
            if (!n) continue;
            const int64_t now_beyond = beyond(*sums, name, *n);
            const auto kept = state->beyond(name);
            if (!kept) {
                state->set_beyond(name, now_beyond);
                continue;
            }
            if (*kept == now_beyond) continue;
            // Read again: a run of another desktop raises its marks after its writes, and an
            // estimated count moves by itself.
            auto sums_again = marks::accounted(*marks_coll);
            auto again = coll->stored_count();
            if (!sums_again || !again || beyond(*sums_again, name, *again) != now_beyond) continue;
            recounted[std::string(name)] = now_beyond;
            state->interrupt(name);
        }
    }

    // At most once a day, this desktop takes out the organisation's entries past the retention.
    void prune(gateway::Client& client) {
        constexpr int64_t kDay = 24 * 3600 * 1000;
        if (server_ms - state->pruned_at() < kDay) return;
        const std::string cutoff = store_util::ms_to_iso(server_ms - journal::RETENTION_DAYS * kDay);
        if (journal::prune(*server_collection(client, journal::COLLECTION), org, cutoff)) state->set_pruned_at(server_ms);
    }

    Result<void> body(const gateway::Options& connection) {
        auto client = gateway::connect(connection);
        if (!client) return fail(client.error());
        // One look at the server first: unreachable, the run fails within the time-out
        // instead of waiting it out once for every queue item and collection.
        auto clock = (*client)->server_time_ms();
        if (!clock) return fail(clock.error());
        server_ms = clock->value_or(store_util::now_ms());
        at = store_util::ms_to_iso(server_ms);
        auto loaded = marks::State::load(data_dir, org, server_name);
        state = &loaded;
        prints::keep_notes(dir, org, loaded.folder());
        struct Saved {
            marks::State& state;
            ~Saved() { state.save(); }
        } saved{loaded};
        for (const auto& [name, p] : state->pending()) cut_short.insert(name);
        settle_owed(**client);
        read_marks(**client);
        count_check(**client);
        struct Journaled {
            Run& run;
            gateway::Client& client;
            ~Journaled() { run.journal_the_rest(client); }
        } journaled{*this, **client};
        if (mode == "full" || mode == "queue") queue_step(**client);
        if (mode == "queue") return {};
        auto done = collections_step(**client);
        journal_the_rest(**client);
        prune(**client);
        return done;
    }
};

Result<js::object> for_session(const AppState& app, const SessionState& session, std::string_view mode) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(ctx.error());
    return sync_collections(app, ctx->company_id, mode);
}

bool is_true(const js::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

}  // namespace

std::optional<std::string> last_sync_at() { return get(last_sync_store()); }

js::object sync_progress() {
    auto& p = progress_state();
    std::lock_guard lock(p.mutex);
    if (!p.running) return {{"running", false}};
    return {{"running", true},        {"mode", p.mode},         {"collection", p.collection},
            {"collectionIndex", p.index}, {"collectionCount", p.count}, {"step", p.step},
            {"done", p.done},         {"total", p.total}};
}
std::optional<std::string> last_sync_error() { return get(last_error_store()); }

Result<gateway::Options> connection_options(const js::object& settings, const std::optional<std::string>& override_uri) {
    gateway::Options out;
    if (override_uri && !override_uri->empty()) {
        out.uri = *override_uri;
    } else {
        auto uri = encryption::secrets::decrypt_secret(json::text_or(settings, "mongoUriEncrypted", ""));
        if (!uri) return fail(uri.error());
        if (uri->empty()) return fail("No MongoDB connection string configured");
        out.uri = std::move(*uri);
    }
    out.timeout_ms = json::count_or(settings, "connectionTimeoutMs", 10000);
    auto username = encryption::secrets::decrypt_secret(json::text_or(settings, "mongoUsernameEncrypted", ""));
    if (!username) return fail(username.error());
    auto password = encryption::secrets::decrypt_secret(json::text_or(settings, "mongoPasswordEncrypted", ""));
    if (!password) return fail(password.error());
    out.username = std::move(*username);
    out.password = std::move(*password);
    const auto* ssl = settings.if_contains("sslEnabled");
    out.tls = ssl && ssl->is_bool() && ssl->get_bool();
    return out;
}

Result<js::object> sync_collections(const AppState& app, std::string_view org, std::string_view mode) {
    const auto settings = syncing::settings::get_settings_doc(app, org);
    if (json::text_or(settings, "mode", "local") == "local") return fail("MongoDB sync is disabled in local-only mode");
    auto connection = connection_options(settings, std::nullopt);
    if (!connection) return fail(connection.error());

    Run run;
    run.dir = app.db_dir();
    run.data_dir = app.data_dir;
    run.org = std::string(org);
    run.mode = std::string(mode);
    run.database = json::text_or(settings, "databaseName", db::store::DB_NAME);
    run.prefix = json::text_or(settings, "collectionPrefix", "");
    run.retry_limit = json::count_or(settings, "retryAttempts", 5);
    run.server_name = marks::server_name(connection->uri, run.database, run.prefix);

    bool idle = false;
    if (!SYNC_IN_PROGRESS.compare_exchange_strong(idle, true)) return fail("Sync already in progress");
    Result<void> outcome;
    const auto start = Clock::now();
    {
        RunClaim claim;
        progress_start(run.mode);
        CANCEL_SYNC.store(false);
        outcome = run.body(*connection);
    }
    if (!outcome) {
        put(last_error_store(), outcome.error());
        run.log({{"operation", run.mode},
                 {"collection", "*"},
                 {"status", "failed"},
                 {"durationMs", ms_since(start)},
                 {"error", outcome.error()}});
        run.write_log();
        return fail(outcome.error());
    }
    run.write_log();
    const std::string now = store_util::iso_now();
    put(last_sync_store(), now);
    put(last_error_store(), std::nullopt);
    return js::object{{"pushed", run.pushed},       {"pulled", run.pulled},          {"failed", run.failed},
                      {"conflicts", run.conflicts}, {"durationMs", ms_since(start)}, {"lastSyncAt", now}};
}

Result<js::object> sync_now(const AppState& app, const SessionState& session) {
    return for_session(app, session, "full");
}

Result<js::object> push_to_mongo(const AppState& app, const SessionState& session) {
    return for_session(app, session, "push");
}

Result<js::object> pull_from_mongo(const AppState& app, const SessionState& session) {
    return for_session(app, session, "pull");
}

std::vector<std::string> background_orgs(const js::array& settings) {
    std::vector<std::string> out;
    for (const auto& v : settings) {
        const auto* doc = v.if_object();
        if (!doc) continue;
        const std::string org = json::text_or(*doc, "orgId", "");
        if (org.empty() || json::text_or(*doc, "mode", "local") != "hybrid") continue;
        if (is_true(*doc, "autoSync") && is_true(*doc, "backgroundSync")) out.push_back(org);
    }
    return out;
}

void run_background_sync(const AppState& app) {
    if (SYNC_IN_PROGRESS.load()) return;
    auto settings = db::store::read_collection(app.db_dir(), db::store::DB_NAME, syncing::settings::COLLECTION);
    if (!settings) return;
    for (const auto& org : background_orgs(*settings)) (void)sync_collections(app, org, "full");
}

}  // namespace syncing::engine

