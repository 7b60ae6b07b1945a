// The exams page's calls on a school of 5,000 students with 150 assessments and 40,000
// results (eight per student), through bridge::dispatch:
//   ExamsList        the assessments of one level, with the figures
//   ResultsAll       the results tab with every exam: 40,000 results by last name
//   ResultsOfExam    the results of one exam (about 270)
//   RecordScore      a score recorded again for a result in the middle of the collection
//                    (exam, student and settings read, the whole collection rewritten)
//   RecordNewScore   a first score (appended), removed again outside the timing
#include <benchmark/benchmark.h>

#include "app/commands.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// With 5,000 students the two constants make 40,000 results, so an exam gets 266 or 267 of them.
// kPerStudent must not exceed kExams, or a student would get two results in the same exam.
constexpr int kExams = 150;
constexpr int kPerStudent = 8;

// Lays the exam data over the fixture's school, which it only refers to. Both id lists keep the
// stored order, so a benchmark can work out from a student's index which exams that student has
// results in.
struct ExamSchool {
    bench_support::School& s = bench_support::school();
    std::vector<std::string> students, exams;

    // The ids are read back from the store, and their order there becomes the order of the
    // results. A failed read or write throws, so no benchmark runs on a half-filled school.
    ExamSchool() {
        auto stored = db::store::read_collection(s.app.db_dir(), db::store::DB_NAME, "school_students");
        if (!stored) throw std::runtime_error(stored.error());
        for (const auto& d : *stored) students.emplace_back(d.at("_id").as_string());

        // Kind and level move together, as 3 divides 6: each level index gets 50 assessments of
        // two kinds, index 0 for instance only ca and midterm. The status runs on its own cycle of
        // five.
        constexpr const char* kKinds[] = {"ca", "test", "assignment", "midterm", "final", "exam"};
        constexpr const char* kStatus[] = {"scheduled", "in_progress", "grading", "published", "closed"};
        array exam_docs, results;
        // Month and day add one digit each, which keeps the date well formed: i = 149 gives month
        // 06 and day 19, so 2026-06-19.
        for (int i = 0; i < kExams; ++i) {
            exams.push_back(auth::models::make_object_id());
            exam_docs.push_back(object{{"_id", exams.back()}, {"orgId", s.org}, {"title", "Assessment " + std::to_string(i)},
                                       {"kind", kKinds[i % 6]}, {"status", kStatus[i % 5]},
                                       {"examDate", "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)},
                                       {"maxScore", 100.0}, {"recordedBy", s.owner.id},
                                       {"createdAt", "2026-01-10T08:00:00.000Z"}, {"updatedAt", "2026-01-10T08:00:00.000Z"},
                                       {"termId", "2026-T1"}, {"termLabel", "Term 1 2026"},
                                       {"classId", s.class_ids[static_cast<size_t>(i) % s.class_ids.size()]},
                                       {"className", "Class"}, {"educationLevel", bench_support::kLevels[i % 3]}});
        }
        // Stored student by student: student st owns positions st * 8 to st * 8 + 7. RecordScore
        // counts on this to reach the middle of the collection.
        for (size_t st = 0; st < students.size(); ++st)
            for (int k = 0; k < kPerStudent; ++k) {
                // Exams are dealt out in turn and wrap at 150: student 18 starts at 144, takes 144
                // to 149, then 0 and 1.
                const auto& exam = exams[(st * kPerStudent + static_cast<size_t>(k)) % exams.size()];
                // 7919 shares no factor with 5,000, so 5,000 students get different last names out
                // of order (Moyo0, Moyo2919, Moyo838), which leaves a sort by last name real work.
                results.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org}, {"examId", exam},
                                         {"examTitle", "Assessment"}, {"studentId", students[st]},
                                         {"studentFirstName", "Tendai"}, {"studentLastName", "Moyo" + std::to_string((st * 7919) % 5000)},
                                         {"studentNumber", "ST261234A"}, {"score", static_cast<double>((st + static_cast<size_t>(k)) % 100)},
                                         {"maxScore", 100.0}, {"grade", "B"}, {"recordedBy", s.owner.id},
                                         {"createdAt", "2026-02-10T08:00:00.000Z"}, {"updatedAt", "2026-02-10T08:00:00.000Z"}});
            }
        auto dir = s.app.db_dir();
        // Pairs of pointers, since the elements of a braced list are const: arrays held by value
        // would be copied, while std::move(*docs) gives up the originals.
        for (auto [name, docs] : {std::pair{"school_exams", &exam_docs}, std::pair{"school_exam_results", &results}})
            if (auto w = db::store::write_collection(dir, db::store::DB_NAME, name, std::move(*docs)); !w)
                throw std::runtime_error(w.error());
        // The scale has bands from 70 to 100 only: RecordScore's 77 falls into B, RecordNewScore's
        // 64 into none.
        s.call("school_update_settings_cmd",
               object{{"input", object{{"gradingSystem", "gpa_4"},
                                       {"gradingScale", array{object{{"min", 80}, {"max", 100}, {"grade", "A"}, {"points", 4}},
                                                              object{{"min", 70}, {"max", 79}, {"grade", "B"}, {"points", 3}}}}}}});
    }
};

