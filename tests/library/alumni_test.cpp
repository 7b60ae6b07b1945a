/*
 * Drives the alumni commands through the shared fixture and checks both their answers and the
 * stored documents. Profiles, events and donations share one collection: create applies the
 * requirements of the record's kind, while update tests only the kind and the employment status.
 * Listing and figures are then checked on created records and on documents planted straight into
 * the store, which can hold what create would not write. The last test goes through sign-in and
 * module access for each command.
 */
#include <limits>

#include "library_fixture.hpp"

namespace library_tests {
namespace {

class Alumni : public welfare_tests::WelfareTest {
protected:
    Alumni() : WelfareTest("alumni", "school_alumni") {}

    // The smallest input that create accepts as a profile. It names no kind and relies on profile
    // being the default; members of extra are added or replace these, so a kind in extra can turn
    // it into another record.
    static object profile(object extra = {}) {
        object in{{"firstName", "Chipo"}, {"lastName", "Banda"}};
        for (auto& kv : extra) in[kv.key()] = kv.value();
        return in;
    }
    value stats() { return data("alumni_get_stats_cmd"); }
};

TEST_F(Alumni, EachKindHasItsOwnRequirements) {
    // A null amount leaves the key out, so donation(nullptr) tests a missing amount and not a null
    // one.
    const auto donation = [](value amount) {
        object in{{"kind", "donation"}};
        if (!amount.is_null()) in["amount"] = amount;
        return value(in);
    };
    // Names of blanks count as missing, and employmentStatus is matched by exact case, so
    // "Employed" fails as "retired" does. A kind of event asks for a title even when both names
    // are there. The amounts "50" and true are not taken as numbers.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid alumni payload"},
        {array{}, "Invalid alumni payload"},
        {"profile", "Invalid alumni payload"},
        {object{}, "firstName is required"},
        {object{{"firstName", "  "}, {"lastName", "Banda"}}, "firstName is required"},
        {object{{"firstName", "Chipo"}}, "lastName is required"},
        {profile({{"employmentStatus", "Employed"}}), "Invalid employmentStatus"},
        {profile({{"employmentStatus", "retired"}}), "Invalid employmentStatus"},
        {profile({{"kind", "event"}}), "title is required for events"},
        {object{{"kind", "event"}, {"title", " "}}, "title is required for events"},
        {object{{"kind", "event"}, {"title", nullptr}}, "title is required for events"},
        {object{{"kind", "event"}, {"title", 7}}, "title is required for events"},
        {donation(nullptr), "amount must be greater than 0"},
        {donation(0), "amount must be greater than 0"},
        {donation(-5), "amount must be greater than 0"},
        {donation("50"), "amount must be greater than 0"},
        {donation(true), "amount must be greater than 0"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // A refused create must not even make the file. This has to be checked before the loop below,
    // whose creates succeed.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_alumni")));

    // A kind that is not exactly one of the three makes a profile.
    for (const value& kind : {value("Event"), value("alumnus"), value(3), value(nullptr), value("")})
        EXPECT_EQ(create(profile({{"kind", kind}})).at("kind"), "profile") << json::to_string(kind);
    // 1e400 reads as infinity: refused before the service.
    auto r = bridge::dispatch(app_, session_, "alumni_create_cmd",
                              boost::json::parse(R"({"input":{"kind":"donation","amount":1e400}})"));
    EXPECT_FALSE(r.resolved);
}

TEST_F(Alumni, TheKeysComeInTheirThreeGroups) {
    // The input is out of order on purpose. The service's own keys come first, then those the kind
    // requires or defaults, then the other known keys in a fixed order: educationLevel is given
    // last but lands before amount. The null email and the unknown currency are dropped, and the
    // caller's _id, orgId, companyId, recordedBy and createdAt have no effect.
    auto doc = create(object{{"lastName", "  Banda "},
                             {"email", nullptr},
                             {"firstName", " Chipo"},
                             {"graduationYear", 2019},
                             {"currency", "USD"},
                             {"amount", "lots"},
                             {"_id", "mine"},
                             {"orgId", kOtherOrg},
                             {"companyId", kOtherOrg},
                             {"recordedBy", "someone"},
                             {"createdAt", "2000"},
                             {"educationLevel", "tertiary"}});
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "orgId", "kind", "recordedBy", "createdAt", "updatedAt",
                                                   "firstName", "lastName", "employmentStatus", "graduationYear",
                                                   "educationLevel", "amount"}));
    const auto& d = doc.as_object();
    EXPECT_EQ(d.at("firstName"), "Chipo");
    EXPECT_EQ(d.at("lastName"), "Banda");
    EXPECT_EQ(d.at("employmentStatus"), "unknown");
    EXPECT_EQ(d.at("graduationYear"), 2019);
    EXPECT_EQ(d.at("amount"), "lots");  // another kind's key, untested
    EXPECT_EQ(d.at("orgId"), value(org_));
    EXPECT_EQ(d.at("recordedBy"), value(owner_.id));
    EXPECT_NE(d.at("_id"), "mine");
    EXPECT_NE(d.at("createdAt"), "2000");

