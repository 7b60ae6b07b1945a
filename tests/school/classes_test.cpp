/*
 * Drives the class commands from create to delete, plus the creation from templates, against a
 * stored school_classes collection. A test plants documents with put, runs a command through data,
 * ok, error or rejected, and compares the answer with what file reads back. Documents belong to
 * the session's organisation, org_, or to kOtherOrg, which shows that foreign ones are neither
 * listed nor changed. Key order and document order are part of what is checked, and settings saved
 * by one step, such as the default level, shape the steps after it.
 */
#include <regex>

#include "school_fixture.hpp"

namespace school_tests {
namespace {

class Classes : public SchoolTest {
protected:
    value create(value input) { return data("school_create_class_cmd", object{{"input", std::move(input)}}); }
    // Null means the filters key is not sent at all, so list() covers the omitted argument and not
    // a null one.
    value list(value filters = nullptr) {
        object args;
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return data("school_get_classes_cmd", args);
    }
    value templates(std::string_view level) {
        return data("school_create_classes_from_templates_cmd", object{{"educationLevel", level}});
    }
    std::string id_of(const value& doc) { return std::string(doc.at("_id").as_string()); }
};

TEST_F(Classes, CreateStoresTheSentKeysThenItsOwn) {
    auto c = create(object{{"name", "4 Red"}, {"room", "B2"}, {"feesPerTerm", 420}, {"_id", "mine"},
                           {"educationLevel", "high_school"}, {"orgId", kOtherOrg}, {"companyId", kOtherOrg},
                           {"recordedBy", "someone-else"}});
    // Sent keys keep their place, with _id and orgId overwritten where they stand, and the time
    // stamps are appended. The foreign companyId and recordedBy are gone.
    EXPECT_EQ(keys(c), (std::vector<std::string>{"name", "room", "feesPerTerm", "_id", "educationLevel", "orgId",
                                                 "createdAt", "updatedAt"}));
    EXPECT_TRUE(std::regex_match(id_of(c), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(c.at("orgId"), value(org_));
    EXPECT_EQ(c.at("educationLevel"), "high_school");
    EXPECT_EQ(c.at("feesPerTerm"), 420);
    EXPECT_EQ(file("school_classes"), array{c});

    auto bare = create(object{});
    EXPECT_EQ(keys(bare), (std::vector<std::string>{"_id", "orgId", "educationLevel", "createdAt", "updatedAt"}));
    EXPECT_EQ(bare.at("educationLevel"), "primary");
    // A companyId naming the session's organisation may stay.
    EXPECT_EQ(create(object{{"companyId", org_}}).at("companyId"), value(org_));
}

TEST_F(Classes, ACreateAppendsAndEveryStoredClassKeepsItsPlace) {
    object mine{{"_id", "mine"}, {"orgId", org_}, {"name", "Mine"}};
    object theirs{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"name", "Theirs"}};
    put("school_classes", array{mine, theirs});
    auto c = create(object{{"name", "New"}});
    // The parentheses keep the preprocessor from splitting the braced list into separate macro
    // arguments at its commas.
    EXPECT_EQ(file("school_classes"), (array{mine, theirs, c}));
}

TEST_F(Classes, AnUnknownLevelTakesTheSettingsDefault) {
    EXPECT_EQ(create(object{{"educationLevel", "college"}}).at("educationLevel"), "primary");
    data("school_update_settings_cmd",
         object{{"input", object{{"enabledLevels", array{"tertiary", "primary"}}, {"defaultLevel", "tertiary"}}}});
    // Unknown text, wrong case, null and a number are treated alike: the saved default replaces
    // them.
    for (value sent : {value("college"), value("Primary"), value(nullptr), value(4)})
        EXPECT_EQ(create(object{{"educationLevel", sent}}).at("educationLevel"), "tertiary") << json::to_string(sent);
    // A known level is kept even though enabledLevels leaves it out; that setting does not limit
    // what a class may carry.
    EXPECT_EQ(create(object{{"educationLevel", "high_school"}}).at("educationLevel"), "high_school");
}

TEST_F(Classes, ListFiltersByLevelAndSortsByLevelThenName) {
    put("school_classes",
        array{object{{"_id", "c1"}, {"orgId", org_}, {"name", "Grade 2"}, {"educationLevel", "primary"}},
              object{{"_id", "c2"}, {"orgId", org_}, {"name", "Grade 10"}, {"educationLevel", "primary"}},
              object{{"_id", "c3"}, {"orgId", org_}, {"name", "Form 1"}, {"educationLevel", "high_school"}},
              object{{"_id", "c4"}, {"orgId", org_}, {"name", "BSc"}, {"educationLevel", "tertiary"}},
              object{{"_id", "c5"}, {"orgId", org_}, {"name", "grade 1"}},  // no level: primary
              object{{"_id", "c6"}, {"companyId", org_}, {"name", "Grade 3"}, {"educationLevel", "Primary"}},
              object{{"_id", "c7"}, {"orgId", kOtherOrg}, {"name", "Theirs"}, {"educationLevel", "primary"}},
              object{{"_id", "c8"}, {"orgId", org_}, {"educationLevel", "primary"}},  // no name: ""
              "not a document"});
    auto all = list();
    // Text order, not number order: "Grade 10" comes before "Grade 2", and small "grade 1" after
    // the capitals. c6 stands among the primary classes, so sorting uses the resolved level, not
    // its stored "Primary". The other school's c7 and the plain string are left out.
    EXPECT_EQ(field(all, "_id"), (std::vector<std::string>{"c3", "c8", "c2", "c1", "c6", "c5", "c4"}));
    EXPECT_EQ(field(all, "educationLevel"), (std::vector<std::string>{"high_school", "primary", "primary", "primary",
                                                                      "primary", "primary", "tertiary"}));
    EXPECT_EQ(list(object{{"orgId", org_}}), all);
    // Filters may also come as a list of two, orgId and then educationLevel; nulls in it filter
    // nothing.
    EXPECT_EQ(list(array{nullptr, nullptr}), all);

    struct Case {
        value filters;
        std::vector<std::string> ids;
    };
    // Filtering looks at the level as stored, before it is resolved for the answer. c6 is shown as
    // "primary" yet is missed by that filter and found under "Primary", while c5, which has no
    // level, is found under "primary".
    const Case cases[] = {
        {object{{"educationLevel", "primary"}}, {"c8", "c2", "c1", "c5"}},  // the capitalised level leaves
        {object{{"educationLevel", "tertiary"}}, {"c4"}},
        {object{{"educationLevel", "Primary"}}, {"c6"}},  // compared as sent
        {array{org_, "high_school"}, {"c3"}},
        {object{{"educationLevel", nullptr}, {"other", 5}}, {"c3", "c8", "c2", "c1", "c6", "c5", "c4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(field(list(c.filters), "_id"), c.ids) << json::to_string(c.filters);

    EXPECT_EQ(error("school_get_classes_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
}

TEST_F(Classes, FilterArgumentsThatDoNotRead) {
    struct Case {
        value filters;
        std::string reason;
    };
    // These fail while the argument is being read, so they come through rejected with the
    // argument's name in front, unlike the foreign orgId above, which is answered as an error. The
    // list form needs exactly two elements.
    const Case cases[] = {
        {"primary", "invalid type: string \"primary\", expected a map"},
        {5, "invalid type: integer `5`, expected a map"},
        {array{org_}, "invalid length 1, expected struct with 2 elements"},
        {array{org_, "primary", "x"}, "invalid length 3, expected struct with 2 elements"},
        {object{{"educationLevel", 3}}, "invalid type: integer `3`, expected a string"},
        {object{{"orgId", array{}}}, "invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejected("school_get_classes_cmd", object{{"filters", c.filters}}),
                  "invalid args `filters` for command `school_get_classes_cmd`: " + c.reason);
}

TEST_F(Classes, UpdateMergesAndResolvesTheLevelWithoutTheDefault) {
    // The default is set to something other than "primary" to show that an update ignores it;
    // create would answer "tertiary" for the same unknown levels.
    data("school_update_settings_cmd", object{{"input", object{{"defaultLevel", "tertiary"}}}});
    auto c = create(object{{"name", "Form 1A"}, {"educationLevel", "high_school"}, {"room", "R1"}});
    auto id = id_of(c);
    struct Case {
        object patch;
        const char* level;
    };
    // The patches run in turn on one class. The change to "tertiary" gives "college" something to
    // reset.
    const Case cases[] = {
        {object{{"educationLevel", nullptr}}, "primary"},
        {object{{"educationLevel", "tertiary"}}, "tertiary"},
        {object{{"educationLevel", "college"}}, "primary"},
        {object{{"educationLevel", 7}}, "primary"},
    };
    for (const auto& p : cases) {
        auto answer = ok("school_update_class_cmd", object{{"classId", id}, {"input", p.patch}});
        EXPECT_EQ(json::to_string(answer), R"({"success":true,"data":null})");
        EXPECT_EQ(file("school_classes")[0].at("educationLevel"), p.level);
    }
    data("school_update_class_cmd",
         object{{"classId", id},
                {"input", object{{"feesPerTerm", 610.5}, {"room", nullptr}, {"teacher", "Mr Dube"}, {"_id", "x"},
                                 {"orgId", kOtherOrg}, {"createdAt", "2000-01-01T00:00:00.000Z"},
                                 {"companyId", kOtherOrg}}}});
    auto stored = file("school_classes")[0].as_object();
    EXPECT_EQ(stored.at("_id"), value(id));
    EXPECT_EQ(stored.at("orgId"), value(org_));
    EXPECT_EQ(stored.at("createdAt"), c.at("createdAt"));
    EXPECT_FALSE(stored.contains("companyId"));
    EXPECT_EQ(stored.at("feesPerTerm"), 610.5);
    // A null in a patch is stored as null; it does not remove the key.
    EXPECT_TRUE(stored.at("room").is_null());
    EXPECT_EQ(keys(stored).back(), "teacher");
    // Patched keys that exist keep their place, as room does, and new ones go to the end in the
    // patch's order.
    EXPECT_EQ(keys(stored), (std::vector<std::string>{"name", "educationLevel", "room", "_id", "orgId", "createdAt",
                                                      "updatedAt", "feesPerTerm", "teacher"}));
    // An empty patch refreshes updatedAt only.
    data("school_update_class_cmd", object{{"classId", id}, {"input", object{}}});
    auto again = file("school_classes")[0].as_object();
    again.erase("updatedAt");
    stored.erase("updatedAt");
    EXPECT_EQ(again, stored);
}

TEST_F(Classes, AnotherOrganisationsClassIsNotFound) {
    object theirs{{"_id", "shared-id"}, {"orgId", kOtherOrg}, {"name", "Theirs"}};
    put("school_classes", array{theirs});
    // A foreign class answers with the same text as an id that does not exist, shown with "nope"
    // below.
    EXPECT_EQ(error("school_update_class_cmd", object{{"classId", "shared-id"}, {"input", object{{"name", "Mine"}}}}),
              "Class not found");
    EXPECT_EQ(error("school_delete_class_cmd", object{{"classId", "shared-id"}}), "Class not found");
    EXPECT_EQ(error("school_update_class_cmd", object{{"classId", "nope"}, {"input", object{}}}), "Class not found");
    EXPECT_EQ(file("school_classes"), array{theirs});
    // The shape of the patch is checked before the class is looked up: the id is foreign, yet the
    // answer is about the patch.
    EXPECT_EQ(error("school_update_class_cmd", object{{"classId", "shared-id"}, {"input", array{}}}),
              "Invalid class patch");
    EXPECT_EQ(error("school_create_class_cmd", object{{"input", "Form 1"}}), "Invalid class payload");
}

TEST_F(Classes, DeleteRemovesOnlyTheOrganisationsClass) {
    auto mine = create(object{{"name", "Mine"}});
    // Both organisations hold the same _id and the foreign document stands first, so a delete
    // going by id alone would take the wrong one.
    object theirs{{"_id", mine.at("_id")}, {"orgId", kOtherOrg}, {"name", "Same id, theirs"}};
    auto stored = file("school_classes");
    stored.insert(stored.begin(), theirs);
    put("school_classes", stored);
    EXPECT_EQ(json::to_string(ok("school_delete_class_cmd", object{{"classId", mine.at("_id")}})),
              R"({"success":true,"data":null})");
    EXPECT_EQ(file("school_classes"), array{theirs});
    EXPECT_EQ(error("school_delete_class_cmd", object{{"classId", mine.at("_id")}}), "Class not found");
}

TEST_F(Classes, TemplatesAreCreatedOncePerLevel) {
    auto first = templates("primary");
    EXPECT_EQ(json::to_string(first), R"({"created":7})");
    auto stored = file("school_classes");
    ASSERT_EQ(stored.size(), 7u);
    EXPECT_EQ(keys(stored[0]), (std::vector<std::string>{"_id", "orgId", "educationLevel", "name", "gradeLevel",
                                                         "feesPerTerm", "createdAt", "updatedAt"}));
    // Compared as text because the written form matters: the fee is a floating-point number and
    // keeps its ".0".
    EXPECT_EQ(json::to_string(stored[6].at("feesPerTerm")), "500.0");
    EXPECT_EQ(stored[6].at("name"), "Grade 7 Blue");
    // The first class's createdAt equals the last one's updatedAt, so a batch shares one time
    // stamp.
    EXPECT_EQ(stored[0].at("createdAt"), stored[6].at("updatedAt"));
    std::string before = testing_support::read_file(app_.db_dir() / "school_classes.json");
    EXPECT_EQ(json::to_string(templates("primary")), R"({"created":0})");
    EXPECT_EQ(testing_support::read_file(app_.db_dir() / "school_classes.json"), before);  // nothing written

    auto tertiary = templates("tertiary");
    EXPECT_EQ(tertiary.at("created"), 5);
    EXPECT_EQ(file("school_classes")[7].at("name"), "Diploma IT \u2014 Year 1");
}

TEST_F(Classes, ExistingNamesStopTheirTemplate) {
    // Names are compared without case but not trimmed, so "a" stops Grade 3 Blue while "b", with
    // its leading blank, stops nothing. Nor do "d", which is foreign, and "e", whose level is
    // written "Primary": 7 templates less 1 gives 6.
    put("school_classes", array{object{{"_id", "a"}, {"orgId", org_}, {"name", "grade 3 blue"}},  // no level: primary
                                object{{"_id", "b"}, {"orgId", org_}, {"name", " Grade 1 Blue"}, {"educationLevel", "primary"}},
                                object{{"_id", "c"}, {"orgId", org_}, {"name", "Form 1A"}, {"educationLevel", "primary"}},
                                object{{"_id", "d"}, {"orgId", kOtherOrg}, {"name", "Grade 2 Blue"}},
                                object{{"_id", "e"}, {"orgId", org_}, {"name", "GRADE 4 BLUE"}, {"educationLevel", "Primary"}}});
    EXPECT_EQ(templates("primary").at("created"), 6);   // Grade 3 Blue is there
    EXPECT_EQ(templates("high_school").at("created"), 6);  // a primary Form 1A does not count
    // Anything but a level's exact name means primary, whose templates all exist by now.
    for (std::string_view sent : {"", "HIGH_SCHOOL", "college"}) EXPECT_EQ(templates(sent).at("created"), 0) << sent;
}

TEST_F(Classes, EachChangeQueuesOneSyncChange) {
    enable_sync();
    auto c = create(object{{"name", "Queued"}});
    auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("collection"), "school_classes");
    EXPECT_EQ(items[0].at("payload"), c);
    data("school_update_class_cmd", object{{"classId", c.at("_id")}, {"input", object{{"room", "Lab"}}}});
    items = queued();
    ASSERT_EQ(items.size(), 1u);  // folded into the open item
    EXPECT_EQ(items[0].at("payload").at("room"), "Lab");
    data("school_delete_class_cmd", object{{"classId", c.at("_id")}});
    items = queued();
    // The delete gets an item of its own, where the update was folded into the create's.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].at("operation"), "delete");
    EXPECT_EQ(items[1].at("documentId"), c.at("_id"));
    templates("high_school");
    // Two items from before plus one for each of the 6 high-school classes. The second run creates
    // none and so queues none.
    EXPECT_EQ(queued().size(), 8u);
    templates("high_school");
    EXPECT_EQ(queued().size(), 8u);
    // A failed change queues nothing.
    error("school_delete_class_cmd", object{{"classId", "nope"}});
    EXPECT_EQ(queued().size(), 8u);
}

}  // namespace
}  // namespace school_tests