// Built on first use and then shared, so changes made by one benchmark are still there for the
// next.
ExamSchool& exam_school() {
    static auto c = std::make_unique<ExamSchool>();
    return *c;
}

// The library may enter this function several times with growing iteration counts; the call before
// the loop is repeated each time but stays untimed.
void Call(benchmark::State& state, const char* name, value args) {
    auto& c = exam_school();
    c.s.call(name, args);  // warm the store's cache
    size_t bytes = 0;
    // Keeps the size of the last answer only, as the counter needs one figure per run.
    for (auto _ : state) bytes = c.s.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

void ExamsList(benchmark::State& state) {
    auto& c = exam_school();
    value list = object{{"filters", object{{"educationLevel", "high_school"}}}};
    c.s.call("exams_get_cmd", list);
    // One iteration makes both calls, so the reported time is their sum.
    for (auto _ : state) {
        c.s.call("exams_get_cmd", list);
        c.s.call("exams_get_stats_cmd", object{});
    }
}

void ResultsAll(benchmark::State& state) { Call(state, "exams_get_results_cmd", object{{"filters", nullptr}}); }

void ResultsOfExam(benchmark::State& state) {
    // Ids are made while the school is built, so the filter has to be put together here and not at
    // registration. Exam 7 has 267 results.
    Call(state, "exams_get_results_cmd", object{{"filters", object{{"examId", exam_school().exams[7]}}}});
}

void RecordScore(benchmark::State& state) {
    auto& c = exam_school();
    // Student 2,500's first result: in the middle of the collection.
    const size_t st = 2500;
    // 2,500 * 8 = 20,000, and 20,000 % 150 = 50: exam 50 is this student's first, at position
    // 20,000 of 40,000.
    value args = object{{"input", object{{"examId", c.exams[(st * kPerStudent) % c.exams.size()]}, {"studentId", c.students[st]},
                                         {"score", 77}, {"remarks", "Steady"}}}};
    // Sends the same score once untimed, so each timed call meets a result that already exists.
    c.s.call("exams_upsert_result_cmd", args);
    for (auto _ : state) c.s.call("exams_upsert_result_cmd", args);
}

void RecordNewScore(benchmark::State& state) {
    auto& c = exam_school();
    // An exam the student has no result in.
    value args = object{{"input", object{{"examId", c.exams[3]}, {"studentId", c.students[4999]}, {"score", 64}}}};
    // Student 4,999 holds exams 92 to 99 (39,992 % 150 = 92), so exam 3 is free at the start and
    // must be free again after each round.
    for (auto _ : state) {
        // Dispatched directly because the answer's value is needed for the new result's id, not
        // its text.
        auto r = bridge::dispatch(c.s.app, c.s.session, "exams_upsert_result_cmd", args);
        state.PauseTiming();
        const auto* data = r.value.is_object() ? r.value.as_object().if_contains("data") : nullptr;
        if (!data || !data->is_object()) {
            // SkipWithError does not end the loop by itself, hence the break.
            state.SkipWithError(json::to_string(r.value).c_str());
            break;
        }
        // Without the removal the next round would overwrite this result instead of appending one.
        c.s.call("exams_delete_result_cmd", object{{"resultId", data->as_object().at("_id")}});
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the benchmarks run: building the exam school already sends a settings
    // command.
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    // Wall-clock time, here and below, is both what is reported and what decides the number of
    // iterations.
    benchmark::RegisterBenchmark("ExamsList", ExamsList)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ResultsAll", ResultsAll)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ResultsOfExam", ResultsOfExam)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("RecordScore", RecordScore)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("RecordNewScore", RecordNewScore)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
