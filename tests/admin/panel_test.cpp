// The administration panel's organisation commands, called the way the page calls them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "access/users.hpp"
#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;
using testing_support::register_member;
using testing_support::register_owner;
using testing_support::TestAccount;

// Calls the panel's commands for loading, editing the organisation and listing or deleting local
// organisations, and compares each answer with the stored collections. Tests register their
// accounts themselves, and register_member leaves the new member signed in, so the owner has to
// sign in again before an owner-only command. Loading is more than a read: it writes the caller's
// member document and, for the owner, creates a missing organisation document. Many checks
// therefore read the collections again after the call, through collection or own_org, and do not
// rely on the answer alone.
class AdminPanel : public testing_support::AppFixture {
protected:
    // Reads the stored document, not an answer. It needs owner_ to be registered, and at("_id")
    // throws on a document without an id that stands before the match, so it does not suit a list
    // with such entries.
    js::object own_org() {
        for (const auto& d : collection("orgs"))
            if (d.at("_id") == js::value(owner_.companyId)) return d.as_object();
        ADD_FAILURE() << "no organisation document";
        return {};
    }
    // An empty `company` means the owner's own organisation. An empty companyId can therefore not
    // be sent through this helper; the refusal test calls the command directly for that.
    js::value update(js::value patch, std::string company = "") {
        return ok("admin_update_org_cmd",
                  js::object{{"companyId", company.empty() ? owner_.companyId : company}, {"patch", patch}});
    }
    // Boost.JSON objects keep insertion order but compare equal whatever the order, so tests that
    // care where a key stands compare this list.
    static std::vector<std::string> keys(const js::object& o) {
        std::vector<std::string> out;
        for (const auto& kv : o) out.emplace_back(kv.key());
        return out;
    }

    // Filled by the tests, not by a SetUp, because several of them first call a command with
    // nobody signed in.
    TestAccount owner_;
};

// ---- loading the panel -------------------------------------------------------------------------

TEST_F(AdminPanel, OwnersPanel) {
    EXPECT_EQ(rejected("admin_load_panel_cmd"), "Not signed in");
    owner_ = register_owner(app_, session_);
    register_member(app_, session_, owner_, "first@school.test");  // approved: its request stays pending here
    ok("auth_register_join", js::object{{"email", "later@school.test"}, {"password", "pw-secret"},
                                        {"companyId", owner_.companyId}, {"companyName", "Test School"},
                                        {"ownerId", owner_.id}, {"firstName", "Lee"}});
    // Registering the accounts above has moved the session away from the owner, and the request
    // list is shown to the owner.
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);

    // Uses call instead of ok so that a failure prints the value the command rejected with.
    auto r = call("admin_load_panel_cmd");
    ASSERT_TRUE(r.resolved) << json::to_string(r.value);
    const auto& panel = r.value.as_object();
    EXPECT_EQ(keys(panel), (std::vector<std::string>{"companyContext", "org", "joinRequests", "members", "isOwner"}));
    EXPECT_EQ(json::to_string(panel.at("companyContext")),
              json::to_string(js::object{{"success", true},
                                         {"companyId", owner_.companyId},
                                         {"companyName", "Test School"},
                                         {"email", owner_.email}}));
    // The panel passes the organisation's document on exactly as it is stored.
    EXPECT_EQ(panel.at("org"), own_org());
    EXPECT_EQ(panel.at("isOwner"), true);
    // Newest request first.
    const auto& requests = panel.at("joinRequests").as_array();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].at("userEmail"), "later@school.test");
    EXPECT_EQ(requests[1].at("userEmail"), "first@school.test");
    // The organisation's members with their display names; the owner keeps the role the
    // registration stored.
    std::vector<std::string> members;
    for (const auto& m : panel.at("members").as_array())
        members.push_back(std::string(m.at("email").as_string()) + "=" + std::string(m.at("fullName").as_string()));
    EXPECT_EQ(members, (std::vector<std::string>{"owner@school.test=owner", "first@school.test=first"}));
    EXPECT_EQ(panel.at("members").at(0).at("role"), "owner");
}

