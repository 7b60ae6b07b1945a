// Windows of collections (store.hpp): the documents a rule picks and the figures over every
// document, kept by the store as it saves, and kept beside the collection's image in a file of
// sealed pieces of their own, "<collection file stem>.window":
//   "ZELKWIN1" and the image's head (the same file identity, nonce and tag); then a piece with
//   the window's JSON {"since":text,"count":n,"at":[places],"groups":[[group,[sums]],...]},
//   then the pieces of List::write_image of the picked documents.
// The next process reads the window from that file and follows the log's changes after the
// collection file on it, as opening the collection would follow them on its documents; a
// change it cannot follow (one that replaces or removes a document the window does not hold,
// whose figures it cannot take back) leaves the collection to be opened instead.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "db/collections.hpp"
#include "db/ids.hpp"
#include "db/parallel.hpp"
#include "db/store_internal.hpp"
#include "json/writer.hpp"

namespace db::store {

namespace detail {

namespace {

constexpr std::string_view kMagic = "ZELKWIN1";
constexpr size_t kPieceBytes = size_t{8} << 20;
// Below this many documents a window is worked out on one thread.
constexpr size_t kScanAlone = 100'000;

std::mutex g_rules_lock;
std::map<std::string, WindowRule, std::less<>>& rules() {
    static auto* made = new std::map<std::string, WindowRule, std::less<>>;
    return *made;
}

// The members that say whose a document is, as the group its figures are summed in.
std::string group_of(const json::doc::Value& doc) {
    js::object group;
    if (const auto o = doc.if_object())
        for (std::string_view key : {"orgId", "companyId"})
            if (auto v = o->if_contains(key)) group[key] = v->json();
    return json::to_string(group);
}

void add_figures(Groups& groups, const WindowRule& rule, const json::doc::Value& doc, int sign) {
    if (rule.figures == 0) return;
    std::vector<int64_t> add(rule.figures, 0);
    rule.tally(doc, add);
    if (std::all_of(add.begin(), add.end(), [](int64_t v) { return v == 0; })) return;
    auto& sums = groups[group_of(doc)];
    sums.resize(rule.figures, 0);
    for (size_t i = 0; i < add.size(); ++i) sums[i] += sign * add[i];
}

void insert_place(std::vector<uint32_t>& at, uint32_t p) {
    if (at.empty() || at.back() < p) at.push_back(p);
    else if (auto it = std::lower_bound(at.begin(), at.end(), p); it == at.end() || *it != p) at.insert(it, p);
}

bool holds(const std::vector<uint32_t>& at, uint32_t p) { return std::binary_search(at.begin(), at.end(), p); }

void erase_place(std::vector<uint32_t>& at, uint32_t p) {
    auto it = std::lower_bound(at.begin(), at.end(), p);
    if (it != at.end() && *it == p) it = at.erase(it);
    for (; it != at.end(); ++it) --*it;
}

// The window's piece of its file, and back.
std::string window_text(const WindowState& w) {
    js::array at;
    for (uint32_t p : *w.at) at.push_back(static_cast<uint64_t>(p));
    js::array groups;
    for (const auto& [group, sums] : *w.groups) {
        js::array values;
        for (int64_t v : sums) values.push_back(v);
        groups.push_back(js::array{js::string(group), std::move(values)});
    }
    return json::to_string(js::object{{"since", w.since}, {"count", w.count}, {"at", std::move(at)},
                                      {"groups", std::move(groups)}});
}

std::optional<WindowState> window_of_text(std::string_view text, size_t figures) {
    boost::system::error_code ec;
    const js::value v = js::parse(text, ec);
    const auto* o = v.if_object();
    if (ec || !o) return std::nullopt;
    const auto* since = o->if_contains("since");
    const auto* count = o->if_contains("count");
    const auto* at = o->if_contains("at");
    const auto* groups = o->if_contains("groups");
    if (!since || !since->is_string() || !count || !count->is_number() || !at || !at->is_array() || !groups ||
        !groups->is_array())
        return std::nullopt;
    WindowState w;
    w.since = std::string(since->get_string());
    w.count = count->to_number<uint64_t>();
    auto places = std::make_shared<std::vector<uint32_t>>();
    for (const auto& p : at->get_array()) {
        if (!p.is_number()) return std::nullopt;
        places->push_back(p.to_number<uint32_t>());
    }
    auto sums = std::make_shared<Groups>();
    for (const auto& g : groups->get_array()) {
        const auto* pair = g.if_array();
        if (!pair || pair->size() != 2 || !(*pair)[0].is_string() || !(*pair)[1].is_array() ||
            (*pair)[1].get_array().size() != figures)
            return std::nullopt;
        auto& into = (*sums)[std::string((*pair)[0].get_string())];
        for (const auto& n : (*pair)[1].get_array()) into.push_back(n.to_number<int64_t>());
    }
    w.at = std::move(places);
    w.groups = std::move(sums);
    return w;
}

// The log's records of the collection that apply to the file `id` sealed with `iv`, after its
// fitting mark, as install would find them; the last one's number in `through`. None when the
// log cannot be followed here (the caller opens the collection instead).
std::optional<std::vector<OpsAt>> records_after(LogState& log, const Location& loc, const FileId& id,
                                                std::string_view iv, uint64_t& through) {
    through = 0;
    Pending* pending = pending_of(log, loc.name);
    if (!pending) return std::vector<OpsAt>{};
    Loaded as_read;
    as_read.id = id;
    as_read.envelope = true;
    as_read.iv = std::string(iv);
    const Mark* fitting = nullptr;
    for (const auto& mark : pending->marks)
        if (fits(mark, as_read, log)) fitting = &mark;
    // Logged changes of a file replaced outside the store are set aside when it opens.
    if (!fitting) return pending->ops.empty() ? std::optional<std::vector<OpsAt>>(std::vector<OpsAt>{}) : std::nullopt;
    std::vector<OpsAt> out;
    for (const auto& record : pending->ops)
        if (record.seq > fitting->through) {
            out.push_back(record);
            through = record.seq;
        }
    return out;
}

// A window read from its file, following logged changes.
class Follower {
public:
    Follower(const WindowRule& rule, WindowState state, std::vector<json::doc::Value> docs)
        : rule_(rule), at_(*state.at), docs_(std::move(docs)), groups_(*state.groups), n_(state.count),
          since_(std::move(state.since)), extra_(std::make_shared<json::doc::List>()) {}

