// The school records core's commands: settings, the current term, classes and students.
// Every service failure travels inside the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "school/common.hpp"
#include "school/service.hpp"

namespace bridge {

namespace service = school::service;
using school::common::read_input;
using school::common::read_text_filters;

// The lambdas read their arguments into locals before calling the service. Passed directly as
// function arguments they would be read in an unspecified order, and which of two unreadable ones
// rejects first could vary.
void register_school_commands(Table& t) {
    // ---- settings and the current term
    t.add("school_get_settings_cmd", "module:school|admissions|academics|timetable|lms|exams|graduation|alumni|fees|cashier", [](Call& c) -> Reply {
        // The id is optional here, and the service receives it together with the session.
        auto org_id = c.opt_text("orgId");
        return action(service::get_school_settings(c.app, c.session, org_id));
    });
    // Only the school module is named for changing settings, while the read above names nine more.
    t.add("school_update_settings_cmd", "module:school", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(service::update_school_settings(c.app, c.session, input));
    });
    // Takes nothing from the page: the service works from the app state and the session.
    t.add("school_get_current_academic_term_cmd", "module:school",
          [](Call& c) -> Reply { return action(service::get_current_academic_term(c.app, c.session)); });

    // ---- classes
    t.add("school_get_classes_cmd", "module:school|academics|timetable|lms|exams|fees|communications", [](Call& c) -> Reply {
        // Only the listed keys are asked for, so a new filter has to be added here as well as in
        // the service.
        auto filters = read_text_filters(c, "filters", {"orgId", "educationLevel"});
        return action(service::get_school_classes(c.app, c.session, filters));
    });
    t.add("school_create_class_cmd", "module:school", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(service::create_school_class(c.app, c.session, input));
    });
    // The fees module is named here but not for creating or deleting a class.
    t.add("school_update_class_cmd", "module:school|fees", [](Call& c) -> Reply {
        auto class_id = c.text("classId");
        auto input = read_input(c, "input");
        return action(service::update_school_class(c.app, c.session, class_id, input));
    });
    t.add("school_delete_class_cmd", "module:school", [](Call& c) -> Reply {
        auto class_id = c.text("classId");
        return action(service::delete_school_class(c.app, c.session, class_id));
    });
    // The page sends just the education level, not the classes themselves.
    t.add("school_create_classes_from_templates_cmd", "module:school", [](Call& c) -> Reply {
        auto level = c.text("educationLevel");
        return action(service::create_school_classes_from_templates(c.app, c.session, level));
    });

    // ---- students
    t.add("school_get_students_cmd", "module:school|exams|graduation|fees|cashier|library|hostel|transport", [](Call& c) -> Reply {
        // Students are filtered by status, where classes are filtered by education level.
        auto filters = read_text_filters(c, "filters", {"orgId", "status"});
        return action(service::get_school_students(c.app, c.session, filters));
    });
    // Access is set per command: library or hostel may be named for the list above without being
    // named for this single read.
    t.add("school_get_student_cmd", "module:school", [](Call& c) -> Reply {
        auto student_id = c.text("studentId");
        return action(service::get_school_student(c.app, c.session, student_id));
    });
    t.add("school_create_student_cmd", "module:school", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(service::create_school_student(c.app, c.session, input));
    });
    // The student to change is picked by the separate studentId argument, not by a key inside the
    // input.
    t.add("school_update_student_cmd", "module:school", [](Call& c) -> Reply {
        auto student_id = c.text("studentId");
        auto input = read_input(c, "input");
        return action(service::update_school_student(c.app, c.session, student_id, input));
    });
    t.add("school_delete_student_cmd", "module:school", [](Call& c) -> Reply {
        auto student_id = c.text("studentId");
        return action(service::delete_school_student(c.app, c.session, student_id));
    });
}

}  // namespace bridge