TEST_F(AdminPanel, LoadMergesTheAccountsLinkIntoItsMemberDocument) {
    owner_ = register_owner(app_, session_);
    const auto& org = owner_.companyId;
    // The same metadata goes under two keys to tell them apart later: the load should refresh
    // `metadata` and leave `public_metadata` alone. "stale" marks the value to be refreshed, while
    // "dep" and the module list must survive.
    const js::object meta{{"companyId", "stale"}, {"allowedModules", js::array{"fees"}}, {"dep", "Bursary"}};
    // clerkId and publicMetadata are missing on purpose, so they are the keys that get appended;
    // the old email shows that an existing value is overwritten in place.
    const js::object stored{{"id", owner_.id},        {"firstName", "Ada"},     {"lastName", "Obi"},
                            {"email", "old@x"},       {"orgId", org},           {"role", "owner"},
                            {"metadata", meta},       {"public_metadata", meta}, {"imageUrl", "a.png"}};
    put("users", js::array{stored});
    auto panel = ok("admin_load_panel_cmd");

    auto doc = collection("users").at(0).as_object();
    // Every stored key keeps its place and value but the seven the load sets; a new key is appended.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"id", "firstName", "lastName", "email", "orgId", "role", "metadata",
                                                   "public_metadata", "imageUrl", "clerkId", "publicMetadata"}));
    EXPECT_EQ(doc.at("email"), js::value(owner_.email));
    EXPECT_EQ(doc.at("role"), "owner");
    // `metadata` is merged: companyId is refreshed, companyName is added, and the two unrelated
    // keys stay.
    EXPECT_EQ(doc.at("metadata"), (js::object{{"companyId", org},
                                              {"allowedModules", js::array{"fees"}},
                                              {"dep", "Bursary"},
                                              {"companyName", "Test School"}}));
    EXPECT_EQ(doc.at("public_metadata"), meta);
    // publicMetadata is built from the account's link alone, so the stored module list does not
    // find its way into it.
    EXPECT_EQ(doc.at("publicMetadata"), (js::object{{"companyId", org}, {"companyName", "Test School"}}));
    EXPECT_EQ(panel.at("members").at(0).at("fullName"), "Ada Obi");

    // Without a stored role the member is a "user"; another organisation's document of the
    // account is replaced by exactly the seven keys.
    auto without_role = stored;
    without_role.erase("role");  // the last key takes its place
    auto elsewhere = stored;
    // Moving the document to another organisation is enough for it to be replaced: the names, the
    // picture and the old metadata keys are not carried over.
    elsewhere["orgId"] = "another-org";
    for (const auto& [before, want_keys] : std::vector<std::pair<js::object, std::vector<std::string>>>{
             {without_role, {"id", "firstName", "lastName", "email", "orgId", "imageUrl", "metadata",
                             "public_metadata", "clerkId", "role", "publicMetadata"}},
             {elsewhere, {"id", "clerkId", "email", "orgId", "role", "metadata", "publicMetadata"}}}) {
        put("users", js::array{before});
        ok("admin_load_panel_cmd");
        auto after = collection("users").at(0).as_object();
        EXPECT_EQ(keys(after), want_keys);
        // The second document did have the role "owner", but in another organisation. That role
        // must not follow the account into this one.
        EXPECT_EQ(after.at("role"), "user");
        EXPECT_EQ(after.at("orgId"), js::value(org));
    }
}