    // Only a profile has its names and status tested on create, so an event keeps "retired" and
    // the number 42 as they came.
    auto event = create(object{{"kind", "event"},
                               {"title", "  Reunion  "},
                               {"employmentStatus", "retired"},
                               {"firstName", 42},
                               {"location", "Hall"}});
    EXPECT_EQ(keys(event), (std::vector<std::string>{"_id", "orgId", "kind", "recordedBy", "createdAt", "updatedAt",
                                                     "title", "location", "firstName", "employmentStatus"}));
    EXPECT_EQ(event.at("title"), "Reunion");
    EXPECT_EQ(event.at("employmentStatus"), "retired");

    auto gift = create(object{{"kind", "donation"}, {"amount", 50}, {"title", "Library fund"}});
    EXPECT_EQ(keys(gift), (std::vector<std::string>{"_id", "orgId", "kind", "recordedBy", "createdAt", "updatedAt",
                                                    "amount", "donorName", "title"}));
    // The amount came in as the integer 50 and is stored as a double.
    EXPECT_TRUE(gift.at("amount").is_double());
    EXPECT_EQ(gift.at("amount"), 50.0);
    EXPECT_EQ(gift.at("donorName"), "Anonymous");
    // An empty donorName is still a string and is kept. Only a missing one or one of another type,
    // such as 12, becomes "Anonymous".
    EXPECT_EQ(create(object{{"kind", "donation"}, {"amount", 0.5}, {"donorName", ""}}).at("donorName"), "");
    EXPECT_EQ(create(object{{"kind", "donation"}, {"amount", 1}, {"donorName", 12}}).at("donorName"), "Anonymous");
    EXPECT_EQ(create(profile({{"employmentStatus", "self_employed"}})).at("employmentStatus"), "self_employed");
    // A status that is not a string counts as not given, whereas an unknown string is refused.
    EXPECT_EQ(create(profile({{"employmentStatus", 3}})).at("employmentStatus"), "unknown");
}

