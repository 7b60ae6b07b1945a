/*
 * Keeps each book's count of copies on the shelf in step with the loans that take them, with books
 * and loans stored as JSON documents in two collections. Operations that get a session first turn
 * it into an organisation and then touch only that organisation's documents. create_loan lowers a
 * book's count, while return_loan and delete_loan raise it again through give_copy_back once their
 * own change is written. No code here stores "overdue": loans are created as "active", and
 * get_loans and get_library_stats compare the due date with today when they read.
 */
#include "library/library.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "db/store.hpp"
#include "json/side_effect.hpp"
#include "json/text.hpp"
#include "school/common.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "store_util/time.hpp"

namespace school::library {

namespace js = boost::json;
using common::int64_of;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "library";
constexpr std::string_view kLog = "[library] ";
constexpr std::string_view kBookNotFound = "Book not found";
constexpr std::string_view kLoanNotFound = "Loan not found";
// Copied from a create payload as sent, in this order, when not null.
constexpr std::string_view kBookOptionalKeys[] = {"author", "isbn", "barcode", "category", "publisher", "notes"};

// As counts_of fills it, copies is at least 1 and available lies in 0..copies; create_book and
// update_book write both numbers from here.
struct Counts {
    int64_t copies;
    int64_t available;
};

// The count rule: `copies` a whole number of at least 1 (1 otherwise), `available` the one
// given (else `copies`) brought into 0..copies.
Counts counts_of(const js::object& doc) {
    // Bad counts are corrected, not refused. Copies 0 with available 5 gives 1 and 1; copies 3
    // with no available gives 3 and 3. Raising copies to at least 1 first also keeps the clamp's
    // upper bound above its lower one.
    auto copies = int64_of(doc, "copies");
    Counts c{copies && *copies >= 1 ? *copies : 1, 0};
    c.available = std::clamp(int64_of(doc, "available").value_or(c.copies), int64_t{0}, c.copies);
    return c;
}

// A loan that still holds its copy.
template <class Doc>
bool is_out(const Doc& loan) {
    // A loan without a status compares unequal to both texts, so it does not count as holding a
    // copy.
    auto status = opt_text_of(loan, "status");
    return status == "active" || status == "overdue";
}

// Puts one copy of the book back on the shelf, never above its copies, and hands the book on
// once written. Nothing happens when it is gone; a failure to read or write it is logged (the
// loan's own change stands).
void give_copy_back(const AppState& app, std::string_view org, std::string_view book_id) {
    // Opens the books itself, so a caller must not still hold them open. It returns nothing
    // because the callers have already committed their loan change and could not undo it here.
    auto books = store_util::open_collection(app, BOOKS);
    if (!books) {
        side_effect::log_failure(books, kLog, "a copy could not go back to its book");
        return;
    }
    auto at = store_util::find_org_record(books->docs(), org, book_id);
    if (!at) return;
    js::object book = books->docs()[*at].get_object().json();
    auto copies = int64_of(book, "copies");
    // The same floor of 1 as in counts_of, so a stored book with missing or bad copies can still
    // take its copy back.
    const int64_t bound = copies && *copies >= 1 ? *copies : 1;
    // With 3 copies, 2 on the shelf become 3 and 3 stay 3. A missing count starts from 0 and
    // becomes 1, and a stored -4 ends at 0. The saturating add keeps a huge stored number from
    // overflowing before the clamp.
    book["available"] =
        std::clamp(common::saturating_add(int64_of(book, "available").value_or(0), int64_t{1}), int64_t{0}, bound);
    book["updatedAt"] = store_util::iso_now();
    books->set(*at, book);
    side_effect::log_failure(store_util::commit_saved(app, *books, org, BOOKS, book), kLog,
                             "a copy could not go back to its book");
}

}  // namespace

// ---- the catalogue ------------------------------------------------------------------------

Result<js::object> create_book(const AppState& app, const SessionState& session, const js::value& payload) {
    // Access is settled before the payload is looked at, so a caller without the module gets the
    // access error whatever was sent.
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid book payload");
    // Trimming comes before the test, so a title of blanks alone is refused, and the trimmed text
    // is what gets stored.
    auto title = text::trim(text_of(*in, "title"));
    if (title.empty()) return fail("title is required");
    const auto counts = counts_of(*in);

    js::object doc;
    doc["_id"] = "";  // insert_org_doc gives the new id in this place
    doc["orgId"] = ctx->company_id;
    doc["title"] = title;
    doc["copies"] = counts.copies;
    doc["available"] = counts.available;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // Only the listed keys are taken over, so a payload cannot set fields such as the organisation
    // or the recorder, and unknown fields are dropped.
    for (auto key : kBookOptionalKeys) common::copy_unless_null(doc, *in, key);
    return store_util::insert_org_doc(app, BOOKS, ctx->company_id, std::move(doc));
}