TEST_F(AdminPanel, MembersPanelHasNoRequestsAndIsNotTheOwners) {
    owner_ = register_owner(app_, session_);
    // Files a request that is really waiting, so the empty list further down means that requests
    // are withheld from a member, not that there are none.
    ok("auth_register_join", js::object{{"email", "waiting@school.test"}, {"password", "pw-secret"},
                                        {"companyId", owner_.companyId}, {"companyName", "Test School"},
                                        {"ownerId", owner_.id}});
    // The role "admin" is what opens the panel to someone who is not the owner; a plain member is
    // refused, as a later test shows.
    auto member = register_member(app_, session_, owner_, "m@school.test", {"audit"}, "admin");
    auto panel = ok("admin_load_panel_cmd");
    EXPECT_EQ(panel.at("isOwner"), false);
    EXPECT_EQ(panel.at("joinRequests"), js::array{});
    // The owner and this member; the account that is still waiting is not counted.
    EXPECT_EQ(panel.at("members").as_array().size(), 2u);
    EXPECT_EQ(panel.at("companyContext").at("email"), js::value(member.email));
}

TEST_F(AdminPanel, LoadNeverRenamesTheOrganisation) {
    owner_ = register_owner(app_, session_);
    // Gives the document a name and an email that differ from those of the owner's account, so a
    // load that copied the account's values back would be noticed.
    update(js::object{{"name", "Renamed"}, {"email", "office@school.test"}});
    auto panel = ok("admin_load_panel_cmd");
    EXPECT_EQ(panel.at("org").at("name"), "Renamed");
    EXPECT_EQ(panel.at("org").at("email"), "office@school.test");
    // The panel's answer could be right while the stored document was overwritten, so that is
    // checked separately.
    EXPECT_EQ(own_org().at("name"), "Renamed");
    // The member document names the account's company as its metadata has it.
    for (const auto& d : collection("users")) {
        if (d.at("id") == js::value(owner_.id)) {
            EXPECT_EQ(d.at("metadata").at("companyName"), "Test School");
        }
    }
}

TEST_F(AdminPanel, LoadCreatesAMissingDocumentOnlyForTheOwner) {
    owner_ = register_owner(app_, session_);
    register_member(app_, session_, owner_, "m@school.test");
    // Removes the organisation's document while the accounts still point to it, the state in which
    // a load has something to create.
    put("orgs", js::array{});
    // A plain member cannot open the panel, nor read its member list.
    EXPECT_EQ(rejected("admin_load_panel_cmd"), "Only the organisation owner or an administrator can perform this action");
    // The refusal has to come before the creation: a caller who may not open the panel must not
    // leave a new document behind.
    EXPECT_TRUE(collection("orgs").empty());

    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    auto panel = ok("admin_load_panel_cmd");
    const auto& org = panel.at("org").as_object();
    EXPECT_EQ(keys(org), (std::vector<std::string>{"_id", "name", "email", "ownerId", "createdAt"}));
    EXPECT_EQ(org.at("name"), "Test School");
    // With the document gone, the new one takes its name, email and owner from the account that is
    // signed in.
    EXPECT_EQ(org.at("email"), js::value(owner_.email));
    EXPECT_EQ(org.at("ownerId"), js::value(owner_.id));
    EXPECT_EQ(collection("orgs").size(), 1u);
}

TEST_F(AdminPanel, ContextWithoutACompanyNameAndAccountsWithoutACompany) {
    // The account is built by hand because a registration would supply a proper company name, and
    // here it has to be a number.
    OfflineUser u;
    u.id = "offline_1_aaaaaaaaaaaa";
    u.email = "solo@school.test";
    u.passwordHash = "h";
    u.companyId = "org9";
    u.metadata = js::object{{"role", "owner"}, {"companyName", 7}};
    ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), {u}));
    // Starts the session from the account itself, without a password sign-in.
    ASSERT_TRUE(auth::session::start_session(app_.secrets_dir(), session_, u));
    put("orgs", js::array{js::object{{"_id", "org9"}, {"name", "Kept"}}});
    auto panel = ok("admin_load_panel_cmd");
    // A company name that is no string is left out of the context altogether; there is no null and
    // no empty text in its place.
    EXPECT_EQ(json::to_string(panel.at("companyContext")),
              R"({"success":true,"companyId":"org9","email":"solo@school.test"})");
    EXPECT_EQ(panel.at("org").at("name"), "Kept");

    // The session stays open and only the stored account changes. The rejection shows that a load
    // goes by the account as it is stored now, not as it was when the session began.
    u.companyId.reset();
    u.metadata = js::object{{"role", "pending"}};
    ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), {u}));
    // The first load wrote a member document tied to org9. It is cleared so that no link to the
    // organisation is left there either.
    put("users", js::array{});
    EXPECT_EQ(rejected("admin_load_panel_cmd"), "No company linked to this account");
}

