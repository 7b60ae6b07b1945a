/*
 * Fills one organisation with a whole school's records: classes, students, attendance, fees, till,
 * journal, exams, library and admissions. plant_school runs the steps of one Planter in a fixed
 * order, because later steps read the terms, classes, students and invoices that earlier ones left
 * in it. Small set-up records go through the app's own commands by way of call, while bulk records
 * are built as JSON and written straight to the collection files. Large collections grow as text
 * in CollectionText, period by period, so that several years fit in memory. The random choices
 * come from one generator with a fixed seed, and the dates are counted back from the current day.
 */
#include "support/planted_school.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include "access/offline_user.hpp"
#include "access/rights.hpp"
#include "accounting/service.hpp"
#include "bridge/bridge.hpp"
#include "currencies/convert.hpp"
#include "currencies/service.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/file_io.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "exams/grades.hpp"
#include "fees/fees.hpp"
#include "finance/reporting.hpp"
#include "finance/service.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"
#include "school/common.hpp"
#include "school/school_term.hpp"
#include "school/service.hpp"
#include "store_util/time.hpp"

namespace testing_support {

namespace js = boost::json;

// With 5000 students the sizes fit together: 100000 invoices make 20 a student, 500000 marks make
// 100 a student and 40000 exam results make 8 a student. The steps derive terms, days and exams
// per class from these ratios, so changing one number shifts what the others mean.
SchoolScale SchoolScale::full() {
    SchoolScale s;
    s.students = 5000;
    s.classes = 200;
    s.marks = 500000;
    s.fee_invoices = 100000;
    s.till_transactions = 20000;
    s.payments = 20000;
    s.journal_entries = 50000;
    s.exam_results = 40000;
    s.loans = 20000;
    s.audit_entries = 20000;
    s.admissions = 300;
    s.scholarships = 20;
    return s;
}

// Marks, invoices, till transactions, payments, journal entries, exam results, loans and audit
// entries count per year here, since their steps run once per period or multiply by the years.
// Students, classes, scholarships and admissions stay single totals. A million marks over 5000
// students asks for 200 days a year from each of them.
SchoolScale SchoolScale::history(int years) {
    SchoolScale s = full();
    s.years = years;
    s.marks = 1'000'000;
    return s;
}

// Scales the counts down but leaves the years as they are. history(3).divided(100) gives three
// years with 50 students, 2 classes and 10000 marks a year, which is still 200 days per student.
// The factor must not be 0.
SchoolScale SchoolScale::divided(int factor) const {
    // A count above 0 stays at least 1, so a small school keeps some of each kind of record: 20
    // scholarships divided by 50 give 1, not 0. A count of 0 stays 0 and leaves that part out.
    auto d = [&](int n) { return n > 0 ? std::max(1, n / factor) : 0; };
    SchoolScale s;
    s.years = years;
    s.students = d(students);
    s.classes = d(classes);
    s.marks = d(marks);
    s.fee_invoices = d(fee_invoices);
    s.till_transactions = d(till_transactions);
    s.payments = d(payments);
    s.journal_entries = d(journal_entries);
    s.exam_results = d(exam_results);
    s.loans = d(loans);
    s.audit_entries = d(audit_entries);
    s.admissions = d(admissions);
    s.scholarships = d(scholarships);
    return s;
}

namespace {

constexpr int64_t kDayMs = 86'400'000;
// The position here is the level number used throughout: class i has level i % 3, and kSubjects
// and subject_ids are indexed the same way. Reordering one means reordering the others.
constexpr const char* kLevels[] = {"primary", "high_school", "tertiary"};
constexpr const char* kFirstNames[] = {"Tendai", "Rudo",   "Tatenda", "Chipo",  "Farai",     "Nyasha",  "Tafadzwa",
                                       "Kudzai", "Rutendo", "Tinashe", "Simba",  "Ruvimbo",   "Takudzwa", "Anesu",
                                       "Munashe", "Tanaka", "Vimbai",  "Panashe", "Ropafadzo", "Tawanda", "Shingai"};
constexpr const char* kLastNames[] = {"Moyo",   "Ncube",   "Dube",   "Sibanda", "Nyathi",   "Chikwanha", "Mutasa",
                                      "Marufu", "Gumbo",   "Mlambo", "Chirwa",  "Banda",    "Zhou",      "Mpofu",
                                      "Hove",   "Chari",   "Ndlovu", "Mapfumo", "Makoni",   "Mavhunga"};
constexpr const char* kSubjects[][4] = {{"Mathematics", "English", "Shona", "Environmental Science"},
                                        {"Mathematics", "English Language", "Combined Science", "History"},
                                        {"Calculus", "Business Communication", "Programming", "Accounting"}};
constexpr const char* kColours[] = {"Blue", "Green", "Red", "Gold", "Silver", "Amber", "Jade", "Coral", "Ivory", "Teal"};
constexpr const char* kProgrammes[] = {"Diploma IT",        "Diploma Business", "BSc Computer Science", "BSc Accounting",
                                       "BEd Primary",       "Diploma Nursing",  "BCom Marketing",       "MBA"};
constexpr const char* kExpenseCategories[] = {"Office Supplies", "Utilities",       "Professional Services", "Equipment",
                                              "Rent & Facilities", "Training & Development", "Insurance", "Other"};
constexpr std::string_view kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";

// Days are whole UTC days since the epoch, so day 0 gives "1970-01-01". The result is the date
// part of the same text time_of makes, which keeps dates and timestamps comparable as text.
std::string date_of_day(int64_t day) { return store_util::ms_to_iso(day * kDayMs).substr(0, 10); }
std::string time_of(int64_t day, int64_t seconds) { return store_util::ms_to_iso(day * kDayMs + seconds * 1000); }
// The second % 7 keeps days before the epoch in range: day -5 gives (-1 % 7 + 7) % 7 = 6, a
// Saturday, where a single % would give -1.
int64_t weekday_of(int64_t day) { return ((day + 4) % 7 + 7) % 7; }  // 1970-01-01 was a Thursday; 0 is Sunday
bool is_weekday(int64_t day) { return weekday_of(day) != 0 && weekday_of(day) != 6; }
bool is_saturday(int64_t day) { return weekday_of(day) == 6; }
double cents(double x) { return std::round(x * 100.0) / 100.0; }
school::common::PaymentCurrency paid_in_of(const std::string& code, double rate_to_usd) {
    school::common::PaymentCurrency c;
    c.code = code;
    c.rate_to_usd = rate_to_usd;
    return c;
}

// A large collection as the compact text of its list, built document by document and sealed
// into the collection's file as the store writes a file whole (a temporary file flushed, then
// renamed over), so that no tree of the whole collection is ever held.
class CollectionText {
public:
    // Documents added so far, not bytes. It is also the number stored in the counts of the planted
    // school.
    size_t size() const { return count_; }

    // Puts the separator before the document, so the pieces joined in order form one JSON list
    // that lacks just its closing bracket. A document is kept whole within one piece, which may
    // therefore run past kPiece by the length of its last document.
    void add(const js::value& doc) {
        // The extra 4096 bytes leave room for the document that crosses the limit, so a full piece
        // of ordinary records is not reallocated and copied at its end.
        if (pieces_.empty() || pieces_.back().size() >= kPiece) pieces_.emplace_back().reserve(kPiece + 4096);
        // The first document opens the list with '[' and later ones follow a ','. This depends on
        // count_ and not on the piece, so a new piece in the middle of the list starts with a
        // comma.
        pieces_.back().push_back(count_++ == 0 ? '[' : ',');
        json::append(pieces_.back(), doc);
    }

