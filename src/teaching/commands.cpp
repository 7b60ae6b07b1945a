// The commands of attendance registers, the timetable and learning items. Every service
// failure travels inside the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "school/common.hpp"
#include "teaching/attendance.hpp"
#include "teaching/lms.hpp"
#include "teaching/timetable.hpp"

namespace bridge {

namespace attendance = school::attendance;
namespace timetable = school::timetable;
namespace lms = school::lms;
using school::common::read_input;
using school::common::read_text_filters;

// Each handler captures nothing: it reads its arguments from the call first, then hands them to
// one service function together with the app and the session, and wraps that Result with action.
// Because the arguments are read first, an unreadable one rejects before any service code has run.
// The services are given the session, never an organisation taken on trust from the handler.
void register_teaching_commands(Table& t) {
    // ---- attendance
    t.add("attendance_get_cmd", "module:attendance", [](Call& c) -> Reply {
        // The result stays in a local until the service has returned, so text that the filters own
        // lives through the call. The keys asked for below must be spelled as in this list.
        auto f = read_text_filters(c, "filters", {"orgId", "date", "classId", "studentId"}, "AttendanceFilters");
        return action(attendance::get_attendance_records(c.app, c.session, f.get("orgId"), f.get("date"),
                                                         f.get("classId"), f.get("studentId")));
    });
    t.add("attendance_get_stats_cmd", "module:attendance", [](Call& c) -> Reply {
        // The date goes to the service as plain text, while the class is optional: without one the
        // figures cover the whole day's marks.
        auto date = c.text("date");
        auto class_id = c.opt_text("classId");
        return action(attendance::get_attendance_stats(c.app, c.session, date, class_id));
    });
    t.add("attendance_get_term_stats_cmd", "module:attendance", [](Call& c) -> Reply {
        // No date is read here, since the service takes the range from the current term.
        auto class_id = c.opt_text("classId");
        return action(attendance::get_attendance_term_stats(c.app, c.session, class_id));
    });
    t.add("attendance_upsert_cmd", "module:attendance", [](Call& c) -> Reply {
        // The input goes on whole, so a refusal of its contents comes back inside the ActionResult
        // and not as a rejection.
        auto input = read_input(c, "input");
        return action(attendance::upsert_attendance(c.app, c.session, input));
    });
    t.add("attendance_bulk_upsert_cmd", "module:attendance", [](Call& c) -> Reply {
        // The list form is what the service takes; the second read of the same argument runs only
        // for its check, and its value is dropped.
        auto entries = c.list("entries");
        (void)read_input(c, "entries");  // no non-finite number in any entry
        return action(attendance::bulk_upsert_attendance(c.app, c.session, entries));
    });
    t.add("attendance_delete_cmd", "module:attendance", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        return action(attendance::delete_attendance_record(c.app, c.session, record_id));
    });

    // ---- timetable
    t.add("timetable_get_cmd", "module:timetable", [](Call& c) -> Reply {
        // Both filters are independent: {"classId": "all", "day": "monday"} lists Monday's slots
        // of every class.
        auto f = read_text_filters(c, "filters", {"classId", "day"}, "TimetableFilters");
        return action(timetable::get_timetable_slots(c.app, c.session, f.get("classId"), f.get("day")));
    });
    t.add("timetable_create_cmd", "module:timetable", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(timetable::create_timetable_slot(c.app, c.session, input));
    });
    t.add("timetable_update_cmd", "module:timetable", [](Call& c) -> Reply {
        // The id is an argument of its own, apart from the patch, and is read first.
        auto slot_id = c.text("slotId");
        auto input = read_input(c, "input");
        return action(timetable::update_timetable_slot(c.app, c.session, slot_id, input));
    });
    t.add("timetable_delete_cmd", "module:timetable", [](Call& c) -> Reply {
        auto slot_id = c.text("slotId");
        return action(timetable::delete_timetable_slot(c.app, c.session, slot_id));
    });
    t.add("timetable_get_stats_cmd", "module:timetable",
          [](Call& c) -> Reply { return action(timetable::get_timetable_stats(c.app, c.session)); });

    // ---- learning items
    t.add("lms_get_cmd", "module:lms", [](Call& c) -> Reply {
        // As for the timetable, an absent filter or "all" leaves that field open.
        auto f = read_text_filters(c, "filters", {"kind", "status"}, "LmsFilters");
        return action(lms::get_lms_items(c.app, c.session, f.get("kind"), f.get("status")));
    });
    t.add("lms_create_cmd", "module:lms", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(lms::create_lms_item(c.app, c.session, input));
    });
    t.add("lms_update_cmd", "module:lms", [](Call& c) -> Reply {
        // The patch holds only the fields to change; the item they belong to is named by this id
        // alone.
        auto item_id = c.text("itemId");
        auto input = read_input(c, "input");
        return action(lms::update_lms_item(c.app, c.session, item_id, input));
    });
    t.add("lms_delete_cmd", "module:lms", [](Call& c) -> Reply {
        auto item_id = c.text("itemId");
        return action(lms::delete_lms_item(c.app, c.session, item_id));
    });
    t.add("lms_get_stats_cmd", "module:lms",
          [](Call& c) -> Reply { return action(lms::get_lms_stats(c.app, c.session)); });
}

}  // namespace bridge
