/*
 * Tests the academics commands by calling them by name with JSON arguments, then checking the
 * reply and often the stored collection too. The fixture's helpers differ in what they hand back:
 * data gives the result of a successful call, error the message of a failed one, ok the whole
 * reply, and rejected the text for arguments that could not be read at all. Tests that need
 * documents the commands would not create write the collection directly with put. Between them the
 * tests cover creating, listing, updating, deleting, statistics and access rights.
 */
#include <regex>

#include "school/school_fixture.hpp"
#include "support/fixture.hpp"

namespace school_tests {
namespace {

// The create helpers return the stored document, so a test can use its id as another item's parent
// or as the target of an update. They serve only calls expected to succeed; refusals go through
// error or ok.
class Academics : public SchoolTest {
protected:
    value subject(object input) { return data("academics_create_subject_cmd", object{{"input", std::move(input)}}); }
    value programme(object input) { return data("academics_create_programme_cmd", object{{"input", std::move(input)}}); }
    // Without an argument the filters key is still sent, with the value null, which has to mean no
    // filter.
    value subjects(value filters = nullptr) {
        return data("academics_get_subjects_cmd", object{{"filters", std::move(filters)}});
    }
    value programmes(value filters = nullptr) {
        return data("academics_get_programmes_cmd", object{{"filters", std::move(filters)}});
    }
    value stats() { return data("academics_get_stats_cmd"); }
    // Throws when the id is missing or not text, so a malformed document fails the test instead of
    // passing as an empty id.
    std::string id_of(const value& doc) { return std::string(doc.at("_id").as_string()); }
};

// ---- create ------------------------------------------------------------------------------

TEST_F(Academics, ASubjectStoresTheServiceKeysThenTheSentOptionalOnes) {
    // The payload mixes optional keys in jumbled order, a null, keys the service sets itself and
    // gradeLevel, which it does not know.
    auto s = subject(object{{"notes", "lab weekly"},
                            {"name", "  Biology "},
                            {"credits", 4},
                            {"code", nullptr},
                            {"_id", "mine"},
                            {"orgId", kOtherOrg},
                            {"createdAt", "2000"},
                            {"updatedAt", "2000"},
                            {"recordedBy", "someone"},
                            {"gradeLevel", "Form 1"},
                            {"classIds", array{"c1", "c2"}},
                            {"department", "Sciences"}});
    // The optional keys follow the service's order, not the payload's: notes was sent first and
    // comes last. The null code and the unknown gradeLevel are missing.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"_id", "orgId", "name", "educationLevel", "recordedBy", "createdAt",
                                                 "updatedAt", "department", "credits", "classIds", "notes"}));
    // A generated id, not the "mine" that was sent.
    EXPECT_TRUE(std::regex_match(id_of(s), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(s.at("orgId"), value(org_));
    EXPECT_EQ(s.at("name"), "Biology");
    EXPECT_EQ(s.at("educationLevel"), "primary");
    EXPECT_EQ(s.at("recordedBy"), value(owner_.id));
    EXPECT_NE(s.at("createdAt"), "2000");
    // The reply is exactly what was stored, and it is the only document.
    EXPECT_EQ(file("school_subjects"), array{s});

    // A level that is not text falls back to the default, but an empty text is kept as sent.
    EXPECT_EQ(subject(object{{"name", "Art"}, {"educationLevel", 3}}).at("educationLevel"), "primary");
    EXPECT_EQ(subject(object{{"name", "Art"}, {"educationLevel", ""}}).at("educationLevel"), "");
    // Names and codes need not be unique.
    subject(object{{"name", "Art"}, {"code", "A1"}});
    subject(object{{"name", "Art"}, {"code", "A1"}});
    // Biology, the two Arts with odd levels and the two with code A1 make five.
    EXPECT_EQ(file("school_subjects").size(), 5u);
}

TEST_F(Academics, AStructureItemNeedsOneOfTheFourKinds) {
    auto f = programme(object{{"name", "Science"}, {"kind", "faculty"}, {"parentId", "nowhere"}, {"duration", "4 years"}});
    EXPECT_EQ(keys(f), (std::vector<std::string>{"_id", "orgId", "name", "kind", "educationLevel", "recordedBy", "createdAt",
                                                 "updatedAt", "parentId", "duration"}));
    // Structure items default to tertiary, where subjects default to primary.
    EXPECT_EQ(f.at("educationLevel"), "tertiary");
    EXPECT_EQ(f.at("parentId"), "nowhere");  // a parent is stored as sent

    const std::pair<value, std::string> refused[] = {
        {value("Science"), "Invalid programme payload"},
        {object{{"kind", "faculty"}}, "name is required"},
        {object{{"name", 12}, {"kind", "faculty"}}, "name is required"},
        {object{{"name", " \u2003 "}, {"kind", "faculty"}}, "name is required"},
        {object{{"name", "Science"}}, "kind must be faculty, department, programme, or course"},
        {object{{"name", "Science"}, {"kind", nullptr}}, "kind must be faculty, department, programme, or course"},
        {object{{"name", "Science"}, {"kind", "Faculty"}}, "kind must be faculty, department, programme, or course"},
        {object{{"name", "Science"}, {"kind", " course"}}, "kind must be faculty, department, programme, or course"},
    };
    for (const auto& [input, message] : refused)
        EXPECT_EQ(error("academics_create_programme_cmd", object{{"input", input}}), message) << json::to_string(input);
    // An array is not an object, so it fails on its shape before the name is looked at.
    EXPECT_EQ(error("academics_create_subject_cmd", object{{"input", array{}}}), "Invalid subject payload");
    EXPECT_EQ(error("academics_create_subject_cmd", object{{"input", object{}}}), "name is required");
    // The eight refused programmes left nothing behind; only the faculty from the start is stored.
    EXPECT_EQ(file("school_programmes").size(), 1u);
}

// A faculty holds a department, which holds a programme, which holds a course.
TEST_F(Academics, AStructureTreeHangsByParentIds) {
    auto faculty = programme(object{{"name", "Engineering"}, {"kind", "faculty"}, {"code", "ENG"}});
    auto dept = programme(object{{"name", "Civil"}, {"kind", "department"}, {"parentId", faculty.at("_id")},
                                 {"parentName", "Engineering"}});
    auto prog = programme(object{{"name", "BSc Civil"}, {"kind", "programme"}, {"parentId", dept.at("_id")},
                                 {"parentName", "Civil"}, {"credits", 480}});
    auto course = programme(object{{"name", "Statics"}, {"kind", "course"}, {"parentId", prog.at("_id")},
                                   {"parentName", "BSc Civil"}, {"headName", "Dr Dube"}});
    auto all = programmes();
    // Listed by name, not by level in the tree or order of creation.
    EXPECT_EQ(field(all, "name"), (std::vector<std::string>{"BSc Civil", "Civil", "Engineering", "Statics"}));
    EXPECT_EQ(field(programmes(object{{"kind", "course"}}), "parentId"), (std::vector<std::string>{id_of(prog)}));
    // Filters may also come as an array read by position, here the kind and then the education
    // level. The department matches "tertiary" through the default level.
    EXPECT_EQ(field(programmes(array{"department", "tertiary"}), "parentName"), (std::vector<std::string>{"Engineering"}));

    // Moving the department to no parent stores the null; deleting a parent leaves its children.
    auto moved = data("academics_update_programme_cmd",
                      object{{"programmeId", dept.at("_id")}, {"input", object{{"parentId", nullptr}, {"parentName", nullptr}}}});
    EXPECT_TRUE(moved.at("parentId").is_null());
    ok("academics_delete_programme_cmd", object{{"programmeId", faculty.at("_id")}});
    EXPECT_EQ(field(programmes(), "name"), (std::vector<std::string>{"BSc Civil", "Civil", "Statics"}));
    // The course still points to its programme, which neither change touched.
    EXPECT_EQ(field(programmes(object{{"kind", "course"}}), "parentId"), (std::vector<std::string>{id_of(prog)}));
    // Four items were created and one deleted.
    EXPECT_EQ(stats().at("totalStructure"), 3);
}

// ---- lists -------------------------------------------------------------------------------

TEST_F(Academics, ListsSortByNameBytesAndFilterExactly) {
    // Written directly, because some of these could not come from the create command: item 4 has
    // no name, and item 6 belongs to another school.
    put("school_subjects",
        array{object{{"_id", "1"}, {"orgId", org_}, {"name", "art"}, {"educationLevel", "primary"}},
              object{{"_id", "2"}, {"orgId", org_}, {"name", "Biology"}, {"educationLevel", "high_school"}},
              object{{"_id", "3"}, {"orgId", org_}, {"name", "Art"}, {"educationLevel", "Primary"}},
              object{{"_id", "4"}, {"orgId", org_}},
              object{{"_id", "5"}, {"orgId", org_}, {"name", "Art"}, {"educationLevel", "primary"}},
              object{{"_id", "6"}, {"orgId", kOtherOrg}, {"name", "Aardvark"}}});
    // Item 4 sorts first, as if its name were empty. The two named "Art" keep their stored order,
    // 3 before 5, and "art" comes after "Biology" because lowercase letters have higher byte
    // values than capitals. The other school's Aardvark is not listed.
    EXPECT_EQ(field(subjects(), "_id"), (std::vector<std::string>{"4", "3", "5", "2", "1"}));
    // "all" switches the filter off, so item 4, which has no level, is listed as well.
    EXPECT_EQ(field(subjects(object{{"educationLevel", "all"}}), "_id"), field(subjects(), "_id"));
    EXPECT_EQ(field(subjects(object{{"educationLevel", "primary"}}), "_id"), (std::vector<std::string>{"5", "1"}));
    EXPECT_EQ(field(subjects(object{{"educationLevel", "Primary"}}), "_id"), (std::vector<std::string>{"3"}));
    // Subjects have one filter, so the array form holds one value.
    EXPECT_EQ(field(subjects(array{"high_school"}), "_id"), (std::vector<std::string>{"2"}));
    // A null filter lets all five through, and an unknown filter key is ignored.
    EXPECT_EQ(field(subjects(object{{"educationLevel", nullptr}, {"other", 1}}), "_id").size(), 5u);
}

TEST_F(Academics, AFilterOfTheWrongShapeRejectsTheCall) {
    // These fail while the arguments are being read, before the command can answer with an error
    // of its own. The arrays have the wrong length: two values for the single subject filter, one
    // for the two programme filters.
    const std::pair<const char*, value> cases[] = {
        {"academics_get_subjects_cmd", value("primary")},
        {"academics_get_subjects_cmd", array{"primary", "x"}},
        {"academics_get_subjects_cmd", object{{"educationLevel", 1}}},
        {"academics_get_programmes_cmd", array{"course"}},
        {"academics_get_programmes_cmd", object{{"kind", true}}},
    };
    for (const auto& [name, filters] : cases) EXPECT_NE(rejected(name, object{{"filters", filters}}), "") << name;
    // The rejection text names the structure that was expected.
    EXPECT_NE(rejected("academics_get_subjects_cmd", object{{"filters", 5}}).find("struct SubjectFilters"), std::string::npos);
    EXPECT_NE(rejected("academics_get_programmes_cmd", object{{"filters", array{"a"}}}).find("struct ProgrammeFilters"),
              std::string::npos);
}

// ---- update and delete -------------------------------------------------------------------

TEST_F(Academics, UpdatesMergeAnyKeyButTheProtectedOnes) {
    auto s = subject(object{{"name", "Maths"}, {"code", "M1"}});
    // The patch sends both keys that may change and keys that must not, all in one call, so a
    // protected key cannot slip through beside a valid change.
    auto u = data("academics_update_subject_cmd",
                  object{{"subjectId", s.at("_id")},
                         {"input", object{{"code", nullptr},
                                          {"name", ""},
                                          {"_id", "other"},
                                          {"orgId", kOtherOrg},
                                          {"createdAt", "2000"},
                                          {"recordedBy", "someone"},
                                          {"updatedAt", "2000"},
                                          {"gradeLevel", "Form 1"}}}});
    EXPECT_EQ(u.at("_id"), s.at("_id"));
    EXPECT_EQ(u.at("orgId"), value(org_));
    EXPECT_EQ(u.at("createdAt"), s.at("createdAt"));
    EXPECT_EQ(u.at("recordedBy"), value(owner_.id));
    // The sent time is replaced by the command's own.
    EXPECT_NE(u.at("updatedAt"), "2000");
    EXPECT_TRUE(u.at("code").is_null());
    // An update accepts the empty name that create refuses.
    EXPECT_EQ(u.at("name"), "");
    // Update keeps a key it does not know, while create drops the same one.
    EXPECT_EQ(u.at("gradeLevel"), "Form 1");
    // The document was changed in place: there is still one, equal to the reply.
    EXPECT_EQ(file("school_subjects"), array{u});
}

TEST_F(Academics, AStructureKindIsCheckedBeforeTheItemIsLookedFor) {
    auto p = programme(object{{"name", "Statics"}, {"kind", "course"}});
    // Returns the whole reply, since the cases below read errors as well as data.
    auto update = [&](const value& id, object patch) {
        return ok("academics_update_programme_cmd", object{{"programmeId", id}, {"input", std::move(patch)}});
    };
    // The same missing id gives two different errors: only when the kind is valid does the lookup
    // get its turn. This pair proves the order.
    EXPECT_EQ(update("nobody", object{{"kind", "Course"}}).at("error"), "Invalid programme kind");
    EXPECT_EQ(update("nobody", object{{"kind", "course"}}).at("error"), "Programme not found");
    EXPECT_EQ(update(p.at("_id"), object{{"kind", "seminar"}}).at("error"), "Invalid programme kind");
    // A null passes the kind check and is stored, so an item can end up without a kind; the
    // statistics test relies on this.
    EXPECT_TRUE(update(p.at("_id"), object{{"kind", nullptr}}).at("data").at("kind").is_null());
    EXPECT_EQ(ok("academics_update_programme_cmd", object{{"programmeId", p.at("_id")}, {"input", array{}}}).at("error"), "Invalid patch");
}

TEST_F(Academics, AnotherSchoolsItemsAreNotFound) {
    put("school_subjects", array{object{{"_id", "s1"}, {"orgId", kOtherOrg}, {"name", "Theirs"}}});
    put("school_programmes", array{object{{"_id", "p1"}, {"orgId", kOtherOrg}, {"name", "Theirs"}, {"kind", "course"}}});
    // Taken before the refused calls, to show afterwards that they wrote nothing.
    const auto before_s = file("school_subjects");
    const auto before_p = file("school_programmes");
    EXPECT_EQ(error("academics_update_subject_cmd", object{{"subjectId", "s1"}, {"input", object{{"name", "x"}}}}),
              "Subject not found");
    EXPECT_EQ(error("academics_delete_subject_cmd", object{{"subjectId", "s1"}}), "Subject not found");
    // Even an empty patch, which would change no key, has to find the item first.
    EXPECT_EQ(error("academics_update_programme_cmd", object{{"programmeId", "p1"}, {"input", object{}}}),
              "Programme not found");
    EXPECT_EQ(error("academics_delete_programme_cmd", object{{"programmeId", "p1"}}), "Programme not found");
    EXPECT_EQ(file("school_subjects"), before_s);
    EXPECT_EQ(file("school_programmes"), before_p);

    auto mine = subject(object{{"name", "Maths"}});
    // A successful delete still carries a data key, holding null.
    EXPECT_EQ(ok("academics_delete_subject_cmd", object{{"subjectId", mine.at("_id")}}),
              (object{{"success", true}, {"data", nullptr}}));
    // Deleting twice is an error, not a quiet success.
    EXPECT_EQ(error("academics_delete_subject_cmd", object{{"subjectId", mine.at("_id")}}), "Subject not found");
}

// ---- figures and access ------------------------------------------------------------------

TEST_F(Academics, StatisticsCountKindsAndClasses) {
    // With nothing stored, each figure is present as zero instead of being left out. Comparing
    // objects ignores the order of their keys, so only names and values are tested.
    EXPECT_EQ(stats(), (object{{"subjects", 0}, {"classes", 0}, {"faculties", 0}, {"departments", 0}, {"programmes", 0},
                               {"courses", 0}, {"totalStructure", 0}}));
    programme(object{{"name", "A"}, {"kind", "faculty"}});
    programme(object{{"name", "B"}, {"kind", "faculty"}});
    programme(object{{"name", "C"}, {"kind", "course"}});
    auto d = programme(object{{"name", "D"}, {"kind", "department"}});
    // Create refuses a null kind, so an item without one has to be made by an update.
    data("academics_update_programme_cmd", object{{"programmeId", d.at("_id")}, {"input", object{{"kind", nullptr}}}});
    subject(object{{"name", "Maths"}});
    put("school_classes", array{object{{"_id", "c1"}, {"orgId", org_}}, object{{"_id", "c2"}, {"orgId", kOtherOrg}}});
    // The total counts D although it has no kind: two faculties, one course and D make four. Only
    // one class counts, because c2 belongs to the other school.
    const object want{{"subjects", 1}, {"classes", 1}, {"faculties", 2}, {"departments", 0}, {"programmes", 0},
                      {"courses", 1}, {"totalStructure", 4}};
    EXPECT_EQ(stats(), want);
    // Naming the session's own organisation gives the same figures as naming none.
    EXPECT_EQ(data("academics_get_stats_cmd", object{{"orgId", org_}}), want);
    EXPECT_EQ(error("academics_get_stats_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");

    // An unreadable collection counts as none in the figures, and fails its list.
    testing_support::write_file(file_of("school_classes"), "not a sealed file");
    testing_support::write_file(file_of("school_subjects"), "not a sealed file");
    EXPECT_EQ(stats().at("classes"), 0);
    EXPECT_EQ(stats().at("subjects"), 0);
    // Only the list reports the failure; the zeros above look the same as an empty collection.
    EXPECT_NE(error("academics_get_subjects_cmd"), "");
}

TEST_F(Academics, EveryCommandNeedsTheAcademicsModule) {
    // The ids "s" and "p" belong to no item, and the last call names another school. Since the
    // access error is expected for these too, the module check must come before the lookup and the
    // organisation check.
    const std::pair<const char*, object> calls[] = {
        {"academics_get_subjects_cmd", object{}},
        {"academics_create_subject_cmd", object{{"input", object{{"name", "Maths"}}}}},
        {"academics_update_subject_cmd", object{{"subjectId", "s"}, {"input", object{}}}},
        {"academics_delete_subject_cmd", object{{"subjectId", "s"}}},
        {"academics_get_programmes_cmd", object{}},
        {"academics_create_programme_cmd", object{{"input", object{{"name", "A"}, {"kind", "course"}}}}},
        {"academics_update_programme_cmd", object{{"programmeId", "p"}, {"input", object{}}}},
        {"academics_delete_programme_cmd", object{{"programmeId", "p"}}},
        {"academics_get_stats_cmd", object{}},
        {"academics_get_stats_cmd", object{{"orgId", kOtherOrg}}},
    };
    // The calls that follow run as this new member, who has finance but not academics.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"finance"});
    for (const auto& [name, args] : calls)
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the academics module") << name;
    // With the module assigned, creating works, and the recorder is the signed-in member even
    // though the payload names the owner.
    auto member = testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"academics"});
    EXPECT_EQ(subject(object{{"name", "Maths"}, {"recordedBy", owner_.id}}).at("recordedBy"), value(member.id));
    // After signing out, the same calls must fail for want of a session, not for want of the
    // module.
    ok("auth_logout");
    for (const auto& [name, args] : calls) EXPECT_EQ(error(name, args), "Not signed in") << name;
}

}  // namespace
}  // namespace school_tests
