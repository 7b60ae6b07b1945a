// What a run takes from the journal, and where only the whole comparison is sound: two desktops
// of one school against the real server, the journal and the marks changed beneath them the way a
// pruned journal, a server restored from an older copy or a file a restore wrote changes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "sync/journal.hpp"
#include "sync/marks.hpp"
#include "sync/prints.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace fs = std::filesystem;
namespace js = boost::json;

// The second desktop changes two students in two runs; the entry of the first run goes missing
// (pruned) while the later one stays. Taking only what is there would pass the first change over.
TEST_F(TwoDesktops, AGapBelowAMarkGivesTheWholeComparison) {
    const std::string a = create("A"), b = create("B");
    sync_first();
    sync_second();
    next_second();
    rename_on_second(a, "A2");
    sync_second();
    next_second();
    rename_on_second(b, "B2");
    sync_second();

    auto journal = server_collection(syncing::journal::COLLECTION);
    bool removed = false;
    for (const auto& e : server("sync_journal")) {
        const auto& docs = e.at("docs").as_array();
        if (e.at("collection") == "school_students" && docs.size() == 1 && docs[0].at("lastName") == "A2") {
            ASSERT_TRUE(journal->delete_one(testing_support::bson_from_json(
                                                json::to_string(js::object{{"_id", e.at("_id")}}))
                                                .get()));
            removed = true;
        }
    }
    ASSERT_TRUE(removed) << "no entry told of the first change";

    sync_first();
    EXPECT_EQ(names(app_), (std::map<std::string, std::string>{{a, "A2"}, {b, "B2"}}));
}

// A conflict is a document both desktops changed since their last completed runs: the second
// desktop's run, which finds its change of A against the first's, counts it, and no run counts
// B, which only the second changed, or the copies it brings to the first. So whether the run
// learns of the first's change from the journal, or (the entry gone) by the whole comparison;
// there the changes are not queued, since the queue's replay would put the second's copy on the
// server before any comparison sees the first's.
TEST_F(TwoDesktops, AConflictIsADocumentBothSidesChanged) {
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "the whole comparison" : "the journal");
        const std::string tag = whole ? "w" : "j";
        if (whole) {
            const js::object input{{"mode", "hybrid"},        {"mongoUri", peer_.uri()},   {"databaseName", kDb},
                                   {"connectionTimeoutMs", 2000}, {"sslEnabled", false}, {"syncAfterSave", false}};
            run(app_, session_, "database_save_settings_cmd", js::object{{"input", input}});
            run(second_app_, second_session_, "database_save_settings_cmd", js::object{{"input", input}});
        }
        const std::string a = create("A" + tag), b = create("B" + tag);
        EXPECT_EQ(sync_first().at("conflicts"), 0);
        EXPECT_EQ(sync_second().at("conflicts"), 0);
        next_second();
        rename_on_first(a, "A1" + tag);
        next_second();
        rename_on_second(a, "A2" + tag);
        rename_on_second(b, "B2" + tag);
        EXPECT_EQ(sync_first().at("conflicts"), 0);
        if (whole) forget_entries_telling("A1" + tag);

        auto second = sync_second();
        EXPECT_EQ(second.at("conflicts"), 1) << json::to_string(second);
        EXPECT_EQ(second.at("pulled"), 0) << json::to_string(second);  // its own copy of A is the later
        auto first = sync_first();
        EXPECT_EQ(first.at("conflicts"), 0) << json::to_string(first);
        EXPECT_EQ(first.at("pulled"), 2) << json::to_string(first);
        EXPECT_EQ(names(app_).at(a), "A2" + tag);
        EXPECT_EQ(names(app_).at(b), "B2" + tag);
        EXPECT_EQ(names(app_), names(second_app_));
        EXPECT_EQ(server_names(), names(app_));
    }
}

