#include "teaching/attendance.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "school/common.hpp"
#include "school/school_term.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace school::attendance {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "attendance";
constexpr std::string_view kNotFound = "Attendance record not found";

Result<admin::access::OwnerContext> attendance_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// One entry of a register, checked.
struct MarkInput {
    const js::object* input;
    std::string_view student_id;
    std::string_view date;
    std::string_view status;
    std::string_view method;
    std::optional<std::string_view> class_id;
};

Result<MarkInput> read_mark(const js::value& entry) {
    const auto* in = entry.if_object();
    if (!in) return fail("Invalid attendance payload");
    auto student_id = opt_text_of(*in, "studentId");
    if (!student_id || student_id->empty()) return fail("studentId is required");
    auto date = opt_text_of(*in, "date");
    if (!date || date->empty()) return fail("date is required");
    return MarkInput{in,
                     *student_id,
                     *date,
                     opt_text_of(*in, "status").value_or("present"),
                     opt_text_of(*in, "method").value_or("manual"),
                     opt_text_of(*in, "classId")};
}

// The organisation's marks of the register's dates, by date and student, in stored order, so
// that each entry finds its mark without a scan of the whole collection. Marks the register
// adds join the index, so a later entry for the same student and date changes them.
class Register {
public:
    Register(db::store::CollectionTxn& txn, std::string org, std::string user, std::span<const MarkInput> marks)
        : txn_(txn), org_(std::move(org)), user_(std::move(user)) {
        // A day's marks through the collection's index of dates: a scan of every mark the school
        // has ever taken would cost more than all the rest of a register.
        const auto& docs = txn_.docs();
        std::set<std::string_view> dates;
        for (const auto& m : marks) dates.insert(m.date);
        for (auto date : dates) {
            for (size_t i : docs.where("date", date)) {
                const auto d = docs[i].get_object();
                if (opt_text_of(d, "date") != date) continue;
                auto student_id = opt_text_of(d, "studentId");
                if (!student_id || !db::ids::org_id_matches(d, org_)) continue;
                index_[Key(date, *student_id)].push_back(i);
            }
        }
    }

    // Records the mark and gives a copy of it as stored.
    js::object record(const MarkInput& m) {
        auto& positions = index_[Key(m.date, m.student_id)];
        for (size_t at : positions) {
            if (m.class_id && opt_text_of(txn_.docs()[at].get_object(), "classId") != *m.class_id) continue;
            auto& mark = txn_.at(at).get_object();
            mark["status"] = m.status;
            mark["method"] = m.method;
            common::copy_if_present(mark, *m.input, "notes");
            mark["recordedBy"] = user_;
            return mark;
        }
        js::object mark;
        common::stamp_owner(mark, org_);
        mark["studentId"] = m.student_id;
        mark["date"] = m.date;
        mark["status"] = m.status;
        mark["method"] = m.method;
        mark["recordedBy"] = user_;
        mark["createdAt"] = store_util::iso_now();
        if (m.class_id) mark["classId"] = *m.class_id;
        common::copy_if_present(mark, *m.input, "subjectId");
        common::copy_if_present(mark, *m.input, "notes");
        positions.push_back(txn_.docs().size());
        txn_.push_back(mark);
        return mark;
    }

private:
    using Key = std::pair<std::string, std::string>;  // date, studentId
    db::store::CollectionTxn& txn_;
    std::string org_;
    std::string user_;
    std::map<Key, std::vector<size_t>> index_;
};

// Checks the entries up to the first bad one, records the good ones in one read and one
// write, and queues each stored mark once written. `refused` is the first bad entry's message.
Result<std::vector<js::object>> record_marks(const AppState& app, const admin::access::OwnerContext& ctx,
                                             std::span<const js::value> entries, std::optional<std::string>& refused) {
    std::vector<MarkInput> marks;
    marks.reserve(entries.size());
    for (const auto& entry : entries) {
        auto m = read_mark(entry);
        if (!m) {
            refused = std::move(m.error());
            break;
        }
        marks.push_back(*m);
    }
    std::vector<js::object> stored;
    if (marks.empty()) return stored;
    stored.reserve(marks.size());
    {
        auto txn = store_util::open_collection(app, MARKS);
        if (!txn) return fail(std::move(txn.error()));
        Register reg(*txn, ctx.company_id, ctx.user.id, marks);
        for (const auto& m : marks) stored.push_back(reg.record(m));
        if (auto w = store_util::commit_saved(app, *txn, ctx.company_id, MARKS, stored); !w)
            return fail(std::move(w.error()));
    }
    return stored;
}

struct Counts {
    int64_t total = 0, present = 0, absent = 0, late = 0, excused = 0;

    void add(const json::doc::Object& mark) {
        ++total;
        auto status = text_of(mark, "status");
        if (status == "present") ++present;
        else if (status == "absent") ++absent;
        else if (status == "late") ++late;
        else if (status == "excused") ++excused;
    }
    js::object to_json() const {
        return js::object{{"total", total}, {"present", present}, {"absent", absent}, {"late", late}, {"excused", excused}};
    }
};

