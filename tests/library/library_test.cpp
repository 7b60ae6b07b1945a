/*
 * Exercises the catalogue, the loans and the figures of the library through its commands, checking
 * replies against the stored collections. The central rule is that a book's available count stays
 * between zero and its copies while loans take copies out and returns or deletions give them back.
 * Tests reach unusual states by planting stored data directly, and failing states by writing
 * garbage or locking files. Books and loans are stored separately, so several tests check what one
 * holds after a write to the other has failed.
 */
#include <limits>

#include "library_fixture.hpp"

namespace library_tests {
namespace {

// Adds a builder for stored books and a view of the sync queue to the shared helpers.
class Library : public LibraryTest {
protected:
    // A book of ours with these counts, planted as stored data would be.
    object planted(std::string id, value copies, value available) {
        object b{{"_id", std::move(id)}, {"orgId", org_}, {"title", "Planted"}};
        // A null argument leaves the key out altogether, so planted("missing", 2, nullptr) is a
        // book with no available field.
        if (!copies.is_null()) b["copies"] = copies;
        if (!available.is_null()) b["available"] = available;
        return b;
    }
    // Keeps the order of the queue and drops the payloads, so a test can compare which collections
    // were queued, and in what order.
    std::vector<std::string> queued_collections() {
        std::vector<std::string> out;
        for (const auto& item : queued()) out.emplace_back(item.at("collection").as_string());
        return out;
    }
};

// ---- the catalogue --------------------------------------------------------------------------

TEST_F(Library, CreateRefusesWhatIsNoBook) {
    // The payload must be an object, and the title must be text with something in it. The last
    // title holds a space, a tab and a no-break space, and still counts as empty.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid book payload"},
        {array{}, "Invalid book payload"},
        {"Things Fall Apart", "Invalid book payload"},
        {object{}, "title is required"},
        {object{{"title", nullptr}}, "title is required"},
        {object{{"title", 42}}, "title is required"},
        {object{{"title", " \t\u00a0 "}}, "title is required"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(book_error(input), message) << json::to_string(input);
    // A refused create does not even bring the collection's file into being.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_library_books")));
}

TEST_F(Library, CreateKeepsItsKeysInOrderAndDropsTheRest) {
    // isbn is a number and notes is empty, and both are kept as sent. The null author and the
    // unknown shelf are dropped, and the fields the command sets itself cannot be supplied from
    // outside.
    auto doc = book(object{{"notes", ""},
                           {"isbn", 978},
                           {"author", nullptr},
                           {"title", "  Weep Not, Child  "},
                           {"_id", "mine"},
                           {"orgId", kOtherOrg},
                           {"companyId", kOtherOrg},
                           {"createdAt", "2000-01-01T00:00:00.000Z"},
                           {"recordedBy", "someone"},
                           {"shelf", "B2"}});
    // isbn comes before notes although it was sent after it: the optional keys follow a fixed
    // order.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "orgId", "title", "copies", "available", "recordedBy",
                                                   "createdAt", "updatedAt", "isbn", "notes"}));
    const auto& d = doc.as_object();
    EXPECT_EQ(d.at("title"), "Weep Not, Child");
    // With neither count sent, a book has one copy and that copy is on the shelf.
    EXPECT_EQ(d.at("copies"), 1);
    EXPECT_EQ(d.at("available"), 1);
    EXPECT_EQ(d.at("isbn"), 978);
    EXPECT_EQ(d.at("notes"), "");
    EXPECT_EQ(d.at("orgId"), value(org_));
    EXPECT_EQ(d.at("recordedBy"), value(owner_.id));
    EXPECT_NE(d.at("_id"), "mine");
    EXPECT_NE(d.at("createdAt"), "2000-01-01T00:00:00.000Z");
    EXPECT_EQ(file("school_library_books"), array{doc});
}

TEST_F(Library, CreateBringsTheCountsIntoTheirBounds) {
    // 9223372036854775808, one more than a signed 64-bit integer can hold, kept as unsigned so
    // that it reaches the command unchanged.
    const value too_big = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
    struct Case {
        value copies, available;
        int64_t want_copies, want_available;
    };
    // Copies must be an integer of at least 1, otherwise they become 1. Even 4.0 does, since a
    // floating-point value does not count as an integer. An available integer is brought between 0
    // and the copies, so with 3 copies 9 gives 3 and -2 gives 0. An available value that is no
    // integer, such as "2" or 2.0, gives the full number of copies.
    const Case cases[] = {
        {nullptr, nullptr, 1, 1},  {0, nullptr, 1, 1},   {-3, nullptr, 1, 1}, {2.5, nullptr, 1, 1},
        {4.0, nullptr, 1, 1},      {"4", nullptr, 1, 1}, {too_big, nullptr, 1, 1},
        {3, 9, 3, 3},              {3, -2, 3, 0},        {3, "2", 3, 3},      {3, 2.0, 3, 3},
        {5, 2, 5, 2},              {5, 0, 5, 0},
    };
    for (const auto& c : cases) {
        object in{{"title", "Counted"}};
        // A null in the table means that the field is not sent.
        if (!c.copies.is_null()) in["copies"] = c.copies;
        if (!c.available.is_null()) in["available"] = c.available;
        auto doc = book(in);
        EXPECT_EQ(doc.at("copies"), c.want_copies) << json::to_string(in);
        EXPECT_EQ(doc.at("available"), c.want_available) << json::to_string(in);
    }
}