// A desktop that receives one change applies it through the store's change log and reads no
// collection through for it: not to find the document, not for the copies a recorded deletion
// outdates, not for the fingerprints of its next run, which then reads nothing either.
TEST_F(TwoDesktops, ReceivingAChangeReadsNoCollectionThrough) {
    EverySaveLogged logged;

    const std::string a = create("A"), b = create("B"), c = create("C");
    sync_first();
    sync_second();
    run(app_, session_, "school_delete_student_cmd", js::object{{"studentId", c}});
    sync_first();
    sync_second();
    next_second();
    rename_on_first(a, "A1");
    sync_first();

    const auto read = syncing::prints::documents_read();
    const auto before = db::store::stats();
    auto received = sync_second();
    const auto after = db::store::stats();
    EXPECT_EQ(received.at("pulled"), 1) << json::to_string(received);
    EXPECT_EQ(names(second_app_), (std::map<std::string, std::string>{{a, "A1"}, {b, "B"}}));
    EXPECT_EQ(syncing::prints::documents_read(), read);
    EXPECT_EQ(after.copies, before.copies);  // no collection copied because the run held it
    auto quiet = sync_second();
    EXPECT_EQ(quiet.at("pulled"), 0) << json::to_string(quiet);
    EXPECT_EQ(syncing::prints::documents_read(), read);
    // The sync log is written whole at each entry, in both runs alike: the change went to the change log.
    EXPECT_EQ(after.whole_writes - before.whole_writes, db::store::stats().whole_writes - after.whole_writes);
    EXPECT_GT(after.log_records, before.log_records);
}

// Every write of the store carries the fingerprints on, whoever makes it: after a command's insert,
// edit and delete, and an import, those a run finds are the ones the file gives afresh, and they
// are not worked out again from every document, for the commands nor for the run that sends the
// changes. After a start, a run with nothing to send reads no collection through; one whose file
// was written while the desktop was closed is compared as ever.
TEST_F(TwoDesktops, CommandsCarryTheFingerprintsAndAStartReadsNothingThrough) {
    EverySaveLogged logged;
    const std::string a = create("A"), b = create("B");
    sync_first();
    sync_second();
    next_second();
    uint64_t afresh_version = 0;
    // `carried`: kept through the write (an import writes the list whole: its fingerprints are
    // worked out again).
    auto as_afresh = [&](const std::string& where, bool carried_through = true) {
        const auto read = syncing::prints::documents_read();
        const auto carried = syncing::prints::current(app_.db_dir(), "school_students", org_);
        ASSERT_TRUE(carried) << where;
        if (carried_through) {
            EXPECT_EQ(syncing::prints::documents_read(), read) << where << ": worked out again";
        }
        auto docs = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, "school_students");
        ASSERT_TRUE(docs) << where;
        const auto fresh = syncing::prints::of("/nowhere/afresh", "school_students", org_, json::doc::List(*docs),
                                               ++afresh_version);
        EXPECT_TRUE(carried->digest == fresh->digest) << where;
        ASSERT_EQ(carried->rows.size(), fresh->rows.size()) << where;
        for (size_t k = 0; k < fresh->rows.size(); ++k) {
            EXPECT_EQ(carried->rows[k].id, fresh->rows[k].id) << where;
            EXPECT_EQ(carried->rows[k].pos, fresh->rows[k].pos) << where;
        }
    };
    as_afresh("after the runs");
    const std::string c = create("C");
    as_afresh("after an insert");
    rename_on_first(a, "A1");
    as_afresh("after an edit");
    run(app_, session_, "school_delete_student_cmd", js::object{{"studentId", b}});
    as_afresh("after a delete");
    const auto read = syncing::prints::documents_read();
    sync_first();
    EXPECT_EQ(syncing::prints::documents_read(), read);
    sync_second();
    EXPECT_EQ(names(second_app_), (std::map<std::string, std::string>{{a, "A1"}, {c, "C"}}));

    next_second();
    auto exported = run(app_, session_, "database_export_local_cmd", js::object{});
    for (auto& d : exported.as_object().at("school_students").as_array()) {
        if (d.at("_id") == js::value(c)) {
            d.as_object()["lastName"] = "C imported";
            d.as_object()["updatedAt"] = store_util::iso_now();
        }
    }
    run(app_, session_, "database_import_local_cmd", js::object{{"payload", exported}});
    as_afresh("after an import", false);
    sync_first();
    sync_second();
    EXPECT_EQ(names(second_app_), (std::map<std::string, std::string>{{a, "A1"}, {c, "C imported"}}));

    // Closed, and started again.
    ASSERT_TRUE(db::store::settle(app_.db_dir(), db::store::DB_NAME));
    db::store::release_store(app_.db_dir());
    const auto before_start = syncing::prints::documents_read();
    auto quiet = sync_first();
    EXPECT_EQ(quiet.at("pushed"), 0) << json::to_string(quiet);
    EXPECT_EQ(quiet.at("pulled"), 0) << json::to_string(quiet);
    EXPECT_EQ(syncing::prints::documents_read(), before_start);

    // A file written while it was closed (a restore by hand): its change is found and sent.
    ASSERT_TRUE(db::store::settle(app_.db_dir(), db::store::DB_NAME));
    db::store::release_store(app_.db_dir());
    next_second();
    js::array docs;
    for (auto d : local("school_students")) {
        if (d.at("_id") == js::value(a)) {
            d.as_object()["lastName"] = "A restored";
            d.as_object()["updatedAt"] = store_util::iso_now();
        }
        docs.push_back(std::move(d));
    }
    write_local("school_students", std::move(docs));
    db::store::release_store(app_.db_dir());
    auto sent = sync_first();
    EXPECT_EQ(sent.at("pushed"), 1) << json::to_string(sent);
    sync_second();
    EXPECT_EQ(names(second_app_), (std::map<std::string, std::string>{{a, "A restored"}, {c, "C imported"}}));
    EXPECT_EQ(server_names(), names(second_app_));
}

