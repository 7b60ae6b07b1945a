// Fee structures and scholarships: the catalogue records of the fees page.
#include "fees_fixture.hpp"

namespace fees_tests {
namespace {

// Helpers that turn a record kind or a filter into a command call, so that the tests show little
// beyond their data.
class Catalogue : public FeesTest {
protected:
    // The kind becomes part of the command name: "structure" calls fees_create_structure_cmd.
    // Returns the created record.
    value create(std::string_view what, object input) {
        return data("fees_create_" + std::string(what) + "_cmd", object{{"input", std::move(input)}});
    }
    // Takes any JSON value, not just an object, because some refused payloads are a text or an
    // array.
    std::string create_error(std::string_view what, value input) {
        return error("fees_create_" + std::string(what) + "_cmd", object{{"input", std::move(input)}});
    }
    value list(std::string_view command, value filters = nullptr) {
        object args;
        // Null filters leave the argument out of the call altogether instead of sending a null.
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return data(command, args);
    }
};

// ---- fee structures -----------------------------------------------------------------------------

TEST_F(Catalogue, StructureCreateStoresTheListedKeys) {
    // Mixes keys that are stored, keys the command sets itself (_id, orgId, createdAt, recordedBy)
    // and one it does not know, "colour". The name carries blanks to be trimmed, and the amount is
    // an integer to be turned into a double.
    auto s = create("structure", object{{"frequency", "termly"},
                                        {"name", "  Tuition Grade 1 "},
                                        {"feeType", "tuition"},
                                        {"amount", 350},
                                        {"active", "yes"},
                                        {"term", nullptr},
                                        {"notes", "Per learner"},
                                        {"educationLevel", "primary"},
                                        {"_id", "mine"},
                                        {"orgId", kOtherOrg},
                                        {"createdAt", "2000-01-01T00:00:00.000Z"},
                                        {"recordedBy", "someone"},
                                        {"colour", "blue"}});
    // The stored order is the command's own: frequency was sent first and ends up last. An
    // optional key sent as null, here term, is left out instead of being stored as null.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"_id", "orgId", "name", "feeType", "amount", "active", "recordedBy",
                                                "createdAt", "updatedAt", "educationLevel", "notes", "frequency"}));
    EXPECT_EQ(s.at("name"), "Tuition Grade 1");
    EXPECT_TRUE(s.at("amount").is_double());
    EXPECT_EQ(s.at("active"), true);  // anything but a boolean
    EXPECT_NE(s.at("_id"), "mine");
    EXPECT_EQ(s.at("orgId"), org_.c_str());
    EXPECT_EQ(s.at("recordedBy"), owner_.id.c_str());
    // Zero is an allowed amount, and a real false is kept, unlike "yes" above.
    EXPECT_EQ(create("structure", object{{"name", "Bus"}, {"feeType", "transport"}, {"amount", 0}, {"active", false}})
                  .at("active"),
              false);
}