    // The store must have nothing of the collection waiting in its change log (settle first).
    void write(const std::filesystem::path& dir, std::string_view name) {
        // With nothing added the text becomes "[]", a valid empty list.
        if (pieces_.empty()) pieces_.emplace_back("[");
        pieces_.back().push_back(']');
        // Checking piece by piece is enough because a piece ends at a document's end, so no
        // multi-byte character is split between two of them.
        for (const auto& piece : pieces_)
            if (!text::is_valid_utf8(piece)) throw std::runtime_error(std::string(name) + ": not UTF-8");
        const std::string file = db::collections::collection_file(name);
        // The temporary file lies in the same directory as the final one: rename replaces a file
        // in one step only within a file system.
        const auto temp = dir / db::store::temp_file_name(file);
        // O_EXCL makes the call fail if the name already exists, so an existing file is not
        // written over, and O_NOFOLLOW refuses a symbolic link in its place.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error(std::string(name) + ": " + db::file_io::os_message(errno));
        std::string failure;
        // The mode given to open is reduced by the process's umask; this sets exactly 0600
        // whatever the umask is. From here on the first failure is kept in the text and the later
        // steps are skipped, except the close.
        if (::fchmod(fd, 0600) != 0) failure = db::file_io::os_message(errno);
        // The label is made from the database name and the final file name, not the temporary one,
        // because the file is to be read under its final name after the rename.
        if (failure.empty())
            if (auto sealed = db::crypto::seal_pieces_to_fd(fd, pieces_, std::string(db::store::DB_NAME) + ":" + file); !sealed)
                failure = sealed.error();
        // The data must be on disk before the rename. Otherwise a crash could leave the final name
        // pointing at a file whose content was not written yet.
        if (failure.empty() && ::fsync(fd) != 0) failure = db::file_io::os_message(errno);
        // The descriptor is closed after a failure too, so it does not leak; an error from close
        // counts only when nothing failed before it.
        if (::close(fd) != 0 && failure.empty()) failure = db::file_io::os_message(errno);
        if (failure.empty() && ::rename(temp.c_str(), (dir / file).c_str()) != 0) failure = db::file_io::os_message(errno);
        // Gives back the text's memory at once, on failure too. count_ is not reset, so write
        // belongs after the last add.
        pieces_.clear();
        // Reached with the old collection file still in place, since a failed rename changes
        // nothing; only the temporary file has to go.
        if (!failure.empty()) {
            ::unlink(temp.c_str());
            throw std::runtime_error(std::string(name) + ": " + failure);
        }
        // The rename is an entry in the directory, so the directory is flushed as well to make the
        // new name survive a crash.
        if (auto synced = db::file_io::fsync_dir(dir); !synced) throw std::runtime_error(synced.error());
    }

private:
    // 8 MiB. Growing by pieces avoids one huge string that would be copied each time it outgrows
    // its buffer.
    static constexpr size_t kPiece = size_t{8} << 20;
    std::vector<std::string> pieces_;
    size_t count_ = 0;
};

struct Term {
    std::string id;
    std::string name;
    int64_t start = 0, end = 0;  // days since the epoch, both in the term
};

// Everything the planting steps share.
struct Planter {
    // Holds references to the app, the session and the scale, so these must outlive the planter;
    // plant_school keeps it as a local for the length of one call.
    Planter(AppState& a, SessionState& s, const SchoolScale& sc) : app(a), session(s), scale(sc) {}
    AppState& app;
    SessionState& session;
    const SchoolScale& scale;
    PlantedSchool out;
    // The standard fixes this generator's sequence for a given seed, so the same steps at the same
    // scale draw the same numbers. Adding, removing or reordering a pick changes each random
    // choice after it.
    std::mt19937_64 rng{20260105};
    int64_t today = 0;
    std::vector<Term> terms;  // newest first; terms[0] holds today
    // The stored school settings as read back after the update; exams takes its letter grades from
    // them.
    js::object settings;
    std::string cashier_name;
    // Per student, class by class.
    struct Student {
        std::string id, first, last, number, class_id, class_name, level;
        // Position of the student's class in classes, used to look up its fees.
        size_t klass = 0;
    };
    std::vector<Student> students;
    struct Class {
        std::string id, name, level;
        // Fees per term in the class's own amount. Tuition invoices charge this, not the amount of
        // a fee structure.
        double fees = 0;
    };
    std::vector<Class> classes;
    std::vector<std::vector<size_t>> members;  // the students of each class, as positions in `students`

    // A number from 0 to n - 1; n must be above 0, as a remainder by 0 is undefined. pick(100) <
    // 15 is true in about 15 cases of 100.
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }
    // Moves in steps of a millionth of the range and stops just short of hi: the largest fraction
    // is 0.999999.
    double between(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(rng() % 1'000'000) / 1e6); }

    // Turns both ways a command can fail into an exception: a call that does not resolve, and one
    // that resolves to an envelope whose "success" is false. An answer without a boolean "success"
    // passes as it is. Planting thus stops at the first failed command instead of going on with
    // half a school.
    js::value call(std::string_view name, const js::value& args) {
        auto r = bridge::dispatch(app, session, name, args);
        if (!r.resolved) throw std::runtime_error(std::string(name) + ": " + json::to_string(r.value));
        if (const auto* o = r.value.if_object())
            if (const auto* ok = o->if_contains("success"); ok && ok->is_bool() && !ok->get_bool())
                throw std::runtime_error(std::string(name) + ": " + json::to_string(r.value));
        return r.value;
    }

    void write(std::string_view collection, js::array docs) {
        // Counted before the call below moves the documents away.
        out.counts[std::string(collection)] = docs.size();
        if (auto w = db::store::write_collection(app.db_dir(), db::store::DB_NAME, collection, std::move(docs)); !w)
            throw std::runtime_error(std::string(collection) + ": " + w.error());
    }

    // For collections kept as text. An empty one is skipped entirely: no file is written and no
    // count is entered, unlike the array form, which writes an empty list too.
    void write(std::string_view collection, CollectionText& text) {
        if (text.size() == 0) return;
        out.counts[std::string(collection)] = text.size();
        // What the commands saved so far goes into its files, so the log holds nothing for this one.
        if (auto settled = db::store::settle(app.db_dir(), db::store::DB_NAME); !settled)
            throw std::runtime_error(settled.error());
        // Must follow the settling above: CollectionText replaces the file behind the store's
        // change log, so entries still waiting there would later apply to a list they were not
        // made for.
        text.write(app.db_dir(), collection);
    }

    // Terms do not overlap, so at most one matches. A day in the holidays or outside the planned
    // terms gets the newest term, so callers that must know whether the day is a school day ask
    // in_term.
    const Term& term_of(int64_t day) const {
        for (const auto& t : terms)
            if (t.start <= day && day <= t.end) return t;
        return terms.front();
    }
    // Checks the bounds again because term_of also returns a term for days that lie in none.
    bool in_term(int64_t day) const {
        const auto& t = term_of(day);
        return t.start <= day && day <= t.end;
    }

    // One stretch of the records: the school as it stands (its latest terms), or one school year.
    struct Period {
        std::vector<size_t> billed;      // the terms invoiced, newest first (positions in `terms`)
        std::vector<int64_t> till_days;  // today when it is in the period, then its school days, newest first
        int64_t from = 0, to = 0;        // the days the expenses fall on
        // Positions in terms: finals are held in final_term and mid-term exams in midterm_term,
        // which is the newest term of the period.
        size_t final_term = 0, midterm_term = 0;
    };
    std::vector<Period> periods;  // oldest first

    // Today's school: two years of terms, its records over the latest of them. With years: three
    // terms a year, each year its own period.
    void plan_periods() {
        // Without years of history there is one period. It bills the four newest of the six terms
        // and keeps till days back to the older ones.
        if (scale.years == 0) {
            Period p;
            for (size_t t = 0; t < std::min<size_t>(4, terms.size()); ++t) p.billed.push_back(t);
            p.till_days = {today};
            // 201 entries are today and the 200 school days before it. Today is put in first and
            // unchecked, so the till has a current day even on a weekend or in the holidays.
            for (int64_t day = today - 1; p.till_days.size() < 201 && day > terms.back().start; --day)
                if (is_weekday(day) && in_term(day)) p.till_days.push_back(day);
            // 400 days with both ends counted, today and the 399 before it.
            p.from = today - 399;
            p.to = today;
            // Finals belong to the last finished term and mid-terms to the one that holds today,
            // so both lie in the past.
            p.final_term = 1;
            p.midterm_term = 0;
            periods.push_back(std::move(p));
            return;
        }
        // Counts down from the oldest year, because terms are newest first while periods must be
        // oldest first. The test comes before the decrement, so the unsigned counter stops at 0
        // without wrapping into the loop.
        for (size_t y = static_cast<size_t>(scale.years); y-- > 0;) {
            Period p;
            // Year y, counted back from the present, owns three neighbouring terms. With two
            // years, y = 1 takes terms 3, 4 and 5 and y = 0 takes terms 0, 1 and 2.
            p.billed = {3 * y, 3 * y + 1, 3 * y + 2};
            if (y == 0) p.till_days = {today};
            // The current term ends 19 days from now, so its days are cut at yesterday; today was
            // added separately above. For the older years the term's own end is the smaller of the
            // two.
            for (int64_t day = std::min(today - 1, terms[3 * y].end); day >= terms[3 * y + 2].start; --day)
                if (is_weekday(day) && in_term(day)) p.till_days.push_back(day);
            p.from = terms[3 * y + 2].start;
            // An older year runs to the day before the next year's first term. For y = 1 that is
            // terms[2].start - 1, so the holidays belong to a period too and the periods neither
            // overlap nor leave a gap.
            p.to = y == 0 ? today : terms[3 * y - 1].start - 1;
            p.final_term = 3 * y + 1;
            p.midterm_term = 3 * y;
            periods.push_back(std::move(p));
        }
    }

