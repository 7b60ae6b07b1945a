/*
 * Signs people in, registers owners and joiners, and lists or deletes accounts. The accounts under
 * secrets_dir decide who can sign in; the `users` collection holds a mirror of each that
 * sync_user_to_db writes from the account, never the other way round. Registration creates the
 * account first, then the organisation or the join request, then starts the session and writes the
 * mirror, each step running only if the one before it succeeded. The owner's functions use the
 * company from require_owner to decide which accounts they may touch.
 */
#include "auth/service.hpp"

#include "access/password.hpp"
#include "access/rights.hpp"
#include "access/session_user.hpp"
#include "access/users.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace auth::service {

namespace js = boost::json;

namespace {

// Absent text becomes JSON null, so the key is still present in the mirror.
js::value opt_text(const std::optional<std::string>& s) { return s ? js::value(*s) : js::value(nullptr); }

// First and last name joined and trimmed; the e-mail when that leaves nothing.
std::string full_name(const OfflineUser& u) {
    // The joining space makes the trim necessary: a first name "A" alone gives "A ", trimmed to
    // "A", and no names at all give " ", trimmed to nothing, so the e-mail is used.
    auto joined = text::trim_copy(u.firstName.value_or("") + " " + u.lastName.value_or(""));
    return joined.empty() ? u.email : joined;
}

// Builds the complete mirror from the account alone, with the account id under both `id` and
// `clerkId`.
js::object mirror_document(const OfflineUser& u) {
    js::value org = nullptr;
    // The account's own field wins over its metadata, and null is stored when neither names a
    // company. A joiner's `pendingCompanyId` is not consulted, so it does not become `orgId`.
    if (u.companyId) org = *u.companyId;
    else if (auto c = u.meta_text("companyId")) org = *c;
    js::value meta = u.metadata ? *u.metadata : js::value(js::object{});
    js::object d;
    d["id"] = u.id;
    d["clerkId"] = u.id;
    d["email"] = u.email;
    d["firstName"] = opt_text(u.firstName);
    d["lastName"] = opt_text(u.lastName);
    d["fullName"] = full_name(u);
    d["orgId"] = std::move(org);
    // The role lives in the metadata only: register_owner puts "owner" there and register_join
    // "pending"; without one the mirror says "user".
    d["role"] = u.meta_text("role").value_or("user");
    // Copied here and moved on the next line; in the other order this key would receive a
    // moved-from value.
    d["metadata"] = meta;
    d["publicMetadata"] = std::move(meta);
    return d;
}

// Appends to a collection under the store lock, from the read to the write.
Result<void> append_doc(const AppState& app, std::string_view collection, js::object doc) {
    auto txn = store_util::open_collection(app, collection);
    if (!txn) return fail(std::move(txn.error()));
    txn->push_back(std::move(doc));
    return txn->commit();
}

// The id placeholder the pages show for "no organisation" is never stored.
std::string stored_company_id(std::string_view sent) {
    return sent == auth::models::kPlaceholderCompanyId ? std::string() : std::string(sent);
}

}  // namespace

// Gives the page the same account twice: the record without its password, and the form the pages
// use for a session user.
js::object login_response(const OfflineUser& user) {
    js::object o;
    o["user"] = user.without_password();
    o["sessionUser"] = models::session_like_user(user);
    return o;
}

Result<OfflineUser> authenticate(const AppState& app, SessionState& session, std::string_view identifier,
                                 std::string_view password) {
    auto users = users::load_users(app.secrets_dir());
    if (!users) return fail(std::move(users.error()));
    // The pointer leads into `users` and is valid only while that vector stands unchanged, which
    // is why the account is copied before further use.
    const OfflineUser* found = users::find_user_by_identifier(*users, identifier);
    // The null test must come first, as the hash is read through the pointer. An unknown
    // identifier and a wrong password share one message, so the answer does not tell which of them
    // was wrong.
    if (!found || !auth::password::verify_password(password, found->passwordHash)) {
        return fail("Invalid email/username or password");
    }
    OfflineUser user = *found;
    if (auto s = session::start_session(app.secrets_dir(), session, user); !s) return fail(std::move(s.error()));
    // Writing the mirror at every sign-in brings over changes made to the account since the last
    // one.
    if (auto m = sync_user_to_db(app, user); !m) return fail(std::move(m.error()));
    // The first page after sign-in finds the large collections read; the files opened from their
    // images are checked after those reads.
    db::store::preload(app.db_dir(), db::store::DB_NAME, db::store::large_collections(app.db_dir()));
    db::store::check_files(app.db_dir(), db::store::DB_NAME);
    return user;
}

