// The academics commands: subjects, the academic structure and their figures.
// Every service failure travels inside the ActionResult; only unreadable arguments reject.
#include "academics/academics.hpp"
#include "bridge/bridge.hpp"
#include "school/common.hpp"

namespace bridge {

namespace academics = school::academics;
using school::common::read_input;
using school::common::read_text_filters;

// The second argument of each entry names the modules for the command, and it should agree with
// the check inside the service: "academics|exams" matches the readers of subjects, plain
// "academics" the rest. The lambdas capture nothing, so app, session and arguments all arrive
// through the Call.
void register_academics_commands(Table& t) {
    // ---- subjects
    t.add("academics_get_subjects_cmd", "module:academics|exams", [](Call& c) -> Reply {
        auto f = read_text_filters(c, "filters", {"educationLevel"}, "SubjectFilters");
        return action(academics::get_subjects(c.app, c.session, f.get("educationLevel")));
    });
    t.add("academics_create_subject_cmd", "module:academics", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(academics::create_subject(c.app, c.session, input));
    });
    t.add("academics_update_subject_cmd", "module:academics", [](Call& c) -> Reply {
        // Both arguments are read before the service is called, so one that cannot be read rejects
        // before a collection is touched.
        auto id = c.text("subjectId");
        auto input = read_input(c, "input");
        return action(academics::update_subject(c.app, c.session, id, input));
    });
    t.add("academics_delete_subject_cmd", "module:academics", [](Call& c) -> Reply {
        auto id = c.text("subjectId");
        // The service returns no document here, just success or an error.
        return action(academics::delete_subject(c.app, c.session, id));
    });

    // ---- the academic structure
    t.add("academics_get_programmes_cmd", "module:academics", [](Call& c) -> Reply {
        // Either filter may be absent. With {"kind": "course", "educationLevel": "all"} the
        // service keeps the courses and skips the level filter, so courses of every level are
        // listed.
        auto f = read_text_filters(c, "filters", {"kind", "educationLevel"}, "ProgrammeFilters");
        return action(academics::get_programmes(c.app, c.session, f.get("kind"), f.get("educationLevel")));
    });
    t.add("academics_create_programme_cmd", "module:academics", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(academics::create_programme(c.app, c.session, input));
    });
    t.add("academics_update_programme_cmd", "module:academics", [](Call& c) -> Reply {
        auto id = c.text("programmeId");
        auto input = read_input(c, "input");
        return action(academics::update_programme(c.app, c.session, id, input));
    });
    t.add("academics_delete_programme_cmd", "module:academics", [](Call& c) -> Reply {
        auto id = c.text("programmeId");
        return action(academics::delete_programme(c.app, c.session, id));
    });

    t.add("academics_get_stats_cmd", "module:academics", [](Call& c) -> Reply {
        // Optional, and no way to choose another organisation: the service compares it with the
        // session's own and counts for the latter.
        auto org_id = c.opt_text("orgId");
        return action(academics::get_academics_stats(c.app, c.session, org_id));
    });
}

}  // namespace bridge
