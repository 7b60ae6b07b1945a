/*
 * Runs the health commands against the school_health collection and checks replies, stored records
 * and error texts. The tests follow the same path as a client: create or plant records, then
 * update, delete, list or count them. Create is lenient about the type and replaces an unknown
 * one, while update refuses an unknown text. Records of another organisation are planted beside
 * our own to show that ownership is tested before an id counts as found.
 */
#include "welfare_fixture.hpp"

namespace welfare_tests {
namespace {

// Gives the base class the start of the command names and the collection, so the inherited helpers
// work on health records.
class Health : public WelfareTest {
protected:
    Health() : WelfareTest("health", "school_health") {}

    // An input that create accepts. Keys in extra are added to it or replace the student or title
    // given here.
    object visit(object extra = {}) {
        object in{{"studentId", kTendai}, {"title", "Headache"}};
        for (auto& kv : extra) in[kv.key()] = kv.value();
        return in;
    }
    value stats(value org_id = nullptr) { return data("health_get_stats_cmd", object{{"orgId", std::move(org_id)}}); }
};

// The order is payload shape, studentId, title, and then the student lookup. Rows with an unknown
// student and a bad title show that the title is tested before the lookup.
TEST_F(Health, CreateRefusesInTheOrderOfItsChecks) {
    // The last row sends a bad type along with a foreign student. Only the student is reported,
    // because create does not refuse a type at all.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid health payload"},
        {"x", "Invalid health payload"},
        {object{{"title", "x"}}, "studentId is required"},
        {object{{"studentId", ""}, {"title", "x"}}, "studentId is required"},
        {object{{"studentId", "unknown"}}, "title is required"},
        {object{{"studentId", "unknown"}, {"title", "   "}}, "title is required"},
        {object{{"studentId", "unknown"}, {"title", array{}}}, "title is required"},
        {object{{"studentId", "  "}, {"title", "x"}}, "Student not found"},  // white space passes the first check
        {object{{"studentId", kForeign}, {"title", "x"}, {"type", "bad"}}, "Student not found"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // None of the refused inputs may have written anything, not even an empty collection.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_health")));
}

// The input is out of order and tries to set the id, the organisation, a time and the student's
// number, which the command fills in itself.
TEST_F(Health, CreateStoresTheKeysInTheirOrder) {
    auto doc = create(object{{"provider", "Nurse Banda"},
                             {"severity", 3},
                             {"dose", "5 ml"},
                             {"notes", nullptr},
                             {"title", "  Fever  "},
                             {"studentId", kTendai},
                             {"recordDate", " 2025-03-01 "},
                             {"type", "immunization"},
                             {"vaccineName", "MMR"},
                             {"orgId", kOtherOrg},
                             {"_id", "mine"},
                             {"updatedAt", "2000"},
                             {"studentNumber", "forged"},
                             {"companyId", kOtherOrg},
                             {"extra", 1}});
    // Twelve fixed keys come first, then the optional ones in the command's order: provider was
    // sent first but is stored last. The null notes, companyId and the unknown key extra are left
    // out.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "orgId", "studentId", "studentFirstName", "studentLastName",
                                                   "studentNumber", "type", "title", "recordDate", "recordedBy",
                                                   "createdAt", "updatedAt", "vaccineName", "dose", "severity",
                                                   "provider"}));
    const auto& d = doc.as_object();
    EXPECT_EQ(d.at("orgId"), value(org_));
    EXPECT_EQ(d.at("studentNumber"), "ST251234A");
    EXPECT_EQ(d.at("title"), "Fever");
    // The title is trimmed but the date is kept as sent, spaces included.
    EXPECT_EQ(d.at("recordDate"), " 2025-03-01 ");
    EXPECT_EQ(d.at("recordedBy"), value(owner_.id));
    EXPECT_NE(d.at("updatedAt"), "2000");
    // Optional values are copied without a check of their kind, so a number stays a number.
    EXPECT_EQ(d.at("severity"), 3);
    EXPECT_EQ(stored(), array{doc});

