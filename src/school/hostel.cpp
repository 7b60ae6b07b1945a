/*
 * Keeps an organisation's hostel rooms and the allocations that give students their beds. The
 * operations that take a session first resolve its organisation and then read and write under that
 * organisation's id. A room's "occupied" number is derived: creating, changing or deleting an
 * allocation is stored first, and recount_occupied then counts the active allocations again and
 * writes the result to the room. create_allocation decides whether a room is full from that stored
 * number, so a recount that failed shows there until the next one for the room succeeds.
 */
#include "school/hostel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "access/matching.hpp"
#include "access/rights.hpp"
#include "json/side_effect.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"
#include "sync/hooks.hpp"

namespace school::hostel {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "hostel";
constexpr std::string_view kRoomNotFound = "Room not found";
constexpr std::string_view kAllocationNotFound = "Allocation not found";
// Keys an update never sets: the room count follows the allocations, an allocation keeps its student.
constexpr std::string_view kRoomOwnKeys[] = {"occupied"};
constexpr std::string_view kAllocationOwnKeys[] = {"studentId"};
constexpr std::string_view kGenders[] = {"male", "female", "mixed"};

// The company_id it gives is the one used for reads, writes and the owner stamp, so a payload does
// not choose the organisation a new document is stored under.
Result<admin::access::OwnerContext> hostel_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// Only this exact text takes a bed.
bool is_active(const js::object& allocation) { return opt_text_of(allocation, "status") == "active"; }

// An allocation whose roomId is missing or not text compares unequal to any id, so it counts
// toward no room.
bool names_room(const js::object& allocation, std::string_view room_id) {
    return opt_text_of(allocation, "roomId") == room_id;
}

// A non-empty text, as sent (not trimmed).
std::optional<std::string_view> required_id(const js::object& input, std::string_view key) {
    auto id = opt_text_of(input, key);
    // An empty id is refused like a missing one, but " " passes here and fails later, when no room
    // or student has that id. The view returned points into the input object and must not outlive
    // it.
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// The allocation is already stored and answered as such; a room left uncounted is only logged.
void recount_after_change(const AppState& app, std::string_view org, std::string_view room_id) {
    side_effect::log_failure(recount_occupied(app, org, room_id), "[hostel] ", "room recount failed");
}

// Sums stored numbers without signed overflow, which is undefined in C++. Overflow needs both
// operands to have the same sign, so the sign of b tells which end was passed: INT64_MAX plus 1
// stays INT64_MAX.
int64_t add_saturating(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// A difference overflows only when the signs differ, so the test on b is the reverse of the one
// for sums. Taking INT64_MIN from 10 would pass the top and gives INT64_MAX.
int64_t sub_saturating(int64_t a, int64_t b) {
    int64_t diff;
    if (!__builtin_sub_overflow(a, b, &diff)) return diff;
    return b < 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

// ---- rooms -----------------------------------------------------------------------------------

Result<std::vector<js::object>> get_rooms(const AppState& app, const SessionState& session,
                                          std::optional<std::string_view> hostel_name) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto rooms = store_util::read_org_docs(app, ROOMS, ctx->company_id);
    if (!rooms) return fail(std::move(rooms.error()));
    // No name and "all" both keep the whole list. With another name the match is exact, and a room
    // without a hostelName text is dropped, since an absent value differs from any text.
    if (hostel_name && *hostel_name != "all")
        std::erase_if(*rooms, [&](const js::object& r) { return opt_text_of(r, "hostelName") != *hostel_name; });
    common::sort_by_text_keys(*rooms, {"hostelName", "roomNumber"});
    return rooms;
}

Result<js::object> create_room(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid room payload");
    auto hostel_name = text::trim(text_of(*in, "hostelName"));
    if (hostel_name.empty()) return fail("hostelName is required");
    auto room_number = text::trim(text_of(*in, "roomNumber"));
    if (room_number.empty()) return fail("roomNumber is required");
    // A capacity that is not a whole number is replaced, never refused.
    int64_t capacity = std::max<int64_t>(1, common::int64_of(*in, "capacity").value_or(4));
    // A gender that is absent or not text leaves "mixed". A text must equal one of the listed
    // words exactly, so "Male" is refused and not folded to lower case.
    std::string_view gender = "mixed";
    if (auto sent = opt_text_of(*in, "gender")) {
        if (std::ranges::find(kGenders, *sent) == std::end(kGenders)) return fail("Invalid gender");
        gender = *sent;
    }

    js::object doc;
    common::stamp_owner(doc, ctx->company_id);
    doc["hostelName"] = hostel_name;
    doc["roomNumber"] = room_number;
    doc["capacity"] = capacity;
    // A new room starts empty whatever the payload says about occupied; from here on the number
    // changes through recount_occupied.
    doc["occupied"] = 0;
    doc["gender"] = gender;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    common::copy_unless_null(doc, *in, "block");
    common::copy_unless_null(doc, *in, "notes");
    return store_util::insert_org_doc(app, ROOMS, ctx->company_id, std::move(doc));
}

Result<js::object> update_room(const AppState& app, const SessionState& session, std::string_view room_id,
                               const js::value& patch) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // The own keys passed here keep a caller's patch away from occupied. recount_occupied uses the
    // same helper without them, which is how it can write the count.
    return common::update_org_doc(app, ROOMS, ctx->company_id, room_id, *p, kRoomNotFound, kRoomOwnKeys);
}

Result<void> delete_room(const AppState& app, const SessionState& session, std::string_view room_id) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // The guard looks at the allocations and not at the room's occupied number, because that
    // number can be behind after a failed recount. Checked-out allocations do not hold the room
    // back.
    return common::delete_org_doc_guarded(app, ROOMS, org, room_id, kRoomNotFound, [&]() -> Result<void> {
        auto allocations = store_util::read_org_docs(app, ALLOCATIONS, org);
        // When the allocations cannot be read the guard fails as well, since residents cannot then
        // be ruled out.
        if (!allocations) return fail(std::move(allocations.error()));
        if (std::ranges::any_of(*allocations, [&](const js::object& a) { return names_room(a, room_id) && is_active(a); }))
            return fail("Cannot delete a room with active residents");
        return {};
    });
}

Result<js::object> get_hostel_stats(const AppState& app, const SessionState& session) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // A collection that cannot be read counts as an empty one here, so the caller gets zeros for
    // its figures and no error. The other read operations answer the failure instead.
    auto rooms = store_util::read_org_docs(app, ROOMS, ctx->company_id).value_or(std::vector<js::object>{});
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, ctx->company_id).value_or(std::vector<js::object>{});
    int64_t capacity = 0, occupied = 0;
    for (const auto& r : rooms) {
        capacity = add_saturating(capacity, common::int64_of(r, "capacity").value_or(0));
        occupied = add_saturating(occupied, common::int64_of(r, "occupied").value_or(0));
    }
    // Residents are counted from the allocations while occupied is summed from the rooms. The two
    // can differ, for example when an active allocation names a room that no longer exists.
    auto residents = std::ranges::count_if(allocations, is_active);
    // Never negative: 12 occupied of 10 gives 0. The subtraction still saturates because a stored
    // occupied number below zero would make the difference larger than the capacity.
    int64_t available = capacity > occupied ? sub_saturating(capacity, occupied) : 0;
    double pct = 0.0;  // a float even when whole (13.0); "+ 0.0" turns a rounded -0 into 0
    // 3 of 23 beds is 13.04 and gives 13.0. Without any capacity the share stays 0.0, which avoids
    // a division by zero. It is not capped, so 5 residents in 4 beds give 125.0.
    if (capacity > 0) pct = std::round(static_cast<double>(occupied) / static_cast<double>(capacity) * 100.0) + 0.0;
    return js::object{{"rooms", static_cast<int64_t>(rooms.size())},
                      {"capacity", capacity},
                      {"occupied", occupied},
                      {"available", available},
                      {"residents", static_cast<int64_t>(residents)},
                      {"occupancyPct", pct}};
}

