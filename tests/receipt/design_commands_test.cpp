// The receipt design commands as the cashier and the receipt designer use them.
#include <gtest/gtest.h>

#include "db/collections.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "receipt/service.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace {

namespace js = boost::json;

// Organisation documents are reached two ways here: through the commands with get and update, and
// straight through the store with orgs and put_orgs, so a test can plant a state and check what
// was really saved, not just what was answered.
class ReceiptDesignCommands : public testing_support::AppFixture {
protected:
    // A failed read is recorded with its error and still yields an empty array, so the calling
    // test runs on to its own checks.
    js::array orgs() {
        auto r = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "orgs");
        EXPECT_TRUE(r) << r.error();
        return r.value_or(js::array{});
    }
    void put_orgs(js::array docs) {
        ASSERT_TRUE(db::store::write_collection(app_.db_dir(), db::store::DB_NAME, "orgs", std::move(docs)));
    }
    // The result points into docs, so docs has to outlive it and keep its size. An unknown id
    // marks the test as failed and hands out a shared empty object, which keeps the reference
    // valid.
    js::object& org_of(js::array& docs, std::string_view id) {
        for (auto& d : docs) {
            if (d.at("_id") == js::value(id)) return d.as_object();
        }
        ADD_FAILURE() << "no organisation " << id;
        static js::object none;
        return none;
    }
    js::value get() { return ok("receipt_get_design_for_current_org_cmd"); }
    // ok hands back the whole answer, refusals included: UpdateRefusals reads success:false
    // through this same helper.
    js::value update(js::value settings) {
        return ok("receipt_update_design_for_current_org_cmd", js::object{{"settings", std::move(settings)}});
    }
    // Boost.JSON compares objects without regard to key order, so tests that care about the order
    // compare these lists.
    static std::vector<std::string> keys(const js::value& v) {
        std::vector<std::string> out;
        for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
        return out;
    }
};

TEST_F(ReceiptDesignCommands, ReadWithoutAnOrganisationDocumentAnswersNull) {
    const std::string null_design = R"({"success":true,"data":null})";
    // No one is signed in yet. Reading answers success with null here, where an update is refused
    // with "Not signed in".
    EXPECT_EQ(json::to_string(get()), null_design);
    auto owner = testing_support::register_owner(app_, session_);
    put_orgs({});
    EXPECT_EQ(json::to_string(get()), null_design);
    // A file the store cannot read counts as having no document.
    testing_support::write_file(app_.db_dir() / db::collections::collection_file("orgs"), "garbage");
    EXPECT_EQ(json::to_string(get()), null_design);
}

TEST_F(ReceiptDesignCommands, ReadBuildsTheDefaultsAndTheBrandingOfTheDocument) {
    auto owner = testing_support::register_owner(app_, session_, "owner@hill.test", "Hill School");
    auto answer = get();
    ASSERT_TRUE(answer.at("success").as_bool());
    const auto& data = answer.at("data");
    EXPECT_EQ(keys(data), (std::vector<std::string>{"settings", "branding"}));
    EXPECT_EQ(data.at("settings"), js::value(receipt::service::merge_receipt_design_settings(nullptr)));
    EXPECT_EQ(json::to_string(data.at("branding")),
              R"({"companyName":"Hill School","logoUrl":"/logo.png","tagline":")" +
                  std::string(receipt::service::kDefaultTagline) +
                  R"(","phone":null,"email":"owner@hill.test","address":null,"footerText":"Thank you!"})");

    auto docs = orgs();
    auto& doc = org_of(docs, owner.companyId);
    // A name of blanks counts as missing, so the built-in company name shows. Tagline and phone
    // come trimmed from orgSettings, whose phone wins over the one at the top of the document.
    doc["name"] = "   ";
    doc["phone"] = "+263 top";
    doc["orgSettings"] = js::object{{"tagline", " Learn "}, {"phone", " 077 "}};
    doc["receiptDesignSettings"] = js::object{{"showTax", 0}, {"showEmail", "yes"}};
    put_orgs(docs);
    auto again = get().at("data");
    EXPECT_EQ(again.at("branding").at("companyName"), js::value("Quorin Zelk"));
    EXPECT_EQ(again.at("branding").at("tagline"), js::value("Learn"));
    EXPECT_EQ(again.at("branding").at("phone"), js::value("077"));
    EXPECT_EQ(again.at("branding").at("footerText"), js::value("Thank you!"));
    // Stored switches are passed on as they are: 0 does not become false, nor "yes" true.
    EXPECT_EQ(again.at("settings").at("showTax"), js::value(0));
    EXPECT_EQ(again.at("settings").at("showEmail"), js::value("yes"));
}