TEST_F(Library, UpdateMergesAndBoundsTheCountsAgain) {
    auto doc = book(object{{"title", "Nervous Conditions"}, {"copies", 5}, {"available", 4}, {"author", "T. D."}});
    const auto id = doc.at("_id");
    // The patch's shape is checked before the book is looked up, so an unknown id with a bad patch
    // reports the patch.
    EXPECT_EQ(error("library_update_book_cmd", object{{"bookId", "unknown"}, {"input", "x"}}), "Invalid patch");
    EXPECT_EQ(error("library_update_book_cmd", object{{"bookId", "unknown"}, {"input", object{}}}), "Book not found");

    // A change of copies bounds the copies on the shelf but does not move them.
    const std::tuple<object, int64_t, int64_t> steps[] = {
        {object{{"copies", 10}}, 10, 4},
        {object{{"copies", 2}}, 2, 2},
        {object{{"copies", 6}}, 6, 2},
        {object{{"available", 99}}, 6, 6},
        {object{{"available", -1}}, 6, 0},
        {object{{"copies", "7"}}, 1, 0},
        {object{{"copies", 3}, {"available", 3}}, 3, 3},
    };
    for (const auto& [patch, copies, available] : steps) {
        auto updated = edit_book(id, patch);
        EXPECT_EQ(updated.at("copies"), copies) << json::to_string(patch);
        EXPECT_EQ(updated.at("available"), available) << json::to_string(patch);
    }

    // The record as stored just before the patch, to compare the protected fields against.
    auto before = file("school_library_books")[0].as_object();
    auto updated = edit_book(id, object{{"_id", "x"},
                                        {"orgId", kOtherOrg},
                                        {"companyId", kOtherOrg},
                                        {"createdAt", "2000"},
                                        {"recordedBy", "someone"},
                                        {"updatedAt", "2000"},
                                        {"author", nullptr},
                                        {"title", ""},
                                        {"shelf", "B2"}})
                       .as_object();
    for (auto key : {"_id", "orgId", "createdAt", "recordedBy"}) EXPECT_EQ(updated.at(key), before.at(key)) << key;
    // companyId is dropped from the patch and not added beside orgId.
    EXPECT_FALSE(updated.contains("companyId"));
    EXPECT_NE(updated.at("updatedAt"), "2000");
    EXPECT_TRUE(updated.at("author").is_null());
    // An update accepts the empty title that a create would refuse.
    EXPECT_EQ(updated.at("title"), "");
    // An update keeps the unknown key shelf, which a create drops. As a new key it goes to the
    // end.
    EXPECT_EQ(keys(updated).back(), "shelf");
    EXPECT_EQ(file("school_library_books")[0], value(updated));
}

TEST_F(Library, AnotherOrganisationsBookIsNotFound) {
    // The book has copies on the shelf, so a refused loan cannot be blamed on the count.
    plant(array{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"title", "Theirs"}, {"copies", 2}, {"available", 2}}});
    const auto before = file("school_library_books");
    EXPECT_EQ(error("library_update_book_cmd", object{{"bookId", "theirs"}, {"input", object{{"title", "Mine"}}}}),
              "Book not found");
    EXPECT_EQ(error("library_delete_book_cmd", object{{"bookId", "theirs"}}), "Book not found");
    EXPECT_EQ(lend_error(object{{"bookId", "theirs"}, {"borrowerId", kTendai}, {"dueDate", "2099-01-01"}}),
              "Book not found");
    // The listing leaves the book out as well, and does not report an error for it.
    EXPECT_EQ(books(), array{});
    EXPECT_EQ(file("school_library_books"), before);
    // The refused loan leaves no loans file behind.
    EXPECT_FALSE(std::filesystem::exists(file_of("school_library_loans")));
}