    // One record's changes of the collection (as apply_ops reads them); false when one of them
    // cannot be followed.
    bool follow(const js::array& ops) {
        for (const auto& change : ops) {
            const auto* op = change.if_array();
            if (!op || op->empty() || !(*op)[0].is_string()) return false;
            const auto kind = (*op)[0].get_string();
            auto place = [&](const js::value& i) -> std::optional<uint32_t> {
                if (!i.is_number()) return std::nullopt;
                auto p = i.to_number<uint64_t>();
                if (p >= n_) return std::nullopt;
                return static_cast<uint32_t>(p);
            };
            if (kind == "a" && op->size() == 2) {
                put(static_cast<uint32_t>(n_++), add((*op)[1]));
            } else if (kind == "s" && op->size() == 3) {
                auto p = place((*op)[1]);
                if (!p || !take(*p, {})) return false;
                put(*p, add((*op)[2]));
            } else if (kind == "e" && op->size() == 3 && (*op)[2].is_string()) {
                auto p = place((*op)[1]);
                if (!p || !take(*p, (*op)[2].get_string())) return false;
                close_up(*p);
            } else if (kind == "E" && op->size() == 3 && (*op)[1].is_array() && (*op)[2].is_array()) {
                const auto& indices = (*op)[1].get_array();
                const auto& ids = (*op)[2].get_array();
                if (indices.size() != ids.size()) return false;
                std::vector<uint32_t> drop;
                for (size_t k = 0; k < indices.size(); ++k) {
                    auto p = place(indices[k]);
                    if (!p || (!drop.empty() && *p <= drop.back()) || !ids[k].is_string()) return false;
                    drop.push_back(*p);
                }
                for (size_t k = drop.size(); k-- > 0;) {
                    if (!take(drop[k], ids[k].get_string())) return false;
                    close_up(drop[k]);
                }
            } else {
                return false;
            }
        }
        return true;
    }