TEST_F(ReceiptDesignCommands, UpdateStoresTheSwitchesMergedOverTheDefaults) {
    auto owner = testing_support::register_owner(app_, session_);
    const std::string& org = owner.companyId;
    auto other = js::object{{"_id", "other-org"}, {"name", "Other"}, {"receiptDesignSettings", "untouched"}};
    auto docs = orgs();
    // The foreign document goes first, so an update that took the first document instead of the
    // matching one would change it.
    docs.insert(docs.begin(), other);
    put_orgs(docs);
    const auto before = keys(org_of(docs, org));

    // "extra" is no known switch; the expected value is built without it, so the merge has to drop
    // it.
    auto answer = update(js::object{{"showEmail", true}, {"extra", true}, {"showTax", false}});
    ASSERT_TRUE(answer.at("success").as_bool()) << json::to_string(answer);
    auto expect = receipt::service::merge_receipt_design_settings(js::object{{"showEmail", true}, {"showTax", false}});
    EXPECT_EQ(answer.at("data").at("settings"), js::value(expect));
    EXPECT_EQ(answer.at("data").at("branding").at("companyName"), js::value("Test School"));

    docs = orgs();
    EXPECT_EQ(docs[0], js::value(other));
    auto& stored = org_of(docs, org);
    auto after = before;
    after.push_back("receiptDesignSettings");
    EXPECT_EQ(keys(stored), after);  // appended, nothing else changed, no updatedAt
    EXPECT_EQ(stored.at("receiptDesignSettings"), js::value(expect));
    EXPECT_EQ(get().at("data").at("settings"), js::value(expect));

    // A later update merges over the defaults again, not over what was stored, in place.
    update(js::object{{"showQrCode", false}});
    // Assigning docs anew invalidates the stored reference, hence the fresh org_of calls from here
    // on.
    docs = orgs();
    EXPECT_EQ(keys(org_of(docs, org)), after);
    EXPECT_EQ(org_of(docs, org).at("receiptDesignSettings"),
              js::value(receipt::service::merge_receipt_design_settings(js::object{{"showQrCode", false}})));
    // A null settings argument is accepted and puts the defaults back, while leaving the key out
    // is rejected in UpdateRefusals.
    update(nullptr);
    docs = orgs();
    EXPECT_EQ(org_of(docs, org).at("receiptDesignSettings"),
              js::value(receipt::service::merge_receipt_design_settings(nullptr)));
}

TEST_F(ReceiptDesignCommands, UpdateRefusals) {
    const js::object some{{"showEmail", true}};
    EXPECT_EQ(json::to_string(update(some)), R"({"success":false,"error":"Not signed in"})");
    auto owner = testing_support::register_owner(app_, session_);
    EXPECT_EQ(rejected("receipt_update_design_for_current_org_cmd"),
              "invalid args `settings` for command `receipt_update_design_for_current_org_cmd`: command "
              "receipt_update_design_for_current_org_cmd missing required key settings");

    // Registering the member also moves the session to that member, which is why the owner signs
    // in again below. The role "admin" is not enough for an update.
    testing_support::register_member(app_, session_, owner, "m@x", {"finance"}, "admin");
    const auto before = orgs();
    EXPECT_EQ(json::to_string(update(some)),
              R"({"success":false,"error":"Only the organisation owner can perform this action"})");
    EXPECT_EQ(orgs(), before);
    // Reading stays open to every member.
    EXPECT_TRUE(get().at("data").is_object());

    // The owner's organisation document gone: the owner by role still passes the check.
    testing_support::sign_in(app_, session_, owner.email, owner.password);
    put_orgs({});
    EXPECT_EQ(json::to_string(update(some)), R"({"success":false,"error":"Organization not found"})");
    EXPECT_TRUE(orgs().empty());
}

}  // namespace