    // ---- the owner and the set-up records, through the commands ----------------------------

    void register_owner(std::string_view email, std::string_view password) {
        // The qualified name is needed: this method has the same name and would hide the free
        // function that registers the account.
        out.owner = testing_support::register_owner(app, session, email, "Harare Heights Academy", password);
        if (out.owner.id.empty() || out.owner.companyId.empty()) throw std::runtime_error("the owner could not register");
        out.org = out.owner.companyId;
        auto ctx = admin::access::session_org(app, session);
        if (!ctx) throw std::runtime_error(ctx.error());
        // Till transactions carry this display name as their cashier, so it is taken once from the
        // signed-in user's public profile.
        cashier_name = PublicProfile::from_user(ctx->user).displayName;
    }

    // Three terms a year of 90 days with a month between them; the current one began 70 days ago.
    void school_settings() {
        today = store_util::now_ms() / kDayMs;
        out.today = date_of_day(today);
        // 70 days back, today and 19 days ahead make the 90 days of a term with both ends counted.
        int64_t start = today - 70, end = today + 19;
        for (int k = 0; k < (scale.years > 0 ? 3 * scale.years : 6); ++k) {
            // The newest term is Term 3 and the numbers run 3, 2, 1, 3, 2, 1 going back. The year
            // in the name is that of the term's first day.
            const int number = 3 - k % 3;
            const std::string year = date_of_day(start).substr(0, 4);
            terms.push_back(Term{db::ids::make_object_id(), "Term " + std::to_string(number) + " " + year, start, end});
            out.term_ids.push_back(terms.back().id);
            // The order of these two lines matters: the end comes from the newer term's start,
            // then the start from the new end. If today is day 20000, the newest term is 19930 to
            // 20019 and the one before it 19810 to 19899, with the 30 days 19900 to 19929 free
            // between them.
            end = start - 31;
            start = end - 89;
        }
        // The calendar is sent oldest term first, the reverse of terms. The last step of the
        // reverse walk is terms[0], and that one is marked as current. The ids are made here and
        // sent along because invoices, exams and till records refer to them.
        js::array calendar;
        for (auto t = terms.rbegin(); t != terms.rend(); ++t)
            calendar.push_back(js::object{{"_id", t->id}, {"name", t->name}, {"startDate", date_of_day(t->start)},
                                          {"endDate", date_of_day(t->end)}, {"isCurrent", t == terms.rend() - 1}});
        js::object input{{"institutionName", "Harare Heights Academy"},
                         {"address", "14 Jacaranda Avenue, Avondale, Harare"},
                         {"phone", "+263 24 270 1234"},
                         {"email", "office@harareheights.test"},
                         {"currency", "USD"},
                         {"timezone", "Africa/Harare"},
                         {"gradingSystem", "letter"},
                         {"termStructure", "terms"},
                         {"enabledLevels", js::array{"primary", "high_school", "tertiary"}},
                         {"defaultLevel", "primary"},
                         {"academicCalendar", std::move(calendar)}};
        call("school_update_settings_cmd", js::object{{"input", std::move(input)}});
        // Read back instead of keeping the input, so the grades are worked out from the settings
        // in the form the app stored.
        auto stored = school::service::load_school_settings(app, out.org);
        if (!stored) throw std::runtime_error(stored.error());
        settings = std::move(*stored);
        // The currencies and the chart of accounts are seeded on first use, as the pages do it.
        call("currencies_get_all_currencies_cmd", js::object{});
        call("accounting_get_chart_of_accounts_cmd", js::object{{"orgId", out.org}});
    }

    // First index is the level, second the subject's position in kSubjects; exams looks up both
    // with the same pair of numbers.
    std::vector<std::string> subject_ids[3];

    void subjects() {
        for (int level = 0; level < 3; ++level)
            for (const char* name : kSubjects[level]) {
                auto answer = call("academics_create_subject_cmd",
                                   js::object{{"input", js::object{{"name", name}, {"educationLevel", kLevels[level]}}}});
                // The commands run in the order of kSubjects, which is what keeps these ids in
                // step with the names.
                subject_ids[level].emplace_back(answer.at("data").at("_id").as_string());
            }
    }

    // ---- classes and students ----------------------------------------------------------------