    // A type that is unknown, wrongly capitalised or not text becomes clinic_visit. Discipline
    // refuses an unknown text at this point, so the two commands differ.
    for (const value& type : {value("Immunization"), value(7), value(nullptr), value("other")})
        EXPECT_EQ(create(visit({{"type", type}})).at("type"), "clinic_visit") << json::to_string(type);
    EXPECT_EQ(create(visit()).at("recordDate"), value(today()));
    EXPECT_EQ(create(visit({{"recordDate", ""}})).at("recordDate"), value(today()));
}

// Covers the order of the update checks, what a patch may change, and when the student's details
// are copied again.
TEST_F(Health, UpdateMergesAndTakesTheStudentAgain) {
    auto doc = create(visit({{"nextDueDate", "2025-06-01"}, {"notes", "rest"}}));
    const auto id = doc.at("_id");
    EXPECT_EQ(update_error(id, nullptr), "Invalid patch");
    EXPECT_EQ(update_error("unknown", object{{"type", "bad"}}), "Health record not found");
    // Both the type and the student are wrong here, and the type is reported, so it is tested
    // before the lookup.
    EXPECT_EQ(update_error(id, object{{"type", "Medication"}, {"studentId", "unknown"}}), "Invalid health record type");
    EXPECT_EQ(update_error(id, object{{"studentId", "unknown"}, {"notes", "lost"}}), "Student not found");
    EXPECT_EQ(update_error(id, object{{"studentId", kForeign}}), "Student not found");
    // The note sent along with the unknown student must not have been stored: the checks finish
    // before anything is merged into the stored record.
    EXPECT_EQ(stored(), array{doc});

    // Clearing a date sends null, and null is stored.
    auto cleared = update(id, object{{"nextDueDate", nullptr},
                                     {"title", ""},
                                     {"recordedBy", "someone"},
                                     {"studentLastName", "Forged"},
                                     {"companyId", kOtherOrg},
                                     {"type", 5},
                                     {"followUp", true}});
    // The rules of create do not apply to a patch: the empty title is accepted, and 5 passes as a
    // type because only text is compared with the known types. Protected keys are dropped without
    // an error.
    const auto& c = cleared.as_object();
    EXPECT_TRUE(c.at("nextDueDate").is_null());
    EXPECT_EQ(c.at("title"), "");
    EXPECT_EQ(c.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(c.at("studentLastName"), "Moyo");
    EXPECT_FALSE(c.contains("companyId"));
    EXPECT_EQ(c.at("type"), 5);
    // A key the record did not have goes to the end.
    EXPECT_EQ(keys(cleared).back(), "followUp");
    EXPECT_EQ(stored_doc(id), c);
    EXPECT_EQ(stats().at("total"), 1);
    EXPECT_EQ(stats().at("clinic_visit"), 0);  // a type that is no text counts in the total only

    // The same student again is looked up again: a renamed student shows the new name.
    put("school_students", array{object{{"_id", kTendai}, {"orgId", org_}, {"firstName", "Tendekai"}}});
    // The id is the same as before, so the lookup depends on a text studentId being in the patch,
    // not on its value having changed.
    auto again = update(id, object{{"studentId", kTendai}});
    EXPECT_EQ(again.at("studentFirstName"), "Tendekai");
    EXPECT_EQ(again.at("studentLastName"), "");
    EXPECT_EQ(again.at("studentNumber"), "");
}

// Two records share the id "shared", and the foreign one comes first. A search by id alone would
// hit the wrong record.
TEST_F(Health, DeleteRemovesOnlyTheOrganisationsRecord) {
    plant(array{object{{"_id", "shared"}, {"orgId", kOtherOrg}, {"title", "theirs"}},
                object{{"_id", object{{"$oid", "shared"}}}, {"companyId", org_}, {"title", "ours"}}});
    // Our record is found although its id is held as an $oid object and its organisation under
    // companyId, so both forms have to be understood when matching.
    EXPECT_EQ(remove("shared"), nullptr);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].at("title"), "theirs");
    // With our record gone, the foreign one with the same id still does not count as found, for
    // delete or for update.
    EXPECT_EQ(error("health_delete_cmd", object{{"recordId", "shared"}}), "Health record not found");
    EXPECT_EQ(update_error("shared", object{{"title", "mine"}}), "Health record not found");
}

