// The transport and hostel pages' calls on a school of 5,000 students, 40 bus routes with
// 2,000 allocations and 300 rooms with 1,200 residents, through bridge::dispatch:
//   TransportAllocations  the page's list of every allocation
//   TransportAllocate     one more student on a route (route, seats and student checks, write);
//                         removed again outside the timing
//   HostelResidents       the page's list of every allocation
//   HostelAllocate        one more resident (room, bed and student checks, write, room recount);
//                         removed again outside the timing
//   HostelCheckOut        a resident checked out and back in: two updates, two recounts
#include <benchmark/benchmark.h>

#include "app/commands.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// Riders take students 0 to 1999 and residents the next 1,200, up to 3199. Student 4900, used by
// the allocate benchmarks, is therefore in neither group; keep that so when changing these counts.
constexpr int kRoutes = 40;
constexpr int kRiders = 2000;
constexpr int kRooms = 300;
constexpr int kResidents = 1200;

// Adds the transport and hostel collections to the shared school, whose app, session and
// organisation it borrows by reference.
struct Campus {
    bench_support::School& s = bench_support::school();
    std::vector<std::string> students;  // the school's student ids, in stored order
    std::string route_id, room_id, resident_id;

    Campus() {
        auto stored = db::store::read_collection(s.app.db_dir(), db::store::DB_NAME, "school_students");
        if (!stored) throw std::runtime_error(stored.error());
        // The ids are copied out as strings, so they outlive the documents read here. Later code
        // indexes them without a bounds check and needs at least 4,901 of them.
        for (const auto& d : *stored) students.emplace_back(d.at("_id").as_string());

        array routes, riders, rooms, residents;
        for (int i = 0; i < kRoutes; ++i)
            routes.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org}, {"name", "Route " + std::to_string(i)},
                                    {"vehicleNumber", "ABZ " + std::to_string(1000 + i)}, {"capacity", 80},
                                    {"stops", array{"Market", "Clinic", "Depot"}}});
        // Riders go round the routes, 50 to each, which leaves 30 of the 80 seats. As 40 is a
        // multiple of 4, status follows the route: route 0 gets riders 0, 40, 80 and so on, all
        // inactive, while route 1 gets only active ones.
        for (int i = 0; i < kRiders; ++i)
            riders.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org},
                                    {"routeId", routes[static_cast<size_t>(i % kRoutes)].at("_id")}, {"routeName", "Route"},
                                    {"studentId", students[static_cast<size_t>(i)]}, {"studentName", "Tendai Moyo"},
                                    {"studentNumber", "ST261000A"}, {"status", i % 4 ? "active" : "inactive"},
                                    {"pickupStop", "Market"}});
        // kResidents / 4 equals kRooms here, so every room starts with 4 of 6 beds taken. This
        // stored count has to agree with the residents placed below.
        for (int i = 0; i < kRooms; ++i)
            rooms.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org},
                                   {"hostelName", "House " + std::to_string(i % 6)}, {"roomNumber", std::to_string(i)},
                                   {"capacity", 6}, {"occupied", i < kResidents / 4 ? 4 : 0}, {"gender", "mixed"}});
        // Integer division fills rooms in order, four at a time: residents 0 to 3 go to room 0 and
        // 1196 to 1199 to room 299. More than four residents per room on average would index past
        // the last room.
        for (int i = 0; i < kResidents; ++i)
            residents.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org},
                                       {"roomId", rooms[static_cast<size_t>(i / 4)].at("_id")}, {"hostelName", "House"},
                                       {"roomNumber", "1"}, {"studentId", students[static_cast<size_t>(kRiders + i)]},
                                       {"studentName", "Rudo Dube"}, {"studentNumber", "ST262000B"}, {"status", "active"},
                                       {"checkInDate", "2026-01-12"}});
        // The ids are copied before the loop below moves the arrays away; afterwards routes[0]
        // could no longer be relied on.
        route_id = std::string(routes[0].at("_id").as_string());
        room_id = std::string(rooms[kRooms - 1].at("_id").as_string());
        resident_id = std::string(residents[0].at("_id").as_string());
        auto dir = s.app.db_dir();
        // The pairs hold pointers because the elements of an initializer list are const, and an
        // array stored in one directly could not be moved out.
        for (auto [name, docs] : {std::pair{"school_transport_routes", &routes}, std::pair{"school_transport_allocations", &riders},
                                  std::pair{"school_hostel_rooms", &rooms}, std::pair{"school_hostel_allocations", &residents}})
            if (auto w = db::store::write_collection(dir, db::store::DB_NAME, name, std::move(*docs)); !w)
                throw std::runtime_error(w.error());
    }
};