// ---- allocations -----------------------------------------------------------------------------

Result<js::object> create_allocation(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid allocation payload");
    auto room_id = required_id(*in, "roomId");
    if (!room_id) return fail("roomId is required");
    auto student_id = required_id(*in, "studentId");
    if (!student_id) return fail("studentId is required");

    // Declared outside the block because the sync queue and the answer need it after the
    // allocations have been released.
    js::object doc;
    {
        // Held from the checks to the write, so no other write takes the bed in between.
        auto txn = store_util::open_collection(app, ALLOCATIONS);
        auto rooms = store_util::read_org_docs(app, ROOMS, org);
        if (!rooms) return fail(std::move(rooms.error()));
        auto at = admin::access::find_doc_index(*rooms, *room_id);
        if (!at) return fail(std::string(kRoomNotFound));
        // A reference into the list read above, so rooms has to stay alive until the hostel name
        // and room number have been copied.
        const auto& room = (*rooms)[*at];
        // The stored count decides; a capacity that is no whole number takes nobody.
        if (common::int64_of(room, "occupied").value_or(0) >= common::int64_of(room, "capacity").value_or(0))
            return fail("Room is full");

        // Unreadable allocations count as none here; the write below answers their error.
        static const js::array kNone;
        // The open collection can hold the rows of several organisations, unlike what
        // read_org_docs gives, so each row is checked for its owner. A student may have one active
        // allocation in the organisation, whichever room it is in; checked-out ones do not stop a
        // new one.
        for (const auto& v : txn ? txn->docs() : kNone) {
            const auto* a = v.if_object();
            if (a && admin::access::org_id_matches(*a, org) && is_active(*a) &&
                opt_text_of(*a, "studentId") == *student_id)
                return fail("Student already has an active hostel allocation");
        }
        auto student = common::student_copy(app, org, *student_id);
        if (!student) return fail("Student not found");

        common::stamp_owner(doc, org);
        doc["roomId"] = *room_id;
        // The room's and the student's details are copied into the allocation as they stand now.
        // update_room does not go through the allocations, so a room renamed later keeps its
        // former name here.
        doc["hostelName"] = text_of(room, "hostelName");
        doc["roomNumber"] = text_of(room, "roomNumber");
        doc["studentId"] = *student_id;
        doc["studentName"] = common::full_name(*student);
        doc["studentNumber"] = student->student_number;
        doc["status"] = "active";
        // A text sent by the caller is stored as it is, without being checked as a date. Only a
        // missing or non-text value is replaced by today.
        if (auto check_in = opt_text_of(*in, "checkInDate")) doc["checkInDate"] = *check_in;
        else doc["checkInDate"] = common::today();
        doc["recordedBy"] = ctx->user.id;
        common::stamp_created(doc);
        common::copy_unless_null(doc, *in, "notes");

        // The failure to open the collection is answered only now, so that a full room or an
        // unknown student is reported first.
        if (!txn) return fail(std::move(txn.error()));
        txn->push_back(doc);
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    // Reached only after a successful commit, so nothing is queued or recounted for an allocation
    // that was not stored. The block above has ended, so the allocations are no longer held while
    // the room is recounted.
    syncing::hooks::maybe_enqueue_upsert(app.db_dir(), org, ALLOCATIONS, doc);
    recount_after_change(app, org, *room_id);
    return doc;
}

Result<js::object> update_allocation(const AppState& app, const SessionState& session, std::string_view allocation_id,
                                     const js::value& patch) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // A patch without a status passes, and the stored status then stays in force for the check-out
    // step below.
    if (auto status = opt_text_of(*p, "status"); status && std::ranges::find(STATUSES, *status) == std::end(STATUSES))
        return fail("Invalid status");

    std::string room_before;
    Result<js::object> updated;
    {
        auto held = store_util::open_collection(app, ALLOCATIONS);  // from the look-up to the write
        if (!held) return fail(std::move(held.error()));
        auto before = common::get_org_doc(app, ALLOCATIONS, org, allocation_id, kAllocationNotFound);
        if (!before) return fail(std::move(before.error()));
        // Taken before the write, because the updated document shows only the new room and the old
        // one would then never be recounted.
        room_before = text_of(*before, "roomId");
        js::object changes = *p;
        // The first time the allocation is left checked out without a date, today is stamped.
        auto status_after = changes.contains("status") ? opt_text_of(changes, "status") : opt_text_of(*before, "status");
        // A patch of {"status":"checked_out"} on an active allocation gets today's date. A later
        // patch of the notes leaves that date alone, because the stored document now has the key.
        // A checkOutDate sent as null also counts as sent, so nothing is stamped over it.
        if (status_after == "checked_out" && !before->contains("checkOutDate") && !changes.contains("checkOutDate"))
            changes["checkOutDate"] = common::today();
        updated = common::update_org_doc(app, ALLOCATIONS, org, allocation_id, std::move(changes),
                                         kAllocationNotFound, kAllocationOwnKeys);
        if (!updated) return updated;
    }
    // The old room is recounted even when the student did not move, because a status change alone
    // takes or frees a bed.
    if (!room_before.empty()) recount_after_change(app, org, room_before);
    // A move frees a bed in one room and takes one in the other.
    if (auto room_after = text_of(*updated, "roomId"); !room_after.empty() && room_after != room_before)
        recount_after_change(app, org, room_after);
    return updated;
}