    ColdWindow done(std::vector<Snapshot> lists) {
        ColdWindow out;
        out.state.since = since_;
        out.state.count = n_;
        out.state.at = std::make_shared<const std::vector<uint32_t>>(std::move(at_));
        out.state.groups = std::make_shared<const Groups>(std::move(groups_));
        out.docs = std::move(docs_);
        lists.push_back(extra_);
        out.lists = std::move(lists);
        return out;
    }

private:
    json::doc::Value add(const js::value& doc) {
        extra_->push_back(doc);
        return extra_->back();
    }
    // The new document at p: picked, or kept aside for a later change of it.
    void put(uint32_t p, json::doc::Value doc) {
        add_figures(groups_, rule_, doc, +1);
        if (rule_.picks(doc, since_)) {
            auto it = std::lower_bound(at_.begin(), at_.end(), p);
            docs_.insert(docs_.begin() + (it - at_.begin()), doc);
            at_.insert(it, p);
        } else {
            aside_.emplace(std::lower_bound(aside_.begin(), aside_.end(), std::make_pair(p, json::doc::Value{}), by_place),
                           p, doc);
        }
    }
    // Takes the document at p out (its figures too); false when the window does not know it.
    bool take(uint32_t p, std::string_view id) {
        json::doc::Value doc;
        if (auto it = std::lower_bound(at_.begin(), at_.end(), p); it != at_.end() && *it == p) {
            const auto k = it - at_.begin();
            doc = docs_[static_cast<size_t>(k)];
            at_.erase(it);
            docs_.erase(docs_.begin() + k);
        } else if (auto a = std::lower_bound(aside_.begin(), aside_.end(), std::make_pair(p, json::doc::Value{}), by_place);
                   a != aside_.end() && a->first == p) {
            doc = a->second;
            aside_.erase(a);
        } else {
            return false;
        }
        if (!id.empty() && id_text(doc) != id) return false;
        add_figures(groups_, rule_, doc, -1);
        return true;
    }
    // The documents after p move up one place.
    void close_up(uint32_t p) {
        --n_;
        for (auto it = std::upper_bound(at_.begin(), at_.end(), p); it != at_.end(); ++it) --*it;
        for (auto& [place, doc] : aside_)
            if (place > p) --place;
    }
    static bool by_place(const std::pair<uint32_t, json::doc::Value>& a, const std::pair<uint32_t, json::doc::Value>& b) {
        return a.first < b.first;
    }

