/*
 * Runs the discipline commands through the shared welfare fixture and compares their replies with
 * what the school_discipline collection then holds. The usual path is to create or plant records,
 * call one command, and read the result back with stored() or stored_doc(). Error texts are
 * compared word for word, so both the wording and the order of the checks are fixed here. plant()
 * replaces the whole collection, so records made earlier in a test are gone after it. Records of
 * another organisation are planted next to our own to show that they are neither listed, counted
 * nor changed.
 */
#include <limits>

#include "welfare_fixture.hpp"

namespace welfare_tests {
namespace {

// Hands the base class the word that begins the command names and the collection the records live
// in. The helpers used below without a definition, such as create, update, remove and list, come
// from that base.
class Discipline : public WelfareTest {
protected:
    Discipline() : WelfareTest("discipline", "school_discipline") {}

    // Builds an input that create accepts and lays extra over it. With {"type", "detention"} the
    // result has three keys: studentId, description and type.
    object incident(object extra = {}) {
        object in{{"studentId", kTendai}, {"description", "Late to class"}};
        // Assignment by key adds a missing key and overwrites a present one, so a test can also
        // replace the default student or description.
        for (auto& kv : extra) in[kv.key()] = kv.value();
        return in;
    }
    // Passing null for orgId counts the caller's own organisation, just as naming that
    // organisation does.
    value stats(value org_id = nullptr) { return data("discipline_get_stats_cmd", object{{"orgId", std::move(org_id)}}); }
};

// Several rows hold more than one fault, and the expected message shows which check comes first.
// The order is payload shape, studentId, description, type, status, severity, and last the student
// lookup. Moving a check in the command changes the message of at least one row.
TEST_F(Discipline, CreateRefusesInTheOrderOfItsChecks) {
    // For studentId and description, a missing key, an empty text and a value that is not text
    // give the same message. A description of a space, a tab and a no-break space counts as blank,
    // so trimming has to know more than ASCII white space. An id with a trailing space is not
    // trimmed and finds no student.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid discipline payload"},
        {array{object{{"studentId", kTendai}}}, "Invalid discipline payload"},
        {object{{"description", "x"}}, "studentId is required"},
        {object{{"studentId", ""}, {"type", "nope"}}, "studentId is required"},
        {object{{"studentId", 12}, {"description", "x"}}, "studentId is required"},
        {object{{"studentId", "unknown"}}, "description is required"},
        {object{{"studentId", "unknown"}, {"description", " \t\u00a0"}}, "description is required"},
        {object{{"studentId", "unknown"}, {"description", 5}}, "description is required"},
        // Choices are checked before the student is looked up.
        {object{{"studentId", "unknown"}, {"description", "x"}, {"type", "Warning"}, {"status", "bad"}},
         "Invalid incident type"},
        {object{{"studentId", "unknown"}, {"description", "x"}, {"type", " warning"}}, "Invalid incident type"},
        {object{{"studentId", "unknown"}, {"description", "x"}, {"status", "Open"}, {"severity", "bad"}},
         "Invalid status"},
        {object{{"studentId", "unknown"}, {"description", "x"}, {"severity", "Low"}}, "Invalid severity"},
        {object{{"studentId", "unknown"}, {"description", "x"}}, "Student not found"},
        {object{{"studentId", kForeign}, {"description", "x"}}, "Student not found"},
        {object{{"studentId", std::string(kTendai) + " "}, {"description", "x"}}, "Student not found"},
    };
    // The serialized input is added to the failure text because the loop would otherwise not tell
    // which row failed.
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // A refused create must not even bring the collection file into being, so this has to run
    // before anything in the test is stored.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_discipline")));
}

// The input arrives in a mixed order and carries keys a caller may not set. The test fixes which
// keys are kept, which are replaced and in what order the record is written.
TEST_F(Discipline, CreateStoresTheKeysInTheirOrder) {
    auto doc = create(object{{"notes", "seen by the head"},
                             {"classId", object{{"$oid", "c1"}}},
                             {"actionTaken", nullptr},
                             {"description", "  Fought at break  "},
                             {"location", 3},
                             {"studentId", kTendai},
                             {"_id", "mine"},
                             {"orgId", kOtherOrg},
                             {"companyId", kOtherOrg},
                             {"recordedBy", "someone"},
                             {"createdAt", "2000-01-01T00:00:00.000Z"},
                             {"studentFirstName", "Forged"},
                             {"unknownKey", true},
                             {"parentNotified", "yes"}});
    // JSON objects keep insertion order, so this list pins the layout of the record. Sixteen fixed
    // keys come first, then the optional ones in the command's own order: notes was sent first and
    // classId second, yet location, notes, classId is stored. The null actionTaken, companyId and
    // unknownKey are left out.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "orgId", "studentId", "studentFirstName", "studentLastName",
                                                   "studentNumber", "incidentDate", "type", "status", "severity",
                                                   "description", "points", "parentNotified", "recordedBy", "createdAt",
                                                   "updatedAt", "location", "notes", "classId"}));
    const auto& d = doc.as_object();
    // The id is generated, 24 characters long, and the sent one is ignored without an error.
    EXPECT_EQ(d.at("_id").as_string().size(), 24u);
    EXPECT_NE(d.at("_id"), "mine");
    EXPECT_EQ(d.at("orgId"), value(org_));
    // The names and the number are copied from the student's own record, so the sent first name
    // has no effect.
    EXPECT_EQ(d.at("studentFirstName"), "Tendai");
    EXPECT_EQ(d.at("studentLastName"), "Moyo");
    EXPECT_EQ(d.at("studentNumber"), "ST251234A");
    EXPECT_EQ(d.at("incidentDate"), value(today()));
    EXPECT_EQ(d.at("type"), "warning");
    EXPECT_EQ(d.at("status"), "open");
    EXPECT_EQ(d.at("severity"), "medium");
    EXPECT_EQ(d.at("description"), "Fought at break");
    // No type was sent, so it becomes warning, and the points follow from that default: -1.
    EXPECT_EQ(d.at("points"), -1);
    // Only the boolean true sets this flag. The text "yes" gives false, while the second record
    // below sends true and keeps it.
    EXPECT_EQ(d.at("parentNotified"), false);
    EXPECT_EQ(d.at("recordedBy"), value(owner_.id));
    EXPECT_NE(d.at("createdAt"), "2000-01-01T00:00:00.000Z");
    EXPECT_EQ(d.at("location"), 3);  // copied as sent
    // The reply equals the stored record key for key, so callers can use it without reading the
    // collection again.
    EXPECT_EQ(stored(), array{doc});

    // A student whose last name is no text and who has no number gives empty texts.
    auto rudo = create(object{{"studentId", kRudo},
                              {"description", "x"},
                              {"incidentDate", " not a date "},
                              {"parentNotified", true},
                              {"type", 4}});
    EXPECT_EQ(rudo.at("studentFirstName"), "Rudo");
    EXPECT_EQ(rudo.at("studentLastName"), "");
    EXPECT_EQ(rudo.at("studentNumber"), "");
    // The date is neither trimmed nor parsed. An empty text or a missing date is replaced by
    // today's date, as the last check of this test shows for the empty one.
    EXPECT_EQ(rudo.at("incidentDate"), " not a date ");
    EXPECT_EQ(rudo.at("parentNotified"), true);
    // A type that is not text falls back to the default, whereas an unknown text such as "Warning"
    // is refused.
    EXPECT_EQ(rudo.at("type"), "warning");
    EXPECT_EQ(create(incident({{"incidentDate", ""}})).at("incidentDate"), value(today()));
}

