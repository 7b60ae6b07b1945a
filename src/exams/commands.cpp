// The exams commands: assessments with their figures, and the students' results.
// Every service failure travels inside the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "exams/exams.hpp"
#include "school/common.hpp"

namespace bridge {

namespace exams = school::exams;
using school::common::read_input;
using school::common::read_text_filters;

// Adds the exam and result commands to the table, all under the "module:exams" requirement. The
// handlers capture nothing: application state and session come with each call, so one registration
// serves every session.
void register_exams_commands(Table& t) {
    // The count of results its figures show is kept by the store.
    exams::keep_windows();
    // ---- exams
    t.add("exams_get_cmd", "module:exams", [](Call& c) -> Reply {
        // The names listed here are the ones looked up below; a new filter has to be added in both
        // places.
        auto filters = read_text_filters(c, "filters", {"kind", "status", "educationLevel"}, "ExamFilters");
        return action(exams::get_exams(c.app, c.session, filters.get("kind"), filters.get("status"),
                                       filters.get("educationLevel")));
    });
    t.add("exams_create_cmd", "module:exams", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(exams::create_exam(c.app, c.session, input));
    });
    t.add("exams_update_cmd", "module:exams", [](Call& c) -> Reply {
        // The exam to change is named by its own argument and handed on apart from the input.
        auto exam_id = c.text("examId");
        auto input = read_input(c, "input");
        return action(exams::update_exam(c.app, c.session, exam_id, input));
    });
    t.add("exams_delete_cmd", "module:exams", [](Call& c) -> Reply {
        auto exam_id = c.text("examId");
        return action(exams::delete_exam(c.app, c.session, exam_id));
    });
    t.add("exams_get_stats_cmd", "module:exams",
          [](Call& c) -> Reply { return action(exams::get_exams_stats(c.app, c.session)); });

    // ---- results
    t.add("exams_upsert_result_cmd", "module:exams", [](Call& c) -> Reply {
        // One command both adds and changes a result. No separate id is read, so the service has
        // to tell the two cases apart from what the input and session give it.
        auto input = read_input(c, "input");
        return action(exams::upsert_exam_result(c.app, c.session, input));
    });
    t.add("exams_get_results_cmd", "module:exams", [](Call& c) -> Reply {
        auto filters = read_text_filters(c, "filters", {"examId", "studentId"}, "ExamResultFilters");
        // The search goes to the service while the limit is applied to its answer, so matches are
        // found before the list is cut. With a limit of 50 and 120 matches, the 50 with the latest
        // createdAt remain.
        auto window = read_list_window(c);
        // A cut list keeps the results entered last.
        return list_answer(exams::get_exam_results(c.app, c.session, filters.get("examId"), filters.get("studentId"),
                                                   window.search),
                           window.limit, "createdAt");
    });
    t.add("exams_delete_result_cmd", "module:exams", [](Call& c) -> Reply {
        auto result_id = c.text("resultId");
        return action(exams::delete_exam_result(c.app, c.session, result_id));
    });
}

}  // namespace bridge