    void classes_and_students() {
        // With no classes or no students neither is made. The later steps test the empty lists
        // themselves and leave out what needs a student.
        if (scale.classes <= 0 || scale.students <= 0) return;
        const int n = scale.classes;
        // Classes of 10 to 40 around the mean, where the mean allows it, the rest spread over the first.
        const int base = scale.students / n;
        std::vector<int> sizes(static_cast<size_t>(n), base);
        // Adds -15, -10, -5, 0, 5, 10 and 15 to seven classes in turn. A mean of 16 or more keeps
        // the smallest above 0, and stopping at whole groups of seven keeps the total unchanged.
        // With 200 classes of 25, the first 196 get 10 to 40 students and the last four stay at
        // 25.
        if (base >= 16)
            for (int i = 0; i < n / 7 * 7; ++i) sizes[static_cast<size_t>(i)] += 5 * (i % 7 - 3);
        // The remainder is smaller than n, so the first classes get one more student each and the
        // sizes add up to exactly scale.students.
        for (int i = 0, rest = scale.students - base * n; rest > 0; ++i, --rest) ++sizes[static_cast<size_t>(i % n)];

        js::array class_docs;
        const std::string created = time_of(today - 400, 8 * 3600);
        for (int i = 0; i < n; ++i) {
            // Levels take turns, and k counts the classes within one level. Names and fees below
            // are built from k alone; class 24, for example, is primary with k = 8.
            const int level = i % 3, k = i / 3;
            Class c{db::ids::make_object_id(), "", kLevels[level], 0};
            js::object doc{{"educationLevel", kLevels[level]}};
            if (level == 0) {
                // The grade changes fastest, then the colour: k = 8 gives "Grade 2 Green". Seven
                // grades and ten colours keep the names distinct for 70 primary classes.
                c.name = "Grade " + std::to_string(1 + k % 7) + " " + kColours[k / 7 % 10];
                doc["name"] = c.name;
                doc["gradeLevel"] = "Grade " + std::to_string(1 + k % 7);
                c.fees = 350 + 25 * (k % 7);
            } else if (level == 1) {
                // Six forms, then the next letter: k = 8 gives "Form 3B". Names repeat after 72
                // classes of this level.
                c.name = "Form " + std::to_string(1 + k % 6) + std::string(1, kLetters[k / 6 % 12]);
                doc["name"] = c.name;
                doc["gradeLevel"] = "Form " + std::to_string(1 + k % 6);
                c.fees = 550 + 40 * (k % 6);
            } else {
                const std::string year = "Year " + std::to_string(1 + k / 8 % 3);
                // Programme, then year, then group: k = 30 gives 30 % 8 = 6, 30 / 8 % 3 = 0 and 30
                // / 24 = 1, so "BCom Marketing", Year 1, Group B. The names are distinct for 72
                // classes.
                c.name = std::string(kProgrammes[k % 8]) + " \u2014 " + year + " Group " + std::string(1, "ABC"[k / 24 % 3]);
                doc["name"] = c.name;
                doc["gradeLevel"] = year;
                c.fees = 1100 + 100 * (k % 8);
            }
            doc["room"] = "R" + std::to_string(100 + i);
            // Steps of 5 through 21 first names and of 3 through 20 last names share no factor
            // with those lengths, so the pairs repeat only after 420 classes, and no random number
            // is used up.
            doc["teacherName"] = std::string(kFirstNames[(i * 5) % std::size(kFirstNames)]) + " " +
                                 kLastNames[(i * 3) % std::size(kLastNames)];
            if (level == 2) {
                doc["faculty"] = k % 8 < 4 ? "Science and Technology" : "Commerce and Education";
                doc["program"] = kProgrammes[k % 8];
            }
            doc["_id"] = c.id;
            doc["orgId"] = out.org;
            doc["createdAt"] = created;
            doc["updatedAt"] = created;
            doc["feesPerTerm"] = c.fees;  // set by the class's later edit
            class_docs.push_back(std::move(doc));
            out.class_ids.push_back(c.id);
            classes.push_back(std::move(c));
        }

        js::array student_docs;
        student_docs.reserve(static_cast<size_t>(scale.students));
        // Lists by class number, in the same order as class_ids, so a class's position finds its
        // students in both.
        out.class_students.resize(static_cast<size_t>(n));
        members.resize(static_cast<size_t>(n));
        const std::string year = out.today.substr(2, 2);
        // c is the class, j the place within it and i the running number over the whole school,
        // which makes the student numbers, phones and e-mail addresses.
        for (int c = 0, i = 0; c < n; ++c)
            for (int j = 0; j < sizes[static_cast<size_t>(c)]; ++j, ++i) {
                const auto& klass = classes[static_cast<size_t>(c)];
                // The number counts from 1000 to 9999 and then moves to the next letter: i = 0
                // gives 1000A and i = 9000 gives 1000B after the "ST" and the two-digit year. It
                // stays distinct for 216000 students.
                Student s{db::ids::make_object_id(), kFirstNames[pick(std::size(kFirstNames))],
                          kLastNames[pick(std::size(kLastNames))],
                          "ST" + year + std::to_string(1000 + i % 9000) + kLetters[static_cast<size_t>(i / 9000 % 24)],
                          klass.id, klass.name, klass.level, static_cast<size_t>(c)};
                // With years of history the school's students were all there before it began.
                const int64_t enrolled = (scale.years > 0 ? terms.back().start : today) - 30 - pick(700);
                const std::string at = time_of(enrolled, 9 * 3600 + pick(8 * 3600));
                // The last term follows the grade in primary classes: Grade 1 pupils are born in
                // 2013, Grade 2 in 2012 and so on to 2007 for Grade 7. Month and day are built as
                // 01 to 09 and 10 to 19, so the date is valid in any month.
                const int birth_year = 2020 - (klass.level == "primary" ? 7 : klass.level == "high_school" ? 14 : 20) -
                                       (c / 3) % 7;
                const std::string guardian = std::string(kFirstNames[pick(std::size(kFirstNames))]) + " " + s.last;
                student_docs.push_back(js::object{
                    {"_id", s.id},
                    {"orgId", out.org},
                    {"educationLevel", s.level},
                    {"studentNumber", s.number},
                    {"firstName", s.first},
                    {"lastName", s.last},
                    {"classId", s.class_id},
                    {"className", s.class_name},
                    {"guardianName", guardian},
                    {"guardianPhone", "+263 77 " + std::to_string(100 + i % 900) + " " + std::to_string(1000 + i % 9000)},
                    {"guardianEmail", "guardian" + std::to_string(i) + "@family.test"},
                    {"dateOfBirth", std::to_string(birth_year) + "-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)},
                    {"gender", i % 2 ? "female" : "male"},
                    {"status", i % 20 == 19 ? "inactive" : "active"},
                    {"createdAt", at},
                    {"updatedAt", at}});
                out.student_ids.push_back(s.id);
                out.class_students[static_cast<size_t>(c)].push_back(s.id);
                // Must come before the student is added below: the list's current length is the
                // position the student is about to take.
                members[static_cast<size_t>(c)].push_back(students.size());
                students.push_back(std::move(s));
            }
        write("school_classes", std::move(class_docs));
        write("school_students", std::move(student_docs));
    }

    // ---- fee structures and scholarships, through the commands -------------------------------

    void structures_and_scholarships() {
        // Scholarships need a student to belong to, and the remainder by the number of students
        // below must not divide by 0.
        if (students.empty()) return;
        struct Structure {
            const char* name;
            const char* type;
            double amount;
            const char* level;
        };
        constexpr Structure kStructures[] = {{"Primary tuition", "tuition", 450, "primary"},
                                             {"Secondary tuition", "tuition", 650, "high_school"},
                                             {"Tertiary tuition", "tuition", 1500, "tertiary"},
                                             {"Registration", "registration", 50, "primary"},
                                             {"Examination fee", "examination", 40, "high_school"},
                                             {"Library levy", "library", 15, "primary"},
                                             {"Transport (termly)", "transport", 120, "primary"}};
        for (const auto& s : kStructures)
            call("fees_create_structure_cmd",
                 js::object{{"input", js::object{{"name", s.name}, {"feeType", s.type}, {"amount", s.amount},
                                                 {"educationLevel", s.level}, {"frequency", "termly"}}}});
        for (int i = 0; i < scale.scholarships; ++i) {
            // Steps of 97 spread the scholarships over the classes: with 5000 students the first
            // ones go to students 0, 97 and 194.
            const auto& s = students[static_cast<size_t>(i * 97) % students.size()];
            js::object input{{"studentId", s.id}, {"name", i % 2 ? "Academic merit" : "Bursary"},
                             {"sponsor", i % 3 ? "Harare Heights Trust" : "Old Pupils Association"},
                             {"status", "active"}, {"educationLevel", s.level}};
            // A scholarship carries either a percentage or a fixed amount, taking turns by number,
            // so both kinds are present from two scholarships on.
            if (i % 2) input["percent"] = 50;
            else input["amount"] = 200;
            call("fees_create_scholarship_cmd", js::object{{"input", std::move(input)}});
        }
    }

    // ---- attendance ------------------------------------------------------------------------

    void attendance() {
        // Today is left out of the registers in both branches, so the newest marks are those of
        // the last school day before it.
        if (scale.years == 0) {
            // The school days before today, newest first.
            std::vector<int64_t> days(periods.front().till_days.begin() + 1, periods.front().till_days.end());
            for (int64_t day : days) out.school_days.push_back(date_of_day(day));
            if (scale.marks > 0 && !classes.empty() && !days.empty()) registers(days, scale.marks);
        } else if (scale.marks > 0 && !classes.empty() && !students.empty()) {
            for (const auto& p : periods) {
                // Every student on as many days as the year's marks need: its school days before
                // today, then its Saturdays where five days a week fall short (three terms hold
                // about 193 weekdays, the year that holds today fewer).
                std::vector<int64_t> days(p.till_days);
                std::erase(days, today);
                // Rounds up, so the days are enough when the marks do not divide evenly: 1000
                // marks for 300 students need 4 days, not 3.
                const size_t wanted = static_cast<size_t>((scale.marks + students.size() - 1) / students.size());
                for (int64_t day = std::min(p.to, today - 1); days.size() < wanted && day >= p.from; --day)
                    if (is_saturday(day) && in_term(day)) days.push_back(day);
                if (days.empty()) continue;
                // The Saturdays were added at the end, so the list is sorted again into the
                // newest-first order that registers expects.
                std::sort(days.begin(), days.end(), std::greater<>());
                registers(days, scale.marks);
                std::vector<std::string> dates;
                for (int64_t day : days) dates.push_back(date_of_day(day));
                // Periods come oldest first and each list is newest first, so putting a later year
                // in front keeps the whole list newest first.
                out.school_days.insert(out.school_days.begin(), dates.begin(), dates.end());
            }
        }
        write("school_attendance", marks);
    }

    // Collects the marks of all periods, since the file is written whole, once, at the end of
    // attendance.
    CollectionText marks;

    // Whole class registers on `days` (newest first), `count` marks, appended oldest day first.
    void registers(const std::vector<int64_t>& days, int64_t count) {
        // Each class keeps a register every other day; more marks than that fill the other days.
        struct Register {
            size_t day, klass;  // index into days and classes
        };
        // First the registers where class and day number add up to an even number, then the odd
        // ones, newest day first in both passes. With two classes and three days the first pass
        // gives day 0 class 0, day 1 class 1 and day 2 class 0.
        std::vector<Register> order;
        for (int parity = 0; parity < 2; ++parity)
            for (size_t d = 0; d < days.size(); ++d)
                for (size_t c = 0; c < classes.size(); ++c)
                    if ((c + d + static_cast<size_t>(parity)) % 2 == 0) order.push_back({d, c});
        std::vector<Register> taken;
        // Whole registers are taken until the count is met, so this ends at 0 or below. If the
        // days run out first it stays above 0 and fewer marks are written.
        int64_t left = count;
        for (const auto& r : order) {
            if (left <= 0) break;
            taken.push_back(r);
            left -= static_cast<int64_t>(out.class_students[r.klass].size());
        }
        // Stored as the registers were saved: oldest day first, the first one cut to the count.
        std::sort(taken.begin(), taken.end(), [&](const Register& a, const Register& b) {
            return a.day != b.day ? days[a.day] < days[b.day] : a.klass < b.klass;
        });
        constexpr const char* kStatuses[] = {"absent", "late", "excused"};
        // With 100 marks wanted and classes of 30, four registers hold 120, left ends at -20 and
        // the first 20 students of the oldest register get no mark. Should that register be
        // smaller than the surplus, the next one gives up the rest. A negative value, when the
        // days ran out, skips nobody.
        int64_t skip = -left;  // marks the first register gives up to meet the count
        for (const auto& r : taken) {
            const auto date = date_of_day(days[r.day]);
            const std::string at = date + "T07:" + std::to_string(30 + static_cast<int>(r.klass % 30)) + ":00.000Z";
            for (const auto& sid : out.class_students[r.klass]) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
                // 0 to 84 is present. The fifteen values from 85 to 99 divide evenly by 3, so
                // absent, late and excused get about 5 of 100 each.
                const int roll = pick(100);
                marks.add(js::object{{"_id", db::ids::make_object_id()},
                                     {"orgId", out.org},
                                     {"studentId", sid},
                                     {"date", date},
                                     {"status", roll < 85 ? "present" : kStatuses[roll % 3]},
                                     {"method", "manual"},
                                     {"recordedBy", out.owner.id},
                                     {"createdAt", at},
                                     {"classId", classes[r.klass].id}});
            }
        }
    }