// The server goes back to a copy taken before the first desktop's last run: the marks are lower
// than the desktop saw, and what that run sent is gone. The desktop sends it again.
TEST_F(TwoDesktops, AServerRestoredFromAnOlderCopyGivesTheWholeComparison) {
    const std::string a = create("A");
    sync_first();
    const auto older = copy_of_server();
    next_second();
    const std::string b = create("B");
    sync_first();
    ASSERT_EQ(server_names().size(), 2u);

    restore_server(older);
    sync_first();
    EXPECT_EQ(server_names(), (std::map<std::string, std::string>{{a, "A"}, {b, "B"}}));
    sync_second();
    EXPECT_EQ(names(second_app_), (std::map<std::string, std::string>{{a, "A"}, {b, "B"}}));
}

// A file written by a restore or an import, with no command and so nothing queued: a changed
// document is still sent, and one the file lost comes back from the server as the whole
// comparison brings it (it was never deleted).
TEST_F(TwoDesktops, AFileARestoreWroteIsSynchronisedAsTheComparisonWould) {
    const std::string a = create("A"), b = create("B");
    sync_first();
    sync_second();
    next_second();

    js::array docs;
    for (auto d : local("school_students")) {
        if (d.at("_id") == js::value(b)) continue;
        if (d.at("_id") == js::value(a)) {
            d.as_object()["lastName"] = "A restored";
            d.as_object()["updatedAt"] = store_util::iso_now();
        }
        docs.push_back(std::move(d));
    }
    write_local("school_students", std::move(docs));
    const auto items = queue();
    ASSERT_TRUE(std::all_of(items.begin(), items.end(), [](const js::object& q) { return q.at("status") == "completed"; }));

    sync_first();
    EXPECT_EQ(names(app_), (std::map<std::string, std::string>{{a, "A restored"}, {b, "B"}}));
    EXPECT_EQ(server_names(), names(app_));
    sync_second();
    EXPECT_EQ(names(second_app_), names(app_));
}