// Inserts or replaces the mirror, matching on the `id` text. A match is replaced whole, not
// merged, so values cleared in the account do not linger in the collection.
Result<void> sync_user_to_db(const AppState& app, const OfflineUser& user) {
    auto txn = store_util::open_collection(app, "users");
    if (!txn) return fail(std::move(txn.error()));
    auto& docs = txn->edit();
    auto doc = mirror_document(user);
    auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) {
        // Guards get_object, which needs an object; anything else in the collection is passed
        // over.
        if (!d.is_object()) return false;
        const auto* id = d.get_object().if_contains("id");
        return id && id->is_string() && id->get_string() == user.id;
    });
    if (it != docs.end()) *it = std::move(doc);
    else docs.push_back(std::move(doc));
    return txn->commit();
}

Result<std::vector<PublicProfile>> list_public_profiles(const AppState& app) {
    auto users = users::load_users(app.secrets_dir());
    if (!users) return fail(std::move(users.error()));
    std::vector<PublicProfile> out;
    out.reserve(users->size());
    for (const auto& u : *users) out.push_back(PublicProfile::from_user(u));
    return out;
}

Result<bool> has_users(const AppState& app) {
    auto users = users::load_users(app.secrets_dir());
    // Accounts that cannot be read are an error, not "no users", so the page cannot take a failed
    // read for a fresh installation.
    if (!users) return fail(std::move(users.error()));
    return !users->empty();
}

Result<OfflineUser> register_owner(const AppState& app, SessionState& session, std::string_view email,
                                   std::string_view password, const std::optional<std::string>& username,
                                   const std::optional<std::string>& first_name,
                                   const std::optional<std::string>& last_name, std::string_view company_name) {
    // A name of blanks only counts as missing, and the trimmed form is what both the metadata and
    // the organisation store.
    const std::string name = text::trim_copy(company_name);
    if (name.empty()) return fail("Company name is required");
    // Name and password are checked before the first write, so refused input leaves no account
    // behind.
    if (auto strong = password::check_new_password(password); !strong) return fail(std::move(strong.error()));
    // Made ahead of the account because the account's metadata and the organisation document must
    // carry the same id.
    const std::string org_id = db::ids::make_object_id();
    // Used twice, since the owner is the new account itself and its id is known only after
    // register_user. The first call leaves `companyOwnerId` null; the second rebuilds the same
    // metadata with the id filled in.
    auto owner_meta = [&](js::value owner_id) {
        return js::value(js::object{{"role", "owner"},
                                    {"companyOwnerId", std::move(owner_id)},
                                    {"onCompleteSetup", true},
                                    {"companyId", org_id},
                                    {"companyName", name}});
    };
    auto created =
        users::register_user(app.secrets_dir(), email, password, username, first_name, last_name, owner_meta(nullptr));
    if (!created) return fail(std::move(created.error()));
    OfflineUserPatch patch;
    // Sets the account's own company field as well, the one mirror_document looks at first.
    patch.companyId = org_id;
    patch.metadata = owner_meta(js::value(created->id));
    // From here on `user` is the record to use; `created` still has the null owner in its
    // metadata.
    auto user = users::update_user(app.secrets_dir(), created->id, patch);
    if (!user) return fail(std::move(user.error()));

    {
        // The enclosing block ends this transaction before sync_user_to_db opens its own on
        // `users`.
        auto txn = store_util::open_collection(app, "orgs");
        if (!txn) return fail(std::move(txn.error()));
        auto& orgs = txn->edit();
        bool taken = std::any_of(orgs.begin(), orgs.end(), [&](const auto& d) {
            return db::ids::doc_id(d) == org_id;
        });
        // An organisation that already has this id is left as it is, and then nothing is
        // committed.
        if (!taken) {
            orgs.push_back(js::object{{"_id", org_id},
                                      {"name", name},
                                      {"email", user->email},
                                      {"ownerId", user->id},
                                      {"createdAt", store_util::iso_now()}});
            if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
        }
    }
    if (auto s = session::start_session(app.secrets_dir(), session, *user); !s) return fail(std::move(s.error()));
    if (auto m = sync_user_to_db(app, *user); !m) return fail(std::move(m.error()));
    return user;
}

