/*
 * Wraps the library commands in short helpers, so that a test reads as a sequence of books and
 * loans. Each helper builds the argument object its command expects and passes it to the welfare
 * fixture's data() for a result or error() for a refusal message. The using declarations also
 * serve the graduation tests, which take the names but not the class.
 */
#pragma once
// The school of the record-module suites (two students of ours, one of another
// organisation), with the library's commands called the way its page calls them.
#include <gtest/gtest.h>

#include <string>

#include "welfare/welfare_fixture.hpp"

namespace library_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using school_tests::kOtherOrg;
using welfare_tests::kForeign;
using welfare_tests::kRudo;
using welfare_tests::kTendai;

// Passes the books collection to the base, so loans have to be written and read by their own
// collection name.
class LibraryTest : public welfare_tests::WelfareTest {
protected:
    LibraryTest() : WelfareTest("library", "school_library_books") {}

    value book(object input) { return data("library_create_book_cmd", object{{"input", std::move(input)}}); }
    std::string book_error(value input) { return error("library_create_book_cmd", object{{"input", std::move(input)}}); }
    value edit_book(const value& id, value patch) {
        return data("library_update_book_cmd", object{{"bookId", id}, {"input", std::move(patch)}});
    }
    value books(value filters = nullptr) { return data("library_get_books_cmd", object{{"filters", std::move(filters)}}); }

    // Lends to Tendai with a far due date by default. Entries in extra replace these or add
    // fields.
    value lend(const value& book_id, object extra = {}) {
        object in{{"bookId", book_id}, {"borrowerId", kTendai}, {"dueDate", "2099-01-31"}};
        for (auto& kv : extra) in[kv.key()] = kv.value();
        return data("library_create_loan_cmd", object{{"input", std::move(in)}});
    }
    std::string lend_error(value input) { return error("library_create_loan_cmd", object{{"input", std::move(input)}}); }
    // Without a fine the command receives an explicit null.
    value give_back(const value& loan_id, value fine = nullptr) {
        return data("library_return_loan_cmd", object{{"loanId", loan_id}, {"fine", std::move(fine)}});
    }
    value loans(value filters = nullptr) { return data("library_get_loans_cmd", object{{"filters", std::move(filters)}}); }
    value stats() { return data("library_get_stats_cmd"); }

    // The stored book with this id: its copies on the shelf.
    value available(const value& id) {
        // Reads the stored collection, not the listing command, so the count is what was really
        // written.
        for (const auto& d : file("school_library_books"))
            if (d.as_object().at("_id") == id) return d.as_object().at("available");
        // Records the failure without ending the test. The null returned then fails the caller's
        // comparison too.
        ADD_FAILURE() << "no book " << json::to_string(id);
        return nullptr;
    }
};

}  // namespace library_tests