TEST_F(Library, DeleteIsRefusedWhileACopyIsOut) {
    auto id = book(object{{"title", "Lent"}}).at("_id");
    const std::string book_id(id.as_string());
    // Sets up a loan history around the book: a returned loan, one of the other organisation, one
    // whose bookId is an object and one whose status has a capital.
    put("school_library_loans",
        array{object{{"orgId", org_}, {"bookId", book_id}, {"status", "returned"}},
              object{{"orgId", kOtherOrg}, {"bookId", book_id}, {"status", "active"}},
              object{{"orgId", org_}, {"bookId", object{{"$oid", book_id}}}, {"status", "active"}},
              object{{"orgId", org_}, {"bookId", book_id}, {"status", "Active"}}});
    // Each round adds one loan that is out, first "active" and then "overdue", and expects the
    // delete to be refused. Both stored statuses count as a copy being out.
    for (const char* status : {"active", "overdue"}) {
        auto loans = file("school_library_loans");
        loans.push_back(object{{"companyId", org_}, {"bookId", book_id}, {"status", status}});
        put("school_library_loans", loans);
        EXPECT_EQ(error("library_delete_book_cmd", object{{"bookId", id}}), "Cannot delete a book with active loans")
            << status;
        // Takes the added loan off again, so that the next round has only its own status to be
        // refused for.
        loans.pop_back();
        put("school_library_loans", loans);
    }
    EXPECT_EQ(books().as_array().size(), 1u);

    // Loans that cannot be read are no proof that no copy is out.
    testing_support::write_file(file_of("school_library_loans"), "garbage");
    // The book exists, so the refusal has to be about something else: the message must not claim
    // that it was not found.
    EXPECT_NE(error("library_delete_book_cmd", object{{"bookId", id}}), "Book not found");
    EXPECT_EQ(books().as_array().size(), 1u);

    // Replaces the unreadable file with a history of returned loans only, which does not hold the
    // book back.
    put("school_library_loans", array{object{{"orgId", org_}, {"bookId", book_id}, {"status", "returned"}}});
    EXPECT_TRUE(data("library_delete_book_cmd", object{{"bookId", id}}).is_null());
    EXPECT_EQ(books(), array{});
    EXPECT_EQ(file("school_library_loans").size(), 1u);  // the loan history stays
    EXPECT_EQ(error("library_delete_book_cmd", object{{"bookId", id}}), "Book not found");
}

TEST_F(Library, TheCatalogueListsByTitleAndCategory) {
    plant(array{object{{"_id", "a"}, {"orgId", org_}, {"title", "abc"}, {"category", "Fiction"}},
                object{{"_id", "z"}, {"companyId", org_}, {"title", "Zebra"}, {"category", "fiction"}},
                object{{"_id", "none"}, {"orgId", org_}, {"category", " Fiction"}},
                object{{"_id", "a2"}, {"orgId", org_}, {"title", "abc"}, {"category", 5}},
                object{{"_id", "x"}, {"orgId", kOtherOrg}, {"title", "Other"}, {"category", "Fiction"}}});
    // A book without a title comes first. Upper case sorts before lower case, so "Zebra" precedes
    // "abc", and the two books with equal titles keep their stored order.
    EXPECT_EQ(field(books(), "_id"), (std::vector<std::string>{"none", "z", "a", "a2"}));
    // Five ways of asking for no filter: null, "all", a null category, an object with only an
    // unknown key, and an array holding null.
    for (const value& filters : {value(nullptr), value(object{{"category", "all"}}), value(object{{"category", nullptr}}),
                                 value(object{{"status", "x"}}), value(array{nullptr})})
        EXPECT_EQ(books(filters).as_array().size(), 4u) << json::to_string(filters);
    // Categories match exactly. "fiction" and " Fiction" with its leading space are different
    // categories.
    EXPECT_EQ(field(books(object{{"category", "Fiction"}}), "_id"), (std::vector<std::string>{"a"}));
    // There is one filter, so an array of one element is read by position as the category.
    EXPECT_EQ(field(books(array{"fiction"}), "_id"), (std::vector<std::string>{"z"}));
    // An empty category is compared like any other text and finds nothing here.
    EXPECT_EQ(books(object{{"category", ""}}), array{});

    // A category of the wrong type, an array of any length but one, or a bare text is turned away
    // while the arguments are read.
    for (const value& filters : {value(object{{"category", 5}}), value(array{}), value(array{"a", "b"}), value("Fiction")})
        rejected("library_get_books_cmd", object{{"filters", filters}});
    rejected("library_update_book_cmd", object{{"input", object{}}});
    rejected("library_delete_book_cmd", object{{"bookId", 5}});

    // Titles compare as text, digit by digit: a number in a title sorts as its characters do.
    plant(array{object{{"_id", "103"}, {"orgId", org_}, {"title", "Book 103"}},
                object{{"_id", "1009"}, {"orgId", org_}, {"title", "Book 1009"}},
                object{{"_id", "1"}, {"orgId", org_}, {"title", "Book 1"}}});
    // "1009" comes before "103" because the two agree on "10" and then 0 is less than 3. "Book 1"
    // is a prefix of both others and comes first.
    EXPECT_EQ(field(books(), "_id"), (std::vector<std::string>{"1", "1009", "103"}));
}

// ---- loans --------------------------------------------------------------------------------------