// The lambda changes the document that edit_org_doc finds for this organisation and book id;
// kBookNotFound is the error text handed along for a book that is not there.
Result<js::object> update_book(const AppState& app, const SessionState& session, std::string_view book_id,
                               const js::value& patch) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid patch");
    const std::string& org = ctx->company_id;
    return common::edit_org_doc(app, BOOKS, org, book_id, kBookNotFound, [&](js::object& doc) -> Result<void> {
        // The patch goes in first because the counts must be judged on the merged book: a patch
        // may carry only one of the two. With 5 copies all on the shelf, a patch of copies to 3
        // leaves 3 and 3, and a patch to 8 leaves 5 of 8 available.
        common::merge_patch(doc, *in, org);
        // A change of copies does not move the copies on the shelf; it only bounds them.
        const auto counts = counts_of(doc);
        doc["copies"] = counts.copies;
        doc["available"] = counts.available;
        return {};
    });
}

// Looks for a loan that still holds the book before removing it. Returned loans do not block the
// delete and stay stored with the title they copied.
Result<void> delete_book(const AppState& app, const SessionState& session, std::string_view book_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& org = ctx->company_id;
    // Held through the delete, so no loan can be made between the check and the write; and
    // loans that cannot be read block the delete rather than let a lent book go.
    auto loans = store_util::open_collection(app, LOANS);
    if (!loans) return fail(std::move(loans.error()));
    for (const auto& d : loans->docs()) {
        const auto loan = d.if_object();
        // The organisation is compared as well as the book id, so another organisation's loan
        // cannot block this delete.
        if (loan && db::ids::org_id_matches(*loan, org) && opt_text_of(*loan, "bookId") == book_id &&
            is_out(*loan))
            return fail("Cannot delete a book with active loans");
    }
    return common::delete_org_doc(app, BOOKS, org, book_id, kBookNotFound);
}

// Reads the organisation's books, drops those outside the category and sorts what is left, so the
// sort handles only books that are returned.
Result<std::vector<js::object>> get_books(const AppState& app, const SessionState& session,
                                          std::optional<std::string_view> category) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, BOOKS, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    std::erase_if(*docs, [&](const auto& d) { return !common::passes_text_filter(d, "category", category); });
    common::sort_by_text_keys(*docs, {"title"});
    return docs;
}

// ---- loans ------------------------------------------------------------------------------------

std::optional<std::pair<std::string, std::string>> student_name(const AppState& app, std::string_view org,
                                                                std::string_view student_id) {
    auto student = common::student_copy(app, org, student_id);
    if (!student) return std::nullopt;
    // Trimming removes the joining space that would be left over when the first or last name is
    // empty.
    return std::pair{text::trim_copy(student->first_name + " " + student->last_name), student->student_number};
}