// Points are taken from the input only when they are a signed 64-bit integer. In other cases the
// type decides them, and the table lists that default for each type.
TEST_F(Discipline, PointsDefaultByTypeUnlessAWholeNumberIsSent) {
    const std::pair<std::string_view, int64_t> defaults[] = {
        {"warning", -1},         {"detention", -2},      {"suspension", -5},  {"expulsion", -20},
        {"behavior_points", -1}, {"parent_meeting", 0},  {"commendation", 5},
    };
    // No points are sent here, so the stored number comes from the type alone.
    for (const auto& [type, points] : defaults)
        EXPECT_EQ(create(incident({{"type", type}})).at("points"), points) << type;

    // The suspension default of -5 is not among the accepted values, so a stored -5 shows that the
    // sent value was dropped. Zero is kept and is not mistaken for a missing value. Both ends of
    // the signed range are kept too, while 2 to the power of 63, one above the maximum, falls back
    // to -5.
    const std::pair<value, value> sent[] = {
        {0, 0},
        {-3, -3},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
        {2.5, -5},
        {2.0, -5},
        {uint64_t{1} << 63, -5},  // above the signed range
        {"3", -5},
        {true, -5},
        {nullptr, -5},
    };
    for (const auto& [points, stored_points] : sent) {
        auto doc = create(incident({{"type", "suspension"}, {"points", points}}));
        EXPECT_EQ(doc.at("points"), stored_points) << json::to_string(points);
        // Equality alone is not enough, because the JSON library treats a signed and an unsigned
        // integer of the same number as equal. This check makes sure the stored kind is the signed
        // one.
        EXPECT_TRUE(doc.at("points").is_int64()) << json::to_string(points);
    }
    // The page's text arrives parsed: 2.0 stays a fraction, 1e2 an exponent.
    auto parsed = boost::json::parse(R"({"studentId":")" + std::string(kTendai) +
                                     R"(","description":"x","type":"detention","points":1e2})");
    // The parser turns 1e2 into the floating-point number 100.0, so the detention default of -2 is
    // stored and not 100.
    EXPECT_EQ(create(parsed.as_object()).at("points"), -2);
}

