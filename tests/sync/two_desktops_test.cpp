// Two desktops of one school and their server: a change made on one side since the last run
// reaches every side whatever the documents' times say, and the conflict rule settles only what
// both sides changed; what another program writes on the server reaches both desktops too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "db/collections.hpp"
#include "store_util/time.hpp"
#include "sync/engine.hpp"
#include "sync/marks.hpp"
#include "sync/prints.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace js = boost::json;
namespace marks = syncing::marks;

class OneSideChanged : public TwoDesktops {
protected:
    // One student's mark of a day in the register, saved through the register's command.
    void mark_on(AppState& app, SessionState& session, std::string_view status) {
        run(app, session, "attendance_bulk_upsert_cmd",
            js::object{{"entries", js::array{js::object{
                                       {"studentId", "s1"}, {"classId", "c1"}, {"date", "2026-03-02"}, {"status", status}}}}});
    }
    // The status of that mark on a data root, and on the server.
    std::string status_on(const AppState& app) {
        auto docs = db::store::read_collection(app.db_dir(), db::store::DB_NAME, "school_attendance");
        EXPECT_TRUE(docs) << docs.error();
        std::string out;
        for (const auto& d : docs.value_or(js::array{})) {
            if (d.at("orgId") != js::value(org_)) continue;
            EXPECT_TRUE(out.empty()) << "the mark is held twice";
            out = json::text_or(d.as_object(), "status", "");
        }
        return out;
    }
    std::string status_on_server() {
        const auto docs = server("school_attendance");
        EXPECT_EQ(docs.size(), 1u);
        return docs.empty() ? std::string() : json::text_or(docs[0], "status", "");
    }
};

// A register corrected on one desktop: marks carry no "updatedAt", so the copies' times are equal
// and the conflict rule would keep each desktop's own. The desktop that did not change the mark
// takes the correction, sends nothing back, and no run counts a conflict.
TEST_F(OneSideChanged, ACorrectedRegisterReachesTheOtherDesktop) {
    mark_on(app_, session_, "absent");
    sync_first();
    sync_second();
    ASSERT_EQ(status_on(second_app_), "absent");

    mark_on(app_, session_, "present");
    struct Step {
        bool first;
        uint64_t pushed, pulled;
    };
    // the correction goes out with the queue; the second takes it; then nothing is left to send
    const Step steps[] = {{true, 1, 0}, {false, 0, 1}, {true, 0, 0}, {false, 0, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.first ? "the first desktop" : "the second desktop");
        const auto counts = s.first ? sync_first() : sync_second();
        EXPECT_EQ(counts.at("conflicts"), 0) << json::to_string(counts);
        EXPECT_EQ(counts.at("pushed"), s.pushed) << json::to_string(counts);
        EXPECT_EQ(counts.at("pulled"), s.pulled) << json::to_string(counts);
    }
    EXPECT_EQ(status_on(app_), "present");
    EXPECT_EQ(status_on(second_app_), "present");
    EXPECT_EQ(status_on_server(), "present");
}

// Both desktops changed the same documents since their last runs: the second to run counts a
// conflict for each and the rule decides (the newer student, whichever side holds it; for the
// mark, whose times are equal, the copy of the side that settles it); the other desktop then
// takes those outcomes and counts nothing.
TEST_F(OneSideChanged, WhatBothSidesChangedIsAConflictTheRuleDecides) {
    const std::string mine_newer = create("Ann"), theirs_newer = create("Ben");
    mark_on(app_, session_, "absent");
    sync_first();
    sync_second();

    rename_on_second(mine_newer, "Second");
    rename_on_first(theirs_newer, "First");
    next_second();
    rename_on_first(mine_newer, "First");
    rename_on_second(theirs_newer, "Second");
    mark_on(app_, session_, "late");
    mark_on(second_app_, second_session_, "excused");

    const auto second = sync_second();
    EXPECT_EQ(second.at("conflicts"), 0) << json::to_string(second);  // nothing changed on the server yet
    const auto first = sync_first();
    EXPECT_EQ(first.at("conflicts"), 3) << json::to_string(first);
    const auto again = sync_second();
    EXPECT_EQ(again.at("conflicts"), 0) << json::to_string(again);

    const std::map<std::string, std::string> want{{mine_newer, "First"}, {theirs_newer, "Second"}};
    EXPECT_EQ(names(app_), want);
    EXPECT_EQ(names(second_app_), want);
    EXPECT_EQ(server_names(), want);
    EXPECT_EQ(status_on(app_), "late");
    EXPECT_EQ(status_on(second_app_), "late");
    EXPECT_EQ(status_on_server(), "late");
}

