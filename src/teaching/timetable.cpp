/*
 * Keeps the organisation's timetable slots and tests them for clashes of class, teacher or room
 * within one day and period. Creating and updating both build the complete slot first, then
 * compare it with the stored list inside an open collection, so the test and the write see the
 * same data. The comparison goes through SlotKey, a set of views read once from the candidate. The
 * statistics use the same matching helpers to count clashing pairs already stored. Every public
 * operation on a session passes the module check first and takes its organisation from it.
 */
#include "teaching/timetable.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "academics/academics.hpp"
#include "access/rights.hpp"
#include "db/ids.hpp"
#include "school/common.hpp"
#include "school/service.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"

namespace school::timetable {

namespace js = boost::json;
using common::int64_of;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "timetable";
constexpr std::string_view kNotFound = "Timetable slot not found";
// The list serves only to recognise a day; its order does not decide how slots are sorted.
constexpr std::string_view kDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
// Copied at a create when sent with a value, in this order, each only once.
constexpr std::string_view kCopiedKeys[] = {"subjectName", "teacherName", "room", "startTime", "endTime", "notes"};

Result<admin::access::OwnerContext> timetable_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// An absent day is no day, so callers that allow a slot without one must test for that first.
bool is_day(std::optional<std::string_view> day) { return day && std::ranges::find(kDays, *day) != std::end(kDays); }

// The `name` text of the organisation's record with this id in `collection`; none when there
// is none or it cannot be read.
std::optional<std::string> name_of(const AppState& app, std::string_view collection, std::string_view org,
                                   std::string_view id) {
    // A failed read and a missing record end alike, so callers cannot tell them apart.
    auto doc = common::find_org_doc_by_id(app, collection, org, id);
    if (!doc) return std::nullopt;
    auto name = opt_text_of(*doc, "name");
    if (!name) return std::nullopt;
    // Copied into a string because the record is local and a view into it would dangle after the
    // return.
    return std::string(*name);
}

// Blank text counts as absent, so two slots with an empty room or teacher do not clash over it.
std::optional<std::string_view> non_empty(std::optional<std::string_view> text) {
    return text && !text->empty() ? text : std::nullopt;
}

// What a slot is compared by, read once.
struct SlotKey {
    // The views borrow from the slot the key was read from, which must stay alive and unchanged
    // while the key is in use.
    std::string_view day;                    // "" when not text
    int64_t period;                          // 0 when not a whole number
    std::optional<std::string_view> class_id;  // any text, "" included
    std::optional<std::string_view> teacher;   // non-empty text only
    std::optional<std::string_view> room;      // non-empty text only
};

// The fallback period 0 lies outside the 1 to 12 that create_timetable_slot accepts, so it cannot
// meet a lesson created there.
SlotKey key_of(const js::object& slot) {
    return SlotKey{text_of(slot, "day"), int64_of(slot, "period").value_or(0), opt_text_of(slot, "classId"),
                   non_empty(opt_text_of(slot, "teacherName")), non_empty(opt_text_of(slot, "room"))};
}

// The stored slot is in the candidate's day and period: a text day and a whole period.
template <class Doc>
bool same_period(const SlotKey& candidate, const Doc& slot) {
    // The stored side stays optional: a slot without a day or whole period equals nothing, even
    // when the candidate's own values fell back to "" and 0.
    return opt_text_of(slot, "day") == candidate.day && int64_of(slot, "period") == candidate.period;
}

// A candidate without the field matches nothing in this test and the two below; the presence check
// must come before the dereference.
template <class Doc>
bool same_class(const SlotKey& c, const Doc& slot) { return c.class_id && opt_text_of(slot, "classId") == *c.class_id; }
template <class Doc>
bool same_teacher(const SlotKey& c, const Doc& slot) { return c.teacher && opt_text_of(slot, "teacherName") == *c.teacher; }
template <class Doc>
bool same_room(const SlotKey& c, const Doc& slot) { return c.room && opt_text_of(slot, "room") == *c.room; }

// One yes or no per pair: two slots that share both teacher and room are a single clash.
// conflicts_in applies the same tests one by one for its messages, so a new rule belongs in both
// places.
template <class Doc>
bool clashes(const SlotKey& c, const Doc& slot) {
    return same_period(c, slot) && (same_class(c, slot) || same_teacher(c, slot) || same_room(c, slot));
}

// All clashes are reported in one error, joined by "; ", for example "Class already has a lesson
// in this period; Room B2 is already booked in this period". An empty list is success.
Result<void> refuse_conflicts(const json::doc::List& docs, std::string_view org, const js::object& slot,
                              std::optional<std::string_view> leave_out) {
    auto messages = find_conflicts(docs, org, slot, leave_out);
    if (messages.empty()) return {};
    std::string joined = messages.front();
    for (size_t i = 1; i < messages.size(); ++i) joined.append("; ").append(messages[i]);
    return fail(std::move(joined));
}

}  // namespace

