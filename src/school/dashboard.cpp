/*
 * Gathers one organisation's school figures into a single JSON object: head-counts, classes per
 * level, school fees, today's register, open cases and two six-month trends. keep_windows
 * describes two windows to the store, the till's recent payments and the register's marks from
 * today on, and get_school_dashboard_stats later reads them by the same names instead of going
 * through the whole collections. Classes are read before students, because a student without a
 * level of their own takes the class's. Refused access, another organisation's id or unreadable
 * settings end the request with an error, while other data that cannot be read leaves its figures
 * at zero.
 */
#include "school/dashboard.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "school/common.hpp"
#include "school/school_term.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace school::dashboard {

namespace js = boost::json;
using common::opt_text_of;
using service::LEVELS;

namespace {

constexpr size_t kLevelCount = std::size(LEVELS);
// The length of both trends and of the monthly sums. till_since works out its first month from it,
// so the till's window grows or shrinks with the trend.
constexpr size_t kMonths = 6;
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The position of a level in LEVELS, used to index the per-level counters. A text that is not in
// LEVELS gives 0, so the result stays within those arrays and such a record is counted under the
// first level.
size_t level_index(std::string_view level) {
    for (size_t i = 0; i < kLevelCount; ++i)
        if (LEVELS[i] == level) return i;
    return 0;
}

// False when the key is missing or not text. It is used with a year-month-day prefix to tell
// whether a full timestamp falls on that day.
template <class Doc>
bool starts_with_text(const Doc& doc, std::string_view key, std::string_view prefix) {
    auto v = opt_text_of(doc, key);
    return v && v->starts_with(prefix);
}

// The organisation's documents of a collection, each handed to `visit`; a collection that
// cannot be read has none.
template <class Visit>
void each_org_doc(const AppState& app, std::string_view collection, std::string_view org, Visit&& visit) {
    auto snap = store_util::read_shared(app, collection);
    if (!snap) return;
    for (const auto& d : **snap)
        if (db::ids::org_id_matches(d, org)) visit(d.get_object());
}

// The size of the payment without its sign: -50 counts as 50. A missing or non-numeric amount
// counts as 0.
template <class Doc>
double amount_of(const Doc& transaction) {
    return std::fabs(common::number_of(transaction, "amount").value_or(0.0));
}

// ---- the windows the figures are read from -------------------------------------------------------

constexpr std::string_view kTill = "cashier_transactions";
constexpr std::string_view kMarks = "school_attendance";
constexpr size_t kSchoolPayments = 0;  // the till window's one figure

// The first day the till's figures reach back to: the dashboard's term's, or its first month's.
std::string till_since() {
    const int64_t now = store_util::now_ms();
    const auto date = store_util::utc_date_of_ms(now);
    // The current month is one of the six, hence the + 1. In June this gives 6 - 6 + 1 = 1,
    // January of the same year; in March it gives -2, which the other branch turns into -2 + 12 =
    // 10, October of the year before.
    const int64_t months_back = date.month - static_cast<int64_t>(kMonths) + 1;
    const int64_t first_month = months_back >= 1 ? store_util::date_start_ms(date.year, months_back, 1)
                                                 : store_util::date_start_ms(date.year - 1, months_back + 12, 1);
    const auto term = school_term::default_term_for_structure("terms", now);
    // The earlier of the two starts is taken, so that one window serves both the term's sum and
    // the whole fee trend.
    return store_util::ms_to_iso(std::min(term.startMs, first_month)).substr(0, 10);
}

// The school payments a dashboard from `since` on may sum: by their month, or by their term.
bool till_picks(const json::doc::Value& doc, std::string_view since) {
    const auto t = doc.if_object();
    if (!t || !service::is_school_cashier_payment(*t)) return false;
    // Compares year and month as text, which sorts in date order because both are zero-padded. A
    // whole month is kept: with a start of 2025-01-13, a payment of 2025-01-02 still passes, as
    // the trend needs complete months.
    if (auto created = opt_text_of(*t, "createdAt"); created && created->size() >= 7 && created->substr(0, 7) >= since.substr(0, 7))
        return true;
    // A payment created before the window, or without a usable createdAt, may still belong to a
    // term the dashboard sums. A start that cannot be parsed keeps the payment rather than
    // dropping it.
    const auto from = store_util::parse_iso_ms(std::string(since) + "T00:00:00.000Z");
    return !from || school_term::transaction_may_be_in_term_from(*t, "terms", *from);
}

// Adds one for a school payment and leaves the slot untouched for anything else. The slot must be
// the one that get_school_dashboard_stats asks for with figure().
void count_school_payment(const json::doc::Value& doc, std::span<int64_t> add) {
    if (const auto t = doc.if_object(); t && service::is_school_cashier_payment(*t)) add[kSchoolPayments] = 1;
}

// Today's marks and later ones.
bool marks_picks(const json::doc::Value& doc, std::string_view since) {
    // The text comparison relies on year-month-day dates. A document that is not an object, or has
    // no text date, stays out of the window.
    const auto a = doc.if_object();
    auto date = a ? opt_text_of(*a, "date") : std::nullopt;
    return date && *date >= since;
}

}  // namespace