// Validates the payload, then reads the book, stores the loan and lowers the count while the books
// stay open. Failures before the loan's commit leave both collections as they were.
Result<js::object> create_loan(const AppState& app, const SessionState& session, const js::value& payload) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = payload.if_object();
    if (!in) return fail("Invalid loan payload");
    auto book_id = opt_text_of(*in, "bookId");
    if (!book_id || book_id->empty()) return fail("bookId is required");
    auto borrower_id = opt_text_of(*in, "borrowerId");
    if (!borrower_id || borrower_id->empty()) return fail("borrowerId is required");
    const std::string_view borrower_type = opt_text_of(*in, "borrowerType").value_or("student");
    // Only a missing loanDate becomes today; a text that was sent is stored as it is.
    auto sent_date = opt_text_of(*in, "loanDate");
    const std::string loan_date = sent_date ? std::string(*sent_date) : common::today();
    auto due_date = opt_text_of(*in, "dueDate");
    // A due date is required because overdue is worked out later by comparing this text with
    // today's.
    if (!due_date || due_date->empty()) return fail("dueDate is required");
    const std::string& org = ctx->company_id;

    // Declared outside the block so that both documents outlive the open collections: they are
    // handed on and returned after those have closed.
    js::object loan, book;
    {
        // Held open from the availability check to the commit, so the count that was tested is the
        // count that is lowered.
        auto books = store_util::open_collection(app, BOOKS);
        if (!books) return fail(std::move(books.error()));
        auto at = store_util::find_org_record(books->docs(), org, *book_id);
        if (!at) return fail(std::string(kBookNotFound));
        book = books->docs()[*at].get_object().json();
        auto available = int64_of(book, "available");
        if (!available || *available <= 0) return fail("No copies available");

        std::string name, number;
        if (borrower_type == "student") {
            // An unknown student does not stop the loan; name and number just stay empty.
            if (auto found = student_name(app, org, *borrower_id)) std::tie(name, number) = std::move(*found);
        } else {
            // For other borrower types no record is looked up, so the id doubles as the name and
            // the number stays empty.
            name = *borrower_id;
        }
        common::stamp_owner(loan, org);
        loan["bookId"] = *book_id;
        // Title, borrower name and number are copied into the loan, so get_loans can search them
        // without opening other collections. A later change of the book's title does not reach
        // this copy.
        loan["bookTitle"] = text_of(book, "title");
        loan["borrowerId"] = *borrower_id;
        loan["borrowerType"] = borrower_type;
        loan["borrowerName"] = name;
        loan["borrowerNumber"] = number;
        loan["loanDate"] = loan_date;
        loan["dueDate"] = *due_date;
        loan["status"] = "active";
        loan["fine"] = 0.0;
        loan["recordedBy"] = ctx->user.id;
        common::stamp_created(loan);
        common::copy_unless_null(loan, *in, "notes");

        // The loan is stored first: a count lowered for a loan that was never stored would
        // lose the copy for good.
        auto loans = store_util::open_collection(app, LOANS);
        if (!loans) return fail(std::move(loans.error()));
        loans->push_back(loan);
        if (auto w = loans->commit(); !w) return fail(std::move(w.error()));
        // The check above guarantees at least 1 here, so the count cannot go below 0. The last
        // copy takes it from 1 to 0, and the next loan is refused.
        book["available"] = *available - 1;
        book["updatedAt"] = store_util::iso_now();
        books->set(*at, book);
        if (auto w = books->commit(); !w) {
            // The copy stays on the shelf, so the loan goes.
            loans->pop_back();
            side_effect::log_failure(loans->commit(), kLog, "a loan whose book could not be written stays stored");
            return fail(std::move(w.error()));
        }
    }
    // Handed on only now: a loan whose book could not be written is taken back out.
    store_util::record_saved(app, org, LOANS, loan);
    store_util::record_saved(app, org, BOOKS, book);
    return loan;
}

Result<std::vector<js::object>> get_loans(const AppState& app, const SessionState& session,
                                          std::optional<std::string_view> status,
                                          const store_util::ListSearch& search) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, LOANS, ctx->company_id);
    if (!docs) return fail(std::move(docs.error()));
    const std::string day = common::today();
    // Runs before the filter, so a request for "overdue" finds these loans and one for "active"
    // leaves them out. Only the copies read for this call change, not the store. The comparison is
    // strict: a loan due today is still active.
    for (auto& d : *docs) {
        auto due = opt_text_of(d, "dueDate");
        if (opt_text_of(d, "status") == "active" && due && *due < day) d["status"] = "overdue";
    }
    std::erase_if(*docs, [&](const auto& d) {
        return !common::passes_text_filter(d, "status", status) ||
               !search.in({text_of(d, "bookTitle"), text_of(d, "borrowerName"), text_of(d, "borrowerNumber")});
    });
    common::sort_by_text_keys(*docs, {"dueDate"});
    return docs;
}

// Marks the loan returned and commits that before the copy goes back, so a failed write leaves the
// shelf count alone.
Result<js::object> return_loan(const AppState& app, const SessionState& session, std::string_view loan_id,
                               std::optional<double> fine) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& org = ctx->company_id;
    js::object loan;
    {
        auto loans = store_util::open_collection(app, LOANS);
        if (!loans) return fail(std::move(loans.error()));
        auto at = store_util::find_org_record(loans->docs(), org, loan_id);
        if (!at) return fail(std::string(kLoanNotFound));
        loan = loans->docs()[*at].get_object().json();
        // Refusing a second return keeps one loan from giving its copy back twice.
        if (opt_text_of(loan, "status") == "returned") return fail("Already returned");
        // Taken as its own string because the loan is edited below and the id is needed after
        // that.
        const std::string book_id(text_of(loan, "bookId"));
        loan["status"] = "returned";
        loan["returnDate"] = common::today();
        // Without a fine the stored one is kept. A negative fine, or one that is not a number,
        // fails the comparison and is stored as 0.
        if (fine) loan["fine"] = *fine > 0 ? *fine : 0.0;
        loan["updatedAt"] = store_util::iso_now();
        loans->set(*at, loan);
        if (auto w = store_util::commit_saved(app, *loans, org, LOANS, loan); !w) return fail(std::move(w.error()));
        if (!book_id.empty()) give_copy_back(app, org, book_id);
    }
    return loan;
}