// A run cut short after it wrote a document, before its journal entry: the server may hold that
// copy while the journal tells only of another desktop's. Where the other's copy wins, this desktop
// sends it again rather than take the server to hold it already.
// Marks deleted after the other desktop took in a register of new ones (sent as inserts): each
// delete reaches it, and it sends nothing back.
TEST_F(TwoDesktops, DeletedMarksReachTheOtherDesktopAfterARegisterItTookIn) {
    auto register_of = [&](std::string_view day, int from, int count) {
        js::array entries;
        for (int k = from; k < from + count; ++k)
            entries.push_back(js::object{{"studentId", "s" + std::to_string(k)}, {"classId", "c1"}, {"date", day}, {"status", "present"}});
        run(app_, session_, "attendance_bulk_upsert_cmd", js::object{{"entries", std::move(entries)}});
    };
    auto mark_ids = [&](const AppState& app) {
        std::vector<std::string> out;
        auto docs = db::store::read_collection(app.db_dir(), db::store::DB_NAME, "school_attendance");
        EXPECT_TRUE(docs) << docs.error();
        for (const auto& d : docs.value_or(js::array{})) out.emplace_back(d.at("_id").as_string());
        return out;
    };
    register_of("2026-03-02", 0, 60);
    sync_first();
    sync_second();
    register_of("2026-03-03", 0, 38);
    sync_first();
    sync_second();
    next_second();
    auto ids = mark_ids(app_);
    run(app_, session_, "attendance_delete_cmd", js::object{{"recordId", ids[20]}});
    sync_first();
    sync_second();
    next_second();
    ids = mark_ids(app_);
    std::vector<std::string> gone;
    for (size_t i = 20; i < 80; i += 3) {
        run(app_, session_, "attendance_delete_cmd", js::object{{"recordId", ids[i]}});
        gone.push_back(ids[i]);
    }
    sync_first();
    const auto counts = sync_second();
    EXPECT_EQ(counts.at("pushed"), 0) << json::to_string(counts);
    auto held = mark_ids(second_app_);
    for (const auto& id : gone) EXPECT_EQ(std::count(held.begin(), held.end(), id), 0) << id;
    auto first = mark_ids(app_);
    std::sort(held.begin(), held.end());
    std::sort(first.begin(), first.end());
    EXPECT_EQ(held, first);
}

TEST_F(SyncTest, AfterARunCutShortTheWinnerIsSentAgain) {
    configure();
    const auto copy = [&](std::string_view name, std::string_view at) {
        return js::object{{"_id", "x"}, {"orgId", org_}, {"lastName", name}, {"updatedAt", at}};
    };
    write_local("school_students", js::array{copy("Mine", "2024-01-01T00:00:01.000Z")});
    insert_server("school_students", copy("Mine", "2024-01-01T00:00:01.000Z"));
    const syncing::prints::Table before({{syncing::prints::id_hash(js::value("x")),
                                          syncing::prints::body_hash(js::value(copy("Old", "2024-01-01T00:00:00.000Z")))}});
    syncing::engine::Told told;
    told.docs.push_back(copy("Theirs", "2024-01-01T00:00:02.000Z"));
    told.by.push_back(0);
    told.unsure = true;

    auto client = syncing::gateway::connect({peer_.uri(), 2000});
    ASSERT_TRUE(client) << client.error();
    auto coll = (*client)->collection(kDb, "school_students");
    auto r = syncing::engine::exchange_changes(*coll, app_.db_dir(), "school_students", org_, true, true, before, told,
                                               syncing::deletions::Deletions{}, [] { return false; }, {}, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->push.conflicts, 1u);
    EXPECT_EQ(by_id(local("school_students"), "x").at("lastName"), "Theirs");
    EXPECT_EQ(by_id(server("school_students"), "x").at("lastName"), "Theirs");
}

// Writes another program makes on the server (an administrator's tool, another client): no
// journal entry tells of them and they raise no mark. The desktops find them by the server's
// count of the collection, which they read at most once an hour.
class AnotherProgram : public TwoDesktops {
protected:
    ~AnotherProgram() override { store_util::set_thread_clock_offset_ms(0); }
    // The desktops' clocks an hour further on.
    void an_hour_later() {
        later_ += marks::COUNT_EVERY_MS;
        store_util::set_thread_clock_offset_ms(later_);
    }
    void sync_both() {
        sync_first();
        sync_second();
    }
    int64_t later_ = 0;
};

struct ProgramCase {
    const char* name;
    // what the other program does to the students "a" (Ann) and "b" (Ben) on the server
    std::vector<std::pair<const char*, std::string>> writes;  // "insert" a document, "delete" or "edit" by a filter
    std::map<std::string, std::string> after;                 // the last names both sides then hold
};

