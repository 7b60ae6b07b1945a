// The hostel page's commands: rooms with their beds and figures, and students allocated to
// them, each room's `occupied` following its active allocations.
#include <unistd.h>

#include <cstdint>
#include <regex>

#include "school/school_fixture.hpp"
#include "store_util/time.hpp"
#include "support/accounts.hpp"

namespace school_tests {
namespace {

// The two collections behind the page. The tests seed and read them directly by these names, so
// that the stored documents are checked as well as the replies.
constexpr std::string_view kRooms = "school_hostel_rooms";
constexpr std::string_view kAllocations = "school_hostel_allocations";

// The fixture starts each test with students but no rooms or allocations. `put` replaces a whole
// collection, so a test that wants to keep what the commands stored must read the file, change it
// and put it back.
class Hostel : public SchoolTest {
protected:
    // The students differ in what an allocation has to copy: s1 is complete, s2 has no number, s3
    // has only a last name with leading spaces, s4 has no name and a number that is not text.
    // "theirs" belongs to the other organisation and must not be found.
    Hostel() {
        put("school_students",
            array{object{{"_id", "s1"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                         {"studentNumber", "ST241234A"}},
                  object{{"_id", "s2"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Dube"}},
                  object{{"_id", "s3"}, {"orgId", org_}, {"lastName", "  Ncube"}},
                  object{{"_id", "s4"}, {"orgId", org_}, {"studentNumber", 12}},
                  object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"firstName", "Other"}}});
    }

    value room(object input) { return data("hostel_create_room_cmd", object{{"input", std::move(input)}}); }
    // The hostel is fixed to "North", so rooms made here differ only by number and capacity. The
    // returned id is the one the command generated, and the allocation tests need it.
    std::string room_id(int64_t capacity, std::string_view number = "1") {
        return id_of(room(object{{"hostelName", "North"}, {"roomNumber", number}, {"capacity", capacity}}));
    }
    // Takes any value, not just an object, so that payloads of the wrong shape such as an array or
    // a text can be sent too.
    std::string room_error(value input) { return error("hostel_create_room_cmd", object{{"input", std::move(input)}}); }
    // The two ids are written after `extra` is filled, so a roomId or studentId inside `extra` is
    // overwritten. Use allocate_error for payloads that lack an id, since this helper puts both
    // in.
    value allocate(std::string_view room, std::string_view student, object extra = {}) {
        extra["roomId"] = room;
        extra["studentId"] = student;
        return data("hostel_create_allocation_cmd", object{{"input", std::move(extra)}});
    }
    std::string allocate_error(value input) { return error("hostel_create_allocation_cmd", object{{"input", std::move(input)}}); }
    value update(std::string_view id, value patch) {
        return data("hostel_update_allocation_cmd", object{{"allocationId", id}, {"input", std::move(patch)}});
    }
    value stats() { return data("hostel_get_stats_cmd"); }
    // Returns a copy of the text, so it can be called on a temporary reply such as
    // id_of(room(...)) and the id outlives that document.
    static std::string id_of(const value& doc) { return std::string(doc.at("_id").as_string()); }

    // The stored `occupied` of a room, checked against its active allocations in the file.
    value occupied(std::string_view id) {
        // Counts straight from the allocation file, so the stored figure is compared with an
        // independent count and not with another reply of the commands.
        int64_t active = 0;
        for (const auto& a : file(kAllocations)) {
            const auto& o = a.as_object();
            // Seeded allocations may lack roomId or status, and `at` throws on a missing key,
            // hence the contains checks. Only the exact text "active" counts; a status of 3 or
            // "reserved" does not.
            if (o.contains("roomId") && o.at("roomId") == value(id) && o.contains("status") && o.at("status") == "active")
                ++active;
        }
        for (const auto& r : file(kRooms))
            if (r.at("_id") == value(id)) {
                // Two checks work together: this one ties the stored figure to the allocations,
                // and the caller compares the returned figure with the number it expects. Either
                // alone could miss a wrong count on both sides.
                EXPECT_EQ(r.at("occupied"), value(active)) << id;
                return r.at("occupied");
            }
        // The null returned after this failure also makes the caller's comparison with a number
        // fail.
        ADD_FAILURE() << "no room " << id;
        return nullptr;
    }
    // Keeps the first ten characters of the current time, the day as in "2025-01-06", which is the
    // form the check-in and check-out stamps are compared in.
    static std::string today() { return store_util::iso_now().substr(0, 10); }
};

// ---- rooms -----------------------------------------------------------------------------------

TEST_F(Hostel, CreateRoomStoresTrimmedNamesAndItsOwnCounts) {
    // The keys are sent shuffled, with values for fields the command must set itself (_id, orgId,
    // occupied, createdAt) and with two keys a room does not have. Whatever order and content come
    // back are therefore the command's own.
    auto r = room(object{{"notes", 5},          {"block", " East wing "}, {"roomNumber", " 12 "}, {"occupied", 3},
                         {"hostelName", " North "}, {"gender", "female"}, {"capacity", 6},      {"_id", "mine"},
                         {"orgId", kOtherOrg},  {"createdAt", "then"},     {"colour", "blue"},   {"companyId", kOtherOrg}});
    // The order is part of the expectation: the fixed fields first, then the optional ones, block
    // before notes although notes was sent first. colour and companyId are dropped.
    EXPECT_EQ(keys(r), (std::vector<std::string>{"_id", "orgId", "hostelName", "roomNumber", "capacity", "occupied", "gender",
                                                 "recordedBy", "createdAt", "updatedAt", "block", "notes"}));
    // A generated id of 24 lower-case hex digits, so the "mine" that was sent is not used.
    EXPECT_TRUE(std::regex_match(id_of(r), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(r.at("orgId"), value(org_));
    EXPECT_EQ(r.at("hostelName"), "North");
    EXPECT_EQ(r.at("roomNumber"), "12");
    EXPECT_EQ(r.at("capacity"), 6);
    EXPECT_EQ(r.at("occupied"), 0);
    EXPECT_EQ(r.at("gender"), "female");
    EXPECT_EQ(r.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(r.at("block"), " East wing ");  // optional keys are stored as sent
    EXPECT_EQ(r.at("notes"), 5);
    // The reply is the stored document itself, and exactly one was stored.
    EXPECT_EQ(file(kRooms), array{r});
}

TEST_F(Hostel, CapacityAndGenderDefaults) {
    struct Case {
        value capacity;  // null: not sent
        int64_t stored;
    };
    // A whole number that fits a signed 64-bit integer is kept but raised to at least 1, so -2
    // becomes 1. Anything else falls back to 4: text, an array, 2^63, and even 6.0, which parses
    // as a floating-point number.
    const Case capacities[] = {
        {6, 6}, {0, 1}, {-2, 1}, {nullptr, 4}, {"6", 4}, {2.5, 4}, {boost::json::parse("6.0"), 4},
        {uint64_t{1} << 63, 4}, {INT64_MAX, INT64_MAX}, {INT64_MIN, 1}, {array{6}, 4},
    };
    for (const auto& c : capacities) {
        object input{{"hostelName", "N"}, {"roomNumber", "1"}};
        // Null in the table means the key is left out. A null that is really sent is tried on its
        // own after the loop and gives the same 4.
        if (!c.capacity.is_null()) input["capacity"] = c.capacity;
        // Each pass stores another room named "N" with number "1", so this also relies on the
        // command accepting repeated names and numbers.
        EXPECT_EQ(room(input).at("capacity"), value(c.stored)) << json::to_string(c.capacity);
    }
    EXPECT_EQ(room(object{{"hostelName", "N"}, {"roomNumber", "1"}, {"capacity", nullptr}}).at("capacity"), 4);

    struct Gender {
        value sent;  // the key is left out for "<none>"
        std::string stored;
    };
    // Here null is a value worth sending, so a marker text stands for the missing key instead. A
    // gender that is absent or not text becomes "mixed".
    const Gender genders[] = {
        {"male", "male"}, {"female", "female"}, {"mixed", "mixed"}, {nullptr, "mixed"}, {1, "mixed"}, {"<none>", "mixed"},
    };
    for (const auto& g : genders) {
        object input{{"hostelName", "N"}, {"roomNumber", "1"}};
        if (g.sent != "<none>") input["gender"] = g.sent;
        EXPECT_EQ(room(input).at("gender"), value(g.stored)) << json::to_string(g.sent);
    }
    // A text must match one of the three names exactly. Case and spaces count, and the empty text
    // is an error rather than the default.
    for (auto bad : {"Male", "male ", "", "boys"})
        EXPECT_EQ(room_error(object{{"hostelName", "N"}, {"roomNumber", "1"}, {"gender", bad}}), "Invalid gender") << bad;
}

TEST_F(Hostel, CreateRoomChecksRunInOrder) {
    // Rows with more than one mistake fix the order of the checks: the payload's shape, then
    // hostelName, then roomNumber, then gender. Two blank names report hostelName, and a blank
    // number beside the gender "Boys" reports the number.
    const std::pair<value, std::string> cases[] = {
        {array{}, "Invalid room payload"},
        {"North", "Invalid room payload"},
        {object{{"hostelName", "  "}, {"roomNumber", "1"}}, "hostelName is required"},
        {object{{"hostelName", " "}, {"roomNumber", " "}}, "hostelName is required"},
        {object{{"hostelName", 3}, {"roomNumber", "1"}}, "hostelName is required"},
        {object{{"hostelName", "N"}, {"roomNumber", 12}}, "roomNumber is required"},
        {object{{"hostelName", "N"}}, "roomNumber is required"},
        {object{{"hostelName", "N"}, {"roomNumber", "\t"}, {"gender", "Boys"}}, "roomNumber is required"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(room_error(input), message) << json::to_string(input);
    // None of the refused rooms may have reached the file.
    EXPECT_EQ(file(kRooms), array{});
}

// An update is looser than a create: capacity "4" and gender "Boys" go in unchecked, and an
// unknown key such as wing is stored. Only the protected fields keep their values, and updatedAt
// is set by the command.
TEST_F(Hostel, UpdateRoomKeepsOccupiedAndStoresTheRestAsSent) {
    auto r = room(object{{"hostelName", "North"}, {"roomNumber", "1"}});
    auto u = data("hostel_update_room_cmd",
                  object{{"roomId", id_of(r)},
                         {"input", object{{"occupied", 2}, {"capacity", "4"}, {"wing", "B"}, {"gender", "Boys"},
                                          {"orgId", kOtherOrg}, {"recordedBy", "x"}, {"updatedAt", "then"}}}});
    // Existing keys keep their places and the new one goes to the end, so a patch does not reorder
    // the document.
    EXPECT_EQ(keys(u), (std::vector<std::string>{"_id", "orgId", "hostelName", "roomNumber", "capacity", "occupied", "gender",
                                                 "recordedBy", "createdAt", "updatedAt", "wing"}));
    EXPECT_EQ(u.at("occupied"), 0);
    EXPECT_EQ(u.at("capacity"), "4");
    EXPECT_EQ(u.at("gender"), "Boys");
    EXPECT_EQ(u.at("orgId"), value(org_));
    EXPECT_NE(u.at("updatedAt"), "then");
    EXPECT_EQ(file(kRooms), array{u});

    // This replaces the room made above, leaving only one of another organisation. Its id must
    // then behave as if it did not exist.
    put(kRooms, array{object{{"_id", "m9"}, {"orgId", kOtherOrg}, {"hostelName", "Theirs"}}});
    EXPECT_EQ(error("hostel_update_room_cmd", object{{"roomId", "m9"}, {"input", object{{"capacity", 9}}}}), "Room not found");
    // The room cannot be found either, yet the answer is about the patch, so the patch's shape is
    // checked before the lookup.
    EXPECT_EQ(error("hostel_update_room_cmd", object{{"roomId", "m9"}, {"input", 9}}), "Invalid patch");
    EXPECT_EQ(error("hostel_delete_room_cmd", object{{"roomId", "m9"}}), "Room not found");
    EXPECT_EQ(file(kRooms).size(), 1u);
}

TEST_F(Hostel, RoomsListByHostelThenRoomNumberAsText) {
    // The documents are seeded out of order, some without a hostel name or a number, to show how
    // missing keys are sorted.
    put(kRooms, array{object{{"_id", "m1"}, {"orgId", org_}, {"hostelName", "North"}, {"roomNumber", "9"}},
                      object{{"_id", "m2"}, {"orgId", org_}, {"hostelName", "North"}, {"roomNumber", "10"}},
                      object{{"_id", "m3"}, {"orgId", org_}, {"hostelName", "North"}, {"roomNumber", "2"}},
                      object{{"_id", "m4"}, {"orgId", org_}, {"hostelName", "North"}},
                      object{{"_id", "m5"}, {"orgId", org_}, {"roomNumber", "1"}},
                      object{{"_id", "m6"}, {"orgId", org_}, {"hostelName", "annex"}, {"roomNumber", "1"}},
                      object{{"_id", "m7"}, {"orgId", org_}, {"hostelName", "All"}, {"roomNumber", "1"}},
                      object{{"_id", "m8"}, {"orgId", org_}, {"hostelName", ""}, {"roomNumber", "0"}},
                      object{{"_id", "m9"}, {"orgId", kOtherOrg}, {"hostelName", "North"}, {"roomNumber", "1"}}});
    // A null argument leaves the filters key out altogether, which must list the same rooms as the
    // filter "all".
    auto list = [&](value filters) {
        object args;
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return field(data("hostel_get_rooms_cmd", args), "_id");
    };
    // A missing key sorts as empty text, so m8 (number "0") and m5 (number "1") lead. Capitals
    // come before small letters, which puts "annex" last. Inside "North" the numbers compare as
    // text: missing, "10", "2", "9".
    const std::vector<std::string> every{"m8", "m5", "m7", "m4", "m2", "m3", "m1", "m6"};
    EXPECT_EQ(list(nullptr), every);
    EXPECT_EQ(list(object{{"hostelName", "all"}}), every);
    // Only the lower-case word lifts the filter; "All" is an ordinary hostel name here.
    EXPECT_EQ(list(object{{"hostelName", "All"}}), (std::vector<std::string>{"m7"}));
    EXPECT_EQ(list(object{{"hostelName", "North"}}), (std::vector<std::string>{"m4", "m2", "m3", "m1"}));
    EXPECT_EQ(list(object{{"hostelName", " North"}}), (std::vector<std::string>{}));
    // An empty name is a real filter. It finds m8, which stores "", but not m5, which has no
    // hostelName at all.
    EXPECT_EQ(list(object{{"hostelName", ""}}), (std::vector<std::string>{"m8"}));
    // An array is read as the filter's fields by position, so its single element is the
    // hostelName. One element too many, or a name that is not text, rejects the call.
    EXPECT_EQ(list(array{"annex"}), (std::vector<std::string>{"m6"}));
    EXPECT_NE(rejected("hostel_get_rooms_cmd", object{{"filters", array{"a", "b"}}}), "");
    EXPECT_NE(rejected("hostel_get_rooms_cmd", object{{"filters", object{{"hostelName", 1}}}}), "");
}

TEST_F(Hostel, OnlyAnActiveResidentBlocksARoomDelete) {
    // Every allocation of m1 is harmless to the delete for its own reason: reserved, checked out,
    // without a status, or active but of another organisation. Only a5 blocks, and its room does
    // not exist.
    put(kAllocations, array{object{{"_id", "a1"}, {"orgId", org_}, {"roomId", "m1"}, {"status", "reserved"}},
                            object{{"_id", "a2"}, {"orgId", org_}, {"roomId", "m1"}, {"status", "checked_out"}},
                            object{{"_id", "a3"}, {"orgId", org_}, {"roomId", "m1"}},  // no status: not active here
                            object{{"_id", "a4"}, {"orgId", kOtherOrg}, {"roomId", "m1"}, {"status", "active"}},
                            object{{"_id", "a5"}, {"orgId", org_}, {"roomId", "ghost"}, {"status", "active"}}});
    put(kRooms, array{object{{"_id", "m1"}, {"orgId", org_}}, object{{"_id", "m2"}, {"orgId", org_}}});
    // Comparing the whole text also pins the key order and that data is an explicit null.
    EXPECT_EQ(json::to_string(ok("hostel_delete_room_cmd", object{{"roomId", "m1"}})), R"({"success":true,"data":null})");
    // There is no room "ghost", but the residents are checked before the room is looked up, so
    // this message wins over "Room not found".
    EXPECT_EQ(error("hostel_delete_room_cmd", object{{"roomId", "ghost"}}), "Cannot delete a room with active residents");
    EXPECT_EQ(error("hostel_delete_room_cmd", object{{"roomId", "m1"}}), "Room not found");
    EXPECT_EQ(field(file(kRooms), "_id"), (std::vector<std::string>{"m2"}));
    // Deleting a room leaves its allocations in place, so they may go on naming a room that is
    // gone.
    EXPECT_EQ(file(kAllocations).size(), 5u);
}

TEST_F(Hostel, StatsSumBedsAndGiveTheOccupancyAsAFloat) {
    auto empty = stats();
    // Without any capacity there is nothing to divide by, and the percentage is 0.0.
    EXPECT_EQ(json::to_string(empty),
              R"({"rooms":0,"capacity":0,"occupied":0,"available":0,"residents":0,"occupancyPct":0.0})");

    struct Case {
        array rooms;  // {capacity, occupied} pairs
        std::string figures;
    };
    // Builds rooms of our organisation with ids m1, m2 and so on. Both figures are plain values,
    // so that a text or a float can stand where a number belongs.
    auto rooms_of = [&](std::initializer_list<std::pair<value, value>> beds) {
        array out;
        int n = 0;
        for (const auto& [capacity, taken] : beds)
            out.push_back(object{{"_id", "m" + std::to_string(++n)}, {"orgId", org_}, {"capacity", capacity}, {"occupied", taken}});
        return out;
    };
    // One bed of eight is 12.5 percent and rounds to 13. More residents than beds gives over 100
    // percent, while available stops at 0. Figures that are not integers add nothing: "4", 2.0 and
    // 4 make a capacity of 4. A negative capacity gives 0 percent.
    const Case cases[] = {
        {rooms_of({{4, 1}, {4, 0}}), R"("capacity":8,"occupied":1,"available":7,"residents":0,"occupancyPct":13.0)"},
        {rooms_of({{3, 1}}), R"("capacity":3,"occupied":1,"available":2,"residents":0,"occupancyPct":33.0)"},
        {rooms_of({{4, 5}}), R"("capacity":4,"occupied":5,"available":0,"residents":0,"occupancyPct":125.0)"},
        {rooms_of({{"4", 1}, {2.0, 1}, {4, "2"}}), R"("capacity":4,"occupied":2,"available":2,"residents":0,"occupancyPct":50.0)"},
        {rooms_of({{-4, 1}}), R"("capacity":-4,"occupied":1,"available":0,"residents":0,"occupancyPct":0.0)"},
        // The sums stop at the 64-bit bounds instead of wrapping.
        {rooms_of({{INT64_MAX, 1}, {5, INT64_MAX}}),
         R"("capacity":9223372036854775807,"occupied":9223372036854775807,"available":0,"residents":0,"occupancyPct":100.0)"},
        {rooms_of({{INT64_MAX, INT64_MIN}, {1, -1}}),
         R"("capacity":9223372036854775807,"occupied":-9223372036854775808,"available":9223372036854775807,"residents":0,"occupancyPct":-100.0)"},
    };
    for (const auto& c : cases) {
        put(kRooms, c.rooms);
        auto s = stats();
        // The type is checked apart from the text because the page must get 13.0, not the integer
        // 13.
        EXPECT_TRUE(s.at("occupancyPct").is_double());
        EXPECT_EQ(json::to_string(s), R"({"rooms":)" + std::to_string(c.rooms.size()) + "," + c.figures + "}");
    }

    // Residents are counted from the allocations, not from the rooms.
    put(kAllocations, array{object{{"_id", "a1"}, {"orgId", org_}, {"status", "active"}},
                            object{{"_id", "a2"}, {"orgId", org_}, {"status", "Active"}},
                            object{{"_id", "a3"}, {"orgId", org_}},
                            object{{"_id", "a4"}, {"orgId", kOtherOrg}, {"status", "active"}}});
    // Only a1 counts: "Active" differs in case, a3 has no status and a4 belongs to the other
    // organisation.
    EXPECT_EQ(stats().at("residents"), 1);
}

// ---- allocations -----------------------------------------------------------------------------

TEST_F(Hostel, AllocationChecksRunInOrder) {
    auto free_room = room_id(4, "1");
    // With one bed, taken by s1 in the next step, this room serves two cases: a full room, and a
    // student who already has an active allocation.
    auto full_room = room_id(1, "2");
    allocate(full_room, "s1");
    // The odd rooms are added to the stored ones, not put in their place, because the two rooms
    // made through the command are still needed below.
    put(kRooms, [&] {
        auto rooms = file(kRooms);
        // Capacities that a create would never store. At allocation they get no default of 4 as a
        // create gives; each of them leaves no bed to hand out.
        for (const auto& [id, capacity] : std::vector<std::pair<std::string, value>>{
                 {"no-cap", nullptr}, {"zero", 0}, {"neg", -1}, {"frac", 2.5}, {"text", "2"}, {"huge", uint64_t{1} << 63}}) {
            object r{{"_id", id}, {"orgId", org_}, {"hostelName", "Odd"}};
            if (!capacity.is_null()) r["capacity"] = capacity;
            rooms.push_back(r);
        }
        rooms.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"capacity", 4}, {"occupied", 0}});
        return rooms;
    }());
    put(kAllocations, [&] {
        auto allocations = file(kAllocations);
        allocations.push_back(object{{"_id", "x1"}, {"orgId", kOtherOrg}, {"studentId", "s2"}, {"status", "active"}});
        allocations.push_back(object{{"_id", "x2"}, {"orgId", org_}, {"studentId", "s2"}, {"status", "reserved"}});
        allocations.push_back(object{{"_id", "x3"}, {"orgId", org_}, {"studentId", "s2"}, {"status", "checked_out"}});
        allocations.push_back(object{{"_id", "x4"}, {"orgId", org_}, {"studentId", "s3"}});  // no status
        return allocations;
    }());
    // The rows follow the order of the checks: payload, roomId, studentId, room, free bed, and
    // last the student. Row four shows a bad studentId reported before the unknown room "nope". An
    // id of spaces is not trimmed or called missing; it is simply not found.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid allocation payload"},
        {object{{"studentId", "s2"}}, "roomId is required"},
        {object{{"roomId", ""}, {"studentId", "s2"}}, "roomId is required"},
        {object{{"roomId", "nope"}, {"studentId", 4}}, "studentId is required"},
        {object{{"roomId", "   "}, {"studentId", "s2"}}, "Room not found"},
        {object{{"roomId", "theirs"}, {"studentId", "s2"}}, "Room not found"},
        {object{{"roomId", full_room}, {"studentId", "s1"}}, "Room is full"},  // before the student's own check
        {object{{"roomId", full_room}, {"studentId", "ghost"}}, "Room is full"},
        {object{{"roomId", "no-cap"}, {"studentId", "s2"}}, "Room is full"},
        {object{{"roomId", "zero"}, {"studentId", "s2"}}, "Room is full"},
        {object{{"roomId", "neg"}, {"studentId", "s2"}}, "Room is full"},
        {object{{"roomId", "frac"}, {"studentId", "s2"}}, "Room is full"},
        {object{{"roomId", "text"}, {"studentId", "s2"}}, "Room is full"},
        {object{{"roomId", "huge"}, {"studentId", "s2"}}, "Room is full"},
        {object{{"roomId", free_room}, {"studentId", "s1"}}, "Student already has an active hostel allocation"},
        {object{{"roomId", free_room}, {"studentId", "ghost"}}, "Student not found"},
        {object{{"roomId", free_room}, {"studentId", "theirs"}}, "Student not found"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(allocate_error(input), message) << json::to_string(input);
    // Reserved, checked-out, status-less and other organisations' allocations leave the student free.
    allocate(free_room, "s2");
    allocate(free_room, "s3");
}

TEST_F(Hostel, AnAllocationCopiesTheRoomAndTheStudent) {
    auto id = id_of(room(object{{"hostelName", "North"}, {"roomNumber", "12"}, {"capacity", 9}}));
    // The status, check-out date, hostel name, id and organisation sent here must all be ignored:
    // a new allocation is active and takes the names from the room.
    auto a = allocate(id, "s1",
                      object{{"status", "reserved"}, {"checkInDate", "2025-01-06"}, {"checkOutDate", "2025-04-01"},
                             {"notes", 5}, {"hostelName", "Mine"}, {"_id", "x"}, {"orgId", kOtherOrg}});
    EXPECT_EQ(keys(a), (std::vector<std::string>{"_id", "orgId", "roomId", "hostelName", "roomNumber", "studentId",
                                                 "studentName", "studentNumber", "status", "checkInDate", "recordedBy",
                                                 "createdAt", "updatedAt", "notes"}));
    EXPECT_TRUE(std::regex_match(id_of(a), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(a.at("orgId"), value(org_));
    EXPECT_EQ(a.at("roomId"), value(id));
    EXPECT_EQ(a.at("hostelName"), "North");
    EXPECT_EQ(a.at("roomNumber"), "12");
    EXPECT_EQ(a.at("studentName"), "Tendai Moyo");
    EXPECT_EQ(a.at("studentNumber"), "ST241234A");
    EXPECT_EQ(a.at("status"), "active");
    EXPECT_EQ(a.at("checkInDate"), "2025-01-06");
    EXPECT_EQ(a.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(a.at("notes"), 5);
    EXPECT_EQ(occupied(id), 1);

    struct Case {
        std::string student;
        value check_in;  // "<none>": not sent
        std::string name, number, stored_check_in;
    };
    // An empty check-in text is kept as it is, while a number or a missing key becomes today. A
    // student without a number gets "".
    const Case cases[] = {
        {"s2", "", "Rudo Dube", "", ""},
        {"s3", 20250106, "Ncube", "", today()},  // a last name alone, trimmed
        {"s4", "<none>", "", "", today()},       // no names; a numeric number reads as ""
    };
    for (const auto& c : cases) {
        // A null note is left out of the document, unlike the 5 stored above.
        object extra{{"notes", nullptr}};
        if (c.check_in != "<none>") extra["checkInDate"] = c.check_in;
        auto b = allocate(id, c.student, extra);
        EXPECT_EQ(b.at("studentName"), value(c.name)) << c.student;
        EXPECT_EQ(b.at("studentNumber"), value(c.number)) << c.student;
        EXPECT_EQ(b.at("checkInDate"), value(c.stored_check_in)) << c.student;
        EXPECT_FALSE(b.as_object().contains("notes"));
    }
    // The first allocation and the three of the loop, in a room with nine beds.
    EXPECT_EQ(occupied(id), 4);
}

TEST_F(Hostel, OccupiedFollowsTheActiveAllocations) {
    auto id = room_id(2);
    put(kRooms, [&] {
        auto rooms = file(kRooms);
        // With the true count at 0, adding one to this figure would give 2 after the first
        // allocation, while a recount gives 1.
        rooms[0].as_object()["occupied"] = 1;  // a stale count
        return rooms;
    }());
    auto a = allocate(id, "s1");
    EXPECT_EQ(occupied(id), 1);  // recounted from the allocations, not incremented
    auto b = allocate(id, "s2");
    EXPECT_EQ(occupied(id), 2);
    EXPECT_EQ(allocate_error(object{{"roomId", id}, {"studentId", "s3"}}), "Room is full");

    auto out = update(id_of(b), object{{"status", "checked_out"}});
    EXPECT_EQ(out.at("checkOutDate"), value(today()));
    // The stamp is a new key, so it is added behind all the others.
    EXPECT_EQ(keys(out).back(), "checkOutDate");
    EXPECT_EQ(occupied(id), 1);
    auto c = allocate(id, "s3");
    EXPECT_EQ(occupied(id), 2);

    // Back to active in a full room: allowed, and counted above the capacity.
    update(id_of(b), object{{"status", "active"}});
    EXPECT_EQ(occupied(id), 3);
    // Only a text status is held against the known names; "CHECKED_OUT" is refused in a later
    // test. After this, a and c are left as active.
    update(id_of(b), object{{"status", 3}});  // not text: stored, and no longer counted
    EXPECT_EQ(occupied(id), 2);
    update(id_of(a), object{{"status", "reserved"}});
    EXPECT_EQ(occupied(id), 1);

    // The deleted allocation was reserved, so the count stays at 1. The next delete removes the
    // last active one and brings it to 0.
    data("hostel_delete_allocation_cmd", object{{"allocationId", id_of(a)}});
    EXPECT_EQ(occupied(id), 1);
    data("hostel_delete_allocation_cmd", object{{"allocationId", id_of(c)}});
    EXPECT_EQ(occupied(id), 0);
}

TEST_F(Hostel, CheckOutIsStampedOnce) {
    auto id = room_id(4);
    auto a = id_of(allocate(id, "s1"));
    auto first = update(a, object{{"status", "checked_out"}});
    EXPECT_EQ(first.at("checkOutDate"), value(today()));
    // An old date replaces the stamp so that a second stamping would show, which it would not if
    // both were today.
    update(a, object{{"checkOutDate", "2020-01-31"}});
    auto again = update(a, object{{"status", "checked_out"}});
    EXPECT_EQ(again.at("checkOutDate"), "2020-01-31");
    auto back = update(a, object{{"status", "active"}});
    EXPECT_EQ(back.at("checkOutDate"), "2020-01-31");  // never removed

    // A date present, even null or sent in the same patch, is left as it is.
    auto b = id_of(allocate(id, "s2"));
    // The presence of the key decides, not its value, so a null keeps the stamp away.
    EXPECT_EQ(update(b, object{{"status", "checked_out"}, {"checkOutDate", nullptr}}).at("checkOutDate"), nullptr);
    auto c = id_of(allocate(id, "s3"));
    EXPECT_EQ(update(c, object{{"status", "checked_out"}, {"checkOutDate", "2024-12-01"}}).at("checkOutDate"), "2024-12-01");
    auto d = id_of(allocate(id, "s4"));
    EXPECT_FALSE(update(d, object{{"status", "reserved"}}).as_object().contains("checkOutDate"));
    // The stored time is set far back because two updates in quick succession could carry the same
    // time. Any refresh of updatedAt is then visible.
    put(kAllocations, [&] {
        auto allocations = file(kAllocations);
        for (auto& v : allocations)
            if (v.at("_id") == value(d)) v.as_object()["updatedAt"] = "2020-01-01T00:00:00.000Z";
        return allocations;
    }());
    auto stamped = update(d, object{{"notes", "left early"}, {"status", "checked_out"}});
    EXPECT_EQ(stamped.at("checkOutDate"), value(today()));
    EXPECT_NE(stamped.at("updatedAt"), "2020-01-01T00:00:00.000Z");
}

TEST_F(Hostel, AnUpdateChecksTheStatusFirstAndProtectsIdentity) {
    // The id is unknown as well, so this answer shows that the status is checked before the
    // allocation is looked up. The next call, with a valid status, gets as far as the lookup.
    EXPECT_EQ(error("hostel_update_allocation_cmd", object{{"allocationId", "ghost"}, {"input", object{{"status", "CHECKED_OUT"}}}}),
              "Invalid status");
    EXPECT_EQ(error("hostel_update_allocation_cmd", object{{"allocationId", "ghost"}, {"input", object{{"status", "active"}}}}),
              "Allocation not found");
    EXPECT_EQ(error("hostel_update_allocation_cmd", object{{"allocationId", "ghost"}, {"input", array{}}}), "Invalid patch");

    auto id = room_id(4);
    auto a = allocate(id, "s1");
    // Identity and origin fields are protected and companyId is dropped, but the copied
    // studentName may be changed. It can therefore differ from the student's own record.
    auto u = update(id_of(a), object{{"studentId", "s2"}, {"createdAt", "then"}, {"_id", "x"}, {"studentName", "Renamed"},
                                     {"companyId", kOtherOrg}, {"recordedBy", "x"}});
    EXPECT_EQ(u.at("_id"), a.at("_id"));
    EXPECT_EQ(u.at("studentId"), "s1");
    EXPECT_EQ(u.at("createdAt"), a.at("createdAt"));
    EXPECT_EQ(u.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(u.at("studentName"), "Renamed");
    EXPECT_FALSE(u.as_object().contains("companyId"));

    // The allocation names our own room but belongs to the other organisation. Its owner decides,
    // so neither an update nor a delete may touch it.
    put(kAllocations, array{object{{"_id", "t1"}, {"orgId", kOtherOrg}, {"roomId", id}, {"status", "active"}}});
    EXPECT_EQ(error("hostel_update_allocation_cmd", object{{"allocationId", "t1"}, {"input", object{{"status", "reserved"}}}}),
              "Allocation not found");
    EXPECT_EQ(error("hostel_delete_allocation_cmd", object{{"allocationId", "t1"}}), "Allocation not found");
    EXPECT_EQ(file(kAllocations), (array{object{{"_id", "t1"}, {"orgId", kOtherOrg}, {"roomId", id}, {"status", "active"}}}));
}

// The old room goes from 1 to 0 and the new one from 1 to 2. A recount of only the new room would
// leave the old one showing a resident who has left.
TEST_F(Hostel, AMoveRecountsBothRooms) {
    auto from = room_id(2, "1");
    auto to = room_id(2, "2");
    auto a = allocate(from, "s1");
    allocate(to, "s2");
    update(id_of(a), object{{"roomId", to}});
    EXPECT_EQ(occupied(from), 0);
    EXPECT_EQ(occupied(to), 2);
}

TEST_F(Hostel, AllocationsListByStatusAndStudentName) {
    put(kAllocations, array{object{{"_id", "a1"}, {"orgId", org_}, {"studentName", "amy"}, {"status", "active"}},
                            object{{"_id", "a2"}, {"orgId", org_}, {"studentName", "Zoe"}, {"status", "checked_out"}},
                            object{{"_id", "a3"}, {"orgId", org_}, {"status", ""}},
                            object{{"_id", "a4"}, {"orgId", org_}, {"studentName", "Bea"}, {"status", "active"}},
                            object{{"_id", "a5"}, {"orgId", org_}, {"studentName", "Bea"}},
                            object{{"_id", "a6"}, {"orgId", kOtherOrg}, {"studentName", "Al"}, {"status", "active"}}});
    auto list = [&](value filters) {
        object args;
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return field(data("hostel_get_allocations_cmd", args), "_id");
    };
    // A missing name sorts first as empty text, the two named "Bea" keep their order in the file,
    // and "Zoe" comes before "amy" because capitals sort first.
    const std::vector<std::string> every{"a3", "a4", "a5", "a2", "a1"};
    EXPECT_EQ(list(nullptr), every);
    EXPECT_EQ(list(object{{"status", "all"}}), every);
    EXPECT_EQ(list(object{{"status", nullptr}}), every);
    EXPECT_EQ(list(object{{"status", "active"}}), (std::vector<std::string>{"a4", "a1"}));
    // This matches the stored empty status of a3 and not a5, which has none.
    EXPECT_EQ(list(object{{"status", ""}}), (std::vector<std::string>{"a3"}));
    EXPECT_EQ(list(object{{"status", "Active"}}), (std::vector<std::string>{}));
}

TEST_F(Hostel, AnUnreadableAllocationFileFailsTheRoomDelete) {
    auto id = room_id(2);
    testing_support::write_file(file_of(kAllocations), "not a sealed collection");
    // Reads the broken file the way the store does, to get the exact error text each command has
    // to pass on.
    auto unreadable = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, kAllocations);
    // Must stop the test on failure, since the lines below ask for an error that a successful read
    // does not have.
    ASSERT_FALSE(unreadable);
    // A failed read must not pass for "no residents", or the room would be deleted while people
    // may still live in it.
    EXPECT_EQ(error("hostel_delete_room_cmd", object{{"roomId", id}}), unreadable.error());
    EXPECT_EQ(file(kRooms).size(), 1u);
    EXPECT_EQ(allocate_error(object{{"roomId", id}, {"studentId", "s1"}}), unreadable.error());
    EXPECT_EQ(error("hostel_get_allocations_cmd"), unreadable.error());
    EXPECT_EQ(error("hostel_update_allocation_cmd", object{{"allocationId", "a"}, {"input", object{}}}), unreadable.error());
    EXPECT_EQ(error("hostel_delete_allocation_cmd", object{{"allocationId", "a"}}), unreadable.error());
    // The statistics are the exception: they still answer with the room figures when the
    // allocations cannot be read.
    EXPECT_EQ(stats().at("rooms"), 1);
    EXPECT_EQ(file(kRooms)[0].at("occupied"), 0);
}

TEST_F(Hostel, AFailedRecountIsLoggedAndTheChangeStands) {
    // A reserved resident keeps the id of a room deleted since.
    auto gone = room_id(2, "1");
    auto a = id_of(allocate(gone, "s1"));
    // Only a reservation lets the room be deleted while the allocation stays, which is how it
    // comes to name a room that is gone.
    update(a, object{{"status", "reserved"}});
    data("hostel_delete_room_cmd", object{{"roomId", gone}});

    testing::internal::CaptureStderr();
    // The allocation is stored before the recount looks for the room, so the command succeeds and
    // the failure only appears in the log.
    auto back = update(a, object{{"status", "active"}});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(back.at("status"), "active");
    EXPECT_EQ(log, "[hostel] room recount failed: Room not found\n");

    testing::internal::CaptureStderr();
    data("hostel_delete_allocation_cmd", object{{"allocationId", a}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hostel] room recount failed: Room not found\n");
    EXPECT_EQ(file(kAllocations), array{});
}

TEST_F(Hostel, ACreateWhoseRoomCannotBeRewrittenIsStillStored) {
    // This check comes first because making a file immutable needs root; without it the rewrite
    // would go through and nothing would be tested.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can stop a file being replaced";
    enable_sync();
    auto id = room_id(2);
    auto before = file(kRooms);
    value created;
    std::string log;
    {
        // The block keeps the room file frozen for the one allocate call. The capture starts only
        // after the second skip check, so a skipped test leaves no capture open.
        testing_support::Unwritable frozen(file_of(kRooms));
        if (!frozen.ok()) GTEST_SKIP() << "the file system cannot make a file immutable";
        testing::internal::CaptureStderr();
        created = allocate(id, "s1");
        log = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(created.at("studentId"), "s1");
    EXPECT_EQ(file(kAllocations), array{created});
    EXPECT_EQ(file(kRooms), before);  // occupied stays as it was
    // Only the beginning is fixed, because the rest of the message tells why the write failed.
    EXPECT_TRUE(log.starts_with("[hostel] room recount failed: ")) << log;
    auto q = queued();
    // Must be an assertion, as the next line reads the second entry. A third entry would mean that
    // a room change was queued although it never reached the file.
    ASSERT_EQ(q.size(), 2u);  // the room as created, and the allocation; no recounted room
    EXPECT_EQ(q[1].at("collection"), value(kAllocations));
}

TEST_F(Hostel, TheModuleRightIsChecked) {
    // The session acts as the new member from here on, so the create below succeeds on the hostel
    // right alone, without ownership.
    testing_support::register_member(app_, session_, owner_, "warden@school.test", {"hostel"});
    EXPECT_TRUE(room(object{{"hostelName", "N"}, {"roomNumber", "1"}}).is_object());
    testing_support::register_member(app_, session_, owner_, "driver@school.test", {"transport"});
    // The ids are unknown and the inputs empty, so any check made before the module right would
    // answer with another message, such as "Room not found" or "hostelName is required".
    for (const auto& [name, args] : std::vector<std::pair<std::string_view, object>>{
             {"hostel_get_rooms_cmd", {}},
             {"hostel_create_room_cmd", {{"input", object{}}}},
             {"hostel_update_room_cmd", {{"roomId", "x"}, {"input", object{}}}},
             {"hostel_delete_room_cmd", {{"roomId", "x"}}},
             {"hostel_get_stats_cmd", {}},
             {"hostel_get_allocations_cmd", {}},
             {"hostel_create_allocation_cmd", {{"input", object{}}}},
             {"hostel_update_allocation_cmd", {{"allocationId", "x"}, {"input", object{}}}},
             {"hostel_delete_allocation_cmd", {{"allocationId", "x"}}},
         })
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the hostel module") << name;
}

}  // namespace
}  // namespace school_tests
