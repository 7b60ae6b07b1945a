#include "backup/service.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <span>
#include <set>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "access/rights.hpp"
#include "access/secret_files.hpp"
#include "access/users.hpp"
#include "bridge/channel.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/ids.hpp"
#include "db/parallel.hpp"
#include "db/store.hpp"
#include "encryption/secrets.hpp"
#include "json/doc.hpp"
#include "json/reader.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "sync/settings.hpp"

namespace backup::service {

namespace js = boost::json;
namespace fs = std::filesystem;
using json::doc::Value;

namespace {

constexpr std::string_view kInvalidPayload = "Invalid server backup payload";
constexpr std::string_view kForeign = "Cannot access another organization";
constexpr std::string_view kHasAccounts =
    "This desktop already has accounts: sign in as the owner and restore the backup from the Backup card";
constexpr std::string_view kNoAccounts =
    "This backup carries no sign-in accounts: make a new backup on the school's first desktop";
constexpr std::string_view kOtherKey =
    "The backup's accounts are sealed under another key: start this desktop with the first desktop's "
    "LOCAL_DB_ENCRYPTION_KEY";
constexpr std::string_view kNoOwner = "The backup carries no account of the school's owner";
constexpr std::string_view kIdentityKeys[] = {"_id",         "id",       "invoiceId", "orderId",
                                              "orderNumber", "poNumber", "clerkId"};

fs::path db_dir(const fs::path& root) { return root / "db" / db::store::DB_NAME; }
fs::path secrets_path(const fs::path& root) { return root / "secrets" / SECRETS_FILE; }

// ---- progress ---------------------------------------------------------------------------------

struct Progress {
    std::mutex mutex;
    int depth = 0;  // the Running objects alive (an adapter's and its service's)
    std::string action, file;
    uint64_t file_index = 0, file_count = 0, total = 0;
    std::atomic<uint64_t> done{0};  // moved on by the threads that write a backup
};

Progress& state() {
    static Progress p;
    return p;
}

void set_files(uint64_t count, uint64_t records) {
    auto& p = state();
    std::lock_guard lock(p.mutex);
    p.file_count = count;
    p.total = records;
}

void set_file(std::string_view name, uint64_t index) {
    auto& p = state();
    std::lock_guard lock(p.mutex);
    p.file = std::string(name);
    p.file_index = index;
}

void add_done(uint64_t records) { state().done += records; }

// ---- files ------------------------------------------------------------------------------------

// The collection whose file this is. Only catalogue files travel: any other name could
// point outside the store or at a file nothing reads.
std::optional<std::string_view> catalogue_collection(std::string_view file_name) {
    if (file_name.size() < 5 || !file_name.ends_with(".json") || file_name.find('/') != std::string_view::npos)
        return std::nullopt;
    for (auto name : db::collections::STORE_COLLECTIONS) {
        if (db::collections::collection_file(name) == file_name) return name;
    }
    return std::nullopt;
}

// A catalogue file of the store directory, with the organisation's documents in it: a file that
// does not open (another key, damaged) travels as no documents.
struct BackupFile {
    std::string name;
    db::store::Snapshot docs;
    std::vector<size_t> mine;  // the positions of the organisation's documents
};

// The store directory's catalogue files in listing order; none when there is no directory.
Result<std::vector<BackupFile>> backup_files(const fs::path& data_root, std::string_view org) {
    std::vector<BackupFile> out;
    const auto dir = db_dir(data_root);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    fs::directory_iterator it(dir, ec);
    if (ec) return fail(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(ec.message());
        auto name = text::utf8_lossy(it->path().filename().native());
        const auto collection = catalogue_collection(name);
        if (!collection) continue;
        BackupFile file{std::move(name), nullptr, {}};
        // Through the store, so that saves still in its change log travel too.
        if (auto docs = db::store::read_shared(dir, db::store::DB_NAME, *collection)) {
            file.docs = std::move(*docs);
            for (size_t i = 0; i < file.docs->size(); ++i)
                if (admin::access::owned_by_org(*collection, (*file.docs)[i], org)) file.mine.push_back(i);
        }
        out.push_back(std::move(file));
    }
    if (ec) return fail(ec.message());
    return out;
}

uint64_t records_in(const std::vector<BackupFile>& files) {
    uint64_t n = 0;
    for (const auto& file : files) n += file.mine.size();
    return n;
}

js::value read_secrets(const fs::path& data_root) {
    if (auto text = auth::files::read_text(secrets_path(data_root)); text && *text) {
        boost::system::error_code perr;
        auto parsed = json::parse(**text, perr);
        if (!perr) return parsed;
    }
    return nullptr;
}

// ---- merging ----------------------------------------------------------------------------------

// The identity (document_identity) as a view into the document's text.
template <class V>
std::optional<std::string_view> identity_of(const V& document) {
    const auto o = document.if_object();
    if (!o) return std::nullopt;
    for (auto key : kIdentityKeys) {
        const auto v = o->if_contains(key);
        if (!v || !v->is_string()) continue;
        auto trimmed = text::trim(std::string_view(v->get_string()));
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

std::span<const js::value> incoming_docs(const js::value& v) {
    if (v.is_null()) return {};
    if (const auto* a = v.if_array()) return {a->data(), a->size()};
    return {&v, 1};
}

js::object counts(uint64_t added, uint64_t skipped) { return {{"added", added}, {"skipped", skipped}}; }

std::string text_of(const js::value& d) { return json::to_string(d); }
std::string text_of(const Value& d) {
    std::string text;
    json::append(text, d);
    return text;
}

// The positions of the incoming documents (Boost.JSON values, or a list read in place) whose
// identity (or, without one, whose text) neither `docs` nor an earlier incoming document has.
// The identities are views into the documents.
template <class Incoming>
std::vector<size_t> fresh_documents(const json::doc::List& docs, const Incoming& incoming) {
    std::unordered_set<std::string_view> ids;
    std::unordered_set<std::string> texts;
    ids.reserve(docs.size() + incoming.size());
    for (const Value d : docs) {
        if (auto id = identity_of(d)) ids.insert(*id);
        else texts.insert(text_of(d));
    }
    std::vector<size_t> fresh;
    for (size_t i = 0; i < incoming.size(); ++i) {
        const auto& d = incoming[i];
        const bool is_new = [&] {
            if (auto id = identity_of(d)) return ids.insert(*id).second;
            return texts.insert(text_of(d)).second;
        }();
        if (is_new) fresh.push_back(i);
    }
    return fresh;
}

// `docs` with the fresh incoming documents after them.
json::doc::List merged(const json::doc::List& docs, std::span<const js::value> incoming,
                       const std::vector<size_t>& fresh) {
    json::doc::List out = docs;
    for (size_t i : fresh) out.push_back(incoming[i]);
    return out;
}

// The same for a list read in place; into an empty collection, the list itself goes, less what
// it repeats (no document is encoded again).
json::doc::List merged(const json::doc::List& docs, json::doc::List& incoming, const std::vector<size_t>& fresh) {
    if (docs.empty()) {
        std::vector<size_t> repeated;
        for (size_t i = 0, f = 0; i < incoming.size(); ++i) {
            if (f < fresh.size() && fresh[f] == i) ++f;
            else repeated.push_back(i);
        }
        if (!repeated.empty()) incoming.erase_many(repeated);
        return std::move(incoming);
    }
    json::doc::List out = docs;
    for (size_t i : fresh) out.push_back(incoming[i].json());
    return out;
}

// Merges one file: what is new is worked out on the collection as it stands, off the store's
// lock; under it (worked out again first, should the collection have changed meanwhile), the
// merged list takes the collection's place and is written whole.
template <class Incoming>
Result<js::object> merge_file(const fs::path& dir, std::string_view collection, Incoming& incoming) {
    auto before = db::store::read_shared(dir, db::store::DB_NAME, collection);
    if (!before) return fail(before.error());
    auto fresh = fresh_documents(**before, incoming);
    auto txn = db::store::CollectionTxn::open(dir, db::store::DB_NAME, collection);
    if (!txn) return fail(txn.error());
    if (&txn->docs() != before->get()) fresh = fresh_documents(txn->docs(), incoming);
    const uint64_t added = fresh.size(), skipped = incoming.size() - fresh.size();
    txn->replace(merged(txn->docs(), incoming, fresh));
    if (auto w = txn->commit(); !w) return fail(w.error());
    return counts(added, skipped);
}

// The documents a backup value carries in the file of `collection`.
js::array carried(const js::object& files, std::string_view collection) {
    const auto* v = files.if_contains(db::collections::collection_file(collection));
    if (!v) return {};
    const auto docs = incoming_docs(*v);
    return js::array(docs.begin(), docs.end());
}

// Whether the account names `org` as its own or as the one it waits to join; none when it
// names no organisation at all.
std::optional<bool> names_org(const OfflineUser& user, std::string_view org) {
    std::optional<std::string> named = user.companyId;
    if (!named) named = user.meta_text("companyId");
    if (!named) named = user.meta_text("pendingCompanyId");
    if (!named) return std::nullopt;
    return *named == org;
}

// Whether the account owns the organisation of `org_doc`, as the access checks decide.
bool owns(const OfflineUser& user, const js::object& org_doc, std::string_view org) {
    if (names_org(user, org) != true) return false;
    if (user.meta_text("role") == "owner" || user.meta_text("companyOwnerId") == user.id) return true;
    const auto* owner = org_doc.if_contains("ownerId");
    return owner && owner->is_string() && owner->get_string() == user.id;
}

// Adds the organisation's settings document unless it has one already. Not a change to
// synchronise: the settings stay on the device.
Result<void> add_settings_unless_there(const AppState& app, js::object doc, std::string_view org) {
    auto txn = store_util::open_collection(app, syncing::settings::COLLECTION);
    if (!txn) return fail(txn.error());
    for (const auto& d : txn->docs()) {
        if (admin::access::owned_by_org(syncing::settings::COLLECTION, d, org)) return {};
    }
    txn->edit().push_back(std::move(doc));
    return txn->commit();
}

// The organisation's sign-in accounts (its members' and those waiting to join it, as the account
// file holds them), sealed under the secrets key.
Result<std::string> sealed_accounts(const AppState& app, std::string_view org) {
    auto users = auth::users::load_users(app.secrets_dir());
    if (!users) return fail(users.error());
    js::array accounts;
    for (const auto& u : *users) {
        // An account whose organisation cannot be read stays out, as an unreadable file does.
        if (auto in = admin::access::account_in_company(u, app, org); in && *in) accounts.push_back(u.to_file_json());
    }
    auto sealed = encryption::secrets::encrypt_secret(json::to_string(accounts));
    if (!sealed) return fail(sealed.error());
    return std::move(*sealed);
}

bool all_owned(std::string_view collection, std::span<const js::value> docs, std::string_view org) {
    return std::all_of(docs.begin(), docs.end(), [&](const js::value& d) { return admin::access::owned_by_org(collection, d, org); });
}

// On several cores for a large list.
bool all_owned(std::string_view collection, const json::doc::List& docs, std::string_view org) {
    const size_t parts = docs.size() < 20'000 ? 1 : db::parallel::workers();
    std::atomic<bool> owned{true};
    db::parallel::run(parts, [&](size_t k) {
        for (size_t i = docs.size() * k / parts, to = docs.size() * (k + 1) / parts; i < to && owned; ++i)
            if (!admin::access::owned_by_org(collection, docs[i], org)) owned = false;
    });
    return owned;
}

// ---- a backup's text read on several cores -------------------------------------------------------

// Whether no number in `v` is out of range (1e400 reads as infinity, which the channel refuses).
template <class V>
bool all_finite(const V& v) {
    if (v.is_double()) return std::isfinite(v.get_double());
    if (v.is_array()) {
        for (const auto& e : v.get_array())
            if (!all_finite(e)) return false;
    } else if (v.is_object()) {
        for (const auto& kv : v.get_object())
            if (!all_finite(kv.value())) return false;
    }
    return true;
}

// Steps over the text of a JSON value without reading it: far enough to find where the members of
// the backup value and of its "files" begin and end. What it passes over is read afterwards.
struct Scanner {
    std::string_view t;
    size_t i = 0;

    static bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // To the next character that is not white space; false at the end of the text.
    bool skip_blanks() {
        while (i < t.size() && blank(t[i])) ++i;
        return i < t.size();
    }
    bool take(char c) {
        if (!skip_blanks() || t[i] != c) return false;
        ++i;
        return true;
    }
    // Past the text that starts at the quote at i.
    bool string() {
        for (++i; i < t.size(); ++i) {
            if (t[i] == '\\') ++i;
            else if (t[i] == '"') {
                ++i;
                return true;
            }
        }
        return false;
    }
    // Past the value that starts at i.
    bool value() {
        if (!skip_blanks()) return false;
        if (t[i] == '"') return string();
        if (t[i] != '{' && t[i] != '[') {
            while (i < t.size() && !blank(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
            return true;
        }
        size_t depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                if (!string()) return false;
                continue;
            }
            ++i;
            if (c == '{' || c == '[') ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) return true;
        }
        return false;
    }
    // The key at i, quotes included.
    std::optional<std::string_view> key() {
        if (!skip_blanks() || t[i] != '"') return std::nullopt;
        const size_t from = i;
        if (!string()) return std::nullopt;
        return t.substr(from, i - from);
    }
};

// The documents of one member of "files", cut into pieces of whole documents: the array's text
// between its brackets, when the member stands on a line of its own, indented, with the array's
// closing bracket on a line as indented and each document's first line one level further in (as
// an indented text has them). None otherwise: the member is then read with the rest.
std::optional<std::vector<std::string_view>> document_pieces(Scanner& s, size_t key_at) {
    constexpr size_t kPiece = size_t{2} << 20;  // text a thread reads at a time
    size_t line = key_at;
    while (line > 0 && s.t[line - 1] == ' ') --line;
    if (line == 0 || s.t[line - 1] != '\n' || !s.skip_blanks() || s.t[s.i] != '[') return std::nullopt;
    const std::string indent(key_at - line, ' ');
    const size_t open = s.i;
    Scanner inside{s.t, open + 1};
    if (!inside.skip_blanks() || s.t[inside.i] == ']') return std::nullopt;  // an empty array
    const size_t close = s.t.find("\n" + indent + "]", open);
    if (close == std::string_view::npos) return std::nullopt;
    // A cut after a document's closing brace and its comma, before the next one's opening brace
    // at its place (a line further in is a value inside a document).
    const std::string between = "},\n" + indent + "  {";
    std::vector<std::string_view> pieces;
    for (size_t from = open + 1;;) {
        const size_t cut = close - from > kPiece ? s.t.substr(0, close).find(between, from + kPiece) : std::string_view::npos;
        if (cut == std::string_view::npos) {
            pieces.push_back(s.t.substr(from, close - from));
            break;
        }
        pieces.push_back(s.t.substr(from, cut + 1 - from));
        from = cut + 2;
    }
    s.i = close + 1 + indent.size();  // on the closing bracket
    return pieces;
}

}  // namespace

std::optional<BackupRead> read_backup_text(std::string_view text) {
    // The text with the insides of the document arrays it cuts left out, read as the channel reads
    // a text; each array's pieces read by a builder of lists on several cores. Whatever the cuts,
    // pieces that each read as whole documents give the values the whole text gives.
    Scanner s{text};
    std::string skeleton;
    size_t copied = 0;
    struct Cut {
        size_t member;  // in "files"
        std::vector<std::string_view> pieces;
    };
    std::vector<Cut> cuts;
    std::set<std::string_view> keys, names;
    if (!s.take('{')) return std::nullopt;
    for (bool first = true;; first = false) {
        if (!s.skip_blanks()) return std::nullopt;
        if (s.t[s.i] == '}' && first) break;
        auto key = s.key();
        // A key spelled with an escape, or twice, is left to the whole reading.
        if (!key || key->find('\\') != std::string_view::npos || !keys.insert(*key).second || !s.take(':'))
            return std::nullopt;
        if (*key == "\"files\"" && s.skip_blanks() && s.t[s.i] == '{') {
            ++s.i;
            for (size_t member = 0;; ++member) {
                if (!s.skip_blanks()) return std::nullopt;
                if (s.t[s.i] == '}' && member == 0) break;
                const size_t key_at = s.i;
                auto name = s.key();
                if (!name || name->find('\\') != std::string_view::npos || !names.insert(*name).second || !s.take(':'))
                    return std::nullopt;
                if (s.skip_blanks() && s.t[s.i] == '[') {
                    const size_t open = s.i;
                    if (auto pieces = document_pieces(s, key_at)) {
                        skeleton.append(text.substr(copied, open + 1 - copied));
                        copied = s.i;
                        cuts.push_back({member, std::move(*pieces)});
                    }
                }
                if (s.t[s.i] != ']' && !s.value()) return std::nullopt;
                if (s.t[s.i] == ']') ++s.i;
                if (!s.skip_blanks()) return std::nullopt;
                if (s.t[s.i] == '}') break;
                if (s.t[s.i] != ',') return std::nullopt;
                ++s.i;
            }
            ++s.i;
        } else if (!s.value()) {
            return std::nullopt;
        }
        if (!s.skip_blanks()) return std::nullopt;
        if (s.t[s.i] == '}') break;
        if (s.t[s.i] != ',') return std::nullopt;
        ++s.i;
    }
    skeleton.append(text.substr(copied));

    // The channel's limit on nesting holds for a document three levels in (the value, "files",
    // the array); an escape of a UTF-16 surrogate, which the channel mends, is left to it.
    constexpr size_t kDocumentDepth = bridge::kMaxArgDepth + 1 - 2;
    std::vector<std::unique_ptr<json::doc::Builder>> builders;
    std::vector<std::pair<size_t, size_t>> pieces;  // (cut, piece)
    for (size_t c = 0; c < cuts.size(); ++c) {
        builders.push_back(std::make_unique<json::doc::Builder>(kDocumentDepth));
        for (size_t k = 0; k < cuts[c].pieces.size(); ++k) pieces.emplace_back(c, k);
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> read{true};
    db::parallel::run(std::min(db::parallel::workers(), pieces.size()), [&](size_t) {
        for (size_t p; read && (p = next++) < pieces.size();) {
            const auto [c, k] = pieces[p];
            const std::string_view piece = cuts[c].pieces[k];
            for (size_t at = piece.find("\\u"); at != std::string_view::npos; at = piece.find("\\u", at + 2))
                if (at + 2 < piece.size() && (piece[at + 2] == 'd' || piece[at + 2] == 'D')) read = false;
            if (read && !builders[c]->add(k, piece)) read = false;
        }
    });
    if (!read) return std::nullopt;
    auto payload = bridge::read_args(std::move(skeleton), "backup_restore_server_text_cmd");
    if (!payload || !all_finite(*payload)) return std::nullopt;
    BackupRead out;
    out.payload = std::move(*payload);
    for (size_t c = 0; c < cuts.size(); ++c) {
        auto list = builders[c]->finish();
        if (!list) return std::nullopt;
        std::atomic<bool> finite{true};
        const size_t n = list->size(), parts = n < 20'000 ? 1 : db::parallel::workers();
        db::parallel::run(parts, [&](size_t k) {
            for (size_t i = n * k / parts, to = n * (k + 1) / parts; i < to && finite; ++i)
                if (!all_finite((*list)[i])) finite = false;
        });
        if (!finite) return std::nullopt;
        if (out.lists.size() <= cuts[c].member) out.lists.resize(cuts[c].member + 1);
        out.lists[cuts[c].member] = std::move(*list);
    }
    return out;
}

namespace {

// The indented text of the backup value (export_server_backup_text) written by several threads,
// each a run of one file's documents at a time.
std::string backup_text(const std::vector<BackupFile>& files, const js::value& secrets, std::string_view accounts) {
    constexpr size_t kRun = 2000;  // documents a thread writes at a time
    constexpr std::string_view kDoc = "\n        ";  // a document's place: four levels in
    struct Run {
        size_t file, from, to;
        std::string text;
    };
    std::vector<Run> runs;
    for (size_t f = 0; f < files.size(); ++f)
        for (size_t from = 0; from < files[f].mine.size(); from += kRun)
            runs.push_back({f, from, std::min(from + kRun, files[f].mine.size()), {}});
    std::atomic<size_t> next{0};
    db::parallel::run(std::min(db::parallel::workers(), runs.size()), [&](size_t) {
        for (size_t r; (r = next++) < runs.size();) {
            Run& run = runs[r];
            const BackupFile& file = files[run.file];
            for (size_t i = run.from; i < run.to; ++i) {
                if (i != 0) run.text.push_back(',');
                run.text.append(kDoc);
                json::append_pretty(run.text, (*file.docs)[file.mine[i]], 4);
            }
            add_done(run.to - run.from);
        }
    });
    // The text in its order: the runs between the pieces around them, put together on several cores.
    std::vector<std::string> parts;
    auto small = [&](std::string text) { parts.push_back(std::move(text)); };
    small("{\n    \"dbName\": ");
    json::append(parts.back(), js::value(db::store::DB_NAME));
    parts.back().append(",\n    \"files\": {");
    size_t r = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        small(f == 0 ? "\n      " : ",\n      ");
        json::append(parts.back(), js::value(files[f].name));
        parts.back().append(": [");
        for (; r < runs.size() && runs[r].file == f; ++r) parts.push_back(std::move(runs[r].text));
        small(files[f].mine.empty() ? "]" : "\n      ]");
    }
    small(files.empty() ? "},\n    \"secrets\": " : "\n    },\n    \"secrets\": ");
    json::append_pretty(parts.back(), secrets, 2);
    parts.back().append(",\n    \"accounts\": ");
    json::append(parts.back(), js::value(js::string(accounts)));
    parts.back().append("\n  }");
    std::vector<size_t> at{0};
    for (const auto& part : parts) at.push_back(at.back() + part.size());
    std::string out;
    out.resize_and_overwrite(at.back(), [&](char* buf, size_t size) {
        std::atomic<size_t> next_part{0};
        db::parallel::run(std::min(db::parallel::workers(), parts.size()), [&](size_t) {
            for (size_t k; (k = next_part++) < parts.size();) {
                std::memcpy(buf + at[k], parts[k].data(), parts[k].size());
                std::string().swap(parts[k]);
            }
        });
        return size;
    });
    return out;
}

}  // namespace

std::optional<std::string> document_identity(const js::value& document) {
    if (auto id = identity_of(document)) return std::string(*id);
    return std::nullopt;
}

ActionResult export_server_backup(const fs::path& data_root, std::string_view org) {
    Running running("backup");
    auto found = backup_files(data_root, org);
    if (!found) return ActionResult::err(found.error());
    set_files(found->size(), records_in(*found));
    js::object files;
    for (const auto& file : *found) {
        js::array mine;
        mine.reserve(file.mine.size());
        for (size_t i : file.mine) mine.push_back((*file.docs)[i].json());
        files[file.name] = std::move(mine);
        add_done(file.mine.size());
    }
    return ActionResult::ok(js::object{{"dbName", db::store::DB_NAME}, {"files", std::move(files)},
                                       {"secrets", read_secrets(data_root)}});
}

ActionResult export_backup_with_accounts(const AppState& app, std::string_view org) {
    auto backup = export_server_backup(app.data_dir, org);
    if (!backup.success) return backup;
    auto sealed = sealed_accounts(app, org);
    if (!sealed) return ActionResult::err(sealed.error());
    backup.data->as_object()["accounts"] = std::move(*sealed);
    return backup;
}

std::optional<std::string> too_large_to_carry(size_t text_bytes) {
    const size_t most = boost::json::string::max_size() / 4 * 3;
    if (text_bytes <= most) return std::nullopt;
    auto mb = [](size_t bytes) { return std::to_string((bytes + 999'999) / 1'000'000); };
    return "The backup is too large to save from this window: its text is " + mb(text_bytes) + " MB, where at most " +
           std::to_string(most / 1'000'000) + " MB can be carried";
}

Result<BackupText> export_server_backup_text(const AppState& app, std::string_view org) {
    Running running("backup");
    auto found = backup_files(app.data_dir, org);
    if (!found) return fail(found.error());
    set_files(found->size(), records_in(*found));
    auto accounts = sealed_accounts(app, org);
    if (!accounts) return fail(accounts.error());
    return BackupText{backup_text(*found, read_secrets(app.data_dir), *accounts), found->size()};
}

namespace {

// The restore of a value, or of one read in pieces (its arrays of documents in `lists`, by their
// place in "files").
ActionResult restore(const fs::path& data_root, std::string_view org, const js::value& payload,
                     std::vector<std::optional<json::doc::List>>& lists) {
    const auto* in = payload.if_object();
    const js::value* files_value = in ? in->if_contains("files") : nullptr;
    if (!files_value || !files_value->is_object()) return ActionResult::err(std::string(kInvalidPayload));
    const auto& files = files_value->as_object();
    auto list_of = [&](size_t k) { return k < lists.size() && lists[k] ? &*lists[k] : nullptr; };

    // Every name must be a catalogue file and every document the organisation's, checked
    // before the first write: a restore that would drop a member is refused whole.
    uint64_t records = 0;
    size_t k = 0;
    for (const auto& [name, value] : files) {
        const auto collection = catalogue_collection(name);
        if (!collection) return ActionResult::err("Invalid file name in the backup: " + json::to_string(js::string(name)));
        const auto* list = list_of(k++);
        if (list ? !all_owned(*collection, *list, org) : !all_owned(*collection, incoming_docs(value), org))
            return ActionResult::err(std::string(kForeign));
        records += list ? list->size() : incoming_docs(value).size();
    }
    set_files(files.size(), records);

    std::error_code ec;
    fs::create_directories(db_dir(data_root), ec);
    if (ec) return ActionResult::err(ec.message());

    js::object report_files;
    uint64_t total_added = 0, total_skipped = 0;
    k = 0;
    for (const auto& [name, value] : files) {
        set_file(name, k + 1);
        auto* list = list_of(k++);
        auto incoming = incoming_docs(value);
        const size_t brought = list ? list->size() : incoming.size();
        auto c = list ? merge_file(db_dir(data_root), *catalogue_collection(name), *list)
                      : merge_file(db_dir(data_root), *catalogue_collection(name), incoming);
        if (!c) return ActionResult::err(c.error());
        // Each file is stored as it is merged, and the store is free between files (for the
        // progress, asked meanwhile).
        if (auto out = db::store::Unit::checkpoint(); !out) return ActionResult::err(out.error());
        add_done(brought);
        total_added += c->at("added").as_uint64();
        total_skipped += c->at("skipped").as_uint64();
        report_files[name] = std::move(*c);
    }

    js::object secrets{{"applied", false}, {"skipped", false}};
    if (const auto* s = in->if_contains("secrets"); s && s->is_object()) {
        const auto target = secrets_path(data_root);
        if (fs::exists(target, ec)) {
            secrets["skipped"] = true;
        } else {
            if (!fs::is_directory(target.parent_path(), ec)) {
                fs::create_directories(target.parent_path(), ec);
                if (ec) return ActionResult::err(ec.message());
                ::chmod(target.parent_path().c_str(), 0700);
            }
            if (auto w = auth::files::write_private(target, json::to_pretty_string(*s)); !w)
                return ActionResult::err(w.error());
            secrets["applied"] = true;
        }
    }
    return ActionResult::ok(js::object{{"files", std::move(report_files)},
                                       {"secrets", std::move(secrets)},
                                       {"totals", counts(total_added, total_skipped)}});
}

}  // namespace

ActionResult restore_server_backup_merge(const fs::path& data_root, std::string_view org, js::value payload) {
    Running running("restore");
    std::vector<std::optional<json::doc::List>> none;
    return restore(data_root, org, payload, none);
}

ActionResult restore_server_backup_merge(const fs::path& data_root, std::string_view org, BackupRead backup) {
    Running running("restore");
    return restore(data_root, org, backup.payload, backup.lists);
}

js::object progress() {
    auto& p = state();
    std::lock_guard lock(p.mutex);
    if (p.depth == 0) return {{"running", false}};
    return {{"running", true},         {"action", p.action},          {"file", p.file},
            {"fileIndex", p.file_index}, {"fileCount", p.file_count}, {"done", p.done.load()},
            {"total", p.total}};
}

Running::Running(std::string_view action) {
    auto& p = state();
    std::lock_guard lock(p.mutex);
    if (p.depth++ > 0) return;
    p.action = std::string(action);
    p.file.clear();
    p.file_index = p.file_count = p.total = 0;
    p.done = 0;
}

Running::~Running() {
    auto& p = state();
    std::lock_guard lock(p.mutex);
    --p.depth;
}

ActionResult start_desktop_from_backup(const AppState& app, const js::value& payload) {
    auto has = auth::users::load_users(app.secrets_dir());
    if (!has) return ActionResult::err(has.error());
    if (!has->empty()) return ActionResult::err(std::string(kHasAccounts));

    const auto* in = payload.if_object();
    const js::value* files_value = in ? in->if_contains("files") : nullptr;
    if (!files_value || !files_value->is_object()) return ActionResult::err(std::string(kInvalidPayload));
    const auto& files = files_value->as_object();
    const auto orgs = carried(files, "orgs");
    if (orgs.size() != 1 || !orgs[0].is_object()) return ActionResult::err(std::string(kInvalidPayload));
    const auto& org_doc = orgs[0].get_object();
    const auto org_id = db::ids::doc_id(org_doc);
    if (!org_id || org_id->empty()) return ActionResult::err(std::string(kInvalidPayload));
    const std::string& org = *org_id;

    const auto* sealed = in->if_contains("accounts");
    if (!sealed || !sealed->is_string()) return ActionResult::err(std::string(kNoAccounts));
    auto opened = encryption::secrets::decrypt_secret(sealed->get_string());
    if (!opened) return ActionResult::err(std::string(kOtherKey));
    boost::system::error_code perr;
    auto listed = json::parse(*opened, perr);
    if (perr || !listed.is_array()) return ActionResult::err(std::string(kInvalidPayload));
    std::vector<OfflineUser> accounts;
    bool owner = false;
    for (const auto& entry : listed.get_array()) {
        auto u = OfflineUser::from_file_json(entry);
        if (!u) return ActionResult::err(std::string(kInvalidPayload));
        if (names_org(*u, org) == false) return ActionResult::err(std::string(kForeign));
        owner = owner || owns(*u, org_doc, org);
        accounts.push_back(std::move(*u));
    }
    if (!owner) return ActionResult::err(std::string(kNoOwner));

    std::optional<js::object> settings;
    for (const auto& d : carried(files, syncing::settings::COLLECTION)) {
        if (d.is_object() && admin::access::owned_by_org(syncing::settings::COLLECTION, d, org)) settings = d.get_object();
    }

    // The account file last: until it is written the desktop has no account, and starts again.
    // The organisation's document is one of its records, synchronised like the rest.
    if (settings) {
        (*settings)["deviceId"] = syncing::settings::device_id();
        (*settings)["updatedAt"] = store_util::iso_now();
        if (auto w = add_settings_unless_there(app, std::move(*settings), org); !w) return ActionResult::err(w.error());
    }
    if (auto w = auth::users::save_users(app.secrets_dir(), accounts); !w) return ActionResult::err(w.error());
    const auto* name = org_doc.if_contains("name");
    return ActionResult::ok(js::object{{"companyId", org},
                                       {"companyName", name && name->is_string() ? name->get_string() : ""},
                                       {"accounts", accounts.size()}});
}

}  // namespace backup::service
