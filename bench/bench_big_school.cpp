// The school at three sizes, each planted once on disk by a child process
// (tests/support/planted_school), then worked as the pages work it, through bridge::dispatch:
//   small   the school 100 times smaller (50 students, 5,000 marks, 1,000 invoices, ...)
//   full    the full-size school as `zelk_fixture --scale full` plants it: 5,000 students in 200
//           classes, 500,000 marks, 100,000 fee invoices, 20,000 till transactions, 50,000
//           journal entries, ...: one year of records
//   years   `zelk_fixture --years N`: N school years of history, each with 1,000,000 marks,
//           100,000 invoices, 20,000 till transactions, 50,000 journal entries, ... N is
//           ZELK_BENCH_YEARS (3 unless set; 0 leaves this school out, for a small machine)
// One school after the other: this process lets go of each before it opens the next.
//   Register/<school>      attendance_bulk_upsert_cmd: today's register of 40 students
//   Invoice/<school>       fees_create_invoice_cmd: one tuition invoice of the fees page
//   TillFee/<school>       finance_create_cashier_transaction_cmd: a school fee at the cash office,
//                          paid over the student's open invoices of the term
//   Enrol/<school>         school_create_student_cmd: one student of the students page
//   Reports/<school>       analytics_get_reports_page_data_cmd: the reports page (30 days)
//   Balances/<school>      school_get_students_with_balances_cmd: the fees page's debtors
//   TermStats/<school>     attendance_get_term_stats_cmd: the attendance page's term figures
//   DayRegister/<school>   attendance_get_cmd: the attendance page's register of a class for today
//   FinanceSummary/<school> finance_get_financial_summary_cmd: the finance page's month
//   TrialBalance/<school>  accounting_get_trial_balance_cmd: the ledger's trial balance
//   PaySearch/<school>     finance_get_payments_by_org_cmd: the payments list searched for a reference
//   PayMethod/<school>     the same list picked by a method
//   DashboardWarm/<school> school_get_dashboard_stats_cmd, the store's cache warm
//   SignIn/<school>        sign-in to the first dashboard in a fresh process: auth_login, then the
//                          commands the frame and the dashboard page send until it has settled,
//                          in the order they send them (the shell runs them one at a time);
//                          the large files open from the images an earlier start left
//   SignInFirst/<school>   the same with no images yet (the first start after a restore or
//                          an upgrade): every large file is parsed, and its image written
//   DashboardCold/<school> school_get_dashboard_stats_cmd alone, first thing after signing in,
//                          in a fresh process
//   MarksCold/<school>     the attendance collection read in a fresh process
//   Rest/<school>          a fresh process signs in, opens the dashboard, waits for the read-ahead
//                          (its VmHWM then is the peak while reading), makes every heavy read and
//                          every save above once: its RSS and PSS (smaps_rollup) then are at rest
// The saves and the warm reads are timed with the store warm (what the sign-in reads ahead is
// read first); a save's first call is not timed. Cold figures come from a new process of this
// program (`--cold <what> <data root>`), so nothing of the store's cache is in it; the files are
// in the page cache either way.
// Floors, from the same run:
//   SaveFloor/...   what the save changed (the documents that differ after one more call),
//                   sealed per collection as the store seals a file, appended to one file, one fsync
//   ColdFloor/...   each file the read opens: read, Base64 and AES-256-GCM open, JSON parse, one core,
//                   in a fresh process as well
// At the end: a table of each figure, its floor and its ratios at each size; the load average
// at start and end.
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
#include "backup/service.hpp"
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "json/reader.hpp"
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

// The kB figures of the lines of a /proc file, by the name before the colon, in MiB.
std::map<std::string, double> proc_mib(const std::string& path) {
    std::istringstream text(read_text(path));
    std::map<std::string, double> out;
    for (std::string line; std::getline(text, line);)
        if (auto colon = line.find(':'); colon != std::string::npos && line.ends_with(" kB"))
            out[line.substr(0, colon)] = std::stod(line.substr(colon + 1)) / 1024;
    return out;
}

