/*
 * Serves a school's settings, classes, students and current term to the session's organisation,
 * with the collections in the store as the only shared state. Each call that takes a session first
 * gets its organisation id from school_org_for, directly or through school_org, and then reads or
 * writes that organisation's documents. load_school_settings supplies levels and a default level
 * even when nothing is stored, and creating a class or a student builds on it. A student's class
 * can decide the name, level and campus stored with the student. Without a sent student number,
 * next_student_number searches for one no other student of the organisation holds.
 */
#include "school/service.hpp"

#include <algorithm>
#include <unordered_set>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "school/school_term.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace school::service {

namespace js = boost::json;
using common::number_of;
using common::opt_text_of;
using common::text_of;

// The narrow gate: the session needs the "school" module itself. Apart from the fee-only class
// patch, the writes go through it; the wider reader lists serve the settings, class list and
// student list.
Result<std::string> school_org(const AppState& app, const SessionState& session) {
    constexpr std::string_view kSchool[] = {"school"};
    return school_org_for(app, session, kSchool);
}

// One of `modules` is enough. The organisation id comes out of the session's context and not from
// an argument, so callers compare a sent `orgId` with it but never read by the sent one.
Result<std::string> school_org_for(const AppState& app, const SessionState& session,
                                   std::span<const std::string_view> modules) {
    auto ctx = admin::access::session_org_for_any_module(app, session, modules);
    if (!ctx) return fail(std::move(ctx.error()));
    return std::move(ctx->company_id);
}

namespace {

// The pages of other modules that show the school's records: the settings (the levels
// every school page works in), the classes and the students, as their pickers and lists.
constexpr std::string_view kSettingsReaders[] = {"school", "admissions", "academics", "timetable", "lms", "exams",
                                                 "graduation", "alumni", "fees", "cashier"};
constexpr std::string_view kClassReaders[] = {"school", "academics", "timetable", "lms", "exams", "fees", "communications"};
constexpr std::string_view kStudentReaders[] = {"school", "exams", "graduation", "fees", "cashier", "library",
                                                "hostel", "transport"};
// The fees page sets a class's term fee; everything else about a class is the school page's.
constexpr std::string_view kClassFeeWriters[] = {"school", "fees"};

js::array levels_json(const std::vector<std::string_view>& levels) {
    js::array a;
    for (auto l : levels) a.emplace_back(l);
    return a;
}

// An absent value and one that is not text give the same answer, so resolve_education_level falls
// back for both.
std::optional<std::string_view> text_value(const js::value* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_string());
}

// The settings' default level as a record's fallback.
std::string_view default_level_of(const js::object& settings) {
    // The view may point into `settings`, so the caller has to keep that object alive while it
    // uses the level.
    return opt_text_of(settings, "defaultLevel").value_or("primary");
}

}  // namespace

// ---- education levels ------------------------------------------------------------------------

bool is_valid_level(std::string_view level) {
    // An exact, case-sensitive match: a known level in other letter case or with spaces around it
    // is not valid.
    return std::find(std::begin(LEVELS), std::end(LEVELS), level) != std::end(LEVELS);
}

// Keeps the known levels in the order sent, each once; with none left, or no array at all, every
// level is enabled, so the result is never empty. If "tertiary" and "primary" are known,
// ["tertiary", "x", "tertiary", 3, "primary"] gives ["tertiary", "primary"]. The order matters:
// update_school_settings takes the first as the default when the wanted one is not enabled.
std::vector<std::string_view> normalize_levels(const js::value* value) {
    std::vector<std::string_view> kept;
    if (value && value->is_array()) {
        for (const auto& e : value->get_array()) {
            if (!e.is_string()) continue;
            std::string_view s = e.get_string();
            auto it = std::find(std::begin(LEVELS), std::end(LEVELS), s);
            if (it == std::end(LEVELS) || std::find(kept.begin(), kept.end(), *it) != kept.end()) continue;
            // The entry of LEVELS is kept, not the text read from `value`, so the result stays
            // good after the caller overwrites the JSON it came from.
            kept.push_back(*it);
        }
    }
    if (kept.empty()) kept.assign(std::begin(LEVELS), std::end(LEVELS));
    return kept;
}