    // ---- fee invoices and the till ------------------------------------------------------------

    js::array invoices;
    // Lets allocate and the fee balance find a student's invoices without a walk through the whole
    // list. It holds positions in invoices, so both must be cleared together.
    std::unordered_map<std::string, std::vector<size_t>> invoices_of;  // student id -> positions

    // Makes one period's invoices, unpaid, and replaces those of the period before. till_and_money
    // then pays into them, and invoices_to_text must store them before the next call here drops
    // them.
    void fee_invoices(const Period& period) {
        invoices.clear();
        invoices_of.clear();
        if (scale.fee_invoices <= 0 || students.empty()) return;
        struct Fee {
            const char* type;
            const char* label;
            double amount;  // 0: the class's fees per term
        };
        constexpr Fee kFees[] = {{"tuition", "Tuition", 0},          {"examination", "Examination fee", 40},
                                 {"library", "Library levy", 15},     {"transport", "Transport", 120},
                                 {"registration", "Registration", 50}, {"misc", "Sports and activities", 25},
                                 {"hostel", "Boarding", 380}};
        struct Slot {
            size_t term;
            const Fee* fee;
        };
        // Tuition of the period's terms first, then the other fees of each term.
        std::vector<Slot> slots;
        // The fee is the outer loop, so if the count runs out it is the last fees that are
        // missing. 100000 invoices for 5000 students fill 20 slots: with four billed terms that is
        // the first five fees in full, with three terms all 21 slots but boarding in the oldest
        // term.
        for (const auto& fee : kFees)
            for (size_t t : period.billed) slots.push_back({t, &fee});
        invoices.reserve(static_cast<size_t>(scale.fee_invoices));
        for (const auto& slot : slots) {
            const auto& term = terms[slot.term];
            for (size_t i = 0; i < students.size() && invoices.size() < static_cast<size_t>(scale.fee_invoices); ++i) {
                const auto& s = students[i];
                // Tuition has amount 0 in the table and takes the fees of the student's class
                // instead.
                const double amount = slot.fee->amount > 0 ? slot.fee->amount : classes[s.klass].fees;
                std::string id = db::ids::make_object_id();
                std::string number = "FEE-" + id.substr(0, 8);
                for (auto& ch : number) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                const std::string at = time_of(term.start, 8 * 3600 + static_cast<int64_t>(i % 3600));
                // The status depends on the student's position alone, so students 13, 110, 207 and
                // so on have all their invoices cancelled, about one in a hundred. allocate passes
                // over those and invoices_to_text leaves them as they are.
                js::object doc{{"_id", id},
                               {"orgId", out.org},
                               {"studentId", s.id},
                               {"feeType", slot.fee->type},
                               {"amount", amount},
                               {"paidAmount", 0.0},
                               {"status", i % 97 == 13 ? "cancelled" : "pending"},
                               {"invoiceNumber", number},
                               {"recordedBy", out.owner.id},
                               {"createdAt", at},
                               {"updatedAt", at},
                               {"studentFirstName", s.first},
                               {"studentLastName", s.last},
                               {"studentNumber", s.number},
                               {"classId", s.class_id},
                               {"className", s.class_name},
                               {"dueDate", date_of_day(term.start + 30)},
                               {"termLabel", term.name},
                               {"description", std::string(slot.fee->label) + " \u2014 " + term.name},
                               {"educationLevel", s.level},
                               {"termId", term.id}};
                // Taken before the push, when the length is the position the invoice will get.
                invoices_of[s.id].push_back(invoices.size());
                invoices.push_back(std::move(doc));
            }
        }
    }

    // These gather the records of all periods and are written once by write_money. The period's
    // arrays are freed after each round, so one year's trees are held at a time.
    CollectionText till_text, journal_text, payments_text, audit_text, expenses_text, invoices_text;
    // Kept across periods so that references such as POP-1000 and BT-50000 and the expense numbers
    // go on counting and do not start again each year.
    int receipt = 1000, bank_transfers = 0, expense_count = 0;

    // Completes a draft from the accounting service into the stored form of a posted entry. The
    // same time serves as entry date, posting time and creation time, and the amounts are taken as
    // being in the currency of books already, so callers convert first.
    js::object journal_entry(accounting::service::EntryDraft d, const std::string& at, const currencies::Converter& books) {
        js::object e{{"orgId", out.org}, {"date", at}, {"memo", std::move(d.memo)}, {"sourceType", std::move(d.source_type)}};
        if (d.source_id) e["sourceId"] = std::move(*d.source_id);
        e["sourceRef"] = d.source_ref;
        e["lines"] = std::move(d.lines);
        e["status"] = "posted";
        e["postedAt"] = at;
        e["currency"] = books.code();
        e["exchangeRateToUsd"] = books.usd_per_unit();
        e["_id"] = db::ids::make_object_id();
        e["createdAt"] = at;
        return e;
    }

    // The student's share of one school payment over the open invoices of the term, oldest due first.
    void allocate(const js::object& payment, const std::string& student, double amount, const std::string& tx_id,
                  const std::string& term_id, const std::string& at) {
        auto found = invoices_of.find(student);
        if (found == invoices_of.end()) return;
        // Open means not paid, not cancelled, accepted by payment_pays_invoice and of the same
        // term as the payment; money is not carried to another term.
        std::vector<size_t> open;
        for (size_t at_index : found->second) {
            const auto& inv = invoices[at_index].get_object();
            const auto status = school::common::text_of(inv, "status");
            if (status != "pending" && status != "partial" && status != "overdue") continue;
            if (!school::school_term::payment_pays_invoice(payment, inv)) continue;
            if (school::common::text_of(inv, "termId") != term_id) continue;
            open.push_back(at_index);
        }
        // Invoices of one term share a due date, so the stable sort decides: they keep the order
        // fee_invoices made them in, tuition first. A Grade 1 pupil with 350 of tuition who pays
        // 300 and then 100 clears the tuition with 50 of the second payment, and the other 50 goes
        // on to the next open fees.
        std::stable_sort(open.begin(), open.end(), [&](size_t a, size_t b) {
            return invoices[a].at("dueDate").as_string() < invoices[b].at("dueDate").as_string();
        });
        double remaining = amount;
        for (size_t i : open) {
            // Amounts are floating-point numbers, so a remainder within the tolerance counts as
            // nothing left. Money still left after the last open invoice is not noted on any
            // invoice.
            if (remaining <= school::fees::kPaidTolerance) break;
            auto& inv = invoices[i].as_object();
            const double already = inv.at("paidAmount").to_number<double>();
            const double due = inv.at("amount").to_number<double>() - already;
            if (due <= school::fees::kPaidTolerance) continue;
            const double share = std::min(remaining, due);
            inv["paidAmount"] = already + share;
            // Worked out from the new paid amount; passing the old one would leave a settled
            // invoice open for the next payment.
            inv["status"] = school::fees::recompute_invoice_status(school::common::opt_text_of(inv, "dueDate"),
                                                                  inv.at("amount").to_number<double>(), already + share);
            inv["updatedAt"] = at;
            js::array trail;
            // Earlier payments are kept and this one is added, so an invoice paid in parts lists
            // them in the order they came.
            if (const auto* old = inv.if_contains("paymentIds")) trail = old->as_array();
            trail.emplace_back(tx_id);
            inv["paymentIds"] = std::move(trail);
            inv["lastPaymentId"] = tx_id;
            remaining -= share;
        }
    }

