/*
 * Drives the finance settings commands through the fixture and checks both what they answer and
 * what they leave in the store. The read answers a full set of defaults while nothing is saved.
 * The first save writes one row made of those defaults plus what was sent, and later saves merge
 * into that row. Some tests put rows into the store directly, to reach states that saving does not
 * produce.
 */
#include "finance/service.hpp"
#include "finance_fixture.hpp"

namespace finance_tests {
namespace {

class Settings : public FinanceTest {
protected:
    // A null orgId stands for the session's organisation: the answer carries org_ although the
    // caller did not name it.
    value read() { return data("finance_get_finance_settings_cmd", object{{"orgId", nullptr}}); }
    void save(object settings) {
        // The update answers a bare true, not the saved document, so the tests look in the store
        // for the result.
        EXPECT_EQ(data("finance_update_finance_settings_cmd", object{{"orgId", org_}, {"settings", std::move(settings)}}),
                  true);
    }
};

TEST_F(Settings, WithoutASaveTheDefaultsAreAnsweredAndNothingIsStored) {
    auto first = read();
    EXPECT_EQ(json::to_string(first),
              R"({"defaultCurrency":"USD","accountCategories":[)"
              R"({"id":"cash","name":"Cash","slug":"cash","enabled":true,"method":"cash"},)"
              R"({"id":"bank","name":"Bank","slug":"bank","enabled":true,"method":"bank_transfer"},)"
              R"({"id":"other","name":"Other","slug":"other","enabled":true,"method":"cash"}],"paymentTypes":[)"
              R"({"id":"tuition-fees","name":"Tuition Fees","enabled":true},)"
              R"({"id":"transport","name":"Transport","enabled":true},)"
              R"({"id":"uniform-fee","name":"Uniform Fee","enabled":true},)"
              R"({"id":"general-sale","name":"General Sale","enabled":true},)"
              R"({"id":"supplies","name":"Supplies","enabled":true},)"
              R"({"id":"services","name":"Services","enabled":true},)"
              R"({"id":"misc","name":"Miscellaneous","enabled":true}],"orgId":")" +
                  org_ + R"("})");
    // Reading twice shows that the first read did not change the answer, and the empty file that
    // it wrote no row.
    EXPECT_EQ(read(), first);
    EXPECT_TRUE(file("finance_settings").empty());
}

TEST_F(Settings, TheFirstSaveOverlaysTheDefaultsAndLaterSavesMerge) {
    array types{object{{"id", "fee_1"}, {"name", "Boarding Fees"}, {"enabled", true}}};
    // The orgId and _id sent here must lose: the row keeps the session's organisation and gets an
    // _id of its own.
    save(object{{"paymentTypes", types}, {"orgId", kOtherOrg}, {"_id", "mine"}});
    auto stored_settings = stored("finance_settings");
    ASSERT_EQ(stored_settings.size(), 1u);
    auto doc = stored_settings[0];
    // The order counts as well: the keys of the defaults come first, then the organisation, the
    // _id and the two time stamps.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"defaultCurrency", "accountCategories", "paymentTypes", "orgId", "_id",
                                                   "createdAt", "updatedAt"}));
    EXPECT_EQ(doc.at("paymentTypes"), value(types));
    EXPECT_EQ(doc.at("orgId"), value(org_));
    EXPECT_NE(doc.at("_id"), value("mine"));
    EXPECT_EQ(doc.at("accountCategories").as_array().size(), 3u);

    // Later saves keep what was not sent; identity never changes.
    save(object{{"defaultCurrency", "EUR"}, {"reportingCurrency", "EUR"}, {"_id", "other"}, {"createdAt", "x"}});
    auto later = stored("finance_settings").at(0);
    EXPECT_EQ(later.at("defaultCurrency"), "EUR");
    EXPECT_EQ(later.at("reportingCurrency"), "EUR");
    EXPECT_EQ(later.at("paymentTypes"), value(types));
    EXPECT_EQ(later.at("_id"), doc.at("_id"));
    EXPECT_EQ(later.at("createdAt"), doc.at("createdAt"));
    EXPECT_EQ(value(read()), value(later));

    // The reading answers the document as stored, not completed from the defaults.
    auto docs = file("finance_settings");
    docs[0].as_object().erase("accountCategories");
    put("finance_settings", docs);
    EXPECT_FALSE(read().as_object().contains("accountCategories"));
}

TEST_F(Settings, RefusalsAndAStoredRowWithoutAnId) {
    // Settings must be an object; a list, a text and a null get the same refusal.
    for (value bad : {value(array{}), value("x"), value(nullptr)})
        EXPECT_EQ(error("finance_update_finance_settings_cmd", object{{"orgId", nullptr}, {"settings", bad}}),
                  "Invalid finance settings");
    EXPECT_EQ(error("finance_update_finance_settings_cmd", object{{"orgId", kOtherOrg}, {"settings", object{}}}),
              "Cannot access another organization");
    // This row lacks an _id. An update refuses it, even with nothing to change, while a read still
    // answers its fields.
    put("finance_settings", array{object{{"orgId", org_}, {"defaultCurrency", "ZAR"}}});
    EXPECT_EQ(error("finance_update_finance_settings_cmd", object{{"orgId", nullptr}, {"settings", object{}}}),
              "Invalid finance settings row");
    EXPECT_EQ(read().at("defaultCurrency"), "ZAR");
}

}  // namespace
}  // namespace finance_tests