// The value wins if it is a known level, then the fallback, then the first of LEVELS, so the
// result is a known level even when both are unknown. What it returns points into LEVELS and not
// into an argument, which lets callers assign it over the very field they passed in.
std::string_view resolve_education_level(std::optional<std::string_view> value, std::string_view fallback) {
    for (auto l : LEVELS)
        if (value && *value == l) return l;
    for (auto l : LEVELS)
        if (fallback == l) return l;
    return LEVELS[0];
}

// ---- settings --------------------------------------------------------------------------------

namespace {

// A calendar entry, campus or grade band as stored; none when a required field is missing.
std::optional<js::object> calendar_entry(const js::value& v) {
    // Only the keys written below survive; whatever else the entry carried is dropped. A blank
    // name or date drops the whole entry without an error, while a date that is present but
    // unreadable passes here and is refused by check_calendar_dates.
    const auto* e = v.if_object();
    if (!e) return std::nullopt;
    auto name = text::trim(text_of(*e, "name"));
    auto start = text::trim(text_of(*e, "startDate"));
    auto end = text::trim(text_of(*e, "endDate"));
    if (name.empty() || start.empty() || end.empty()) return std::nullopt;
    js::object out;
    auto id = text_of(*e, "_id");
    // An id already given is kept over repeated saves, because a calendar term takes its own id
    // from it; only an entry without one gets a new id.
    out["_id"] = id.empty() ? db::ids::make_object_id() : std::string(id);
    out["name"] = name;
    out["startDate"] = start;
    out["endDate"] = end;
    out["isCurrent"] = common::is_true(*e, "isCurrent");
    return out;
}

// The name alone is required. As with a calendar entry, a sent `_id` is kept and unnamed keys are
// dropped.
std::optional<js::object> campus_entry(const js::value& v) {
    const auto* e = v.if_object();
    if (!e) return std::nullopt;
    auto name = text::trim(text_of(*e, "name"));
    if (name.empty()) return std::nullopt;
    js::object out;
    auto id = text_of(*e, "_id");
    out["_id"] = id.empty() ? db::ids::make_object_id() : std::string(id);
    out["name"] = name;
    common::copy_trimmed_if_present(out, *e, "address");
    common::copy_trimmed_if_present(out, *e, "phone");
    out["isMain"] = common::is_true(*e, "isMain");
    return out;
}

std::optional<js::object> grade_band(const js::value& v) {
    const auto* e = v.if_object();
    if (!e) return std::nullopt;
    auto grade = text::trim(text_of(*e, "grade"));
    auto min = number_of(*e, "min");
    auto max = number_of(*e, "max");
    // The tests on `min` and `max` ask whether a number was sent, not whether it is non-zero, so a
    // band from 0 to 39 is kept. `points` is optional and left out when not a number.
    if (grade.empty() || !min || !max) return std::nullopt;
    js::object out;
    out["grade"] = grade;
    out["min"] = *min;
    out["max"] = *max;
    if (auto points = number_of(*e, "points")) out["points"] = *points;
    return out;
}

// Keeps the order and leaves out the entries `normalise` turns down, so the result may be shorter
// than the input or empty: of three campuses with one nameless, two remain.
template <class Normalise>
js::array normalised_list(const js::array& in, Normalise normalise) {
    js::array out;
    for (const auto& v : in)
        if (auto e = normalise(v)) out.emplace_back(std::move(*e));
    return out;
}

// A stored calendar date that does not read would silently put the school on the default
// terms; the entry is refused by name instead.
Result<void> check_calendar_dates(const js::array& calendar) {
    // Expects the output of calendar_entry: get_object relies on each element being an object,
    // which normalised_list over calendar_entry ensures. It stops at the first bad date, start
    // before end within an entry.
    for (const auto& v : calendar) {
        const auto& e = v.get_object();
        for (std::string_view key : {"startDate", "endDate"}) {
            auto date = text_of(e, key);
            if (school_term::parse_ymd(date)) continue;
            std::string which = key == "startDate" ? "start" : "end";
            return fail("Calendar entry \"" + std::string(text_of(e, "name")) + "\" has an invalid " + which +
                        " date \"" + std::string(date) + "\" (expected YYYY-MM-DD)");
        }
    }
    return {};
}

}  // namespace