TEST_F(Library, LendRefusesInTheOrderOfItsChecks) {
    // Five books that cannot be lent: no copies left, a negative count, a fraction, a text, and no
    // count at all.
    plant(array{planted("none-left", 2, 0), planted("negative", 2, -1), planted("fraction", 2, 2.5),
                planted("text", 2, "3"), planted("missing", 2, nullptr)});
    // Complete in its fields, but its book has no available count. A case built from it therefore
    // passes the field checks and stops at the copies unless a change stops it sooner.
    const object ok{{"bookId", "missing"}, {"borrowerId", kTendai}, {"dueDate", "2099-01-01"}};
    // Works on a fresh copy for each case, so changes do not carry over from one case to the next.
    auto with = [&](std::initializer_list<std::pair<std::string_view, value>> changes) {
        object in = ok;
        for (const auto& [k, v] : changes) in[k] = v;
        return in;
    };
    // Cases with two problems fix the order: bookId, borrowerId, dueDate, then the book, then its
    // copies. An empty due date with an unknown book reports the due date. Only a positive integer
    // counts as copies on the shelf, so 2.5 and "3" are refused like 0.
    const std::pair<value, std::string> cases[] = {
        {nullptr, "Invalid loan payload"},
        {array{ok}, "Invalid loan payload"},
        {object{{"bookId", ""}, {"borrowerId", ""}}, "bookId is required"},
        {with({{"bookId", 5}}), "bookId is required"},
        {with({{"borrowerId", ""}, {"dueDate", ""}}), "borrowerId is required"},
        {with({{"dueDate", nullptr}}), "dueDate is required"},
        {with({{"dueDate", ""}, {"bookId", "unknown"}}), "dueDate is required"},
        {with({{"bookId", "unknown"}}), "Book not found"},
        {with({{"bookId", " "}}), "Book not found"},
        {with({{"bookId", "none-left"}}), "No copies available"},
        {with({{"bookId", "negative"}}), "No copies available"},
        {with({{"bookId", "fraction"}}), "No copies available"},
        {with({{"bookId", "text"}}), "No copies available"},
        {with({{"bookId", "missing"}}), "No copies available"},
    };
    const auto before = file("school_library_books");
    for (const auto& [input, message] : cases) EXPECT_EQ(lend_error(input), message) << json::to_string(input);
    // A refused loan takes no copy off a shelf and writes no loan.
    EXPECT_EQ(file("school_library_books"), before);
    EXPECT_FALSE(std::filesystem::exists(file_of("school_library_loans")));
}

TEST_F(Library, ALoanCopiesTheBookAndTheBorrower) {
    auto id = book(object{{"title", "Half of a Yellow Sun"}, {"copies", 3}, {"available", 2}}).at("_id");
    // The caller tries to set the status, the fine and the copied names, all of which the command
    // decides for itself. The null notes leave no key.
    auto loan = lend(id, {{"status", "returned"},
                          {"fine", 10},
                          {"_id", "mine"},
                          {"orgId", kOtherOrg},
                          {"borrowerName", "forged"},
                          {"bookTitle", "forged"},
                          {"notes", nullptr}});
    EXPECT_EQ(keys(loan),
              (std::vector<std::string>{"_id", "orgId", "bookId", "bookTitle", "borrowerId", "borrowerType",
                                        "borrowerName", "borrowerNumber", "loanDate", "dueDate", "status", "fine",
                                        "recordedBy", "createdAt", "updatedAt"}));
    const auto& l = loan.as_object();
    // The title comes from the stored book, not from the input, and the borrower's name and number
    // likewise come from the student.
    EXPECT_EQ(l.at("bookTitle"), "Half of a Yellow Sun");
    EXPECT_EQ(l.at("borrowerType"), "student");
    EXPECT_EQ(l.at("borrowerName"), "Tendai Moyo");
    EXPECT_EQ(l.at("borrowerNumber"), "ST251234A");
    EXPECT_EQ(l.at("loanDate"), value(today()));
    EXPECT_EQ(l.at("status"), "active");
    // The fine starts as the floating-point 0.0 even though an integer was sent, and the type is
    // checked apart from the value.
    EXPECT_TRUE(l.at("fine").is_double());
    EXPECT_EQ(l.at("fine"), 0.0);
    EXPECT_EQ(l.at("orgId"), value(org_));
    EXPECT_EQ(l.at("recordedBy"), value(owner_.id));
    // One copy went out: 2 before the loan, 1 after.
    EXPECT_EQ(available(id), 1);
    EXPECT_EQ(file("school_library_loans"), array{loan});

    // Rudo's last name is no text; a borrower of another type is named by the id.
    struct Case {
        object extra;
        std::string name, number, type;
    };
    // Only the exact type "student" leads to a student lookup. A student who is not found in this
    // organisation gives an empty name and number, and the loan is still made. "Student" and the
    // empty type are kept as sent and named by the id. The type 3 is no text, so it falls back to
    // "student" and the lookup happens.
    const Case cases[] = {
        {{{"borrowerId", kRudo}}, "Rudo", "", "student"},
        {{{"borrowerId", kForeign}}, "", "", "student"},
        {{{"borrowerId", "T-17"}, {"borrowerType", "staff"}}, "T-17", "", "staff"},
        {{{"borrowerId", kTendai}, {"borrowerType", "Student"}}, kTendai, "", "Student"},
        {{{"borrowerId", kTendai}, {"borrowerType", ""}}, kTendai, "", ""},
        {{{"borrowerId", kTendai}, {"borrowerType", 3}}, "Tendai Moyo", "ST251234A", "student"},
    };
    for (const auto& c : cases) {
        auto extra = c.extra;
        // Refills the shelf for each round, so that no case can fail for lack of copies.
        put("school_library_books", array{planted("shelf", 9, 9)});
        auto made = lend("shelf", extra).as_object();
        EXPECT_EQ(made.at("borrowerName"), value(c.name)) << json::to_string(extra);
        EXPECT_EQ(made.at("borrowerNumber"), value(c.number)) << json::to_string(extra);
        EXPECT_EQ(made.at("borrowerType"), value(c.type)) << json::to_string(extra);
    }
    // An empty loan date is text and is kept, while a number is replaced by today's date.
    EXPECT_EQ(lend("shelf", {{"loanDate", ""}}).at("loanDate"), "");
    EXPECT_EQ(lend("shelf", {{"loanDate", 20250101}}).at("loanDate"), value(today()));
    EXPECT_EQ(lend("shelf", {{"notes", 42}}).at("notes"), 42);
}

