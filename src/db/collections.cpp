/*
 * Maps collection names to file names, tells which collections are synchronised and screens names
 * for characters unfit for a file name. One table feeds both the list of all names and the file
 * lookup, so those two agree, while the synchronised names are a separate list that must be kept
 * in step by hand. The functions do not call one another, so a caller with a name from outside has
 * to run the name check before asking for its file.
 */
#include "db/collections.hpp"

#include <algorithm>

namespace db::collections {
namespace {

struct Entry {
    std::string_view name;
    std::string_view file;
};

// The file names are part of the file format: they enter each file's associated data.
constexpr Entry kCatalogue[] = {
    {"users", "users.accounts.json"},
    {"orgs", "orgs.organizations.json"},
    {"invoices", "invoices.billing.json"},
    {"payments", "payments.transactions.json"},
    {"expenses", "expenses.ledger.json"},
    {"finance_settings", "finance_settings.json"},
    {"inventory_items", "inventory-items.stock.json"},
    {"pos_orders", "pos-orders.sales.json"},
    {"cashier_transactions", "cashier_transactions.json"},
    {"budgets", "budgets.json"},
    {"purchase_orders", "purchase-orders.procurement.json"},
    {"helpdesk_tickets", "helpdesk-tickets.support.json"},
    {"audit_logs", "audit_logs.collection.json"},
    {"contacts", "contacts.crm.json"},
    {"projects", "projects.work.json"},
    {"tasks", "tasks.work.json"},
    {"payroll_records", "payroll_records.json"},
    {"leave_requests", "leave_requests.json"},
    {"notifications", "notifications.system.json"},
    {"usage_logs", "usage-logs.telemetry.json"},
    {"assets", "assets.registry.json"},
    {"knowledge_base", "knowledge_base.collection.json"},
    {"user_requests", "user_requests.collection.json"},
    {"stock_movements", "stock_movements.json"},
    {"join_requests", "join_requests.json"},
    {"suppliers", "suppliers.json"},
    {"menu_categories", "menu_categories.collection.json"},
    {"menu_items", "menu_items.collection.json"},
    {"school_students", "school_students.json"},
    {"school_classes", "school_classes.json"},
    {"school_settings", "school_settings.json"},
    {"school_admissions", "school_admissions.json"},
    {"school_attendance", "school_attendance.json"},
    {"school_discipline", "school_discipline.json"},
    {"school_health", "school_health.json"},
    {"school_security", "school_security.json"},
    {"school_subjects", "school_subjects.json"},
    {"school_programmes", "school_programmes.json"},
    {"school_timetable", "school_timetable.json"},
    {"school_lms", "school_lms.json"},
    {"school_exams", "school_exams.json"},
    {"school_exam_results", "school_exam_results.json"},
    {"school_graduation", "school_graduation.json"},
    {"school_alumni", "school_alumni.json"},
    {"school_fee_structures", "school_fee_structures.json"},
    {"school_fee_invoices", "school_fee_invoices.json"},
    {"school_scholarships", "school_scholarships.json"},
    {"school_library_books", "school_library_books.json"},
    {"school_library_loans", "school_library_loans.json"},
    {"school_hostel_rooms", "school_hostel_rooms.json"},
    {"school_hostel_allocations", "school_hostel_allocations.json"},
    {"school_transport_routes", "school_transport_routes.json"},
    {"school_transport_allocations", "school_transport_allocations.json"},
    {"school_communications", "school_communications.json"},
    {"company_projects", "company_projects.json"},
    {"company_files", "company_files.json"},
    {"company_file_versions", "company_file_versions.json"},
    {"currencies", "currencies.json"},
    {"chart_of_accounts", "chart_of_accounts.json"},
    {"journal_entries", "journal_entries.json"},
    {"accounting_settings", "accounting_settings.json"},
    {"developer_settings", "developer_settings.json"},
    {"database_settings", "database_settings.json"},
    {"sync_queue", "sync_queue.json"},
    {"sync_logs", "sync_logs.json"},
};
// The table's length is deduced from its rows, while names() copies exactly 65, so a row added
// without raising that number would be missing from STORE_COLLECTIONS. A new count has to be
// changed here, in names(), in the definition below and in the header.
static_assert(std::size(kCatalogue) == 65);

constexpr std::array<std::string_view, 65> names() {
    std::array<std::string_view, 65> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kCatalogue[i].name;
    return out;
}

}  // namespace

// Filled from constants at compile time, so other files' static initialisers can read it.
const std::array<std::string_view, 65> STORE_COLLECTIONS = names();

// Too many names fail to compile, but too few leave empty entries at the end, and is_synced("")
// would then be true. Change 47 here and in the header together with the list.
const std::array<std::string_view, 47> SYNCED_COLLECTIONS = {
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

// The file name can't be worked out from the collection name: "inventory_items" gives
// "inventory-items.stock.json", with hyphens and an extra part.
std::string collection_file(std::string_view name) {
    for (const auto& e : kCatalogue)
        if (e.name == name) return std::string(e.file);
    // An unlisted "widgets" becomes "widgets.collection.json". The name goes in unchecked,
    // separators included. If such a name later gets a row in the table, the row must keep this
    // file name, or data already stored under it is no longer found.
    return std::string(name) + ".collection.json";
}

bool is_synced(std::string_view name) {
    return std::find(SYNCED_COLLECTIONS.begin(), SYNCED_COLLECTIONS.end(), name) != SYNCED_COLLECTIONS.end();
}

// Works on bytes, not characters. An empty name passes, as do spaces and UTF-8 letters outside
// ASCII.
bool is_valid_name(std::string_view name) {
    // Matches anywhere in the name, so "a..b" is refused too, while single dots are allowed.
    if (name.find("..") != std::string_view::npos) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative, count
        // as below 0x20 and get every non-ASCII name refused.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
        // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < name.size()) {
            // C2 85 (U+0085) is refused here, while C2 A9 (U+00A9) passes.
            unsigned char n = static_cast<unsigned char>(name[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return false;
        }
    }
    return true;
}

}  // namespace db::collections
