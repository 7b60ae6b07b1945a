/*
 * Converts local accounts between the account file's JSON, the in-memory struct and the two forms
 * meant for display. `from_file_json` reads what `to_file_json` writes, and stops with a message
 * at the first field that is missing or of the wrong type. The password hash is written by
 * `to_file_json` alone; `without_password` and PublicProfile leave it out. PublicProfile is
 * computed from an account and keeps no link to it, so it has to be rebuilt after a change.
 */
#include "access/offline_user.hpp"

#include <limits>

#include "json/text.hpp"

namespace {

namespace js = boost::json;

// An absent value writes no key at all rather than null, which `optional_text` reads back as
// absent.
void put_opt(js::object& o, std::string_view key, const std::optional<std::string>& v) {
    if (v) o[key] = *v;
}

std::string type_name(const js::value& v) {
    switch (v.kind()) {
        case js::kind::null: return "null";
        case js::kind::bool_: return "boolean";
        case js::kind::int64:
        case js::kind::uint64: return "integer";
        case js::kind::double_: return "floating point";
        case js::kind::string: return "string";
        case js::kind::array: return "sequence";
        case js::kind::object: return "map";
    }
    return "value";
}

// An integer under "email" gives: invalid type: integer, expected a string for `email`.
std::string invalid(std::string_view key, const js::value& v, std::string_view expected) {
    return "invalid type: " + type_name(v) + ", expected " + std::string(expected) + " for `" + std::string(key) + "`";
}

// Null counts as a wrong type here, not as missing; an empty string is accepted.
Result<std::string> required_text(const js::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return fail("missing field `" + std::string(key) + "`");
    if (!v->is_string()) return fail(invalid(key, *v, "a string"));
    return std::string(v->get_string());
}

// Missing and null both read as absent.
Result<std::optional<std::string>> optional_text(const js::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return fail(invalid(key, *v, "a string"));
    return std::optional<std::string>(std::string(v->get_string()));
}

// The text before the first "@" (all of it when there is none).
std::string local_part(const std::string& email) { return email.substr(0, email.find('@')); }

}  // namespace

// Fields are copied one by one, so a field added to the struct stays out of the answer until it is
// listed here.
js::object OfflineUser::without_password() const {
    js::object o;
    o["id"] = id;
    put_opt(o, "username", username);
    o["email"] = email;
    put_opt(o, "firstName", firstName);
    put_opt(o, "lastName", lastName);
    put_opt(o, "companyId", companyId);
    if (metadata) o["metadata"] = *metadata;
    o["createdAt"] = createdAt;
    return o;
}

// Keep the keys in step with `from_file_json`: a field written here but not read there is lost
// when the account is loaded and saved again.
js::object OfflineUser::to_file_json() const {
    js::object o;
    o["id"] = id;
    put_opt(o, "username", username);
    o["email"] = email;
    o["passwordHash"] = passwordHash;
    put_opt(o, "firstName", firstName);
    put_opt(o, "lastName", lastName);
    put_opt(o, "companyId", companyId);
    if (metadata) o["metadata"] = *metadata;
    o["createdAt"] = createdAt;
    return o;
}

