// Learning items: created with a checked title, kind and status, merged on an edit, listed
// newest first by kind and status, and counted.
#include <fstream>

#include "school/school_fixture.hpp"

namespace school_tests {
namespace {

// Sends the learning item commands through the fixture and compares both their answers and the
// stored collection. Small wrappers build each command's arguments; data() is used where a call
// should succeed, error() where it should answer a message. Items come from the create command or,
// when a test needs fixed ids, odd types or another organisation's items, from put(), which
// replaces the whole collection. The wrappers keep no state, so later steps in a test depend on
// what earlier ones stored.
constexpr std::string_view kItems = "school_lms";
constexpr const char* kKindMessage = "kind must be course, assignment, quiz, forum, or material";

class Lms : public SchoolTest {
protected:
    value create(value input) { return data("lms_create_cmd", object{{"input", std::move(input)}}); }
    std::string create_error(value input) { return error("lms_create_cmd", object{{"input", std::move(input)}}); }
    value update(const value& id, value patch) {
        return data("lms_update_cmd", object{{"itemId", id}, {"input", std::move(patch)}});
    }
    std::string update_error(const value& id, value patch) {
        return error("lms_update_cmd", object{{"itemId", id}, {"input", std::move(patch)}});
    }
    // With no argument the command still gets a "filters" key holding null, which must mean the
    // same as no filter.
    value list(value filters = nullptr) { return data("lms_get_cmd", object{{"filters", std::move(filters)}}); }
};

TEST_F(Lms, AnItemKeepsTheTrimmedTitleThenTheSentOptionalKeysInTheirOrder) {
    auto item = create(object{{"notes", "Week 3"}, {"maxScore", 50}, {"title", " \u00a0Fractions quiz\t"}, {"kind", "quiz"},
                              {"status", "published"}, {"description", nullptr}, {"educationLevel", "primary"},
                              {"dueDate", "2026-03-20"}, {"classId", "c1"}, {"className", "Grade 4A"}, {"_id", "mine"},
                              {"orgId", kOtherOrg}, {"createdAt", "then"}, {"updatedAt", "then"}, {"recordedBy", "x"},
                              {"colour", "red"}});
    // Equality of JSON objects ignores key order, so the order is checked on its own. "notes" is
    // sent first yet stored last; the null description and the unknown "colour" are dropped.
    EXPECT_EQ(keys(item), (std::vector<std::string>{"_id", "orgId", "title", "kind", "status", "recordedBy", "createdAt",
                                                    "updatedAt", "classId", "className", "dueDate", "maxScore",
                                                    "educationLevel", "notes"}));
    EXPECT_NE(item.at("_id"), "mine");
    EXPECT_EQ(item.at("orgId"), value(org_));
    EXPECT_EQ(item.at("title"), "Fractions quiz");
    EXPECT_EQ(item.at("recordedBy"), value(owner_.id));
    EXPECT_NE(item.at("updatedAt"), "then");
    EXPECT_EQ(file(kItems), array{item});

    // Any status but the three becomes "draft".
    for (value status : {value("Published"), value(nullptr), value(1), value("closed"), value("draft")})
        EXPECT_EQ(create(object{{"title", "T"}, {"kind", "course"}, {"status", status}}).at("status"),
                  status == "closed" ? "closed" : "draft")
            << json::to_string(status);
    // A missing status ends up like an unknown one.
    EXPECT_EQ(create(object{{"title", "T"}, {"kind", "forum"}}).at("status"), "draft");
}

TEST_F(Lms, ACreateNeedsATitleAndAKnownKind) {
    const std::pair<value, std::string> cases[] = {
        {"course", "Invalid LMS payload"},
        {object{{"kind", "course"}}, "title is required"},
        {object{{"title", " \u3000 "}, {"kind", "course"}}, "title is required"},
        {object{{"title", 5}, {"kind", "course"}}, "title is required"},
        {object{{"title", "Algebra"}}, kKindMessage},
        {object{{"title", "Algebra"}, {"kind", "Course"}}, kKindMessage},
        {object{{"title", "Algebra"}, {"kind", " course"}}, kKindMessage},
        {object{{"title", "Algebra"}, {"kind", "lesson"}}, kKindMessage},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // A refused create must stop before the store is touched, so not even an empty collection file
    // appears.
    EXPECT_FALSE(std::filesystem::exists(app_.db_dir() / "school_lms.json"));
}

TEST_F(Lms, AnUpdateMergesThePatchWithinTheKnownKindsAndStatuses) {
    auto item = create(object{{"title", "Essay"}, {"kind", "assignment"}, {"description", "Draft it"}});
    const value id = item.at("_id");
    // put() replaces the collection, so the created item is read back and stored again beside the
    // other organisation's item, which stays at index 1 for the later check.
    put(kItems, array{file(kItems)[0], object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"title", "T"}}});