TEST_F(Catalogue, StructureCreateRefusesBadInput) {
    struct Case {
        value input;
        std::string_view error;
    };
    // Name is checked first, then feeType, then amount. A name of blanks counts as missing, a
    // feeType has to match in case too, and the text "350" is not read as a number. -0.01 sits
    // just below the lowest amount allowed.
    const Case cases[] = {
        {"text", "Invalid fee structure payload"},
        {object{{"name", "   "}, {"feeType", "tuition"}, {"amount", 1}}, "name is required"},
        {object{{"name", 5}, {"feeType", "tuition"}, {"amount", 1}}, "name is required"},
        {object{{"name", "A"}, {"feeType", "Tuition"}, {"amount", 1}}, "feeType is required"},
        {object{{"name", "A"}, {"amount", 1}}, "feeType is required"},
        {object{{"name", "A"}, {"feeType", "misc"}, {"amount", -0.01}}, "amount must be >= 0"},
        {object{{"name", "A"}, {"feeType", "misc"}, {"amount", "350"}}, "amount must be >= 0"},
        {object{{"name", "A"}, {"feeType", "misc"}}, "amount must be >= 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.input));
        EXPECT_EQ(create_error("structure", c.input), c.error);
    }
    // Checked once after all the cases, so a record stored by any of them would show.
    EXPECT_TRUE(file("school_fee_structures").empty());
}

TEST_F(Catalogue, StructureUpdateMergesAndChecksOnlyTheFeeType) {
    auto s = create("structure", object{{"name", "Lab"}, {"feeType", "misc"}, {"amount", 20}, {"notes", "x"}});
    auto id = s.at("_id");
    // Sends a patch for the structure made above and expects success; refused patches go through
    // error() instead.
    auto patch = [&](object p) {
        return data("fees_update_structure_cmd", object{{"structureId", id}, {"input", std::move(p)}});
    };
    EXPECT_EQ(error("fees_update_structure_cmd", object{{"structureId", id}, {"input", object{{"feeType", "Misc"}}}}),
              "Invalid feeType");
    EXPECT_EQ(error("fees_update_structure_cmd", object{{"structureId", id}, {"input", 3}}), "Invalid patch");
    // A feeType that is no text passes, since it is text that gets compared with the known types.
    // The blank name is stored as sent, without the trimming done on create, and null is stored as
    // null where create would drop the key.
    auto u = patch(object{{"feeType", 7}, {"notes", nullptr}, {"name", "  "}, {"amount", -5}, {"_id", "x"},
                          {"orgId", kOtherOrg}, {"createdAt", "2000"}, {"recordedBy", "someone"}, {"term", "T1"}});
    EXPECT_EQ(u.at("feeType"), 7);
    EXPECT_TRUE(u.at("notes").is_null());
    EXPECT_EQ(u.at("name"), "  ");
    // Identity, organisation, creation time and recorder hold their values whatever the patch
    // says.
    for (std::string_view key : {"_id", "orgId", "createdAt", "recordedBy"}) EXPECT_EQ(u.at(key), s.at(key)) << key;
    auto k = keys(u);
    EXPECT_EQ(k.back(), "term");
    // Counting from 0, updatedAt stands at index 8 in a created record, after _id, orgId, name,
    // feeType, amount, active, recordedBy and createdAt. The update gives it a value in place, and
    // the new key term goes to the end.
    EXPECT_EQ(std::find(k.begin(), k.end(), "updatedAt") - k.begin(), 8);  // keeps its place
}

TEST_F(Catalogue, StructureListFiltersByLevelAndSortsByName) {
    // "3" has no name and sorts as empty text, ahead of "Art". Capitals come before small letters,
    // so "bus" lands behind "Lab". "5" belongs to another organisation and is missing from every
    // list.
    put("school_fee_structures",
        array{object{{"_id", "1"}, {"orgId", org_}, {"name", "bus"}, {"educationLevel", "primary"}},
              object{{"_id", "2"}, {"orgId", org_}, {"name", "Bus"}, {"educationLevel", "primary"}},
              object{{"_id", "3"}, {"orgId", org_}, {"educationLevel", "high_school"}},
              object{{"_id", "4"}, {"orgId", org_}, {"name", "Lab"}, {"educationLevel", ""}},
              object{{"_id", "5"}, {"orgId", kOtherOrg}, {"name", "Art"}, {"educationLevel", "primary"}},
              object{{"_id", "6"}, {"orgId", org_}, {"name", "Art"}}});
    EXPECT_EQ(field(list("fees_get_structures_cmd"), "_id"), (std::vector<std::string>{"3", "6", "2", "4", "1"}));
    // "all" switches the filter off and brings back all five of the organisation's own structures.
    EXPECT_EQ(field(list("fees_get_structures_cmd", object{{"educationLevel", "all"}}), "_id").size(), 5u);
    EXPECT_EQ(field(list("fees_get_structures_cmd", object{{"educationLevel", "primary"}}), "_id"),
              (std::vector<std::string>{"2", "1"}));
    // An empty level is a filter like any other: it finds "4", which stores an empty text, but not
    // "6", which has no level at all.
    EXPECT_EQ(field(list("fees_get_structures_cmd", object{{"educationLevel", ""}}), "_id"),
              (std::vector<std::string>{"4"}));
    // A structure of another organisation is answered as not found, for update and delete alike.
    EXPECT_EQ(error("fees_update_structure_cmd", object{{"structureId", "5"}, {"input", object{{"name", "x"}}}}),
              "Fee structure not found");
    EXPECT_EQ(error("fees_delete_structure_cmd", object{{"structureId", "5"}}), "Fee structure not found");
    EXPECT_EQ(json::to_string(ok("fees_delete_structure_cmd", object{{"structureId", "1"}})),
              "{\"success\":true,\"data\":null}");
    // Six were stored and one is gone; the foreign record is among the five left.
    EXPECT_EQ(file("school_fee_structures").size(), 5u);
}

// ---- scholarships --------------------------------------------------------------------------------

TEST_F(Catalogue, ScholarshipCreateCopiesTheStudentAndTheNumbersGiven) {
    // A scholarship carries a copy of the student. The last name sent here must lose to the one on
    // the student's record, while both numbers are sent so that each has to be kept.
    auto s = create("scholarship", object{{"sponsor", nullptr},
                                          {"studentId", "stu1"},
                                          {"name", " Merit award "},
                                          {"percent", 50},
                                          {"amount", 120.5},
                                          {"status", "Active"},
                                          {"notes", "Top of class"},
                                          {"studentLastName", "Forged"},
                                          {"_id", "mine"}});
    // The student's fields, class included, follow the fixed keys. percent, amount and notes come
    // after them, and the null sponsor leaves no key.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"_id", "orgId", "studentId", "name", "status", "recordedBy",
                                                "createdAt", "updatedAt", "studentFirstName", "studentLastName",
                                                "studentNumber", "classId", "className", "percent", "amount",
                                                "notes"}));
    EXPECT_EQ(s.at("name"), "Merit award");
    // Create turns "Active" into "active". The update test further down expects the same text to
    // be refused, so the two commands do not treat a status alike.
    EXPECT_EQ(s.at("status"), "active");
    EXPECT_TRUE(s.at("percent").is_double());
    EXPECT_EQ(s.at("studentLastName"), "Moyo");
    // An amount of 0 is enough to count as a number given. The percent not sent leaves no key
    // behind, not even a null.
    auto fixed = create("scholarship", object{{"studentId", "stu2"}, {"name", "Bursary"}, {"amount", 0}, {"status", "revoked"}});
    EXPECT_FALSE(fixed.as_object().contains("percent"));
    EXPECT_EQ(fixed.at("status"), "revoked");
}