// The till's window carries one counted figure, matching kSchoolPayments, and the register's
// window carries none. Each start is given as a function, not as a fixed date, because it depends
// on the current day.
void keep_windows() {
    db::store::keep_window(kTill, {till_since, till_picks, 1, count_school_payment});
    db::store::keep_window(kMarks, {[] { return store_util::iso_now().substr(0, 10); }, marks_picks, 0, {}});
}

// Fills the array from the back, so the oldest month comes first and the given one last. For 2025
// and 2 the keys run from 2024-09 to 2025-02, the year stepping back once January is passed. The
// month must be from 1 to 12, since it indexes kMonthNames; the zero-padded keys can be compared
// as text.
std::array<TrendMonth, kMonths> six_months_ending(int64_t year, int64_t month) {
    std::array<TrendMonth, kMonths> out;
    for (size_t i = kMonths; i-- > 0;) {
        char key[32];
        std::snprintf(key, sizeof key, "%04lld-%02lld", static_cast<long long>(year), static_cast<long long>(month));
        out[i] = TrendMonth{key, kMonthNames[month - 1]};
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    return out;
}

// The student's own educationLevel comes first, even when it is an empty text; only without one is
// the class looked up through classId. An unknown class, or one without a level, leaves nothing to
// resolve but the "primary" argument.
template <class Doc>
std::string_view student_level(const Doc& student, const ClassLevels& classes) {
    std::optional<std::string_view> raw = opt_text_of(student, "educationLevel");
    if (!raw)
        if (const auto class_id = student.if_contains("classId"))
            if (auto id = db::ids::value_as_id(*class_id))
                if (auto found = classes.find(*id); found != classes.end()) raw = found->second;
    return service::resolve_education_level(raw, "primary");
}

Result<js::object> get_school_dashboard_stats(const AppState& app, const SessionState& session,
                                              std::optional<std::string_view> org_id) {
    auto ctx = admin::access::session_org_for_module(app, session, "dashboard");
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& org = ctx->company_id;
    if (auto same = common::check_org_arg(org_id, org); !same) return fail(std::move(same.error()));
    const std::string today = store_util::iso_now().substr(0, 10);

    auto settings = service::load_school_settings(app, org);
    if (!settings) return fail(std::move(settings.error()));
    const auto enabled = service::normalize_levels(settings->if_contains("enabledLevels"));

    // Classes: the id index for the students' levels, and the count per level.
    ClassLevels class_levels;
    // The braces matter here: they start the counters at zero, and the loops below only increment.
    std::array<int64_t, kLevelCount> classes_by_level{};
    int64_t class_count = 0;
    auto class_snap = store_util::read_shared(app, service::CLASSES);
    if (class_snap)
        for (const auto& d : **class_snap) {
            if (!db::ids::org_id_matches(d, org)) continue;
            const auto& c = d.get_object();
            ++class_count;
            auto level = opt_text_of(c, "educationLevel");
            // Classes and students are resolved with the same "primary" argument, so a student who
            // inherits a class's level is counted at the same index as that class.
            ++classes_by_level[level_index(service::resolve_education_level(level, "primary"))];
            // A class without a readable id is counted but cannot give its level to students. When
            // two classes share an id, the later one decides.
            if (auto id = db::ids::doc_id(d)) class_levels.insert_or_assign(std::move(*id), level);
        }

    const std::string now = store_util::iso_now();
    const auto months = six_months_ending(std::stoll(now.substr(0, 4)), std::stoll(now.substr(5, 2)));

    // Students: counts, active students per level, and the head-count by month.
    int64_t total_students = 0, active_students = 0;
    std::array<int64_t, kLevelCount> students_by_level{};
    std::array<int64_t, kMonths> enrolled_by{};
    each_org_doc(app, service::STUDENTS, org, [&](const auto& s) {
        ++total_students;
        auto status = opt_text_of(s, "status");
        // A student with no status, or one that is not text, counts as active. Only active
        // students enter the per-level counts.
        if (!status || *status == "active") {
            ++active_students;
            ++students_by_level[level_index(student_level(s, class_levels))];
        }
        // A running head-count, not new arrivals: a student created in 2024-11 counts in 2024-11
        // and in each later month of the trend, and one older than the trend counts in all six.
        // Status plays no part, and a student without createdAt is in the total but in no month.
        if (auto created = opt_text_of(s, "createdAt"); created && created->size() >= 7)
            for (size_t m = 0; m < kMonths; ++m)
                if (created->substr(0, 7) <= months[m].key) ++enrolled_by[m];
    });

    // School payments at the till: all time (kept by the store), this term, today, and by month,
    // from the till's window: years of payments are never read for them.
    const auto term = school_term::default_term_for_structure("terms", store_util::now_ms());
    const auto currency = common::load_school_currency(app, org);  // payments in other currencies are converted
    int64_t school_payments = 0;
    double fees_term = 0.0, fees_today = 0.0;
    std::array<double, kMonths> fees_by_month{};
    if (auto till = store_util::read_window(app, kTill)) {
        // This counts payments of all time, so it can be larger than the number of documents
        // looped over below.
        school_payments = (*till)->figure(org, kSchoolPayments);
        for (const auto& d : (*till)->docs) {
            if (!db::ids::org_id_matches(d, org)) continue;
            const auto t = d.get_object();
            if (!service::is_school_cashier_payment(t)) continue;
            const double amount = currency.convert(amount_of(t), common::payment_currency_of(t));
            // The term is tested before createdAt is required, so a payment without that key can
            // still count towards the term, though not towards today or a month.
            if (school_term::transaction_in_term(t, term)) fees_term += amount;
            auto created = opt_text_of(t, "createdAt");
            if (!created) continue;
            if (created->starts_with(today)) fees_today += amount;
            if (created->size() >= 7)
                for (size_t m = 0; m < kMonths; ++m)
                    if (created->substr(0, 7) == months[m].key) fees_by_month[m] += amount;
        }
    }

    // Today's marks, from the window of the register.
    int64_t attendance_today = 0, present = 0, absent = 0, late = 0;
    if (auto marks = store_util::read_window(app, kMarks)) {
        for (const auto& d : (*marks)->docs) {
            if (!db::ids::org_id_matches(d, org)) continue;
            const auto a = d.get_object();
            auto date = opt_text_of(a, "date");
            // The window also holds marks dated after today, so the exact day is tested again.
            if (!date || *date != today) continue;
            // Counts a mark whatever its status, so the total can exceed present, absent and late
            // together.
            ++attendance_today;
            auto status = opt_text_of(a, "status").value_or("");
            if (status == "present") ++present;
            else if (status == "absent") ++absent;
            else if (status == "late") ++late;
        }
    }

    int64_t pending_admissions = 0;
    each_org_doc(app, service::ADMISSIONS, org, [&](const auto& a) {
        auto status = opt_text_of(a, "status").value_or("");
        if (status == "pending" || status == "interview" || status == "waitlisted") ++pending_admissions;
    });
    int64_t open_discipline = 0;
    each_org_doc(app, "school_discipline", org, [&](const auto& d) {
        if (opt_text_of(d, "status") == std::optional<std::string_view>("open")) ++open_discipline;
    });
    int64_t security_today = 0;
    each_org_doc(app, "school_security", org, [&](const auto& s) {
        if (starts_with_text(s, "eventAt", today)) ++security_today;
    });

    js::object out;
    out["totalStudents"] = total_students;
    out["activeStudents"] = active_students;
    out["classCount"] = class_count;
    out["staffCount"] = static_cast<int64_t>(common::count_org_docs(app, "users", org));
    out["schoolPayments"] = school_payments;
    // The sum for the default term, not for the calendar month; the current month's sum is the
    // last entry of feeTrend.
    out["feesThisMonth"] = fees_term;
    out["feesToday"] = fees_today;
    out["attendanceToday"] = attendance_today;
    out["attendancePresent"] = present;
    out["attendanceAbsent"] = absent;
    out["attendanceLate"] = late;
    out["pendingAdmissions"] = pending_admissions;
    out["openDiscipline"] = open_discipline;
    out["healthRecords"] = static_cast<int64_t>(common::count_org_docs(app, "school_health", org));
    out["securityToday"] = security_today;
    out["assetsCount"] = static_cast<int64_t>(common::count_org_docs(app, "assets", org));
    js::array levels, by_level;
    // Only enabled levels are listed, so the students here can add up to less than activeStudents.
    // Within an entry, students are the active ones while classes are all those of the level.
    for (auto level : enabled) {
        levels.emplace_back(level);
        const size_t i = level_index(level);
        by_level.push_back(js::object{{"level", level}, {"students", students_by_level[i]}, {"classes", classes_by_level[i]}});
    }
    out["enabledLevels"] = std::move(levels);
    const auto* name = settings->if_contains("institutionName");
    // The key is present even when the settings have no name, with null as its value.
    out["institutionName"] = name ? *name : js::value(nullptr);
    out["byLevel"] = std::move(by_level);
    js::array enrolment, fees;
    for (size_t m = 0; m < kMonths; ++m) {
        enrolment.push_back(js::object{{"month", months[m].label}, {"monthKey", months[m].key}, {"students", enrolled_by[m]}});
        fees.push_back(js::object{{"month", months[m].label}, {"monthKey", months[m].key}, {"collected", fees_by_month[m]}});
    }
    out["enrollmentTrend"] = std::move(enrolment);
    out["feeTrend"] = std::move(fees);
    out["asOf"] = today;
    return out;
}

}  // namespace school::dashboard

namespace school::dashboard {
// The template's body is in this source file, so both document forms are instantiated here for
// callers in other translation units to link against.
template std::string_view student_level(const boost::json::object& student, const ClassLevels& classes);
template std::string_view student_level(const json::doc::Object& student, const ClassLevels& classes);
}  // namespace school::dashboard