    auto published = update(id, object{{"status", "published"}});
    EXPECT_EQ(keys(published), keys(item));
    // Apart from the new status and the fresh update time, a one-key patch must leave the stored
    // values as they were.
    for (const auto& kv : item.as_object()) {
        if (kv.key() != "status" && kv.key() != "updatedAt") {
            EXPECT_EQ(published.at(kv.key()), kv.value()) << kv.key();
        }
    }
    EXPECT_EQ(published.at("status"), "published");

    // Only text is held against the known kinds and statuses, so 7 and null pass here while "Quiz"
    // is refused below. Null is stored rather than dropped, the identity keys in the patch are
    // ignored, and the unknown "rubric" is appended, unlike on a create.
    auto edited = update(id, object{{"description", nullptr}, {"title", ""}, {"kind", 7}, {"status", nullptr},
                                    {"_id", "x"}, {"orgId", kOtherOrg}, {"createdAt", "then"}, {"recordedBy", "x"},
                                    {"updatedAt", "then"}, {"rubric", "A-E"}});
    EXPECT_TRUE(edited.at("description").is_null());
    EXPECT_EQ(edited.at("title"), "");  // not checked again
    EXPECT_EQ(edited.at("kind"), 7);
    EXPECT_TRUE(edited.at("status").is_null());
    EXPECT_EQ(edited.at("_id"), id);
    EXPECT_EQ(edited.at("orgId"), value(org_));
    EXPECT_EQ(edited.at("createdAt"), item.at("createdAt"));
    EXPECT_EQ(edited.at("recordedBy"), value(owner_.id));
    EXPECT_NE(edited.at("updatedAt"), "then");
    EXPECT_EQ(keys(edited).back(), "rubric");

    // In the last case the kind is valid, so the check goes on to the status and reports that.
    const std::pair<value, std::string> refused[] = {
        {array{}, "Invalid patch"},
        {object{{"kind", "Quiz"}}, "Invalid LMS kind"},
        {object{{"status", "archived"}}, "Invalid LMS status"},
        {object{{"kind", "quiz"}, {"status", "Published"}}, "Invalid LMS status"},
    };
    for (const auto& [patch, message] : refused) EXPECT_EQ(update_error(id, patch), message) << json::to_string(patch);
    // Another organisation's item gets the same answer as a missing one, and must stay unchanged.
    EXPECT_EQ(update_error("theirs", object{{"title", "Mine"}}), "LMS item not found");
    EXPECT_EQ(error("lms_delete_cmd", object{{"itemId", "theirs"}}), "LMS item not found");
    EXPECT_EQ(file(kItems)[1], (object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"title", "T"}}));

    EXPECT_EQ(ok("lms_delete_cmd", object{{"itemId", id}}), (object{{"success", true}, {"data", nullptr}}));
    EXPECT_EQ(error("lms_delete_cmd", object{{"itemId", id}}), "LMS item not found");
}

