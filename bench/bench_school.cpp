// The students page's calls on a school of 5,000 students in 200 classes, through
// bridge::dispatch and the answer's text as the page receives it:
//   ListStudents      every student, sorted by name
//   FilterStudents    the active students (one in five is not)
//   ListClasses       the classes of one level
//   CreateStudent     one more student in a class (settings, class lookup, number, write);
//                     the new student is removed again outside the timing
#include <benchmark/benchmark.h>


#include "app/commands.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::object;
using boost::json::value;

using bench_support::school;

void Run(benchmark::State& state, const char* name, value args) { bench_support::run_call(state, school(), name, args); }

void CreateStudent(benchmark::State& state) {
    auto& s = school();
    object input{{"firstName", "New"}, {"lastName", "Learner"}, {"classId", s.class_ids[7]},
                 {"guardianName", "Guardian"}, {"guardianPhone", "+263 71 000 0000"}, {"status", "active"}};
    value args = object{{"input", input}};
    for (auto _ : state) {
        auto r = bridge::dispatch(s.app, s.session, "school_create_student_cmd", args);
        auto text = json::to_string(r.value);
        state.PauseTiming();
        const auto* data = r.value.as_object().if_contains("data");
        if (!data || !data->is_object()) {
            state.SkipWithError(text.c_str());
            break;
        }
        s.call("school_delete_student_cmd", object{{"studentId", data->as_object().at("_id")}});
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ListStudents", Run, "school_get_students_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("FilterStudents", Run, "school_get_students_cmd",
                                 value(object{{"filters", object{{"status", "active"}}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ListClasses", Run, "school_get_classes_cmd",
                                 value(object{{"filters", object{{"educationLevel", "high_school"}}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("CreateStudent", CreateStudent)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