TEST_F(AdminPanel, MemberRowsAreEnriched) {
    owner_ = register_owner(app_, session_);
    const auto& org = owner_.companyId;
    // One document for each source of a name: first name with an empty last name, a first name of
    // one space, an address only in emailAddresses, nothing at all, and a member of another
    // organisation who must not appear.
    put("users", js::array{js::object{{"orgId", org}, {"firstName", "Ann"}, {"lastName", ""}, {"email", "ann@x"}},
                           js::object{{"orgId", org}, {"firstName", " "}, {"email", "space@x"}},
                           js::object{{"orgId", org}, {"emailAddresses", js::array{js::object{{"emailAddress", "kim@x"}}}}},
                           js::object{{"orgId", org}},
                           js::object{{"orgId", "elsewhere"}, {"email", "no@x"}}});
    auto panel = ok("admin_load_panel_cmd");
    std::vector<std::string> rows;
    for (const auto& m : panel.at("members").as_array()) {
        const auto* email = m.as_object().if_contains("email");
        // "-" stands for a row without an email key, which keeps it apart from an empty email. A
        // blank first name counts as given: it is trimmed to "" and the email does not replace it.
        rows.push_back(std::string(m.at("fullName").as_string()) + "|" + (email ? std::string(email->as_string()) : "-"));
    }
    // The owner's own member document is appended by the load.
    EXPECT_EQ(rows, (std::vector<std::string>{"Ann|ann@x", "|space@x", "kim|kim@x", "Unknown User|-",
                                              "owner|owner@school.test"}));
}

// ---- the organisation's own document --------------------------------------------------------

TEST_F(AdminPanel, UpdateCopiesOnlyTheEditableKeys) {
    owner_ = register_owner(app_, session_);
    const auto before = own_org();
    // The patch mixes editable keys with four that must be ignored: _id, ownerId, createdAt and
    // the unknown motto. The null address and the numeric taxId show that editable values are
    // stored as they come, without a type check.
    auto r = update(js::object{{"name", "Hill High"},
                               {"_id", "other"},
                               {"ownerId", "someone"},
                               {"createdAt", "then"},
                               {"motto", "ignored"},
                               {"address", nullptr},
                               {"taxId", 42},
                               {"orgSettings", js::object{{"timezone", "UTC"}}},
                               {"themeSettings", js::object{{"darkMode", true}, {"primaryColor", "#123456"}}}});
    ASSERT_EQ(r.at("success"), true) << json::to_string(r);
    const auto& doc = r.at("data").as_object();
    // Existing keys keep their place, and the four new ones follow in the order of the patch.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "name", "email", "ownerId", "createdAt", "address", "taxId",
                                                   "orgSettings", "themeSettings"}));
    EXPECT_EQ(doc.at("name"), "Hill High");
    EXPECT_EQ(doc.at("_id"), before.at("_id"));
    EXPECT_EQ(doc.at("ownerId"), before.at("ownerId"));
    EXPECT_EQ(doc.at("createdAt"), before.at("createdAt"));
    // Null is a value to be stored here; it does not remove the key.
    EXPECT_TRUE(doc.at("address").is_null());
    EXPECT_EQ(doc.at("taxId"), 42);
    EXPECT_EQ(own_org(), doc);

    // Settings objects are replaced whole, never merged.
    r = update(js::object{{"orgSettings", js::object{{"tagline", "Learn"}}}, {"email", "desk@x"}, {"phone", "1"},
                          {"website", "w"}, {"logoUrl", "data:"}, {"notificationSettings", js::object{{"sms", true}}}});
    // The timezone set by the first update is gone, because the new object took the place of the
    // old one.
    EXPECT_EQ(json::to_string(r.at("data").at("orgSettings")), R"({"tagline":"Learn"})");
    EXPECT_EQ(r.at("data").at("email"), "desk@x");
    // Nine keys after the first update, plus phone, website, logoUrl and notificationSettings,
    // make 13; email and orgSettings were there already.
    EXPECT_EQ(keys(own_org()).size(), 13u);
}

