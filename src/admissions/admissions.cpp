/*
 * Keeps one organisation's applications and turns an accepted one into a student. The operations
 * that take a session resolve its organisation first, then work on the ADMISSIONS collection.
 * Create, update and enrolment open it as a transaction, change a JSON document, hand it back and
 * commit, so an earlier failure leaves the stored applications as they were. Update and enrolment
 * share apply_patch and check_status_move, told apart by one flag. Enrolment also writes STUDENTS
 * while its ADMISSIONS transaction is open, and goes back on that write if the application cannot
 * be marked.
 */
#include "admissions/admissions.hpp"

#include <algorithm>
#include <random>
#include <unordered_set>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "school/common.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace school::admissions {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "admissions";
constexpr std::string_view kNotFound = "Application not found";
constexpr std::string_view kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
// Doubles as the list of keys of get_admission_stats, in output order; a status missing here would
// count towards the total alone.
constexpr std::string_view kStatuses[] = {"pending", "interview", "accepted", "waitlisted", "enrolled", "rejected"};

// The keys a create copies from the input, in the stored order; the first seven are the
// applicant's and travel on to the student at enrolment.
constexpr std::string_view kApplicantKeys[] = {"educationLevel", "dateOfBirth",   "gender",       "guardianName",
                                               "guardianPhone",  "guardianEmail", "previousSchool"};
constexpr std::string_view kApplicationKeys[] = {"programApplied", "interviewDate", "notes"};