// Registers someone who asks to join: the account gets the role "pending", and a separate join
// request records which company and owner were asked. The wanted company sits under
// `pendingCompanyId`, not `companyId`, so the metadata does not yet claim membership.
Result<OfflineUser> register_join(const AppState& app, SessionState& session, std::string_view email,
                                  std::string_view password, const std::optional<std::string>& username,
                                  const std::optional<std::string>& first_name,
                                  const std::optional<std::string>& last_name, std::string_view company_id,
                                  std::string_view company_name, std::string_view owner_id) {
    if (auto strong = password::check_new_password(password); !strong) return fail(std::move(strong.error()));
    // Used for both the metadata and the request, so the two agree; the placeholder becomes empty
    // text in both.
    const std::string org = stored_company_id(company_id);
    js::value meta = js::object{{"role", "pending"},
                                {"onCompleteSetup", false},
                                {"pendingCompanyId", org},
                                {"pendingCompanyName", company_name}};
    auto user = users::register_user(app.secrets_dir(), email, password, username, first_name, last_name,
                                     std::move(meta));
    if (!user) return fail(std::move(user.error()));
    // The same rule as full_name: a joiner without names appears in the request under the e-mail.
    auto user_name = text::trim_copy(user->firstName.value_or("") + " " + user->lastName.value_or(""));
    // Read once so that both time fields describe one moment, `requestedAt` as a number of
    // milliseconds and `createdAt` as ISO text.
    const int64_t now = store_util::now_ms();
    js::object request{{"_id", db::ids::make_object_id()},
                       {"companyId", org},
                       {"userId", user->id},
                       {"userEmail", user->email},
                       {"userName", user_name.empty() ? user->email : user_name},
                       {"companyName", company_name},
                       {"ownerId", owner_id},
                       {"status", "pending"},
                       {"requestedAt", now},
                       // the same moment at whole seconds
                       {"createdAt", store_util::ms_to_iso(now)}};
    // The request is written before the session starts, so a failure here does not leave the
    // person signed in.
    if (auto w = append_doc(app, "join_requests", std::move(request)); !w) return fail(std::move(w.error()));
    if (auto s = session::start_session(app.secrets_dir(), session, *user); !s) return fail(std::move(s.error()));
    if (auto m = sync_user_to_db(app, *user); !m) return fail(std::move(m.error()));
    return user;
}

// Boost.JSON finds this by argument-dependent lookup when it converts a CompanyOption, also inside
// a vector.
void tag_invoke(js::value_from_tag, js::value& jv, const CompanyOption& c) {
    jv = js::object{{"id", c.id}, {"name", c.name}, {"createdByUserId", c.createdByUserId}};
}

Result<std::vector<CompanyOption>> list_companies_for_register(const AppState& app) {
    auto orgs = store_util::read_shared(app, "orgs");
    if (!orgs) return fail(std::move(orgs.error()));
    std::vector<CompanyOption> out;
    // The first star unwraps the Result, the second the shared documents behind it. They are only
    // read here, and the texts are copied into the options, which can then outlive them.
    for (const auto& d : **orgs) {
        auto id = db::ids::doc_id(d);
        // Skips documents without an id. The get_object below relies on an id being found only in
        // objects.
        if (!id) continue;
        const auto& o = d.get_object();
        const auto name = o.if_contains("name");
        // An organisation without a text name is left out, while one without a text owner is
        // listed with an empty `createdByUserId`.
        if (!name || !name->is_string()) continue;
        const auto owner = o.if_contains("ownerId");
        out.push_back(CompanyOption{std::string(*id), std::string(name->get_string()),
                                    owner && owner->is_string() ? std::string(owner->get_string()) : std::string()});
    }
    return out;
}

Result<js::array> list_offline_users(const AppState& app, const SessionState& session) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    auto users = users::load_users(app.secrets_dir());
    if (!users) return fail(std::move(users.error()));
    js::array out;
    for (const auto& u : *users) {
        auto mine = admin::access::account_in_company(u, app, owner->company_id);
        // One account whose company cannot be determined fails the whole list, so a shortened list
        // is never passed off as complete.
        if (!mine) return fail(std::move(mine.error()));
        if (*mine) out.push_back(u.without_password());
    }
    return out;
}

Result<ActionResult> delete_offline_user(const AppState& app, const SessionState& session, std::string_view user_id) {
    auto owner = admin::access::require_owner(app, session);
    if (!owner) return fail(std::move(owner.error()));
    // Answered before any account is loaded, and as an ActionResult error, where the refusals
    // below are errors of the Result.
    if (user_id == owner->user.id) return ActionResult::err("You cannot delete your own account while signed in");
    auto users = users::load_users(app.secrets_dir());
    if (!users) return fail(std::move(users.error()));
    // Accounts of other organisations are not this owner's to see, so not found.
    bool found = false;
    for (const auto& u : *users) {
        // The loop does not stop at a match: every account with this id must belong to the owner's
        // company before the deletion goes ahead.
        if (u.id != user_id) continue;
        auto mine = admin::access::account_in_company(u, app, owner->company_id);
        if (!mine) return fail(std::move(mine.error()));
        if (!*mine) return fail("User not found");
        found = true;
    }
    if (!found) return fail("User not found");
    // delete_user is given the id alone, with no company, so it must stay behind the checks above.
    if (auto d = users::delete_user(app.secrets_dir(), user_id); !d) return fail(std::move(d.error()));
    return ActionResult::ok_nothing();
}

}  // namespace auth::service