TEST_F(Lms, TheListFiltersByKindAndStatusNewestFirst) {
    // Item "d" belongs to the organisation through companyId, and "e" is the newest but belongs
    // elsewhere. "b" has no update time and "f" a numeric one.
    put(kItems, array{object{{"_id", "a"}, {"orgId", org_}, {"kind", "quiz"}, {"status", "draft"}, {"updatedAt", "2026-03-01T08:00:00.000Z"}},
                      object{{"_id", "b"}, {"orgId", org_}, {"kind", "course"}, {"status", "published"}},
                      object{{"_id", "c"}, {"orgId", org_}, {"kind", "quiz"}, {"status", "published"}, {"updatedAt", "2026-03-02T08:00:00.000Z"}},
                      object{{"_id", "d"}, {"companyId", org_}, {"kind", ""}, {"status", "draft"}, {"updatedAt", "2026-03-01T08:00:00.000Z"}},
                      object{{"_id", "e"}, {"orgId", kOtherOrg}, {"kind", "quiz"}, {"updatedAt", "2026-03-09T08:00:00.000Z"}},
                      object{{"_id", "f"}, {"orgId", org_}, {"kind", 3}, {"status", "closed"}, {"updatedAt", 5}}});
    // "a" and "d" share a time and keep their stored order. "b" and "f" have no usable time, so
    // they come last, also as stored.
    const std::vector<std::string> all{"c", "a", "d", "b", "f"};
    EXPECT_EQ(field(list(), "_id"), all);
    // "all" and null switch a filter off, but an empty kind is a real filter and finds only "d".
    // An array is read by position as kind, then status.
    const std::pair<value, std::vector<std::string>> cases[] = {
        {object{{"kind", "all"}, {"status", "all"}}, all},
        {object{{"kind", "quiz"}}, {"c", "a"}},
        {object{{"kind", ""}}, {"d"}},
        {object{{"status", "Published"}}, {}},
        {array{"quiz", "published"}, {"c"}},
        {object{{"status", nullptr}, {"other", 1}}, all},
    };
    for (const auto& [filters, ids] : cases) EXPECT_EQ(field(list(filters), "_id"), ids) << json::to_string(filters);
    EXPECT_NE(rejected("lms_get_cmd", object{{"filters", object{{"kind", 1}}}}), "");
}

TEST_F(Lms, TheFiguresCountKindsAndPublishedItems) {
    const object zero{{"total", 0}, {"course", 0}, {"assignment", 0}, {"quiz", 0}, {"forum", 0}, {"material", 0}, {"published", 0}};
    EXPECT_EQ(data("lms_get_stats_cmd"), zero);
    // Five items belong to the organisation. "Quiz" is no known kind, so it counts in the total
    // and as published but under no kind; the material's "Published" is not counted as published.
    // That leaves one assignment and the "Quiz" item, giving 2.
    put(kItems, array{object{{"orgId", org_}, {"kind", "assignment"}, {"status", "published"}},
                      object{{"orgId", org_}, {"kind", "assignment"}, {"status", "draft"}},
                      object{{"orgId", org_}, {"kind", "material"}, {"status", "Published"}},
                      object{{"orgId", org_}, {"kind", nullptr}},
                      object{{"orgId", org_}, {"kind", "Quiz"}, {"status", "published"}},
                      object{{"orgId", kOtherOrg}, {"kind", "course"}, {"status", "published"}}});
    EXPECT_EQ(data("lms_get_stats_cmd"), (object{{"total", 5}, {"course", 0}, {"assignment", 2}, {"quiz", 0}, {"forum", 0},
                                                 {"material", 1}, {"published", 2}}));
    // An unreadable collection counts as empty; the list says why it cannot answer.
    std::ofstream(app_.db_dir() / "school_lms.json") << "not a sealed file";
    EXPECT_EQ(data("lms_get_stats_cmd"), zero);
    EXPECT_NE(error("lms_get_cmd"), "");
}

}  // namespace
}  // namespace school_tests
