// The big school and the same school 100 times smaller (tests/support/planted_school: 5,000
// students, 200 classes, 500,000 marks, 100,000 fee invoices, 20,000 till transactions, 50,000
// journal entries, ...), each planted once on disk by a child process, then worked as the pages
// work it, through bridge::dispatch:
//   Register/<size>       attendance_bulk_upsert_cmd: today's register of 40 students
//   Invoice/<size>        fees_create_invoice_cmd: one tuition invoice of the fees page
//   TillFee/<size>        finance_create_cashier_transaction_cmd: a school fee at the cash office,
//                         paid over the student's open invoices of the term
//   Enrol/<size>          school_create_student_cmd: one student of the students page
//   DashboardWarm/<size>  school_get_dashboard_stats_cmd, the store's cache warm
//   DashboardCold/<size>  the same, first thing after signing in, in a fresh process
//   MarksCold/<size>      the 500,000-mark collection read in a fresh process
// A save's first call (which fills the cache) is not timed. Cold figures come from a new process
// of this program (`--cold <what> <data root>`), so nothing of the store's cache is in it; the
// files are in the page cache either way.
// Floors, from the same run:
//   SaveFloor/...   what the save changed (the documents that differ after one more call),
//                   sealed per collection as the store seals a file, appended to one file, one fsync
//   ColdFloor/...   each file the read opens: read, Base64 and AES-256-GCM open, JSON parse, one core,
//                   in a fresh process as well
// At the end: a table of each figure, its floor, the small school's figure and the ratios; the
// resident memory after the big school's actions, and the load average at start and end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/commands.hpp"
#include "app/huge_pages.hpp"
#include "app/startup.hpp"
#include "bridge/bridge.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"
#include "support/planted_school.hpp"
#include "sync/gateway.hpp"

extern char** environ;

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// VmRSS and VmHWM of this process, in MB.
std::pair<double, double> memory_mb() {
    std::istringstream status(read_text("/proc/self/status"));
    double rss = 0, hwm = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) rss = std::stod(line.substr(6)) / 1024;
        if (line.starts_with("VmHWM:")) hwm = std::stod(line.substr(6)) / 1024;
    }
    return {rss, hwm};
}

std::string load_average() {
    auto text = read_text("/proc/loadavg");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// ---- the two schools ------------------------------------------------------------------------

struct School {
    explicit School(std::string size) : name(std::move(size)) {}
    std::string name;  // "full" or "small"
    testing_support::TempDir root;
    std::unique_ptr<AppState> app;
    SessionState session;
    std::string org;
    std::vector<std::string> register_students;  // 40 students, with their classes
    std::vector<std::string> register_classes;
    std::vector<std::string> students;  // for the invoices and the till, in turn
    std::string class_id;               // for the enrolments
    size_t next = 0;

    bridge::Reply dispatch(std::string_view command, const value& args) {
        return bridge::dispatch(*app, session, command, args);
    }
    // One call that must succeed, as the page makes it.
    void call(std::string_view command, const value& args) {
        auto r = dispatch(command, args);
        const auto* o = r.value.if_object();
        if (!r.resolved || !o || !o->contains("success") || !o->at("success").as_bool())
            throw std::runtime_error(std::string(command) + ": " + json::to_string(r.value));
    }
    const std::string& student() { return students[(next++ * 7919) % students.size()]; }
};

School* g_full = nullptr;
School* g_small = nullptr;
std::map<std::string, double> g_ms;  // figure name -> milliseconds
std::pair<double, double> g_full_memory;
std::map<std::string, std::pair<double, double>> g_cold_memory;

// Plants the school in a child process, so that this process's cache stays empty.
void plant(School& s, const testing_support::SchoolScale& scale) {
    (void)app::prepare_data_root(s.root.path());
    db::store::release_store(s.root.path());  // the planting process takes the store for itself
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        try {
            AppState app{s.root.path()};
            SessionState session;
            (void)testing_support::plant_school(app, session, scale);
            std::fflush(nullptr);
            ::_exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "planting the %s school failed: %s\n", s.name.c_str(), e.what());
            ::_exit(1);
        }
    }
    s.app = std::make_unique<AppState>(s.root.path());
    (void)pid;
}