// An entry's insert that the server made but whose answer was lost is done when tried again with
// its token; another entry under that number (a copied data root) is not.
TEST_F(SyncTest, AnEntryInsertedAgainWithItsTokenIsDoneAndAnotherIsTaken) {
    auto client = syncing::gateway::connect({peer_.uri(), 2000});
    ASSERT_TRUE(client) << client.error();
    auto journal = (*client)->collection(kDb, syncing::journal::COLLECTION);
    syncing::journal::Entry e{.desktop = "d1", .n = 1, .token = "t1", .at = "2026-01-01T00:00:00.000Z", .docs = {}, .deleted = {}};
    e.docs.push_back(js::object{{"_id", "s1"}, {"orgId", org_}});
    using syncing::journal::Inserted;
    struct Case {
        const char* token;
        Inserted expected;
    };
    for (const Case& c : {Case{"t1", Inserted::done}, Case{"t1", Inserted::done}, Case{"t2", Inserted::taken}}) {
        e.token = c.token;
        auto r = syncing::journal::insert(*journal, org_, "school_students", e);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.expected) << c.token;
    }
    auto held = server("sync_journal");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].at("token"), "t1");

    auto found = syncing::journal::fetch(*journal, org_, {{"school_students", "d1", 0, 1}, {"school_students", "d1", 1, 5}});
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->begin()->second.docs.size(), 1u);
}

// An exchange stopped after some of its writes (here at a document the server cannot take) leaves
// the collection to the whole comparison: the next run finds what reached the server and sends
// none of it again, where an exchange would send it all again as absent.
TEST_F(SyncTest, AnExchangeCutShortLeavesTheNextRunTheWholeComparison) {
    configure();
    data("database_sync_now_cmd");  // completes with no students
    js::array docs;
    for (const char* id : {"s1", "s2"}) {
        docs.push_back(js::object{{"_id", id}, {"orgId", org_}, {"updatedAt", "2026-01-01T00:00:00.000Z"}});
    }
    js::array with_unsendable = docs;
    with_unsendable.push_back(js::object{{"_id", "s3"}, {"orgId", org_}, {"n", uint64_t(18446744073709551615ull)}});
    write_local("school_students", std::move(with_unsendable));
    auto cut = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(cut.at("failed"), 1);
    ASSERT_EQ(server("school_students").size(), 2u);

    write_local("school_students", std::move(docs));
    auto next = data("database_sync_now_cmd").as_object();
    EXPECT_EQ(next.at("failed"), 0);
    EXPECT_EQ(next.at("pushed"), 0);
    EXPECT_EQ(server("school_students").size(), 2u);
}

// Pruning takes out the organisation's entries older than the cutoff, and nobody else's.
TEST_F(SyncTest, PruningTakesOutTheOrganisationsOlderEntriesOnly) {
    auto client = syncing::gateway::connect({peer_.uri(), 2000});
    ASSERT_TRUE(client) << client.error();
    auto journal = (*client)->collection(kDb, syncing::journal::COLLECTION);
    struct Case {
        const char* org;
        int64_t n;
        const char* at;
        bool stays;
    };
    const std::string other = org_ + "-other";
    const Case cases[] = {{org_.c_str(), 1, "2026-01-01T00:00:00.000Z", false},
                          {org_.c_str(), 2, "2026-02-01T00:00:00.000Z", true},
                          {other.c_str(), 1, "2026-01-01T00:00:00.000Z", true}};
    for (const Case& c : cases) {
        syncing::journal::Entry e{.desktop = "d1", .n = c.n, .token = "t", .at = c.at, .docs = {}, .deleted = {}};
        ASSERT_TRUE(syncing::journal::insert(*journal, c.org, "school_students", e));
    }
    auto pruned = syncing::journal::prune(*journal, org_, "2026-01-15T00:00:00.000Z");
    ASSERT_TRUE(pruned) << pruned.error();
    EXPECT_EQ(*pruned, 1u);
    std::set<std::string> left;
    for (const auto& e : server("sync_journal")) left.insert(std::string(e.at("_id").as_string()));
    std::set<std::string> expected;
    for (const Case& c : cases) {
        if (c.stays) expected.insert(syncing::journal::entry_id(c.org, "school_students", "d1", c.n));
    }
    EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace sync_tests
