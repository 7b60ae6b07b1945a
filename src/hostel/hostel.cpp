/*
 * Keeps hostel rooms and allocations as JSON documents in two collections, each call working
 * within the organisation that hostel_access finds for the session. Creating and deleting go
 * partly through the shared allocations code, which learns from kBeds what a place is and which
 * allocation fills it. A room's `occupied` is a stored copy of a count: create, update and delete
 * of an allocation first write ALLOCATIONS and then have recount_occupied count again and write
 * the room. That order matters, because a recount before the write would store the old number.
 */
#include "hostel/hostel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/side_effect.hpp"
#include "json/text.hpp"
#include "school/allocations.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace school::hostel {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "hostel";
constexpr std::string_view kRoomNotFound = "Room not found";
// Keys an update never sets: the room count follows the allocations.
constexpr std::string_view kRoomOwnKeys[] = {"occupied"};
// Compared exactly, so "Male" is refused.
constexpr std::string_view kGenders[] = {"male", "female", "mixed"};

// The first step of each function that takes a session. The context it gives supplies the
// organisation id used for all reads and writes, so an id in the input never chooses the
// organisation.
Result<admin::access::OwnerContext> hostel_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// Only this exact text takes a bed.
bool is_active(const json::doc::Object& allocation) { return opt_text_of(allocation, "status") == "active"; }
// Wraps a Boost.JSON object in the same view stored documents have, so one rule decides for both
// forms.
bool is_active(const js::object& allocation) { return is_active(json::doc::Object::of(allocation)); }

// The description shared by create_allocation, delete_room and names_room. Changing the key or the
// test here changes together who fills a bed, what blocks a delete and what a recount counts.
const allocations::Kind kBeds{ALLOCATIONS, ROOMS, "roomId", is_active};

bool names_room(const js::object& allocation, std::string_view room_id) {
    return allocations::names_place(kBeds, allocation, room_id);
}

// The allocation is already stored and answered as such; a room left uncounted is only logged.
void recount_after_change(const AppState& app, std::string_view org, std::string_view room_id) {
    side_effect::log_failure(recount_occupied(app, org, room_id), "[hostel] ", "room recount failed");
}

// A sum can overflow only when both numbers have the same sign, so the sign of b tells which bound
// was passed: INT64_MAX + 1 stays INT64_MAX, and INT64_MIN + -1 stays INT64_MIN.
int64_t add_saturating(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// A difference overflows only when the signs differ, so a negative b means it ran past the top:
// INT64_MAX - (-1) stays INT64_MAX.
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
    // An empty name is still a filter, not "every hostel". A room without a hostelName text
    // matches no name and is dropped as well.
    if (hostel_name && *hostel_name != "all")
        std::erase_if(*rooms, [&](const auto& r) { return opt_text_of(r, "hostelName") != *hostel_name; });
    common::sort_by_text_keys(*rooms, {"hostelName", "roomNumber"});
    return rooms;
}

Result<js::object> create_room(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid room payload");
    // Trimmed before the check, so a name of spaces alone counts as missing, and the trimmed form
    // is what gets stored.
    auto hostel_name = text::trim(text_of(*in, "hostelName"));
    if (hostel_name.empty()) return fail("hostelName is required");
    auto room_number = text::trim(text_of(*in, "roomNumber"));
    if (room_number.empty()) return fail("roomNumber is required");
    // A capacity that is not a whole number is replaced, never refused.
    int64_t capacity = std::max<int64_t>(1, common::int64_of(*in, "capacity").value_or(4));
    std::string_view gender = "mixed";
    // Only a gender that was sent is checked; without one the room is "mixed".
    if (auto sent = opt_text_of(*in, "gender")) {
        if (std::ranges::find(kGenders, *sent) == std::end(kGenders)) return fail("Invalid gender");
        gender = *sent;
    }

    // The document is built key by key rather than copied from the input, so an `occupied` or any
    // other extra key sent along is not stored. A new room has no allocations yet, hence the count
    // of 0.
    js::object doc;
    common::stamp_owner(doc, ctx->company_id);
    doc["hostelName"] = hostel_name;
    doc["roomNumber"] = room_number;
    doc["capacity"] = capacity;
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
    // kRoomOwnKeys keeps `occupied` out of the patch; otherwise a form sending back an old copy of
    // the room would overwrite the count.
    return common::update_org_doc(app, ROOMS, ctx->company_id, room_id, *p, kRoomNotFound, kRoomOwnKeys);
}

Result<void> delete_room(const AppState& app, const SessionState& session, std::string_view room_id) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return allocations::delete_place(app, kBeds, ctx->company_id, room_id, kRoomNotFound,
                                     "Cannot delete a room with active residents");
}

