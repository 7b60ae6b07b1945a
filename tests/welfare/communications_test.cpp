/*
 * Tests the log of school communications through its commands: create, update, delete, list and
 * statistics. Create is strict about title and kind and replaces unusable optional values with
 * defaults, while update checks only what the patch holds and otherwise merges it as sent. Most
 * tests create a record and follow it through updates; those for lists and statistics plant
 * documents directly, to get shapes and foreign organisations that create would not store.
 */
#include "welfare_fixture.hpp"

namespace welfare_tests {
namespace {

constexpr const char* kKindMessage = "kind must be announcement, sms, email, whatsapp, or template";

class Communications : public WelfareTest {
protected:
    Communications() : WelfareTest("communications", "school_communications") {}

    value stats() { return data("communications_get_stats_cmd"); }
};

TEST_F(Communications, CreateChecksTheTitleThenTheKind) {
    // The order of the checks shows in the third case: both title and kind are bad, and the title
    // is reported. The title is trimmed before it is judged, so " \n " counts as missing. The kind
    // is compared exactly, so neither "SMS" nor " sms" passes.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid communication payload"},
        {array{}, "Invalid communication payload"},
        {object{{"kind", "bad"}}, "title is required"},
        {object{{"title", " \n "}, {"kind", "sms"}}, "title is required"},
        {object{{"title", 5}, {"kind", "sms"}}, "title is required"},
        {object{{"title", "t"}}, kKindMessage},
        {object{{"title", "t"}, {"kind", "SMS"}}, kKindMessage},
        {object{{"title", "t"}, {"kind", " sms"}}, kKindMessage},
        {object{{"title", "t"}, {"kind", nullptr}}, kKindMessage},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(create_error(input), message) << json::to_string(input);
    // The file is absent until a create succeeds, so its absence proves that nothing was written.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_communications")));
}

TEST_F(Communications, CreateStoresTheKeysInTheirOrder) {
    // Sends optional keys ahead of the required ones, along with system keys, an unknown key and
    // unusable values, to show that the stored record does not depend on what the page sends or in
    // which order.
    auto doc = create(object{{"notes", "n"},
                             {"recipientCount", "40"},
                             {"body", nullptr},
                             {"title", "  Sports day  "},
                             {"kind", "whatsapp"},
                             {"status", "Published"},
                             {"audience", 3},
                             {"channel", "whatsapp"},
                             {"_id", "mine"},
                             {"orgId", kOtherOrg},
                             {"createdAt", "2000"},
                             {"updatedAt", "2000"},
                             {"recordedBy", "someone"},
                             {"extra", true}});
    // The order is the command's own: notes was sent first and ends up last. body is gone because
    // it was null, and extra because it is not a known key.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "orgId", "title", "kind", "status", "audience", "recordedBy",
                                                   "createdAt", "updatedAt", "channel", "recipientCount", "notes"}));
    const auto& d = doc.as_object();
    EXPECT_EQ(d.at("title"), "Sports day");
    // "Published" with a capital is not a known status, so the record falls back to draft instead
    // of failing. The audience 3 becomes "all" in the same way.
    EXPECT_EQ(d.at("status"), "draft");
    EXPECT_EQ(d.at("audience"), "all");
    EXPECT_EQ(d.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(d.at("orgId"), value(org_));
    EXPECT_NE(d.at("updatedAt"), "2000");
    // The count stays the text that was sent; it is not turned into a number.
    EXPECT_EQ(d.at("recipientCount"), "40");
    EXPECT_EQ(stored(), array{doc});

    // Usable values are kept, so the defaults above come from the bad input and are not forced on
    // each record.
    auto parents = create(object{{"title", "t"}, {"kind", "email"}, {"status", "scheduled"}, {"audience", "parents"}});
    EXPECT_EQ(parents.at("status"), "scheduled");
    EXPECT_EQ(parents.at("audience"), "parents");
}