// Shows the newest-first order, the filters by student and type, and the two ways of sending the
// filters.
TEST_F(Health, ListFiltersAndSortsByRecordDate) {
    plant(array{
        object{{"_id", "first"}, {"orgId", org_}, {"studentId", kTendai}, {"type", "medication"},
               {"recordDate", "2025-03-01"}},
        object{{"_id", "undated"}, {"orgId", org_}, {"studentId", kRudo}, {"type", "medication"}},
        object{{"_id", "tenth"}, {"orgId", org_}, {"studentId", kTendai}, {"type", "clinic_visit"},
               {"recordDate", "2025-03-10"}},
        object{{"_id", "first-too"}, {"orgId", org_}, {"studentId", kTendai}, {"type", "emergency"},
               {"recordDate", "2025-03-01"}},
        object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"type", "medication"}, {"recordDate", "2025-04-01"}},
    });
    // The tenth of March leads, the two records of the first keep their stored order, and the one
    // without a date comes last.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"tenth", "first", "first-too", "undated"}));
    EXPECT_EQ(field(list(object{{"recordType", "all"}}), "_id").size(), 4u);
    EXPECT_EQ(field(list(object{{"recordType", "medication"}}), "_id"), (std::vector<std::string>{"first", "undated"}));
    // The list form has three places here: orgId, studentId and recordType. It has no status,
    // unlike the discipline filters.
    EXPECT_EQ(field(list(array{nullptr, kTendai, "medication"}), "_id"), (std::vector<std::string>{"first"}));
    EXPECT_EQ(field(list(object{{"orgId", org_}, {"studentId", kRudo}}), "_id"), (std::vector<std::string>{"undated"}));
    EXPECT_EQ(error("health_get_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    // Two elements are too few even though every one of them may be null. A missing place is not
    // filled in.
    EXPECT_EQ(rejected("health_get_cmd", object{{"filters", array{nullptr, nullptr}}}),
              "invalid args `filters` for command `health_get_cmd`: invalid length 2, expected struct HealthFilters "
              "with 3 elements");
    EXPECT_EQ(rejected("health_get_cmd", object{{"filters", 3}}),
              "invalid args `filters` for command `health_get_cmd`: invalid type: integer `3`, expected struct "
              "HealthFilters");
}

// Checks the counters with no records and then with a type that has no counter.
TEST_F(Health, StatisticsCountEachType) {
    auto empty = stats();
    EXPECT_EQ(keys(empty), (std::vector<std::string>{"total", "clinic_visit", "immunization", "chronic_condition",
                                                     "medication", "emergency"}));
    for (const auto& kv : empty.as_object()) EXPECT_EQ(kv.value(), 0) << kv.key();
    // Three of the four records are ours. "dental" adds to the total alone, so the total of 3 is
    // one more than the medication and emergency counts together, and the foreign emergency is not
    // counted.
    plant(array{object{{"orgId", org_}, {"type", "medication"}}, object{{"orgId", org_}, {"type", "emergency"}},
                object{{"orgId", org_}, {"type", "dental"}}, object{{"orgId", kOtherOrg}, {"type", "emergency"}}});
    auto s = stats(value(org_));
    EXPECT_EQ(s.at("total"), 3);
    EXPECT_EQ(s.at("medication"), 1);
    EXPECT_EQ(s.at("emergency"), 1);
    EXPECT_EQ(s.at("clinic_visit"), 0);
    EXPECT_EQ(error("health_get_stats_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
}

}  // namespace
}  // namespace welfare_tests
