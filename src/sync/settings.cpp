/*
 * Reads, merges and stores an organisation's database settings. A read takes the stored document
 * or builds defaults without saving them; a save merges the given fields over the same starting
 * point inside one transaction and commits once. Both the public read and the answer to a save
 * pass through strip_secrets, while get_settings_doc hands out the sealed keys for code that has
 * to connect. Ownership is checked in require_owner alone, so a caller that needs it runs that
 * first and passes on the id it returns.
 */
#include "sync/settings.hpp"

#include "access/rights.hpp"
#include "db/crypto.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "encryption/secrets.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace syncing::settings {

namespace js = boost::json;

namespace {

// The first document of the organisation, by position.
std::optional<size_t> org_doc_index(const json::doc::List& docs, std::string_view org) {
    for (size_t i = 0; i < docs.size(); ++i) {
        // Anything that is not an object is passed over, which lets callers use get_object() on
        // the returned position unchecked. With matches at 1 and 3 the answer is 1, for reading
        // and saving alike.
        if (docs[i].is_object() && db::ids::org_id_matches(docs[i], org)) return i;
    }
    return std::nullopt;
}

// Stores a secret input: absent leaves the key, empty removes it, a text is sealed.
Result<void> put_secret(js::object& doc, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return {};
    if (value->empty()) {
        doc.erase(key);
        return {};
    }
    // Sealing comes before the assignment, so a failure leaves the key as it was and the plain
    // text never enters the document.
    auto sealed = encryption::secrets::encrypt_secret(*value);
    if (!sealed) return fail(sealed.error());
    doc[key] = *sealed;
    return {};
}

}  // namespace

Result<std::string> require_owner(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org(app, session);
    if (!ctx) return fail(ctx.error());
    auto owner = admin::access::is_company_owner(ctx->user, app, ctx->company_id);
    if (!owner) return fail(owner.error());
    // Only a completed check that answers no becomes kNotOwner; a check that could not be made
    // keeps its own error.
    if (!*owner) return fail(std::string(kNotOwner));
    return std::move(ctx->company_id);
}

std::string device_id() {
    unsigned char bytes[8] = {};
    // Each byte gives two uniformly drawn digits. The system's random source does not fail
    // in practice; if it did, the id would still have its form.
    (void)db::crypto::random_bytes(bytes, sizeof bytes);
    return "dev_" + text::to_hex(bytes);
}

js::object default_settings(std::string_view org) {
    // One clock reading serves both times, so they are equal in new defaults.
    const std::string now = store_util::iso_now();
    js::object d;
    d["orgId"] = org;
    d["mode"] = "local";
    d["databaseName"] = "quorinzelk";
    d["collectionPrefix"] = "";
    d["sslEnabled"] = true;
    // The explicit type makes Boost.JSON hold an unsigned number, the kind a save writes from its
    // input; a plain literal would be held as signed.
    d["connectionTimeoutMs"] = uint64_t{10000};
    d["autoConnect"] = true;
    d["autoSync"] = true;
    d["syncIntervalSeconds"] = uint64_t{300};
    d["retryAttempts"] = uint64_t{5};
    d["syncOnStartup"] = true;
    d["syncOnShutdown"] = false;
    d["syncAfterSave"] = true;
    d["backgroundSync"] = true;
    // Drawn anew on each call: the id becomes lasting only when a document holding it is saved.
    d["deviceId"] = device_id();
    d["updatedAt"] = now;
    d["createdAt"] = now;
    return d;
}

js::object get_settings_doc(const AppState& app, std::string_view org) {
    // An unreadable collection and one without this organisation both end in the defaults, and the
    // result does not tell which it was.
    if (auto snap = store_util::read_shared(app, COLLECTION)) {
        if (auto i = org_doc_index(**snap, org)) return (**snap)[*i].get_object().json();
    }
    return default_settings(org);
}

js::object strip_secrets(js::object doc) {
    std::string uri;
    // The connection string is opened before the keys go, since the flag and the mask both derive
    // from it. If it cannot be decrypted, uri stays empty and hasMongoUri is false although a
    // sealed value is stored.
    if (const auto* sealed = doc.if_contains("mongoUriEncrypted"); sealed && sealed->is_string()) {
        if (auto plain = encryption::secrets::decrypt_secret(sealed->get_string())) uri = std::move(*plain);
    }
    doc.erase("mongoUriEncrypted");
    doc.erase("mongoUsernameEncrypted");
    doc.erase("mongoPasswordEncrypted");
    doc["hasMongoUri"] = !uri.empty();
    if (!uri.empty()) doc["mongoUriMasked"] = encryption::secrets::mask_mongo_uri(uri);
    return doc;
}

js::object get_settings_public(const AppState& app, std::string_view org) {
    return strip_secrets(get_settings_doc(app, org));
}

Result<js::object> save_settings_doc(const AppState& app, std::string_view org, const DatabaseSettingsInput& in) {
    auto txn = store_util::open_collection(app, COLLECTION);
    if (!txn) return fail(txn.error());
    const auto at = org_doc_index(txn->docs(), org);
    // The merge works on a separate object, so an early return below leaves the transaction's
    // documents untouched.
    js::object doc = at ? txn->docs()[*at].get_object().json() : default_settings(org);

    // The test is whether the field was sent, not its value: false, 0 and an empty text are all
    // written. Only the secrets treat an empty text as removal.
    auto put = [&doc](std::string_view key, const auto& field) {
        if (field) doc[key] = *field;
    };
    put("mode", in.mode);
    put("databaseName", in.databaseName);
    put("collectionPrefix", in.collectionPrefix);
    put("sslEnabled", in.sslEnabled);
    put("connectionTimeoutMs", in.connectionTimeoutMs);
    put("autoConnect", in.autoConnect);
    put("autoSync", in.autoSync);
    put("syncIntervalSeconds", in.syncIntervalSeconds);
    put("retryAttempts", in.retryAttempts);
    put("syncOnStartup", in.syncOnStartup);
    put("syncOnShutdown", in.syncOnShutdown);
    put("syncAfterSave", in.syncAfterSave);
    put("backgroundSync", in.backgroundSync);
    if (auto r = put_secret(doc, "mongoUriEncrypted", in.mongoUri); !r) return fail(r.error());
    if (auto r = put_secret(doc, "mongoUsernameEncrypted", in.mongoUsername); !r) return fail(r.error());
    if (auto r = put_secret(doc, "mongoPasswordEncrypted", in.mongoPassword); !r) return fail(r.error());

    if (!doc.contains("deviceId")) doc["deviceId"] = device_id();
    if (!doc.contains("createdAt")) doc["createdAt"] = store_util::iso_now();
    doc["orgId"] = org;
    doc["updatedAt"] = store_util::iso_now();
    // The defaults carry no "_id", so a first save gets one here, while a stored document keeps
    // its own.
    if (!doc.contains("_id")) doc["_id"] = db::ids::make_object_id();

    // Nothing was added or removed since the position was looked up, so it still names the same
    // document.
    if (at)
        txn->set(*at, doc);
    else
        txn->push_back(doc);
    if (auto w = txn->commit(); !w) return fail(w.error());
    return strip_secrets(std::move(doc));
}

}  // namespace syncing::settings