Result<void> delete_loan(const AppState& app, const SessionState& session, std::string_view loan_id) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& org = ctx->company_id;
    {
        auto loans = store_util::open_collection(app, LOANS);
        if (!loans) return fail(std::move(loans.error()));
        std::vector<std::string> lent;  // the books of the removed loans that were still out
        // Besides choosing what to erase, this notes the book of each matching loan, since the
        // loan is gone once the erase is done. It has to run once per document, or a book would be
        // listed twice. A returned loan adds no book, because its copy went back earlier.
        auto removed = [&](const auto& d) {
            if (!d.is_object() || !db::ids::id_matches(d, loan_id) || !db::ids::org_id_matches(d, org))
                return false;
            if (is_out(d.get_object())) lent.emplace_back(text_of(d.get_object(), "bookId"));
            return true;
        };
        if (loans->erase_if(removed) == 0) return fail(std::string(kLoanNotFound));
        if (auto w = store_util::commit_removed(app, *loans, org, LOANS, loan_id); !w)
            return fail(std::move(w.error()));
        // One entry per removed loan, so several loans sharing the id each give their own copy
        // back.
        for (const auto& book_id : lent)
            if (!book_id.empty()) give_copy_back(app, org, book_id);
    }
    return {};
}

// This rule and get_library_stats belong together: a loan that a figure there should count must
// pass here, or it is missing from the result.
void keep_windows() {
    // Every loan a figure of get_library_stats counts or sums. A returned loan adds nothing, nor
    // does a fine of 0 (the sum starts at +0 and never becomes -0, which alone adding 0 changes).
    db::store::keep_window(LOANS, {[] { return std::string(); },
                                   [](const json::doc::Value& doc, std::string_view) {
                                       const auto l = doc.if_object();
                                       if (!l) return false;
                                       const auto fine = common::number_of(*l, "fine");
                                       // A loan without a status differs from "returned" and is
                                       // kept, because its due date can still make it overdue. The
                                       // due date itself is not tested, so a loan that becomes
                                       // overdue overnight is already in the window.
                                       return opt_text_of(*l, "status") != "returned" || (fine && *fine != 0);
                                   },
                                   0,
                                   {}});
}

Result<js::object> get_library_stats(const AppState& app, const SessionState& session) {
    auto ctx = admin::access::session_org_for_module(app, session, kModule);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string& org = ctx->company_id;
    int64_t catalogue = 0, titles = 0, available = 0, active = 0, overdue = 0;
    double fines = 0;
    // The figures never fail: an unreadable collection counts as empty.
    (void)common::for_each_org_doc(app, BOOKS, org, [&](const auto& b) {
        ++titles;
        catalogue = common::saturating_add(catalogue, int64_of(b, "copies").value_or(0));
        available = common::saturating_add(available, int64_of(b, "available").value_or(0));
    });
    const std::string day = common::today();
    // The loans not returned and those with a fine, from the window the store keeps of them.
    if (auto loans = store_util::read_window(app, LOANS))
        for (const auto& d : (*loans)->docs) {
            // The window covers the loans of all organisations, so the organisation is checked
            // here.
            if (!db::ids::org_id_matches(d, org)) continue;
            const auto l = d.get_object();
            auto status = opt_text_of(l, "status");
            auto due = opt_text_of(l, "dueDate");
            if (is_out(l)) ++active;
            // Overdue overlaps with active: one active loan past its due date adds 1 to both
            // figures. A loan already returned is not counted, however late it was.
            if (status != "returned" && ((due && *due < day) || status == "overdue")) ++overdue;
            // Fines of returned loans are included, which is why the window keeps those with a
            // fine other than 0.
            if (auto f = common::number_of(l, "fine")) fines = common::saturating_add(fines, *f);
        }
    js::object stats;
    stats["catalogue"] = catalogue;
    stats["titles"] = titles;
    stats["available"] = available;
    stats["activeLoans"] = active;
    stats["overdue"] = overdue;
    stats["fines"] = fines;
    return stats;
}

}  // namespace school::library
