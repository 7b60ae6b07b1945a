/*
 * Reads and edits the signed-in user's profile, whose fields are spread over the account and a
 * document in the shared `users` collection. read_profile merges the two field by field, and both
 * the full answer and the greeting name are built on it. An edit is checked first, then written to
 * the user document in a transaction, and after a successful commit the names and metadata are
 * patched into the account. The order matters: a refused name or a failed commit returns before
 * the account is changed.
 */
#include "user_profile/service.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "access/session_user.hpp"
#include "access/users.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace user_profile::service {

namespace js = boost::json;

namespace {

// The member `key` of `holder` when the holder is an object and the member a string.
std::optional<std::string> text_of(const js::value* holder, std::string_view key) {
    // Accepting a null holder lets callers chain lookups through a missing document or missing
    // metadata without testing each step. An empty string still counts as a value; blanks are
    // dealt with in kept.
    if (!holder || !holder->is_object()) return std::nullopt;
    const auto* v = holder->get_object().if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

// A template because the documents come in two forms: the ones read from the shared store and the
// Boost objects of an edit.
template <class Doc>
bool text_is(const Doc& o, std::string_view key, std::string_view s) {
    const auto v = o.if_contains(key);
    return v && v->is_string() && v->get_string() == s;
}

// Folds only A to Z, so "ANNA" equals "anna", while letters outside ASCII must match byte for
// byte. The length test comes first because std::equal reads as many characters of `b` as `a` has.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The first given value, trimmed; none when there is none or it is blank.
std::optional<std::string> kept(std::optional<std::string> first, std::optional<std::string> second = std::nullopt,
                                std::optional<std::string> third = std::nullopt) {
    // The choice goes by presence, not by content: a first value of "  " with a second of "Ann"
    // gives none, since the blank first value is chosen and then trimmed away.
    auto& v = first ? first : second ? second : third;
    if (!v) return std::nullopt;
    auto t = text::trim_copy(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

// The user's own document: its clerkId, or else its id, is the account's id.
template <class Docs>
std::optional<size_t> user_document(const Docs& docs, std::string_view id) {
    // Returns the position rather than the element, so one search serves both reading and editing.
    // The first match wins, and entries that are not objects are skipped.
    for (size_t i = 0; i < docs.size(); ++i) {
        const auto o = docs[i].if_object();
        if (o && (text_is(*o, "clerkId", id) || text_is(*o, "id", id))) return i;
    }
    return std::nullopt;
}

// The account's organisation, or the placeholder shown when it has none.
std::string company_for(const OfflineUser& user, const AppState& app) {
    auto c = admin::access::resolve_company_id(user, app);
    return c ? *c : std::string(auth::models::kPlaceholderCompanyId);
}

// Whether another account of the account file goes by `name` as its user name or e-mail.
Result<bool> taken_in_account_file(const AppState& app, const OfflineUser& me, std::string_view name) {
    // An unreadable account file is passed on as an error, so it is not mistaken for a free name.
    auto accounts = auth::users::load_users(app.secrets_dir());
    if (!accounts) return fail(std::move(accounts.error()));
    const std::string wanted = text::to_lower(name);
    return std::any_of(accounts->begin(), accounts->end(), [&](const OfflineUser& u) {
        // The user's own account is skipped; otherwise saving the profile with an unchanged user
        // name would be refused.
        if (u.id == me.id) return false;
        return text::to_lower(u.email) == wanted || (u.username && text::to_lower(*u.username) == wanted);
    });
}

// Each field has its own order of sources. The e-mail prefers the user document, while the names
// and user name prefer the account. The phone comes from the document and then its metadata, and
// the image from the account's metadata and then the document's.
Result<UserProfileData> read_profile(const AppState& app, const SessionState& session) {
    auto user = auth::session::get_current_user(app, session);
    if (!user) return fail("Not signed in");
    const std::string company = company_for(*user, app);
    auto users = store_util::read_shared(app, "users");
    if (!users) return fail(std::move(users.error()));
    const js::value account_meta = user->metadata ? *user->metadata : js::value(js::object{});
    std::optional<js::value> stored;
    // user_document only returns positions of objects, which is what makes get_object below valid.
    // `stored` keeps the JSON alive for the pointers `doc` and `doc_meta`, so it must outlive
    // both.
    if (auto at = user_document(**users, user->id)) stored = (**users)[*at].json();
    const js::value* doc = stored ? &*stored : nullptr;
    const js::value* doc_meta = doc ? doc->get_object().if_contains("metadata") : nullptr;

    UserProfileData p;
    p.id = user->id;
    p.email = text_of(doc, "email").value_or(user->email);
    p.firstName = kept(user->firstName, text_of(doc, "firstName")).value_or("");
    p.lastName = kept(user->lastName, text_of(doc, "lastName")).value_or("");
    p.username = kept(user->username, text_of(doc, "username"), text_of(doc_meta, "username"));
    p.phone = kept(text_of(doc, "phone"), text_of(doc_meta, "phone"));
    p.imageUrl = kept(text_of(&account_meta, "imageUrl"), text_of(doc_meta, "imageUrl"));
    p.role = text_of(&account_meta, "role");
    // The fallback runs only when the account's metadata has no text role; an empty text there is
    // kept.
    if (!p.role) p.role = text_of(doc, "role");
    p.companyId = company;
    p.companyName = text_of(&account_meta, "companyName");
    if (!p.companyName) p.companyName = text_of(doc_meta, "companyName");
    return p;
}

// Leaves the key out when there is no value, instead of writing null.
void put_opt(js::object& o, std::string_view key, const std::optional<std::string>& v) {
    if (v) o[key] = *v;
}

}  // namespace

// Boost.JSON finds this overload through the argument's namespace when js::value_from is given a
// profile, so it has to stay in the same namespace as UserProfileData.
void tag_invoke(js::value_from_tag, js::value& jv, const UserProfileData& p) {
    js::object o;
    o["id"] = p.id;
    o["email"] = p.email;
    o["firstName"] = p.firstName;
    o["lastName"] = p.lastName;
    put_opt(o, "username", p.username);
    put_opt(o, "phone", p.phone);
    put_opt(o, "imageUrl", p.imageUrl);
    put_opt(o, "role", p.role);
    o["companyId"] = p.companyId;
    put_opt(o, "companyName", p.companyName);
    jv = std::move(o);
}

ActionResult get_current_user_profile(const AppState& app, const SessionState& session) {
    return ActionResult::from(read_profile(app, session));
}

ActionResult update_current_user_profile(const AppState& app, const SessionState& session,
                                         const UserProfileInput& input) {
    auto user = auth::session::get_current_user(app, session);
    if (!user) return ActionResult::err("Not signed in");
    const std::string company = company_for(*user, app);
    // company_for answers with a placeholder instead of an error, so a real organisation is
    // recognised by comparing against it.
    const bool has_company = company != auth::models::kPlaceholderCompanyId;

    const std::string first = text::trim_copy(input.firstName);
    const std::string last = text::trim_copy(input.lastName);
    // Only the first name is mandatory; a blank last name is accepted and stored as empty text.
    if (first.empty()) return ActionResult::err("First name is required");
    const auto username = kept(input.username);
    const auto phone = kept(input.phone);
    const auto image = kept(input.imageUrl);

    // Opened before the name test so that the documents searched for a duplicate are those of the
    // same transaction that is then edited.
    auto txn = store_util::open_collection(app, "users");
    if (!txn) return ActionResult::err(std::move(txn.error()));
    if (username) {
        const bool in_documents = std::any_of(txn->docs().begin(), txn->docs().end(), [&](const auto& d) {
            const auto o = d.if_object();
            if (!o) return false;
            const auto u = o->if_contains("username");
            if (!u || !u->is_string() || !equal_ignoring_ascii_case(u->get_string(), *username)) return false;
            // A match on the user's own document is no conflict, whichever of the two id members
            // names the user.
            return !text_is(*o, "clerkId", user->id) && !text_is(*o, "id", user->id);
        });
        if (in_documents) return ActionResult::err("Username is already taken");
        // Sign-in goes by user name or e-mail, so neither may name another account.
        auto in_accounts = taken_in_account_file(app, *user, *username);
        if (!in_accounts) return ActionResult::err(std::move(in_accounts.error()));
        if (*in_accounts) return ActionResult::err("Username is already taken");
    }

    // The outer trim covers an empty last name: "Ann" and "" join to "Ann " and end as "Ann".
    const std::string full_name = text::trim_copy(first + " " + last);
    // The role comes from the account's metadata and not from the input, so a profile edit cannot
    // change it.
    const std::string role = user->meta_text("role").value_or("user");
    const auto company_name = user->meta_text("companyName");

    // Starts from the account's current metadata so that keys this edit does not know survive. The
    // same value later goes into both the document and the account. Metadata that is not an object
    // passes through unchanged.
    js::value meta = user->metadata ? *user->metadata : js::value(js::object{});
    if (auto* m = meta.if_object()) {
        if (phone) (*m)["phone"] = *phone;
        if (image) (*m)["imageUrl"] = *image;
        if (username) (*m)["username"] = *username;
    }

    const std::string now = store_util::iso_now();
    auto& docs = txn->edit();
    if (auto at = user_document(docs, user->id)) {
        auto& d = docs[*at].as_object();
        d["clerkId"] = user->id;
        d["id"] = user->id;
        d["email"] = user->email;
        d["firstName"] = first;
        d["lastName"] = last;
        d["fullName"] = full_name;
        // A user name or phone that was left out or blank keeps its stored value, whereas a new
        // document below gets an explicit null for it.
        if (username) d["username"] = *username;
        if (phone) d["phone"] = *phone;
        d["role"] = role;
        d["metadata"] = meta;
        // The placeholder is for display only and never stored.
        if (has_company) d["orgId"] = company;
        d["updatedAt"] = now;
    } else {
        js::object d{{"_id", db::ids::make_object_id()},
                     {"clerkId", user->id},
                     {"id", user->id},
                     {"email", user->email},
                     {"firstName", first},
                     {"lastName", last},
                     {"fullName", full_name},
                     {"username", username ? js::value(*username) : js::value(nullptr)},
                     {"phone", phone ? js::value(*phone) : js::value(nullptr)},
                     {"role", role},
                     {"metadata", meta}};
        if (has_company) d["orgId"] = company;
        d["createdAt"] = now;
        d["updatedAt"] = now;
        docs.push_back(std::move(d));
    }
    // Nothing after this point runs when the commit fails, so the account is patched only once the
    // document is stored.
    if (auto w = txn->commit(); !w) return ActionResult::err(std::move(w.error()));

    OfflineUserPatch change;
    change.username = username;
    change.firstName = first;
    change.lastName = last;
    change.metadata = std::move(meta);
    if (auto u = auth::users::update_user(app.secrets_dir(), user->id, change); !u)
        return ActionResult::err(std::move(u.error()));

    // The answer is assembled from this edit's own values and not by calling read_profile again.
    UserProfileData p;
    p.id = user->id;
    p.email = user->email;
    p.firstName = first;
    p.lastName = last;
    p.username = username;
    p.phone = phone;
    p.imageUrl = image;
    p.role = role;
    p.companyId = company;
    p.companyName = company_name;
    return ActionResult::ok(js::value_from(p));
}

std::string get_profile_display_name(const AppState& app, const SessionState& session) {
    auto p = read_profile(app, session);
    if (!p) return "User";
    // Trimming removes the joining space when either name is empty, and leaves nothing when both
    // are, which opens the way to the fallbacks.
    auto joined = text::trim_copy(p->firstName + " " + p->lastName);
    if (!joined.empty()) return joined;
    if (p->username && !text::trim(*p->username).empty()) return *p->username;
    // Without an "@", find yields npos and substr returns the whole e-mail.
    return p->email.substr(0, p->email.find('@'));
}

}  // namespace user_profile::service