// Two figures here have different sources: `occupied` adds up the counts stored in the rooms,
// while `residents` counts the active allocations themselves. They can differ, for example after a
// recount that failed and was only logged.
Result<js::object> get_hostel_stats(const AppState& app, const SessionState& session) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto rooms = store_util::read_org_docs(app, ROOMS, ctx->company_id).value_or(std::vector<js::object>{});
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, ctx->company_id).value_or(std::vector<js::object>{});
    int64_t capacity = 0, occupied = 0;
    for (const auto& r : rooms) {
        capacity = add_saturating(capacity, common::int64_of(r, "capacity").value_or(0));
        occupied = add_saturating(occupied, common::int64_of(r, "occupied").value_or(0));
    }
    auto residents = std::ranges::count_if(allocations, [](const auto& a) { return is_active(a); });
    // Never below zero: capacity 4 with 6 occupied gives 0 available, not -2.
    int64_t available = capacity > occupied ? sub_saturating(capacity, occupied) : 0;
    double pct = 0.0;  // a float even when whole (13.0); "+ 0.0" turns a rounded -0 into 0
    // Without the test, an organisation with no rooms would divide by zero. Halves round away from
    // zero: 1 of 8 beds is 12.5 and gives 13.0. The result is not capped, so 6 of 4 gives 150.0.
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
    // The hostel's own part of a create, handed to allocations::create: the message for an unknown
    // room, the test of room and student, the fields taken from the room and the fields taken from
    // the input. The lambdas capture nothing, which lets the rules be one constant.
    static constexpr allocations::Rules kRules{
        kRoomNotFound,
        [](const js::object& room, const allocations::Taken& taken) -> Result<void> {
            // The stored count decides; a capacity that is no whole number takes nobody.
            if (common::int64_of(room, "occupied").value_or(0) >= common::int64_of(room, "capacity").value_or(0))
                return fail("Room is full");
            // Tested after the room, so a student who already has a bed and asks for a full room
            // is told that the room is full.
            if (taken.student) return fail("Student already has an active hostel allocation");
            return {};
        },
        [](js::object& doc, const js::object& room) {
            // The room's names are copied onto the allocation, so get_allocations can return them
            // without reading ROOMS.
            doc["hostelName"] = text_of(room, "hostelName");
            doc["roomNumber"] = text_of(room, "roomNumber");
        },
        [](js::object& doc, const js::object& in) {
            if (auto check_in = opt_text_of(in, "checkInDate")) doc["checkInDate"] = *check_in;
            else doc["checkInDate"] = common::today();
        }};
    auto doc = allocations::create(app, kBeds, *ctx, input, kRules);
    // Only a stored allocation changes the count. The room id is taken from the stored document,
    // not from the input.
    if (doc) recount_after_change(app, ctx->company_id, text_of(*doc, "roomId"));
    return doc;
}

Result<js::object> update_allocation(const AppState& app, const SessionState& session, std::string_view allocation_id,
                                     const js::value& patch) {
    auto ctx = hostel_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // A patch that leaves the status out passes, since other fields can change alone.
    if (auto status = opt_text_of(*p, "status"); status && std::ranges::find(STATUSES, *status) == std::end(STATUSES))
        return fail("Invalid status");

    // Declared outside the block because both are needed after the collection is let go. The
    // recounts below open ROOMS, and by then this function no longer holds ALLOCATIONS.
    std::string room_before;
    Result<js::object> updated;
    {
        auto held = store_util::open_collection(app, ALLOCATIONS);  // from the look-up to the write
        if (!held) return fail(std::move(held.error()));
        auto before = common::get_org_doc(app, ALLOCATIONS, org, allocation_id, allocations::kNotFound);
        if (!before) return fail(std::move(before.error()));
        room_before = text_of(*before, "roomId");
        js::object changes = *p;
        // The first time the allocation is left checked out without a date, today is stamped.
        auto status_after = changes.contains("status") ? opt_text_of(changes, "status") : opt_text_of(*before, "status");
        // The status looked at is the one after the change, so a patch of other fields alone also
        // stamps an allocation already checked out without a date. A date already stored is kept,
        // and a checkOutDate key in the patch, whatever its value, prevents the stamp.
        if (status_after == "checked_out" && !before->contains("checkOutDate") && !changes.contains("checkOutDate"))
            changes["checkOutDate"] = common::today();
        updated = common::update_org_doc(app, ALLOCATIONS, org, allocation_id, std::move(changes),
                                         allocations::kNotFound, allocations::kOwnKeys);
        if (!updated) return updated;
    }
    // Done whatever the patch changed: a recount starts from the allocations, so one too many
    // writes the same number again.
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
        // The room has to be read before the delete, for afterwards nothing tells which room to
        // recount. When nothing is found the delete still runs and supplies the error.
        if (auto gone = common::find_org_doc_by_id(app, ALLOCATIONS, org, allocation_id))
            room = text_of(*gone, "roomId");
        if (auto removed = common::delete_org_doc(app, ALLOCATIONS, org, allocation_id, allocations::kNotFound); !removed)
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
    // Compared as stored text, so an allocation without a status appears only in the unfiltered
    // list.
    if (status && *status != "all")
        std::erase_if(*allocations, [&](const auto& a) { return opt_text_of(a, "status") != *status; });
    common::sort_by_text_keys(*allocations, {"studentName"});
    return allocations;
}

// Counts afresh instead of adding or taking one, so a count that was missed earlier is put right
// by the next change in that room. The organisation comes from the caller, who has already
// resolved it; no session is looked at here.
Result<void> recount_occupied(const AppState& app, std::string_view org, std::string_view room_id) {
    // Held from the count to the write, so the count written is the allocations' own.
    auto held = store_util::open_collection(app, ROOMS);
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, org);
    if (!allocations) return fail(std::move(allocations.error()));
    // Of two active, one reserved and one checked-out allocation naming the room, 2 are counted.
    auto active = std::ranges::count_if(*allocations, [&](const auto& a) { return names_room(a, room_id) && is_active(a); });
    if (!held) return fail(std::move(held.error()));
    // No list of own keys is passed, unlike in update_room, because this is the write that sets
    // `occupied`. A room that is gone gives kRoomNotFound, which recount_after_change logs.
    auto room = common::update_org_doc(app, ROOMS, org, room_id, js::object{{"occupied", static_cast<int64_t>(active)}},
                                       kRoomNotFound);
    if (!room) return fail(std::move(room.error()));
    return {};
}

}  // namespace school::hostel
