// The exams page's assessments: created with their term and the names of their class and
// subject, edited through their statuses, listed newest first, counted, and deleted with
// their results.
#include <regex>

#include "exams_fixture.hpp"

namespace exams_tests {
namespace {

using Keys = std::vector<std::string>;

class Exams : public ExamsTest {};

// ---- create --------------------------------------------------------------------------------------

TEST_F(Exams, ACreateStoresTheCheckedFieldsTheTermAndTheLookedUpNamesInOrder) {
    // The term fields depend on these settings: the next test stores none, and its exams carry
    // neither termId nor termLabel.
    put("school_settings", array{object{{"orgId", org_}, {"termStructure", "three_terms"}}});
    // The keys are sent out of order and mixed with ones the caller has no say in: the id, the
    // organisation, the timestamps, the recorder and the term. The unknown colour and the null
    // term are to vanish.
    auto e = create(object{{"notes", "Bring calculators"}, {"weight", 0.4}, {"className", "Sent class"},
                           {"subjectId", "sub1"}, {"classId", "c1"}, {"maxScore", 80},
                           {"examDate", "2026-03-10"}, {"status", "grading"}, {"kind", "midterm"},
                           {"title", "  Mid-term mathematics \u3000"}, {"educationLevel", "high_school"},
                           {"term", nullptr}, {"subjectName", "Sent subject"}, {"colour", "red"},
                           {"_id", "mine"}, {"orgId", kOtherOrg}, {"companyId", kOtherOrg}, {"createdAt", "then"},
                           {"updatedAt", "then"}, {"recordedBy", "someone"}, {"termId", "1999-T1"}, {"termLabel", "Old"}});
    // Compares order as well as presence. The fixed fields come first, then the term, then class
    // and subject each followed by its name, then the optional fields, whatever order they were
    // sent in.
    EXPECT_EQ(keys(e), (Keys{"_id", "orgId", "title", "kind", "status", "examDate", "maxScore", "recordedBy", "createdAt",
                             "updatedAt", "termId", "termLabel", "classId", "className", "subjectId", "subjectName",
                             "educationLevel", "notes", "weight"}));
    // The id is generated, so the sent "mine" must not survive.
    EXPECT_TRUE(std::regex_match(id_of(e), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(e.at("orgId"), value(org_));
    EXPECT_EQ(e.at("title"), "Mid-term mathematics");
    EXPECT_EQ(e.at("status"), "grading");
    // The 80 goes in as an integer and is stored as a double, so the type is checked apart from
    // the value.
    EXPECT_TRUE(e.at("maxScore").is_double());
    EXPECT_EQ(e.at("maxScore"), 80.0);
    EXPECT_EQ(e.at("recordedBy"), value(owner_.id));
    EXPECT_NE(e.at("createdAt"), "then");
    EXPECT_EQ(e.at("className"), "Form 2A");  // the class's own name wins over a sent one
    EXPECT_EQ(e.at("subjectName"), "Mathematics");
    // The term current now, whose id carries its year.
    auto term = data("school_get_current_academic_term_cmd");
    // The expected term is asked of the school command instead of being written out, so the test
    // holds whatever the date it runs on.
    EXPECT_EQ(e.at("termId"), term.at("id"));
    EXPECT_EQ(e.at("termLabel"), term.at("label"));
    EXPECT_TRUE(std::regex_match(std::string(e.at("termId").as_string()), std::regex("\\d{4}-T\\d"))) << e.at("termId");
    // The reply is the stored document itself, and the collection holds nothing else.
    EXPECT_EQ(file(kExams), array{e});
}

TEST_F(Exams, ACreateWithoutSettingsOrKnownRecordsKeepsWhatWasSent) {
    struct Case {
        object input;
        Keys keys;
        value max_score;
        value class_name;  // null: no className
    };
    // The blank examDate is part of every case. A title of blanks is refused, but a date only has
    // to be text that is not empty.
    const object base{{"title", "Test 1"}, {"kind", "test"}, {"examDate", " "}};
    // Copies base and lays the extra keys over it, so base stays the same for every case.
    auto with = [&](object extra) {
        object o = base;
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    };
    const Keys plain{"_id", "orgId", "title", "kind", "status", "examDate", "maxScore", "recordedBy", "createdAt", "updatedAt"};
    // Appends to the ten fixed keys, so extra has to be listed in stored order, with classId
    // before className.
    auto plus = [&](Keys extra) {
        Keys k = plain;
        k.insert(k.end(), extra.begin(), extra.end());
        return k;
    };
    // A maxScore that is no number, such as the text "80", falls back to 100, while 0 and -5 are
    // numbers and stay. An empty or numeric classId is dropped, yet a className sent beside the
    // empty one is still stored. Optional fields sent as null leave no key behind.
    const Case cases[] = {
        {base, plain, 100.0, nullptr},
        {with({{"maxScore", "80"}}), plain, 100.0, nullptr},
        {with({{"maxScore", 0}}), plain, 0.0, nullptr},
        {with({{"maxScore", -5}}), plain, -5.0, nullptr},
        {with({{"maxScore", 12.5}}), plain, 12.5, nullptr},
        // No class of the organisation: the sent name stays; a name that is no text is no name.
        {with({{"classId", "theirs"}, {"className", "Sent"}}), plus({"classId", "className"}), 100.0, "Sent"},
        {with({{"classId", "c2"}}), plus({"classId"}), 100.0, nullptr},
        {with({{"classId", ""}, {"className", "Sent"}}), plus({"className"}), 100.0, "Sent"},
        {with({{"classId", 5}}), plain, 100.0, nullptr},
        {with({{"educationLevel", nullptr}, {"term", nullptr}, {"notes", nullptr}, {"weight", nullptr}}), plain, 100.0, nullptr},
    };
    for (const auto& c : cases) {
        // Each case adds another exam to the same collection, so the checks look at the reply and
        // not at the file.
        auto e = create(c.input);
        SCOPED_TRACE(json::to_string(c.input));
        EXPECT_EQ(keys(e), c.keys);
        EXPECT_TRUE(e.at("maxScore").is_double());
        EXPECT_EQ(e.at("maxScore"), c.max_score);
        EXPECT_EQ(e.at("examDate"), " ");  // one blank passes, as sent
        if (c.class_name.is_null()) EXPECT_FALSE(e.as_object().contains("className"));
        else EXPECT_EQ(e.at("className"), c.class_name);
    }
}

TEST_F(Exams, ACreateRefusesWhatIsNoAssessmentInTheOrderOfItsChecks) {
    // One message serves an absent, mistyped or unknown kind. The match is exact: "Final" and "
    // final" both fail.
    const std::string kKind = "kind must be ca, test, assignment, midterm, final, or exam";
    const object good{{"title", "Final"}, {"kind", "final"}, {"examDate", "2026-11-02"}};
    // A null replacement removes the key, so this helper cannot send an explicit null.
    auto without = [&](std::string_view key, value replacement = nullptr) {
        object o = good;
        if (replacement.is_null()) o.erase(key);
        else o[key] = replacement;
        return o;
    };
    // The shape of the input is checked first, then title, kind and examDate. The empty object
    // breaks all three field rules and reports the title. No-break and em spaces count as blank in
    // a title.
    const std::pair<value, std::string> cases[] = {
        {array{good}, "Invalid exam payload"},
        {"Final", "Invalid exam payload"},
        {nullptr, "Invalid exam payload"},
        {object{}, "title is required"},  // the title before the kind
        {without("title", "   "), "title is required"},
        {without("title", "\u00a0\u2003"), "title is required"},
        {without("title", 5), "title is required"},
        {without("kind"), kKind},
        {without("kind", "Final"), kKind},
        {without("kind", " final"), kKind},
        {without("kind", "quiz"), kKind},
        {without("kind", 3), kKind},
        {without("examDate"), "examDate is required"},
        {without("examDate", ""), "examDate is required"},
        {without("examDate", 20261102), "examDate is required"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // A refused create leaves no trace: the collection file is not even made. This holds only
    // while nothing earlier in the test stores an exam.
    EXPECT_FALSE(std::filesystem::exists(file_of(kExams)));

    // A number beyond the double range is no number: the call itself is refused.
    auto r = bridge::dispatch(app_, session_, "exams_create_cmd",
                              boost::json::parse(R"({"input":{"title":"A","kind":"ca","examDate":"2026-01-01","maxScore":1e400}})"));
    EXPECT_FALSE(r.resolved);
    EXPECT_FALSE(std::filesystem::exists(file_of(kExams)));
    // Leaving input out is a rejected call, whereas a null input reaches the command and gets its
    // payload message.
    EXPECT_NE(rejected("exams_create_cmd", object{}), "");
}

TEST_F(Exams, ACreateTakesAKnownStatusAndMakesAnythingElseScheduled) {
    // Unlike an unknown kind, an unknown status does not refuse the create. "Published" differs
    // from "published" only in case and still becomes scheduled.
    const std::pair<value, std::string> cases[] = {
        {"scheduled", "scheduled"}, {"in_progress", "in_progress"}, {"grading", "grading"}, {"published", "published"},
        {"closed", "closed"},       {"Published", "scheduled"},     {"draft", "scheduled"}, {nullptr, "scheduled"},
        {3, "scheduled"},
    };
    for (const auto& [status, stored] : cases) {
        auto e = create(object{{"title", "CA 1"}, {"kind", "ca"}, {"examDate", "2026-02-01"}, {"status", status}});
        EXPECT_EQ(e.at("status"), value(stored)) << json::to_string(status);
    }
    // The key left out altogether, as distinct from the null in the table.
    EXPECT_EQ(create(object{{"title", "CA 1"}, {"kind", "ca"}, {"examDate", "2026-02-01"}}).at("status"), "scheduled");
}

// ---- update ----------------------------------------------------------------------------------------

TEST_F(Exams, AnUpdateMergesThePatchAndKeepsTheExamsIdentity) {
    auto e = create(object{{"title", "Test 1"}, {"kind", "test"}, {"examDate", "2026-03-01"}, {"classId", "c1"}});
    auto id = id_of(e);
    // Mixes fields a patch may change with those that are the exam's identity. The unknown room is
    // kept here, although a create drops unknown keys.
    auto u = update(id, object{{"maxScore", 50}, {"title", ""}, {"kind", nullptr}, {"status", 4}, {"room", "Hall"},
                               {"_id", "x"}, {"orgId", kOtherOrg}, {"companyId", kOtherOrg}, {"createdAt", "then"},
                               {"recordedBy", "someone"}, {"updatedAt", "then"}, {"termId", "2025-T3"}});
    // Keys already stored keep their places and new ones follow in the order sent, so room comes
    // before termId. The sent companyId is not added.
    EXPECT_EQ(keys(u), (Keys{"_id", "orgId", "title", "kind", "status", "examDate", "maxScore", "recordedBy", "createdAt",
                             "updatedAt", "classId", "className", "room", "termId"}));
    EXPECT_EQ(u.at("_id"), value(id));
    EXPECT_EQ(u.at("orgId"), value(org_));
    EXPECT_EQ(u.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(u.at("createdAt"), e.at("createdAt"));
    EXPECT_NE(u.at("updatedAt"), "then");
    EXPECT_TRUE(u.at("maxScore").is_int64());  // stored as sent
    EXPECT_EQ(u.at("title"), "");              // nothing is checked again
    EXPECT_TRUE(u.at("kind").is_null());       // only a text kind or status is checked
    EXPECT_EQ(u.at("status"), 4);
    EXPECT_EQ(u.at("termId"), "2025-T3");  // only what is sent changes the term
    EXPECT_EQ(file(kExams), array{u});
}

TEST_F(Exams, AnUpdateChecksATextKindOrStatusAndFindsOnlyTheOrganisationsExam) {
    auto id = exam_id();
    // Any text is checked, even an empty one, and has to match exactly; the null kind and numeric
    // status of the previous test pass. An unknown status is refused here, where a create would
    // turn it into scheduled.
    const std::pair<object, std::string> cases[] = {
        {{{"kind", "Midterm"}}, "Invalid exam kind"},
        {{{"kind", ""}}, "Invalid exam kind"},
        {{{"status", "Published"}}, "Invalid exam status"},
        {{{"status", "draft"}}, "Invalid exam status"},
    };
    for (const auto& [patch, message] : cases) EXPECT_EQ(update_error(id, patch), message) << json::to_string(patch);
    EXPECT_EQ(error("exams_update_cmd", object{{"examId", id}, {"input", array{}}}), "Invalid patch");
    auto before = file(kExams);

    // The other organisation's exam comes first under the same id, so a search that matched on the
    // id alone would stop at the wrong one.
    put(kExams, array{object{{"_id", id}, {"orgId", kOtherOrg}, {"title", "Theirs"}}, before[0]});
    EXPECT_EQ(update(id, object{{"status", "grading"}}).at("title"), "Mid-term mathematics");  // the same id elsewhere is not ours
    put(kExams, array{object{{"_id", "e9"}, {"orgId", kOtherOrg}, {"title", "Theirs"}}});
    EXPECT_EQ(update_error("e9", object{{"title", "Mine"}}), "Exam not found");
    // The failed update must leave the other organisation's record as it was.
    EXPECT_EQ(file(kExams), (array{object{{"_id", "e9"}, {"orgId", kOtherOrg}, {"title", "Theirs"}}}));
}

TEST_F(Exams, AnUpdateLooksTheClassAndSubjectNamesUpAgain) {
    auto id = id_of(create(object{{"title", "Final"}, {"kind", "final"}, {"examDate", "2026-11-02"}, {"classId", "c1"},
                                  {"subjectId", "sub1"}}));
    // Renames the class and the subject in their own collections; the stored exam still holds the
    // old names until its next update.
    put("school_classes", array{object{{"_id", "c1"}, {"orgId", org_}, {"name", "Form 3A"}}});
    put("school_subjects", array{object{{"_id", "sub1"}, {"orgId", org_}, {"name", "Pure mathematics"}}});
    // The patch names neither class nor subject, so the lookup has to use the ids already stored
    // in the exam.
    auto u = update(id, object{{"status", "published"}});
    EXPECT_EQ(u.at("status"), "published");
    EXPECT_EQ(u.at("className"), "Form 3A");
    EXPECT_EQ(u.at("subjectName"), "Pure mathematics");

    // A class without a known name keeps the name stored before.
    u = update(id, object{{"classId", "gone"}});
    EXPECT_EQ(u.at("classId"), "gone");
    EXPECT_EQ(u.at("className"), "Form 3A");
    // With a class that can be found again, its own name beats the typed one, as on create.
    u = update(id, object{{"classId", "c1"}, {"className", "Typed"}});
    EXPECT_EQ(u.at("className"), "Form 3A");
}

// ---- list and figures --------------------------------------------------------------------------------

TEST_F(Exams, TheListFiltersByKindStatusAndLevelAndPutsTheLatestDateFirst) {
    // The stored order matters here. The two exams of 2026-03-01 test a tie, and "undated" stands
    // before "numeric", whose date is a number. The other organisation's exam has the latest text
    // date, so it would head the list if it leaked in.
    put(kExams, array{object{{"_id", "undated"}, {"orgId", org_}, {"kind", "test"}, {"status", "scheduled"}},
                      object{{"_id", "march"}, {"orgId", org_}, {"kind", "test"}, {"status", "published"},
                             {"examDate", "2026-03-01"}, {"educationLevel", "primary"}},
                      object{{"_id", "may"}, {"orgId", org_}, {"kind", "exam"}, {"status", "scheduled"},
                             {"examDate", "2026-05-10"}, {"educationLevel", "primary"}},
                      object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"kind", "test"}, {"examDate", "2026-12-01"}},
                      object{{"_id", "march2"}, {"companyId", org_}, {"kind", "test"}, {"status", "published"},
                             {"examDate", "2026-03-01"}, {"educationLevel", 3}},
                      object{{"_id", "numeric"}, {"orgId", org_}, {"kind", "exam"}, {"examDate", 20260601}}});
    struct Case {
        value filters;
        std::vector<std::string> ids;
    };
    // Latest first: May, then the March pair in stored order. An exam with no date or a numeric
    // one sorts last, again in stored order.
    const std::vector<std::string> all{"may", "march", "march2", "undated", "numeric"};
    // Null, "all" and unknown keys do not narrow the list, and several filters must all match. A
    // status in the wrong case is no error, it just matches nothing. The array form gives the
    // filters by position, kind first and status second.
    const Case cases[] = {
        {nullptr, all},
        {object{}, all},
        {object{{"kind", "all"}, {"status", "all"}, {"educationLevel", "all"}}, all},
        {object{{"kind", nullptr}, {"other", 5}}, all},
        {object{{"kind", "test"}}, {"march", "march2", "undated"}},
        {object{{"status", "published"}}, {"march", "march2"}},
        {object{{"status", "Published"}}, {}},
        {object{{"educationLevel", "primary"}}, {"may", "march"}},
        {object{{"educationLevel", "primary"}, {"kind", "exam"}}, {"may"}},
        {array{"test", "published", nullptr}, {"march", "march2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(field(exams(c.filters), "_id"), c.ids) << json::to_string(c.filters);

    // A filter of the wrong type rejects the call, and so does an array too short to fill every
    // position.
    for (const value& bad : {value(object{{"kind", 5}}), value("test"), value(array{"test"})})
        EXPECT_NE(rejected("exams_get_cmd", object{{"filters", bad}}), "") << json::to_string(bad);
}

TEST_F(Exams, TheFiguresCountByStatusAndEveryResult) {
    EXPECT_EQ(stats(), (object{{"exams", 0}, {"upcoming", 0}, {"pendingGrading", 0}, {"published", 0}, {"results", 0}}));
    // Seven of the eight are ours. Upcoming counts e1 and e2, scheduled and in progress, although
    // their dates are long past: the status decides, not the date. "Scheduled" and an absent
    // status add to the total alone.
    put(kExams, array{object{{"_id", "e1"}, {"orgId", org_}, {"status", "scheduled"}, {"examDate", "2020-01-01"}},
                      object{{"_id", "e2"}, {"orgId", org_}, {"status", "in_progress"}, {"examDate", "2020-01-02"}},
                      object{{"_id", "e3"}, {"orgId", org_}, {"status", "grading"}},
                      object{{"_id", "e4"}, {"companyId", org_}, {"status", "published"}},
                      object{{"_id", "e5"}, {"orgId", org_}, {"status", "closed"}},
                      object{{"_id", "e6"}, {"orgId", org_}, {"status", "Scheduled"}},
                      object{{"_id", "e7"}, {"orgId", org_}},
                      object{{"_id", "e8"}, {"orgId", kOtherOrg}, {"status", "scheduled"}}});
    // The first result points at an exam that does not exist and is still counted; the third
    // belongs elsewhere. That leaves 2.
    put(kResults, array{object{{"_id", "r1"}, {"orgId", org_}, {"examId", "gone"}},
                        object{{"_id", "r2"}, {"orgId", org_}, {"examId", "e1"}},
                        object{{"_id", "r3"}, {"orgId", kOtherOrg}, {"examId", "e1"}}});
    EXPECT_EQ(stats(), (object{{"exams", 7}, {"upcoming", 2}, {"pendingGrading", 1}, {"published", 1}, {"results", 2}}));

    // Collections that cannot be read count as empty, so the figures drop to zero without an
    // error. A delete treats unreadable results differently, as tested below.
    testing_support::write_file(file_of(kExams), "not a sealed collection");
    testing_support::write_file(file_of(kResults), "not a sealed collection");
    EXPECT_EQ(stats(), (object{{"exams", 0}, {"upcoming", 0}, {"pendingGrading", 0}, {"published", 0}, {"results", 0}}));
}

// ---- delete ------------------------------------------------------------------------------------------

TEST_F(Exams, ADeleteTakesTheExamsResultsWithItAndQueuesEachDeletion) {
    enable_sync();
    auto id = exam_id();
    auto other = exam_id(100, "Other exam");
    // The result of the other exam is recorded between the two that are to go, so the removal has
    // to pick from the middle of the list.
    auto r1 = id_of(record(id, "s1", 40));
    auto kept = record(other, "s1", 50);
    auto r2 = id_of(record(id, "s2", 60));
    // Carries the deleted exam's id but another organisation, so it has to stay.
    auto theirs = object{{"_id", "rx"}, {"orgId", kOtherOrg}, {"examId", id}, {"studentId", "s1"}};
    auto mine = file(kResults);
    mine.push_back(theirs);
    // Matches through companyId and has a wrapped id, which must be unwrapped before it can be
    // queued.
    mine.push_back(object{{"_id", object{{"$oid", "r3"}}}, {"companyId", org_}, {"examId", id}});
    mine.push_back(object{{"orgId", org_}, {"examId", id}});  // no id: removed, nothing queued
    put(kResults, mine);

    EXPECT_TRUE(data("exams_delete_cmd", object{{"examId", id}}).is_null());
    EXPECT_EQ(field(file(kExams), "_id"), (std::vector<std::string>{other}));
    // The survivors keep their stored order.
    EXPECT_EQ(file(kResults), (array{kept, theirs}));
    std::vector<std::string> deletions;
    // The queue can hold other operations too, so only the deletes are collected, in queue order.
    for (const auto& item : queued())
        if (item.at("operation") == "delete")
            deletions.push_back(std::string(item.at("collection").as_string()) + " " + std::string(item.at("documentId").as_string()));
    // The results come first, in stored order, and the exam last. The wrapped id is queued as its
    // plain text, r3.
    EXPECT_EQ(deletions, (std::vector<std::string>{"school_exam_results " + r1, "school_exam_results " + r2,
                                                   "school_exam_results r3", "school_exams " + id}));

    // A second delete finds no exam and stops there. The other organisation's result still names
    // this id and is left alone.
    EXPECT_EQ(error("exams_delete_cmd", object{{"examId", id}}), "Exam not found");
    EXPECT_EQ(file(kResults), (array{kept, theirs}));
    put(kExams, array{object{{"_id", "ex"}, {"orgId", kOtherOrg}}});
    EXPECT_EQ(error("exams_delete_cmd", object{{"examId", "ex"}}), "Exam not found");
    EXPECT_EQ(file(kExams), (array{object{{"_id", "ex"}, {"orgId", kOtherOrg}}}));
}

TEST_F(Exams, ADeleteIsRefusedWhileTheResultsCannotBeRead) {
    auto id = exam_id();
    auto before = file(kExams);
    testing_support::write_file(file_of(kResults), "not a sealed collection");
    // Reads the same file directly to learn the store's own message, which the command is expected
    // to pass on unchanged.
    auto unreadable = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, kResults);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(error("exams_delete_cmd", object{{"examId", id}}), unreadable.error());
    // The exam has to survive: the results are read before anything is removed.
    EXPECT_EQ(file(kExams), before);
    // With the results still unreadable, an unknown exam is reported as not found, so the exam is
    // looked up before the results are read.
    EXPECT_EQ(error("exams_delete_cmd", object{{"examId", "none"}}), "Exam not found");
}

TEST_F(Exams, AnExamWhoseResultsCannotBeRewrittenIsStillDeleted) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can stop a file being replaced";
    enable_sync();
    auto id = exam_id();
    record(id, "s1", 70);
    auto results_before = file(kResults);
    // Declared outside the block so that the captured text outlives it, while frozen is confined
    // to the delete call.
    std::string log;
    {
        testing_support::Unwritable frozen(file_of(kResults));
        if (!frozen.ok()) GTEST_SKIP() << "the file system cannot make a file immutable";
        // Started after the skip above, because GTEST_SKIP returns from the test and would leave
        // the capture open.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(data("exams_delete_cmd", object{{"examId", id}}).is_null());
        log = testing::internal::GetCapturedStderr();
    }
    // Failing to write the results does not stop the delete, whereas failing to read them does.
    // The outcome is an exam that is gone and results that stay behind, with only the log to tell
    // of it.
    EXPECT_EQ(file(kExams), array{});
    EXPECT_EQ(file(kResults), results_before);
    EXPECT_TRUE(log.starts_with("[exams] exam results delete failed: ")) << log;
    // The exam's deletion is queued; its results, still stored, are not.
    auto q = queued();
    // An assertion, not an expectation, because calling back on an empty vector is undefined.
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().at("operation"), "delete");
    EXPECT_EQ(q.back().at("collection"), value(kExams));
    for (const auto& item : q)
        EXPECT_FALSE(item.at("collection") == value(kResults) && item.at("operation") == "delete") << json::to_string(item);
}

// ---- access ------------------------------------------------------------------------------------------

TEST_F(Exams, EveryCommandNeedsTheExamsModule) {
    // The arguments are well formed but would fail later checks: an empty input has no title, and
    // no exam has the id x. Getting the access message instead shows that access is checked first.
    const std::pair<std::string_view, object> commands[] = {
        {"exams_get_cmd", {}},
        {"exams_create_cmd", {{"input", object{}}}},
        {"exams_update_cmd", {{"examId", "x"}, {"input", object{}}}},
        {"exams_delete_cmd", {{"examId", "x"}}},
        {"exams_get_stats_cmd", {}},
        {"exams_upsert_result_cmd", {{"input", object{}}}},
        {"exams_get_results_cmd", {}},
        {"exams_delete_result_cmd", {{"resultId", "x"}}},
    };
    ok("auth_logout");
    for (const auto& [name, args] : commands) EXPECT_EQ(error(name, args), "Not signed in") << name;
    // From here on the calls run as the new member, whose single module is fees, so the message
    // changes from not signed in to access denied.
    testing_support::register_member(app_, session_, owner_, "bursar@school.test", {"fees"});
    for (const auto& [name, args] : commands)
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the exams module") << name;
    // The exams module alone is enough to create one, and recordedBy follows whoever is signed in,
    // not the owner.
    auto teacher = testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"exams"});
    EXPECT_EQ(create(object{{"title", "Test"}, {"kind", "test"}, {"examDate", "2026-01-01"}}).at("recordedBy"), value(teacher.id));
}

}  // namespace
}  // namespace exams_tests