std::string load_average() {
    auto text = read_text("/proc/loadavg");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// ---- the schools ------------------------------------------------------------------------------

struct School {
    School(std::string size, std::string heading, testing_support::SchoolScale planted)
        : name(std::move(size)), label(std::move(heading)), scale(planted) {}
    std::string name;   // "small", "full" or "years", in the figures' names
    std::string label;  // the table's heading
    testing_support::SchoolScale scale;
    std::filesystem::path root;
    std::unique_ptr<testing_support::TempDir> owned;  // the planted data root, in this process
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

std::map<std::string, double> g_ms;                         // figure name -> milliseconds
std::map<std::string, std::map<std::string, double>> g_mem;  // figure name -> MiB figures
std::map<std::string, std::string> g_slowest;               // SignIn.../<school> -> its slowest command
std::map<std::string, double> g_json_mb;                    // school -> MB of JSON in its files

// Plants the school in a child process, so that this process's cache stays empty.
void plant(School& s) {
    s.owned = std::make_unique<testing_support::TempDir>();
    s.root = s.owned->path();
    (void)app::prepare_data_root(s.root);
    db::store::release_store(s.root);  // the planting process takes the store for itself
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        try {
            AppState app{s.root};
            SessionState session;
            (void)testing_support::plant_school(app, session, s.scale);
            std::fflush(nullptr);
            ::_exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "planting the %s school failed: %s\n", s.name.c_str(), e.what());
            ::_exit(1);
        }
    }
    s.app = std::make_unique<AppState>(s.root);
}

void wait_all() {
    int status = 0;
    for (pid_t p; (p = ::wait(&status)) > 0;)
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a school could not be planted");
}

// The students the saves work on, read from the planted school.
void find_students(School& s) {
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
}

// Every large collection read: what the sign-in reads ahead is in the cache (a read asked for
// while the read-ahead has it in flight waits for that one).
void read_ahead_done(const AppState& app) {
    for (const auto& name : db::store::large_collections(app.db_dir()))
        (void)db::store::read_shared(app.db_dir(), db::store::DB_NAME, name);
}

// The school this process has open; it lets go of one before it opens the next, so that it
// holds one school at a time.
School* g_open = nullptr;

void leave_others(const School& s) {
    if (g_open && g_open != &s) db::store::release_store(g_open->root);
    if (g_open != &s) g_open = nullptr;
}

// Signed in, with the store warm.
void use(School& s) {
    if (g_open == &s) return;
    leave_others(s);
    if (s.org.empty()) {
        auto who = testing_support::sign_in(*s.app, s.session, testing_support::kFixtureOwnerEmail,
                                            testing_support::kFixtureOwnerPassword);
        if (who.id.empty()) throw std::runtime_error("the owner could not sign in");
        s.org = who.companyId;
        find_students(s);
    }
    read_ahead_done(*s.app);
    g_open = &s;
}

// The MB of JSON the school's collection files hold: three bytes for four of their Base64.
double json_mb(const School& s) {
    double total = 0;
    for (auto name : db::collections::STORE_COLLECTIONS) {
        struct stat st;
        if (::stat((s.app->db_dir() / db::collections::collection_file(name)).c_str(), &st) == 0)
            total += static_cast<double>(st.st_size) * 3 / 4;
    }
    return total / 1e6;
}

// ---- what the pages send ----------------------------------------------------------------------

// From the sign-in form to the settled dashboard, as a trace of the window shows the shell
// running them: the sign-in, the frame asking who is signed in, the dashboard's figures (the
// owner sees every card), then the frame's settings and currencies. `org` is filled in once the
// sign-in has answered.
struct Step {
    const char* command;
    bool with_org;  // {"orgId": the organisation}
};
constexpr Step kSignIn[] = {
    {"auth_get_current_user", false},         {"auth_list_public_profiles", false},
    {"auth_get_current_user", false},         {"auth_get_current_user", false},
    {"database_get_settings_cmd", false},     {"school_get_dashboard_stats_cmd", false},
    {"exams_get_stats_cmd", false},           {"lms_get_stats_cmd", false},
    {"library_get_stats_cmd", false},         {"hostel_get_stats_cmd", false},
    {"transport_get_stats_cmd", false},       {"developer_get_settings_cmd", true},
    {"finance_get_finance_settings_cmd", true}, {"currencies_get_usd_exchange_rates_cmd", false},
    {"currencies_get_all_currencies_cmd", false},
};

struct SignedIn {
    std::string org;
    double ms = 0, stats_ms = 0, slowest_ms = 0;
    std::string slowest;
};