TEST_F(Communications, SentAtIsStampedOnceByTheMergedRecord) {
    auto sent = create(object{{"title", "Fees due"}, {"kind", "sms"}, {"status", "sent"}});
    EXPECT_FALSE(sent.as_object().contains("sentAt"));  // never at create
    // An update that leaves the status alone still stamps a sent record without sentAt.
    auto retitled = update(sent.at("_id"), object{{"title", "Fees due Friday"}});
    ASSERT_TRUE(retitled.as_object().contains("sentAt"));
    // A time such as 2025-01-01T00:00:00.000Z has 24 characters; the check is on the form, as the
    // moment itself is not known.
    EXPECT_EQ(retitled.at("sentAt").as_string().size(), 24u);
    EXPECT_EQ(keys(retitled).back(), "sentAt");  // appended; updatedAt keeps its place
    // Moving from sent to published is again a delivered status, but the record already has a
    // sentAt, so the first time stands.
    auto again = update(sent.at("_id"), object{{"status", "published"}});
    EXPECT_EQ(again.at("sentAt"), retitled.at("sentAt"));
    auto archived = update(sent.at("_id"), object{{"status", "archived"}});
    EXPECT_EQ(archived.at("sentAt"), retitled.at("sentAt"));  // a later status neither removes nor renews it

    // A sentAt sent as null at create is not stored, so publishing stamps one; a sent time stays.
    auto with_null = create(object{{"title", "t"}, {"kind", "announcement"}, {"sentAt", nullptr}});
    EXPECT_FALSE(with_null.as_object().contains("sentAt"));
    EXPECT_EQ(update(with_null.at("_id"), object{{"status", "published"}}).at("sentAt").as_string().size(), 24u);
    auto with_time = create(object{{"title", "t"}, {"kind", "announcement"}, {"sentAt", "2025-01-01T00:00:00.000Z"}});
    EXPECT_EQ(update(with_time.at("_id"), object{{"status", "published"}}).at("sentAt"), "2025-01-01T00:00:00.000Z");
    // A sentAt that is present as null counts as present.
    auto draft = create(object{{"title", "t"}, {"kind", "email"}});
    // Unlike create, update stores the null. The key then exists, and the stamp goes by the
    // presence of the key and not by its value, so the next update leaves it null.
    update(draft.at("_id"), object{{"sentAt", nullptr}});
    EXPECT_TRUE(update(draft.at("_id"), object{{"status", "sent"}}).at("sentAt").is_null());
    // A draft is never stamped.
    auto plain = create(object{{"title", "t"}, {"kind", "template"}});
    // The update is accepted, but the merged status is still draft.
    EXPECT_FALSE(update(plain.at("_id"), object{{"notes", "x"}}).as_object().contains("sentAt"));
}

TEST_F(Communications, UpdateChecksBeforeReadingAndMergesAsSent) {
    auto doc = create(object{{"title", "t"}, {"kind", "sms"}});
    const auto id = doc.at("_id");
    EXPECT_EQ(update_error(id, 5), "Invalid patch");
    // The patch is checked before the record is looked for.
    EXPECT_EQ(update_error("unknown", object{{"kind", "fax"}}), "Invalid kind");
    // The status is compared exactly here too, but a bad one is an error, whereas create turns it
    // into draft.
    EXPECT_EQ(update_error("unknown", object{{"status", "Sent"}}), "Invalid status");
    // With a valid patch the same unknown id gets as far as the lookup.
    EXPECT_EQ(update_error("unknown", object{{"status", "sent"}}), "Communication not found");
    EXPECT_EQ(stored(), array{doc});

    // A null kind, an unlisted audience and an empty title are all accepted, though create would
    // refuse or replace them. The system keys in the same patch must have no effect.
    auto changed = update(id, object{{"kind", nullptr},
                                     {"audience", "everyone"},
                                     {"title", ""},
                                     {"_id", "x"},
                                     {"orgId", kOtherOrg},
                                     {"companyId", kOtherOrg},
                                     {"createdAt", "2000"},
                                     {"recordedBy", "someone"},
                                     {"updatedAt", "2000"},
                                     {"studentFirstName", "kept"}});
    const auto& c = changed.as_object();
    EXPECT_TRUE(c.at("kind").is_null());
    EXPECT_EQ(c.at("audience"), "everyone");
    EXPECT_EQ(c.at("title"), "");
    EXPECT_EQ(c.at("_id"), id);
    EXPECT_EQ(c.at("orgId"), value(org_));
    EXPECT_FALSE(c.contains("companyId"));
    EXPECT_EQ(c.at("createdAt"), doc.at("createdAt"));
    EXPECT_EQ(c.at("recordedBy"), value(owner_.id));
    EXPECT_NE(c.at("updatedAt"), "2000");
    EXPECT_EQ(c.at("studentFirstName"), "kept");  // the log keeps no student
    // With its kind now null the record no longer counts as sms, but it still counts in the total.
    EXPECT_EQ(stats().at("sms"), 0);
    EXPECT_EQ(stats().at("total"), 1);

    // Planting replaces the collection, so the foreign record is the only one left. Update and
    // delete treat it as missing, and the size below shows that it was not removed.
    plant(array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"kind", "sms"}}});
    EXPECT_EQ(update_error("theirs", object{{"title", "x"}}), "Communication not found");
    EXPECT_EQ(error("communications_delete_cmd", object{{"recordId", "theirs"}}), "Communication not found");
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Communications, DeleteAnswersNothingThenNotFound) {
    auto doc = create(object{{"title", "t"}, {"kind", "sms"}});
    // A successful delete answers with null data. The second call finds nothing, so repeating a
    // delete is an error.
    EXPECT_EQ(ok("communications_delete_cmd", object{{"recordId", doc.at("_id")}}),
              (object{{"success", true}, {"data", nullptr}}));
    EXPECT_EQ(error("communications_delete_cmd", object{{"recordId", doc.at("_id")}}), "Communication not found");
}