// Nothing is written back: the levels, default level and times filled in here exist only in the
// returned copy. A school with no stored document gets one holding just these fields, and a failed
// read is an error rather than the defaults.
Result<js::object> load_school_settings(const AppState& app, std::string_view org) {
    auto docs = store_util::read_org_docs(app, SETTINGS, org);
    if (!docs) return fail(std::move(docs.error()));
    js::object doc;
    if (!docs->empty()) doc = std::move(docs->front());
    else doc["orgId"] = org;
    auto levels = normalize_levels(doc.if_contains("enabledLevels"));
    doc["enabledLevels"] = levels_json(levels);
    doc["defaultLevel"] = resolve_education_level(opt_text_of(doc, "defaultLevel"), "primary");
    doc["orgId"] = org;
    // Without a stored time the moment of the read stands in, so this value differs from call to
    // call until the settings are saved.
    if (!doc.contains("updatedAt")) doc["updatedAt"] = store_util::iso_now();
    return doc;
}

Result<js::object> get_school_settings(const AppState& app, const SessionState& session,
                                       std::optional<std::string_view> org_id) {
    auto org = school_org_for(app, session, kSettingsReaders);
    if (!org) return fail(std::move(org.error()));
    // A sent organisation id is a check only: the read below uses the session's own.
    if (auto same = common::check_org_arg(org_id, *org); !same) return fail(std::move(same.error()));
    return load_school_settings(app, *org);
}

// Builds a new document from the input and puts it in place of the stored one. An optional key
// that is not sent is therefore absent afterwards; only `_id` and `createdAt` carry over. All
// checks on the input come before the collection is opened, so a refused calendar date changes
// nothing.
Result<js::object> update_school_settings(const AppState& app, const SessionState& session, const js::value& input) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid settings payload");

    auto levels = normalize_levels(in->if_contains("enabledLevels"));
    std::string_view wanted = opt_text_of(*in, "defaultLevel").value_or("primary");
    // The default has to be one of the enabled levels. With "high_school" and "tertiary" enabled
    // and "primary" wanted, or nothing sent, the loop finds no match and the default stays
    // "high_school", the first enabled.
    std::string_view default_level = levels.front();
    for (auto l : levels)
        if (l == wanted) default_level = l;

    js::object doc;
    doc["orgId"] = *org;
    doc["enabledLevels"] = levels_json(levels);
    doc["defaultLevel"] = default_level;
    for (std::string_view key : {"institutionName", "address", "phone", "email", "accreditationNumber", "currency",
                                 "timezone", "gradingSystem", "termStructure", "logoUrl", "website"})
        common::copy_trimmed_if_present(doc, *in, key);
    // A missing calendar, or one that is not an array, leaves the key out; an array whose entries
    // all drop out is stored as an empty list.
    if (const auto* cal = common::array_of(*in, "academicCalendar")) {
        auto entries = normalised_list(*cal, calendar_entry);
        if (auto dates = check_calendar_dates(entries); !dates) return fail(std::move(dates.error()));
        doc["academicCalendar"] = std::move(entries);
    }
    if (const auto* campuses = common::array_of(*in, "campuses")) doc["campuses"] = normalised_list(*campuses, campus_entry);
    if (const auto* scale = common::array_of(*in, "gradingScale")) doc["gradingScale"] = normalised_list(*scale, grade_band);
    doc["updatedAt"] = store_util::iso_now();

    {
        // The search and the replacement work on the same opened collection, which holds other
        // organisations' settings too, hence the match on the organisation.
        auto txn = store_util::open_collection(app, SETTINGS);
        if (!txn) return fail(std::move(txn.error()));
        const auto& docs = txn->docs();
        auto found = std::find_if(docs.begin(), docs.end(),
                                  [&](const auto& d) { return db::ids::org_id_matches(d, *org); });
        if (found != docs.end()) {
            // A copy taken before `set` replaces the document at this position, since the two
            // carried keys are read from it.
            const js::object old = (*found).get_object().json();
            common::copy_if_present(doc, old, "_id");
            common::copy_if_present(doc, old, "createdAt");
            txn->set(static_cast<size_t>(found - docs.begin()), doc);
        } else {
            // The first save for this organisation: the document gets its id and creation time
            // here, and later saves keep them.
            doc["_id"] = db::ids::make_object_id();
            doc["createdAt"] = store_util::iso_now();
            txn->push_back(doc);
        }
        if (auto w = store_util::commit_saved(app, *txn, *org, SETTINGS, doc); !w) return fail(std::move(w.error()));
    }
    return doc;
}