void wait_all() {
    int status = 0;
    for (pid_t p; (p = ::wait(&status)) > 0;)
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a school could not be planted");
}

// What the benchmarks need of a planted school, read back from it.
void open_school(School& s) {
    auto who = testing_support::sign_in(*s.app, s.session, testing_support::kFixtureOwnerEmail,
                                        testing_support::kFixtureOwnerPassword);
    if (who.id.empty()) throw std::runtime_error("the owner could not sign in");
    s.org = who.companyId;
    auto snap = db::store::read_shared(s.app->db_dir(), db::store::DB_NAME, "school_students");
    if (!snap) throw std::runtime_error(snap.error());
    std::map<std::string, std::vector<std::string>> by_class;
    for (const auto& d : **snap) {
        const auto o = d.get_object();
        s.students.emplace_back(o.at("_id").get_string());
        by_class[std::string(o.at("classId").get_string())].push_back(s.students.back());
    }
    // A class of 40 when there is one; else the register lists the first 40 students of the school.
    for (const auto& [klass, members] : by_class)
        if (members.size() == 40 && s.register_students.empty()) {
            s.register_students = members;
            s.register_classes.assign(40, klass);
        }
    for (const auto& d : **snap) {
        if (s.register_students.size() >= 40) break;
        s.register_students.emplace_back(d.get_object().at("_id").get_string());
        s.register_classes.emplace_back(d.get_object().at("classId").get_string());
    }
    s.class_id = by_class.begin()->first;
    // The saves are timed with the store warm: what the sign-in reads ahead is read first.
    for (const auto& name : db::store::large_collections(s.app->db_dir()))
        (void)db::store::read_shared(s.app->db_dir(), db::store::DB_NAME, name);
}

// ---- the actions, as the pages send them ------------------------------------------------------

struct Action {
    std::string name;
    std::vector<std::string> collections;  // what it writes
    std::function<void(School&)> run;
};

std::vector<Action> actions() {
    return {
        // Today's register, taken again with every mark changed: the first call stores 40 marks,
        // each later one changes all 40.
        {"Register", {"school_attendance"},
         [](School& s) {
             array entries;
             const auto today = store_util::iso_now().substr(0, 10);
             const bool again = s.next++ % 2;
             for (size_t i = 0; i < s.register_students.size(); ++i) {
                 const char* status = i % 10 ? (again ? "late" : "present") : (again ? "excused" : "absent");
                 entries.push_back(object{{"studentId", s.register_students[i]}, {"classId", s.register_classes[i]},
                                          {"date", today}, {"status", status}, {"method", "manual"}});
             }
             s.call("attendance_bulk_upsert_cmd", object{{"entries", std::move(entries)}});
         }},
        {"Invoice", {"school_fee_invoices"},
         [](School& s) {
             s.call("fees_create_invoice_cmd",
                    object{{"input", object{{"studentId", s.student()}, {"feeType", "tuition"}, {"amount", 450},
                                            {"paidAmount", 0}, {"dueDate", "2030-01-31"}, {"description", "Tuition"},
                                            {"termLabel", "Term"}, {"educationLevel", "primary"}}}});
         }},
        {"TillFee", {"cashier_transactions", "journal_entries", "payments", "school_fee_invoices", "audit_logs"},
         [](School& s) {
             s.call("finance_create_cashier_transaction_cmd",
                    object{{"data", object{{"orgId", s.org}, {"type", "sale"}, {"amount", 60}, {"description", "School fee"},
                                           {"reference", ""}, {"accountCategoryId", "cash"}, {"accountCategory", "Cash"},
                                           {"paymentTypeId", "tuition-fees"}, {"paymentType", "Tuition Fees"},
                                           {"currency", "USD"}, {"isSchoolPayment", true}, {"studentId", s.student()},
                                           {"studentNumber", "ST"}, {"studentName", "Tendai Moyo"}, {"className", "Class"},
                                           {"cashierName", "Owner"}}}});
         }},
        {"Enrol", {"school_students"},
         [](School& s) {
             s.call("school_create_student_cmd",
                    object{{"input", object{{"firstName", "New"}, {"lastName", "Learner"}, {"educationLevel", "primary"},
                                            {"classId", s.class_id}, {"guardianName", "Rudo Moyo"},
                                            {"guardianPhone", "+263 77 123 4567"}, {"status", "active"}}}});
         }},
    };
}

