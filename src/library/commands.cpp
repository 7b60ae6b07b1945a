// The commands of the library (catalogue and loans), the alumni records and the graduation
// list. Every service failure travels inside the ActionResult; only unreadable arguments reject.
#include "bridge/bridge.hpp"
#include "library/alumni.hpp"
#include "library/graduation.hpp"
#include "library/library.hpp"
#include "school/common.hpp"

namespace bridge {

using school::common::read_input;
using school::common::read_text_filters;

// Fills the command table: an entry pairs a command name and a module string with a handler that
// reads its arguments from the Call, runs one service function and wraps the result. The handlers
// capture nothing, so what they need from the application and session comes through the Call.
// Names and argument keys are plain strings that callers have to match exactly, so renaming one
// here breaks its callers.
void register_school_library_commands(Table& t) {
    // The loans its figures show come from a window the store keeps.
    school::library::keep_windows();
    // ---- the library's catalogue
    t.add("library_get_books_cmd", "module:library", [](Call& c) -> Reply {
        // The filters stay in a named local, so text that get() may only refer to is still alive
        // while the service runs.
        auto f = read_text_filters(c, "filters", {"category"}, "BookFilters");
        return action(school::library::get_books(c.app, c.session, f.get("category")));
    });
    t.add("library_create_book_cmd", "module:library", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(school::library::create_book(c.app, c.session, input));
    });
    t.add("library_update_book_cmd", "module:library", [](Call& c) -> Reply {
        // Arguments are read into locals one by one because C++ leaves the evaluation order of
        // function arguments open; this way the id is read before the input.
        auto book_id = c.text("bookId");
        auto input = read_input(c, "input");
        return action(school::library::update_book(c.app, c.session, book_id, input));
    });
    t.add("library_delete_book_cmd", "module:library", [](Call& c) -> Reply {
        auto book_id = c.text("bookId");
        return action(school::library::delete_book(c.app, c.session, book_id));
    });

    // ---- loans
    t.add("library_create_loan_cmd", "module:library", [](Call& c) -> Reply {
        auto input = read_input(c, "input");
        return action(school::library::create_loan(c.app, c.session, input));
    });
    t.add("library_get_loans_cmd", "module:library", [](Call& c) -> Reply {
        auto f = read_text_filters(c, "filters", {"status"}, "LoanFilters");
        // The window is split: its search goes to the service, its limit to list_answer. The cut
        // therefore falls on loans that already match, rather than hiding matches beyond the
        // limit.
        auto window = read_list_window(c);
        // A cut list keeps the loans lent last.
        return list_answer(school::library::get_loans(c.app, c.session, f.get("status"), window.search), window.limit,
                           "loanDate");
    });
    t.add("library_return_loan_cmd", "module:library", [](Call& c) -> Reply {
        auto loan_id = c.text("loanId");
        // The fine is optional and handed on as read, so what a missing one means is left to
        // return_loan.
        auto fine = c.opt_number("fine");
        return action(school::library::return_loan(c.app, c.session, loan_id, fine));
    });
    t.add("library_delete_loan_cmd", "module:library", [](Call& c) -> Reply {
        auto loan_id = c.text("loanId");
        return action(school::library::delete_loan(c.app, c.session, loan_id));
    });
    t.add("library_get_stats_cmd", "module:library",
          [](Call& c) -> Reply { return action(school::library::get_library_stats(c.app, c.session)); });

    // ---- alumni
    t.add("alumni_get_cmd", "module:alumni", [](Call& c) -> Reply {
        // Both filters may be absent. A kind of "all" is passed on unchanged, since get_alumni
        // itself treats it as no filter.
        auto f = read_text_filters(c, "filters", {"kind", "educationLevel"}, "AlumniFilters");
        return action(school::alumni::get_alumni(c.app, c.session, f.get("kind"), f.get("educationLevel")));
    });
    t.add("alumni_create_cmd", "module:alumni", [](Call& c) -> Reply {
        // A missing or unlisted `kind` in the input makes a profile, so such a call is answered by
        // the profile's own checks.
        auto input = read_input(c, "input");
        return action(school::alumni::create_alumni(c.app, c.session, input));
    });
    t.add("alumni_update_cmd", "module:alumni", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        // The input is a patch here, and an unlisted kind in it is an error, unlike in the create
        // command.
        auto input = read_input(c, "input");
        return action(school::alumni::update_alumni(c.app, c.session, record_id, input));
    });
    t.add("alumni_delete_cmd", "module:alumni", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        return action(school::alumni::delete_alumni(c.app, c.session, record_id));
    });
    // Only the access check can make this answer a failure; an unreadable collection gives zeros.
    t.add("alumni_get_stats_cmd", "module:alumni",
          [](Call& c) -> Reply { return action(school::alumni::get_alumni_stats(c.app, c.session)); });

    // ---- the graduation list
    t.add("graduation_get_cmd", "module:graduation", [](Call& c) -> Reply {
        // The status is not compared with the known statuses on this path, so an unlisted one is
        // no error.
        auto f = read_text_filters(c, "filters", {"status", "educationLevel"}, "GraduationFilters");
        return action(school::graduation::get_graduation(c.app, c.session, f.get("status"), f.get("educationLevel")));
    });
    t.add("graduation_create_cmd", "module:graduation", [](Call& c) -> Reply {
        // Needs a `studentId` of the session's organisation; a student already on the list comes
        // back as a failed result.
        auto input = read_input(c, "input");
        return action(school::graduation::create_graduation(c.app, c.session, input));
    });
    t.add("graduation_update_cmd", "module:graduation", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        // The record can gain a certificateNumber that the input did not send, when the merged
        // status is "graduated".
        auto input = read_input(c, "input");
        return action(school::graduation::update_graduation(c.app, c.session, record_id, input));
    });
    t.add("graduation_delete_cmd", "module:graduation", [](Call& c) -> Reply {
        auto record_id = c.text("recordId");
        return action(school::graduation::delete_graduation(c.app, c.session, record_id));
    });
    t.add("graduation_get_stats_cmd", "module:graduation",
          [](Call& c) -> Reply { return action(school::graduation::get_graduation_stats(c.app, c.session)); });
}

}  // namespace bridge