// ---- the current academic term ------------------------------------------------------------------

Result<js::object> get_current_academic_term(const AppState& app, const SessionState& session) {
    // A missing organisation is the only error this returns; the term is worked out afresh from
    // the clock on each call.
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    auto settings = load_school_settings(app, *org);  // unreadable settings count as none
    auto term = school_term::resolve_school_term(settings ? &*settings : nullptr, school_term::now_ms_pub());
    return school_term::term_to_json(term);
}

// ---- classes ---------------------------------------------------------------------------------

namespace {

// One ready-made class. `level` has to equal an entry of LEVELS exactly, or
// create_school_classes_from_templates never picks the row.
struct ClassTemplate {
    std::string_view level;
    std::string_view name;
    std::string_view grade;
    double fees;
};

// Names have to differ within a level, also when lower-cased: the duplicate check looks at the
// stored classes only, not at those added in the same run.
constexpr ClassTemplate kTemplates[] = {
    {"primary", "Grade 1 Blue", "Grade 1", 350},
    {"primary", "Grade 2 Blue", "Grade 2", 380},
    {"primary", "Grade 3 Blue", "Grade 3", 400},
    {"primary", "Grade 4 Blue", "Grade 4", 420},
    {"primary", "Grade 5 Blue", "Grade 5", 450},
    {"primary", "Grade 6 Blue", "Grade 6", 480},
    {"primary", "Grade 7 Blue", "Grade 7", 500},
    {"high_school", "Form 1A", "Form 1", 550},
    {"high_school", "Form 2A", "Form 2", 580},
    {"high_school", "Form 3 Sciences", "Form 3", 620},
    {"high_school", "Form 4 Sciences", "Form 4", 650},
    {"high_school", "Lower 6 Arts", "Lower 6", 720},
    {"high_school", "Upper 6 Sciences", "Upper 6", 750},
    {"tertiary", "Diploma IT \u2014 Year 1", "Year 1", 1200},
    {"tertiary", "Diploma Business \u2014 Year 1", "Year 1", 1100},
    {"tertiary", "BSc Computer Science \u2014 Y1", "Year 1", 1800},
    {"tertiary", "BSc Accounting \u2014 Y2", "Year 2", 1950},
    {"tertiary", "MBA \u2014 Semester 1", "Semester 1", 2500},
};

// A stored class without a text level counts as primary.
template <class Doc>
std::string_view stored_class_level(const Doc& doc) { return opt_text_of(doc, "educationLevel").value_or("primary"); }

void normalize_level_in_place(js::object& doc) {
    doc["educationLevel"] = resolve_education_level(opt_text_of(doc, "educationLevel"), "primary");
}

}  // namespace

// Works on the value passed in and stores nothing. A level that is missing, not text or unknown
// becomes "primary"; a value that is not an object comes back unchanged.
js::value normalize_class_education_level(js::value doc) {
    if (auto* o = doc.if_object()) normalize_level_in_place(*o);
    return doc;
}