TEST_F(Alumni, UpdateChecksTheKindAndStatusOnly) {
    auto doc = create(profile());
    const auto id = doc.at("_id");
    // The patch is tested before the record is looked up: with an id that does not exist, a bad
    // patch still gets its own message, and only a good one gets as far as "not found".
    EXPECT_EQ(update_error("unknown", "x"), "Invalid patch");
    EXPECT_EQ(update_error("unknown", object{{"kind", "Event"}}), "Invalid alumni kind");
    EXPECT_EQ(update_error("unknown", object{{"employmentStatus", "retired"}}), "Invalid employmentStatus");
    EXPECT_EQ(update_error("unknown", object{{"kind", "event"}}), "Alumni record not found");
    EXPECT_EQ(stored(), array{doc});

    // Nothing of create is tested again: a profile may become an event without a title.
    auto event = update(id, object{{"kind", "event"}}).as_object();
    EXPECT_EQ(event.at("kind"), "event");
    EXPECT_FALSE(event.contains("title"));
    auto gift = create(object{{"kind", "donation"}, {"amount", 5}});
    // Unlike create, update tests the status whatever the record's kind, here on a donation.
    EXPECT_EQ(update_error(gift.at("_id"), object{{"employmentStatus", "Employed"}}), "Invalid employmentStatus");
    // An amount of 0 and a null status pass here, though create refuses the one for a donation and
    // would drop the other. The patch also tries to set the service's own keys, which must keep
    // their values, or in the case of updatedAt get the service's.
    auto changed = update(gift.at("_id"), object{{"amount", 0},
                                                  {"employmentStatus", nullptr},
                                                  {"_id", "x"},
                                                  {"orgId", kOtherOrg},
                                                  {"createdAt", "2000"},
                                                  {"recordedBy", "someone"},
                                                  {"updatedAt", "2000"},
                                                  {"firstName", ""}})
                       .as_object();
    EXPECT_EQ(changed.at("amount"), 0);
    EXPECT_TRUE(changed.at("employmentStatus").is_null());
    // firstName is new to this record, so it goes to the end, while changed keys stay in their
    // places.
    EXPECT_EQ(keys(changed).back(), "firstName");
    for (auto key : {"_id", "orgId", "createdAt", "recordedBy"}) EXPECT_EQ(changed.at(key), gift.at(key)) << key;
    EXPECT_NE(changed.at("updatedAt"), "2000");

    // The record became an event above. A kind that is not a string passes the check, and the
    // record is then listed as a profile again, without the gift.
    update(id, object{{"kind", 5}});
    EXPECT_EQ(field(list(object{{"kind", "profile"}}), "_id"), (std::vector<std::string>{std::string(id.as_string())}));

    // Planting replaces the whole store. A record of another organisation must answer exactly as a
    // missing one does, and must still be there after the refused delete.
    plant(array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"kind", "profile"}}});
    EXPECT_EQ(update_error("theirs", object{{"notes", "x"}}), "Alumni record not found");
    EXPECT_EQ(error("alumni_delete_cmd", object{{"recordId", "theirs"}}), "Alumni record not found");
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Alumni, DeleteRemovesTheRecordOnce) {
    auto id = create(profile()).at("_id");
    EXPECT_TRUE(remove(id).is_null());
    EXPECT_EQ(error("alumni_delete_cmd", object{{"recordId", id}}), "Alumni record not found");
    EXPECT_EQ(stored(), array{});
}

TEST_F(Alumni, TheListFiltersByKindAndLevelNewestFirst) {
    // The seeds cover a record tied to the organisation by companyId instead of orgId, one without
    // a kind, one whose kind differs only in case, one without a date and one of another
    // organisation, which no list may show.
    plant(array{object{{"_id", "old"}, {"orgId", org_}, {"kind", "profile"}, {"updatedAt", "2024-01-01"},
                       {"educationLevel", "tertiary"}},
                object{{"_id", "nokind"}, {"orgId", org_}, {"updatedAt", "2025-01-01"}, {"educationLevel", "Tertiary"}},
                object{{"_id", "event"}, {"companyId", org_}, {"kind", "event"}, {"updatedAt", "2025-06-01"},
                       {"educationLevel", "tertiary"}},
                object{{"_id", "Event"}, {"orgId", org_}, {"kind", "Event"}, {"updatedAt", "2025-06-01"}},
                object{{"_id", "undated"}, {"orgId", org_}, {"kind", "donation"}},
                object{{"_id", "same"}, {"orgId", org_}, {"kind", "donation"}, {"updatedAt", "2025-06-01"}},
                object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"kind", "profile"}}});
    // Three records share the date 2025-06-01 and keep their stored order; the undated one comes
    // last.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"event", "Event", "same", "nokind", "old", "undated"}));
    // The word "all", null members and a pair of nulls each mean no filter, so all six of the
    // organisation's records come back.
    for (const value& filters : {value(object{{"kind", "all"}}), value(object{{"kind", nullptr}, {"educationLevel", nullptr}}),
                                 value(array{nullptr, nullptr})})
        EXPECT_EQ(list(filters).as_array().size(), 6u) << json::to_string(filters);
    // A stored record without a kind is listed as a profile, but "Event" is neither a profile nor
    // an event here, although create turns that word into a profile.
    EXPECT_EQ(field(list(object{{"kind", "profile"}}), "_id"), (std::vector<std::string>{"nokind", "old"}));
    // Filters may also come as an array, with the kind first and the education level second.
    EXPECT_EQ(field(list(array{"event", nullptr}), "_id"), (std::vector<std::string>{"event"}));
    EXPECT_EQ(field(list(object{{"educationLevel", "tertiary"}}), "_id"), (std::vector<std::string>{"event", "old"}));
    EXPECT_EQ(field(list(object{{"kind", "profile"}, {"educationLevel", "tertiary"}}), "_id"),
              (std::vector<std::string>{"old"}));
    // The array form needs exactly two places, so one or three are refused, as are a bare string
    // and a kind that is a number.
    for (const value& filters : {value(array{"event"}), value(array{"a", "b", "c"}), value("event"),
                                 value(object{{"kind", 5}})})
        rejected("alumni_get_cmd", object{{"filters", filters}});
}