TEST_F(Catalogue, ScholarshipCreateChecksTheInputBeforeTheStudent) {
    struct Case {
        value input;
        std::string_view error;
    };
    // The rows with student "nobody" show the order: without a usable name the complaint is about
    // the name, and just when name and number are in order does the missing student come up. A
    // percent that is text or null does not count as a number.
    const Case cases[] = {
        {array{1}, "Invalid scholarship payload"},
        {object{{"name", "A"}, {"percent", 5}}, "studentId is required"},
        {object{{"studentId", "nobody"}, {"percent", 5}}, "name is required"},
        {object{{"studentId", "nobody"}, {"name", " "}, {"percent", 5}}, "name is required"},
        {object{{"studentId", "stu1"}, {"name", "A"}, {"percent", "50"}}, "percent or amount is required"},
        {object{{"studentId", "stu1"}, {"name", "A"}, {"percent", nullptr}}, "percent or amount is required"},
        {object{{"studentId", "theirs"}, {"name", "A"}, {"percent", 5}}, "Student not found"},
        {object{{"studentId", "nobody"}, {"name", "A"}, {"amount", 5}}, "Student not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.input));
        EXPECT_EQ(create_error("scholarship", c.input), c.error);
    }
    EXPECT_TRUE(file("school_scholarships").empty());
}

TEST_F(Catalogue, ScholarshipUpdateChecksTheStatusAndKeepsTheStudent) {
    auto s = create("scholarship", object{{"studentId", "stu1"}, {"name", "Merit"}, {"percent", 25}});
    auto id = s.at("_id");
    EXPECT_EQ(error("fees_update_scholarship_cmd", object{{"scholarshipId", id}, {"input", object{{"status", "Active"}}}}),
              "Invalid scholarship status");
    // A null status goes through although an unknown text is refused. The studentId of the patch
    // is ignored, but the copied last name can be changed. With percent and amount both null the
    // record ends up without the number that create insists on.
    auto u = data("fees_update_scholarship_cmd",
                  object{{"scholarshipId", id},
                         {"input", object{{"status", nullptr}, {"studentId", "stu2"}, {"studentLastName", "Changed"},
                                          {"percent", nullptr}, {"amount", nullptr}, {"notes", nullptr}}}});
    EXPECT_TRUE(u.at("status").is_null());
    EXPECT_EQ(u.at("studentId"), "stu1");
    EXPECT_EQ(u.at("studentLastName"), "Changed");
    EXPECT_TRUE(u.at("notes").is_null());
    // Still listed with no numbers at all.
    EXPECT_EQ(field(list("fees_get_scholarships_cmd"), "_id"), (std::vector<std::string>{std::string(id.as_string())}));
}

TEST_F(Catalogue, ScholarshipListFiltersByStatusAndSortsByLastName) {
    // The scholarship without a last name sorts first, then the two "Moyo" in stored order, then
    // "moyo" in small letters. "4" is foreign, and its "Abel" would stand second if it were let
    // in.
    put("school_scholarships",
        array{object{{"_id", "1"}, {"orgId", org_}, {"studentLastName", "moyo"}, {"status", "active"}},
              object{{"_id", "2"}, {"orgId", org_}, {"studentLastName", "Moyo"}, {"status", "expired"}},
              object{{"_id", "3"}, {"orgId", org_}, {"status", ""}},
              object{{"_id", "4"}, {"orgId", kOtherOrg}, {"studentLastName", "Abel"}, {"status", "active"}},
              object{{"_id", "5"}, {"orgId", org_}, {"studentLastName", "Moyo"}, {"status", "active"}}});
    EXPECT_EQ(field(list("fees_get_scholarships_cmd"), "_id"), (std::vector<std::string>{"3", "2", "5", "1"}));
    EXPECT_EQ(field(list("fees_get_scholarships_cmd", object{{"status", "all"}}), "_id").size(), 4u);
    EXPECT_EQ(field(list("fees_get_scholarships_cmd", object{{"status", "expired"}}), "_id"),
              (std::vector<std::string>{"2"}));
    // Finds the record whose stored status is an empty text, so an empty filter is not the same as
    // no filter.
    EXPECT_EQ(field(list("fees_get_scholarships_cmd", object{{"status", ""}}), "_id"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(error("fees_delete_scholarship_cmd", object{{"scholarshipId", "4"}}), "Scholarship not found");
    EXPECT_EQ(error("fees_update_scholarship_cmd", object{{"scholarshipId", "4"}, {"input", object{}}}),
              "Scholarship not found");
    EXPECT_EQ(json::to_string(ok("fees_delete_scholarship_cmd", object{{"scholarshipId", "3"}})),
              "{\"success\":true,\"data\":null}");
    // The second delete of the same id finds nothing, which shows that the first one really
    // removed the record.
    EXPECT_EQ(error("fees_delete_scholarship_cmd", object{{"scholarshipId", "3"}}), "Scholarship not found");
}

// ---- access ----------------------------------------------------------------------------------------

TEST_F(Catalogue, EveryCommandNeedsTheFeesModule) {
    // From here on the session's calls are answered for this member, who is assigned the "school"
    // module and not "fees".
    testing_support::register_member(app_, session_, owner_, "clerk@school.test", {"school"});
    const std::string denied = "Access denied: you are not assigned the fees module";
    for (std::string_view name : {"fees_get_invoices_cmd", "fees_get_structures_cmd", "fees_get_scholarships_cmd",
                                  "fees_get_stats_cmd"})
        EXPECT_EQ(error(name), denied) << name;
    // The module check comes before any look at the input or the record. Without it, deleting
    // structure "x" would be answered with not found, as in the tests above.
    EXPECT_EQ(error("fees_create_invoice_cmd", object{{"input", object{}}}), denied);
    EXPECT_EQ(error("fees_delete_structure_cmd", object{{"structureId", "x"}}), denied);
    EXPECT_EQ(error("fees_update_scholarship_cmd", object{{"scholarshipId", "x"}, {"input", object{}}}), denied);
    // The same session gets through once its member has the fees module, so the refusals came from
    // the assignment and not from the commands.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"fees"});
    EXPECT_TRUE(data("fees_get_stats_cmd").is_object());
}

}  // namespace
}  // namespace fees_tests