Result<std::vector<js::object>> get_school_classes(const AppState& app, const SessionState& session,
                                                   const common::TextFilters& filters) {
    auto org = school_org_for(app, session, kClassReaders);
    if (!org) return fail(std::move(org.error()));
    if (auto same = common::check_org_arg(filters.get("orgId"), *org); !same) return fail(std::move(same.error()));
    auto docs = store_util::read_org_docs(app, CLASSES, *org);
    if (!docs) return fail(std::move(docs.error()));
    if (auto level = filters.get("educationLevel")) {
        // "primary" keeps the classes without a text level; any other level must be stored as sent.
        std::erase_if(*docs, [&](const auto& d) {
            auto stored = opt_text_of(d, "educationLevel");
            return *level == "primary" ? stored && *stored != "primary" : !stored || *stored != *level;
        });
    }
    // This follows the filter, which compares the stored text: normalised first, a class with an
    // unknown level would match "primary". It precedes the sort so that rows are ordered by the
    // level they show.
    for (auto& d : *docs) normalize_level_in_place(d);
    common::sort_by_text_keys(*docs, {"educationLevel", "name"});
    return docs;
}

Result<js::object> create_school_class(const AppState& app, const SessionState& session, const js::value& input) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid class payload");
    auto settings = load_school_settings(app, *org);
    if (!settings) return fail(std::move(settings.error()));
    // A missing or unknown level takes the school's default from its settings, which is why
    // unreadable settings fail the call.
    auto level = resolve_education_level(opt_text_of(*in, "educationLevel"), default_level_of(*settings));

    // The class keeps the input's other keys, unlike a student, whose document is built key by
    // key. The owner, level and creation stamps come after the copy so that they replace what was
    // sent under the same keys.
    js::object doc = *in;
    common::drop_untrusted_keys(doc, *org);
    common::stamp_owner(doc, *org);
    doc["educationLevel"] = level;
    common::stamp_created(doc);
    return common::append_org_doc(app, CLASSES, *org, std::move(doc));
}

Result<void> update_school_class(const AppState& app, const SessionState& session, std::string_view class_id,
                                 const js::value& input) {
    const auto* in = input.if_object();
    // all_of holds for an empty object, so emptiness is ruled out first; an empty or non-object
    // patch needs the "school" module. {"feesPerTerm": 400} is open to the fees page, while
    // {"feesPerTerm": 400, "name": "Form 1A"} is not.
    const bool fee_only = in && !in->empty() &&
                          std::all_of(in->begin(), in->end(), [](const auto& kv) { return kv.key() == "feesPerTerm"; });
    auto org = fee_only ? school_org_for(app, session, kClassFeeWriters) : school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    if (!in) return fail("Invalid class patch");
    js::object patch = *in;
    // A sent level resolves on its own: the settings' default is not consulted here.
    if (auto* level = patch.if_contains("educationLevel"))
        *level = resolve_education_level(text_value(level), "primary");
    auto updated = common::update_org_doc(app, CLASSES, *org, class_id, std::move(patch), "Class not found");
    if (!updated) return fail(std::move(updated.error()));
    return {};
}

Result<void> delete_school_class(const AppState& app, const SessionState& session, std::string_view class_id) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    return common::delete_org_doc(app, CLASSES, *org, class_id, "Class not found");
}

