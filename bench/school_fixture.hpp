#pragma once
// A school of 5,000 students in 200 classes on a fresh data root, its owner signed in, for the
// benchmarks that call the pages' commands: planted by tests/support/planted_school, with the
// other collections a benchmark asks for (school_with).
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/startup.hpp"
#include "bridge/bridge.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "school/school_term.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "support/planted_school.hpp"

namespace bench_support {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using testing_support::SchoolScale;

constexpr int kStudents = 5000;
constexpr int kClasses = 200;
constexpr const char* kLevels[] = {"primary", "high_school", "tertiary"};

// The students and classes alone.
inline SchoolScale students_only() {
    SchoolScale s;
    s.students = kStudents;
    s.classes = kClasses;
    return s;
}

// A year of fee invoices (six per student) and 20,000 cashier transactions, school fees among them.
inline SchoolScale with_fees(SchoolScale s = students_only()) {
    s.fee_invoices = 30000;
    s.till_transactions = 20000;
    return s;
}

struct School {
    testing_support::ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
    testing_support::TempDir root;
    AppState app{root.path()};
    SessionState session;
    testing_support::TestAccount owner;
    std::string org;
    std::vector<std::string> class_ids;
    std::vector<std::string> student_ids;

    explicit School(const SchoolScale& scale) {
        (void)app::prepare_data_root(root.path());
        auto planted = testing_support::plant_school(app, session, scale);
        owner = std::move(planted.owner);
        org = std::move(planted.org);
        class_ids = std::move(planted.class_ids);
        student_ids = std::move(planted.student_ids);
    }

    // One call as the page makes it: arguments in, answer text out.
    std::string call(std::string_view name, const value& args) {
        auto r = bridge::dispatch(app, session, name, args);
        if (!r.resolved) throw std::runtime_error(json::to_string(r.value));
        return json::to_string(r.value);
    }
};

// Times one command as the page calls it, the store's cache warmed first; the answer's size
// goes in a counter.
inline void run_call(benchmark::State& state, School& s, std::string_view name, const value& args) {
    s.call(name, args);
    size_t bytes = 0;
    for (auto _ : state) bytes = s.call(name, args).size();
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

// One school per benchmark program, planted on first use at the scale of that first call.
inline School& school_with(const SchoolScale& scale) {
    static auto s = std::make_unique<School>(scale);
    return *s;
}
inline School& school() { return school_with(students_only()); }

}  // namespace bench_support