TEST_F(AdminPanel, UpdateWithAPatchThatIsNoObjectRewritesUnchanged) {
    owner_ = register_owner(app_, session_);
    const auto before = own_org();
    // Null, an array and a string all count as an empty patch. The array holds an object with a
    // name, which must not be picked out of it.
    for (js::value patch : {js::value(nullptr), js::value(js::array{js::object{{"name", "X"}}}), js::value("X")}) {
        const auto was = inode("orgs");
        auto r = update(patch);
        EXPECT_EQ(json::to_string(r), json::to_string(js::object{{"success", true}, {"data", before}}));
        EXPECT_EQ(own_org(), before);
        // The content is the same before and after, so it cannot show that a write took place. A
        // new inode does: the collection's file was replaced by another one.
        EXPECT_NE(inode("orgs"), was);
    }
}

TEST_F(AdminPanel, UpdateRefusals) {
    const js::object args{{"companyId", "x"}, {"patch", js::object{{"name", "X"}}}};
    EXPECT_EQ(rejected("admin_update_org_cmd", args), "Not signed in");
    auto other = register_owner(app_, session_, "other@school.test", "Other School");
    owner_ = register_owner(app_, session_);
    const auto orgs = collection("orgs");
    // Another organisation, an unknown id and an empty one are refused with the same text, so the
    // answer does not reveal which ids exist.
    for (const std::string& id : {other.companyId, std::string("nope"), std::string()}) {
        EXPECT_EQ(rejected("admin_update_org_cmd", js::object{{"companyId", id}, {"patch", js::object{{"name", "X"}}}}),
                  "Cannot update another organisation");
    }
    EXPECT_EQ(collection("orgs"), orgs);

    // An administrator may open the panel but not edit the organisation, so this refusal needs a
    // member with exactly that role.
    register_member(app_, session_, owner_, "m@school.test", {"finance"}, "admin");
    EXPECT_EQ(rejected("admin_update_org_cmd", js::object{{"companyId", owner_.companyId}, {"patch", js::object{}}}),
              "Only the organisation owner can perform this action");
    EXPECT_EQ(collection("orgs"), orgs);

    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    // orgs[0] belongs to the other school, which registered first. With its own document missing
    // an update fails, whereas a load by the owner would create it.
    put("orgs", js::array{orgs[0]});  // the other organisation's only
    EXPECT_EQ(rejected("admin_update_org_cmd", js::object{{"companyId", owner_.companyId}, {"patch", js::object{}}}),
              "Organization not found");
    // Leaving `patch` out is an argument error, unlike a null patch, which the command accepts.
    // Only the part of the message that names the key is compared.
    EXPECT_NE(rejected("admin_update_org_cmd", js::object{{"companyId", owner_.companyId}}).find("missing required key patch"),
              std::string::npos);
}

// ---- organisation documents on this device ----------------------------------------------------

