// Three desktops of one school (three data roots) against the real server, their clocks 0, 20
// and 45 minutes apart: a seeded random sequence of creates, updates and deletes of students and
// classes, with runs between them, some of which the server is killed in the middle of (and
// started again after) and some of which are cancelled halfway. Then runs on every desktop until
// nothing changes. Every desktop must then hold the server's documents, document by document,
// and each document one of the copies acknowledged for it, newer than its latest delete. Where
// its copies carry times in the order they were made, the conflict rule and the copy of the side
// that changed it agree: it must be its latest copy, or nothing when a delete at or after that
// time took it. (A desktop whose clock runs behind, changing a copy made on one ahead, makes a
// copy older by its time text: taken as the one change, it stands.)
//
// Times are second-resolution texts of each desktop's own clock; one desktop never changes a
// document twice within one second, and the clocks lie further apart than the test lasts, so no
// two changes of one document carry the same time. ZELK_SYNC_SEED=<n> runs another sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "db/store.hpp"
#include "json/fields.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "sync/engine.hpp"
#include "sync/queue.hpp"
#include "sync_fixture.hpp"

namespace sync_tests {
namespace {

namespace fs = std::filesystem;
namespace js = boost::json;

constexpr int kOperations = 240;
constexpr int64_t kMinute = 60 * 1000;

uint64_t seed() {
    if (const char* s = std::getenv("ZELK_SYNC_SEED")) return std::strtoull(s, nullptr, 10);
    return 11;
}

js::object comparable(js::object doc) {
    doc.erase("syncStatus");
    doc.erase("lastSyncedAt");
    return doc;
}

struct Kind {
    const char* collection;
    const char* create;
    const char* update;
    const char* remove;
    const char* id_arg;
};
const Kind kKinds[] = {
    {"school_students", "school_create_student_cmd", "school_update_student_cmd", "school_delete_student_cmd",
     "studentId"},
    {"school_classes", "school_create_class_cmd", "school_update_class_cmd", "school_delete_class_cmd", "classId"},
};

struct Desktop {
    AppState* app = nullptr;
    SessionState* session = nullptr;
    std::string name;
    int64_t offset_ms = 0;
};

// Every change acknowledged for one document: the time text of each copy written, and the
// latest delete's time.
struct History {
    std::map<std::string, js::object> copies;  // by time text
    std::map<std::string, int> made;           // of each copy by time text, when it was made (the operation)
    std::optional<std::string> deleted_at;
    int64_t last_second = 0;  // of the real clock, when it was last changed
    void add(js::object copy, int op) {
        const std::string at(copy.at("updatedAt").as_string());
        copies[at] = std::move(copy);
        made[at] = op;
    }
    // The copies' times are in the order they were made.
    bool in_time_order() const {
        int last = -1;
        for (const auto& [at, op] : made) {
            if (op < last) return false;
            last = op;
        }
        return true;
    }
};

class ThreeDesktops : public SyncTest {
protected:
    ThreeDesktops() {
        configure();
        desktops_[0] = {&app_, &session_, "first", 0};
        ok_run(desktops_[0], "database_sync_now_cmd", js::object{});
        for (int i = 1; i < 3; ++i) {
            fs::copy(root_.path(), roots_[i].path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            apps_[i] = AppState(roots_[i].path());
            (void)sessions_[i].hold(session_.held().value());
            desktops_[i] = {&apps_[i], &sessions_[i], i == 1 ? "second" : "third", (i == 1 ? 20 : 45) * kMinute};
        }
    }
    ~ThreeDesktops() override { store_util::set_thread_clock_offset_ms(0); }

    // A command on a desktop, with its clock.
    bridge::Reply call_on(Desktop& d, std::string_view command, const js::value& args) {
        store_util::set_thread_clock_offset_ms(d.offset_ms);
        auto r = bridge::dispatch(*d.app, *d.session, command, js::parse(json::to_string(args)));
        store_util::set_thread_clock_offset_ms(0);
        return r;
    }
    js::value ok_run(Desktop& d, std::string_view command, const js::value& args) {
        auto r = call_on(d, command, args);
        const auto* o = r.value.if_object();
        if (!r.resolved || !o || o->at("success") != true) {
            ADD_FAILURE() << d.name << ": " << command << " " << json::to_string(args) << " answered "
                          << json::to_string(r.value);
            return nullptr;
        }
        return o->contains("data") ? o->at("data") : js::value(nullptr);
    }

    // A run that another thread interrupts: the server killed and started again while it goes
    // (what the run had under way fails), or a cancel.
    void interrupted_run(Desktop& d, bool kill_server, int after_ms) {
        auto run = std::async(std::launch::async, [&] {
            return bridge::dispatch(*d.app, *d.session, "database_sync_now_cmd", js::object{});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        if (kill_server) {
            peer_.set_mode(testing_support::FerretServer::Mode::refuse);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peer_.set_mode(testing_support::FerretServer::Mode::serve);
        } else {
            syncing::engine::CANCEL_SYNC.store(true);
        }
        (void)run.get();  // a failure is what a killed server gives
    }

    std::map<std::string, js::object> held(const AppState& app, const Kind& k) {
        std::map<std::string, js::object> out;
        auto docs = db::store::read_collection(app.db_dir(), db::store::DB_NAME, k.collection);
        EXPECT_TRUE(docs) << docs.error();
        for (const auto& d : docs.value_or(js::array{})) {
            if (d.at("orgId") != js::value(org_)) continue;
            std::string id(d.at("_id").as_string());
            EXPECT_TRUE(out.emplace(id, comparable(d.as_object())).second) << id << " held twice";
        }
        return out;
    }
    std::map<std::string, js::object> on_server(const Kind& k) {
        std::map<std::string, js::object> out;
        for (auto& d : server(k.collection)) {
            if (d.at("orgId") != js::value(org_)) continue;
            std::string id(d.at("_id").as_string());
            EXPECT_TRUE(out.emplace(id, comparable(d)).second) << "the server holds " << id << " twice";
        }
        return out;
    }
    // The time text of the delete of `id` that desktop `d` queued last.
    std::optional<std::string> delete_time(Desktop& d, const std::string& id) {
        std::optional<std::string> at;
        for (const auto& item : syncing::queue::list_for_org(d.app->db_dir(), org_)) {
            if (json::text_or(item, "operation", "") == "delete" && json::text_or(item, "documentId", "") == id)
                at = json::text_or(item, "createdAt", "");
        }
        return at;
    }

    testing_support::TempDir roots_[3];
    AppState apps_[3];
    SessionState sessions_[3];
    Desktop desktops_[3];
};

int64_t now_second() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(ThreeDesktops, EndWithTheServersDocumentsAndNoChangeLost) {
    std::mt19937_64 rng(seed());
    SCOPED_TRACE("ZELK_SYNC_SEED=" + std::to_string(seed()));
    std::map<std::string, History> history[2];  // per kind, by id
    int creates = 0, updates = 0, deletes = 0, runs = 0, killed = 0, cancelled = 0;

    for (int op = 0; op < kOperations; ++op) {
        Desktop& d = desktops_[rng() % 3];
        const int roll = int(rng() % 100);
        if (roll < 14) {
            const int how = int(rng() % 4);
            if (how == 0) {
                interrupted_run(d, true, int(rng() % 60));
                ++killed;
            } else if (how == 1) {
                interrupted_run(d, false, int(rng() % 40));
                ++cancelled;
            } else {
                (void)call_on(d, "database_sync_now_cmd", js::object{});
                ++runs;
            }
            continue;
        }
        const size_t k = rng() % 2;
        const Kind& kind = kKinds[k];
        auto& hist = history[k];
        const auto mine = held(*d.app, kind);
        std::vector<std::string> open;
        for (const auto& [id, doc] : mine) {
            if (hist[id].last_second < now_second()) open.push_back(id);
        }
        if (roll < 50 || open.empty()) {
            js::object input = k == 0 ? js::object{{"firstName", "F" + std::to_string(op)},
                                                   {"lastName", d.name},
                                                   {"studentNumber", "TD" + std::to_string(op)}}
                                      : js::object{{"name", "Class " + std::to_string(op)}, {"gradeLevel", d.name}};
            auto made = ok_run(d, kind.create, js::object{{"input", std::move(input)}});
            if (!made.is_object()) continue;
            const std::string id(made.at("_id").as_string());
            hist[id].add(held(*d.app, kind).at(id), op);
            hist[id].last_second = now_second();
            ++creates;
            continue;
        }
        const std::string id = open[rng() % open.size()];
        if (roll < 82) {
            js::object input = k == 0 ? js::object{{"lastName", d.name + " " + std::to_string(op)}}
                                      : js::object{{"gradeLevel", d.name + " " + std::to_string(op)}};
            ok_run(d, kind.update, js::object{{kind.id_arg, id}, {"input", std::move(input)}});
            hist[id].add(held(*d.app, kind).at(id), op);
            ++updates;
        } else {
            ok_run(d, kind.remove, js::object{{kind.id_arg, id}});
            auto at = delete_time(d, id);
            ASSERT_TRUE(at) << "the delete of " << id << " was not queued";
            if (!hist[id].deleted_at || *hist[id].deleted_at < *at) hist[id].deleted_at = at;
            ++deletes;
        }
        hist[id].last_second = now_second();
    }

    // Until quiet: a round after which no desktop and not the server holds anything new.
    auto state = [&] {
        std::vector<std::map<std::string, js::object>> all;
        for (const auto& kind : kKinds) {
            for (auto& d : desktops_) all.push_back(held(*d.app, kind));
            all.push_back(on_server(kind));
        }
        return all;
    };
    int rounds = 0;
    for (auto before = state();; ++rounds) {
        ASSERT_LT(rounds, 10) << "the desktops never stopped exchanging changes";
        for (auto& d : desktops_) ok_run(d, "database_sync_now_cmd", js::object{});
        auto after = state();
        if (after == before) break;
        before = std::move(after);
    }

    size_t kept = 0, out_of_order = 0;
    for (size_t k = 0; k < 2; ++k) {
        const Kind& kind = kKinds[k];
        const auto server_docs = on_server(kind);
        // Every desktop holds the server's documents, document by document.
        for (auto& d : desktops_) {
            const auto mine = held(*d.app, kind);
            EXPECT_EQ(mine.size(), server_docs.size()) << d.name << " " << kind.collection;
            for (const auto& [id, doc] : server_docs) {
                auto it = mine.find(id);
                if (it == mine.end()) {
                    ADD_FAILURE() << d.name << " lacks " << kind.collection << " " << id;
                } else {
                    // as objects: the server keeps "_id" first, wherever the desktop has it
                    EXPECT_EQ(it->second, doc) << d.name << " holds another " << id << ": " << json::to_string(it->second)
                                               << " against the server's " << json::to_string(doc);
                }
            }
        }
        // Each document is one of its acknowledged copies, and in time order what the conflict
        // rule makes of every acknowledged change.
        for (const auto& [id, h] : history[k]) {
            if (h.copies.empty()) continue;
            auto it = server_docs.find(id);
            if (!h.in_time_order()) {
                ++out_of_order;
                if (it == server_docs.end()) {
                    EXPECT_TRUE(h.deleted_at) << "lost " << kind.collection << " " << id;
                    continue;
                }
                ++kept;
                const auto copy = h.copies.find(std::string(it->second.at("updatedAt").as_string()));
                EXPECT_TRUE(copy != h.copies.end() && copy->second == it->second)
                    << kind.collection << " " << id << " is none of its copies: " << json::to_string(it->second);
                if (copy != h.copies.end() && h.deleted_at) {
                    EXPECT_LT(*h.deleted_at, copy->first) << kind.collection << " " << id << " came back";
                }
                continue;
            }
            const auto& [latest_time, latest] = *h.copies.rbegin();
            const bool gone = h.deleted_at && *h.deleted_at >= latest_time;
            if (gone) {
                std::string told;
                for (const auto& [t, c] : h.copies) told += " " + t;
                EXPECT_EQ(it, server_docs.end()) << "deleted " << kind.collection << " " << id << " came back: "
                                                 << (it == server_docs.end() ? "" : json::to_string(it->second))
                                                 << "; copies at" << told << ", deleted at " << *h.deleted_at;
                continue;
            }
            ++kept;
            if (it == server_docs.end()) {
                ADD_FAILURE() << "lost " << kind.collection << " " << id << " " << json::to_string(latest);
            } else {
                EXPECT_EQ(it->second, latest) << kind.collection << " " << id << " is not its latest copy: "
                                              << json::to_string(it->second) << " against " << json::to_string(latest);
            }
        }
    }
    std::printf("three desktops: %d operations (%d creates, %d updates, %d deletes), %d runs, %d with the server "
                "killed, %d cancelled, %d final rounds, %zu documents kept, %zu changed out of time order\n",
                kOperations, creates, updates, deletes, runs, killed, cancelled, rounds, kept, out_of_order);
}

}  // namespace
}  // namespace sync_tests
