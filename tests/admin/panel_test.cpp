// The administration panel's organisation commands, called the way the page calls them.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

class AdminPanel : public testing_support::AppFixture {
protected:
    js::array collection(std::string_view name) {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, name);
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    void put(std::string_view name, js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, name, std::move(docs)));
    }
    std::filesystem::path file_of(std::string_view name) const {
        return app_.db_dir() / db::collections::collection_file(name);
    }
    ino_t inode(std::string_view name) const {
        struct stat st {};
        EXPECT_EQ(::stat(file_of(name).c_str(), &st), 0);
        return st.st_ino;
    }
    js::object own_org() {
        for (const auto& d : collection("orgs"))
            if (d.at("_id") == js::value(owner_.companyId)) return d.as_object();
        ADD_FAILURE() << "no organisation document";
        return {};
    }
    js::value update(js::value patch, std::string company = "") {
        return ok("admin_update_org_cmd",
                  js::object{{"companyId", company.empty() ? owner_.companyId : company}, {"patch", patch}});
    }
    static std::vector<std::string> keys(const js::object& o) {
        std::vector<std::string> out;
        for (const auto& kv : o) out.emplace_back(kv.key());
        return out;
    }

    TestAccount owner_;
};

// ---- the organisation's own document --------------------------------------------------------

TEST_F(AdminPanel, UpdateCopiesOnlyTheEditableKeys) {
    owner_ = register_owner(app_, session_);
    const auto before = own_org();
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
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "name", "email", "ownerId", "createdAt", "address", "taxId",
                                                   "orgSettings", "themeSettings"}));
    EXPECT_EQ(doc.at("name"), "Hill High");
    EXPECT_EQ(doc.at("_id"), before.at("_id"));
    EXPECT_EQ(doc.at("ownerId"), before.at("ownerId"));
    EXPECT_EQ(doc.at("createdAt"), before.at("createdAt"));
    EXPECT_TRUE(doc.at("address").is_null());
    EXPECT_EQ(doc.at("taxId"), 42);
    EXPECT_EQ(own_org(), doc);

    // Settings objects are replaced whole, never merged.
    r = update(js::object{{"orgSettings", js::object{{"tagline", "Learn"}}}, {"email", "desk@x"}, {"phone", "1"},
                          {"website", "w"}, {"logoUrl", "data:"}, {"notificationSettings", js::object{{"sms", true}}}});
    EXPECT_EQ(json::to_string(r.at("data").at("orgSettings")), R"({"tagline":"Learn"})");
    EXPECT_EQ(r.at("data").at("email"), "desk@x");
    EXPECT_EQ(keys(own_org()).size(), 13u);
}

TEST_F(AdminPanel, UpdateWithAPatchThatIsNoObjectRewritesUnchanged) {
    owner_ = register_owner(app_, session_);
    const auto before = own_org();
    for (js::value patch : {js::value(nullptr), js::value(js::array{js::object{{"name", "X"}}}), js::value("X")}) {
        const auto was = inode("orgs");
        auto r = update(patch);
        EXPECT_EQ(json::to_string(r), json::to_string(js::object{{"success", true}, {"data", before}}));
        EXPECT_EQ(own_org(), before);
        EXPECT_NE(inode("orgs"), was);
    }
}

TEST_F(AdminPanel, UpdateRefusals) {
    const js::object args{{"companyId", "x"}, {"patch", js::object{{"name", "X"}}}};
    EXPECT_EQ(rejected("admin_update_org_cmd", args), "Not signed in");
    auto other = register_owner(app_, session_, "other@school.test", "Other School");
    owner_ = register_owner(app_, session_);
    const auto orgs = collection("orgs");
    for (const std::string& id : {other.companyId, std::string("nope"), std::string()}) {
        EXPECT_EQ(rejected("admin_update_org_cmd", js::object{{"companyId", id}, {"patch", js::object{{"name", "X"}}}}),
                  "Cannot update another organisation");
    }
    EXPECT_EQ(collection("orgs"), orgs);

    register_member(app_, session_, owner_, "m@school.test", {"finance"}, "admin");
    EXPECT_EQ(rejected("admin_update_org_cmd", js::object{{"companyId", owner_.companyId}, {"patch", js::object{}}}),
              "Only the organisation owner can perform this action");
    EXPECT_EQ(collection("orgs"), orgs);

    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    put("orgs", js::array{orgs[0]});  // the other organisation's only
    EXPECT_EQ(rejected("admin_update_org_cmd", js::object{{"companyId", owner_.companyId}, {"patch", js::object{}}}),
              "Organization not found");
    EXPECT_NE(rejected("admin_update_org_cmd", js::object{{"companyId", owner_.companyId}}).find("missing required key patch"),
              std::string::npos);
}

// ---- organisation documents on this device ----------------------------------------------------

TEST_F(AdminPanel, LocalCompaniesAreThoseTheOwnerOwns) {
    EXPECT_EQ(rejected("admin_list_local_companies_cmd"), "Not signed in");
    register_owner(app_, session_, "other@school.test", "Other School");
    owner_ = register_owner(app_, session_);
    auto second = ok("org_create_cmd", js::object{{"data", js::object{{"name", "Second"}}}}).at("data");
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    auto r = ok("admin_list_local_companies_cmd");
    ASSERT_EQ(r.at("success"), true);
    std::vector<std::string> names;
    for (const auto& d : r.at("data").as_array()) names.emplace_back(d.at("name").as_string());
    EXPECT_EQ(names, (std::vector<std::string>{"Test School", "Second"}));
    EXPECT_EQ(r.at("data").at(1), second);

    register_member(app_, session_, owner_, "m@school.test");
    EXPECT_EQ(rejected("admin_list_local_companies_cmd"), "Only the organisation owner can perform this action");
}

TEST_F(AdminPanel, DeleteLocalCompany) {
    auto other = register_owner(app_, session_, "other@school.test", "Other School");
    owner_ = register_owner(app_, session_);
    auto orgs = collection("orgs");
    js::object spare{{"_id", "spare"}, {"name", "Spare"}, {"ownerId", owner_.id}};
    js::object spare_oid{{"_id", js::object{{"$oid", "spare"}}}, {"name", "Spare again"}, {"ownerId", owner_.id}};
    orgs.push_back(spare);
    orgs.push_back(js::object{{"name", "no id"}, {"ownerId", owner_.id}});
    orgs.push_back(spare_oid);
    put("orgs", orgs);
    put("join_requests", js::array{js::object{{"_id", "j"}, {"companyId", "spare"}}});
    const auto bytes = testing_support::read_file(file_of("orgs"));

    // The organisation in use is refused before anything is read, with or without its document.
    const std::string in_use = R"({"success":false,"error":"Cannot delete the company you are currently using"})";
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

    put("orgs", js::array{});
    EXPECT_EQ(json::to_string(ok("admin_delete_local_company_cmd", js::object{{"companyId", owner_.companyId}})), in_use);

    register_member(app_, session_, owner_, "m@school.test");
    EXPECT_EQ(rejected("admin_delete_local_company_cmd", js::object{{"companyId", "spare"}}),
              "Only the organisation owner can perform this action");
}

}  // namespace