TEST_F(Library, LendingAndReturningKeepTheShelfWithinTheCopies) {
    // Only copies are sent, so both start on the shelf.
    auto id = book(object{{"title", "Two Copies"}, {"copies", 2}}).at("_id");
    auto first = lend(id).at("_id");
    auto second = lend(id).at("_id");
    EXPECT_EQ(available(id), 0);
    EXPECT_EQ(lend_error(object{{"bookId", id}, {"borrowerId", kRudo}, {"dueDate", "2099-01-01"}}),
              "No copies available");
    // The refused third loan was not stored.
    EXPECT_EQ(file("school_library_loans").size(), 2u);

    auto returned = give_back(first, 2.5).as_object();
    EXPECT_EQ(returned.at("status"), "returned");
    EXPECT_EQ(returned.at("fine"), 2.5);
    EXPECT_EQ(returned.at("returnDate"), value(today()));
    EXPECT_EQ(keys(returned).back(), "returnDate");
    EXPECT_EQ(available(id), 1);
    // A second return is refused, and the count checked next shows that it does not put a second
    // copy on the shelf.
    EXPECT_EQ(error("library_return_loan_cmd", object{{"loanId", first}}), "Already returned");
    EXPECT_EQ(available(id), 1);

    give_back(second);
    EXPECT_EQ(available(id), 2);
    // A book whose shelf already holds every copy (changed by hand) stays at its copies.
    auto third = lend(id).at("_id");
    // Sets the shelf to 2 while one copy is still out. The return would then make 3, and the count
    // is held at the 2 copies.
    edit_book(id, object{{"available", 2}});
    give_back(third);
    EXPECT_EQ(available(id), 2);
    EXPECT_EQ(error("library_return_loan_cmd", object{{"loanId", "unknown"}}), "Loan not found");
}

TEST_F(Library, AReturnTakesTheFineOrKeepsTheOneRecorded) {
    // Nine copies with none on the shelf leave room for the four returns below, so the upper bound
    // hides none of them.
    plant(array{planted("b", 9, 0)});
    // Covers the loans a return may meet: active, overdue, without a status, without a fine, and
    // one of the other organisation.
    put("school_library_loans",
        array{object{{"_id", "neg"}, {"orgId", org_}, {"bookId", "b"}, {"status", "active"}, {"fine", 1.0}},
              object{{"_id", "zero"}, {"orgId", org_}, {"bookId", "b"}, {"status", "overdue"}, {"fine", 1.0}},
              object{{"_id", "kept"}, {"orgId", org_}, {"bookId", "b"}, {"fine", 3}},
              object{{"_id", "whole"}, {"orgId", org_}, {"bookId", "b"}, {"status", "active"}},
              object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"bookId", "b"}, {"status", "active"}}});
    // A negative fine becomes 0.0. It replaces the recorded 1.0 and does not count as no fine.
    EXPECT_EQ(give_back("neg", -5).at("fine"), 0.0);
    // Zero is a fine that was given, so it also replaces the recorded 1.0. Only leaving the fine
    // out keeps the old one.
    EXPECT_EQ(give_back("zero", 0).at("fine"), 0.0);
    EXPECT_EQ(give_back("kept").at("fine"), 3);  // no fine: the recorded one stands, a missing status returns too
    auto whole = give_back("whole", 5).at("fine");
    // The integer 5 is stored as the floating-point 5.0.
    EXPECT_TRUE(whole.is_double());
    EXPECT_EQ(whole, 5.0);
    // Four loans were returned, and the shelf went from 0 to 4.
    EXPECT_EQ(available("b"), 4);
    EXPECT_EQ(error("library_return_loan_cmd", object{{"loanId", "theirs"}}), "Loan not found");

    // A fine that is no number is turned away while the arguments are read, before it matters that
    // the loan is not ours.
    for (const value& fine : {value("5"), value(true), value(array{})})
        rejected("library_return_loan_cmd", object{{"loanId", "theirs"}, {"fine", fine}});
    // 1e400 reads as infinity: no fine the page can mean.
    auto r = bridge::dispatch(app_, session_, "library_return_loan_cmd",
                              boost::json::parse(R"({"loanId":"theirs","fine":1e400})"));
    EXPECT_FALSE(r.resolved);
    // Without a loanId the call is turned away as well, even with a valid fine.
    rejected("library_return_loan_cmd", object{{"fine", 1}});
}

TEST_F(Library, AReturnWhoseBookIsGoneStillSucceeds) {
    auto id = book(object{{"title", "Gone"}}).at("_id");
    auto loan = lend(id).at("_id");
    // Empties the catalogue behind the loan's back, a state the delete command would refuse to
    // bring about.
    put("school_library_books", array{});
    EXPECT_EQ(give_back(loan).at("status"), "returned");
    // The return does not bring the book back in any form.
    EXPECT_EQ(file("school_library_books"), array{});
}