SignedIn sign_in_to_dashboard(AppState& app, SessionState& session) {
    SignedIn out;
    auto must = [](const bridge::Reply& r, std::string_view command) {
        if (!r.resolved) throw std::runtime_error(std::string(command) + ": " + json::to_string(r.value));
    };
    const auto began = Clock::now();
    auto login = bridge::dispatch(app, session, "auth_login",
                                  object{{"identifier", testing_support::kFixtureOwnerEmail},
                                         {"password", testing_support::kFixtureOwnerPassword}});
    must(login, "auth_login");
    out.org = std::string(login.value.at("user").at("companyId").as_string());
    out.slowest = "auth_login";
    out.slowest_ms = ms_since(began);
    for (const auto& step : kSignIn) {
        object args;
        if (step.with_org) args["orgId"] = out.org;
        if (std::string_view(step.command) == "school_get_dashboard_stats_cmd") args["orgId"] = nullptr;
        const auto t = Clock::now();
        must(bridge::dispatch(app, session, step.command, args), step.command);
        const double ms = ms_since(t);
        if (std::getenv("ZELK_BENCH_STEPS")) std::fprintf(stderr, "  %-48s %8.1f ms\n", step.command, ms);
        if (std::string_view(step.command) == "school_get_dashboard_stats_cmd") out.stats_ms = ms;
        if (ms > out.slowest_ms) {
            out.slowest_ms = ms;
            out.slowest = step.command;
        }
    }
    out.ms = ms_since(began);
    return out;
}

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

// The heaviest reads of the pages, with the arguments the pages send.
struct Read {
    std::string name;
    std::function<void(School&)> run;
};

std::vector<Read> reads() {
    return {
        {"Reports",
         [](School& s) { s.call("analytics_get_reports_page_data_cmd", object{{"input", object{{"range", "30d"}}}}); }},
        {"Balances", [](School& s) { s.call("school_get_students_with_balances_cmd", object{{"filters", object{}}}); }},
        {"TermStats", [](School& s) { s.call("attendance_get_term_stats_cmd", object{{"classId", nullptr}}); }},
        {"DayRegister",
         [](School& s) {
             const auto today = store_util::iso_now().substr(0, 10);
             s.call("attendance_get_cmd", object{{"filters", object{{"date", today}, {"classId", s.register_classes.front()}}}});
         }},
        {"FinanceSummary",
         [](School& s) { s.call("finance_get_financial_summary_cmd", object{{"input", object{{"orgId", s.org}}}}); }},
        {"TrialBalance", [](School& s) { s.call("accounting_get_trial_balance_cmd", object{{"orgId", s.org}}); }},
        {"SchoolTerm",
         [](School& s) {
             s.call("finance_get_school_collections_cmd",
                    object{{"orgId", s.org}, {"period", object{{"kind", "term"}}}, {"search", nullptr}, {"limit", 0}});
         }},
        {"PaySearch",
         [](School& s) {
             s.call("finance_get_payments_by_org_cmd",
                    object{{"orgId", s.org}, {"filters", object{}}, {"search", "BT-50066"}, {"limit", 500}});
         }},
        {"PayMethod",
         [](School& s) {
             s.call("finance_get_payments_by_org_cmd",
                    object{{"orgId", s.org}, {"filters", object{{"method", "bank_transfer"}}}, {"search", ""}, {"limit", 500}});
         }},
    };
}

void Save(benchmark::State& state, School* s, const Action* action) {
    use(*s);
    action->run(*s);  // fills the cache
    double total = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        action->run(*s);
        total += ms_since(t);
    }
    g_ms[action->name + "/" + s->name] = total / static_cast<double>(state.iterations());
}

void Warm(benchmark::State& state, School* s, const Read* read) {
    use(*s);
    read->run(*s);
    double total = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        read->run(*s);
        total += ms_since(t);
    }
    g_ms[read->name + "/" + s->name] = total / static_cast<double>(state.iterations());
}

void DashboardWarm(benchmark::State& state, School* s) {
    use(*s);
    s->call("school_get_dashboard_stats_cmd", object{});
    double total = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        s->call("school_get_dashboard_stats_cmd", object{});
        total += ms_since(t);
    }
    g_ms["DashboardWarm/" + s->name] = total / static_cast<double>(state.iterations());
}

// ---- cold, in a new process ----------------------------------------------------------------------

