// The hostel commands: rooms, their figures and the students allocated to them.
// Every service failure travels inside the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "hostel/hostel.hpp"
#include "school/common.hpp"

namespace bridge {

namespace hostel = school::hostel;
using school::common::read_input;
using school::common::read_text_filters;

// Each handler reads its arguments first and calls the service after, so input that cannot be read
// ends the call before any room or allocation is touched. The second text names the right a
// command asks for; the services check the module once more through the session and find the
// organisation there, which is why no handler passes one.
void register_hostel_commands(Table& t) {
    // ---- rooms
    t.add("hostel_get_rooms_cmd", "module:hostel", [](Call& c) -> Reply {
        // Only hostelName is read from the filters. Left out, it reaches get_rooms as absent,
        // which lists every hostel just as "all" does.
        auto filters = read_text_filters(c, "filters", {"hostelName"});
        return action(hostel::get_rooms(c.app, c.session, filters.get("hostelName")));
    });
    t.add("hostel_create_room_cmd", "module:hostel", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(hostel::create_room(c.app, c.session, input));
    });
    t.add("hostel_update_room_cmd", "module:hostel", [](Call& c) -> Reply {
        // The id is read before the input, so when both are unreadable the id is the one reported.
        auto room_id = c.text("roomId");
        auto input = read_input(c, "input");
        return action(hostel::update_room(c.app, c.session, room_id, input));
    });
    t.add("hostel_delete_room_cmd", "module:hostel", [](Call& c) -> Reply {
        auto room_id = c.text("roomId");
        return action(hostel::delete_room(c.app, c.session, room_id));
    });
    t.add("hostel_get_stats_cmd", "module:hostel",
          [](Call& c) -> Reply { return action(hostel::get_hostel_stats(c.app, c.session)); });

    // ---- allocations
    t.add("hostel_get_allocations_cmd", "module:hostel", [](Call& c) -> Reply {
        // The status goes on as sent: get_allocations compares it exactly, so an unknown one gives
        // an empty list, not a failure.
        auto filters = read_text_filters(c, "filters", {"status"});
        return action(hostel::get_allocations(c.app, c.session, filters.get("status")));
    });
    t.add("hostel_create_allocation_cmd", "module:hostel", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(hostel::create_allocation(c.app, c.session, input));
    });
    t.add("hostel_update_allocation_cmd", "module:hostel", [](Call& c) -> Reply {
        auto allocation_id = c.text("allocationId");
        auto input = read_input(c, "input");
        return action(hostel::update_allocation(c.app, c.session, allocation_id, input));
    });
    t.add("hostel_delete_allocation_cmd", "module:hostel", [](Call& c) -> Reply {
        auto allocation_id = c.text("allocationId");
        return action(hostel::delete_allocation(c.app, c.session, allocation_id));
    });
}

}  // namespace bridge