// Filled on first use, so the set-up happens before a timed loop starts, and all the benchmarks
// then work on the same stored data.
Campus& campus() {
    static auto c = std::make_unique<Campus>();
    return *c;
}

void List(benchmark::State& state, const char* name) {
    auto& c = campus();
    value args = object{{"filters", nullptr}};
    c.s.call(name, args);  // warm the store's cache
    size_t bytes = 0;
    for (auto _ : state) bytes = c.s.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

// Creates with `input` each iteration and deletes the new allocation outside the timing.
void Allocate(benchmark::State& state, const char* create, const char* remove, value input) {
    auto& c = campus();
    value args = object{{"input", std::move(input)}};
    for (auto _ : state) {
        // Dispatched directly because the new allocation's id is needed from the answer as a
        // value, not as text.
        auto r = bridge::dispatch(c.s.app, c.s.session, create, args);
        // Serialised before the clock is paused, so the timing covers the text of the answer; the
        // same text serves as the error message.
        auto text = json::to_string(r.value);
        state.PauseTiming();
        const auto* data = r.value.as_object().if_contains("data");
        if (!data || !data->is_object()) {
            state.SkipWithError(text.c_str());
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            break;
        }
        // Without this removal the same student would be allocated again on the next pass and the
        // collection would grow, so iterations would not measure equal work.
        c.s.call(remove, object{{"allocationId", data->as_object().at("_id")}});
        state.ResumeTiming();
    }
}

// Route 0 holds 50 riders for 80 seats, so there is room whether or not inactive ones are counted.
void TransportAllocate(benchmark::State& state) {
    auto& c = campus();
    Allocate(state, "transport_create_allocation_cmd", "transport_delete_allocation_cmd",
             object{{"routeId", c.route_id}, {"studentId", c.students[4900]}, {"pickupStop", "Clinic"}});
}

// Uses the last room, which has two beds free, while the check-out benchmark works on a resident
// of room 0.
void HostelAllocate(benchmark::State& state) {
    auto& c = campus();
    Allocate(state, "hostel_create_allocation_cmd", "hostel_delete_allocation_cmd",
             object{{"roomId", c.room_id}, {"studentId", c.students[4900]}, {"checkInDate", "2026-02-01"}});
}

void HostelCheckOut(benchmark::State& state) {
    auto& c = campus();
    // Both argument values are built before the loop, which keeps their construction out of the
    // timing.
    value out = object{{"allocationId", c.resident_id}, {"input", object{{"status", "checked_out"}}}};
    value back = object{{"allocationId", c.resident_id}, {"input", object{{"status", "active"}}}};
    // One iteration is the pair of updates, so the reported time is for both. Ending on active
    // gives the next iteration the state this one started from.
    for (auto _ : state) {
        c.s.call("hostel_update_allocation_cmd", out);
        c.s.call("hostel_update_allocation_cmd", back);
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    // List serves both pages: the command name is the extra argument, whereas the allocate and
    // check-out functions choose their own commands and need none.
    benchmark::RegisterBenchmark("TransportAllocations", List, "transport_get_allocations_cmd")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("TransportAllocate", TransportAllocate)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("HostelResidents", List, "hostel_get_allocations_cmd")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("HostelAllocate", HostelAllocate)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("HostelCheckOut", HostelCheckOut)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