TEST_F(Library, DeletingALoanStillOutGivesItsCopyBack) {
    auto id = book(object{{"title", "Deleted loans"}, {"copies", 3}}).at("_id");
    auto active = lend(id).at("_id");
    auto returned = lend(id).at("_id");
    give_back(returned);
    // Two of the three copies were lent and one came back.
    EXPECT_EQ(available(id), 2);
    EXPECT_TRUE(data("library_delete_loan_cmd", object{{"loanId", returned}}).is_null());
    // The returned loan had already given its copy back, so deleting it must not add another.
    EXPECT_EQ(available(id), 2);
    EXPECT_TRUE(data("library_delete_loan_cmd", object{{"loanId", active}}).is_null());
    // The active loan still held a copy, and deleting it fills the shelf to 3.
    EXPECT_EQ(available(id), 3);
    EXPECT_EQ(error("library_delete_loan_cmd", object{{"loanId", active}}), "Loan not found");

    // A stored "overdue" loan is out too; the shelf never passes the copies.
    put("school_library_loans", array{object{{"_id", "late"}, {"orgId", org_}, {"bookId", id}, {"status", "overdue"}},
                                      object{{"_id", "late2"}, {"orgId", org_}, {"bookId", id}, {"status", "active"}}});
    // Setting the shelf by hand leaves room for one copy to come back, so the delete moves the
    // count from 1 to 2.
    edit_book(id, object{{"available", 1}});
    data("library_delete_loan_cmd", object{{"loanId", "late"}});
    EXPECT_EQ(available(id), 2);
    // The shelf is full again before the second delete, which therefore has nothing to add.
    edit_book(id, object{{"available", 3}});
    data("library_delete_loan_cmd", object{{"loanId", "late2"}});
    EXPECT_EQ(available(id), 3);
    EXPECT_EQ(file("school_library_loans"), array{});
}

// ---- a store that fails in the middle --------------------------------------------------------

TEST_F(Library, AFailedLendLeavesTheCountAsItWas) {
    enable_sync();
    auto id = book(object{{"title", "Fragile"}, {"copies", 2}}).at("_id");
    // The queue length after the book's own entry. The failed loans below must leave it the same.
    const auto queued_before = queued().size();

    // The loans cannot be read: no loan, the count unchanged.
    testing_support::write_file(file_of("school_library_loans"), "garbage");
    EXPECT_NE(lend_error(object{{"bookId", id}, {"borrowerId", kTendai}, {"dueDate", "2099-01-01"}}), "");
    EXPECT_EQ(available(id), 2);
    // Restores a readable, empty list, so that the next failure comes from the locked book file
    // alone.
    put("school_library_loans", array{});

    {
        // The loan is written but the book cannot be: the loan is taken back.
        testing_support::Unwritable locked(file_of("school_library_books"));
        if (!locked.ok()) GTEST_SKIP() << "cannot lock a file here";
        EXPECT_NE(lend_error(object{{"bookId", id}, {"borrowerId", kTendai}, {"dueDate", "2099-01-01"}}), "");
    }
    EXPECT_EQ(available(id), 2);
    // The loan written before the book failed is gone again, and the next line shows that nothing
    // about it was queued.
    EXPECT_EQ(file("school_library_loans"), array{});
    EXPECT_EQ(queued().size(), queued_before);

    {
        // Nothing can be written at all.
        testing_support::Unwritable locked(app_.db_dir());
        if (!locked.ok()) GTEST_SKIP() << "cannot lock the store here";
        EXPECT_NE(lend_error(object{{"bookId", id}, {"borrowerId", kTendai}, {"dueDate", "2099-01-01"}}), "");
    }
    EXPECT_EQ(available(id), 2);
    EXPECT_EQ(file("school_library_loans"), array{});

    // With the store writable again the same loan goes through, so the failures left nothing that
    // blocks it.
    lend(id);
    EXPECT_EQ(available(id), 1);
    // The book appears once although it was created and then changed by the loan: its entries are
    // merged, and it keeps its place ahead of the loan.
    EXPECT_EQ(queued_collections(), (std::vector<std::string>{"school_library_books", "school_library_loans"}));
}

TEST_F(Library, AReturnStandsWhenItsBookCannotBeWritten) {
    auto id = book(object{{"title", "Fragile"}, {"copies", 2}}).at("_id");
    auto loan = lend(id).at("_id");
    // Switched on only after the book and the loan exist, so the queue holds nothing but what the
    // return adds.
    enable_sync();
    {
        testing_support::Unwritable locked(file_of("school_library_books"));
        if (!locked.ok()) GTEST_SKIP() << "cannot lock a file here";
        // The loan's return is the part that counts: it is reported as a success even though the
        // book's count could not follow.
        EXPECT_EQ(give_back(loan).at("status"), "returned");
    }
    EXPECT_EQ(available(id), 1);  // the copy is lost to the count, but the count stays within its bounds
    // Only what was written is queued: the loan, not the book.
    EXPECT_EQ(queued_collections(), (std::vector<std::string>{"school_library_loans"}));

    // Takes the last copy, so any copy wrongly given back below would show as a count above 0.
    auto other = lend(id).at("_id");
    EXPECT_EQ(available(id), 0);
    {
        // A loan that cannot be written returns nothing, and no copy goes back.
        testing_support::Unwritable locked(file_of("school_library_loans"));
        if (!locked.ok()) GTEST_SKIP() << "cannot lock a file here";
        EXPECT_NE(error("library_return_loan_cmd", object{{"loanId", other}}), "");
        EXPECT_NE(error("library_delete_loan_cmd", object{{"loanId", other}}), "");
    }
    EXPECT_EQ(available(id), 0);
    // The loan is still active after both the failed return and the failed delete. The earlier
    // loan stays returned and is not listed.
    EXPECT_EQ(loans(object{{"status", "active"}}).as_array().size(), 1u);
}

