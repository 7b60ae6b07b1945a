/*
 * Runs the school's settings commands as a page would and compares the answers with what lies in
 * the store. An update normalises its input and replaces the organisation's whole document,
 * keeping only the identity and creation time; a read normalises again, so documents stored in
 * another shape still come out usable. Some tests therefore write the collection directly with put
 * and then read it through the command. Refused calls are checked for their message and for
 * leaving the stored file alone. Access rights and the sync queue come last.
 */
#include <regex>

#include "school/service.hpp"
#include "school_fixture.hpp"
#include "store_util/time.hpp"

namespace school_tests {
namespace {

// regex_match needs the whole text to fit, so a valid id is exactly 24 lower-case hexadecimal
// digits.
const std::regex kObjectId("[0-9a-f]{24}");

// Both helpers return the data of a successful call. Refusals are read with error when the command
// itself answers, and with rejected when the arguments don't fit the command.
class Settings : public SchoolTest {
protected:
    value update(value input) { return data("school_update_settings_cmd", object{{"input", std::move(input)}}); }
    value get(value args = object{}) { return data("school_get_settings_cmd", args); }
    static array levels(std::initializer_list<std::string_view> l) {
        array a;
        for (auto s : l) a.emplace_back(s);
        return a;
    }
};

// A read must answer with usable settings before anything has been saved, without creating the
// document as a side effect.
TEST_F(Settings, WithoutADocumentTheDefaultIsReadAndNothingWritten) {
    auto s = get();
    // There is no _id or createdAt, because no document stands behind this answer.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"orgId", "enabledLevels", "defaultLevel", "updatedAt"}));
    EXPECT_EQ(s.at("orgId"), value(org_));
    EXPECT_EQ(s.at("enabledLevels"), levels({"primary", "high_school", "tertiary"}));
    EXPECT_EQ(s.at("defaultLevel"), "primary");
    auto at = store_util::parse_iso_ms(s.at("updatedAt").as_string());
    ASSERT_TRUE(at);
    // The default's time comes from the clock, so only an upper limit can be checked.
    EXPECT_LE(*at, store_util::now_ms());
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_settings.json"));
    // Naming one's own organisation reads the same settings as naming none.
    EXPECT_EQ(get(object{{"orgId", org_}}), get(object{{"orgId", nullptr}}));
    EXPECT_EQ(error("school_get_settings_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
}

TEST_F(Settings, LevelsAreNormalised) {
    struct Case {
        const char* what;
        value enabled;  // null: not sent
        value default_level;
        array stored;
        const char* stored_default;
    };
    const auto all = levels({"primary", "high_school", "tertiary"});
    // Unknown, capitalised, padded and non-text levels are dropped, and if nothing is left all
    // three levels are enabled. A default level must be one of the enabled ones; otherwise the
    // first enabled level takes its place, as with "primary" sent beside high_school and tertiary.
    const Case cases[] = {
        {"absent", nullptr, nullptr, all, "primary"},
        {"empty", array{}, nullptr, all, "primary"},
        {"a single string", "tertiary", nullptr, all, "primary"},
        {"only capitalised or unknown", array{"Primary", " tertiary", "college", 3}, nullptr, all, "primary"},
        {"repeats dropped in order", array{"tertiary", "primary", "tertiary"}, "primary", levels({"tertiary", "primary"}),
         "primary"},
        {"default absent: the first level", array{"high_school", "tertiary"}, nullptr,
         levels({"high_school", "tertiary"}), "high_school"},
        {"default enabled", array{"high_school", "tertiary"}, "tertiary", levels({"high_school", "tertiary"}),
         "tertiary"},
        {"default not enabled", array{"high_school", "tertiary"}, "primary", levels({"high_school", "tertiary"}),
         "high_school"},
        {"default not text", array{"tertiary"}, 5, levels({"tertiary"}), "tertiary"},
    };
    for (const auto& c : cases) {
        object input;
        // Null in a row means the key is left out of the input altogether, not sent as null.
        if (!c.enabled.is_null()) input["enabledLevels"] = c.enabled;
        if (!c.default_level.is_null()) input["defaultLevel"] = c.default_level;
        // The rows share one stored document. They don't affect each other, because an update
        // keeps no levels from the document before it.
        auto s = update(input);
        EXPECT_EQ(s.at("enabledLevels"), c.stored) << c.what;
        EXPECT_EQ(s.at("defaultLevel"), c.stored_default) << c.what;
        // Reads the settings back, so the normalised levels are known to be stored and not merely
        // returned.
        EXPECT_EQ(get().at("enabledLevels"), c.stored) << c.what;
    }
}

TEST_F(Settings, TheUpdateReplacesTheDocumentAndKeepsItsIdentity) {
    auto first = update(object{{"institutionName", "  Ridgeview Academy "},
                               {"currency", "ZWL"},
                               {"termStructure", "semesters"},
                               {"gradingScale", array{object{{"grade", " A "}, {"min", 80}, {"max", 100}}}},
                               {"orgId", kOtherOrg},
                               {"_id", "mine"},
                               {"createdAt", "2000-01-01T00:00:00.000Z"},
                               {"unknownKey", 1}});
    // The sent orgId, _id and createdAt give way to the organisation's own values, and unknownKey
    // is dropped. On a first save the new _id and createdAt come last.
    EXPECT_EQ(keys(first), (std::vector<std::string>{"orgId", "enabledLevels", "defaultLevel", "institutionName",
                                                     "currency", "termStructure", "gradingScale", "updatedAt", "_id",
                                                     "createdAt"}));
    EXPECT_EQ(first.at("orgId"), value(org_));
    EXPECT_EQ(first.at("institutionName"), "Ridgeview Academy");
    EXPECT_TRUE(std::regex_match(std::string(first.at("_id").as_string()), kObjectId));
    EXPECT_NE(first.at("createdAt"), "2000-01-01T00:00:00.000Z");
    // Integers are stored as floating point; a band without points has no points key.
    EXPECT_EQ(json::to_string(first.at("gradingScale")), R"([{"grade":"A","min":80.0,"max":100.0}])");
    // The answer of an update is the stored document itself, key for key.
    EXPECT_EQ(file("school_settings"), array{first});

    // Sends two keys only, to show that an update replaces and doesn't merge: whatever the page
    // leaves out is lost from the document.
    auto second = update(object{{"institutionName", "   "}, {"currency", "USD"}});
    EXPECT_FALSE(second.as_object().contains("institutionName"));  // blank: removed, not kept
    EXPECT_FALSE(second.as_object().contains("gradingScale"));     // not sent: removed
    EXPECT_FALSE(second.as_object().contains("termStructure"));
    // Identity and creation time are the two things carried over from the document being replaced.
    EXPECT_EQ(second.at("_id"), first.at("_id"));
    EXPECT_EQ(second.at("createdAt"), first.at("createdAt"));
    EXPECT_EQ(file("school_settings"), array{second});
    EXPECT_EQ(get(), second);
}

TEST_F(Settings, OnlyTheOrganisationsDocumentIsReplaced) {
    object theirs{{"_id", "t"}, {"orgId", kOtherOrg}, {"institutionName", "Theirs"}};
    // A document that names its organisation under companyId counts as the organisation's own,
    // just like one using orgId.
    object mine{{"_id", "m"}, {"companyId", org_}, {"institutionName", "Old"}, {"createdAt", "2024-01-01T00:00:00.000Z"}};
    object second_mine{{"_id", "m2"}, {"orgId", org_}};
    put("school_settings", array{theirs, mine, second_mine});
    auto s = update(object{{"institutionName", "New"}});
    // Two documents belong to the organisation; the first in stored order is the one updated, and
    // its _id and createdAt survive.
    EXPECT_EQ(s.at("_id"), "m");
    EXPECT_EQ(s.at("createdAt"), "2024-01-01T00:00:00.000Z");
    auto stored = file("school_settings");
    ASSERT_EQ(stored.size(), 3u);
    // The other school's document and the organisation's second one stay untouched, and the
    // updated one keeps its place between them.
    EXPECT_EQ(stored[0], theirs);
    EXPECT_EQ(stored[1], s);
    EXPECT_EQ(stored[2], second_mine);
}

TEST_F(Settings, CalendarCampusesAndBands) {
    // Good and faulty elements are mixed in each list. Faulty ones are dropped one by one and the
    // rest keep their order, so the indexes used below refer to the elements that were kept.
    auto s = update(object{
        {"academicCalendar",
         array{object{{"_id", ""}, {"name", " Term 1 "}, {"startDate", " 2026-01-05 "}, {"endDate", "2026-04-10"},
                      {"isCurrent", true}},
               object{{"_id", " keep me "}, {"name", "Term 2"}, {"startDate", "2026-05-04"}, {"endDate", "2026-08-07"},
                      {"isCurrent", "yes"}},
               object{{"name", "No end"}, {"startDate", "2026-09-01"}},
               object{{"name", "  "}, {"startDate", "2026-09-01"}, {"endDate", "2026-12-01"}}, "junk"}},
        {"campuses", array{object{{"name", "Main"}, {"address", " 1 Road "}, {"phone", "   "}, {"isMain", "true"}},
                           object{{"name", "North"}, {"isMain", true}}, object{{"address", "nameless"}}}},
        {"gradingScale", array{object{{"grade", "A"}, {"min", "80"}, {"max", 100}},
                               object{{"grade", "B"}, {"min", 65.5}, {"max", 79}, {"points", 3}},
                               object{{"grade", "C"}, {"min", 50}, {"max", 65}, {"points", "2"}}}},
    });
    const auto& cal = s.at("academicCalendar").as_array();
    // The entry without an end date, the one with a blank name and the loose text are gone.
    ASSERT_EQ(cal.size(), 2u);
    EXPECT_EQ(keys(cal[0]), (std::vector<std::string>{"_id", "name", "startDate", "endDate", "isCurrent"}));
    // An empty _id is replaced by a generated one, whereas " keep me " is kept with its spaces, so
    // references to it still match.
    EXPECT_TRUE(std::regex_match(std::string(cal[0].at("_id").as_string()), kObjectId));
    EXPECT_EQ(cal[0].at("name"), "Term 1");
    EXPECT_EQ(cal[0].at("startDate"), "2026-01-05");
    EXPECT_EQ(cal[0].at("isCurrent"), true);
    EXPECT_EQ(cal[1].at("_id"), " keep me ");
    // Only a real true marks an entry as current; other values are stored as false.
    EXPECT_EQ(cal[1].at("isCurrent"), false);

    const auto& campuses = s.at("campuses").as_array();
    ASSERT_EQ(campuses.size(), 2u);
    // The blank phone leaves no key behind, and a campus sent without an _id is given one.
    EXPECT_EQ(keys(campuses[0]), (std::vector<std::string>{"_id", "name", "address", "isMain"}));
    EXPECT_EQ(campuses[0].at("address"), "1 Road");
    EXPECT_EQ(campuses[0].at("isMain"), false);
    EXPECT_EQ(campuses[1].at("isMain"), true);

    // Band A is dropped because its min is text. Band C stays but loses its points, since a text
    // "2" isn't a number and points are optional.
    EXPECT_EQ(json::to_string(s.at("gradingScale")),
              R"([{"grade":"B","min":65.5,"max":79.0,"points":3.0},{"grade":"C","min":50.0,"max":65.0}])");

    // Every element dropped: the list is stored empty; null: not stored.
    auto empty = update(object{{"academicCalendar", array{object{{"name", "x"}}, object{{"name", "y"}}}},
                               {"campuses", nullptr}});
    // Entries without dates are dropped quietly, unlike entries whose dates are present but
    // unreadable, which make the whole update fail.
    EXPECT_EQ(empty.at("academicCalendar"), array{});
    EXPECT_FALSE(empty.as_object().contains("campuses"));
}

TEST_F(Settings, ACalendarDateThatDoesNotReadIsRefusedByName) {
    update(object{{"institutionName", "Before"}});
    // A saved document is needed first, so that the comparison after the refusals has something to
    // show unchanged.
    auto before = file("school_settings");
    struct Case {
        object entry;
        std::string message;
    };
    // The message quotes the trimmed name, so " Term 3 " appears as "Term 3", and says which of
    // the two dates was not readable.
    const Case cases[] = {
        {object{{"name", "Term 2"}, {"startDate", "2026-13-01"}, {"endDate", "2026-08-01"}},
         R"(Calendar entry "Term 2" has an invalid start date "2026-13-01" (expected YYYY-MM-DD))"},
        {object{{"name", " Term 3 "}, {"startDate", "2026-09-01"}, {"endDate", "1 Dec"}},
         R"(Calendar entry "Term 3" has an invalid end date "1 Dec" (expected YYYY-MM-DD))"},
    };
    for (const auto& c : cases) {
        // A valid entry goes first, so the check must look past it, and the bad one must stop the
        // good one from being saved.
        object ok_entry{{"name", "Term 1"}, {"startDate", "2026-01-05"}, {"endDate", "2026-04-10"}};
        EXPECT_EQ(error("school_update_settings_cmd",
                        object{{"input", object{{"academicCalendar", array{ok_entry, c.entry}}}}}),
                  c.message);
    }
    EXPECT_EQ(file("school_settings"), before);
    // Dates the term model reads are accepted, leniencies included.
    auto s = update(object{{"academicCalendar", array{object{{"name", "Feb"}, {"startDate", "2026-2-30"}, {"endDate", "2026-03-05T00:00:00Z"}}}}});
    // A one-digit month, day 30 in February and a time after the date all pass, since the resolver
    // reads them as well.
    EXPECT_EQ(s.at("academicCalendar").as_array().size(), 1u);
}

// These documents never went through an update, so the read has to cope with their shapes by
// itself.
TEST_F(Settings, StoredDocumentsAreNormalisedOnReading) {
    struct Case {
        object stored;
        array levels_read;
        const char* default_read;
    };
    const auto all = levels({"primary", "high_school", "tertiary"});
    // Reading is more lenient than saving about the default level: a stored "tertiary" is kept
    // though only primary is enabled. A value that isn't a known level, such as "Tertiary" or 3,
    // reads as primary.
    const Case cases[] = {
        {object{{"enabledLevels", array{"primary"}}, {"defaultLevel", "tertiary"}}, levels({"primary"}), "tertiary"},
        {object{{"enabledLevels", array{"primary"}}, {"defaultLevel", "Tertiary"}}, levels({"primary"}), "primary"},
        {object{{"enabledLevels", "primary"}, {"defaultLevel", 3}}, all, "primary"},
        {object{{"enabledLevels", object{}}}, all, "primary"},
    };
    for (const auto& c : cases) {
        object doc = c.stored;
        // The owner is stored in its $oid object form, which must both match the organisation and
        // come back as plain text.
        doc["orgId"] = object{{"$oid", org_}};
        doc["updatedAt"] = "2025-01-01T00:00:00.000Z";
        put("school_settings", array{doc});
        auto s = get();
        EXPECT_EQ(s.at("enabledLevels"), c.levels_read);
        EXPECT_EQ(s.at("defaultLevel"), c.default_read);
        EXPECT_EQ(s.at("orgId"), value(org_));  // always the text form
        EXPECT_EQ(s.at("updatedAt"), "2025-01-01T00:00:00.000Z");
        // Values are corrected in place, so the first stored key, enabledLevels, is still the
        // first in the answer.
        EXPECT_EQ(keys(s)[0], keys(doc)[0]);  // keys keep their place
    }
}

TEST_F(Settings, BadInputAndAccess) {
    // A present input of the wrong type is refused by the command itself, null included. A missing
    // key or an orgId of the wrong type fails earlier, while the arguments are read.
    for (value input : {value(5), value(array{}), value("x"), value(nullptr)})
        EXPECT_EQ(error("school_update_settings_cmd", object{{"input", input}}), "Invalid settings payload");
    EXPECT_EQ(rejected("school_update_settings_cmd", object{}),
              "invalid args `input` for command `school_update_settings_cmd`: command school_update_settings_cmd "
              "missing required key input");
    EXPECT_EQ(rejected("school_get_settings_cmd", object{{"orgId", 5}}),
              "invalid args `orgId` for command `school_get_settings_cmd`: invalid type: integer `5`, expected a string");
    // None of the refused calls may have created the file.
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_settings.json"));

    ok("auth_logout");
    EXPECT_EQ(error("school_get_settings_cmd"), "Not signed in");
    EXPECT_EQ(error("school_update_settings_cmd", object{{"input", object{}}}), "Not signed in");
    // The levels every school page works in are read by those pages; a member with none of them
    // (a library's) is refused, and only the school's own page changes them.
    testing_support::register_member(app_, session_, owner_, "librarian@school.test", {"library"});
    EXPECT_EQ(error("school_get_settings_cmd"), "Access denied: you are not assigned the school module");
    testing_support::register_member(app_, session_, owner_, "clerk@school.test", {"finance"});
    // The checks run as the member registered just before them. The finance key is enough to read
    // the settings, though not to change them.
    EXPECT_EQ(data("school_get_settings_cmd").at("defaultLevel"), "primary");
    EXPECT_EQ(error("school_update_settings_cmd", object{{"input", object{}}}),
              "Access denied: you are not assigned the school module");
}

TEST_F(Settings, EachUpdateQueuesOneChange) {
    // Made before sync is on. The single item counted further down shows that this change isn't
    // queued afterwards.
    update(object{});
    EXPECT_TRUE(queued().empty());  // local mode: nothing queued
    enable_sync();
    auto s = update(object{{"institutionName", "Synced"}});
    auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("collection"), "school_settings");
    EXPECT_EQ(items[0].at("operation"), "update");
    EXPECT_EQ(items[0].at("documentId"), s.at("_id"));
    // The payload is the complete document as stored, not just the keys that were sent.
    EXPECT_EQ(items[0].at("payload"), s);
}

}  // namespace
}  // namespace school_tests
