/*
 * Fills one command table by handing it in turn to a registration function per domain, then moves
 * the finished table into the bridge and connects the callbacks that follow record changes. The
 * registration functions are declared here by hand and defined in their own folders, so a name or
 * parameter that differs from the definition shows up at link time, not when this file compiles. A
 * new domain needs two edits here: a declaration in the list and a call in the function that
 * builds the table. With the declaration alone the program still builds, but that domain's
 * commands are absent.
 */
#include "app/commands.hpp"

#include <utility>

#include "bridge/bridge.hpp"
#include "store_util/records.hpp"
#include "sync/hooks.hpp"
#include "sync/prints.hpp"

namespace bridge {

// Each in its folder's commands file; in the order they are added.
void register_root_commands(Table& t);              // bridge/root_commands.cpp
// The root commands file supplies two registration functions, this one and the one above, and each
// needs its own call.
void register_root_store_commands(Table& t);        // bridge/root_commands.cpp
void register_auth_commands(Table& t);              // auth/commands.cpp
void register_join_requests_commands(Table& t);     // join_requests/commands.cpp
void register_admin_membership_commands(Table& t);  // admin/membership_commands.cpp
void register_users_commands(Table& t);             // users/commands.cpp
void register_user_profile_commands(Table& t);      // user_profile/commands.cpp
void register_user_requests_commands(Table& t);     // user_requests/commands.cpp
void register_school_commands(Table& t);            // school/commands.cpp
void register_school_welfare_commands(Table& t);    // welfare/commands.cpp
void register_transport_commands(Table& t);         // transport/commands.cpp
void register_hostel_commands(Table& t);            // hostel/commands.cpp
void register_admissions_commands(Table& t);        // admissions/commands.cpp
void register_academics_commands(Table& t);         // academics/commands.cpp
void register_school_dashboard_commands(Table& t);  // school/dashboard_commands.cpp
void register_school_library_commands(Table& t);    // library/commands.cpp
void register_fees_commands(Table& t);              // fees/commands.cpp
void register_teaching_commands(Table& t);          // teaching/commands.cpp
void register_exams_commands(Table& t);             // exams/commands.cpp
void register_orgs_commands(Table& t);              // orgs/commands.cpp
void register_audit_commands(Table& t);             // audit/commands.cpp
void register_admin_panel_commands(Table& t);       // admin/panel_commands.cpp
void register_database_commands(Table& t);          // database/commands.cpp
void register_backup_commands(Table& t);            // backup/commands.cpp
void register_overrides_commands(Table& t);         // overrides/commands.cpp
void register_developer_commands(Table& t);         // developer/commands.cpp
void register_receipt_commands(Table& t);           // receipt/commands.cpp
void register_accounting_commands(Table& t);        // accounting/commands.cpp
void register_finance_commands(Table& t);           // finance/commands.cpp
void register_finance_budget_commands(Table& t);    // finance/budget_commands.cpp
void register_currencies_commands(Table& t);        // currencies/commands.cpp
void register_analytics_commands(Table& t);         // analytics/commands.cpp
void register_assets_commands(Table& t);            // assets/commands.cpp
void register_payroll_commands(Table& t);           // payroll/commands.cpp

}  // namespace bridge

namespace app {

// Works on a local table, so the bridge receives nothing until every domain has added its
// commands. The calls below run in the same order as the declarations above, which lets the two
// lists be compared line by line.
void install_commands() {
    using namespace bridge;
    Table t;
    register_root_commands(t);
    register_root_store_commands(t);
    register_auth_commands(t);
    register_join_requests_commands(t);
    register_admin_membership_commands(t);
    register_users_commands(t);
    register_user_profile_commands(t);
    register_user_requests_commands(t);
    register_school_commands(t);
    register_school_welfare_commands(t);
    register_transport_commands(t);
    register_hostel_commands(t);
    register_admissions_commands(t);
    register_academics_commands(t);
    register_school_dashboard_commands(t);
    register_school_library_commands(t);
    register_fees_commands(t);
    register_teaching_commands(t);
    register_exams_commands(t);
    register_orgs_commands(t);
    register_audit_commands(t);
    register_admin_panel_commands(t);
    register_database_commands(t);
    register_backup_commands(t);
    register_overrides_commands(t);
    register_developer_commands(t);
    register_receipt_commands(t);
    register_accounting_commands(t);
    register_finance_commands(t);
    register_finance_budget_commands(t);
    register_currencies_commands(t);
    register_analytics_commands(t);
    register_assets_commands(t);
    register_payroll_commands(t);
    // The table is given away here, so a registration call placed below this line would add to a
    // moved-from table and its commands would not reach the bridge.
    install(std::move(t));
    install_change_hook();
}

// Kept apart from the table building, so the callbacks can also be connected without registering
// any command.
void install_change_hook() {
    // The two callbacks are matched by position: the upsert one comes first, the delete one
    // second.
    store_util::set_change_hook({syncing::hooks::maybe_enqueue_upsert, syncing::hooks::maybe_enqueue_delete});
    // This pair is positional as well, with the commit callback before the at-rest one.
    db::store::watch({syncing::prints::committed, syncing::prints::at_rest});
}

}  // namespace app
