/*
 * Derives names, role, organisation and module list from one account and gathers them into a JSON
 * object. Metadata texts are read leniently: one that is missing or of another type counts as
 * absent and the next fallback applies. The derived values are then written over a copy of the
 * metadata, so the account itself is not changed.
 */
#include "access/session_user.hpp"

#include "json/text.hpp"

namespace auth::models {

namespace js = boost::json;

namespace {

constexpr std::string_view kOwnerModules[] = {
    "dashboard", "finance", "inventory", "procurement", "hr",            "tasks",
    "crm",       "it",      "helpdesk",  "currency",    "audit",         "admin",
    "reports",   "logs",    "notifications", "payroll", "pos",           "cashier",
};

std::optional<std::string> text_of(const js::value& meta, std::string_view key) {
    if (!meta.is_object()) return std::nullopt;
    const auto* v = meta.get_object().if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

}  // namespace

js::object session_like_user(const OfflineUser& u) {
    const js::value meta = u.metadata ? *u.metadata : js::value(js::object{});

    // A blank first name gives way to the e-mail's part before '@'; without an '@' the whole
    // e-mail is used.
    std::string first = u.firstName && !text::trim(*u.firstName).empty() ? *u.firstName
                                                                          : u.email.substr(0, u.email.find('@'));
    std::string last = u.lastName.value_or("");
    std::string full = text::trim(last).empty() ? first : first + " " + last;

    auto owner_id = text_of(meta, "companyOwnerId");
    std::string role = text_of(meta, "role").value_or("user");
    // Either sign is enough: an account with role "user" whose companyOwnerId is its own id is an
    // owner, and its role is written out as "owner" below.
    bool owner = role == "owner" || (owner_id && *owner_id == u.id);

    std::string company_id;
    // The first source present wins, and an empty string counts as present.
    if (u.companyId) company_id = *u.companyId;
    else if (auto c = text_of(meta, "companyId")) company_id = *c;
    else if (auto p = text_of(meta, "pendingCompanyId")) company_id = *p;
    else company_id = kPlaceholderCompanyId;

    std::string company_name =
        text_of(meta, "companyName").value_or(text_of(meta, "pendingCompanyName").value_or("Company"));

    js::value modules;
    if (owner) {
        js::array a;
        for (auto m : kOwnerModules) a.emplace_back(m);
        modules = std::move(a);
    } else if (const auto* listed = meta.is_object() ? meta.get_object().if_contains("allowedModules") : nullptr) {
        // The stored list is passed on as it is, whatever its type or length; "dashboard" alone
        // applies only when the key is absent.
        modules = *listed;
    } else {
        modules = js::array{"dashboard"};
    }

    std::string image = text_of(meta, "imageUrl").value_or("");

    js::value pub = meta;
    // Metadata that is not an object goes out untouched, without the derived keys.
    if (pub.is_object()) {
        auto& o = pub.get_object();
        o["role"] = owner ? std::string("owner") : role;
        // A stored owner id is kept even when the role says owner; otherwise an owner gets their
        // own id and others an empty text.
        o["companyOwnerId"] = owner_id ? *owner_id : (owner ? u.id : std::string());
        // Only filled in when absent, so a stored false survives.
        if (!o.contains("onCompleteSetup")) o["onCompleteSetup"] = true;
        o["companyId"] = company_id;
        o["companyName"] = company_name;
        o["allowedModules"] = modules;
    }

    js::object out;
    out["id"] = u.id;
    out["firstName"] = first;
    out["lastName"] = last;
    out["fullName"] = full;
    out["imageUrl"] = image;
    out["emailAddresses"] = js::array{js::object{{"emailAddress", u.email}}};
    out["publicMetadata"] = std::move(pub);
    out["privateMetadata"] = js::object{};
    return out;
}

}  // namespace auth::models