Result<std::string> admissions_org(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    return std::move(ctx->company_id);
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// One generator for each thread, seeded at that thread's first draw, so concurrent calls need no
// lock. Repeated draws are possible; pick_application_number is what rules out duplicates.
std::mt19937_64& generator() {
    thread_local std::mt19937_64 rng{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    return rng;
}

// Looks up one direct move; a status without a row, "enrolled" among them, leads nowhere. An
// accepted application reaches "interview" only by way of "pending", since its row lists just
// "pending" and "rejected".
bool allowed_move(std::string_view from, std::string_view to) {
    struct Move {
        std::string_view from;
        std::initializer_list<std::string_view> to;
    };
    static const Move kMoves[] = {
        {"pending", {"interview", "waitlisted", "accepted", "rejected"}},
        {"interview", {"pending", "waitlisted", "accepted", "rejected"}},
        {"waitlisted", {"interview", "accepted", "rejected"}},
        {"accepted", {"pending", "rejected"}},
        {"rejected", {"pending", "accepted"}},
    };
    for (const auto& m : kMoves)
        if (m.from == from) return std::find(m.to.begin(), m.to.end(), to) != m.to.end();
    return false;
}

// The student an application has made: the link its enrolment stored.
bool made_a_student(const js::object& doc) {
    // A null link counts as none, so a document with studentId null can still be enrolled.
    const auto* link = doc.if_contains("studentId");
    return link && !link->is_null();
}

// The status a move starts from: "enrolled" once the application has made a student, else the
// stored text, "pending" without one.
std::string current_status(const js::object& doc) {
    // The link outranks the text: a document with status "accepted" and a studentId reads as
    // "enrolled", so its status can no longer be moved.
    if (made_a_student(doc)) return "enrolled";
    return std::string(opt_text_of(doc, "status").value_or("pending"));
}

// The update of one application, applied to the document in place.
Result<void> apply_patch(js::object& doc, const js::object& patch, std::string_view org, bool by_enrolment) {
    // Both refusals come before the first change, so a refused patch leaves `doc` as it was. The
    // starting status comes from `doc` and has to be read before the merge overwrites it.
    const auto* requested = patch.if_contains("status");
    if (requested && requested->is_string()) {
        if (auto ok = check_status_move(current_status(doc), requested->get_string(), by_enrolment); !ok)
            return ok;
    } else if (requested && current_status(doc) == "enrolled") {
        // A status of no text would reopen an enrolled application for a second enrolment.
        return fail("Enrolled applications cannot change status");
    }
    // The caller's patch is const, so keys are dropped from a copy. The number is fixed at
    // creation. An update that could set studentId would make an application count as enrolled
    // without a student, and one that could null it would open the way to a second student.
    js::object copy = patch;
    copy.erase("applicationNumber");
    if (!by_enrolment) copy.erase("studentId");
    common::merge_patch(doc, copy, org);
    // Runs after the merge, so these values replace a decidedAt or decision in the patch. Sending
    // "accepted" again stamps a new time.
    if (requested && requested->is_string()) {
        std::string_view s = requested->get_string();
        if (s == "accepted" || s == "rejected") {
            doc["decidedAt"] = store_util::iso_now();
            doc["decision"] = s;
        }
    }
    doc["updatedAt"] = store_util::iso_now();
    return {};
}

// The student an enrolment writes, from the application as stored.
js::object student_from(const js::object& application, std::string_view org) {
    std::string id = db::ids::make_object_id();
    js::object s;
    s["_id"] = id;
    s["orgId"] = org;
    // The last six characters of the new id end the student number: an id ending in a1b2c3 gives
    // ST26a1b2c3 in 2026. The id needs at least six characters, or substr throws.
    s["studentNumber"] = "ST" + year_suffix() + id.substr(id.size() - 6);
    const auto* first = application.if_contains("firstName");
    const auto* last = application.if_contains("lastName");
    s["firstName"] = first ? *first : js::value("");
    s["lastName"] = last ? *last : js::value("");
    s["status"] = "active";
    s["createdAt"] = store_util::iso_now();
    for (auto key : kApplicantKeys) common::copy_if_present(s, application, key);
    return s;
}

}  // namespace

// Takes the third and fourth characters, so a time text starting 2031- gives 31. A text shorter
// than four characters gives the fixed 26.
std::string year_suffix() {
    std::string now = store_util::iso_now();
    return now.size() < 4 ? std::string("26") : now.substr(2, 2);
}

// The two "enrolled" cases are settled before the table is asked. Leaving "enrolled" always fails;
// entering it needs both the enrolment flag and "accepted" as the start, so an update asking for
// it is told to use enrolment.
Result<void> check_status_move(std::string_view current, std::string_view requested, bool by_enrolment) {
    if (current == "enrolled" && requested != "enrolled") return fail("Enrolled applications cannot change status");
    if (requested == "enrolled" && current != "enrolled") {
        if (by_enrolment && current == "accepted") return {};
        return fail("Use enrol to create a student record from an accepted application");
    }
    // Repeating the present status passes, even "enrolled", so a patch that sends the whole
    // application back is not refused for it. A stored status outside the table can only be
    // repeated.
    if (requested == current || allowed_move(current, requested)) return {};
    return fail("Cannot change status from " + std::string(current) + " to " + std::string(requested));
}

// Draws the digits from the low 16 bits: 50042 % 10000 is 42, padded to 0042, which with year 26
// and letter K gives APP260042K.
std::string random_application_number(std::string_view year) {
    auto& rng = generator();
    auto digits = (static_cast<uint32_t>(rng()) & 0xFFFFu) % 10000u;
    auto letter = kLetters[static_cast<size_t>(rng() % kLetters.size())];
    std::string n = std::to_string(digits);
    std::string out = "APP";
    out.append(year);
    out.append(4 - n.size(), '0');
    out.append(n);
    out.push_back(letter);
    return out;
}

Result<std::string> pick_application_number(const std::vector<js::object>& docs, std::string_view year,
                                             const std::function<std::string(std::string_view)>& candidate) {
    // Stored numbers are folded to upper case, so app260042k also blocks APP260042K. Documents
    // without a number as text are passed over.
    std::unordered_set<std::string> taken;
    for (const auto& d : docs)
        if (auto n = opt_text_of(d, "applicationNumber")) taken.insert(ascii_upper(*n));
    for (int i = 0; i < 100; ++i) {
        std::string c = candidate(year);
        if (!taken.contains(ascii_upper(c))) return c;
    }
    // A busy year: go on through the rest of the year's numbers in order.
    std::string next = "APP" + std::string(year) + "0000A";
    // Counted from the end, four digits and a letter: in APP260000A the digits start at 10 - 5 =
    // 5. The loops below overwrite only these five characters, so `next` keeps its length.
    const size_t digits = next.size() - 5;
    for (int n = 0; n <= 9999; ++n) {
        std::string four = std::to_string(n);
        next.replace(digits, 4, std::string(4 - four.size(), '0') + four);
        for (char letter : kLetters) {
            next.back() = letter;
            if (!taken.contains(next)) return next;
        }
    }
    return fail("Could not generate a unique application number. Try again.");
}

// ---- list and figures ------------------------------------------------------------------------

Result<std::vector<js::object>> get_admissions(const AppState& app, const SessionState& session,
                                               std::optional<std::string_view> org_id,
                                               std::optional<std::string_view> status,
                                               std::optional<std::string_view> education_level) {
    auto org = admissions_org(app, session);
    if (!org) return fail(std::move(org.error()));
    if (auto same = common::check_org_arg(org_id, *org); !same) return fail(std::move(same.error()));
    auto docs = store_util::read_org_docs(app, ADMISSIONS, *org);
    if (!docs) return fail(std::move(docs.error()));
    // A document without the key as text differs from each wanted value, so a filter drops it.
    auto differs = [](const js::object& d, std::string_view key, std::string_view want) {
        auto v = opt_text_of(d, key);
        return !v || *v != want;
    };
    // Only the status filter knows "all"; as an education level it would be compared like another
    // text.
    if (status && *status != "all") std::erase_if(*docs, [&](const auto& d) { return differs(d, "status", *status); });
    if (education_level)
        std::erase_if(*docs, [&](const auto& d) { return differs(d, "educationLevel", *education_level); });
    common::sort_by_text_keys(*docs, {"createdAt"}, common::Order::descending);
    return docs;
}

Result<js::object> get_admission_stats(const AppState& app, const SessionState& session,
                                       std::optional<std::string_view> org_id) {
    auto docs = get_admissions(app, session, org_id, std::nullopt, std::nullopt);
    if (!docs) return fail(std::move(docs.error()));
    int64_t counts[std::size(kStatuses)] = {};
    // A missing or unlisted status counts towards the total alone: of three documents with
    // "pending", "accepted" and no status, total is 3 and the listed figures add up to 2.
    for (const auto& d : *docs) {
        auto s = opt_text_of(d, "status");
        if (!s) continue;
        for (size_t i = 0; i < std::size(kStatuses); ++i)
            if (*s == kStatuses[i]) ++counts[i];
    }
    js::object out;
    out["total"] = static_cast<int64_t>(docs->size());
    for (size_t i = 0; i < std::size(kStatuses); ++i) out[kStatuses[i]] = counts[i];
    return out;
}

// ---- create, update, delete ---------------------------------------------------------------------

Result<js::object> create_admission(const AppState& app, const SessionState& session, const js::value& input) {
    auto org = admissions_org(app, session);
    if (!org) return fail(std::move(org.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid application payload");
    auto first = text::trim(text_of(*in, "firstName"));
    if (first.empty()) return fail("firstName is required");
    auto last = text::trim(text_of(*in, "lastName"));
    if (last.empty()) return fail("lastName is required");

    js::object doc;
    {
        auto txn = store_util::open_collection(app, ADMISSIONS);
        if (!txn) return fail(std::move(txn.error()));
        // Numbers are compared within this organisation only, so two organisations may hold the
        // same one. Reading them inside the transaction that adds the document keeps the choice
        // valid up to the commit.
        std::vector<js::object> own;
        for (const auto& d : txn->docs())
            if (db::ids::org_id_matches(d, *org)) own.push_back(d.get_object().json());

        common::stamp_owner(doc, *org);
        auto number = pick_application_number(own, year_suffix(), random_application_number);
        if (!number) return fail(std::move(number.error()));
        doc["applicationNumber"] = std::move(*number);
        doc["firstName"] = first;
        doc["lastName"] = last;
        doc["status"] = "pending";
        doc["createdAt"] = store_util::iso_now();
        doc["updatedAt"] = store_util::iso_now();
        // Copies listed keys only and skips nulls, so the input cannot set its own status, number
        // or owner, and a null leaves no key behind.
        auto copy_set = [&](std::string_view key) {
            if (const auto* v = in->if_contains(key); v && !v->is_null()) doc[key] = *v;
        };
        for (auto key : kApplicantKeys) copy_set(key);
        for (auto key : kApplicationKeys) copy_set(key);

        txn->push_back(doc);
        if (auto w = store_util::commit_saved(app, *txn, *org, ADMISSIONS, doc); !w) return fail(std::move(w.error()));
    }
    return doc;
}

Result<js::object> update_admission(const AppState& app, const SessionState& session, std::string_view admission_id,
                                    const js::value& patch) {
    auto org = admissions_org(app, session);
    if (!org) return fail(std::move(org.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    js::object updated;
    {
        auto txn = store_util::open_collection(app, ADMISSIONS);
        if (!txn) return fail(std::move(txn.error()));
        auto at = store_util::find_org_record(txn->docs(), *org, admission_id);
        if (!at) return fail(std::string(kNotFound));
        js::object doc = txn->docs()[*at].get_object().json();
        if (auto applied = apply_patch(doc, *p, *org, false); !applied) return fail(std::move(applied.error()));
        txn->set(*at, doc);
        if (auto w = store_util::commit_saved(app, *txn, *org, ADMISSIONS, doc); !w) return fail(std::move(w.error()));
        updated = std::move(doc);
    }
    return updated;
}

// Makes no status check: an application in whatever status, "enrolled" included, goes to the
// shared deletion, which is given the ADMISSIONS collection alone.
Result<void> delete_admission(const AppState& app, const SessionState& session, std::string_view admission_id) {
    auto org = admissions_org(app, session);
    if (!org) return fail(std::move(org.error()));
    return common::delete_org_doc(app, ADMISSIONS, *org, admission_id, kNotFound);
}

// ---- enrolment ---------------------------------------------------------------------------------

// The application stays locked from the status check to its "enrolled" mark, so no second
// enrolment (nor a synchronisation run) can come between them; a mark that cannot be written
// takes the new student back out, so a retry never leaves two students of one application.
Result<js::object> enroll_admission(const AppState& app, const SessionState& session, std::string_view admission_id) {
    auto org = admissions_org(app, session);
    if (!org) return fail(std::move(org.error()));

    js::object application, student;
    {
        auto applications = store_util::open_collection(app, ADMISSIONS);
        if (!applications) return fail(std::move(applications.error()));
        auto found = store_util::find_org_record(applications->docs(), *org, admission_id);
        if (!found) return fail(std::string(kNotFound));
        const size_t at = *found;
        application = applications->docs()[at].get_object().json();
        auto status = opt_text_of(application, "status");
        // The link or the status text alone is enough to refuse. A missing status is not read as
        // "pending" here; it fails the next check.
        if (made_a_student(application) || (status && *status == "enrolled"))
            return fail("Application already enrolled");
        if (!status || *status != "accepted") return fail("Application must be accepted before enrolment");

        student = student_from(application, *org);
        {
            // The inner block ends the STUDENTS transaction before undo_student may open the same
            // collection again.
            auto students = store_util::open_collection(app, service::STUDENTS);
            if (!students) return fail(std::move(students.error()));
            students->push_back(student);
            if (auto w = students->commit(); !w) return fail(std::move(w.error()));
        }
        // Reopens the collection and searches by id, not by position, since others may have
        // changed it after the commit above.
        auto undo_student = [&] {
            auto students = store_util::open_collection(app, service::STUDENTS);
            if (!students) return;
            const std::string_view id = student.at("_id").get_string();
            students->erase_if([&](const auto& d) { return db::ids::id_matches(d, id); });
            (void)students->commit();
        };
        // Run at once, so a refusal by apply_patch and a failed commit end in one Result with one
        // undo. The enrolment flag lets studentId through and permits "accepted" to "enrolled";
        // decidedAt stays, as "enrolled" is no decision.
        auto enrolled = [&]() -> Result<void> {
            const js::object mark{{"status", "enrolled"}, {"studentId", student.at("_id")}};
            if (auto marked = apply_patch(application, mark, *org, true); !marked)
                return marked;
            applications->set(at, application);
            return applications->commit();
        }();
        if (!enrolled) {
            undo_student();
            return fail(enrolled.error().empty() ? std::string("Enrollment failed") : std::move(enrolled.error()));
        }
    }

    // Handed on only now: a student whose application could not be marked is taken back out.
    store_util::record_saved(app, *org, service::STUDENTS, student);
    store_util::record_saved(app, *org, ADMISSIONS, application);
    js::object out;
    // Moved only now, after record_saved has used it.
    out["admission"] = std::move(application);
    out["studentId"] = student.at("_id");
    return out;
}

}  // namespace school::admissions