void Save(benchmark::State& state, School* s, const Action* action) {
    action->run(*s);  // fills the cache
    double total = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        action->run(*s);
        total += ms_since(t);
    }
    g_ms[action->name + "/" + s->name] = total / static_cast<double>(state.iterations());
}

void DashboardWarm(benchmark::State& state, School* s) {
    s->call("school_get_dashboard_stats_cmd", object{});
    double total = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        s->call("school_get_dashboard_stats_cmd", object{});
        total += ms_since(t);
    }
    g_ms["DashboardWarm/" + s->name] = total / static_cast<double>(state.iterations());
    if (s == g_full) g_full_memory = memory_mb();  // the big school's last action
}

// ---- cold, in a new process ----------------------------------------------------------------------

// Runs `--cold <what> <root>` and reads back "<ms> <VmRSS MB> <VmHWM MB>".
std::vector<double> run_cold(const std::string& what, const School& s) {
    // One process per store: this one lets go of it while the new one runs, as a closed window
    // would, and takes it again at its next call.
    db::store::release_store(s.root.path());
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string(), root = s.root.path().string();
    const char* argv[] = {self.c_str(), "--cold", what.c_str(), root.c_str(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error("spawn failed");
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::istringstream in(out);
    std::vector<double> figures(3, 0.0);
    if (!(in >> figures[0] >> figures[1] >> figures[2]) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the cold " + what + " failed: " + out);
    return figures;
}

// `floor` names the figure a floor is of.
void Cold(benchmark::State& state, School* s, const char* what, const char* figure, bool floor) {
    double total = 0;
    const std::string name = std::string(figure) + "/" + s->name;
    for (auto _ : state) {
        auto f = run_cold(what, *s);
        state.SetIterationTime(f[0] / 1000);
        total += f[0];
        if (!floor) g_cold_memory[name] = {f[1], f[2]};
    }
    g_ms[floor ? name + "/floor" : name] = total / static_cast<double>(state.iterations());
}

// ---- floors ----------------------------------------------------------------------------------------

std::string aad_of(std::string_view collection) {
    return std::string(db::store::DB_NAME) + ":" + db::collections::collection_file(collection);
}

// The least a cold read of one file can do: one sized read, the Base64 and AES-256-GCM open, one parse.
void open_floor(const std::filesystem::path& path, std::string_view aad) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    ::fstat(fd, &st);
    std::string text;
    text.resize_and_overwrite(static_cast<size_t>(st.st_size), [](char*, size_t n) { return n; });
    for (size_t got = 0; got < text.size();) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n <= 0) throw std::runtime_error("read failed");
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    auto member = [&](std::string_view name) {
        const std::string quoted = "\"" + std::string(name) + "\": \"";
        const size_t at = text.find(quoted) + quoted.size();
        return std::string_view(text).substr(at, text.find('"', at) - at);
    };
    static const auto key = db::crypto::key_from_source(testing_support::kTestKey, db::crypto::DB_KEY_SALT);
    auto plain = db::crypto::open_parts(*key, member("iv"), member("tag"), member("data"), aad, "");
    if (!plain) throw std::runtime_error(plain.error());
    auto docs = boost::json::parse(*plain);
    benchmark::DoNotOptimize(docs);
}

const std::vector<std::string> kDashboardReads = {"school_settings", "school_classes", "school_students",
                                                  "cashier_transactions", "school_attendance", "school_admissions",
                                                  "school_discipline", "school_security", "users", "school_health",
                                                  "assets"};

int cold_child(const std::string& what, const std::string& root) {
    db::store::tuning().background = true;  // as the application runs: read ahead after sign-in
    AppState app{root};
    SessionState session;
    double ms = 0;
    if (what == "dashboard") {
        auto who = testing_support::sign_in(app, session, testing_support::kFixtureOwnerEmail,
                                            testing_support::kFixtureOwnerPassword);
        if (who.id.empty()) return 1;
        auto t = Clock::now();
        auto r = bridge::dispatch(app, session, "school_get_dashboard_stats_cmd", object{});
        ms = ms_since(t);
        if (!r.resolved || !r.value.as_object().at("success").as_bool()) return 1;
    } else if (what == "marks") {
        auto t = Clock::now();
        auto r = db::store::read_shared(app.db_dir(), db::store::DB_NAME, "school_attendance");
        ms = ms_since(t);
        if (!r) return 1;
    } else {
        // The floors: in a fresh process too, so that they pay for the same fresh memory.
        const std::vector<std::string> marks{"school_attendance"};
        auto t = Clock::now();
        for (const auto& c : what == "dashboard-floor" ? kDashboardReads : marks)
            open_floor(app.db_dir() / db::collections::collection_file(c), aad_of(c));
        ms = ms_since(t);
    }
    auto [rss, hwm] = memory_mb();
    std::printf("%.3f %.1f %.1f\n", ms, rss, hwm);
    std::fflush(stdout);
    // The store may still be reading ahead: leave without tearing anything down.
    syncing::gateway::release_driver();
    std::_Exit(0);
}

// The documents one more call of the action changed, per collection: those at a position whose
// text differs from before, and those added.
std::vector<std::pair<std::string, array>> changed_by(School& s, const Action& action) {
    auto texts = [&](const std::string& c) {
        std::vector<std::string> out;
        auto snap = db::store::read_shared(s.app->db_dir(), db::store::DB_NAME, c);
        if (!snap) throw std::runtime_error(snap.error());
        for (const auto& d : **snap) out.push_back(json::to_string(d.json()));
        return out;
    };
    std::vector<std::vector<std::string>> before;
    for (const auto& c : action.collections) before.push_back(texts(c));
    action.run(s);
    std::vector<std::pair<std::string, array>> out;
    for (size_t k = 0; k < action.collections.size(); ++k) {
        const auto& c = action.collections[k];
        auto snap = db::store::read_shared(s.app->db_dir(), db::store::DB_NAME, c);
        array changed;
        for (size_t i = 0; i < (*snap)->size(); ++i)
            if (i >= before[k].size() || json::to_string((**snap)[i].json()) != before[k][i])
                changed.push_back((**snap)[i].json());
        out.emplace_back(c, std::move(changed));
    }
    return out;
}

void SaveFloor(benchmark::State& state, School* s, const Action* action) {
    const auto changed = changed_by(*s, *action);
    size_t docs = 0;
    for (const auto& [c, list] : changed) docs += list.size();
    const auto path = s->root.path() / "floor.log";
    double total = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        std::string log;
        for (const auto& [c, list] : changed) {
            auto sealed = db::crypto::serialize_collection_content(list, aad_of(c));
            if (!sealed) throw std::runtime_error(sealed.error());
            log.append(*sealed).push_back('\n');
        }
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        for (size_t done = 0; done < log.size();) done += static_cast<size_t>(::write(fd, log.data() + done, log.size() - done));
        ::fsync(fd);
        ::close(fd);
        total += ms_since(t);
    }
    state.counters["documents"] = static_cast<double>(docs);
    g_ms[action->name + "/" + s->name + "/floor"] = total / static_cast<double>(state.iterations());
}