namespace {
// A template so that both list types behind find_conflicts follow the same rules.
template <class Docs>
std::vector<std::string> conflicts_in(const Docs& docs, std::string_view org, const js::object& candidate,
                                      std::optional<std::string_view> leave_out) {
    const SlotKey c = key_of(candidate);
    std::vector<std::string> messages;
    for (const auto& v : docs) {
        const auto slot = v.if_object();
        // The list can hold other organisations' slots, which must neither block this one nor show
        // up in its messages.
        if (!slot || !db::ids::org_id_matches(*slot, org)) continue;
        // Without this an edited slot would clash with its own stored entry.
        if (leave_out && db::ids::id_matches(v, *leave_out)) continue;
        if (!same_period(c, *slot)) continue;
        // These are separate tests, not alternatives, so one stored slot can add up to three
        // messages.
        if (same_class(c, *slot)) messages.emplace_back("Class already has a lesson in this period");
        // The teacher is present here, since same_teacher is false without one; the room below
        // likewise.
        if (same_teacher(c, *slot)) messages.push_back("Teacher " + std::string(*c.teacher) + " is already scheduled in this period");
        if (same_room(c, *slot)) messages.push_back("Room " + std::string(*c.room) + " is already booked in this period");
    }
    return messages;
}
}  // namespace

std::vector<std::string> find_conflicts(const js::array& docs, std::string_view org, const js::object& candidate,
                                        std::optional<std::string_view> leave_out) {
    return conflicts_in(docs, org, candidate, leave_out);
}
// The form refuse_conflicts uses, on the list of an open collection.
std::vector<std::string> find_conflicts(const json::doc::List& docs, std::string_view org, const js::object& candidate,
                                        std::optional<std::string_view> leave_out) {
    return conflicts_in(docs, org, candidate, leave_out);
}

Result<std::vector<js::object>> get_timetable_slots(const AppState& app, const SessionState& session,
                                                    std::optional<std::string_view> class_id,
                                                    std::optional<std::string_view> day) {
    auto ctx = timetable_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto slots = store_util::read_org_docs(app, SLOTS, ctx->company_id);
    if (!slots) return fail(std::move(slots.error()));
    std::erase_if(*slots, [&](const auto& s) {
        return !common::passes_text_filter(s, "classId", class_id) || !common::passes_text_filter(s, "day", day);
    });
    // Day names in byte order (not weekday order), then periods; a day that is no text first.
    std::ranges::stable_sort(*slots, [](const js::object& a, const js::object& b) {
        // Byte order puts friday before monday, and thursday before tuesday. Within a day, period
        // 2 precedes period 10 because periods compare as numbers.
        if (int c = text_of(a, "day").compare(text_of(b, "day")); c != 0) return c < 0;
        return int64_of(a, "period").value_or(0) < int64_of(b, "period").value_or(0);
    });
    return slots;
}

Result<js::object> create_timetable_slot(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = timetable_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid timetable payload");
    auto day = opt_text_of(*in, "day");
    if (!is_day(day)) return fail("day is required (monday\u2013sunday)");
    auto period = int64_of(*in, "period");
    // Both ends are allowed: 1 and 12 pass, 0 and 13 are refused, as is a period that is missing.
    if (!period || *period < 1 || *period > 12) return fail("period must be between 1 and 12");
    auto class_id = non_empty(opt_text_of(*in, "classId"));
    if (!class_id) return fail("classId is required");
    // The class must exist in this organisation and have a text name. That name is stored,
    // whatever className the input carries.
    auto class_name = name_of(app, service::CLASSES, org, *class_id);
    if (!class_name) return fail("Class not found");

    js::object doc;
    common::stamp_owner(doc, org);
    doc["day"] = *day;
    doc["period"] = *period;
    doc["classId"] = *class_id;
    doc["className"] = *class_name;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // The subject is optional, and an id that finds no name is still stored. In that case
    // subjectName stays unset here and the copy below may take the one sent.
    if (auto subject_id = non_empty(opt_text_of(*in, "subjectId"))) {
        doc["subjectId"] = *subject_id;
        if (auto subject = name_of(app, academics::SUBJECTS, org, *subject_id)) doc["subjectName"] = *subject;
    }
    // Skipping keys already present keeps a looked-up subjectName from being replaced by the
    // input's.
    for (auto key : kCopiedKeys)
        if (!doc.contains(key)) common::copy_unless_null(doc, *in, key);

    {
        // Held from the clash test to the write, so no other slot slips in between.
        auto txn = store_util::open_collection(app, SLOTS);
        if (!txn) return fail(std::move(txn.error()));
        // Nothing is left out, as the new slot is not in the list yet. The test must precede the
        // push, or the slot would clash with itself.
        if (auto free = refuse_conflicts(txn->docs(), org, doc, std::nullopt); !free) return fail(std::move(free.error()));
        // Pushed as a copy, because the commit and the return below still need the document.
        txn->push_back(doc);
        if (auto w = store_util::commit_saved(app, *txn, org, SLOTS, doc); !w) return fail(std::move(w.error()));
    }
    return doc;
}

