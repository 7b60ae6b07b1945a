#pragma once
// What a hostel bed and a transport seat share: an allocation places one student of the
// organisation in one place (a room, a route) and keeps the copy of the student it was made
// with; a student holds at most one active allocation of a kind, and a place is kept while an
// active allocation names it. The modules check their own access and their own limits.
#include <cstdint>
#include <string_view>

#include <boost/json.hpp>

#include "access/rights.hpp"
#include "json/doc.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

namespace school::allocations {

inline constexpr std::string_view kNotFound = "Allocation not found";
// Keys an update never sets: an allocation keeps its student.
inline constexpr std::string_view kOwnKeys[] = {"studentId"};

// One kind of allocation.
struct Kind {
    std::string_view allocations;  // the allocations' collection
    std::string_view places;       // the places' collection
    std::string_view place_key;    // the allocation's key naming its place: "roomId", "routeId"
    bool (*is_active)(const json::doc::Object& allocation);
};

// Whether the allocation's place key is text equal to the id.
bool names_place(const Kind& kind, const boost::json::object& allocation, std::string_view place_id);
bool names_place(const Kind& kind, const json::doc::Object& allocation, std::string_view place_id);

// The organisation's active allocations as a new one finds them.
struct Taken {
    bool student = false;  // the student already holds one
    int64_t place = 0;     // how many name the place
};

// The module's part of a new allocation.
struct Rules {
    std::string_view place_not_found;  // "Room not found"
    // The module's refusals, in its own order: a full place, a student already placed.
    Result<void> (*check)(const boost::json::object& place, const Taken& taken);
    // What the allocation shows of its place, written after the place key.
    void (*place_fields)(boost::json::object& doc, const boost::json::object& place);
    // The module's own keys from the page's input, written after "status".
    void (*own_fields)(boost::json::object& doc, const boost::json::object& input);
};

// Writes a new "active" allocation of the owner's organisation: the place key and the student
// (`studentId`, `studentName`, `studentNumber`) from the input, non-empty texts as sent, then the
// module's fields, `recordedBy`, the create stamps and `notes`. Refuses "Invalid allocation
// payload", "<place key> is required", "studentId is required", the place's "not found", the
// module's checks, then "Student not found". The allocations are held from the checks to the
// write, and the new one is handed to the sync queue.
Result<boost::json::object> create(const AppState& app, const Kind& kind, const admin::access::OwnerContext& ctx,
                                   const boost::json::value& input, const Rules& rules);

// Deletes the organisation's place, refused with `in_use` while an active allocation names it
// and with the store's error when the allocations cannot be read.
Result<void> delete_place(const AppState& app, const Kind& kind, std::string_view org, std::string_view place_id,
                          std::string_view not_found, std::string_view in_use);

}  // namespace school::allocations