using Positions = std::optional<std::vector<size_t>>;

// Visits the organisation's marks of the class (every class when none is given) without
// copying the collection, in stored order. `narrow` may name the only positions worth a look,
// found through the collection's indexes (none: every mark).
template <class Visit>
Result<void> each_mark(const AppState& app, std::string_view org, std::optional<std::string_view> class_id,
                       Visit&& visit, const common::Narrow& narrow) {
    return common::for_each_org_doc(app, MARKS, org, narrow, [&](const json::doc::Object& mark) {
        if (common::passes_text_filter(mark, "classId", class_id, false)) visit(mark);
    });
}

// The marks of one day.
auto of_day(std::string_view date) {
    return [date](const json::doc::List& docs) -> Positions { return docs.where("date", date); };
}

}  // namespace

Result<std::vector<js::object>> get_attendance_records(const AppState& app, const SessionState& session,
                                                       std::optional<std::string_view> org_id,
                                                       std::optional<std::string_view> date,
                                                       std::optional<std::string_view> class_id,
                                                       std::optional<std::string_view> student_id) {
    auto ctx = attendance_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    if (auto same = common::check_org_arg(org_id, ctx->company_id); !same) return fail(std::move(same.error()));
    std::vector<js::object> marks;
    auto narrow = [&](const json::doc::List& docs) -> Positions {
        if (date) return docs.where("date", *date);
        if (student_id) return docs.where("studentId", *student_id);
        if (class_id) return docs.where("classId", *class_id);
        return std::nullopt;
    };
    auto visited = each_mark(
        app, ctx->company_id, class_id,
        [&](const auto& mark) {
            if (common::passes_text_filter(mark, "date", date, false) &&
                common::passes_text_filter(mark, "studentId", student_id, false))
                marks.push_back(mark.json());
        },
        narrow);
    if (!visited) return fail(std::move(visited.error()));
    common::sort_by_text_keys(marks, {"date"}, common::Order::descending);
    return marks;
}

Result<js::object> get_attendance_stats(const AppState& app, const SessionState& session, std::string_view date,
                                        std::optional<std::string_view> class_id) {
    auto ctx = attendance_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    Counts counts;
    auto visited = each_mark(
        app, ctx->company_id, class_id, [&](const auto& mark) {
            if (opt_text_of(mark, "date") == date) counts.add(mark);
        },
        of_day(date));
    if (!visited) return fail(std::move(visited.error()));
    return counts.to_json();
}

Result<js::object> get_attendance_term_stats(const AppState& app, const SessionState& session,
                                             std::optional<std::string_view> class_id) {
    auto ctx = attendance_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto settings = store_util::read_org_docs(app, service::SETTINGS, ctx->company_id);
    const js::object* school = settings && !settings->empty() ? &settings->front() : nullptr;
    auto term = school_term::term_to_json(school_term::resolve_school_term(school, school_term::now_ms_pub()));
    const std::string start(text_of(term, "startDate")), end(text_of(term, "endDate"));

    auto marks = store_util::read_shared(app, MARKS);
    if (!marks) return fail(std::move(marks.error()));
    const auto& docs = **marks;
    // The term's days through the index of the marks' date texts: the marks of other terms are
    // never read, and of the term's only the status (and the class when one is asked for).
    const bool only_ours = store_util::only_of_org(docs, ctx->company_id);
    Counts counts;
    for (const auto& [day, n] : docs.values_of("date", json::doc::as_text)) {
        // Byte order of the texts: a date with a time after it sorts past the last day.
        if (day.empty() || day < start || day > end) continue;
        for (size_t i : docs.where("date", day, json::doc::as_text)) {
            const auto mark = docs[i].get_object();
            if ((only_ours || db::ids::org_id_matches(mark, ctx->company_id)) &&
                common::passes_text_filter(mark, "classId", class_id, false))
                counts.add(mark);
        }
    }
    auto out = counts.to_json();
    const double rate =
        counts.total == 0 ? 0.0 : std::round(static_cast<double>(counts.present) / static_cast<double>(counts.total) * 100.0);
    out["attendanceRate"] = rate;
    out["term"] = std::move(term);
    return out;
}

Result<js::object> upsert_attendance(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = attendance_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    std::optional<std::string> refused;
    auto stored = record_marks(app, *ctx, std::span(&input, 1), refused);
    if (refused) return fail(std::move(*refused));
    if (!stored) return fail(std::move(stored.error()));
    return std::move(stored->front());
}

Result<js::object> bulk_upsert_attendance(const AppState& app, const SessionState& session, const js::array& entries) {
    auto ctx = attendance_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    std::optional<std::string> refused;
    auto stored = record_marks(app, *ctx, std::span(entries.data(), entries.size()), refused);
    if (!stored) return fail(std::move(stored.error()));
    if (refused) return fail(std::move(*refused));
    return js::object{{"count", static_cast<int64_t>(entries.size())}};
}

Result<void> delete_attendance_record(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = attendance_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, MARKS, ctx->company_id, record_id, kNotFound);
}

}  // namespace school::attendance