TEST_F(AdminPanel, LocalCompaniesAreThoseTheOwnerOwns) {
    EXPECT_EQ(rejected("admin_list_local_companies_cmd"), "Not signed in");
    // An organisation of another owner on the same device, which has to stay out of the list.
    register_owner(app_, session_, "other@school.test", "Other School");
    owner_ = register_owner(app_, session_);
    auto second = ok("org_create_cmd", js::object{{"data", js::object{{"name", "Second"}}}}).at("data");
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    auto r = ok("admin_list_local_companies_cmd");
    ASSERT_EQ(r.at("success"), true);
    std::vector<std::string> names;
    for (const auto& d : r.at("data").as_array()) names.emplace_back(d.at("name").as_string());
    EXPECT_EQ(names, (std::vector<std::string>{"Test School", "Second"}));
    // The listed document equals the one org_create_cmd returned, so listing neither adds nor
    // drops a key.
    EXPECT_EQ(r.at("data").at(1), second);

    register_member(app_, session_, owner_, "m@school.test");
    EXPECT_EQ(rejected("admin_list_local_companies_cmd"), "Only the organisation owner can perform this action");
}

TEST_F(AdminPanel, DeleteLocalCompany) {
    auto other = register_owner(app_, session_, "other@school.test", "Other School");
    owner_ = register_owner(app_, session_);
    auto orgs = collection("orgs");
    js::object spare{{"_id", "spare"}, {"name", "Spare"}, {"ownerId", owner_.id}};
    // The same id in its $oid form. A single delete has to remove both documents, although another
    // one stands between them in the list.
    js::object spare_oid{{"_id", js::object{{"$oid", "spare"}}}, {"name", "Spare again"}, {"ownerId", owner_.id}};
    orgs.push_back(spare);
    // A document without an id has to pass through the search without an error and remain in the
    // list.
    orgs.push_back(js::object{{"name", "no id"}, {"ownerId", owner_.id}});
    orgs.push_back(spare_oid);
    put("orgs", orgs);
    // A request that points to the organisation about to be deleted, kept to show that the delete
    // touches the organisations only.
    put("join_requests", js::array{js::object{{"_id", "j"}, {"companyId", "spare"}}});
    const auto bytes = testing_support::read_file(file_of("orgs"));

    // The organisation in use is refused before anything is read, with or without its document.
    const std::string in_use = R"({"success":false,"error":"Cannot delete the company you are currently using"})";
    // These refusals resolve with success false, so they are read with ok, not with rejected.
    EXPECT_EQ(json::to_string(ok("admin_delete_local_company_cmd", js::object{{"companyId", owner_.companyId}})), in_use);
    // Unknown ids and other owners' organisations are not found; nothing is written.
    for (const std::string& id : {std::string("nope"), other.companyId}) {
        EXPECT_EQ(json::to_string(ok("admin_delete_local_company_cmd", js::object{{"companyId", id}})),
                  R"({"success":false,"error":"Company not found"})");
    }
    EXPECT_EQ(testing_support::read_file(file_of("orgs")), bytes);

    // Every document with the id goes, in either id form; the rest keep their order.
    EXPECT_EQ(json::to_string(ok("admin_delete_local_company_cmd", js::object{{"companyId", "spare"}})),
              R"({"success":true,"data":null})");
    std::vector<std::string> left;
    for (const auto& d : collection("orgs")) left.emplace_back(d.at("name").as_string());
    EXPECT_EQ(left, (std::vector<std::string>{"Other School", "Test School", "no id"}));
    EXPECT_EQ(collection("join_requests").size(), 1u);

    // With no documents left a lookup would end in "Company not found". The unchanged answer shows
    // that the organisation in use is recognised from the account first.
    put("orgs", js::array{});
    EXPECT_EQ(json::to_string(ok("admin_delete_local_company_cmd", js::object{{"companyId", owner_.companyId}})), in_use);

    // "spare" is already gone by now, so the member's refusal also shows that ownership is checked
    // before the id is looked up.
    register_member(app_, session_, owner_, "m@school.test");
    EXPECT_EQ(rejected("admin_delete_local_company_cmd", js::object{{"companyId", "spare"}}),
              "Only the organisation owner can perform this action");
}

}  // namespace
