/*
 * Runs the security commands, which keep ID cards, gate logs, visitors and scans in one collection
 * and tell them apart by kind. Create applies extra rules for some kinds, such as a generated card
 * number or a default direction, and the tests check these through the stored keys. Update merges
 * a patch without applying those rules again. Listing sorts by eventAt, and the statistics compare
 * eventAt with the current UTC date.
 */
#include <regex>

#include "welfare_fixture.hpp"

namespace welfare_tests {
namespace {

// Gives the base class the start of the command names and the collection name that the inherited
// helpers use.
class Security : public WelfareTest {
protected:
    Security() : WelfareTest("security", "school_security") {}

    value stats(value org_id = nullptr) { return data("security_get_stats_cmd", object{{"orgId", std::move(org_id)}}); }
};

// The order is payload shape, kind, student lookup, and then what the kind itself requires. Kinds
// are compared with case, so "ID_card" is refused.
TEST_F(Security, CreateRefusesInTheOrderOfItsChecks) {
    // A student id that is empty or not text is not looked up. For an ID card it then counts as
    // missing, which is why 5 gives the required message and not "Student not found".
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid security payload"},
        {array{}, "Invalid security payload"},
        {object{}, "kind is required"},
        {object{{"kind", "ID_card"}, {"studentId", "unknown"}}, "kind is required"},
        {object{{"kind", "badge"}}, "kind is required"},
        {object{{"kind", 1}}, "kind is required"},
        // The student is looked up before the kind's own requirements.
        {object{{"kind", "visitor"}, {"studentId", "unknown"}}, "Student not found"},
        {object{{"kind", "gate_log"}, {"studentId", kForeign}}, "Student not found"},
        {object{{"kind", "id_card"}}, "studentId is required for ID cards"},
        {object{{"kind", "id_card"}, {"studentId", ""}}, "studentId is required for ID cards"},
        {object{{"kind", "id_card"}, {"studentId", 5}}, "studentId is required for ID cards"},
        {object{{"kind", "visitor"}}, "visitorName is required"},
        {object{{"kind", "visitor"}, {"visitorName", "  "}}, "visitorName is required"},
        {object{{"kind", "visitor"}, {"visitorName", 3}}, "visitorName is required"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // No refusal may leave a file behind, so every check has to come before the first write.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_security")));
}

// An ID card sent without a number gets one, and with it a status if none was sent. The cases
// below vary one of the two at a time.
TEST_F(Security, AnIdCardGetsANumberAndAnActiveStatus) {
    auto card = create(object{{"kind", "id_card"}, {"studentId", kTendai}, {"notes", "first card"}, {"gate", nullptr}});
    // Common keys come first, then the student's details, then the optional keys that were sent.
    // The number and status are added last, and the null gate is left out.
    EXPECT_EQ(keys(card), (std::vector<std::string>{"_id", "orgId", "kind", "eventAt", "recordedBy", "createdAt",
                                                    "updatedAt", "studentId", "studentFirstName", "studentLastName",
                                                    "studentNumber", "notes", "cardNumber", "status"}));
    // A generated number is "ID-" and eight lower-case hexadecimal digits, and the whole text has
    // to match.
    static const std::regex number("ID-[0-9a-f]{8}");
    EXPECT_TRUE(std::regex_match(std::string(card.at("cardNumber").as_string()), number)) << card.at("cardNumber");
    EXPECT_EQ(card.at("status"), "active");
    EXPECT_EQ(card.at("studentNumber"), "ST251234A");
    EXPECT_EQ(card.at("recordedBy"), value(owner_.id));

    auto lost = create(object{{"kind", "id_card"}, {"studentId", kTendai}, {"status", "lost"}});
    // A status that was sent is kept while the number is still generated, so the two are decided
    // separately.
    EXPECT_EQ(lost.at("status"), "lost");
    EXPECT_TRUE(std::regex_match(std::string(lost.at("cardNumber").as_string()), number));
    // The same student gets a different number for a second card, so the number cannot be derived
    // from the student alone.
    EXPECT_NE(lost.at("cardNumber"), card.at("cardNumber"));
    // A sent number, even an empty one, stays, and then no status is added.
    for (const value& sent : {value("C-77"), value("")}) {
        auto own = create(object{{"kind", "id_card"}, {"studentId", kRudo}, {"cardNumber", sent}});
        EXPECT_EQ(own.at("cardNumber"), sent);
        EXPECT_FALSE(own.as_object().contains("status"));
    }
    // A null status is treated as not sent, so the card becomes active.
    auto null_status = create(object{{"kind", "id_card"}, {"studentId", kTendai}, {"status", nullptr}});
    EXPECT_EQ(null_status.at("status"), "active");
}

// Covers the kinds that need no card number, and shows which of them get a direction and how
// eventAt is filled in.
TEST_F(Security, VisitorsGateLogsAndScans) {
    auto visitor = create(object{{"kind", "visitor"},
                                 {"scanMethod", "manual"},
                                 {"visitorName", "  Mrs Dube  "},
                                 {"hostName", "Head teacher"},
                                 {"purpose", "Meeting"},
                                 {"_id", "mine"},
                                 {"orgId", kOtherOrg},
                                 {"studentFirstName", "Forged"},
                                 {"eventAt", "2025-03-01"},
                                 {"extra", 1}});
    // No student was sent, so the record has no student keys at all and the forged first name is
    // dropped. The optional keys follow the command's order: scanMethod was sent early but is
    // stored last.
    EXPECT_EQ(keys(visitor), (std::vector<std::string>{"_id", "orgId", "kind", "eventAt", "recordedBy", "createdAt",
                                                       "updatedAt", "visitorName", "purpose", "hostName",
                                                       "scanMethod"}));
    // The visitor's name is trimmed before it is stored.
    EXPECT_EQ(visitor.at("visitorName"), "Mrs Dube");
    EXPECT_EQ(visitor.at("eventAt"), "2025-03-01");
    EXPECT_EQ(visitor.at("orgId"), value(org_));

    auto gate = create(object{{"kind", "gate_log"}, {"studentId", kRudo}, {"gate", "North"}, {"eventAt", ""}});
    // The direction was not sent. It is added at the end with the value "in", which the next check
    // confirms.
    EXPECT_EQ(keys(gate), (std::vector<std::string>{"_id", "orgId", "kind", "eventAt", "recordedBy", "createdAt",
                                                    "updatedAt", "studentId", "studentFirstName", "studentLastName",
                                                    "studentNumber", "gate", "direction"}));
    EXPECT_EQ(gate.at("direction"), "in");
    EXPECT_EQ(gate.at("studentLastName"), "");
    EXPECT_EQ(gate.at("eventAt").as_string().size(), 24u);  // now, in the one time form
    EXPECT_EQ(create(object{{"kind", "scan"}, {"direction", "out"}, {"eventAt", 5}}).at("direction"), "out");
    // A time that is not text is replaced by the current time, just like an empty one.
    EXPECT_NE(create(object{{"kind", "scan"}, {"eventAt", 5}}).at("eventAt"), 5);
    // An empty student id names nobody.
    auto nobody = create(object{{"kind", "scan"}, {"studentId", ""}});
    // An empty id skips the lookup, so the record is stored without a student and is not refused.
    EXPECT_FALSE(nobody.as_object().contains("studentId"));
    // A visitor record gets no default direction, unlike the gate log above.
    EXPECT_FALSE(visitor.as_object().contains("direction"));
}

// An update finds the record, checks the patch and the student, and then merges. The failures come
// first so that one comparison can show the record is untouched.
TEST_F(Security, UpdateMergesAndRefusesAnUnknownStudent) {
    auto doc = create(object{{"kind", "gate_log"}, {"studentId", kTendai}, {"notes", "n"}});
    const auto id = doc.at("_id");
    EXPECT_EQ(update_error(id, "x"), "Invalid patch");
    EXPECT_EQ(update_error("unknown", object{{"kind", "bad"}}), "Security record not found");
    // The capital letter makes this an unknown kind. Update has its own message for it, while
    // create answers that the kind is required.
    EXPECT_EQ(update_error(id, object{{"kind", "Visitor"}}), "Invalid security record kind");
    // An unknown student is refused, as discipline and health refuse it, and nothing is stored.
    EXPECT_EQ(update_error(id, object{{"studentId", "unknown"}, {"notes", "moved"}}), "Student not found");
    EXPECT_EQ(update_error(id, object{{"studentId", kForeign}}), "Student not found");
    EXPECT_EQ(stored(), array{doc});

    // No rule of create runs again: an ID card without a student is accepted.
    auto card = update(id, object{{"kind", "id_card"},
                                  {"notes", nullptr},
                                  {"studentNumber", "forged"},
                                  {"createdAt", "2000"},
                                  {"companyId", kOtherOrg},
                                  {"studentId", kRudo},
                                  {"gate", "West"}});
    EXPECT_EQ(card.at("kind"), "id_card");
    EXPECT_TRUE(card.at("notes").is_null());
    EXPECT_EQ(card.at("studentFirstName"), "Rudo");
    // The lookup decides the number: Rudo has none, so it becomes empty. Neither the forged text
    // nor Tendai's number remains.
    EXPECT_EQ(card.at("studentNumber"), "");
    EXPECT_EQ(card.at("createdAt"), doc.at("createdAt"));
    EXPECT_FALSE(card.as_object().contains("companyId"));
    // Numbers are given out by create. Turning a record into an ID card later does not produce
    // one.
    EXPECT_FALSE(card.as_object().contains("cardNumber"));
    EXPECT_EQ(keys(card).back(), "gate");
    EXPECT_EQ(stored_doc(id), card.as_object());

    // This replaces the collection, so the foreign record is the only one left and the count of
    // one below shows that it was not deleted.
    plant(array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"kind", "scan"}}});
    EXPECT_EQ(update_error("theirs", object{{"notes", "x"}}), "Security record not found");
    EXPECT_EQ(error("security_delete_cmd", object{{"recordId", "theirs"}}), "Security record not found");
    EXPECT_EQ(stored().size(), 1u);
}