Result<js::object> update_timetable_slot(const AppState& app, const SessionState& session, std::string_view slot_id,
                                         const js::value& patch) {
    auto ctx = timetable_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // The callback works on the slot that edit_org_doc found and answers with a Result, so each
    // refusal below is returned as the outcome of the edit step.
    return common::edit_org_doc(app, SLOTS, org, slot_id, kNotFound, [&](js::object& slot) -> Result<void> {
        // Merged first, so the checks see the slot as it would become: a patch of {"period": 3} on
        // a Monday slot is tested as Monday, period 3, with its existing class, teacher and room.
        common::merge_patch(slot, *p, org);
        // Looked up after the merge, so the record's name wins over a className in the patch; if
        // none is found, the merged name stays. The subject below works alike.
        if (auto class_id = opt_text_of(slot, "classId"))
            if (auto name = name_of(app, service::CLASSES, org, *class_id)) slot["className"] = *name;
        if (auto subject_id = opt_text_of(slot, "subjectId"))
            if (auto name = name_of(app, academics::SUBJECTS, org, *subject_id)) slot["subjectName"] = *name;
        // Only a text day is tested, so a slot without one passes this step.
        if (auto day = opt_text_of(slot, "day"); day && !is_day(day)) return fail("Invalid day");
        // The same thread's transaction on the collection: the list edit_org_doc is changing.
        auto stored = store_util::open_collection(app, SLOTS);
        if (!stored) return fail(std::move(stored.error()));
        // The slot's own id is left out, otherwise its entry in this list would count against it.
        return refuse_conflicts(stored->docs(), org, slot, slot_id);
    });
}

Result<void> delete_timetable_slot(const AppState& app, const SessionState& session, std::string_view slot_id) {
    auto ctx = timetable_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, SLOTS, ctx->company_id, slot_id, kNotFound);
}

Result<js::object> get_timetable_stats(const AppState& app, const SessionState& session) {
    auto ctx = timetable_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto slots = store_util::read_org_docs(app, SLOTS, ctx->company_id).value_or(std::vector<js::object>{});

    // The sets and the map keys hold views into slots, so that vector must not change until the
    // counts are done.
    std::set<std::string_view> classes, teachers;
    // A pair can clash only inside one day and period: compare within those groups.
    std::map<std::pair<std::string_view, int64_t>, std::vector<size_t>> by_period;
    for (size_t i = 0; i < slots.size(); ++i) {
        const auto& s = slots[i];
        // Class ids count as they stand, while a blank teacher name is not counted as a teacher.
        if (auto class_id = opt_text_of(s, "classId")) classes.insert(*class_id);
        if (auto teacher = non_empty(opt_text_of(s, "teacherName"))) teachers.insert(*teacher);
        auto key = key_of(s);
        // Indexes are kept in stored order. Slots lacking both day and period share the group ("",
        // 0), where same_period still keeps them from clashing.
        by_period[{key.day, key.period}].push_back(i);
    }
    int64_t conflicts = 0;
    for (const auto& [period, group] : by_period)
        for (size_t a = 0; a < group.size(); ++a) {
            const SlotKey earlier = key_of(slots[group[a]]);
            // Starting after a counts each pair once and never a slot with itself. Three slots in
            // the same room and period make three pairs, so conflicts is 3.
            for (size_t b = a + 1; b < group.size(); ++b)
                if (clashes(earlier, slots[group[b]])) ++conflicts;
        }
    return js::object{{"slots", static_cast<int64_t>(slots.size())},
                      {"classesScheduled", static_cast<int64_t>(classes.size())},
                      {"teachersScheduled", static_cast<int64_t>(teachers.size())},
                      {"conflicts", conflicts}};
}

}  // namespace school::timetable