// Adds the level's templates that the organisation does not have yet and returns how many. Names
// compare lower-cased within one level, so a stored "form 1a" of high school holds back "Form 1A",
// and a second run adds 0. An unknown level counts as "primary".
Result<js::object> create_school_classes_from_templates(const AppState& app, const SessionState& session,
                                                        std::string_view education_level) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    auto level = resolve_education_level(education_level, "primary");
    std::vector<js::object> created;
    {
        auto txn = store_util::open_collection(app, CLASSES);
        if (!txn) return fail(std::move(txn.error()));
        // Collected from the same opened collection the new classes are added to, so the check and
        // the additions see one state.
        std::unordered_set<std::string> existing;
        for (const auto& v : txn->docs()) {
            const auto d = v.if_object();
            if (!d || !db::ids::org_id_matches(*d, *org) || stored_class_level(*d) != level) continue;
            if (auto name = opt_text_of(*d, "name")) existing.insert(text::to_lower(*name));
        }
        const auto now = store_util::iso_now();
        for (const auto& t : kTemplates) {
            if (t.level != level || existing.contains(text::to_lower(t.name))) continue;
            js::object doc;
            common::stamp_owner(doc, *org);
            doc["educationLevel"] = level;
            doc["name"] = t.name;
            doc["gradeLevel"] = t.grade;
            doc["feesPerTerm"] = t.fees;
            doc["createdAt"] = now;
            doc["updatedAt"] = now;
            txn->push_back(doc);
            created.push_back(std::move(doc));
        }
        // With nothing to add, nothing is committed and the answer is 0.
        if (!created.empty())
            if (auto w = store_util::commit_saved(app, *txn, *org, CLASSES, created); !w)
                return fail(std::move(w.error()));
    }
    return js::object{{"created", static_cast<int64_t>(created.size())}};
}

// ---- students --------------------------------------------------------------------------------

namespace {

constexpr std::string_view kStudentNotFound = "Student not found";
constexpr std::string_view kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";

// The organisation's class that the input's `classId` names, when it gives an id.
std::optional<js::object> class_of(const AppState& app, std::string_view org, const js::object& input) {
    const auto* id_value = input.if_contains("classId");
    // No `classId`, an unreadable one and one that names no class of this organisation all give
    // none, so callers treat them alike.
    if (!id_value) return std::nullopt;
    auto id = db::ids::value_as_id(*id_value);
    if (!id) return std::nullopt;
    return common::find_org_doc_by_id(app, CLASSES, org, *id);
}

// Pads to the fixed width the number format needs: the year 2005 gives 5 and so "05".
std::string two_digits(int64_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

Result<std::vector<js::object>> get_school_students(const AppState& app, const SessionState& session,
                                                    const common::TextFilters& filters) {
    auto org = school_org_for(app, session, kStudentReaders);
    if (!org) return fail(std::move(org.error()));
    if (auto same = common::check_org_arg(filters.get("orgId"), *org); !same) return fail(std::move(same.error()));
    auto docs = store_util::read_org_docs(app, STUDENTS, *org);
    if (!docs) return fail(std::move(docs.error()));
    if (auto status = filters.get("status"); status && *status != "all")
        std::erase_if(*docs, [&](const auto& d) {
            // A student without a text status matches no status asked for, not even "active"; only
            // "all" or no filter shows them.
            auto s = opt_text_of(d, "status");
            return !s || *s != *status;
        });
    common::sort_by_text_keys(*docs, {"lastName", "firstName"});
    return docs;
}

// Needs the "school" module, although the student list is open to the modules in kStudentReaders.
Result<js::object> get_school_student(const AppState& app, const SessionState& session, std::string_view student_id) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    return common::get_org_doc(app, STUDENTS, *org, student_id, kStudentNotFound);
}

Result<js::object> create_school_student(const AppState& app, const SessionState& session, const js::value& input) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid student payload");
    auto settings = load_school_settings(app, *org);
    if (!settings) return fail(std::move(settings.error()));
    // This view may point into `settings`, and `class_name` below into the input or `klass`; all
    // three live until the document is built.
    const auto default_level = default_level_of(*settings);

    auto sent_class_name = opt_text_of(*in, "className");
    auto sent_level = opt_text_of(*in, "educationLevel");
    auto klass = class_of(app, *org, *in);
    std::optional<std::string_view> class_name = sent_class_name;
    std::string level;
    if (klass) {
        if (!class_name) class_name = opt_text_of(*klass, "name");
        auto candidate = opt_text_of(*klass, "educationLevel");
        // The class's level goes before the sent one, which counts only when the class has no text
        // level. For a class at "high_school" a sent "primary" is ignored; a class with an unknown
        // level gets the school's default, not the sent level.
        level = resolve_education_level(candidate ? candidate : sent_level, default_level);
    } else {
        // Without the organisation's class the sent level is kept as sent.
        level = sent_level.value_or(default_level);
    }