    // Makes one period's till transactions in time order and derives from each one its journal
    // entry, payment, invoice shares and audit entry. Bank payments and expenses then fill the
    // payments and the journal up to the wanted counts. Needs the period's invoices from
    // fee_invoices, which it changes.
    void till_and_money(const Period& period) {
        if (scale.till_transactions <= 0 || period.till_days.empty()) return;
        const auto rates = currencies::service::get_usd_rates_map(app);
        const auto school_currency = school::common::load_school_currency(app, out.org);
        const auto books = currencies::load_org_currency(app, out.org);
        // The till's days: the school days and today.
        const auto& days = period.till_days;
        js::array till, journal, payments, audit;

        struct Draft {
            std::string at;
            int64_t day;
            int kind;  // 0 school fee, 1 transport/uniform, 2 general sale, 3 refund
            size_t student;
        };
        std::vector<Draft> drafts;
        const int n = scale.till_transactions;
        for (int i = 0; i < n; ++i) {
            const int64_t day = days[static_cast<size_t>(pick(static_cast<int>(days.size())))];
            // Of each twenty transactions fourteen are school fees, two transport or uniform,
            // three general sales and one a refund. The tests run from the highest remainder down,
            // so their order matters.
            int kind = i % 20 == 19 ? 3 : (i % 20 >= 16 ? 2 : (i % 20 >= 14 ? 1 : 0));
            // Without students the school payments become general sales; refunds are not tied to a
            // student and stay.
            if (students.empty() && kind < 2) kind = 2;
            drafts.push_back({time_of(day, 7 * 3600 + 1800 + pick(9 * 3600)), day, kind,
                              students.empty() ? 0 : static_cast<size_t>(pick(static_cast<int>(students.size())))});
        }
        // The times are ISO texts of one form, so text order is time order. The loop below needs
        // it: each fee balance is worked out from the payments before it.
        std::sort(drafts.begin(), drafts.end(), [](const Draft& a, const Draft& b) { return a.at < b.at; });

        till.reserve(static_cast<size_t>(n));
        std::unordered_map<std::string, std::vector<size_t>> till_of;  // student id -> positions
        // A negative count becomes 0 here; cast directly to size_t it would be a huge number and
        // the filling loops would hardly end.
        const size_t mirrors_wanted = static_cast<size_t>(std::max(0, scale.payments));
        const size_t journal_wanted = static_cast<size_t>(std::max(0, scale.journal_entries));
        const size_t audit_wanted = static_cast<size_t>(std::max(0, scale.audit_entries));
        for (const auto& d : drafts) {
            const bool zar = pick(100) < 15;
            const std::string currency = zar ? "ZAR" : "USD";
            const double factor = finance::service::currency_to_usd_factor(rates, currency);
            // The factor is the worth of one unit in US dollars, so its inverse is the units per
            // dollar. At a factor of 0.05 a fee of 100 dollars is taken as 2000 rand.
            const double per_usd = zar ? 1.0 / factor : 1.0;
            const bool school = d.kind <= 1;
            // Null for general sales and refunds, so each use below is guarded by school or by s
            // itself.
            const Student* s = school ? &students[d.student] : nullptr;
            struct Type {
                const char *id, *name;
            };
            constexpr Type kSchoolTypes[] = {{"tuition-fees", "Tuition Fees"}, {"transport", "Transport"}, {"uniform-fee", "Uniform Fee"}};
            constexpr Type kGeneralTypes[] = {{"general-sale", "General Sale"}, {"supplies", "Supplies"},
                                              {"services", "Services"}, {"misc", "Miscellaneous"}};
            const Type type = d.kind == 0 ? kSchoolTypes[0] : d.kind == 1 ? kSchoolTypes[1 + pick(2)] : kGeneralTypes[pick(4)];
            const bool bank = pick(10) < 3;
            // School fees run from 40 to 330 dollars in tens, transport and uniform from 20 to 115
            // in fives, general sales and refunds from 2 to 61.
            const double usd = d.kind == 0 ? 40 + 10 * pick(30) : d.kind == 1 ? 20 + 5 * pick(20) : 2 + pick(60);
            const double amount = cents(usd * per_usd);
            // The reference number moves on only for bank payments, so cash sales leave no gaps in
            // it.
            js::object tx{{"orgId", out.org},
                          {"type", d.kind == 3 ? "refund" : "sale"},
                          {"amount", amount},
                          {"description", school ? "School fee \u00b7 " + s->first + " " + s->last
                                                 : std::string(type.name) + " \u00b7 " + (bank ? "Bank" : "Cash")},
                          {"reference", bank ? "POP-" + std::to_string(receipt++) : ""},
                          {"accountCategoryId", bank ? "bank" : "cash"},
                          {"accountCategory", bank ? "Bank" : "Cash"},
                          {"paymentMethod", bank ? "bank_transfer" : "cash"},
                          {"paymentTypeId", type.id},
                          {"paymentType", type.name},
                          {"currency", currency}};
            if (school) {
                tx["isSchoolPayment"] = true;
                tx["studentId"] = s->id;
                tx["studentNumber"] = s->number;
                tx["studentName"] = s->first + " " + s->last;
                tx["className"] = s->class_name;
            }
            tx["cashierName"] = cashier_name;
            tx["cashierId"] = out.owner.id;
            tx["createdAt"] = d.at;
            tx["exchangeRateToUsd"] = factor;
            tx["rateAsOf"] = d.at;
            const std::string id = db::ids::make_object_id();
            if (school) {
                // The fee position stamped on the payment, from the student's invoices as they stand.
                const auto& term = term_of(d.day);
                // The term ends with the last millisecond of its last day, so a payment made on
                // that day still falls in it.
                school::school_term::SchoolTerm st{term.id, term.name, term.name, term.start * kDayMs,
                                                   term.end * kDayMs + kDayMs - 1};
                const auto paid_in = paid_in_of(currency, factor);
                // Transport and uniform payments count as 0 towards the term's fees, though they
                // are stamped with the balance as well.
                const double counted = d.kind == 0 ? school_currency.convert(amount, paid_in) : 0.0;
                school::school_term::BalanceLabels labels{s->class_name, s->first + " " + s->last, s->number};
                std::vector<const js::object*> own_invoices, own_txs;
                if (auto f = invoices_of.find(s->id); f != invoices_of.end())
                    for (size_t k : f->second) own_invoices.push_back(&invoices[k].get_object());
                auto balance = school::school_term::balance_from_invoices(own_invoices, s->id, st, counted, labels);
                // When the invoices give no balance, it is worked out from the student's earlier
                // till payments and the class's fees. The current payment is not in till_of yet
                // and goes in as counted, so it is not counted twice.
                if (!balance) {
                    for (size_t k : till_of[s->id]) own_txs.push_back(&till[k].get_object());
                    balance = school::school_term::compute_term_fee_balance(own_txs, s->id, st, classes[s->klass].fees,
                                                                            counted, std::nullopt,
                                                                            labels, school_currency);
                }
                tx["schoolTermId"] = balance->termId;
                tx["schoolTermLabel"] = balance->termLabel;
                tx["termFeesTotal"] = balance->feesPerTerm;
                tx["termFeesPaid"] = balance->paidThisTerm;
                tx["termFeesRemaining"] = balance->remainingBalance;
            }
            tx["_id"] = id;
            // The reference stays valid for the rest of this round because nothing more is added
            // to till before the next transaction.
            const auto& stored = till.emplace_back(std::move(tx)).get_object();
            if (s) till_of[s->id].push_back(till.size() - 1);

            // What follows a till transaction: its journal entry, payment mirror, invoice shares, audit entry.
            const std::string_view type_text = stored.at("type").as_string();
            const std::string description(stored.at("description").as_string());
            if (journal.size() < journal_wanted)
                if (auto draft = accounting::service::cashier_entry(
                        id, type_text, books.convert(amount, currencies::doc_currency_of(stored)), description,
                        bank ? "bank_transfer" : "cash"))
                    journal.push_back(journal_entry(std::move(*draft), d.at, books));
            // Refunds get no payment record. The double test is for the two levels of the result:
            // the call may fail, and a successful one may still hold no payment.
            if (type_text == "sale" && payments.size() < mirrors_wanted)
                if (auto mirror = finance::service::cashier_payment_of(stored, books); mirror && *mirror) {
                    auto p = std::move(**mirror);
                    p["_id"] = db::ids::make_object_id();
                    p["orgId"] = out.org;
                    payments.push_back(std::move(p));
                }
            // Comes after the balance was stamped, which saw the invoices without this payment;
            // paying first would count the amount twice. The share goes to the term stamped above,
            // in the school's currency.
            if (school && type_text == "sale")
                allocate(stored, s->id, school_currency.convert(amount, paid_in_of(currency, factor)), id,
                         std::string(stored.at("schoolTermId").as_string()), d.at);
            if (audit.size() < audit_wanted) {
                js::object after{{"type", stored.at("type")}, {"amount", amount}, {"description", description}};
                // Keys a transaction lacks are written as null, so a general sale has
                // "studentName": null and the audit entries share one shape.
                for (auto key : {"paymentType", "accountCategory", "studentName", "isSchoolPayment"}) {
                    const auto* v = stored.if_contains(key);
                    after[key] = v ? *v : js::value(nullptr);
                }
                audit.push_back(js::object{{"action", "cashier.create"},
                                           {"resource", "cashier_transaction:" + id},
                                           {"actorId", out.owner.id},
                                           {"module", "cashier"},
                                           {"after", std::move(after)},
                                           {"orgId", out.org},
                                           {"timestamp", d.at},
                                           {"_id", db::ids::make_object_id()},
                                           {"createdAt", d.at}});
            }
        }

        // Payments taken by bank on the finance page, each posted to the journal.
        while (payments.size() < mirrors_wanted) {
            // Of 20000 transactions 1000 are refunds, so at most 19000 payments come from the till
            // and at least 1000 of the 20000 wanted are made here.
            const int i = bank_transfers++;
            const int64_t day = days[static_cast<size_t>(pick(static_cast<int>(days.size())))];
            const std::string at = time_of(day, 10 * 3600 + pick(6 * 3600));
            const std::string id = db::ids::make_object_id();
            const double amount = 200 + 50 * pick(40);
            payments.push_back(js::object{{"orgId", out.org}, {"amount", amount}, {"method", "bank_transfer"},
                                          {"status", "completed"}, {"transactionId", "BT-" + std::to_string(50000 + i)},
                                          {"notes", i % 2 ? "Development levy transfer" : "Donation"},
                                          {"createdAt", at}, {"_id", id}});
            if (journal.size() < journal_wanted)
                journal.push_back(journal_entry(accounting::service::payment_entry(id, amount, "bank_transfer"), at, books));
        }
        // The school's running costs, approved, for the rest of the journal.
        js::array expenses;
        // Fills the journal to its count. If each of the 20000 transactions gave an entry and each
        // sale a payment, 21000 entries exist by now and 29000 expenses make up the 50000.
        while (journal.size() < journal_wanted) {
            const int i = expense_count++;
            // The + 1 brings the first day of the period into reach: pick then gives 0 up to the
            // full distance, so both ends can be drawn.
            const int64_t day = period.to - pick(static_cast<int>(period.to - period.from + 1));
            const std::string at = time_of(day, 11 * 3600 + pick(5 * 3600));
            const std::string id = db::ids::make_object_id();
            const char* category = kExpenseCategories[pick(std::size(kExpenseCategories))];
            const double amount = cents(between(15, 1800));
            expenses.push_back(js::object{{"orgId", out.org}, {"category", category},
                                          {"description", std::string(category) + " #" + std::to_string(i + 1)},
                                          {"amount", amount}, {"date", date_of_day(day) + "T00:00:00.000Z"},
                                          {"status", "approved"}, {"createdAt", at}, {"_id", id}, {"updatedAt", at}});
            journal.push_back(journal_entry(accounting::service::expense_entry(id, amount, category), at, books));
        }
        // Till entries, bank payments and expenses were added one after another and must be merged
        // by time. Periods come oldest first and do not overlap, so sorting each one alone is
        // enough for the joined journal; entries of the same moment keep their order.
        std::stable_sort(journal.begin(), journal.end(), [](const js::value& a, const js::value& b) {
            return a.at("createdAt").as_string() < b.at("createdAt").as_string();
        });

        auto keep = [](CollectionText& text, const js::array& docs) {
            for (const auto& doc : docs) text.add(doc);
        };
        keep(till_text, till);
        keep(payments_text, payments);
        keep(journal_text, journal);
        keep(expenses_text, expenses);
        keep(audit_text, audit);
    }