// Shows the order of the list and the filters by kind and student. The record e has the latest
// date but belongs to another organisation, so it must not appear.
TEST_F(Security, ListFiltersByKindAndStudentNewestFirst) {
    plant(array{
        object{{"_id", "a"}, {"orgId", org_}, {"kind", "scan"}, {"eventAt", "2025-03-01T08:00:00.000Z"}},
        object{{"_id", "b"}, {"orgId", org_}, {"kind", "gate_log"}, {"studentId", kTendai},
               {"eventAt", "2025-03-01T09:00:00.000Z"}},
        object{{"_id", "c"}, {"orgId", org_}, {"kind", "gate_log"}, {"studentId", kTendai}},
        object{{"_id", "d"}, {"orgId", org_}, {"kind", "gate_log"}, {"eventAt", "2025-03-01T08:00:00.000Z"}},
        object{{"_id", "e"}, {"orgId", kOtherOrg}, {"kind", "gate_log"}, {"eventAt", "2026-01-01"}},
    });
    // The nine o'clock record leads, a and d share eight o'clock and keep their stored order, and
    // c without a time comes last.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"b", "a", "d", "c"}));
    EXPECT_EQ(field(list(object{{"kind", "all"}}), "_id").size(), 4u);
    EXPECT_EQ(field(list(object{{"kind", "gate_log"}}), "_id"), (std::vector<std::string>{"b", "d", "c"}));
    EXPECT_EQ(field(list(object{{"studentId", kTendai}}), "_id"), (std::vector<std::string>{"b", "c"}));
    // The list form is read as orgId, kind and studentId, so the places differ from those of the
    // health filters.
    EXPECT_EQ(field(list(array{org_, "scan", nullptr}), "_id"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(error("security_get_cmd", object{{"filters", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    EXPECT_EQ(rejected("security_get_cmd", object{{"filters", array{nullptr, nullptr, nullptr, nullptr}}}),
              "invalid args `filters` for command `security_get_cmd`: invalid length 4, expected struct "
              "SecurityFilters with 3 elements");
}

// The date is taken from the running clock, because the command counts against the real current
// day and a fixed date would go stale.
TEST_F(Security, TodayCountsOnlyTheCurrentUtcDate) {
    const std::string day = today();
    // Rewrites the date with the day first: 2025-03-01 becomes 01/03/2025.
    const std::string slashed = day.substr(8, 2) + "/" + day.substr(5, 2) + "/" + day.substr(0, 4);
    plant(array{
        object{{"orgId", org_}, {"kind", "gate_log"}, {"eventAt", day + "T06:30:00.000Z"}},
        object{{"orgId", org_}, {"kind", "visitor"}, {"eventAt", day}},
        object{{"orgId", org_}, {"kind", "scan"}, {"eventAt", slashed}},
        object{{"orgId", org_}, {"kind", "id_card"}, {"eventAt", "2000-01-01T00:00:00.000Z"}},
        object{{"orgId", org_}, {"kind", "badge"}},
        object{{"orgId", kOtherOrg}, {"kind", "gate_log"}, {"eventAt", day}},
    });
    auto s = stats();
    EXPECT_EQ(keys(s), (std::vector<std::string>{"total", "id_card", "gate_log", "visitor", "scan", "today"}));
    EXPECT_EQ(s.at("total"), 5);
    EXPECT_EQ(s.at("id_card"), 1);
    EXPECT_EQ(s.at("gate_log"), 1);
    EXPECT_EQ(s.at("visitor"), 1);
    EXPECT_EQ(s.at("scan"), 1);
    // Two records count: the one with a time on this date and the one with the bare date. The
    // day-first form names the same day but does not match, the card is from 2000, the badge has
    // no time, and the last record is foreign.
    EXPECT_EQ(s.at("today"), 2);
    // A record logged now without a time counts today.
    create(object{{"kind", "scan"}});
    // Two planted records and the new scan make 3. The scan counts because create fills a missing
    // eventAt with the current time.
    EXPECT_EQ(stats(value(org_)).at("today"), 3);
    EXPECT_EQ(error("security_get_stats_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
}

}  // namespace
}  // namespace welfare_tests