// Runs `--cold <what> <root>` and reads back what it printed: "<name>=<figure>" words.
std::map<std::string, std::string> run_cold(const std::string& what, const School& s) {
    // One process per store: this one lets go of it while the new one runs, as a closed window
    // would, and takes it again at its next call.
    db::store::release_store(s.root);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string(), root = s.root.string();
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
    std::map<std::string, std::string> figures;
    std::istringstream in(out);
    for (std::string word; in >> word;)
        if (auto eq = word.find('='); eq != std::string::npos) figures[word.substr(0, eq)] = word.substr(eq + 1);
    if (!figures.contains("ms") || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the cold " + what + " failed: " + out);
    return figures;
}

// `floor` names the figure a floor is of. The memory figures the child printed are kept (the
// last iteration's).
void Cold(benchmark::State& state, School* s, const char* what, const char* figure, bool floor) {
    leave_others(*s);
    double total = 0;
    const std::string name = std::string(figure) + "/" + s->name;
    const bool first = std::string_view(what) == "signin-first";
    for (auto _ : state) {
        // The first start with no images of the files (a store restored, or the first after an
        // upgrade): they are put aside for the run, and what it wrote of its own goes.
        const auto images = s->app->db_dir().string() + ".images";
        if (first) {
            db::store::release_store(s->root);
            std::filesystem::rename(images, images + ".aside");
        }
        auto f = run_cold(first ? "signin" : what, *s);
        if (first) {
            db::store::release_store(s->root);
            std::filesystem::remove_all(images);
            std::filesystem::rename(images + ".aside", images);
        }
        const double ms = std::stod(f.at("ms"));
        state.SetIterationTime(ms / 1000);
        total += ms;
        if (floor) continue;
        for (const auto& [key, text] : f)
            if (key != "ms" && key != "slowest") g_mem[name][key] = std::stod(text);
        if (f.contains("slowest")) g_slowest[name] = f.at("slowest");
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
    auto docs = json::parse(*plain);
    benchmark::DoNotOptimize(docs);
}

const std::vector<std::string> kDashboardReads = {"school_settings", "school_classes", "school_students",
                                                  "cashier_transactions", "school_attendance", "school_admissions",
                                                  "school_discipline", "school_security", "users", "school_health",
                                                  "assets"};

int cold_child(const std::string& what, const std::string& root) {
    db::store::tuning().background = true;  // as the application runs: read ahead after sign-in
    School s(what, what, {});
    s.root = root;
    // The store as the application's start takes it.
    if (auto prepared = app::prepare_data_root(s.root); !prepared) {
        std::fprintf(stderr, "%s\n", prepared.error().c_str());
        return 1;
    }
    s.app = std::make_unique<AppState>(s.root);
    AppState& app = *s.app;
    SessionState& session = s.session;
    std::string extra;
    double ms = 0;
    char buf[160];
    if (what == "dashboard") {
        auto who = testing_support::sign_in(app, session, testing_support::kFixtureOwnerEmail,
                                            testing_support::kFixtureOwnerPassword);
        if (who.id.empty()) return 1;
        auto t = Clock::now();
        auto r = bridge::dispatch(app, session, "school_get_dashboard_stats_cmd", object{});
        ms = ms_since(t);
        if (!r.resolved || !r.value.as_object().at("success").as_bool()) return 1;
    } else if (what == "signin") {
        auto signed_in = sign_in_to_dashboard(app, session);
        ms = signed_in.ms;
        std::snprintf(buf, sizeof buf, " stats=%.3f slowest=%s:%.0fms", signed_in.stats_ms, signed_in.slowest.c_str(),
                      signed_in.slowest_ms);
        extra = buf;
    } else if (what == "rest") {
        // As a user would: sign in, the dashboard, the read-ahead done, each heavy page, each save.
        auto t = Clock::now();
        s.org = sign_in_to_dashboard(app, session).org;
        read_ahead_done(app);
        const double reading = proc_mib("/proc/self/status")["VmHWM"];
        find_students(s);  // the day's register reads a class of them
        for (const auto& r : reads()) r.run(s);
        for (const auto& a : actions()) a.run(s);
        read_ahead_done(app);
        ms = ms_since(t);
        auto rollup = proc_mib("/proc/self/smaps_rollup");
        std::snprintf(buf, sizeof buf, " rest_rss=%.1f rest_pss=%.1f reading=%.1f", rollup["Rss"], rollup["Pss"], reading);
        extra = buf;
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
    auto status = proc_mib("/proc/self/status");
    std::printf("ms=%.3f rss=%.1f hwm=%.1f images=%lu%s\n", ms, status["VmRSS"], status["VmHWM"],
                (unsigned long)db::store::stats().images_read, extra.c_str());
    std::fflush(stdout);
    // The store may still be reading ahead: leave without tearing anything down.
    syncing::gateway::release_driver();
    std::_Exit(0);
}

// The documents one more call of the action changed, per collection: those at a position whose
// text differs from before, and those added.
std::vector<std::pair<std::string, array>> changed_by(School& s, const Action& action) {
    // A hash of each document's text: a collection of years holds millions.
    auto hashes = [&](const std::string& c) {
        std::vector<size_t> out;
        auto snap = db::store::read_shared(s.app->db_dir(), db::store::DB_NAME, c);
        if (!snap) throw std::runtime_error(snap.error());
        out.reserve((*snap)->size());
        for (const auto& d : **snap) out.push_back(std::hash<std::string>{}(json::to_string(d.json())));
        return out;
    };
    std::vector<std::vector<size_t>> before;
    for (const auto& c : action.collections) before.push_back(hashes(c));
    action.run(s);
    std::vector<std::pair<std::string, array>> out;
    for (size_t k = 0; k < action.collections.size(); ++k) {
        const auto& c = action.collections[k];
        auto snap = db::store::read_shared(s.app->db_dir(), db::store::DB_NAME, c);
        array changed;
        for (size_t i = 0; i < (*snap)->size(); ++i)
            if (i >= before[k].size() || std::hash<std::string>{}(json::to_string((**snap)[i].json())) != before[k][i])
                changed.push_back((**snap)[i].json());
        out.emplace_back(c, std::move(changed));
    }
    return out;
}

void SaveFloor(benchmark::State& state, School* s, const Action* action) {
    use(*s);
    const auto changed = changed_by(*s, *action);
    size_t docs = 0;
    for (const auto& [c, list] : changed) docs += list.size();
    const auto path = s->root / "floor.log";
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

// ---- backup and restore ----------------------------------------------------------------------------
//   Backup/<school>    backup_export_server_text_cmd as the channel carries it from the backup card,
//                      and its answer's text as the shell hands it to the page
//   Restore/<school>   backup_restore_server_text_cmd of that backup as the channel carries it, into
//                      a new data root (every record added); the root and its signed-in owner are
//                      made outside the timing
// Their floor: the bytes of the backup's text written to a new file with one fsync, then read back.
// Each step once more on its own: the text, its Base64 and the answer's text; the arguments read, the
// Base64 decoded, the JSON read, and the merge with its writes.

// The argument text the backup card sends, and the bytes of the backup's text.
struct BackupCall {
    std::string args;
    size_t bytes = 0;
};
std::map<std::string, BackupCall> g_backup;

std::string answer_text(const bridge::Reply& r, std::string_view command) {
    const auto* o = r.value.if_object();
    if (!r.resolved || !o || !o->contains("success") || !o->at("success").as_bool())
        throw std::runtime_error(std::string(command) + ": " + json::to_string(r.value).substr(0, 500));
    std::string out;
    json::append(out, r.value);
    return out;
}

void Backup(benchmark::State& state, School* s) {
    use(*s);
    double total = 0;
    std::string answer;
    for (auto _ : state) {
        std::string().swap(answer);
        auto t = Clock::now();
        try {
            answer = answer_text(bridge::dispatch_text(*s->app, s->session, "backup_export_server_text_cmd", "{}"),
                                 "backup_export_server_text_cmd");
        } catch (const std::runtime_error& e) {
            // A school too large for the card: said, and its restore left out.
            std::printf("the backup of the %s school: %s\n", s->label.c_str(), e.what());
            state.SkipWithError(e.what());
            return;
        }
        total += ms_since(t);
    }
    g_ms["Backup/" + s->name] = total / static_cast<double>(state.iterations());
    // The text the restore sends back: the same Base64.
    auto reply = boost::json::parse(answer);
    const auto& text = reply.at("data").at("text").as_string();
    BackupCall call;
    call.bytes = text.size() / 4 * 3;
    call.args = "{\"text\":";
    json::append(call.args, value(text));
    call.args.push_back('}');
    state.counters["MB"] = static_cast<double>(call.bytes) / 1e6;
    g_backup[s->name] = std::move(call);
}

struct FreshRoot {
    std::unique_ptr<testing_support::TempDir> dir = std::make_unique<testing_support::TempDir>();
    AppState app{dir->path()};
    SessionState session;
    explicit FreshRoot(const School& s) {
        (void)app::prepare_data_root(dir->path());
        std::filesystem::copy_file(s.app->secrets_dir() / "offline-users.json", app.secrets_dir() / "offline-users.json");
        testing_support::sign_in(app, session, testing_support::kFixtureOwnerEmail, testing_support::kFixtureOwnerPassword);
    }
    ~FreshRoot() { db::store::release_store(dir->path()); }
};

void Restore(benchmark::State& state, School* s) {
    if (!g_backup.contains(s->name)) {
        state.SkipWithError("no backup to restore");
        return;
    }
    // The school's own store goes: only the new root's is held.
    leave_others(*s);
    db::store::release_store(s->root);
    g_open = nullptr;
    const auto& call = g_backup.at(s->name);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<FreshRoot>(*s);
        std::string args = call.args;
        state.ResumeTiming();
        auto t = Clock::now();
        (void)answer_text(bridge::dispatch_text(fresh->app, fresh->session, "backup_restore_server_text_cmd", std::move(args)),
                          "backup_restore_server_text_cmd");
        total += ms_since(t);
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    g_ms["Restore/" + s->name] = total / static_cast<double>(state.iterations());
}

void BackupFloor(benchmark::State& state, School* s) {
    if (!g_backup.contains(s->name)) {
        state.SkipWithError("no backup to restore");
        return;
    }
    const std::string bytes(g_backup.at(s->name).bytes, 'x');
    const auto path = s->root / "floor.backup";
    double total = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (size_t done = 0; done < bytes.size();) done += static_cast<size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
        ::fsync(fd);
        ::close(fd);
        std::string back(bytes.size(), '\0');
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        for (size_t done = 0; done < back.size();) {
            const ssize_t n = ::read(fd, back.data() + done, back.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        total += ms_since(t);
        std::filesystem::remove(path);
    }
    g_ms["Backup/" + s->name + "/floor"] = g_ms["Restore/" + s->name + "/floor"] = total / static_cast<double>(state.iterations());
}

// The steps, each once, as the commands take them one after the other.
void BackupSteps(benchmark::State& state, School* s) {
    if (!g_backup.contains(s->name)) {
        state.SkipWithError("no backup to restore");
        return;
    }
    use(*s);
    const std::string n = "/" + s->name;
    for (auto _ : state) {
        auto t = Clock::now();
        auto text = backup::service::export_server_backup_text(*s->app, s->org);
        if (!text) throw std::runtime_error(text.error());
        g_ms["Backup" + n + "/text"] = ms_since(t);
        t = Clock::now();
        boost::json::string base64;
        base64.resize(db::crypto::base64_size(text->text.size()));
        db::crypto::base64_encode_to(text->text, base64.data());
        g_ms["Backup" + n + "/base64"] = ms_since(t);
        std::string().swap(text->text);
        t = Clock::now();
        std::string answer;
        object data{{"fileCount", text->files}};
        data["text"] = std::move(base64);
        json::append(answer, value(object{{"success", true}, {"data", std::move(data)}}));
        g_ms["Backup" + n + "/answer"] = ms_since(t);

        db::store::release_store(s->root);
        g_open = nullptr;
        FreshRoot fresh(*s);
        t = Clock::now();
        auto args = bridge::read_args(g_backup.at(s->name).args, "backup_restore_server_text_cmd");
        if (!args) throw std::runtime_error(args.error());
        g_ms["Restore" + n + "/args"] = ms_since(t);
        t = Clock::now();
        auto decoded = db::crypto::base64_decode(std::string_view(args->at("text").as_string()));
        if (!decoded) throw std::runtime_error(decoded.error());
        *args = nullptr;
        g_ms["Restore" + n + "/base64"] = ms_since(t);
        t = Clock::now();
        auto payload = backup::service::read_backup_text(*decoded);
        if (!payload) throw std::runtime_error("the backup's text was not read in pieces");
        std::string().swap(*decoded);
        g_ms["Restore" + n + "/json"] = ms_since(t);
        t = Clock::now();
        auto done = backup::service::restore_server_backup_merge(fresh.app.data_dir, s->org, std::move(*payload));
        if (!done.success) throw std::runtime_error(done.error.value_or("the restore failed"));
        g_ms["Restore" + n + "/merge"] = ms_since(t);
    }
}

void register_benchmarks(School& s) {
    static const auto all = actions();
    static const auto heavy = reads();
    const bool big = s.name != "small";
    const std::string n = "/" + s.name;
    for (const auto& a : all)
        benchmark::RegisterBenchmark((a.name + n).c_str(), Save, &s, &a)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 3 : 20);
    for (const auto& r : heavy)
        benchmark::RegisterBenchmark((r.name + n).c_str(), Warm, &s, &r)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 3 : 20);
    benchmark::RegisterBenchmark(("DashboardWarm" + n).c_str(), DashboardWarm, &s)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 5 : 50);
    benchmark::RegisterBenchmark(("SignIn" + n).c_str(), Cold, &s, "signin", "SignIn", false)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
    benchmark::RegisterBenchmark(("SignInFirst" + n).c_str(), Cold, &s, "signin-first", "SignInFirst", false)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
    benchmark::RegisterBenchmark(("DashboardCold" + n).c_str(), Cold, &s, "dashboard", "DashboardCold", false)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
    benchmark::RegisterBenchmark(("MarksCold" + n).c_str(), Cold, &s, "marks", "MarksCold", false)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
    for (const auto& a : all)
        benchmark::RegisterBenchmark(("SaveFloor/" + a.name + n).c_str(), SaveFloor, &s, &a)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 5 : 20);
    benchmark::RegisterBenchmark(("ColdFloor/Dashboard" + n).c_str(), Cold, &s, "dashboard-floor", "DashboardCold", true)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
    benchmark::RegisterBenchmark(("ColdFloor/Marks" + n).c_str(), Cold, &s, "marks-floor", "MarksCold", true)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(big ? 2 : 5);
    // Last: its saves are on disk, where the floors above would find today's register already taken.
    benchmark::RegisterBenchmark(("Rest" + n).c_str(), Cold, &s, "rest", "Rest", false)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    // The backup and its restore (into new roots: the school stays as it is).
    benchmark::RegisterBenchmark(("Backup" + n).c_str(), Backup, &s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 2 : 10);
    benchmark::RegisterBenchmark(("Restore" + n).c_str(), Restore, &s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 2 : 10);
    benchmark::RegisterBenchmark(("BackupFloor" + n).c_str(), BackupFloor, &s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(big ? 3 : 10);
    benchmark::RegisterBenchmark(("BackupSteps" + n).c_str(), BackupSteps, &s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

// ---- the table -------------------------------------------------------------------------------------

void print_table(const std::vector<School*>& schools, const std::string& load_at_start) {
    auto figure = [](const std::string& key) {
        auto it = g_ms.find(key);
        return it == g_ms.end() ? -1.0 : it->second;
    };
    auto memory = [](const std::string& key, const std::string& which) {
        auto it = g_mem.find(key);
        if (it == g_mem.end() || !it->second.contains(which)) return -1.0;
        return it->second.at(which);
    };
    auto cell = [](double v, const char* form) {
        char buf[32];
        if (v < 0) return std::string("-");
        std::snprintf(buf, sizeof buf, form, v);
        return std::string(buf);
    };
    auto ratio = [&](double a, double b) { return cell(a >= 0 && b > 0 ? a / b : -1, "%.1f"); };
    // Columns: each school's figure and floor, then each school beside the one before it.
    std::printf("\n%-22s", "figure");
    for (const School* s : schools) std::printf(" %11s %9s", s->label.c_str(), "floor");
    for (size_t k = 1; k < schools.size(); ++k)
        std::printf(" %14s", (schools[k]->label + "/" + schools[k - 1]->label).c_str());
    std::printf("\n");
    auto row = [&](const std::string& title, auto value, auto floor, const char* form) {
        std::printf("%-22s", title.c_str());
        for (const School* s : schools) std::printf(" %11s %9s", cell(value(*s), form).c_str(), cell(floor(*s), form).c_str());
        for (size_t k = 1; k < schools.size(); ++k) std::printf(" %14s", ratio(value(*schools[k]), value(*schools[k - 1])).c_str());
        std::printf("\n");
    };
    auto none = [](const School&) { return -1.0; };
    for (const char* name : {"Register", "Invoice", "TillFee", "Enrol", "Reports", "Balances", "TermStats", "DayRegister",
                             "FinanceSummary", "TrialBalance",
                             "SchoolTerm", "PaySearch", "PayMethod",
                             "DashboardWarm", "SignIn", "SignInFirst", "DashboardCold", "MarksCold"})
        row(std::string(name) + " ms", [&](const School& s) { return figure(std::string(name) + "/" + s.name); },
            [&](const School& s) { return figure(std::string(name) + "/" + s.name + "/floor"); }, "%.1f");
    row("  its dashboard ms", [&](const School& s) { return memory("SignIn/" + s.name, "stats"); }, none, "%.1f");
    row("  first: dashboard ms", [&](const School& s) { return memory("SignInFirst/" + s.name, "stats"); }, none, "%.1f");
    row("  files from images", [&](const School& s) { return memory("SignIn/" + s.name, "images"); }, none, "%.0f");
    row("RSS at rest MiB", [&](const School& s) { return memory("Rest/" + s.name, "rest_rss"); }, none, "%.0f");
    row("PSS at rest MiB", [&](const School& s) { return memory("Rest/" + s.name, "rest_pss"); }, none, "%.0f");
    row("peak reading MiB", [&](const School& s) { return memory("Rest/" + s.name, "reading"); }, none, "%.0f");
    row("peak of the rest MiB", [&](const School& s) { return memory("Rest/" + s.name, "hwm"); }, none, "%.0f");
    row("JSON of the files MB", [&](const School& s) { return g_json_mb[s.name]; }, none, "%.1f");
    for (const char* name : {"Backup", "Restore"}) {
        row(std::string(name) + " ms", [&](const School& s) { return figure(std::string(name) + "/" + s.name); },
            [&](const School& s) { return figure(std::string(name) + "/" + s.name + "/floor"); }, "%.1f");
        const std::vector<std::pair<const char*, const char*>> steps =
            std::string_view(name) == "Backup"
                ? std::vector<std::pair<const char*, const char*>>{{"text", "  its text ms"}, {"base64", "  its Base64 ms"}, {"answer", "  the answer's text ms"}}
                : std::vector<std::pair<const char*, const char*>>{{"args", "  arguments read ms"}, {"base64", "  Base64 decoded ms"},
                                                                   {"json", "  JSON read ms"}, {"merge", "  merged, written ms"}};
        for (const auto& [key, title] : steps)
            row(title, [&](const School& s) { return figure(std::string(name) + "/" + s.name + "/" + key); }, none, "%.1f");
    }
    row("backup text MB", [&](const School& s) { return g_backup.contains(s.name) ? g_backup.at(s.name).bytes / 1e6 : -1.0; }, none, "%.1f");

    std::printf("\nRSS and PSS at rest: a fresh process signed in, with the dashboard, the read-ahead done, every "
                "heavy read and every save once (smaps_rollup); peak reading: its VmHWM once the read-ahead was done\n");
    for (const School* s : schools)
        for (const char* run : {"SignIn", "SignInFirst"})
            if (auto it = g_slowest.find(std::string(run) + "/" + s->name); it != g_slowest.end())
                std::printf("%s, %s: the slowest command %s\n", run, s->label.c_str(), it->second.c_str());
    const auto st = db::store::stats();
    std::printf("the store in this process: %lu files written whole, %lu change-log records, %lu folds, %lu "
                "collections copied for a reader, %lu files read, %lu images written\n",
                (unsigned long)st.whole_writes, (unsigned long)st.log_records, (unsigned long)st.folds,
                (unsigned long)st.copies, (unsigned long)st.loads, (unsigned long)st.images_written);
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
    int years = 3;
    if (const char* v = std::getenv("ZELK_BENCH_YEARS"); v && *v) years = std::atoi(v);
    School small("small", "small", testing_support::SchoolScale::full().divided(100));
    School full("full", "1 year", testing_support::SchoolScale::full());
    School history("years", std::to_string(years) + (years == 1 ? " year" : " years"),
                   testing_support::SchoolScale::history(std::max(1, years)));
    std::vector<School*> schools{&small, &full};
    if (years > 0) schools.push_back(&history);
    try {
        auto started = Clock::now();
        for (School* s : schools) plant(*s);
        wait_all();
        std::printf("planted the schools in %.1f s\n", ms_since(started) / 1000);
        // Each school as the application leaves it once opened: its large files with their images.
        for (School* s : schools) {
            read_ahead_done(*s->app);
            if (auto settled = db::store::settle(s->app->db_dir(), db::store::DB_NAME); !settled)
                throw std::runtime_error(settled.error());
            db::store::release_store(s->root);
        }
        for (School* s : schools) {
            g_json_mb[s->name] = json_mb(*s);
            std::printf("%s school, about %.0f MB of JSON; its files over 1 MB:\n", s->label.c_str(), g_json_mb[s->name]);
            for (auto name : db::collections::STORE_COLLECTIONS) {
                const auto file = db::collections::collection_file(name);
                struct stat st;
                if (::stat((s->app->db_dir() / file).c_str(), &st) == 0 && st.st_size > 1'000'000)
                    std::printf("  %-32s %8.1f MB\n", file.c_str(), static_cast<double>(st.st_size) / 1e6);
            }
        }
        // In order, one school after the other.
        for (School* s : schools) register_benchmarks(*s);
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    print_table(schools, load_at_start);
    return 0;
}
