// The library page's calls on a school of 5,000 students with 5,000 books and 20,000
// loans, through bridge::dispatch and the answer's text:
//   ListBooks       the whole catalogue, by title
//   ListLoans       every loan with the overdue view, by due date
//   OverdueLoans    the "Overdue" filter
//   LibraryStats    the counters
//   LendAndReturn   one loan issued and returned: each writes the loans and then the
//                   book collection whole; the returned loan is deleted outside the timing
#include <benchmark/benchmark.h>

#include "app/commands.hpp"
#include "school_fixture.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// 7919 in the title formula shares no factor with this count, so each title number from 0 to 4999
// comes up once, in scattered order. A multiple of 2 or 5 in either role could break that.
constexpr int kBooks = 5000;
constexpr int kLoans = 20000;

struct Library {
    // Set before the constructor body runs, which needs the school's database directory,
    // organisation and owner.
    bench_support::School& s = bench_support::school();
    std::vector<std::string> student_ids;
    std::string book_id;

    Library() {
        auto students = db::store::read_collection(s.app.db_dir(), db::store::DB_NAME, "school_students");
        for (const auto& d : *students) student_ids.emplace_back(d.as_object().at("_id").as_string());
        array books, loans;
        std::vector<std::string> ids;
        for (int i = 0; i < kBooks; ++i) {
            ids.push_back(auth::models::make_object_id());
            // Titles are stored out of order, so a sort by title has work to do: book 1 is "Title
            // 2919", and book 2 is "Title 838" (15838 % 5000).
            books.push_back(object{{"_id", ids.back()}, {"orgId", s.org},
                                   {"title", "Title " + std::to_string((i * 7919) % kBooks)}, {"copies", 20},
                                   {"available", 16}, {"recordedBy", s.owner.id},
                                   {"createdAt", "2026-01-15T10:20:30.000Z"}, {"updatedAt", "2026-01-15T10:20:30.000Z"},
                                   {"author", "Author"}, {"category", i % 2 ? "Fiction" : "Science"}});
        }
        for (int i = 0; i < kLoans; ++i) {
            const auto& student = student_ids[static_cast<size_t>(i) % student_ids.size()];
            // Both remainders stay in one digit, which keeps the text a valid fixed-width date
            // whose text order is its date order. Loan 13 gives 13 % 9 = 4 and 13 % 10 = 3, so
            // 2024-05-13. Years run from 2020 to 2028.
            std::string due =
                "20" + std::to_string(20 + i % 9) + "-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
            // Every fifth loan is active, 4,000 in all, and every seventh carries a fine. Books
            // are taken in turn, so each gets four loans.
            loans.push_back(object{{"_id", auth::models::make_object_id()}, {"orgId", s.org},
                                   {"bookId", ids[static_cast<size_t>(i) % ids.size()]}, {"bookTitle", "Title"},
                                   {"borrowerId", student}, {"borrowerType", "student"}, {"borrowerName", "Tendai Moyo"},
                                   {"borrowerNumber", "ST261234A"}, {"loanDate", "2026-01-15"}, {"dueDate", due},
                                   {"status", i % 5 ? "returned" : "active"}, {"fine", i % 7 ? 0.0 : 1.5},
                                   {"recordedBy", s.owner.id}, {"createdAt", "2026-01-15T10:20:30.000Z"},
                                   {"updatedAt", "2026-01-15T10:20:30.000Z"}});
        }
        // Book 2500 has loans 2500, 7500, 12500 and 17500. All are multiples of 5 and so active,
        // which agrees with its 16 available out of 20 copies.
        book_id = ids[kBooks / 2];
        auto dir = s.app.db_dir();
        if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "school_library_books", std::move(books)); !w)
            throw std::runtime_error(w.error());
        if (auto w = db::store::write_collection(dir, db::store::DB_NAME, "school_library_loans", std::move(loans)); !w)
            throw std::runtime_error(w.error());
    }
};

// Built on the first call, inside a benchmark but before its timed loop, then shared by all of
// them. If the constructor throws, the next call tries again.
Library& library() {
    static auto l = std::make_unique<Library>();
    return *l;
}

void Run(benchmark::State& state, const char* name, value args) {
    // Goes through library() and not straight to the school, since that is what puts the books and
    // loans in the store.
    auto& s = library().s;
    s.call(name, args);  // warm the store's cache
    size_t bytes = 0;
    for (auto _ : state) bytes = s.call(name, args).size();
    // Size of the last answer, in units of 1,000 bytes.
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1000.0;
}

// Calls dispatch directly for the loan because the return and the delete need the _id from its
// answer. The student at index 4321 must exist, as the index is unchecked.
void LendAndReturn(benchmark::State& state) {
    auto& l = library();
    value lend = object{
        {"input", object{{"bookId", l.book_id}, {"borrowerId", l.student_ids[4321]}, {"dueDate", "2099-01-31"}}}};
    for (auto _ : state) {
        auto r = bridge::dispatch(l.s.app, l.s.session, "library_create_loan_cmd", lend);
        const auto* data = r.value.as_object().if_contains("data");
        if (!data || !data->is_object()) {
            // SkipWithError does not leave a range-based loop by itself, so the break has to
            // follow.
            state.SkipWithError(json::to_string(r.value).c_str());
            break;
        }
        const auto loan_id = data->as_object().at("_id");
        l.s.call("library_return_loan_cmd", object{{"loanId", loan_id}, {"fine", 0.5}});
        // Without the delete the loan collection would grow by one each iteration, and later
        // iterations would write more than earlier ones.
        state.PauseTiming();
        l.s.call("library_delete_loan_cmd", object{{"loanId", loan_id}});
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::install_commands();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ListBooks", Run, "library_get_books_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ListLoans", Run, "library_get_loans_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("OverdueLoans", Run, "library_get_loans_cmd",
                                 value(object{{"filters", object{{"status", "overdue"}}}}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("LibraryStats", Run, "library_get_stats_cmd", value(object{}))
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    // Benchmarks run in registration order by default, so the four reading ones finish before this
    // one changes the collections.
    benchmark::RegisterBenchmark("LendAndReturn", LendAndReturn)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