    // Runs once, after the last period, because each write replaces the collection's whole file.
    void write_money() {
        write("cashier_transactions", till_text);
        write("payments", payments_text);
        write("journal_entries", journal_text);
        write("expenses", expenses_text);
        write("audit_logs", audit_text);
        write("school_fee_invoices", invoices_text);
    }

    void invoices_to_text() {
        // What an edit of each unpaid invoice would store today: overdue once the due date has passed.
        for (auto& v : invoices) {
            auto& inv = v.as_object();
            // Recomputing would turn a cancelled invoice back into an open or overdue one.
            if (inv.at("status") == "cancelled") continue;
            inv["status"] = school::fees::recompute_invoice_status(school::common::opt_text_of(inv, "dueDate"),
                                                                  inv.at("amount").to_number<double>(),
                                                                  inv.at("paidAmount").to_number<double>());
        }
        for (const auto& inv : invoices) invoices_text.add(inv);
        // The text now holds the records, and the positions in invoices_of mean nothing without
        // the list, so both are emptied together.
        invoices.clear();
        invoices_of.clear();
    }

    // ---- exams, the library, admissions -----------------------------------------------------------

    void exams() {
        // Finals and mid-terms are held in two different terms, so at least two must exist.
        if (scale.exam_results <= 0 || classes.empty() || terms.size() < 2) return;
        js::array exam_docs;
        CollectionText results;
        for (const auto& p : periods) exams(p, exam_docs, results);
        write("school_exams", std::move(exam_docs));
        write("school_exam_results", results);
    }

    // Mid-term exams in one term and finals in the one before, a result per student of each.
    void exams(const Period& period, js::array& exam_docs, CollectionText& all_results) {
        const size_t wanted = static_cast<size_t>(scale.exam_results);
        size_t count = 0;
        // 40000 results for 5000 students give 8 exams per class: the first four are finals and
        // the last four mid-terms. With a single exam per class, half of it rounds to 0 and that
        // exam is a mid-term.
        const int per_class = std::max(1, scale.exam_results / std::max(1, static_cast<int>(students.size())));
        for (int k = 0; k < per_class && count < wanted; ++k)
            for (size_t c = 0; c < classes.size() && count < wanted; ++c) {
                const auto& klass = classes[c];
                const int level = static_cast<int>(c % 3);
                const auto& term = terms[k < per_class / 2 ? period.final_term : period.midterm_term];
                // Both sides refer to elements of terms, so comparing addresses tells whether the
                // finals' term was chosen.
                const bool final_exam = &term == &terms[period.final_term];
                // Finals are ten days before the term's end and mid-terms 40 days after its start.
                // The current term began 70 days ago, so its mid-terms were 30 days ago and have
                // results.
                const int64_t day = final_exam ? term.end - 10 : term.start + 40;
                // Goes round the four subjects of the level, so with eight exams a class has one
                // final and one mid-term in each.
                const size_t subject = static_cast<size_t>(k) % 4;
                const std::string title = std::string(kSubjects[level][subject]) + (final_exam ? " final" : " mid-term") +
                                          " \u2014 " + term.name;
                const std::string id = db::ids::make_object_id();
                const std::string at = time_of(term.start + 5, 9 * 3600);
                exam_docs.push_back(js::object{{"_id", id},
                                               {"orgId", out.org},
                                               {"title", title},
                                               {"kind", final_exam ? "final" : "midterm"},
                                               {"status", day < today ? "published" : "scheduled"},
                                               {"examDate", date_of_day(day)},
                                               {"maxScore", 100.0},
                                               {"recordedBy", out.owner.id},
                                               {"createdAt", at},
                                               {"updatedAt", at},
                                               {"termId", term.id},
                                               {"termLabel", term.name},
                                               {"classId", klass.id},
                                               {"className", klass.name},
                                               {"subjectId", subject_ids[level][subject]},
                                               {"subjectName", kSubjects[level][subject]},
                                               {"educationLevel", klass.level}});
                // An exam that has not been held yet is stored as scheduled and gets no results.
                if (day >= today) continue;
                const std::string marked = time_of(day + 3, 14 * 3600);
                for (size_t member : members[c]) {
                    // Stops in the middle of a class if need be, so the number of results does not
                    // pass the wanted count.
                    if (count >= wanted) break;
                    ++count;
                    const auto& s = students[member];
                    const auto& sid = s.id;
                    // From 35 to 100 in whole points, so it stays within the maximum score of 100.
                    const double score = 35 + pick(66);
                    all_results.add(js::object{{"_id", db::ids::make_object_id()},
                                                 {"orgId", out.org},
                                                 {"examId", id},
                                                 {"examTitle", title},
                                                 {"studentId", sid},
                                                 {"studentFirstName", s.first},
                                                 {"studentLastName", s.last},
                                                 {"studentNumber", s.number},
                                                 {"score", score},
                                                 {"maxScore", 100.0},
                                                 {"grade", school::grades::grade_for_score(&settings, score, 100.0)},
                                                 {"recordedBy", out.owner.id},
                                                 {"createdAt", marked},
                                                 {"updatedAt", marked},
                                                 {"classId", klass.id}});
                }
            }
    }