TEST_F(Communications, ListFiltersAndSortsByUpdatedAt) {
    // "a" and "d" share a time and keep their stored order; "b" has no updatedAt and goes last.
    // "e" is the newest but belongs to another organisation.
    plant(array{
        object{{"_id", "a"}, {"orgId", org_}, {"kind", "sms"}, {"status", "draft"}, {"updatedAt", "2025-01-01"}},
        object{{"_id", "b"}, {"orgId", org_}, {"kind", "email"}, {"status", "sent"}},
        object{{"_id", "c"}, {"orgId", org_}, {"kind", "email"}, {"status", ""}, {"updatedAt", "2025-02-01"}},
        object{{"_id", "d"}, {"orgId", org_}, {"kind", "sms"}, {"status", "sent"}, {"updatedAt", "2025-01-01"}},
        object{{"_id", "e"}, {"orgId", kOtherOrg}, {"kind", "sms"}, {"updatedAt", "2026-01-01"}},
    });
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"c", "a", "d", "b"}));
    // "all" switches a filter off, which leaves the four records of this organisation.
    EXPECT_EQ(field(list(object{{"kind", "all"}, {"status", "all"}}), "_id").size(), 4u);
    EXPECT_EQ(field(list(object{{"kind", "sms"}}), "_id"), (std::vector<std::string>{"a", "d"}));
    // The filters may also come as an array, read by position: kind first, then status. Both
    // places must be filled, with null for no filter; the one-element array further down is
    // rejected.
    EXPECT_EQ(field(list(array{"email", nullptr}), "_id"), (std::vector<std::string>{"c", "b"}));
    // An empty status is a real filter that matches only the record whose status is empty. It does
    // not mean "all".
    EXPECT_EQ(field(list(object{{"status", ""}}), "_id"), (std::vector<std::string>{"c"}));
    // The record takes no organisation: an orgId in it is ignored like any other key.
    EXPECT_EQ(field(list(object{{"orgId", kOtherOrg}, {"status", "sent"}}), "_id"), (std::vector<std::string>{"d", "b"}));
    EXPECT_EQ(rejected("communications_get_cmd", object{{"filters", array{"sms"}}}),
              "invalid args `filters` for command `communications_get_cmd`: invalid length 1, expected struct "
              "CommunicationsFilters with 2 elements");
}

TEST_F(Communications, StatisticsCountKindsAndDeliveredRecords) {
    auto empty = stats();
    // Each key is present even with no records, so a reader need not handle missing ones.
    EXPECT_EQ(keys(empty),
              (std::vector<std::string>{"total", "announcement", "sms", "email", "whatsapp", "template", "published"}));
    // The record with kind 4 counts in the total but under no kind, so the kinds add up to 3 and
    // the total is 4. "published" covers both delivered statuses, one sent and one published,
    // which makes 2. The foreign sms counts nowhere.
    plant(array{object{{"orgId", org_}, {"kind", "whatsapp"}, {"status", "sent"}},
                object{{"orgId", org_}, {"kind", "announcement"}, {"status", "published"}},
                object{{"orgId", org_}, {"kind", "announcement"}, {"status", "draft"}},
                object{{"orgId", org_}, {"kind", 4}},
                object{{"orgId", kOtherOrg}, {"kind", "sms"}, {"status", "sent"}}});
    auto s = stats();
    EXPECT_EQ(s.at("total"), 4);
    EXPECT_EQ(s.at("announcement"), 2);
    EXPECT_EQ(s.at("whatsapp"), 1);
    EXPECT_EQ(s.at("sms"), 0);
    EXPECT_EQ(s.at("published"), 2);

    // An unreadable collection counts nothing, and the list says why.
    testing_support::write_file(file_of("school_communications"), "garbage");
    auto unreadable = stats();
    for (const auto& kv : unreadable.as_object()) EXPECT_EQ(kv.value(), 0) << kv.key();
    EXPECT_FALSE(error("communications_get_cmd").empty());
}

}  // namespace
}  // namespace welfare_tests
