#include "backup/service.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <system_error>
#include <vector>

#include "access/rights.hpp"
#include "access/secret_files.hpp"
#include "access/users.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "encryption/secrets.hpp"
#include "json/reader.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "sync/settings.hpp"

namespace backup::service {

namespace js = boost::json;
namespace fs = std::filesystem;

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


js::array incoming_docs(const js::value& v) {
    if (v.is_null()) return {};
    if (const auto* a = v.if_array()) return *a;
    return js::array{v};
}

js::object counts(uint64_t added, uint64_t skipped) { return {{"added", added}, {"skipped", skipped}}; }

// Adds each incoming document whose identity (or, without one, whose text) is not there yet.
js::object merge_into(js::array& docs, const js::array& incoming) {
    std::set<std::string> ids;
    std::set<std::string> texts;
    for (const auto& d : docs) {
        if (auto id = document_identity(d)) ids.insert(std::move(*id));
        else texts.insert(json::to_string(d));
    }
    uint64_t added = 0, skipped = 0;
    for (const auto& d : incoming) {
        bool fresh = false;
        if (auto id = document_identity(d)) fresh = ids.insert(std::move(*id)).second;
        else fresh = texts.insert(json::to_string(d)).second;
        if (fresh) {
            docs.push_back(d);
            ++added;
        } else {
            ++skipped;
        }
    }
    return counts(added, skipped);
}

// The documents a backup value carries in the file of `collection`.
js::array carried(const js::object& files, std::string_view collection) {
    const auto* v = files.if_contains(db::collections::collection_file(collection));
    return v ? incoming_docs(*v) : js::array{};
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

}  // namespace

std::optional<std::string> document_identity(const js::value& document) {
    const auto* o = document.if_object();
    if (!o) return std::nullopt;
    for (auto key : kIdentityKeys) {
        const auto* v = o->if_contains(key);
        if (!v || !v->is_string()) continue;
        auto trimmed = text::trim(std::string_view(v->as_string()));
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

ActionResult export_server_backup(const fs::path& data_root, std::string_view org) {
    js::object files;
    const auto dir = db_dir(data_root);
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        fs::directory_iterator it(dir, ec);
        if (ec) return ActionResult::err(ec.message());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return ActionResult::err(ec.message());
            const auto name = text::utf8_lossy(it->path().filename().native());
            const auto collection = catalogue_collection(name);
            if (!collection) continue;
            js::array mine;
            // Through the store, so that saves still in its change log travel too. A file that
            // does not open (another key, damaged) travels as no documents.
            if (auto docs = db::store::read_shared(dir, db::store::DB_NAME, *collection)) {
                for (const auto& d : **docs) {
                    if (admin::access::owned_by_org(*collection, d, org)) mine.push_back(d.json());
                }
            }
            files[name] = std::move(mine);
        }
        if (ec) return ActionResult::err(ec.message());
    }

    js::value secrets = nullptr;
    if (auto text = auth::files::read_text(secrets_path(data_root)); text && *text) {
        boost::system::error_code perr;
        auto parsed = json::parse(**text, perr);
        if (!perr) secrets = std::move(parsed);
    }
    return ActionResult::ok(js::object{{"dbName", db::store::DB_NAME}, {"files", std::move(files)},
                                       {"secrets", std::move(secrets)}});
}

ActionResult export_backup_with_accounts(const AppState& app, std::string_view org) {
    auto backup = export_server_backup(app.data_dir, org);
    if (!backup.success) return backup;
    auto users = auth::users::load_users(app.secrets_dir());
    if (!users) return ActionResult::err(users.error());
    js::array accounts;
    for (const auto& u : *users) {
        // An account whose organisation cannot be read stays out, as an unreadable file does.
        if (auto in = admin::access::account_in_company(u, app, org); in && *in) accounts.push_back(u.to_file_json());
    }
    auto sealed = encryption::secrets::encrypt_secret(json::to_string(accounts));
    if (!sealed) return ActionResult::err(sealed.error());
    backup.data->as_object()["accounts"] = std::move(*sealed);
    return backup;
}

ActionResult restore_server_backup_merge(const fs::path& data_root, std::string_view org, js::value payload) {
    const auto* in = payload.if_object();
    const js::value* files_value = in ? in->if_contains("files") : nullptr;
    if (!files_value || !files_value->is_object()) return ActionResult::err(std::string(kInvalidPayload));
    const auto& files = files_value->as_object();

    // Every name must be a catalogue file and every document the organisation's, checked
    // before the first write: a restore that would drop a member is refused whole.
    for (const auto& [name, value] : files) {
        const auto collection = catalogue_collection(name);
        if (!collection) return ActionResult::err("Invalid file name in the backup: " + json::to_string(js::string(name)));
        for (const auto& d : incoming_docs(value)) {
            if (!admin::access::owned_by_org(*collection, d, org)) return ActionResult::err(std::string(kForeign));
        }
    }

    std::error_code ec;
    fs::create_directories(db_dir(data_root), ec);
    if (ec) return ActionResult::err(ec.message());

    js::object report_files;
    uint64_t total_added = 0, total_skipped = 0;
    for (const auto& [name, value] : files) {
        const auto collection = catalogue_collection(name);
        // Read, merge and write under the store's lock, through its sealed write.
        auto txn = db::store::CollectionTxn::open(db_dir(data_root), db::store::DB_NAME, *collection);
        if (!txn) return ActionResult::err(txn.error());
        auto c = merge_into(txn->edit(), incoming_docs(value));
        if (auto w = txn->commit(); !w) return ActionResult::err(w.error());
        total_added += c.at("added").as_uint64();
        total_skipped += c.at("skipped").as_uint64();
        report_files[name] = std::move(c);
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
