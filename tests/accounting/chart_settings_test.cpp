/*
 * Exercises the chart of accounts and the settings document that an organisation's ledger rests
 * on. Both are created on first use by either reading command, each one just when the organisation
 * has none of it, and later readings return the stored documents. Updates merge a patch into the
 * settings document, so they need one to exist. Most tests therefore read first, act through the
 * command, and then look at the stored documents rather than trust the answer. Refused calls are
 * followed by a check that nothing was seeded or changed.
 */
#include <regex>

#include "accounting/service.hpp"
#include "ledger_fixture.hpp"

namespace ledger_tests {
namespace {

// Used with regex_match, which must cover the whole string, so no anchors are needed.
const std::regex kObjectId("[0-9a-f]{24}");
// The milliseconds are fixed at 000: these times are stored in whole seconds.
const std::regex kTime("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.000Z");

class ChartAndSettings : public LedgerTest {
protected:
    // Sends orgId along with the patch because this command requires both, unlike the reading
    // commands, where orgId may be left out.
    value update(value patch) {
        return data("accounting_update_settings_cmd", object{{"orgId", org_}, {"patch", std::move(patch)}});
    }
    object settings_doc() {
        auto docs = stored("accounting_settings", org_);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't
        // be used in a function that returns one. The next line therefore has to handle an empty
        // list itself.
        EXPECT_EQ(docs.size(), 1u);
        return docs.empty() ? object{} : docs.front();
    }
};

TEST_F(ChartAndSettings, FirstListingSeedsTheTenAccountsAndTheSettingsOnce) {
    auto chart = data("accounting_get_chart_of_accounts_cmd");
    // Listed by code, and the names and types below follow the same order: position 1 is 1010,
    // "Bank", an asset.
    EXPECT_EQ(field(chart.as_array(), "code"),
              (std::vector<std::string>{"1000", "1010", "1100", "2000", "2100", "3000", "4000", "4100", "5000", "5100"}));
    EXPECT_EQ(field(chart.as_array(), "name"),
              (std::vector<std::string>{"Cash on hand", "Bank", "Accounts receivable", "Accounts payable",
                                        "Payroll payable", "Owner equity", "Sales revenue", "POS & cashier revenue",
                                        "Operating expenses", "Payroll expense"}));
    EXPECT_EQ(field(chart.as_array(), "type"),
              (std::vector<std::string>{"asset", "asset", "asset", "liability", "liability", "equity", "revenue",
                                        "revenue", "expense", "expense"}));
    for (const auto& a : chart.as_array()) {
        // Checks the order of the keys as well as their presence.
        EXPECT_EQ(keys(a), (std::vector<std::string>{"code", "name", "type", "enabled", "system", "orgId", "_id",
                                                     "createdAt"}));
        EXPECT_EQ(a.at("enabled"), true);
        EXPECT_EQ(a.at("system"), true);
        EXPECT_EQ(a.at("orgId"), value(org_));
        EXPECT_TRUE(std::regex_match(std::string(a.at("_id").as_string()), kObjectId));
    }
    // Listing the chart has seeded the settings too, though no settings command has run yet.
    auto s = settings_doc();
    EXPECT_EQ(keys(s), (std::vector<std::string>{"orgId", "basis", "fiscalYearStartMonth", "autoPostFromOps",
                                                 "cashOpeningBalance", "bankOpeningBalance", "seededAt", "_id",
                                                 "createdAt"}));
    // Compares the text because a comparison by value may treat 0 and 0.0 alike. The balance is to
    // be stored as a whole number.
    EXPECT_EQ(json::to_string(s.at("cashOpeningBalance")), "0");

    // Seeded: a second listing, a settings reading and a posting write neither collection.
    auto chart_inode = inode("chart_of_accounts"), settings_inode = inode("accounting_settings");
    // Equality includes _id and createdAt, so accounts created anew would not pass.
    EXPECT_EQ(data("accounting_get_chart_of_accounts_cmd"), chart);
    EXPECT_EQ(data("accounting_get_settings_cmd"), value(s));
    // The files were not replaced either, so these readings caused no write.
    EXPECT_EQ(inode("chart_of_accounts"), chart_inode);
    EXPECT_EQ(inode("accounting_settings"), settings_inode);
    EXPECT_EQ(stored("chart_of_accounts", org_).size(), 10u);
}

TEST_F(ChartAndSettings, FirstSettingsReadingAnswersTheSeededDocument) {
    // A null orgId selects the signed-in user's organisation, just like leaving it out.
    auto s = data("accounting_get_settings_cmd", object{{"orgId", nullptr}});
    EXPECT_EQ(s.at("orgId"), value(org_));
    EXPECT_EQ(s.at("basis"), "hybrid");
    EXPECT_EQ(s.at("fiscalYearStartMonth"), 1);
    EXPECT_EQ(s.at("autoPostFromOps"), true);
    EXPECT_EQ(s.at("cashOpeningBalance"), 0);
    EXPECT_EQ(s.at("bankOpeningBalance"), 0);
    EXPECT_TRUE(std::regex_match(std::string(s.at("seededAt").as_string()), kTime));
    EXPECT_TRUE(std::regex_match(std::string(s.at("createdAt").as_string()), kTime));
    // The first answer already carries the id and times that were stored, not a bare set of
    // defaults.
    EXPECT_EQ(value(settings_doc()), s);
    // Seeding works in this direction as well: reading the settings creates the chart.
    EXPECT_EQ(stored("chart_of_accounts", org_).size(), 10u);
}

TEST_F(ChartAndSettings, ChartAndSettingsAreSeededIndependently) {
    // Planted before any command has run, so the first listing finds a chart but no settings.
    put("chart_of_accounts", array{object{{"code", "1000"}, {"name", "Till"}, {"orgId", org_}}});
    auto chart = data("accounting_get_chart_of_accounts_cmd");
    ASSERT_EQ(chart.as_array().size(), 1u);  // one account is a chart: the other nine are not added
    EXPECT_EQ(chart.as_array()[0].at("name"), "Till");
    EXPECT_EQ(stored("accounting_settings", org_).size(), 1u);

    // Now the reverse: the settings are gone and the chart remains. The listing restores the
    // settings and leaves the chart at its single account.
    put("accounting_settings", array{});
    data("accounting_get_chart_of_accounts_cmd");
    EXPECT_EQ(stored("chart_of_accounts", org_).size(), 1u);
    EXPECT_EQ(stored("accounting_settings", org_).size(), 1u);
}

TEST_F(ChartAndSettings, ListingSortsByCodeMissingFirstEqualCodesInStoredOrder) {
    // Codes sort as text, and a code that is not text counts as missing. "no code" and "numeric
    // code" therefore tie at the front and keep their stored order, as do the two accounts with
    // code 1000. The account of the other organisation would sort near the front if it were not
    // filtered out.
    put("chart_of_accounts", array{object{{"code", "2000"}, {"name", "B"}, {"orgId", org_}},
                                   object{{"code", "1000"}, {"name", "first 1000"}, {"orgId", org_}},
                                   object{{"name", "no code"}, {"orgId", org_}},
                                   object{{"code", "1000"}, {"name", "second 1000"}, {"orgId", org_}},
                                   object{{"code", 5}, {"name", "numeric code"}, {"orgId", org_}},
                                   object{{"code", "0999"}, {"name", "other org"}, {"orgId", kOtherOrg}}});
    auto chart = data("accounting_get_chart_of_accounts_cmd");
    EXPECT_EQ(field(chart.as_array(), "name"),
              (std::vector<std::string>{"no code", "numeric code", "first 1000", "second 1000", "B"}));
}

TEST_F(ChartAndSettings, UpdateMergesThePatchAndStampsUpdatedAt) {
    // Creates the document that the update is going to change.
    data("accounting_get_settings_cmd");
    auto before = settings_doc();
    EXPECT_EQ(update(object{{"basis", "cash"}}), true);
    auto after = settings_doc();
    EXPECT_EQ(after.at("basis"), "cash");
    EXPECT_TRUE(std::regex_match(std::string(after.at("updatedAt").as_string()), kTime));
    // The patched key stays in its place and updatedAt is added at the end, so the old order plus
    // one key is the complete expectation.
    auto expected_keys = keys(before);
    expected_keys.push_back("updatedAt");
    EXPECT_EQ(keys(after), expected_keys);
    // Everything outside the patch must survive unchanged, identity and seeding times included.
    for (const auto& kv : before)
        if (kv.key() != "basis") {
            EXPECT_EQ(after.at(kv.key()), kv.value()) << kv.key();
        }

    // New keys go after the existing ones in the patch's order; updatedAt keeps its place.
    update(object{{"zeta", 1}, {"alpha", nullptr}, {"autoPostFromOps", false}});
    after = settings_doc();
    auto k = keys(after);
    // autoPostFromOps is not among the last three: it existed before, so its value changed in
    // place.
    EXPECT_EQ(std::vector<std::string>(k.end() - 3, k.end()),
              (std::vector<std::string>{"updatedAt", "zeta", "alpha"}));
    // A null in the patch is stored as a value; it does not remove the key.
    EXPECT_EQ(after.at("alpha"), nullptr);
    EXPECT_EQ(after.at("autoPostFromOps"), false);
}

TEST_F(ChartAndSettings, UpdateProtectsIdentityAndIgnoresAPatchThatIsNoObject) {
    data("accounting_get_settings_cmd");
    auto before = settings_doc();
    // Tries to overwrite the fields that say which document this is and whose. They are dropped
    // from the patch without an error.
    update(object{{"_id", "aaaaaaaaaaaaaaaaaaaaaaaa"},
                  {"orgId", kOtherOrg},
                  {"companyId", kOtherOrg},
                  {"createdAt", "2001-01-01T00:00:00.000Z"},
                  {"seededAt", "sent"}});
    auto after = settings_doc();
    EXPECT_EQ(after.at("_id"), before.at("_id"));
    EXPECT_EQ(after.at("orgId"), value(org_));
    EXPECT_EQ(after.at("createdAt"), before.at("createdAt"));
    // The document had no companyId, so this shows that a protected key can't be added either.
    EXPECT_FALSE(after.contains("companyId"));
    EXPECT_EQ(after.at("seededAt"), "sent");  // not an identity key: stored as sent

    // Such a patch still answers true and may refresh updatedAt, but it changes no other value.
    // The array is worth its own case because it holds a key and a value that could be mistaken
    // for a pair.
    for (const value& patch : {value(5), value("basis"), value(nullptr), value(array{"basis", "cash"})}) {
        before = settings_doc();
        EXPECT_EQ(update(patch), true) << json::to_string(patch);
        after = settings_doc();
        for (const auto& kv : before)
            if (kv.key() != "updatedAt") {
                EXPECT_EQ(after.at(kv.key()), kv.value()) << kv.key();
            }
        // updatedAt exists already from the update above, so even the first round adds no key.
        EXPECT_EQ(after.size(), before.size());
    }
}

TEST_F(ChartAndSettings, UpdateOfASettingsDocumentWithAnObjectIdIsNotFound) {
    // The reading finds this document by its organisation, but the update does not find it when
    // _id is an $oid object instead of text.
    put("accounting_settings",
        array{object{{"_id", object{{"$oid", "65a1b2c3d4e5f60718299999"}}}, {"orgId", org_}, {"basis", "accrual"}}});
    EXPECT_EQ(data("accounting_get_settings_cmd").at("basis"), "accrual");
    EXPECT_EQ(error("accounting_update_settings_cmd", object{{"orgId", org_}, {"patch", object{{"basis", "cash"}}}}),
              "Document not found");
    // The failed update left the document as it was, and settings_doc also checks that no second
    // one was added beside it.
    EXPECT_EQ(settings_doc().at("basis"), "accrual");
}

TEST_F(ChartAndSettings, AnotherOrganisationIsForbiddenAndNothingIsSeeded) {
    // The organisation is checked before seeding, so a foreign id can't create ledger data for
    // that organisation.
    EXPECT_EQ(error("accounting_get_chart_of_accounts_cmd", object{{"orgId", kOtherOrg}}), "Forbidden");
    EXPECT_EQ(error("accounting_get_settings_cmd", object{{"orgId", kOtherOrg}}), "Forbidden");
    EXPECT_EQ(error("accounting_update_settings_cmd", object{{"orgId", kOtherOrg}, {"patch", object{}}}), "Forbidden");
    EXPECT_TRUE(file("chart_of_accounts").empty());
    EXPECT_TRUE(file("accounting_settings").empty());
}

TEST_F(ChartAndSettings, ArgumentsAndAccess) {
    // A missing argument is rejected before the command runs, with a message that names both the
    // argument and the command.
    EXPECT_EQ(rejected("accounting_update_settings_cmd", object{{"patch", object{}}}),
              "invalid args `orgId` for command `accounting_update_settings_cmd`: command "
              "accounting_update_settings_cmd missing required key orgId");
    EXPECT_EQ(rejected("accounting_update_settings_cmd", object{{"orgId", org_}}),
              "invalid args `patch` for command `accounting_update_settings_cmd`: command "
              "accounting_update_settings_cmd missing required key patch");
    // 1e400 reads as infinity; the page's text is parsed as the shell parses it.
    auto r = bridge::dispatch(app_, session_, "accounting_update_settings_cmd",
                              boost::json::parse(R"({"orgId":")" + org_ + R"(","patch":{"cashOpeningBalance":1e400}})"));
    // A call rejected for its arguments does not resolve, and its value is the message itself.
    EXPECT_FALSE(r.resolved);
    EXPECT_EQ(r.value, "invalid args `patch` for command `accounting_update_settings_cmd`: invalid value: floating "
                       "point `inf`, expected a finite number");
    // None of the three rejected calls reached the seeding step.
    EXPECT_TRUE(file("accounting_settings").empty());

    // The ledger is read and changed on the finance pages: both need the finance module.
    data("accounting_get_settings_cmd");  // the owner's read seeds the settings
    // From here on the session belongs to the new member, whose modules do not include finance.
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"school"});
    for (const char* read : {"accounting_get_settings_cmd", "accounting_get_chart_of_accounts_cmd"})
        EXPECT_EQ(error(read), "Access denied: you are not assigned the finance module") << read;
    EXPECT_EQ(error("accounting_update_settings_cmd", object{{"orgId", org_}, {"patch", object{{"basis", "cash"}}}}),
              "Access denied: you are not assigned the finance module");
    // The refused update left the seeded value in place.
    EXPECT_EQ(settings_doc().at("basis"), "hybrid");
    // A member with the finance module may read and also update; no owner role is needed.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"finance"});
    EXPECT_EQ(data("accounting_get_settings_cmd").at("orgId"), value(org_));
    // The member sees the ten accounts seeded by the owner's reading, not a second set.
    EXPECT_EQ(data("accounting_get_chart_of_accounts_cmd").as_array().size(), 10u);
    EXPECT_EQ(update(object{{"basis", "cash"}}), true);

    ok("auth_logout");
    EXPECT_EQ(error("accounting_get_chart_of_accounts_cmd"), "Not signed in");
    EXPECT_EQ(error("accounting_update_settings_cmd", object{{"orgId", org_}, {"patch", object{}}}), "Not signed in");
}

TEST_F(ChartAndSettings, SeedingAndUpdatesQueueTheirChanges) {
    // Switched on before the first reading, so the seeding itself is queued.
    enable_sync();
    data("accounting_get_settings_cmd");
    auto items = queued();
    // Ten accounts and one settings document. The accounts come first, which puts the settings at
    // index 10.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items[0].at("collection"), "chart_of_accounts");
    EXPECT_EQ(items[10].at("collection"), "accounting_settings");
    update(object{{"basis", "accrual"}});
    items = queued();
    ASSERT_EQ(items.size(), 11u);  // folded into the settings document's open change
    // The queued settings change now carries the new basis, so the seeded "hybrid" is not sent
    // separately.
    EXPECT_EQ(items[10].at("payload").at("basis"), "accrual");
}

}  // namespace
}  // namespace ledger_tests