    const WindowRule& rule_;
    std::vector<uint32_t> at_;
    std::vector<json::doc::Value> docs_;
    Groups groups_;
    uint64_t n_;
    std::string since_;
    std::shared_ptr<json::doc::List> extra_;                  // the documents the log holds
    std::vector<std::pair<uint32_t, json::doc::Value>> aside_;  // those of them not picked, by place
};

// The window file of the collection file as it is now (`id`, sealed so), with the log's
// changes followed; none when there is none that stands for it, or it cannot be followed.
// The caller holds the store lock.
std::optional<ColdWindow> open_window_file(const Location& loc, const WindowRule& rule, const FileId& id,
                                           const Sealing& sealing) {
    const std::string images = images_of(loc.dir);
    if (images.empty()) return std::nullopt;
    auto key = crypto::master_key();
    if (!key) return std::nullopt;
    auto pieces = read_pieces(images_path(images, loc, "window"), kMagic, image_head(loc, id, sealing), *key);
    if (!pieces || pieces->size() < 2) return std::nullopt;
    auto state = window_of_text(
        std::string_view(reinterpret_cast<const char*>((*pieces)[0].bytes.get()), (*pieces)[0].size), rule.figures);
    if (!state) return std::nullopt;
    auto last = std::move(pieces->back());
    pieces->pop_back();
    pieces->erase(pieces->begin());
    auto picked = json::doc::List::read_image(
        std::move(*pieces), std::string_view(reinterpret_cast<const char*>(last.bytes.get()), last.size));
    if (!picked || picked->size() != state->at->size()) return std::nullopt;
    auto list = std::make_shared<const json::doc::List>(std::move(*picked));
    std::vector<json::doc::Value> docs;
    docs.reserve(list->size());
    for (size_t k = 0; k < list->size(); ++k) docs.push_back((*list)[k]);
    auto opened = log_for(loc.dir, loc.db);
    if (!opened || (*opened)->closed.contains(loc.file)) return std::nullopt;
    LogState& log = **opened;
    uint64_t through = 0;
    auto records = records_after(log, loc, id, sealing.iv, through);
    if (!records) return std::nullopt;
    Follower follower(rule, std::move(*state), std::move(docs));
    for (const auto& record : *records) {
        auto plain = change_log::read_at(log.fd, record.offset, record.size, *key, loc.db, record.seq);
        if (!plain) return std::nullopt;
        auto parts = record_parts(*plain);
        if (!parts) return std::nullopt;
        for (const auto& part : *parts) {
            if (part_name(part) != loc.name) continue;
            const auto* ops = part.get_object().if_contains("o");
            if (ops && ops->is_array() && !follower.follow(ops->get_array())) return std::nullopt;
        }
    }
    ColdWindow out = follower.done({list});
    out.id = id;
    out.key = *key;
    out.through = through;
    return out;
}

// Of the window's documents (doc_at(k) the k-th), those a later `since` still needs.
std::vector<size_t> still_picked(const WindowState& w, const WindowRule& rule, const std::string& since,
                                 const std::function<json::doc::Value(size_t k)>& doc_at) {
    std::vector<size_t> kept;
    for (size_t k = 0; k < w.at->size(); ++k)
        if (w.since == since || rule.picks(doc_at(k), since)) kept.push_back(k);
    return kept;
}

WindowState narrowed(const WindowState& w, const std::string& since, const std::vector<size_t>& kept) {
    WindowState out = w;
    out.since = since;
    auto at = std::make_shared<std::vector<uint32_t>>();
    at->reserve(kept.size());
    for (size_t k : kept) at->push_back((*w.at)[k]);
    out.at = std::move(at);
    return out;
}

std::shared_ptr<const Window> window_answer(const WindowState& w, std::vector<json::doc::Value> docs,
                                            std::vector<Snapshot> lists) {
    auto out = std::make_shared<Window>();
    out->since = w.since;
    out->docs = std::move(docs);
    out->by_group.assign(w.groups->begin(), w.groups->end());
    out->lists = std::move(lists);
    return out;
}

// Whether the window stands for a `since` at least as early as the rule's now.
bool reaches(const WindowState& w, const std::string& since) { return w.since <= since; }

// The window of the collection file as it is now, read from its window file (once while the
// file and the log stay as they are); null when there is none to read. The lock is held.
std::shared_ptr<const ColdWindow> cold_window(Entry& entry, const Location& loc, const WindowRule& rule) {
    auto id = file_io::current_id(loc.path);
    if (!id || !id->exists || !images_wanted(loc, static_cast<uint64_t>(id->size))) return nullptr;
    auto key = crypto::master_key();
    if (!key) return nullptr;
    int fd = ::open(loc.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto sealing = sealing_of(fd);
    ::close(fd);
    if (!sealing) return nullptr;
    if (entry.cold && entry.cold->id == *id && entry.cold->key == *key) {
        auto opened = log_for(loc.dir, loc.db);
        uint64_t through = 0;
        if (opened && records_after(**opened, loc, *id, sealing->iv, through) && through == entry.cold->through)
            return entry.cold;
    }
    auto cold = open_window_file(loc, rule, *id, *sealing);
    if (!cold) return nullptr;
    entry.cold = std::make_shared<const ColdWindow>(std::move(*cold));
    return entry.cold;
}

}  // namespace

const WindowRule* window_rule(std::string_view name) {
    std::lock_guard lock(g_rules_lock);
    auto found = rules().find(name);
    return found == rules().end() ? nullptr : &found->second;
}

WindowState scan_window(const json::doc::List& docs, const WindowRule& rule, std::string since) {
    const size_t n = docs.size();
    const size_t parts = n < kScanAlone ? 1 : std::min(db::parallel::workers(), n / (kScanAlone / 2));
    std::vector<std::vector<uint32_t>> at(parts);
    std::vector<Groups> groups(parts);
    db::parallel::run(parts, [&](size_t k) {
        for (size_t i = n * k / parts, to = n * (k + 1) / parts; i < to; ++i) {
            const json::doc::Value doc = docs[i];
            if (rule.picks(doc, since)) at[k].push_back(static_cast<uint32_t>(i));
            add_figures(groups[k], rule, doc, +1);
        }
    });
    WindowState out;
    out.since = std::move(since);
    out.count = n;
    auto all = std::make_shared<std::vector<uint32_t>>(std::move(at[0]));
    auto sums = std::make_shared<Groups>(std::move(groups[0]));
    for (size_t k = 1; k < parts; ++k) {
        all->insert(all->end(), at[k].begin(), at[k].end());
        for (auto& [group, values] : groups[k]) {
            auto& into = (*sums)[group];
            into.resize(values.size(), 0);
            for (size_t i = 0; i < values.size(); ++i) into[i] += values[i];
        }
    }
    out.at = std::move(all);
    out.groups = std::move(sums);
    return out;
}

void follow_window(Entry& entry) {
    if (!entry.window) return;
    const WindowRule* rule = window_rule(entry.loc.name);
    const auto& docs = *entry.docs;
    // A document checked out at the last commit and changed since is its own "before": what it
    // added then is not known any more.
    if (!rule || entry.held_at_commit) {
        entry.window.reset();
        entry.held_at_commit = docs.needs_seal();
        return;
    }
    entry.held_at_commit = docs.needs_seal();
    WindowState& w = *entry.window;
    std::vector<uint32_t> at(*w.at);
    Groups groups(*w.groups);
    std::vector<uint32_t> touched;  // places already changed in this commit, ascending
    uint64_t n = w.count;
    const auto& ops = entry.ops;
    std::vector<size_t> erasers;
    for (size_t j = 0; j < ops.size(); ++j)
        if (ops[j].kind == Op::Erase || ops[j].kind == Op::EraseMany) erasers.push_back(j);
    auto erase = [&](uint32_t p, json::doc::List::Slot before) {
        add_figures(groups, *rule, docs.of(before), -1);
        erase_place(at, p);
        erase_place(touched, p);
        --n;
    };
    for (size_t j = 0; j < ops.size(); ++j) {
        const Op& op = ops[j];
        const auto p = static_cast<uint32_t>(op.index);
        if (op.kind == Op::Append || op.kind == Op::Set) {
            const json::doc::Value now = op_content(entry, j, erasers);
            if (op.kind == Op::Append) {
                ++n;
                add_figures(groups, *rule, now, +1);
            } else if (!holds(touched, p)) {
                add_figures(groups, *rule, docs.of(op.before[0]), -1);
                add_figures(groups, *rule, now, +1);
            }
            insert_place(touched, p);
            if (rule->picks(now, w.since)) insert_place(at, p);
            else if (auto it = std::lower_bound(at.begin(), at.end(), p); it != at.end() && *it == p) at.erase(it);
        } else if (op.kind == Op::Erase) {
            erase(p, op.before[0]);
        } else {
            for (size_t k = op.indices.size(); k-- > 0;) erase(static_cast<uint32_t>(op.indices[k]), op.before[k]);
        }
    }
    if (n != docs.size()) {
        entry.window.reset();
        return;
    }
    w.count = n;
    w.at = std::make_shared<const std::vector<uint32_t>>(std::move(at));
    w.groups = std::make_shared<const Groups>(std::move(groups));
}

void write_window_file(const Location& loc, const ImageJob& job) {
    const WindowRule* rule = window_rule(loc.name);
    const std::string images = images_of(loc.dir);
    if (!rule || images.empty()) return;
    const auto& docs = *job.docs;
    WindowState w = scan_window(docs, *rule, rule->since());
    json::doc::List picked;
    for (uint32_t p : *w.at) picked.push_back(docs[p].json());
    const std::string text = window_text(w);
    bool whole = false;
    auto written = write_pieces(images_path(images, loc, "window"), kMagic, image_head(loc, job.id, job.sealing),
                                job.key,
                                [&](const auto& put) { return put(text, false) && picked.write_image(kPieceBytes, put); },
                                whole);
    if (!written)
        std::fprintf(stderr, "[store] keeping the window of %s failed: %s\n", loc.aad.c_str(), written.error().c_str());
}

bool window_file_wanted(const Location& loc, const FileId& id, const Sealing& sealing) {
    const std::string images = images_of(loc.dir);
    return !images.empty() && window_rule(loc.name) &&
           !has_head(images_path(images, loc, "window"), kMagic, image_head(loc, id, sealing));
}

void adopt_cold_window(Entry& entry, const FileId& id, uint64_t through, size_t count) {
    auto cold = std::move(entry.cold);
    entry.window.reset();
    entry.held_at_commit = false;
    if (cold && cold->id == id && cold->through == through && cold->state.count == count && entry.key &&
        *entry.key == cold->key)
        entry.window = cold->state;
}

}  // namespace detail

using namespace detail;

void keep_window(std::string_view collection, WindowRule rule) {
    std::lock_guard lock(g_rules_lock);
    rules().insert_or_assign(std::string(collection), std::move(rule));
}

WindowRule counting_rule() {
    return {[] { return std::string(); }, [](const json::doc::Value&, std::string_view) { return false; }, 1,
            [](const json::doc::Value& doc, std::span<int64_t> add) { add[0] = doc.is_object() ? 1 : 0; }};
}

int64_t Window::figure(std::string_view org, size_t index) const {
    int64_t total = 0;
    for (const auto& [group, sums] : by_group) {
        boost::system::error_code ec;
        const js::value members = js::parse(group, ec);
        if (!ec && index < sums.size() && db::ids::org_id_matches(members, org)) total += sums[index];
    }
    return total;
}

Result<std::shared_ptr<const Window>> read_window(const fs::path& dir, std::string_view db, std::string_view name) {
    if (!collections::is_valid_name(name)) return fail(std::string(INVALID_NAME));
    const WindowRule* rule = window_rule(name);
    if (!rule) return fail("no window is kept of " + std::string(name));
    const std::string since = rule->since();
    auto loc = locate(dir, db, name);
    std::unique_lock lock(DB_WRITE_LOCK);
    Entry& entry = cache()[loc.path];
    // Not open here yet: the window file and the log tell it, when they stand for the file.
    if (entry.depth == 0 && !fresh(entry, loc)) {
        if (auto cold = cold_window(entry, loc, *rule); cold && reaches(cold->state, since)) {
            const auto kept = still_picked(cold->state, *rule, since, [&](size_t k) { return cold->docs[k]; });
            std::vector<json::doc::Value> docs;
            docs.reserve(kept.size());
            for (size_t k : kept) docs.push_back(cold->docs[k]);
            return window_answer(narrowed(cold->state, since, kept), std::move(docs), cold->lists);
        }
        lock.unlock();
        auto opened = acquire(loc, lock);
        if (!opened) return fail(opened.error());
    }
    if (entry.depth > 0 && entry.dirty()) {
        // This thread is changing the collection: its window as it stands, worked out now.
        WindowState w = scan_window(*entry.docs, *rule, since);
        std::vector<json::doc::Value> docs;
        for (uint32_t p : *w.at) docs.push_back((*entry.docs)[p]);
        return window_answer(w, std::move(docs), {entry.docs});
    }
    if (!entry.window && !(t_unit && t_unit->holds(entry))) {
        // Opened without a window: its window file, when that stands for the file as opened.
        auto cold = cold_window(entry, loc, *rule);
        if (cold && cold->state.count == entry.docs->size() && reaches(cold->state, since)) entry.window = cold->state;
        entry.cold.reset();
    }
    if (!entry.window || !reaches(*entry.window, since)) {
        // Worked out once, outside the lock; kept when nothing changed meanwhile.
        const Snapshot docs = entry.docs;
        const uint64_t version = entry.version;
        lock.unlock();
        WindowState w = scan_window(*docs, *rule, since);
        lock.lock();
        if (entry.version == version && entry.docs == docs) entry.window = w;
        else {
            std::vector<json::doc::Value> picked;
            for (uint32_t p : *w.at) picked.push_back((*docs)[p]);
            return window_answer(w, std::move(picked), {docs});
        }
    }
    const Snapshot list = entry.docs;
    if (entry.window->since < since) {
        const WindowState& w = *entry.window;
        entry.window = narrowed(w, since, still_picked(w, *rule, since, [&](size_t k) { return (*list)[(*w.at)[k]]; }));
    }
    std::vector<json::doc::Value> docs;
    docs.reserve(entry.window->at->size());
    for (uint32_t p : *entry.window->at) docs.push_back((*list)[p]);
    return window_answer(*entry.window, std::move(docs), {list});
}

}  // namespace db::store