// An update first finds the record, then checks type, status and severity in that order, then
// looks up the student if a text id is sent, and merges last. The student's name and number are
// copied again only by such a lookup.
TEST_F(Discipline, UpdateChecksFindsMergesAndRefreshesTheStudent) {
    auto doc = create(incident({{"type", "detention"}, {"notes", "n"}}));
    const auto id = doc.at("_id");
    // The rows with two faults show the order: a bad type is reported before a bad status, and a
    // bad status before a bad severity. Case matters, so "Expulsion" is not a known type.
    const std::pair<value, std::string> failures[] = {
        {nullptr, "Invalid patch"},
        {array{}, "Invalid patch"},
        {object{{"type", "Expulsion"}, {"status", "bad"}}, "Invalid incident type"},
        {object{{"status", "closed"}, {"severity", "bad"}}, "Invalid status"},
        {object{{"severity", "urgent"}}, "Invalid severity"},
        {object{{"studentId", kForeign}, {"notes", "changed"}}, "Student not found"},
        {object{{"studentId", "unknown"}}, "Student not found"},
    };
    // Every row is aimed at the same record, so the one comparison after the loop covers them all,
    // including the row that carries a changed note beside a foreign student.
    for (const auto& [patch, message] : failures) EXPECT_EQ(update_error(id, patch), message) << json::to_string(patch);
    EXPECT_EQ(stored(), array{doc});  // nothing of a refused patch is stored
    // Not found is answered before the patch is looked at.
    EXPECT_EQ(update_error("unknown", object{{"type", "bad"}}), "Discipline record not found");

    // One patch mixes protected keys, odd values and new keys. Protected keys are dropped silently
    // and the rest is still merged, so a caller gets no error for trying to change them.
    auto updated = update(id, object{{"type", "expulsion"},
                                     {"studentFirstName", "Forged"},
                                     {"orgId", kOtherOrg},
                                     {"companyId", kOtherOrg},
                                     {"recordedBy", "someone"},
                                     {"createdAt", "2000"},
                                     {"_id", "other"},
                                     {"severity", 9},
                                     {"notes", nullptr},
                                     {"zeta", 1},
                                     {"alpha", 2},
                                     {"description", ""}});
    const auto& u = updated.as_object();
    EXPECT_EQ(u.at("type"), "expulsion");
    // The record was created as a detention with -2. A new expulsion would start at -20, but
    // changing the type leaves the points alone.
    EXPECT_EQ(u.at("points"), -2);  // never recomputed
    EXPECT_EQ(u.at("studentFirstName"), "Tendai");
    EXPECT_EQ(u.at("orgId"), value(org_));
    // The key must not slip in, because a record is also matched to an organisation by companyId,
    // as the list test shows.
    EXPECT_FALSE(u.contains("companyId"));
    EXPECT_EQ(u.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(u.at("createdAt"), doc.at("createdAt"));
    EXPECT_EQ(u.at("_id"), id);
    EXPECT_EQ(u.at("severity"), 9);  // a value that is not text is not tested
    // Create leaves a null out, but update stores it, so a field can be cleared. The empty
    // description that create would refuse is accepted here as well.
    EXPECT_TRUE(u.at("notes").is_null());
    EXPECT_EQ(u.at("description"), "");
    auto k = keys(updated);
    // New keys go to the end in the order of the patch, so zeta stays before alpha and nothing is
    // sorted.
    EXPECT_EQ(std::vector<std::string>(k.end() - 2, k.end()), (std::vector<std::string>{"zeta", "alpha"}));
    // Just zeta and alpha are added. The other keys of the patch either replace a value that was
    // there or are dropped.
    EXPECT_EQ(k.size(), keys(doc).size() + 2);
    EXPECT_EQ(stored_doc(id), u);

    auto moved = update(id, object{{"studentId", object{{"$oid", kRudo}}}});  // not text: merged, no lookup
    EXPECT_EQ(moved.at("studentFirstName"), "Tendai");
    // A text id is looked up, and all three copied fields are replaced. Rudo has no usable last
    // name and no number, so the old values must become empty and not stay as Moyo and ST251234A.
    moved = update(id, object{{"studentId", kRudo}});
    EXPECT_EQ(moved.at("studentId"), kRudo);
    EXPECT_EQ(moved.at("studentFirstName"), "Rudo");
    EXPECT_EQ(moved.at("studentLastName"), "");
    EXPECT_EQ(moved.at("studentNumber"), "");
    // The times are fixed-width text with the largest unit first, so comparing the text compares
    // the times. Equality is allowed because two writes may fall within the same millisecond.
    EXPECT_GE(moved.at("updatedAt").as_string(), doc.at("updatedAt").as_string());
}

// A foreign record gives the same answer as an unknown id, so a caller cannot tell that it exists.
TEST_F(Discipline, OtherOrganisationsRecordsAreNotFound) {
    plant(array{object{{"_id", "shared"}, {"orgId", kOtherOrg}, {"type", "warning"}, {"description", "theirs"}}});
    auto ours = create(incident());
    const auto before = stored();
    EXPECT_EQ(update_error("shared", object{{"notes", "x"}}), "Discipline record not found");
    EXPECT_EQ(error("discipline_delete_cmd", object{{"recordId", "shared"}}), "Discipline record not found");
    // The whole collection is compared, which shows that neither refused command touched our
    // record or theirs.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(remove(ours.at("_id")), nullptr);
    // Deleting twice is an error the second time, and the one record left is the other
    // organisation's.
    EXPECT_EQ(error("discipline_delete_cmd", object{{"recordId", ours.at("_id")}}), "Discipline record not found");
    EXPECT_EQ(stored().size(), 1u);
}

// Shows which records belong to the caller, how each filter matches and how ties and missing dates
// are sorted.
TEST_F(Discipline, ListFiltersAndSortsNewestFirst) {
    // The planted records differ where the rules matter: a has the text "all" as its student, b
    // has no date, c names its organisation by companyId, d has a type that is not text, and x
    // belongs to another organisation.
    plant(array{
        object{{"_id", "a"}, {"orgId", org_}, {"studentId", "all"}, {"type", "warning"}, {"status", "open"},
               {"incidentDate", "2025-03-01"}},
        object{{"_id", "b"}, {"orgId", org_}, {"studentId", kTendai}, {"type", "suspension"}, {"status", "resolved"}},
        object{{"_id", "c"}, {"companyId", org_}, {"studentId", kTendai}, {"type", "warning"}, {"status", "open"},
               {"incidentDate", "2025-03-02"}},
        object{{"_id", "d"}, {"orgId", org_}, {"studentId", kTendai}, {"type", 5}, {"status", "appealed"},
               {"incidentDate", "2025-03-01"}},
        object{{"_id", "x"}, {"orgId", kOtherOrg}, {"studentId", kTendai}, {"type", "warning"}, {"status", "open"},
               {"incidentDate", "2025-03-05"}},
        object{{"_id", "y"}, {"studentId", kTendai}, {"incidentDate", "2025-03-06"}},  // no organisation: nobody's
    });
    // Newest comes first, so c of 2 March leads. The records a and d share 1 March and keep their
    // stored order, and b without a date comes last.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"c", "a", "d", "b"}));
    // For recordType and status the word "all" switches the filter off.
    EXPECT_EQ(field(list(object{{"recordType", "all"}, {"status", "all"}}), "_id"),
              (std::vector<std::string>{"c", "a", "d", "b"}));
    // For studentId "all" has no special meaning. It is compared like any other id and finds the
    // record that carries that text.
    EXPECT_EQ(field(list(object{{"studentId", "all"}}), "_id"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(field(list(object{{"recordType", "warning"}}), "_id"), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(field(list(object{{"status", "appealed"}, {"unknown", 5}}), "_id"), (std::vector<std::string>{"d"}));
    // An empty status is a filter in its own right and matches none of the planted records.
    // Leaving the key out is what lifts the filter.
    EXPECT_EQ(field(list(object{{"status", ""}}), "_id"), (std::vector<std::string>{}));
    // Filters may also come as a list, read by position as orgId, studentId, recordType and
    // status, where null means no filter. Tendai and warning leave c, since a belongs to the
    // student "all" and d has a number as its type.
    EXPECT_EQ(field(list(array{org_, kTendai, "warning", nullptr}), "_id"), (std::vector<std::string>{"c"}));
    EXPECT_EQ(field(list(object{{"orgId", org_}}), "_id").size(), 4u);
    EXPECT_EQ(error("discipline_get_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    // An empty orgId is not read as absent. It differs from the caller's organisation and is
    // refused like any other foreign one.
    EXPECT_EQ(error("discipline_get_cmd", object{{"filters", object{{"orgId", ""}}}}),
              "Cannot access another organization");
}

// Arguments of the wrong shape are reported through a rejected call whose text names the argument
// and the command. Failures inside a command go through error() instead, so the two must not be
// mixed up.
TEST_F(Discipline, TheFilterRecordIsReadOrRejected) {
    EXPECT_EQ(ok("discipline_get_cmd", object{}).at("success"), true);  // absent
    // The list form needs exactly four elements, so the lengths 3 and 5 on either side of it are
    // both tried, even though null is a valid element.
    const std::pair<value, std::string> bad[] = {
        {object{{"status", 1}}, "invalid type: integer `1`, expected a string"},
        {array{nullptr, nullptr, nullptr}, "invalid length 3, expected struct DisciplineFilters with 4 elements"},
        {array{nullptr, nullptr, nullptr, nullptr, nullptr},
         "invalid length 5, expected struct DisciplineFilters with 4 elements"},
        {"open", "invalid type: string \"open\", expected struct DisciplineFilters"},
    };
    for (const auto& [filters, reason] : bad)
        EXPECT_EQ(rejected("discipline_get_cmd", object{{"filters", filters}}),
                  "invalid args `filters` for command `discipline_get_cmd`: " + reason);
    EXPECT_EQ(rejected("discipline_update_cmd", object{{"recordId", 5}, {"input", object{}}}),
              "invalid args `recordId` for command `discipline_update_cmd`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(rejected("discipline_create_cmd", object{}),
              "invalid args `input` for command `discipline_create_cmd`: command discipline_create_cmd missing "
              "required key input");
    // orgId may be null, but any value that is sent has to be text.
    EXPECT_EQ(rejected("discipline_get_stats_cmd", object{{"orgId", true}}),
              "invalid args `orgId` for command `discipline_get_stats_cmd`: invalid type: boolean `true`, expected a "
              "string");
}

// Checks the fixed set of counters, first with no records and then with values that some of the
// counters must skip.
TEST_F(Discipline, StatisticsCountTheOrganisationsIncidents) {
    auto empty = stats();
    EXPECT_EQ(keys(empty), (std::vector<std::string>{"total", "open", "resolved", "warning", "detention", "suspension",
                                                     "expulsion", "behavior_points", "parent_meeting", "commendation",
                                                     "pointsBalance"}));
    // With no records each counter is present and zero, so a page can read them without testing
    // whether they exist.
    for (const auto& kv : empty.as_object()) EXPECT_EQ(kv.value(), 0) << kv.key();

    // Four records are ours. "appealed", "Open" and the type "other" have no counter of their own
    // and add to the total alone.
    plant(array{
        object{{"orgId", org_}, {"status", "open"}, {"type", "warning"}, {"points", -1}},
        object{{"orgId", org_}, {"status", "resolved"}, {"type", "commendation"}, {"points", 5}},
        object{{"orgId", org_}, {"status", "appealed"}, {"type", "suspension"}, {"points", "-5"}},
        object{{"orgId", org_}, {"status", "Open"}, {"type", "other"}, {"points", 1.5}},
        object{{"orgId", kOtherOrg}, {"status", "open"}, {"type", "warning"}, {"points", -100}},
    });
    auto s = stats(value(org_));
    EXPECT_EQ(s.at("total"), 4);
    EXPECT_EQ(s.at("open"), 1);
    EXPECT_EQ(s.at("resolved"), 1);
    EXPECT_EQ(s.at("warning"), 1);
    EXPECT_EQ(s.at("commendation"), 1);
    EXPECT_EQ(s.at("suspension"), 1);
    // Integer points are added: -1 + 5 = 4. The text "-5" and the fraction 1.5 are skipped, and
    // the foreign -100 does not count.
    EXPECT_EQ(s.at("pointsBalance"), 4);
    EXPECT_EQ(error("discipline_get_stats_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
}

// Adding the points must stop at the limit, because signed overflow is undefined in C++ and a
// wrapped sum would flip the sign.
TEST_F(Discipline, ThePointsBalanceStopsAtTheBoundsOfItsRange) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
    plant(array{object{{"orgId", org_}, {"points", max}}, object{{"orgId", org_}, {"points", max}}});
    EXPECT_EQ(stats().at("pointsBalance"), max);
    // This plant replaces the two maximum records, so the sum starts afresh: the minimum plus -1
    // stays at the minimum.
    plant(array{object{{"orgId", org_}, {"points", min}}, object{{"orgId", org_}, {"points", -1}}});
    EXPECT_EQ(stats().at("pointsBalance"), min);
}

// Follows the outgoing queue through a create, an update, a refused update and a delete.
TEST_F(Discipline, WritesQueueTheirChanges) {
    enable_sync();
    auto doc = create(incident());
    update(doc.at("_id"), object{{"status", "resolved"}});  // the pending change of the document carries it
    // A refused update must leave no trace in the queue, which the count of one below confirms.
    update_error(doc.at("_id"), object{{"status", "bad"}});
    auto items = queued();
    // ASSERT ends the test here if the count is wrong, since the next lines index into the list.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("collection"), "school_discipline");
    EXPECT_EQ(items[0].at("payload").at("status"), "resolved");
    remove(doc.at("_id"));
    items = queued();
    // The delete is added behind the pending change and does not replace it, so the order in which
    // things happened is kept.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].at("operation"), "delete");
    EXPECT_EQ(items[1].at("documentId"), doc.at("_id"));
}

// A damaged file must not be taken for an empty collection, or a list would look empty and a
// create would overwrite the data.
TEST_F(Discipline, AnUnreadableCollectionIsTheStoresMessage) {
    testing_support::write_file(file_of("school_discipline"), "garbage");
    // The create input is a valid one, so that it passes the input checks and gets as far as the
    // collection. The id "x" would otherwise give the not found message that the loop rules out.
    for (const auto& [name, args] : std::vector<std::pair<std::string, object>>{
             {"discipline_get_cmd", {}},
             {"discipline_get_stats_cmd", {}},
             {"discipline_create_cmd", {{"input", incident()}}},
             {"discipline_update_cmd", {{"recordId", "x"}, {"input", object{}}}},
             {"discipline_delete_cmd", {{"recordId", "x"}}},
         }) {
        auto message = error(name, args);
        EXPECT_FALSE(message.empty()) << name;
        EXPECT_NE(message, "Discipline record not found") << name;
    }
    // The damaged content is still there after the three writing commands, so nothing was lost
    // that could be recovered by hand.
    EXPECT_EQ(testing_support::read_file(file_of("school_discipline")), "garbage");
}

}  // namespace
}  // namespace welfare_tests