TEST_F(Alumni, TheFiguresCountTheKindsAndTheGifts) {
    auto empty = stats();
    EXPECT_EQ(keys(empty), (std::vector<std::string>{"alumni", "events", "donations", "employed", "donationTotal", "total"}));
    // Boost.JSON does not take 0 and 0.0 as equal, so this also checks that the total is a double
    // and the counts are integers.
    for (const auto& kv : empty.as_object())
        EXPECT_EQ(kv.value(), kv.key() == "donationTotal" ? value(0.0) : value(0)) << kv.key();

    create(profile({{"employmentStatus", "employed"}}));
    create(profile({{"employmentStatus", "self_employed"}}));
    create(profile({{"employmentStatus", "studying"}}));
    create(object{{"kind", "event"}, {"title", "Gala"}, {"employmentStatus", "employed"}});
    create(object{{"kind", "donation"}, {"amount", 50}});
    auto gift = create(object{{"kind", "donation"}, {"amount", 25.5}});
    // Employed counts the employed and the self-employed profile, but neither the studying one nor
    // the event that carries the same status. The gifts make 50 + 25.5 = 75.5, and the total is 3
    // + 1 + 2 = 6.
    EXPECT_EQ(stats(), value(object{{"alumni", 3},
                                    {"events", 1},
                                    {"donations", 2},
                                    {"employed", 2},
                                    {"donationTotal", 75.5},
                                    {"total", 6}}));

    // A gift whose amount is text still counts as a donation but adds nothing to the sum. The
    // planted "Donation" counts only in the total, so donations go from 2 to 4 and the total from
    // 6 to 9. The two largest doubles together would overflow.
    update(gift.at("_id"), object{{"amount", "a lot"}});
    auto stored_docs = stored();
    stored_docs.push_back(object{{"orgId", org_}, {"kind", "Donation"}, {"amount", 100}});
    stored_docs.push_back(object{{"orgId", org_}, {"kind", "donation"}, {"amount", 1.7976931348623157e308}});
    stored_docs.push_back(object{{"orgId", org_}, {"kind", "donation"}, {"amount", 1.7976931348623157e308}});
    plant(stored_docs);
    auto figures = stats();
    EXPECT_EQ(figures.at("donations"), 4);
    EXPECT_EQ(figures.at("total"), 9);
    EXPECT_EQ(figures.at("donationTotal"), std::numeric_limits<double>::max());  // held, never infinity

    // With a file that cannot be read, the figures fall back to zero while the list reports an
    // error.
    testing_support::write_file(file_of("school_alumni"), "garbage");
    EXPECT_EQ(stats().at("total"), 0);
    EXPECT_NE(error("alumni_get_cmd"), "");
}

TEST_F(Alumni, EveryCommandNeedsTheAlumniModule) {
    const std::pair<std::string, object> commands[] = {
        {"alumni_get_cmd", {}},
        {"alumni_get_stats_cmd", {}},
        {"alumni_create_cmd", {{"input", object{}}}},
        {"alumni_update_cmd", {{"recordId", "x"}, {"input", object{}}}},
        {"alumni_delete_cmd", {{"recordId", "x"}}},
    };
    // Being signed out must be noticed before the arguments are tested, or the empty input would
    // get a message about its fields.
    ok("auth_logout");
    for (const auto& [name, args] : commands) EXPECT_EQ(error(name, args), "Not signed in") << name;
    auto officer = testing_support::register_member(app_, session_, owner_, "alumni@school.test", {"alumni"});
    for (const auto& [name, args] : commands) {
        auto answer = ok(name, args).as_object();
        // The empty input and the unknown id may still fail for their own reasons; only a refusal
        // of access is wrong here. The error is read only when the command did not succeed.
        EXPECT_TRUE(answer.at("success") == true || !answer.at("error").as_string().starts_with("Access denied")) << name;
    }
    EXPECT_EQ(create(profile()).at("recordedBy"), value(officer.id));
    // Membership of the alumni module must not open another one.
    EXPECT_EQ(error("graduation_get_cmd"), "Access denied: you are not assigned the graduation module");
}

}  // namespace
}  // namespace library_tests
