#pragma once
// The library: the book catalogue with its copies and copies on the shelf, and the loans
// that take copies out and bring them back. Every function checks module "library" first
// and serves only the session's organisation.
//
// After every write of these services a book's `copies` is at least 1 and its `available`
// lies in 0..copies. A lend stores the loan before it lowers the count, and takes the loan
// back when the count cannot be written; a return or the delete of a loan still out gives
// the copy back after the loan is written.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"
#include "store_util/lists.hpp"

namespace school::library {

inline constexpr std::string_view BOOKS = "school_library_books";
inline constexpr std::string_view LOANS = "school_library_loans";

// ---- the catalogue

// The organisation's books of the category ("all" or none: every book), by title.
Result<std::vector<boost::json::object>> get_books(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> category);
// Stores a new book; the stored document.
Result<boost::json::object> create_book(const AppState& app, const SessionState& session,
                                        const boost::json::value& payload);
// Merges the patch into a book and brings its counts back into their bounds; the updated book.
Result<boost::json::object> update_book(const AppState& app, const SessionState& session, std::string_view book_id,
                                        const boost::json::value& patch);
// Removes a book that no active or overdue loan holds.
Result<void> delete_book(const AppState& app, const SessionState& session, std::string_view book_id);

// ---- loans

// Lends one copy; the stored loan.
Result<boost::json::object> create_loan(const AppState& app, const SessionState& session,
                                        const boost::json::value& payload);
// The organisation's loans, an active loan past its due date shown as "overdue", of the
// status ("all" or none: every loan), holding the search in the book's title or the
// borrower's name or number, by due date.
Result<std::vector<boost::json::object>> get_loans(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> status,
                                                   const store_util::ListSearch& search = store_util::ListSearch());
// Takes a copy back, with the fine when one is given (0 for a negative one); the returned loan.
Result<boost::json::object> return_loan(const AppState& app, const SessionState& session, std::string_view loan_id,
                                        std::optional<double> fine);
// Removes a loan; one that was still out gives its copy back.
Result<void> delete_loan(const AppState& app, const SessionState& session, std::string_view loan_id);
// Copies, titles and copies on the shelf; loans out, overdue, and the fines.
Result<boost::json::object> get_library_stats(const AppState& app, const SessionState& session);
// Gives the store the rule of the window of loans those figures read; once, at start-up.
void keep_windows();

// The borrower's name ("first last", trimmed) and number, for a student of the organisation.
std::optional<std::pair<std::string, std::string>> student_name(const AppState& app, std::string_view org,
                                                                std::string_view student_id);

}  // namespace school::library
