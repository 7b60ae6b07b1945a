// The discipline and security pages' calls on a school of 5,000 students with 20,000
// incidents and 20,000 security records, through bridge::dispatch and the answer's text:
//   ListIncidents     every incident, newest first
//   FilterIncidents   the open incidents of one type
//   DisciplineStats   the counters and the points balance
//   CreateIncident    one more incident (student lookup, whole-collection write); removed
//                     again outside the timing
//   ResolveIncident   the "Mark resolved" quick action on one incident
//   SecurityStats     the counters with today's events
#include <benchmark/benchmark.h>

#include "app/commands.hpp"
#include "school_fixture.hpp"
#include "store_util/time.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// Applies to each of the two collections. The loop takes the 5,000 students in turn, so each of
// them gets four incidents and four security records.
constexpr int kRecords = 20000;
constexpr const char* kTypes[] = {"warning", "detention", "suspension", "commendation", "behavior_points"};
constexpr const char* kKinds[] = {"gate_log", "scan", "visitor", "id_card"};

struct Welfare {
    bench_support::School& s = bench_support::school();
    std::vector<std::string> student_ids;
    std::string incident_id;

    Welfare() {
        auto students = db::store::read_collection(s.app.db_dir(), db::store::DB_NAME, "school_students");
        for (const auto& d : *students) student_ids.emplace_back(d.as_object().at("_id").as_string());
        const std::string today = store_util::iso_now().substr(0, 10);
        array incidents, security;
        for (int i = 0; i < kRecords; ++i) {
            const auto& student = student_ids[static_cast<size_t>(i) % student_ids.size()];
            // The month runs 1 to 9, so the fixed "0" before it holds, and the day runs 10 to 27,
            // two digits and valid in every month. For i = 17 this gives 2026-09-27, and i = 18
            // starts again at 2026-01-10.
            std::string day = "2026-0" + std::to_string(1 + i % 9) + "-" + std::to_string(10 + i % 18);
            // The mix follows from i alone. An incident is open when i % 3 is 0 and a suspension
            // when i % 5 is 2; both hold when i % 15 is 12, which makes 1,333 of the 20,000
            // records match what FilterIncidents asks for.
            incidents.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org}, {"studentId", student},
                                       {"studentFirstName", "Tendai"}, {"studentLastName", "Moyo"},
                                       {"studentNumber", "ST261234A"}, {"incidentDate", day}, {"type", kTypes[i % 5]},
                                       {"status", i % 3 ? "resolved" : "open"}, {"severity", "medium"},
                                       {"description", "Incident " + std::to_string(i)}, {"points", -1 - i % 5},
                                       {"parentNotified", i % 2 == 0}, {"recordedBy", s.owner.id},
                                       {"createdAt", "2026-01-15T10:20:30.000Z"}, {"updatedAt", "2026-01-15T10:20:30.000Z"}});
            // Every tenth record takes today's date, 2,000 in all. Those i are even, so i % 4 is 0
            // or 2 and they are gate_log and visitor records, 1,000 of each.
            security.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org}, {"kind", kKinds[i % 4]},
                                      {"eventAt", (i % 10 ? day : today) + "T07:30:00.000Z"}, {"recordedBy", s.owner.id},
                                      {"createdAt", "2026-01-15T10:20:30.000Z"}, {"updatedAt", "2026-01-15T10:20:30.000Z"},
                                      {"studentId", student}, {"direction", "in"}, {"gate", "Main gate"}});
        }
        // The id has to be read before the array is moved into the store below.
        incident_id = std::string(incidents[kRecords / 2].as_object().at("_id").as_string());
        auto dir = s.app.db_dir();
        if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "school_discipline", std::move(incidents)); !w)
            throw std::runtime_error(w.error());
        if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "school_security", std::move(security)); !w)
            throw std::runtime_error(w.error());
    }
};

// Planted on the first call and shared by the benchmarks, which call it before their timed loops,
// so the set-up is not measured. The school's own static is completed first and destroyed last,
// which keeps the reference s valid.
Welfare& welfare() {
    static auto w = std::make_unique<Welfare>();
    return *w;
}

// The library may enter this several times while it settles the iteration count. An unresolved
// reply makes call() throw, so it is not timed as an answer.
void Run(benchmark::State& state, const char* name, value args) {
    auto& s = welfare().s;
    s.call(name, args);  // warm the store's cache
    size_t bytes = 0;
    for (auto _ : state) bytes = s.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

// Dispatches directly, because the new record's id must be read from the reply; turning the answer
// into text is therefore not timed here. Deleting the record in each round keeps the collection at
// 20,000, so later rounds do the same work as the first.
void CreateIncident(benchmark::State& state) {
    auto& w = welfare();
    value args = object{{"input", object{{"studentId", w.student_ids[4321]}, {"type", "detention"},
                                         {"description", "Left class without leave"}, {"location", "Block B"}}}};
    for (auto _ : state) {
        auto r = bridge::dispatch(w.s.app, w.s.session, "discipline_create_cmd", args);
        state.PauseTiming();
        const auto* data = r.value.as_object().if_contains("data");
        if (!data || !data->is_object()) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(json::to_string(r.value).c_str());
            break;
        }
        w.s.call("discipline_delete_cmd", object{{"recordId", data->as_object().at("_id")}});
        state.ResumeTiming();
    }
}

// Flips the status so that consecutive rounds change the stored value: "resolved", "open",
// "resolved". The incident at index 10,000 is a "warning", so its status does not affect the
// suspensions FilterIncidents looks for.
void ResolveIncident(benchmark::State& state) {
    auto& w = welfare();
    bool resolved = false;
    for (auto _ : state) {
        resolved = !resolved;
        w.s.call("discipline_update_cmd",
                 object{{"recordId", w.incident_id}, {"input", object{{"status", resolved ? "resolved" : "open"}}}});
    }
}

}  // namespace

// The commands must be installed before a benchmark dispatches one. The values after Run are bound
// at registration and passed to it at each run. UseRealTime reports wall time, so waiting on files
// counts too.
int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ListIncidents", Run, "discipline_get_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("FilterIncidents", Run, "discipline_get_cmd",
                                 value(object{{"filters", object{{"recordType", "suspension"}, {"status", "open"}}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("DisciplineStats", Run, "discipline_get_stats_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("CreateIncident", CreateIncident)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ResolveIncident", ResolveIncident)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("SecurityStats", Run, "security_get_stats_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
