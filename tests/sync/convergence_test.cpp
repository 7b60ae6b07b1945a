// Two data roots of one organisation (two machines of one school) against one server: a
// seeded random sequence of creates, updates and deletes of students on both, with syncs in
// between, then syncs until nothing changes. Both roots and the server must then hold the
// same students, each the outcome of its latest change (a deleted one nowhere), once.
//
// Times are second-resolution texts and the conflict rule keeps each side's own copy when
// two copies carry the same time, as specified; so the sequence never changes one student
// twice within one second. ZELK_SYNC_SEED=<n> runs another sequence (which students it picks
// also depends on the clock).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace fs = std::filesystem;
namespace js = boost::json;

constexpr int kOperations = 300;

uint64_t seed() {
    if (const char* s = std::getenv("ZELK_SYNC_SEED")) return std::strtoull(s, nullptr, 10);
    return 7;
}

int64_t now_second() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// A student as both sides must agree on: without the stamps of the synchronisation itself.
js::object comparable(js::object doc) {
    doc.erase("syncStatus");
    doc.erase("lastSyncedAt");
    return doc;
}

struct Machine {
    AppState* app;
    SessionState* session;
    std::string name;
};

class Convergence : public SyncTest {
protected:
    Convergence() {
        configure();
        sync(first());
        fs::copy(root_.path(), second_root_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        second_app_ = AppState(second_root_.path());
        (void)second_session_.hold(session_.held().value());
    }

    Machine first() { return {&app_, &session_, "first"}; }
    Machine second() { return {&second_app_, &second_session_, "second"}; }

    js::value run(const Machine& m, std::string_view command, const js::value& args) {
        auto r = bridge::dispatch(*m.app, *m.session, command, js::parse(json::to_string(args)));
        const auto* o = r.value.if_object();
        if (!r.resolved || !o || o->at("success") != true) {
            ADD_FAILURE() << m.name << ": " << command << " " << json::to_string(args) << " answered "
                          << json::to_string(r.value);
            return nullptr;
        }
        return o->contains("data") ? o->at("data") : js::value(nullptr);
    }
    void sync(const Machine& m) {
        auto counts = run(m, "database_sync_now_cmd", js::object{});
        if (counts.is_object()) {
            EXPECT_EQ(counts.at("failed"), 0) << m.name << " sync: " << json::to_string(counts);
        }
    }
    // The organisation's students on a machine, by id; a test failure for an id held twice.
    std::map<std::string, js::object> students(const Machine& m) {
        std::map<std::string, js::object> out;
        auto docs = db::store::read_collection(m.app->db_dir(), db::store::DB_NAME, "school_students");
        EXPECT_TRUE(docs) << docs.error();
        for (const auto& d : docs.value_or(js::array{})) {
            if (d.at("orgId") != js::value(org_)) continue;
            std::string id(d.at("_id").as_string());
            EXPECT_TRUE(out.emplace(id, comparable(d.as_object())).second) << m.name << " holds " << id << " twice";
        }
        return out;
    }
    std::map<std::string, js::object> server_students() {
        std::map<std::string, js::object> out;
        for (auto& d : server("school_students")) {
            std::string id(d.at("_id").as_string());
            EXPECT_TRUE(out.emplace(id, comparable(d)).second) << "the server holds " << id << " twice";
        }
        return out;
    }

    // A student created on `m`, its id.
    std::string create(const Machine& m, std::string_view number) {
        auto made = run(m, "school_create_student_cmd",
                        js::object{{"input", js::object{{"firstName", "Ann"}, {"lastName", m.name}, {"studentNumber", number}}}});
        return made.is_object() ? std::string(made.at("_id").as_string()) : std::string();
    }
    // Runs on the first machine, the second, the first: each hears what the other sent.
    void settle() {
        sync(first());
        sync(second());
        sync(first());
    }
    bool held_nowhere(const std::string& id) {
        return !students(first()).contains(id) && !students(second()).contains(id) && !server_students().contains(id);
    }
    // Waits for the next second: the times of two changes compare only by the second.
    static void next_second() {
        const auto s = now_second();
        while (now_second() == s) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    testing_support::TempDir second_root_;
    AppState second_app_;
    SessionState second_session_;
};

TEST_F(Convergence, TwoMachinesAndTheServerEndWithTheSameStudents) {
    std::mt19937_64 rng(seed());
    SCOPED_TRACE("ZELK_SYNC_SEED=" + std::to_string(seed()));
    const Machine machines[] = {first(), second()};

    // The latest change of each student: the document it left, or none for a delete.
    std::map<std::string, std::optional<js::object>> latest;
    // The second in which each student was changed last.
    std::map<std::string, int64_t> last_touch;
    int creates = 0, updates = 0, deletes = 0, syncs = 0;

    for (int op = 0; op < kOperations; ++op) {
        const int who = static_cast<int>(rng() % 2);
        const Machine& m = machines[who];
        const int roll = static_cast<int>(rng() % 100);
        if (roll < 12) {
            sync(m);
            ++syncs;
            continue;
        }
        auto mine = students(m);
        // Students this machine may change now: not changed yet in this second.
        std::vector<std::string> open;
        const int64_t second_now = now_second();
        for (const auto& [id, doc] : mine) {
            auto t = last_touch.find(id);
            if (t == last_touch.end() || t->second < second_now) open.push_back(id);
        }
        if (roll < 45 || open.empty()) {
            const std::string number = "CV" + std::to_string(op);
            auto made = run(m, "school_create_student_cmd",
                            js::object{{"input", js::object{{"firstName", "F" + std::to_string(op)},
                                                            {"lastName", m.name},
                                                            {"studentNumber", number}}}});
            if (!made.is_object()) continue;
            const std::string id(made.at("_id").as_string());
            latest[id] = comparable(made.as_object());
            last_touch[id] = now_second();
            ++creates;
            continue;
        }
        const std::string id = open[rng() % open.size()];
        if (roll < 80) {
            run(m, "school_update_student_cmd",
                js::object{{"studentId", id}, {"input", js::object{{"lastName", m.name + " " + std::to_string(op)}}}});
            latest[id] = students(m).at(id);
            ++updates;
        } else {
            run(m, "school_delete_student_cmd", js::object{{"studentId", id}});
            latest[id] = std::nullopt;
            ++deletes;
        }
        last_touch[id] = now_second();
    }

    // Until quiet: a round after which no machine and not the server holds anything new. (A
    // run counts every document it sends, changed or not, so its counts never fall to 0.)
    int rounds = 0;
    auto state = [&] { return std::make_tuple(students(first()), students(second()), server_students()); };
    for (auto before = state();; ++rounds) {
        ASSERT_LT(rounds, 8) << "the machines never stopped exchanging changes";
        sync(first());
        sync(second());
        auto after = state();
        if (after == before) break;
        before = std::move(after);
    }

    std::map<std::string, js::object> expected;
    for (const auto& [id, doc] : latest)
        if (doc) expected.emplace(id, *doc);
    const auto a = students(first()), b = students(second()), s = server_students();
    for (const auto& [id, doc] : latest) {
        if (doc) continue;
        EXPECT_FALSE(a.contains(id) || b.contains(id) || s.contains(id)) << "deleted " << id << " came back";
    }
    auto differences = [&](const std::map<std::string, js::object>& held, const char* where) {
        for (const auto& [id, doc] : expected) {
            auto it = held.find(id);
            if (it == held.end()) {
                ADD_FAILURE() << where << " lacks " << id << " " << json::to_string(doc);
            } else {
                EXPECT_EQ(json::to_string(it->second), json::to_string(doc)) << where << " holds another " << id;
            }
        }
    };
    differences(a, "the first machine");
    differences(b, "the second machine");
    differences(s, "the server");
    EXPECT_EQ(a.size(), expected.size());
    EXPECT_EQ(b.size(), expected.size());
    EXPECT_EQ(s.size(), expected.size());
    std::printf("convergence: %d operations (%d creates, %d updates, %d deletes, %d syncs), %d final rounds, %zu students\n",
                kOperations, creates, updates, deletes, syncs, rounds, expected.size());
}

// The cases the sequence above found.

// Removing a student from the server did not reach the other machine, whose next push sent
// its copy back: the student returned everywhere.
TEST_F(Convergence, ADeleteIsNotSentBackByTheOtherMachine) {
    const auto id = create(first(), "D1");
    sync(first());
    sync(second());
    ASSERT_TRUE(students(second()).contains(id));
    run(first(), "school_delete_student_cmd", js::object{{"studentId", id}});
    settle();
    EXPECT_TRUE(held_nowhere(id));
}

// A change made on the other machine after the delete keeps the student, there and everywhere.
TEST_F(Convergence, AChangeMadeAfterTheDeleteKeepsTheStudent) {
    const auto id = create(first(), "D2");
    sync(first());
    sync(second());
    run(first(), "school_delete_student_cmd", js::object{{"studentId", id}});
    next_second();
    run(second(), "school_update_student_cmd", js::object{{"studentId", id}, {"input", js::object{{"lastName", "Kept"}}}});
    settle();
    for (const auto& held : {students(first()), students(second()), server_students()}) {
        ASSERT_TRUE(held.contains(id));
        EXPECT_EQ(held.at(id).at("lastName"), "Kept");
    }
}

// A change queued before the delete and sent after it (the other machine was offline) put the
// student back on the server; it is taken off again, and off that machine.
TEST_F(Convergence, AChangeOlderThanTheDeleteIsTakenOffTheServer) {
    const auto id = create(first(), "D3");
    sync(first());
    sync(second());
    run(second(), "school_update_student_cmd", js::object{{"studentId", id}, {"input", js::object{{"lastName", "Old"}}}});
    next_second();
    run(first(), "school_delete_student_cmd", js::object{{"studentId", id}});
    settle();
    EXPECT_TRUE(held_nowhere(id));
}

}  // namespace
}  // namespace sync_tests