// ---- the table -------------------------------------------------------------------------------------

void print_table(const std::string& load_at_start) {
    auto figure = [](const std::string& key) {
        auto it = g_ms.find(key);
        return it == g_ms.end() ? -1.0 : it->second;
    };
    auto cell = [](double v, const char* form) {
        char buf[32];
        if (v < 0) return std::string("-");
        std::snprintf(buf, sizeof buf, form, v);
        return std::string(buf);
    };
    std::printf("\n%-15s %12s %12s %9s %12s %12s %10s\n", "action", "full ms", "floor ms", "x floor", "small ms",
                "small floor", "full/small");
    for (const char* name : {"Register", "Invoice", "TillFee", "Enrol", "DashboardWarm", "DashboardCold", "MarksCold"}) {
        const double full = figure(std::string(name) + "/full"), floor = figure(std::string(name) + "/full/floor");
        const double small = figure(std::string(name) + "/small"), small_floor = figure(std::string(name) + "/small/floor");
        std::printf("%-15s %12s %12s %9s %12s %12s %10s\n", name, cell(full, "%.1f").c_str(), cell(floor, "%.1f").c_str(),
                    cell(full >= 0 && floor > 0 ? full / floor : -1, "%.1f").c_str(), cell(small, "%.2f").c_str(),
                    cell(small_floor, "%.2f").c_str(), cell(full >= 0 && small > 0 ? full / small : -1, "%.0f").c_str());
    }
    std::printf("\nresident memory after the big school's actions: VmRSS %.0f MB, VmHWM %.0f MB\n", g_full_memory.first,
                g_full_memory.second);
    const auto st = db::store::stats();
    std::printf("the store in this process: %lu files written whole, %lu change-log records, %lu folds, %lu "
                "collections copied for a reader, %lu files read\n",
                (unsigned long)st.whole_writes, (unsigned long)st.log_records, (unsigned long)st.folds,
                (unsigned long)st.copies, (unsigned long)st.loads);
    for (const auto& [name, mem] : g_cold_memory)
        std::printf("resident memory of the fresh process after %s: VmRSS %.0f MB, VmHWM %.0f MB\n", name.c_str(),
                    mem.first, mem.second);
    std::printf("load average at start: %s\nload average at end:   %s\n", load_at_start.c_str(), load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    app::start_on_huge_pages(argv);  // as the application starts
    app::install_commands();
    if (argc == 4 && std::string(argv[1]) == "--cold") return cold_child(argv[2], argv[3]);
    db::store::tuning().background = true;  // folds off the command path, as the application does
    const std::string load_at_start = load_average();
    std::printf("load average at start: %s\n", load_at_start.c_str());
    benchmark::Initialize(&argc, argv);
    testing_support::ScopedEnv key{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
    School full("full"), small("small");
    g_full = &full;
    g_small = &small;
    try {
        auto started = Clock::now();
        plant(full, testing_support::SchoolScale::full());
        plant(small, testing_support::SchoolScale::full().divided(100));
        wait_all();
        std::printf("planted both schools in %.1f s; the big school's files:\n", ms_since(started) / 1000);
        for (auto name : db::collections::STORE_COLLECTIONS) {
            const auto file = db::collections::collection_file(name);
            struct stat st;
            if (::stat((full.app->db_dir() / file).c_str(), &st) == 0 && st.st_size > 1'000'000)
                std::printf("  %-32s %8.1f MB\n", file.c_str(), static_cast<double>(st.st_size) / 1e6);
        }
        open_school(full);
        open_school(small);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    static const auto all = actions();
    for (School* s : {&full, &small}) {
        const bool big = s == &full;
        const std::string n = "/" + s->name;
        for (const auto& a : all)
            benchmark::RegisterBenchmark((a.name + n).c_str(), Save, s, &a)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 3 : 20);
        benchmark::RegisterBenchmark(("DashboardWarm" + n).c_str(), DashboardWarm, s)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 5 : 50);
        benchmark::RegisterBenchmark(("DashboardCold" + n).c_str(), Cold, s, "dashboard", "DashboardCold", false)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
        benchmark::RegisterBenchmark(("MarksCold" + n).c_str(), Cold, s, "marks", "MarksCold", false)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
        for (const auto& a : all)
            benchmark::RegisterBenchmark(("SaveFloor/" + a.name + n).c_str(), SaveFloor, s, &a)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 5 : 20);
        benchmark::RegisterBenchmark(("ColdFloor/Dashboard" + n).c_str(), Cold, s, "dashboard-floor", "DashboardCold", true)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
        benchmark::RegisterBenchmark(("ColdFloor/Marks" + n).c_str(), Cold, s, "marks-floor", "MarksCold", true)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table(load_at_start);
    return 0;
}