// ---- the overdue view and the figures ----------------------------------------------------------

TEST_F(Library, OverdueIsAViewTheFiguresAgreeWith) {
    // Fixed dates far from the present, so the comparison with today does not depend on when the
    // test runs.
    const std::string yesterday = "2000-01-01", last_year = "1999-06-30", later = "2999-12-31";
    // b3 is ours through companyId, but its counts are a floating-point number and a text. It
    // counts as a title and adds nothing to the sums.
    plant(array{planted("b1", 3, 1), planted("b2", 2, 2),
                object{{"_id", "b3"}, {"companyId", org_}, {"copies", 2.0}, {"available", "1"}},
                object{{"_id", "bx"}, {"orgId", kOtherOrg}, {"copies", 50}, {"available", 50}}});
    put("school_library_loans",
        array{object{{"_id", "late"}, {"orgId", org_}, {"status", "active"}, {"dueDate", yesterday}, {"fine", 1}},
              object{{"_id", "today"}, {"orgId", org_}, {"status", "active"}, {"dueDate", today()}},
              object{{"_id", "done"}, {"orgId", org_}, {"status", "returned"}, {"dueDate", last_year}, {"fine", 0.5}},
              object{{"_id", "marked"}, {"orgId", org_}, {"status", "overdue"}, {"dueDate", later}},
              object{{"_id", "lost"}, {"orgId", org_}, {"status", "lost"}, {"dueDate", yesterday}, {"fine", "9"}},
              object{{"_id", "nostatus"}, {"orgId", org_}, {"dueDate", yesterday}},
              object{{"_id", "nodue"}, {"orgId", org_}, {"status", "active"}},
              object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"status", "active"}, {"dueDate", yesterday}, {"fine", 7}}});
    // Kept to show that the statuses changed in the listing are not changed in the store.
    const auto stored = file("school_library_loans");

    auto all = loans();
    // Loans sort by due date, with the one that has no date first. The three due on the same day
    // keep their stored order.
    EXPECT_EQ(field(all, "_id"),
              (std::vector<std::string>{"nodue", "done", "late", "lost", "nostatus", "today", "marked"}));
    // Only an active loan past its date is shown as overdue. One due today is still active, and
    // "lost" or an absent status is left as it is.
    EXPECT_EQ(field(all, "status"),
              (std::vector<std::string>{"active", "returned", "overdue", "lost", "<none>", "active", "overdue"}));
    EXPECT_EQ(file("school_library_loans"), stored);  // a view: nothing written back

    // The filter looks at the status as shown: "late" is stored as active but is found as overdue,
    // and the next line shows that it is no longer among the active ones.
    EXPECT_EQ(field(loans(object{{"status", "overdue"}}), "_id"), (std::vector<std::string>{"late", "marked"}));
    EXPECT_EQ(field(loans(array{"active"}), "_id"), (std::vector<std::string>{"nodue", "today"}));
    for (const value& filters : {value(object{{"status", "all"}}), value(object{}), value(nullptr)})
        EXPECT_EQ(loans(filters).as_array().size(), 7u) << json::to_string(filters);
    EXPECT_EQ(loans(object{{"status", "Active"}}), array{});
    rejected("library_get_loans_cmd", object{{"filters", object{{"status", 1}}}});

    // Past due and not returned, whatever the status; "out" is the stored active and overdue.
    EXPECT_EQ(stats(), value(object{{"catalogue", 5},
                                    {"titles", 3},
                                    {"available", 3},
                                    {"activeLoans", 4},
                                    {"overdue", 4},
                                    {"fines", 1.5}}));
}