Result<void> delete_allocation(const AppState& app, const SessionState& session, std::string_view allocation_id) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    std::string room;
    {
        auto held = store_util::open_collection(app, ALLOCATIONS);  // from the look-up to the write
        if (!held) return fail(std::move(held.error()));
        // The room has to be read while the allocation still exists. A look-up that finds nothing
        // is not an error at this point: the delete that follows answers with the not-found
        // message.
        if (auto gone = common::find_org_doc_by_id(app, ALLOCATIONS, org, allocation_id))
            room = text_of(*gone, "roomId");
        if (auto removed = common::delete_org_doc(app, ALLOCATIONS, org, allocation_id, kAllocationNotFound); !removed)
            return removed;
    }
    if (!room.empty()) recount_after_change(app, org, room);
    return {};
}

Result<std::vector<js::object>> get_allocations(const AppState& app, const SessionState& session,
                                                std::optional<std::string_view> status) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, ctx->company_id);
    if (!allocations) return fail(std::move(allocations.error()));
    // Works like the hostel filter of get_rooms: "all" or no status keeps everything, and an
    // allocation without a status text matches no other filter.
    if (status && *status != "all")
        std::erase_if(*allocations, [&](const js::object& a) { return opt_text_of(a, "status") != *status; });
    common::sort_by_text_keys(*allocations, {"studentName"});
    return allocations;
}

Result<void> recount_occupied(const AppState& app, std::string_view org, std::string_view room_id) {
    // Held from the count to the write, so the count written is the allocations' own.
    auto held = store_util::open_collection(app, ROOMS);
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, org);
    if (!allocations) return fail(std::move(allocations.error()));
    // Counts afresh instead of adding or taking one, so running it twice does no harm and one
    // successful run also makes up for an earlier one that failed.
    auto active = std::ranges::count_if(*allocations, [&](const js::object& a) { return names_room(a, room_id) && is_active(a); });
    if (!held) return fail(std::move(held.error()));
    // A room deleted in the meantime makes this fail with the room's not-found message. The
    // allocation operations above only log that, since their own change is already stored.
    auto room = common::update_org_doc(app, ROOMS, org, room_id, js::object{{"occupied", static_cast<int64_t>(active)}},
                                       kRoomNotFound);
    if (!room) return fail(std::move(room.error()));
    return {};
}

}  // namespace school::hostel
