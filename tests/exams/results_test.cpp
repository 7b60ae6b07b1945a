// The exams page's score entry: one result per organisation, exam and student, a snapshot of
// the exam and the student taken afresh at every recording, listed by last name.
#include <regex>

#include "exams_fixture.hpp"

namespace exams_tests {
namespace {

using Keys = std::vector<std::string>;

// Adds no members of its own. It gives the tests below a suite name, and GoogleTest builds a new
// fixture object for each of them, so members changed by one test do not carry over to the next.
class Results : public ExamsTest {};

TEST_F(Results, AFirstRecordingStoresTheScoreTheGradeAndASnapshotInOrder) {
    auto exam = id_of(create(object{{"title", "Mid-term"}, {"kind", "midterm"}, {"examDate", "2026-03-10"}, {"maxScore", 50}}));
    // The keys are sent out of order and mixed with ones the sender has no say in: _id, orgId,
    // recordedBy, classId and studentFirstName all differ from the values expected below, and
    // "extra" has to vanish. The numeric grade stands for a grade of the wrong type.
    auto r = record(object{{"remarks", "Good work"}, {"score", 45}, {"studentId", "s1"}, {"examId", exam},
                           {"grade", 5}, {"_id", "mine"}, {"orgId", kOtherOrg}, {"recordedBy", "someone"},
                           {"classId", "c9"}, {"studentFirstName", "Fake"}, {"extra", true}});
    // Compares vectors, so the order of the keys counts as well as their presence. The two
    // optional keys, classId and remarks, come after the fixed ones.
    EXPECT_EQ(keys(r), (Keys{"_id", "orgId", "examId", "examTitle", "studentId", "studentFirstName", "studentLastName",
                             "studentNumber", "score", "maxScore", "grade", "recordedBy", "createdAt", "updatedAt",
                             "classId", "remarks"}));
    // regex_match has to cover the whole text, so the sent id "mine" cannot pass here either.
    EXPECT_TRUE(std::regex_match(id_of(r), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(r.at("orgId"), value(org_));
    EXPECT_EQ(r.at("examTitle"), "Mid-term");
    EXPECT_EQ(r.at("studentFirstName"), "Tendai");
    EXPECT_EQ(r.at("studentLastName"), "Moyo");
    EXPECT_EQ(r.at("studentNumber"), "ST261234A");
    // Both numbers were sent as integers. Boost.JSON keeps integers and doubles as separate kinds,
    // so this shows that the score is converted before it is stored.
    EXPECT_TRUE(r.at("score").is_double());
    EXPECT_EQ(r.at("score"), 45.0);
    EXPECT_TRUE(r.at("maxScore").is_double());
    EXPECT_EQ(r.at("maxScore"), 50.0);
    EXPECT_EQ(r.at("grade"), "A");  // a grade that is no text is computed: 90%
    EXPECT_EQ(r.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(r.at("classId"), "c1");  // the student's class, not the sent one
    EXPECT_EQ(r.at("remarks"), "Good work");
    // What the command answers is exactly what the file holds, and it is the single entry there.
    EXPECT_EQ(file(kResults), array{r});

    // A student without a text class id or names: no classId, empty names; no remarks for null.
    auto bare = record(exam, "s3", 10, object{{"remarks", nullptr}});
    EXPECT_EQ(keys(bare), (Keys{"_id", "orgId", "examId", "examTitle", "studentId", "studentFirstName", "studentLastName",
                                "studentNumber", "score", "maxScore", "grade", "recordedBy", "createdAt", "updatedAt"}));
    EXPECT_EQ(bare.at("studentFirstName"), "");
    // 10 out of the exam's 50 is 20%.
    EXPECT_EQ(bare.at("grade"), "F");
}

TEST_F(Results, ASecondRecordingUpdatesTheOneResultAndKeepsItsIdentity) {
    enable_sync();
    auto exam = exam_id();
    auto first = record(exam, "s2", 55);
    EXPECT_EQ(first.at("grade"), "D");
    // Student and exam are both rewritten between the recordings. The new last name, title and
    // maximum can reach the result only if the second recording reads them again instead of
    // keeping the first snapshot.
    put("school_students", array{object{{"_id", "s2"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Dube-Ncube"},
                                         {"studentNumber", "ST265678B"}, {"classId", "c1"}}});
    put(kExams, array{object{{"_id", exam}, {"orgId", org_}, {"title", "Renamed"}, {"maxScore", 80}}});
    auto second = record(exam, "s2", 72, object{{"grade", ""}, {"remarks", "Improved"}});
    // Identity, creation time and the first recorder survive the update, while the score, the
    // grade and the snapshot keys checked below take new values.
    EXPECT_EQ(second.at("_id"), first.at("_id"));
    EXPECT_EQ(second.at("createdAt"), first.at("createdAt"));
    EXPECT_EQ(second.at("recordedBy"), first.at("recordedBy"));
    EXPECT_EQ(second.at("score"), 72.0);
    // Computed from the new maximum, 72 of 80 would be 90%. The empty text shows that a sent text
    // wins even when it says nothing.
    EXPECT_EQ(second.at("grade"), "");  // a sent text grade is stored as it is
    EXPECT_EQ(second.at("maxScore"), 80.0);
    EXPECT_EQ(second.at("examTitle"), "Renamed");
    EXPECT_EQ(second.at("studentLastName"), "Dube-Ncube");
    // Keys it lacked are appended in the order of a later recording.
    EXPECT_EQ(keys(second), (Keys{"_id", "orgId", "examId", "examTitle", "studentId", "studentFirstName", "studentLastName",
                                  "studentNumber", "score", "maxScore", "grade", "recordedBy", "createdAt", "updatedAt",
                                  "classId", "remarks"}));
    EXPECT_EQ(file(kResults), array{second});

    // No remarks sent: they stay; remarks null: stored as null; a class dropped from the student stays.
    put("school_students", array{object{{"_id", "s2"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Dube"}}});
    // No grade is sent this time, so the empty one stored before gives way to a computed one: 30
    // of 80 is 37.5%, an F.
    auto third = record(exam, "s2", 30);
    EXPECT_EQ(third.at("remarks"), "Improved");
    EXPECT_EQ(third.at("classId"), "c1");
    EXPECT_EQ(third.at("grade"), "F");
    // The student no longer has a number, and the stored one is overwritten with empty text. That
    // differs from classId, which keeps its last value when the student offers none.
    EXPECT_EQ(third.at("studentNumber"), "");
    EXPECT_TRUE(record(exam, "s2", 30, object{{"remarks", nullptr}}).at("remarks").is_null());
    EXPECT_EQ(file(kResults).size(), 1u);
    // Each recording queued the stored result.
    auto q = queued();
    // Stops the test here if nothing was queued, because back() on an empty vector is undefined.
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().at("documentId"), first.at("_id"));
}

TEST_F(Results, TheSameExamAndStudentIdsOfAnotherOrganisationAreAnotherResult) {
    auto exam = exam_id();
    // Shares exam and student with the recording below and differs in the organisation alone. Its
    // integer score also makes a rewrite visible, since a recorded score is a double.
    const object theirs{{"_id", "rx"}, {"orgId", kOtherOrg}, {"examId", exam}, {"studentId", "s1"}, {"score", 1}};
    put(kResults, array{theirs});
    auto mine = record(exam, "s1", 90);
    EXPECT_EQ(file(kResults), (array{theirs, mine}));
    EXPECT_EQ(field(results(), "_id"), (std::vector<std::string>{id_of(mine)}));
    // Two stored results of one identity (brought in by a pull): the first is the one updated.
    auto dup = object{{"_id", "dup"}, {"orgId", org_}, {"examId", exam}, {"studentId", "s1"}, {"score", 2}};
    // dup matches mine in organisation, exam and student, so position in the file is all that
    // decides between them.
    put(kResults, array{theirs, mine, dup});
    EXPECT_EQ(record(exam, "s1", 91).at("_id"), mine.at("_id"));
    EXPECT_EQ(file(kResults)[2], dup);
}

TEST_F(Results, ARecordingRefusesItsInputInTheOrderOfItsChecks) {
    auto exam = exam_id();
    // The put replaces the whole collection, so the exam made above is read back and written along
    // with the foreign one.
    put(kExams, array{file(kExams)[0], object{{"_id", "their-exam"}, {"orgId", kOtherOrg}, {"title", "Theirs"}}});
    // Each row passes the checks that come before the one it names: payload, examId, studentId,
    // score, then the exam and the student. An empty object lacks everything and hears about
    // examId first. Ids must be non-empty text and match exactly, so a leading space or "S1" for
    // "s1" finds nothing. A score given as the text "45" counts as missing.
    const std::pair<value, std::string> cases[] = {
        {array{}, "Invalid result payload"},
        {nullptr, "Invalid result payload"},
        {object{}, "examId is required"},
        {object{{"examId", ""}, {"studentId", "s1"}, {"score", 1}}, "examId is required"},
        {object{{"examId", 5}, {"studentId", "s1"}, {"score", 1}}, "examId is required"},
        {object{{"examId", exam}, {"score", 1}}, "studentId is required"},
        {object{{"examId", exam}, {"studentId", ""}, {"score", 1}}, "studentId is required"},
        {object{{"examId", exam}, {"studentId", "s1"}}, "score is required"},
        {object{{"examId", exam}, {"studentId", "s1"}, {"score", "45"}}, "score is required"},
        {object{{"examId", exam}, {"studentId", "s1"}, {"score", nullptr}}, "score is required"},
        {object{{"examId", " " + exam}, {"studentId", "s1"}, {"score", 1}}, "Exam not found"},
        {object{{"examId", "their-exam"}, {"studentId", "s1"}, {"score", 1}}, "Exam not found"},
        {object{{"examId", exam}, {"studentId", "theirs"}, {"score", 1}}, "Student not found"},
        {object{{"examId", exam}, {"studentId", "S1"}, {"score", 1}}, "Student not found"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(record_error(input), message) << json::to_string(input);
    // The file does not even exist, so none of the refusals got as far as writing.
    EXPECT_FALSE(std::filesystem::exists(file_of(kResults)));

    // The request is built as JSON text because -1e400 lies beyond the range of a double, which
    // ends near 1.8e308. Such a score makes the call itself unresolved, where the rows above got
    // an error message.
    auto r = bridge::dispatch(app_, session_, "exams_upsert_result_cmd",
                              boost::json::parse(R"({"input":{"examId":")" + exam + R"(","studentId":"s1","score":-1e400}})"));
    EXPECT_FALSE(r.resolved);
    EXPECT_FALSE(std::filesystem::exists(file_of(kResults)));
}

TEST_F(Results, TheListFiltersByExamAndStudentAndSortsByLastName) {
    // The rows are stored unsorted. "none" has no last name and sorts as empty text, first.
    // "adams" follows "Zulu" because capitals come before small letters. moyo2 names its
    // organisation under companyId and still belongs, and "theirs" would show up near the front if
    // it leaked in.
    put(kResults, array{object{{"_id", "moyo"}, {"orgId", org_}, {"examId", "e1"}, {"studentId", "s1"}, {"studentLastName", "Moyo"}},
                        object{{"_id", "adams"}, {"orgId", org_}, {"examId", "e2"}, {"studentId", "s1"}, {"studentLastName", "adams"}},
                        object{{"_id", "none"}, {"orgId", org_}, {"examId", "e1"}, {"studentId", "s2"}},
                        object{{"_id", "zulu"}, {"orgId", org_}, {"examId", "e1"}, {"studentId", "s3"}, {"studentLastName", "Zulu"}},
                        object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"examId", "e1"}, {"studentLastName", "A"}},
                        object{{"_id", "moyo2"}, {"companyId", org_}, {"examId", "e2"}, {"studentId", "s2"}, {"studentLastName", "Moyo"}}});
    struct Case {
        value filters;
        std::vector<std::string> ids;
    };
    // The id "all" means no filter, while an empty id is a real filter that matches none of these
    // rows. An array gives the filters by position, exam then student, so {"e1", "s3"} finds zulu.
    // Equal last names keep their stored order: moyo, then moyo2.
    const Case cases[] = {
        {nullptr, {"none", "moyo", "moyo2", "zulu", "adams"}},
        {object{{"examId", "all"}}, {"none", "moyo", "moyo2", "zulu", "adams"}},
        {object{{"examId", "e1"}}, {"none", "moyo", "zulu"}},
        {object{{"examId", ""}}, {}},
        {object{{"studentId", "s1"}}, {"moyo", "adams"}},
        {object{{"examId", "e2"}, {"studentId", "s2"}}, {"moyo2"}},
        {array{"e1", "s3"}, {"zulu"}},
    };
    for (const auto& c : cases) EXPECT_EQ(field(results(c.filters), "_id"), c.ids) << json::to_string(c.filters);
    // A filter of the wrong shape rejects the call instead of matching nothing: a numeric id, or
    // an array with one of its two positions.
    for (const value& bad : {value(object{{"examId", 1}}), value(array{"e1"})})
        EXPECT_NE(rejected("exams_get_results_cmd", object{{"filters", bad}}), "") << json::to_string(bad);
}

TEST_F(Results, ThePageAsksForTheResultsEnteredLastThatHoldItsSearch) {
    // First name, exam and title are the same in every row, so a search on those hits all four.
    // Last name, student number, grade and creation time tell the rows apart.
    auto result = [&](std::string_view id, std::string_view last, std::string_view created, std::string_view grade) {
        return object{{"_id", id},       {"orgId", org_},          {"examId", "e1"},         {"studentFirstName", "Rudo"},
                      {"studentLastName", last}, {"studentNumber", "ST-" + std::string(id)}, {"examTitle", "Term test"},
                      {"grade", grade},  {"createdAt", created}};
    };
    put(kResults, array{result("r1", "Zulu", "2026-03-01T08:00:00.000Z", "A"), result("r2", "Banda", "2026-03-03T08:00:00.000Z", "B"),
                        result("r3", "Moyo", "2026-03-02T08:00:00.000Z", "A"), result("r4", "Adams", "2026-03-04T08:00:00.000Z", "F")});
    // The total counts every match before the limit cuts: "a" with limit 1 gives one row and a
    // total of 4, r1 and r3 matching through their grade. By creation time the order is r4, r2,
    // r3, r1, so limit 2 keeps r4 and r2, not the first two stored. "rudo zulu" spans two name
    // fields, and letter case does not matter.
    struct Case {
        object args;
        std::vector<std::string> rows;
        int64_t total;
    } cases[] = {
        {{{"limit", 2}}, {"r4", "r2"}, 4},  // the two entered last, by last name
        {{{"limit", 3}}, {"r4", "r2", "r3"}, 4},
        {{{"limit", 9}, {"search", "rudo zulu"}}, {"r1"}, 1},
        {{{"limit", 9}, {"search", " st-r3"}}, {"r3"}, 1},
        {{{"limit", 1}, {"search", "a"}, {"filters", object{{"examId", "e1"}}}}, {"r4"}, 4},
        {{{"limit", 9}, {"search", "term test"}, {"filters", object{{"examId", "e2"}}}}, {}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        auto window = data("exams_get_results_cmd", c.args).as_object();
        EXPECT_EQ(field(window.at("rows"), "_id"), c.rows);
        EXPECT_EQ(window.at("total"), c.total);
    }
    // Without a limit the answer is the plain list, not an object with rows and total. The "f" is
    // found in r4's grade.
    EXPECT_EQ(field(data("exams_get_results_cmd", object{{"search", "f"}}), "_id"), (std::vector<std::string>{"r4"}));
}

TEST_F(Results, UnreadableExamsOrResultsAnswerTheStoresError) {
    auto exam = exam_id();
    testing_support::write_file(file_of(kResults), "not a sealed collection");
    // Reads the damaged file directly to obtain the store's own error text, which the commands
    // must then pass on unchanged.
    auto unreadable = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, kResults);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(record_error(object{{"examId", exam}, {"studentId", "s1"}, {"score", 1}}), unreadable.error());
    EXPECT_EQ(error("exams_get_results_cmd"), unreadable.error());
    EXPECT_EQ(error("exams_delete_result_cmd", object{{"resultId", "r1"}}), unreadable.error());
    // The bytes are as they were: neither the recording nor the delete replaced a file it could
    // not read with a new one.
    EXPECT_EQ(testing_support::read_file(file_of(kResults)), "not a sealed collection");

    // Both files are unreadable from here on, and the recording is now expected to answer with the
    // error of the exams.
    testing_support::write_file(file_of(kExams), "not a sealed collection");
    auto no_exams = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, kExams);
    ASSERT_FALSE(no_exams);
    EXPECT_EQ(record_error(object{{"examId", exam}, {"studentId", "s1"}, {"score", 1}}), no_exams.error());
    EXPECT_EQ(error("exams_get_cmd"), no_exams.error());
    EXPECT_EQ(error("exams_delete_cmd", object{{"examId", exam}}), no_exams.error());
    EXPECT_EQ(error("exams_update_cmd", object{{"examId", exam}, {"input", object{}}}), no_exams.error());
}

TEST_F(Results, ADeleteRemovesOnlyTheOrganisationsResult) {
    enable_sync();
    const object theirs{{"_id", "r1"}, {"orgId", kOtherOrg}, {"examId", "e1"}};
    // The foreign result has the same id and stands first, so a delete by id alone would take the
    // wrong one. The own result holds its id in the {"$oid": ...} form, which has to match the
    // plain text "r1" as well.
    put(kResults, array{theirs, object{{"_id", object{{"$oid", "r1"}}}, {"orgId", org_}, {"examId", "e1"}},
                        object{{"_id", "r2"}, {"orgId", org_}}});
    EXPECT_TRUE(data("exams_delete_result_cmd", object{{"resultId", "r1"}}).is_null());
    EXPECT_EQ(file(kResults), (array{theirs, object{{"_id", "r2"}, {"orgId", org_}}}));
    ASSERT_EQ(queued().size(), 1u);
    // The queue names the document by its plain text id, although the stored id was an object.
    EXPECT_EQ(queued()[0].at("documentId"), "r1");

    // "r1" still exists, but for the other organisation, and gets the same answer as an id that is
    // nowhere.
    for (std::string_view id : {"r1", "missing", ""})
        EXPECT_EQ(error("exams_delete_result_cmd", object{{"resultId", id}}), "Result not found") << id;
    EXPECT_EQ(file(kResults), (array{theirs, object{{"_id", "r2"}, {"orgId", org_}}}));
    // An id that is no text rejects the call, unlike an unknown id, which gets an error answer.
    EXPECT_NE(rejected("exams_delete_result_cmd", object{{"resultId", 5}}), "");
}

}  // namespace
}  // namespace exams_tests
