// Attendance on a collection of 500,000 marks of three organisations: two others' 150,000 each,
// then the school's own 200,000 (125 classes of 40 students, 40 days of the current term):
//   RegisterNewDay  attendance_bulk_upsert_cmd of one class's 40 students on a day without marks
//                   (one read, 40 new marks, one write); target within 3x of PlainInsert
//   RegisterRemark  the same register saved again over its stored marks (40 changes, one write)
//   PlainInsert     one store_util::insert_org_doc of a mark into the same collection
//   DayFigures      attendance_get_stats_cmd of one class and day (target < 150 ms)
//   TermFigures     attendance_get_term_stats_cmd of one class (target < 150 ms)
// The collection grows by 40 marks per RegisterNewDay iteration and by one per PlainInsert.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "auth/models.hpp"
#include "bridge/bridge.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "school/school_term.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "teaching/attendance.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr int kOthersEach = 150'000;
constexpr int kClasses = 125;
constexpr int kPerClass = 40;
constexpr int kDays = 40;
constexpr const char* kStatuses[] = {"present", "present", "present", "absent", "late", "excused"};

std::string id_of(const char* kind, int i) {
    std::string n = std::to_string(i);
    return std::string(kind) + std::string(24 - std::char_traits<char>::length(kind) - n.size(), '0') + n;
}

object stored_mark(std::string_view org, std::string student, std::string date, std::string class_id, int i) {
    return object{{"_id", auth::models::make_object_id()}, {"orgId", org},       {"studentId", std::move(student)},
                  {"date", std::move(date)},               {"status", kStatuses[i % 6]}, {"method", "manual"},
                  {"recordedBy", "65a1b2c3d4e5f607182900aa"}, {"createdAt", "2026-01-12T07:30:00.000Z"},
                  {"classId", std::move(class_id)}};
}

struct Register {
    testing_support::ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
    testing_support::TempDir root;
    AppState app{root.path()};
    SessionState session;
    std::string org;
    std::vector<std::string> days;  // the term's first days, year-month-day
    int next_day = 0;
    int next_insert = 0;

    Register() {
        (void)app::prepare_data_root(root.path());
        org = testing_support::register_owner(app, session).companyId;
        auto term = school::school_term::resolve_school_term(nullptr, school::school_term::now_ms_pub());
        for (int d = 0; d < kDays; ++d) days.push_back(store_util::ms_to_iso(term.startMs + int64_t(d) * 86'400'000).substr(0, 10));

        array marks;
        marks.reserve(2 * kOthersEach + kClasses * kPerClass * kDays);
        for (const char* other : {"65a1b2c3d4e5f60718290002", "65a1b2c3d4e5f60718290003"})
            for (int i = 0; i < kOthersEach; ++i)
                marks.push_back(stored_mark(other, id_of("o", i % 5000), days[size_t(i % kDays)], id_of("oc", i % 125), i));
        for (int d = 0; d < kDays; ++d)
            for (int s = 0; s < kClasses * kPerClass; ++s)
                marks.push_back(stored_mark(org, id_of("s", s), days[size_t(d)], id_of("c", s / kPerClass), s + d));
        if (auto w = db::store::write_collection(app.db_dir(), db::store::DB_NAME, school::attendance::MARKS, std::move(marks)); !w)
            throw std::runtime_error(w.error());
    }

    // Class 0's register on `date`, every student with `status`.
    value entries(const std::string& date, const char* status) const {
        array list;
        for (int s = 0; s < kPerClass; ++s)
            list.push_back(object{{"studentId", id_of("s", s)}, {"classId", id_of("c", 0)}, {"date", date},
                                  {"status", status}, {"method", "manual"}});
        return object{{"entries", std::move(list)}};
    }

    std::string call(std::string_view name, const value& args) {
        auto r = bridge::dispatch(app, session, name, args);
        auto text = json::to_string(r.value);
        if (!r.resolved || !r.value.as_object().at("success").as_bool()) throw std::runtime_error(text);
        return text;
    }
};

Register& reg() {
    static auto r = std::make_unique<Register>();
    return *r;
}

void RegisterNewDay(benchmark::State& state) {
    auto& r = reg();
    for (auto _ : state) {
        state.PauseTiming();
        auto args = r.entries("2099-01-" + std::to_string(10 + r.next_day++), "present");
        state.ResumeTiming();
        r.call("attendance_bulk_upsert_cmd", args);
    }
}

void RegisterRemark(benchmark::State& state) {
    auto& r = reg();
    const value absent = r.entries(r.days[0], "absent"), present = r.entries(r.days[0], "present");
    bool flip = false;
    for (auto _ : state) r.call("attendance_bulk_upsert_cmd", (flip = !flip) ? absent : present);
}

void PlainInsert(benchmark::State& state) {
    auto& r = reg();
    for (auto _ : state) {
        auto m = stored_mark(r.org, id_of("n", r.next_insert++), "2099-02-01", id_of("c", 0), 0);
        auto stored = store_util::insert_org_doc(r.app, school::attendance::MARKS, r.org, std::move(m));
        if (!stored) state.SkipWithError(stored.error().c_str());
    }
}

void Figures(benchmark::State& state, const char* name, bool with_date) {
    auto& r = reg();
    object args{{"classId", id_of("c", 0)}};
    if (with_date) args["date"] = r.days[0];
    r.call(name, args);  // warm the store's cache
    for (auto _ : state) benchmark::DoNotOptimize(r.call(name, args));
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    // A write of the whole collection takes longer than one measuring round: repeat it instead.
    using Run = void (*)(benchmark::State&);
    for (auto [name, fn] : {std::pair<const char*, Run>{"RegisterNewDay", RegisterNewDay},
                            std::pair<const char*, Run>{"RegisterRemark", RegisterRemark},
                            std::pair<const char*, Run>{"PlainInsert", PlainInsert}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)
            ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("DayFigures", Figures, "attendance_get_stats_cmd", true)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("TermFigures", Figures, "attendance_get_term_stats_cmd", false)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