    auto first = text::trim(text_of(*in, "firstName"));
    if (first.empty()) return fail("firstName is required");
    auto last = text::trim(text_of(*in, "lastName"));
    if (last.empty()) return fail("lastName is required");

    // The names are checked first, so a refused student costs no number search. A sent " st26x "
    // is stored as "ST26X", in the same upper case in which next_student_number compares.
    std::string number;
    if (auto sent = text::trim(text_of(*in, "studentNumber")); !sent.empty()) {
        number = text::to_upper(sent);
    } else {
        auto generated = next_student_number(app, *org);
        if (!generated) return fail(std::move(generated.error()));
        number = std::move(*generated);
    }

    // Only the keys named below reach the store; others in the input are left out without an
    // error.
    js::object doc;
    common::stamp_owner(doc, *org);
    doc["educationLevel"] = level;
    doc["studentNumber"] = number;
    doc["firstName"] = first;
    doc["lastName"] = last;
    common::copy_if_present(doc, *in, "classId");
    if (class_name) doc["className"] = *class_name;
    // A sent campus wins; otherwise the student takes that of the class, and with neither the key
    // stays absent.
    if (auto campus = text::trim(text_of(*in, "campusId")); !campus.empty()) doc["campusId"] = campus;
    else if (klass)
        if (auto class_campus = opt_text_of(*klass, "campusId")) doc["campusId"] = *class_campus;
    for (std::string_view key : {"guardianName", "guardianPhone", "guardianEmail"})
        common::copy_trimmed_if_present(doc, *in, key);
    common::copy_if_present(doc, *in, "dateOfBirth");
    common::copy_if_present(doc, *in, "gender");
    common::copy_trimmed_if_present(doc, *in, "notes");
    doc["status"] = opt_text_of(*in, "status").value_or("active");
    common::stamp_created(doc);
    return common::append_org_doc(app, STUDENTS, *org, std::move(doc));
}

Result<void> update_school_student(const AppState& app, const SessionState& session, std::string_view student_id,
                                   const js::value& input) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid student patch");
    js::object patch = *in;
    // When the patch names a class of the organisation, its name and level replace any `className`
    // and `educationLevel` sent along. This comes before the trimming below, so the class's name
    // is trimmed as well. Without such a class both keys stay as sent.
    if (auto klass = class_of(app, *org, patch)) {
        if (auto name = opt_text_of(*klass, "name")) patch["className"] = *name;
        // The class's own level, "primary" when it has none: not the school's default.
        patch["educationLevel"] = resolve_education_level(opt_text_of(*klass, "educationLevel"), "primary");
    }
    // Looked up only after the class step, because adding keys to a JSON object can move its
    // values and leave an earlier pointer dangling.
    if (auto* number = patch.if_contains("studentNumber"); number && number->is_string())
        *number = text::to_upper(text::trim(number->get_string()));
    for (std::string_view key :
         {"firstName", "lastName", "className", "guardianName", "guardianPhone", "guardianEmail", "notes"})
        common::trim_patch_field(patch, key);
    auto updated = common::update_org_doc(app, STUDENTS, *org, student_id, std::move(patch), kStudentNotFound);
    if (!updated) return fail(std::move(updated.error()));
    return {};
}

Result<void> delete_school_student(const AppState& app, const SessionState& session, std::string_view student_id) {
    auto org = school_org(app, session);
    if (!org) return fail(std::move(org.error()));
    return common::delete_org_doc(app, STUDENTS, *org, student_id, kStudentNotFound);
}