    void library() {
        if (scale.loans <= 0 || students.empty()) return;
        constexpr const char* kCategories[] = {"Fiction", "Science", "Mathematics", "History", "Reference", "Languages"};
        // One title for ten loans, and at least one, because the loans below take a remainder by
        // this number.
        const size_t n_books = static_cast<size_t>(std::max(1, scale.loans / 10));
        struct Book {
            std::string id, title;
            // Copies out on loan now. It must not pass copies, or the available number stored for
            // the book would fall below 0.
            int64_t copies, out = 0;
        };
        std::vector<Book> books;
        for (size_t i = 0; i < n_books; ++i)
            books.push_back({db::ids::make_object_id(),
                             std::string(kCategories[i % 6]) + " reader " + std::to_string(i + 1), 3 + static_cast<int64_t>(i % 5)});
        // A year's loans over the 300 days before today, or each year's over the years of history.
        CollectionText loans;
        const int total = scale.loans * std::max(1, scale.years);
        const int64_t span = scale.years > 0 ? today - 1 - terms.back().start : 300;
        // A tenth of one year's loans, whatever the number of years: books still out belong to the
        // latest weeks and not to a tenth of the whole history.
        const int active_from = total - std::max(1, scale.loans / 10);  // the latest tenth is still out
        for (int i = 0; i < total; ++i) {
            auto& book = books[static_cast<size_t>(i) % n_books];
            const auto& s = students[static_cast<size_t>(pick(static_cast<int>(students.size())))];
            // Spreads the loans evenly and in order up to yesterday. With 20000 loans over 300
            // days the first is lent 300 days ago (1 + 19999 * 300 / 20000, rounded down) and the
            // last one yesterday.
            const int64_t lent = today - 1 - static_cast<int64_t>(total - 1 - i) * span / total;
            // A late loan of a book with no copy left is stored as returned instead, which keeps
            // the stock from going negative.
            const bool out_now = i >= active_from && book.out < book.copies;
            const std::string at = time_of(lent, 10 * 3600 + i % 3600);
            js::object loan{{"_id", db::ids::make_object_id()},
                            {"orgId", out.org},
                            {"bookId", book.id},
                            {"bookTitle", book.title},
                            {"borrowerId", s.id},
                            {"borrowerType", "student"},
                            {"borrowerName", s.first + " " + s.last},
                            {"borrowerNumber", s.number},
                            {"loanDate", date_of_day(lent)},
                            {"dueDate", date_of_day(lent + 14)},
                            {"status", out_now ? "active" : "returned"},
                            {"fine", 0.0},
                            {"recordedBy", out.owner.id},
                            {"createdAt", at},
                            {"updatedAt", at}};
            if (out_now) {
                ++book.out;
            } else {
                // Three to eighteen days after lending, but not later than today, which matters
                // for the loans of the last days.
                const int64_t back = std::min(today, lent + 3 + pick(16));
                loan["returnDate"] = date_of_day(back);
                // Half a unit for each day past the 14 allowed: a book back after 18 days costs
                // 0.5 * 4 = 2.
                if (back > lent + 14) loan["fine"] = 0.5 * static_cast<double>(back - lent - 14);
                loan["updatedAt"] = time_of(back, 12 * 3600);
            }
            loans.add(loan);
        }
        js::array book_docs;
        // Earlier than the first loan in both cases, so no book is lent before it was entered.
        const std::string created = time_of(scale.years > 0 ? terms.back().start - 30 : today - 420, 9 * 3600);
        // The books are built after the loans because their available number depends on how many
        // copies the loop above left out.
        for (size_t i = 0; i < books.size(); ++i) {
            const auto& b = books[i];
            book_docs.push_back(js::object{{"_id", b.id},
                                           {"orgId", out.org},
                                           {"title", b.title},
                                           {"copies", b.copies},
                                           {"available", b.copies - b.out},
                                           {"recordedBy", out.owner.id},
                                           {"createdAt", created},
                                           {"updatedAt", created},
                                           {"author", std::string(kFirstNames[i % std::size(kFirstNames)]) + " " +
                                                          kLastNames[(i * 7) % std::size(kLastNames)]},
                                           {"isbn", "978-0-" + std::to_string(100000 + i) + "-0"},
                                           {"category", kCategories[i % 6]}});
        }
        write("school_library_books", std::move(book_docs));
        write("school_library_loans", loans);
    }

    void admissions() {
        if (scale.admissions <= 0) return;
        constexpr const char* kStatuses[] = {"pending", "interview", "waitlisted", "accepted", "rejected"};
        js::array docs;
        const std::string year = out.today.substr(2, 2);
        for (int i = 0; i < scale.admissions; ++i) {
            // Within the last 90 days, today included, between 09:00 and 17:00. Applicants are
            // separate from the students, so this step needs neither classes nor terms.
            const std::string at = time_of(today - pick(90), 9 * 3600 + pick(8 * 3600));
            const std::string_view status = kStatuses[i % 5];
            // The application number counts like the student numbers, from 1000A to 9999A and then
            // on to the next letter. Level and programme both follow i % 3, so the diploma goes
            // with the tertiary applicants.
            js::object doc{{"_id", db::ids::make_object_id()},
                           {"orgId", out.org},
                           {"applicationNumber", "APP" + year + std::to_string(1000 + i % 9000) +
                                                     kLetters[static_cast<size_t>(i / 9000 % 24)]},
                           {"firstName", kFirstNames[pick(std::size(kFirstNames))]},
                           {"lastName", kLastNames[pick(std::size(kLastNames))]},
                           {"status", status},
                           {"createdAt", at},
                           {"updatedAt", at},
                           {"educationLevel", kLevels[i % 3]},
                           {"dateOfBirth", "2014-0" + std::to_string(1 + i % 9) + "-2" + std::to_string(i % 8)},
                           {"gender", i % 2 ? "female" : "male"},
                           {"guardianName", "Rudo Dube"},
                           {"guardianPhone", "+263 71 555 " + std::to_string(1000 + i % 9000)},
                           {"guardianEmail", "applicant" + std::to_string(i) + "@family.test"},
                           {"previousSchool", "Avondale Primary"},
                           {"programApplied", i % 3 == 2 ? "Diploma IT" : "Grade 1"}};
            // Only decided applications carry a decision and its time; the other three statuses
            // leave both fields out.
            if (status == "accepted" || status == "rejected") {
                doc["decidedAt"] = at;
                doc["decision"] = status;
            }
            docs.push_back(std::move(doc));
        }
        write("school_admissions", std::move(docs));
    }
};

}  // namespace

// The settings make the terms from which plan_periods cuts the periods, and students must exist
// before scholarships, marks, invoices and loans refer to them. Within a period the invoices come
// first, then the payments that settle them, then the move to text that frees the list for the
// next period. A failed command or write throws and leaves what was planted so far in the store.
PlantedSchool plant_school(AppState& app, SessionState& session, const SchoolScale& scale, std::string_view email,
                           std::string_view password) {
    Planter p(app, session, scale);
    p.register_owner(email, password);
    p.school_settings();
    p.plan_periods();
    p.subjects();
    p.classes_and_students();
    p.structures_and_scholarships();
    p.attendance();
    for (const auto& period : p.periods) {
        p.fee_invoices(period);
        p.till_and_money(period);
        p.invoices_to_text();
    }
    p.write_money();
    p.exams();
    p.library();
    p.admissions();
    // The result is a member of a local object, which a plain return would copy; the move hands
    // over its long id lists instead.
    return std::move(p.out);
}

}  // namespace testing_support