Result<OfflineUser> OfflineUser::from_file_json(const js::value& v) {
    if (!v.is_object()) return fail(invalid("account", v, "a map"));
    const auto& o = v.get_object();
    OfflineUser u;
    std::string error;
    // Each reader stores the field, or keeps the first error.
    auto take = [&](auto& field, auto reader, std::string_view key) {
        // Once an error is kept, later calls do nothing, so the message names the first bad key in
        // the order of the calls below.
        if (!error.empty()) return;
        auto r = reader(o, key);
        if (r) field = std::move(*r);
        else error = std::move(r.error());
    };
    take(u.id, required_text, "id");
    take(u.username, optional_text, "username");
    take(u.email, required_text, "email");
    take(u.passwordHash, required_text, "passwordHash");
    take(u.firstName, optional_text, "firstName");
    take(u.lastName, optional_text, "lastName");
    take(u.companyId, optional_text, "companyId");
    if (!error.empty()) return fail(std::move(error));
    // Any JSON type but null is stored as it is; `meta_text` checks for an object later, so odd
    // metadata does not stop an account from loading.
    if (const auto* m = o.if_contains("metadata"); m && !m->is_null()) u.metadata = *m;
    const auto* c = o.if_contains("createdAt");
    if (!c) return fail("missing field `createdAt`");
    // Boost.JSON may hold a positive integer as signed or unsigned, so both are taken as long as
    // the value fits in int64. A number held as floating point, such as 1.0, is refused, even when
    // it is whole.
    if (c->is_int64()) {
        u.createdAt = c->get_int64();
    } else if (c->is_uint64() && c->get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        u.createdAt = static_cast<int64_t>(c->get_uint64());
    } else {
        return fail(invalid("createdAt", *c, "i64"));
    }
    return u;
}

// Missing metadata, a missing key and a value that is not text all give nullopt, so callers cannot
// tell these cases apart.
std::optional<std::string> OfflineUser::meta_text(std::string_view key) const {
    if (!metadata || !metadata->is_object()) return std::nullopt;
    const auto* v = metadata->get_object().if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

namespace auth::models {

std::string initials(std::string_view name) {
    std::string firsts;
    int words = 0;
    bool in_word = false;
    // Stops as soon as two words have begun, so "anna maria lee" yields "am" here and "AM" after
    // upper-casing.
    for (size_t i = 0; i < name.size() && words < 2;) {
        char32_t cp;
        size_t n = text::decode_utf8(name, i, cp);
        if (n == 0) n = 1;  // stored names are UTF-8; step over a stray byte
        bool space = text::is_white_space(cp);
        // A character counts only at the step from space to word, so leading and repeated spaces
        // add nothing. The whole UTF-8 sequence of `n` bytes is copied, not just its first byte.
        if (!space && !in_word) {
            firsts.append(name.substr(i, n));
            ++words;
        }
        in_word = !space;
        i += n;
    }
    return text::to_upper(firsts);
}

}  // namespace auth::models

PublicProfile PublicProfile::from_user(const OfflineUser& u) {
    PublicProfile p;
    p.id = u.id;
    p.email = u.email;
    p.username = u.username;
    p.firstName = u.firstName;
    p.lastName = u.lastName;
    p.companyId = u.companyId;
    p.companyName = u.meta_text("companyName");
    // Joining with a space and trimming covers all cases: "Ada" without a last name gives "Ada",
    // and two absent names leave only the space, which trims to empty and selects the fallback
    // below.
    std::string joined = u.firstName.value_or("") + " " + u.lastName.value_or("");
    p.displayName = text::trim_copy(joined);
    if (p.displayName.empty()) p.displayName = u.username ? *u.username : local_part(u.email);
    // Must follow the fallback, since the initials are taken from the final display name,
    // whichever source it came from.
    p.initials = auth::models::initials(p.displayName);
    p.loginIdentifier = u.username ? *u.username : u.email;
    return p;
}

// Boost.JSON finds this overload when `value_from` is given a PublicProfile. Absent optional
// fields leave their keys out.
void tag_invoke(js::value_from_tag, js::value& jv, const PublicProfile& p) {
    js::object o;
    o["id"] = p.id;
    o["email"] = p.email;
    put_opt(o, "username", p.username);
    put_opt(o, "firstName", p.firstName);
    put_opt(o, "lastName", p.lastName);
    put_opt(o, "companyId", p.companyId);
    put_opt(o, "companyName", p.companyName);
    o["displayName"] = p.displayName;
    o["initials"] = p.initials;
    o["loginIdentifier"] = p.loginIdentifier;
    jv = std::move(o);
}