class AnotherProgramWrites : public AnotherProgram, public ::testing::WithParamInterface<ProgramCase> {};

// An insert comes to both desktops; a delete is undone (the whole comparison sends the desktops'
// copy back, as it sends every document the server lacks); an edit in a collection that the count
// sends to the whole comparison is taken on both, since only the server changed it (its time did
// not move, so the conflict rule alone would have kept the desktops' copy).
TEST_P(AnotherProgramWrites, BothDesktopsEndWithTheServersDocuments) {
    const auto& c = GetParam();
    const std::string a = create("Ann"), b = create("Ben");
    sync_both();
    std::map<std::string, std::string> after;
    for (const auto& [id, name] : c.after) after[id == "a" ? a : id == "b" ? b : id] = name;
    for (const auto& [what, text] : c.writes) {
        std::string filter = text;
        for (const auto& [key, id] : {std::pair{"\"a\"", a}, std::pair{"\"b\"", b}}) {
            if (auto at = filter.find(key); at != std::string::npos) filter.replace(at, std::strlen(key), "\"" + id + "\"");
        }
        if (std::string_view(what) == "insert") {
            auto doc = js::parse(text).as_object();
            doc["orgId"] = org_;
            peer_.insert_json(kDb, "school_students", json::to_string(doc));
        } else if (std::string_view(what) == "delete") {
            peer_.delete_json(kDb, "school_students", filter);
        } else {
            peer_.update_json(kDb, "school_students", filter, R"({"$set":{"lastName":"Edited"}})");
        }
    }
    // Within the hour nothing asks the server's count.
    sync_both();
    EXPECT_NE(server_names(), names(app_));

    an_hour_later();
    sync_both();
    EXPECT_EQ(server_names(), after);
    EXPECT_EQ(names(app_), after);
    EXPECT_EQ(names(second_app_), after);
    // Found and compared: the next hour's runs find nothing more.
    an_hour_later();
    const auto quiet = sync_first();
    EXPECT_EQ(quiet.at("pushed"), 0) << json::to_string(quiet);
    EXPECT_EQ(quiet.at("pulled"), 0) << json::to_string(quiet);
}

const ProgramCase kProgramCases[] = {
    {"Insert", {{"insert", R"({"_id":"direct","firstName":"Dee","lastName":"Direct"})"}},
     {{"a", "Ann"}, {"b", "Ben"}, {"direct", "Direct"}}},
    {"Delete", {{"delete", R"({"_id":"b"})"}}, {{"a", "Ann"}, {"b", "Ben"}}},
    {"EditBesideAnInsert",
     {{"edit", R"({"_id":"a"})"}, {"insert", R"({"_id":"direct","firstName":"Dee","lastName":"Direct"})"}},
     {{"a", "Edited"}, {"b", "Ben"}, {"direct", "Direct"}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, AnotherProgramWrites, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The marks account for every document the desktops' runs add to the server and take from it, by
// the queue, the exchange of changes and the whole comparison alike: the server's count less them
// stays where nothing else writes, so the hourly count finds nothing to compare.
TEST_F(AnotherProgram, TheMarksAccountForWhatTheRunsWrite) {
    const std::string a = create("Ann"), b = create("Ben"), c = create("Cy");
    sync_both();
    rename_on_second(a, "Ann Two");
    run(second_app_, second_session_, "school_delete_student_cmd", js::object{{"studentId", b}});
    sync_second();
    // a file written without a command (a restore): the exchange sends the new document
    auto docs = local("school_students");
    docs.push_back(js::object{{"_id", "restored"}, {"orgId", org_}, {"firstName", "Ro"}, {"lastName", "Stored"}});
    write_local("school_students", std::move(docs));
    sync_first();
    run(app_, session_, "school_delete_student_cmd", js::object{{"studentId", c}});
    sync_first();
    sync_second();

    auto client = syncing::gateway::connect({peer_.uri(), 2000});
    ASSERT_TRUE(client) << client.error();
    auto sums = marks::accounted(*(*client)->collection(kDb, marks::COLLECTION));
    ASSERT_TRUE(sums) << sums.error();
    for (std::string_view name : db::collections::SYNCED_COLLECTIONS) {
        const auto it = sums->find(name);
        EXPECT_EQ(it == sums->end() ? 0 : it->second, int64_t(peer_.count(kDb, name))) << name;
    }
    EXPECT_EQ(server_names(), (std::map<std::string, std::string>{{a, "Ann Two"}, {"restored", "Stored"}}));
}

}  // namespace
}  // namespace sync_tests