TEST_F(Library, ThePageAsksForTheLoansLentLastThatHoldItsSearch) {
    // Builds a returned loan, so the overdue view leaves its status alone. The borrower number is
    // made from the id, which gives the search a third text to match.
    auto loan = [&](std::string_view id, std::string_view lent, std::string_view due, std::string_view title,
                    std::string_view borrower) {
        return object{{"_id", id},        {"orgId", org_},     {"bookTitle", title},   {"borrowerName", borrower},
                      {"borrowerNumber", "ST-" + std::string(id)}, {"loanDate", lent}, {"dueDate", due},
                      {"status", "returned"}};
    };
    // Lending order and due order differ on purpose, so that choosing by one and sorting by the
    // other can be told apart.
    put("school_library_loans", array{loan("l1", "2026-03-01", "2026-03-20", "Atlas", "Tendai Moyo"),
                                      loan("l2", "2026-03-04", "2026-03-10", "Biology", "Rudo Dube"),
                                      loan("l3", "2026-03-02", "2026-03-30", "Chemistry", "Tendai Moyo"),
                                      loan("l4", "2026-03-03", "2026-03-05", "Drama", "Farai Ncube")});
    struct Case {
        // The limit picks the loans lent last, and the rows are then sorted by due date. With
        // limit 2 these are l2 and l4, shown as l4, l2. The search ignores case and matches title,
        // name or number. The total counts the matches before the limit: limit 1 for "tendai"
        // returns l3, the later lent, with a total of 2.
        object args;
        std::vector<std::string> rows;
        int64_t total;
    } cases[] = {
        {{{"limit", 2}}, {"l4", "l2"}, 4},  // the two lent last, by due date
        {{{"limit", 9}, {"search", "TENDAI"}}, {"l1", "l3"}, 2},
        {{{"limit", 1}, {"search", "tendai"}}, {"l3"}, 2},
        {{{"limit", 9}, {"search", "st-l4"}}, {"l4"}, 1},
        {{{"limit", 9}, {"search", "bio"}, {"filters", object{{"status", "active"}}}}, {}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        // With a limit the reply is an object holding the rows and the total.
        auto window = data("library_get_loans_cmd", c.args).as_object();
        EXPECT_EQ(field(window.at("rows"), "_id"), c.rows);
        EXPECT_EQ(window.at("total"), c.total);
    }
    // Without a limit the reply is the plain list, and the search still applies.
    EXPECT_EQ(field(data("library_get_loans_cmd", object{{"search", "drama"}}), "_id"), (std::vector<std::string>{"l4"}));
}

TEST_F(Library, TheFiguresStartAtZeroAndSaturate) {
    auto empty = stats();
    EXPECT_EQ(keys(empty),
              (std::vector<std::string>{"catalogue", "titles", "available", "activeLoans", "overdue", "fines"}));
    // The fines start as the floating-point 0.0 and the other figures as integers, and the
    // comparison is sensitive to that difference.
    for (const auto& kv : empty.as_object()) EXPECT_EQ(kv.value(), kv.key() == "fines" ? value(0.0) : value(0)) << kv.key();
    constexpr auto max = std::numeric_limits<int64_t>::max();
    constexpr auto huge = std::numeric_limits<double>::max();
    // The two books would add up to more than a signed 64-bit integer can hold, so the sums stop
    // at its maximum.
    plant(array{planted("a", max, max), planted("b", max, max)});
    // Adding the two largest doubles gives infinity, for which JSON has no number. The figure
    // stays at the largest finite value.
    put("school_library_loans", array{object{{"orgId", org_}, {"fine", huge}}, object{{"orgId", org_}, {"fine", huge}}});
    auto figures = stats();
    EXPECT_EQ(figures.at("catalogue"), max);
    EXPECT_EQ(figures.at("available"), max);
    EXPECT_EQ(figures.at("fines"), huge);

    // Unreadable collections count as empty.
    testing_support::write_file(file_of("school_library_books"), "garbage");
    testing_support::write_file(file_of("school_library_loans"), "garbage");
    // The figures show an unreadable collection as zero, whereas the two listings below report an
    // error.
    EXPECT_EQ(stats().at("titles"), 0);
    EXPECT_NE(error("library_get_loans_cmd"), "");
    EXPECT_NE(error("library_get_books_cmd"), "");
}

TEST_F(Library, EveryCommandNeedsTheLibrary) {
    // Most of these arguments would fail a later check. The expected answers are about the session
    // and the module, so access is settled before the input is judged.
    const std::pair<std::string, object> commands[] = {
        {"library_get_books_cmd", {}},
        {"library_create_book_cmd", {{"input", object{}}}},
        {"library_update_book_cmd", {{"bookId", "x"}, {"input", object{}}}},
        {"library_delete_book_cmd", {{"bookId", "x"}}},
        {"library_create_loan_cmd", {{"input", object{}}}},
        {"library_get_loans_cmd", {}},
        {"library_return_loan_cmd", {{"loanId", "x"}}},
        {"library_delete_loan_cmd", {{"loanId", "x"}}},
        {"library_get_stats_cmd", {}},
    };
    ok("auth_logout");
    for (const auto& [name, args] : commands) EXPECT_EQ(error(name, args), "Not signed in") << name;
    // The member has two other modules, so the refusal is about the library in particular and not
    // about having no modules.
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"alumni", "graduation"});
    for (const auto& [name, args] : commands)
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the library module") << name;

    auto librarian = testing_support::register_member(app_, session_, owner_, "librarian@school.test", {"library"});
    // The record is stamped with the signed-in librarian, neither the owner nor the name sent in
    // the input.
    EXPECT_EQ(book(object{{"title", "Stamped"}, {"recordedBy", "forged"}}).at("recordedBy"), value(librarian.id));
    // Having the library module opens no other one.
    EXPECT_EQ(error("alumni_get_cmd"), "Access denied: you are not assigned the alumni module");
}

}  // namespace
}  // namespace library_tests
