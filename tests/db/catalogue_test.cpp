/*
 * Holds the catalogue of store collections to a second copy written out by hand, so that a change
 * to a name, its place, its file or its synced mark fails here. kRows mirrors STORE_COLLECTIONS
 * and kSyncedOrder mirrors SYNCED_COLLECTIONS, both compared index by index. A new collection
 * therefore needs a row at the same position, and if it is synced also an entry in the second list
 * and a higher count than 47. The last two tests cover names outside the table: which file they
 * map to, and which of them are refused.
 */
#include <gtest/gtest.h>

#include <set>

#include "db/collections.hpp"

namespace {

using db::collections::collection_file;

// The catalogue is a file format: names, order and file names, byte for byte.
struct CatalogueRow {
    // The key that the rest of the program uses for the collection.
    const char* name;
    // Cannot be worked out from the name: inventory_items is stored in
    // "inventory-items.stock.json", but audit_logs keeps its underscore in
    // "audit_logs.collection.json". A changed file name would leave existing data under the old
    // one.
    const char* file;
    // Has to agree with kSyncedOrder: the rows marked true are the 47 names listed there.
    bool synced;
};
// Row i is checked against STORE_COLLECTIONS[i], so a row in the wrong place fails even when its
// contents are right.
const CatalogueRow kRows[] = {
    {"users", "users.accounts.json", true},
    {"orgs", "orgs.organizations.json", true},
    {"invoices", "invoices.billing.json", true},
    {"payments", "payments.transactions.json", true},
    {"expenses", "expenses.ledger.json", true},
    {"finance_settings", "finance_settings.json", true},
    {"inventory_items", "inventory-items.stock.json", false},
    {"pos_orders", "pos-orders.sales.json", false},
    {"cashier_transactions", "cashier_transactions.json", true},
    {"budgets", "budgets.json", true},
    {"purchase_orders", "purchase-orders.procurement.json", false},
    {"helpdesk_tickets", "helpdesk-tickets.support.json", false},
    {"audit_logs", "audit_logs.collection.json", true},
    {"contacts", "contacts.crm.json", false},
    {"projects", "projects.work.json", false},
    {"tasks", "tasks.work.json", false},
    {"payroll_records", "payroll_records.json", true},
    {"leave_requests", "leave_requests.json", true},
    {"notifications", "notifications.system.json", true},
    {"usage_logs", "usage-logs.telemetry.json", true},
    {"assets", "assets.registry.json", true},
    {"knowledge_base", "knowledge_base.collection.json", false},
    {"user_requests", "user_requests.collection.json", true},
    {"stock_movements", "stock_movements.json", false},
    {"join_requests", "join_requests.json", true},
    {"suppliers", "suppliers.json", false},
    {"menu_categories", "menu_categories.collection.json", false},
    {"menu_items", "menu_items.collection.json", false},
    {"school_students", "school_students.json", true},
    {"school_classes", "school_classes.json", true},
    {"school_settings", "school_settings.json", true},
    {"school_admissions", "school_admissions.json", true},
    {"school_attendance", "school_attendance.json", true},
    {"school_discipline", "school_discipline.json", true},
    {"school_health", "school_health.json", true},
    {"school_security", "school_security.json", true},
    {"school_subjects", "school_subjects.json", true},
    {"school_programmes", "school_programmes.json", true},
    {"school_timetable", "school_timetable.json", true},
    {"school_lms", "school_lms.json", true},
    {"school_exams", "school_exams.json", true},
    {"school_exam_results", "school_exam_results.json", true},
    {"school_graduation", "school_graduation.json", true},
    {"school_alumni", "school_alumni.json", true},
    {"school_fee_structures", "school_fee_structures.json", true},
    {"school_fee_invoices", "school_fee_invoices.json", true},
    {"school_scholarships", "school_scholarships.json", true},
    {"school_library_books", "school_library_books.json", true},
    {"school_library_loans", "school_library_loans.json", true},
    {"school_hostel_rooms", "school_hostel_rooms.json", true},
    {"school_hostel_allocations", "school_hostel_allocations.json", true},
    {"school_transport_routes", "school_transport_routes.json", true},
    {"school_transport_allocations", "school_transport_allocations.json", true},
    {"school_communications", "school_communications.json", true},
    {"company_projects", "company_projects.json", false},
    {"company_files", "company_files.json", false},
    {"company_file_versions", "company_file_versions.json", false},
    {"currencies", "currencies.json", true},
    {"chart_of_accounts", "chart_of_accounts.json", true},
    {"journal_entries", "journal_entries.json", true},
    {"accounting_settings", "accounting_settings.json", true},
    {"developer_settings", "developer_settings.json", true},
    {"database_settings", "database_settings.json", false},
    {"sync_queue", "sync_queue.json", false},
    {"sync_logs", "sync_logs.json", false},
};

// This is an order of its own and not the table's order with the unsynced names taken out:
// join_requests is third here but comes after user_requests in kRows.
const char* const kSyncedOrder[] = {
    "users", "orgs", "join_requests", "school_students", "school_classes", "school_settings",
    "school_admissions", "school_attendance", "school_discipline", "school_health", "school_security",
    "school_subjects", "school_programmes", "school_timetable", "school_lms", "school_exams",
    "school_exam_results", "school_graduation", "school_alumni", "school_fee_structures",
    "school_fee_invoices", "school_scholarships", "school_library_books", "school_library_loans",
    "school_hostel_rooms", "school_hostel_allocations", "school_transport_routes",
    "school_transport_allocations", "school_communications", "cashier_transactions", "finance_settings",
    "invoices", "payments", "expenses", "budgets", "chart_of_accounts", "journal_entries",
    "accounting_settings", "payroll_records", "leave_requests", "assets", "audit_logs", "notifications",
    "usage_logs", "user_requests", "currencies", "developer_settings",
};

TEST(Catalogue, NamesOrderFileNamesAndSyncedMarks) {
    // An assertion that ends the test, because the loop indexes both lists by the length of kRows
    // and would run past the end of a shorter catalogue.
    ASSERT_EQ(db::collections::STORE_COLLECTIONS.size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        // Puts the collection's name into each failure message, since the three checks below would
        // otherwise not say which row they concern.
        SCOPED_TRACE(kRows[i].name);
        EXPECT_EQ(db::collections::STORE_COLLECTIONS[i], kRows[i].name);
        EXPECT_EQ(collection_file(kRows[i].name), kRows[i].file);
        EXPECT_EQ(db::collections::is_synced(kRows[i].name), kRows[i].synced);
    }
}

TEST(Catalogue, SyncedCollectionsInTheirOwnOrder) {
    // Ends the test on a wrong size, since the loop below reads 47 entries from both lists.
    ASSERT_EQ(db::collections::SYNCED_COLLECTIONS.size(), 47u);
    for (size_t i = 0; i < 47; ++i) EXPECT_EQ(db::collections::SYNCED_COLLECTIONS[i], kSyncedOrder[i]) << i;
    // A set keeps equal names once, so 47 members out of 47 entries means that no collection is
    // listed twice.
    std::set<std::string_view> unique(db::collections::SYNCED_COLLECTIONS.begin(),
                                      db::collections::SYNCED_COLLECTIONS.end());
    EXPECT_EQ(unique.size(), 47u);
}

// A name the table does not hold gets ".collection.json" added as it stands, with no trimming and
// no change of case. So "Users" and "users " are different collections from "users", whose file is
// "users.accounts.json", and an empty name gives just the suffix.
TEST(Catalogue, NamesOutsideTheTableCompareExactly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Users", "Users.collection.json"},
        {"users ", "users .collection.json"},
        {"my_things", "my_things.collection.json"},
        {"", ".collection.json"},
    };
    for (auto [name, file] : cases) EXPECT_EQ(collection_file(name), file) << name;
    // The two refusals differ: "Users" is not in the table at all, while company_projects is there
    // and marked as not synced.
    EXPECT_FALSE(db::collections::is_synced("Users"));
    EXPECT_FALSE(db::collections::is_synced("company_projects"));
}

// A single dot is allowed, but two in a row are refused anywhere, even in "a..b" where they climb
// nowhere. Slashes, backslashes and control characters are refused too.
TEST(Catalogue, NamesThatCouldLeaveTheStoreDirectoryAreRefused) {
    // The names are std::string and not const char* because of the one with a zero byte: built
    // with its length of 3 it stays whole, while a plain literal would end after "a" and pass as
    // valid. The last case needs the text read as UTF-8: its two bytes form one control character,
    // while the accented letters above, also two bytes each, are accepted.
    const std::pair<std::string, bool> cases[] = {
        {"users", true},
        {"a.b", true},
        {"\xc3\xa9l\xc3\xa8ves", true},  // non-ASCII letters are fine
        {"..", false},
        {"../secrets/session", false},
        {"a..b", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"a\x01z", false},
        {"tab\there", false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},  // U+0085, a C1 control
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(db::collections::is_valid_name(name), ok) << name;
    // Keeps the rule from growing stricter than the catalogue's own names.
    for (auto name : db::collections::STORE_COLLECTIONS) EXPECT_TRUE(db::collections::is_valid_name(name));
}

}  // namespace