// The same arguments give the same number, and `k` shifts the input so that tries within one
// millisecond differ. For t = 0, k = 0 and "26", v is 12345: 12345 % 9000 = 3345 gives the digits
// 4345, 12345 % 24 = 9 gives the letter K, and the result is "ST264345K".
std::string student_number_candidate(int64_t t, uint64_t k, std::string_view year_digits) {
    // The value is a signed 64-bit quantity that wraps; unsigned arithmetic wraps the same
    // bits with defined behaviour, and the absolute value of the signed reading follows.
    uint64_t v = (static_cast<uint64_t>(t) + 7919u * k) * 1103515245u + 12345u;
    // The top bit is the sign. For the lowest signed value 0 - v is again 2^63, which fits the
    // unsigned type, where a signed negation would overflow.
    uint64_t x = (v >> 63) ? 0 - v : v;
    std::string out = "ST";
    out.append(year_digits);
    out.append(std::to_string(1000 + x % 9000));
    out.push_back(kLetters[x % kLetters.size()]);
    return out;
}

// Tries up to 500 scattered candidates, then walks through the numbers in order, and fails only
// when `taken` holds for all 9000 * 24 = 216000 of them. The year is read once, so both stages use
// the same one, while the time is read again for each scattered try.
Result<std::string> pick_student_number(const std::function<bool(const std::string&)>& taken, int64_t (*clock)()) {
    std::string year = two_digits(store_util::utc_date_of_ms(clock()).year % 100);
    for (uint64_t k = 0; k < 500; ++k) {
        std::string candidate = student_number_candidate(clock(), k, year);
        if (!taken(candidate)) return candidate;
    }
    // The candidates reach only 200 distinct numbers (the letter follows the digits), so a
    // large school goes on through the rest of the year's numbers in order.
    std::string candidate = "ST" + year + "1000A";
    for (int n = 1000; n <= 9999; ++n) {
        // Position 4 is where the digits begin only because the year has exactly two: in
        // "ST261000A" the digits fill 4 to 7 and the letter is last. From 1000 to 9999 they stay
        // four wide, so the length never changes.
        candidate.replace(4, 4, std::to_string(n));
        for (char letter : kLetters) {
            candidate.back() = letter;
            if (!taken(candidate)) return candidate;
        }
    }
    return fail("Could not generate a unique student number. Try again.");
}

namespace {
// A student number as numbers are compared: upper-cased.
std::optional<std::string_view> upper_number(std::string_view number, std::string& scratch) {
    // The returned view points into `scratch`, so the caller's buffer has to outlive its use.
    scratch = text::to_upper(number);
    return scratch;
}
}  // namespace

// A number is taken only if a student of this organisation holds it; two schools may have the same
// one. Since stored numbers are compared upper-cased, "st264345k" blocks "ST264345K". All
// candidates are tested against the one snapshot read here.
Result<std::string> next_student_number(const AppState& app, std::string_view org, int64_t (*clock)()) {
    auto snap = store_util::read_shared(app, STUDENTS);
    if (!snap) return fail(std::move(snap.error()));
    const auto& students = **snap;
    // Through the index of the numbers upper-cased: a candidate costs the students who hold it.
    return pick_student_number(
        [&](const std::string& number) {
            if (students.count_where("studentNumber", number, upper_number) == 0) return false;
            const auto holders = students.where("studentNumber", number, upper_number);
            // The index covers every organisation's students, so a hit alone is not enough: one of
            // the holders has to belong to `org`.
            return std::ranges::any_of(holders, [&](size_t i) { return db::ids::org_id_matches(students[i], org); });
        },
        clock);
}

// The flag decides when it is true; otherwise the payment's type id or name can still make it a
// school payment, so a transaction without the flag is recognised too.
template <class Doc>
bool is_school_cashier_payment(const Doc& transaction) {
    return common::is_true(transaction, "isSchoolPayment") ||
           school_term::is_school_payment_type(common::opt_text_of(transaction, "paymentTypeId"),
                                               common::opt_text_of(transaction, "paymentType"));
}

}  // namespace school::service

namespace school::service {
// The template's body is in this source file, so other files can link only against the document
// types instantiated here; a further type needs its own line.
template bool is_school_cashier_payment(const boost::json::object& transaction);
template bool is_school_cashier_payment(const json::doc::Object& transaction);
}  // namespace school::service
