import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { CommandArgs } from '@/lib/bridge';
import * as api from './index';

interface Call {
  name: string;
  args: CommandArgs;
}

// Stands where the shell's injected bridge would: records each call and
// answers with what the test scripted (by default an empty success).
let calls: Call[];
let answer: (name: string, args: CommandArgs) => Promise<unknown>;

beforeEach(() => {
  calls = [];
  answer = async () => ({ success: true });
  (globalThis as { window?: unknown }).window = {
    __ZELK_BRIDGE__: {
      invoke(name: string, args: CommandArgs) {
        calls.push({ name, args });
        return answer(name, args);
      },
    },
  };
});

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

const day = new Date('2024-03-01T00:00:00.000Z');
const later = new Date('2024-03-31T23:59:59.999Z');
const doc = { a: 1 };

// [client function, call, command, arguments as sent]
const table: [string, () => Promise<unknown>, string, CommandArgs][] = [
  ['authLogin', () => api.authLogin('ada', 'pw'), 'auth_login', { identifier: 'ada', password: 'pw' }],
  ['authLogout', () => api.authLogout(), 'auth_logout', {}],
  ['authGetCurrentUser', () => api.authGetCurrentUser(), 'auth_get_current_user', {}],
  ['authListPublicProfiles', () => api.authListPublicProfiles(), 'auth_list_public_profiles', {}],
  ['authListCompanies', () => api.authListCompanies(), 'auth_list_companies', {}],
  [
    'authRegisterOwner',
    () =>
      api.authRegisterOwner({
        email: ' ada@school.test ',
        password: ' pw ',
        username: '  ',
        firstName: ' Ada ',
        lastName: undefined,
        companyName: ' Hill School ',
      }),
    'auth_register_owner',
    { email: 'ada@school.test', password: ' pw ', username: null, firstName: 'Ada', lastName: null, companyName: 'Hill School' },
  ],
  [
    'authRegisterJoin',
    () =>
      api.authRegisterJoin({
        email: 'bo@school.test',
        password: 'pw',
        username: ' bo ',
        firstName: '',
        lastName: ' Li ',
        companyId: 'c1',
        companyName: ' Hill ',
        ownerId: 'o1',
      }),
    'auth_register_join',
    {
      email: 'bo@school.test',
      password: 'pw',
      username: 'bo',
      firstName: null,
      lastName: 'Li',
      companyId: 'c1',
      companyName: 'Hill',
      ownerId: 'o1',
    },
  ],
  ['authListOfflineUsers', () => api.authListOfflineUsers(), 'auth_list_offline_users', {}],
  ['authDeleteOfflineUser', () => api.authDeleteOfflineUser('u1'), 'auth_delete_offline_user', { userId: 'u1' }],

  ['getOrgBridge', () => api.getOrgBridge('c1'), 'org_get_cmd', { orgId: 'c1' }],
  ['orgSearch', () => api.orgSearch('hil'), 'org_search_cmd', { query: 'hil', limit: 10 }],
  ['orgSearch with a limit', () => api.orgSearch('hil', 3), 'org_search_cmd', { query: 'hil', limit: 3 }],
  ['updateOrgBridge', () => api.updateOrgBridge('c1', doc), 'admin_update_org_cmd', { companyId: 'c1', patch: doc }],

  ['adminLoadPanel', () => api.adminLoadPanel(), 'admin_load_panel_cmd', {}],
  ['adminApproveJoinRequest', () => api.adminApproveJoinRequest('r1'), 'admin_approve_join_request_cmd', { requestId: 'r1' }],
  ['adminRejectJoinRequest', () => api.adminRejectJoinRequest('r1'), 'admin_reject_join_request_cmd', { requestId: 'r1' }],
  [
    'adminUpdateUserModules',
    () => api.adminUpdateUserModules({ userId: 'u1', allowedModules: ['fees'] }),
    'admin_update_user_modules_cmd',
    { input: { userId: 'u1', allowedModules: ['fees'] } },
  ],
  ['adminListLocalUsers', () => api.adminListLocalUsers(), 'admin_list_local_users_cmd', {}],
  ['adminListLocalCompanies', () => api.adminListLocalCompanies(), 'admin_list_local_companies_cmd', {}],
  ['adminDeleteLocalUser', () => api.adminDeleteLocalUser('u1'), 'admin_delete_local_user_cmd', { userId: 'u1' }],
  ['adminDeleteLocalCompany', () => api.adminDeleteLocalCompany('c2'), 'admin_delete_local_company_cmd', { companyId: 'c2' }],

  ['usersGetMembers', () => api.usersGetMembers(), 'users_get_members_cmd', {}],
  ['userProfileGetCurrent', () => api.userProfileGetCurrent(), 'user_profile_get_current_cmd', {}],
  [
    'userProfileUpdateCurrent',
    () => api.userProfileUpdateCurrent({ firstName: 'A', lastName: '', username: 'a', phone: '', imageUrl: '' }),
    'user_profile_update_current_cmd',
    { input: { firstName: 'A', lastName: '', username: 'a', phone: '', imageUrl: '' } },
  ],

  ['databaseGetSettings', () => api.databaseGetSettings(), 'database_get_settings_cmd', {}],
  ['databaseSaveSettings', () => api.databaseSaveSettings({ mode: 'hybrid' }), 'database_save_settings_cmd', { input: { mode: 'hybrid' } }],
  ['databaseTestConnection', () => api.databaseTestConnection(), 'database_test_connection_cmd', { uriOverride: null }],
  [
    'databaseTestConnection with a string',
    () => api.databaseTestConnection('mongodb://h'),
    'database_test_connection_cmd',
    { uriOverride: 'mongodb://h' },
  ],
  ['databaseGetSyncStatus', () => api.databaseGetSyncStatus(true), 'database_get_sync_status_cmd', { internetOnline: true }],
  ['databaseSyncNow', () => api.databaseSyncNow(), 'database_sync_now_cmd', {}],
  ['databasePush', () => api.databasePush(), 'database_push_cmd', {}],
  ['databasePull', () => api.databasePull(), 'database_pull_cmd', {}],
  ['databaseCancelSync', () => api.databaseCancelSync(), 'database_cancel_sync_cmd', {}],
  ['databaseGetSyncProgress', () => api.databaseGetSyncProgress(), 'database_get_sync_progress_cmd', {}],
  ['databaseListLogs', () => api.databaseListLogs(), 'database_list_logs_cmd', { limit: 50 }],
  ['databaseListQueue', () => api.databaseListQueue(), 'database_list_queue_cmd', {}],
  ['databaseExportLogs', () => api.databaseExportLogs(), 'database_export_logs_cmd', {}],
  ['databaseExportLocal', () => api.databaseExportLocal(), 'database_export_local_cmd', {}],
  ['databaseImportLocal', () => api.databaseImportLocal({ users: [] }), 'database_import_local_cmd', { payload: { users: [] } }],

  ['exportServerBackupBridge', () => api.exportServerBackupBridge(), 'backup_export_server_cmd', {}],
  ['restoreServerBackupBridge', () => api.restoreServerBackupBridge({ files: {} }), 'backup_restore_server_cmd', { payload: { files: {} } }],
  ['startDesktopFromBackup', () => api.startDesktopFromBackup({ files: {} }), 'backup_start_desktop_cmd', { payload: { files: {} } }],
  ['exportServerBackupTextBridge', () => api.exportServerBackupTextBridge(), 'backup_export_server_text_cmd', {}],
  ['restoreServerBackupTextBridge', () => api.restoreServerBackupTextBridge('e30='), 'backup_restore_server_text_cmd', { text: 'e30=' }],
  ['backupGetProgress', () => api.backupGetProgress(), 'backup_get_progress_cmd', {}],

  ['healthCheck', () => api.healthCheck(), 'health_check', {}],
  ['getAppPaths', () => api.getAppPaths(), 'get_app_paths', {}],
  ['listDbCollections', () => api.listDbCollections(), 'list_db_collections', {}],

  ['developerGetSettings', () => api.developerGetSettings('c1'), 'developer_get_settings_cmd', { orgId: 'c1' }],
  [
    'developerUpdateSettings',
    () => api.developerUpdateSettings(undefined, { devModeEnabled: true }),
    'developer_update_settings_cmd',
    { orgId: null, settings: { devModeEnabled: true } },
  ],
  ['overridesListFiles', () => api.overridesListFiles(), 'overrides_list_files_cmd', {}],
  ['overridesGetFile', () => api.overridesGetFile('ui/theme.json'), 'overrides_get_file_cmd', { path: 'ui/theme.json' }],
  ['overridesDeleteFile', () => api.overridesDeleteFile('ui/theme.json'), 'overrides_delete_file_cmd', { path: 'ui/theme.json' }],
  [
    'overridesUpsertFile',
    () => api.overridesUpsertFile({ path: 'a.txt', content: 'x' }),
    'overrides_upsert_file_cmd',
    { input: { path: 'a.txt', content: 'x' } },
  ],
  [
    'overridesResolveOrDefault',
    () => api.overridesResolveOrDefault('ui/theme.json', '{}'),
    'overrides_resolve_or_default_cmd',
    { path: 'ui/theme.json', defaultContent: '{}' },
  ],
  ['overridesRunShellCommand', () => api.overridesRunShellCommand('ls'), 'overrides_run_shell_command_cmd', { input: 'ls' }],

  ['receiptGetDesignForCurrentOrg', () => api.receiptGetDesignForCurrentOrg(), 'receipt_get_design_for_current_org_cmd', {}],
  [
    'receiptUpdateDesignForCurrentOrg',
    () => api.receiptUpdateDesignForCurrentOrg({ showLogo: false }),
    'receipt_update_design_for_current_org_cmd',
    { settings: { showLogo: false } },
  ],
  ['auditGetAuditLogsByOrg', () => api.auditGetAuditLogsByOrg('c1'), 'audit_get_audit_logs_by_org_cmd', { orgId: 'c1', limit: 100 }],

  ['currenciesGetAllCurrencies', () => api.currenciesGetAllCurrencies(), 'currencies_get_all_currencies_cmd', {}],
  ['currenciesGetUsdExchangeRates', () => api.currenciesGetUsdExchangeRates(), 'currencies_get_usd_exchange_rates_cmd', {}],
  ['financeCreateInvoice', () => api.financeCreateInvoice(doc), 'finance_create_invoice_cmd', { data: doc }],
  ['financeCreatePayment', () => api.financeCreatePayment(doc), 'finance_create_payment_cmd', { data: doc }],
  ['financeCreateExpense', () => api.financeCreateExpense(doc), 'finance_create_expense_cmd', { data: doc }],
  [
    'financeCreateCashierTransaction',
    () => api.financeCreateCashierTransaction(doc),
    'finance_create_cashier_transaction_cmd',
    { data: doc },
  ],
  ['financeCreateBudget', () => api.financeCreateBudget(doc), 'finance_create_budget_cmd', { data: doc }],
  [
    'financeGetInvoicesByOrg',
    () => api.financeGetInvoicesByOrg('c1', { startDate: day, endDate: later }),
    'finance_get_invoices_by_org_cmd',
    { orgId: 'c1', range: { startDate: '2024-03-01T00:00:00.000Z', endDate: '2024-03-31T23:59:59.999Z' } },
  ],
  ['financeGetInvoicesByOrg without a range', () => api.financeGetInvoicesByOrg('c1'), 'finance_get_invoices_by_org_cmd', { orgId: 'c1', range: null }],
  [
    'financeGetExpensesByOrg with bounds that are not dates',
    () => api.financeGetExpensesByOrg(null, { startDate: '2024-03-01' as unknown as Date, endDate: null }),
    'finance_get_expenses_by_org_cmd',
    { orgId: null, range: {} },
  ],
  [
    'financeGetExpensesByOrg in part',
    () => api.financeGetExpensesByOrg('c1', null, { status: 'pending', limit: 15 }),
    'finance_get_expenses_by_org_cmd',
    { orgId: 'c1', range: null, status: 'pending', limit: 15 },
  ],
  [
    'financeGetExpensesByOrg with the filters of a part',
    () => api.financeGetExpensesByOrg('c1', {}, { filters: { category: 'Travel' }, sort: 'amount', direction: 'asc', limit: 500 }),
    'finance_get_expenses_by_org_cmd',
    { orgId: 'c1', range: {}, filters: { category: 'Travel' }, sort: 'amount', direction: 'asc', limit: 500 },
  ],
  ['financeUpdateInvoice', () => api.financeUpdateInvoice('i1', doc), 'finance_update_invoice_cmd', { invoiceId: 'i1', data: doc }],
  ['financeUpdateExpense', () => api.financeUpdateExpense('e1', doc), 'finance_update_expense_cmd', { expenseId: 'e1', data: doc }],
  ['financeUpdateBudget', () => api.financeUpdateBudget('b1', doc), 'finance_update_budget_cmd', { budgetId: 'b1', data: doc }],
  ['financeDeleteBudget', () => api.financeDeleteBudget('b1'), 'finance_delete_budget_cmd', { budgetId: 'b1' }],
  ['financeGetPaymentsByOrg', () => api.financeGetPaymentsByOrg(), 'finance_get_payments_by_org_cmd', { orgId: null }],
  [
    'financeGetSchoolCollections',
    () => api.financeGetSchoolCollections(null, { filters: { kind: 'tuition' }, period: { kind: 'term' }, limit: 8 }),
    'finance_get_school_collections_cmd',
    { orgId: null, filters: { kind: 'tuition' }, period: { kind: 'term' }, search: null, limit: 8 },
  ],
  [
    'financeGetReceivables',
    () => api.financeGetReceivables('c1', { filters: { status: 'sent' }, search: ' ash ', limit: 500 }),
    'finance_get_receivables_cmd',
    { orgId: 'c1', filters: { status: 'sent' }, search: 'ash', limit: 500 },
  ],
  [
    'financeGetPaymentsByOrg in part',
    () => api.financeGetPaymentsByOrg('c1', { filters: { status: 'completed' }, search: ' chq ', limit: 500 }),
    'finance_get_payments_by_org_cmd',
    { orgId: 'c1', filters: { status: 'completed' }, search: 'chq', limit: 500 },
  ],
  ['financeGetCashierTransactions', () => api.financeGetCashierTransactions('c1'), 'finance_get_cashier_transactions_cmd', { orgId: 'c1' }],
  [
    'financeGetCashierTransactions in part',
    () => api.financeGetCashierTransactions(null, { filters: { type: 'sale' }, search: ' books ', limit: 500 }),
    'finance_get_cashier_transactions_cmd',
    { orgId: null, filters: { type: 'sale' }, search: 'books', limit: 500 },
  ],
  ['financeGetBudgetsByOrg', () => api.financeGetBudgetsByOrg(), 'finance_get_budgets_by_org_cmd', { orgId: null }],
  ['financeGetBudgetVariance', () => api.financeGetBudgetVariance(), 'finance_get_budget_variance_cmd', { orgId: null }],
  ['financeGetFinanceSettings', () => api.financeGetFinanceSettings(), 'finance_get_finance_settings_cmd', { orgId: null }],
  [
    'financeUpdateFinanceSettings',
    () => api.financeUpdateFinanceSettings('c1', { defaultCurrency: 'ZAR' }),
    'finance_update_finance_settings_cmd',
    { orgId: 'c1', settings: { defaultCurrency: 'ZAR' } },
  ],
  [
    'financeGetCashierTransactionsFiltered',
    () => api.financeGetCashierTransactionsFiltered(),
    'finance_get_cashier_transactions_filtered_cmd',
    { filters: null },
  ],
  [
    'financeGetCashierTransactionsFiltered with filters',
    () => api.financeGetCashierTransactionsFiltered({ cashierId: 'u1', limit: 20 }),
    'finance_get_cashier_transactions_filtered_cmd',
    { filters: { cashierId: 'u1', limit: 20 } },
  ],
  [
    'financeUpdateBudgetStatus',
    () => api.financeUpdateBudgetStatus({ budgetId: 'b1', status: 'approved' }),
    'finance_update_budget_status_cmd',
    { input: { budgetId: 'b1', status: 'approved', approvedBy: null } },
  ],
  [
    'financeGetBudgetAnalytics',
    () => api.financeGetBudgetAnalytics({ period: 'monthly' }),
    'finance_get_budget_analytics_cmd',
    { input: { orgId: null, period: 'monthly' } },
  ],
  [
    'financeGetFinancialSummary',
    () => api.financeGetFinancialSummary({ orgId: 'c1', startDate: day }),
    'finance_get_financial_summary_cmd',
    { input: { orgId: 'c1', startDate: '2024-03-01T00:00:00.000Z' } },
  ],
  [
    'financeGetFinanceMonthlyTrends',
    () => api.financeGetFinanceMonthlyTrends(),
    'finance_get_finance_monthly_trends_cmd',
    { input: { orgId: null, months: 6 } },
  ],

  ['accountingGetSettings', () => api.accountingGetSettings(), 'accounting_get_settings_cmd', { orgId: null }],
  ['accountingGetChartOfAccounts', () => api.accountingGetChartOfAccounts('c1'), 'accounting_get_chart_of_accounts_cmd', { orgId: 'c1' }],
  ['accountingGetTrialBalance', () => api.accountingGetTrialBalance(), 'accounting_get_trial_balance_cmd', { orgId: null }],
  ['accountingBackfill', () => api.accountingBackfill(), 'accounting_backfill_cmd', { orgId: null }],
  [
    'accountingUpdateSettings',
    () => api.accountingUpdateSettings('c1', { basis: 'cash' }),
    'accounting_update_settings_cmd',
    { orgId: 'c1', patch: { basis: 'cash' } },
  ],
  ['accountingGetJournalEntries', () => api.accountingGetJournalEntries(), 'accounting_get_journal_entries_cmd', { orgId: null, limit: 100 }],
  ['accountingGetStatements', () => api.accountingGetStatements(), 'accounting_get_statements_cmd', { orgId: null, range: null }],
  [
    'accountingReconcile',
    () => api.accountingReconcile('c1', 10, 20),
    'accounting_reconcile_cmd',
    { orgId: 'c1', countedCash: 10, countedBank: 20, notes: null },
  ],

  ['payrollGetOrgMembersForHr', () => api.payrollGetOrgMembersForHr(), 'payroll_get_org_members_for_hr_cmd', {}],
  ['payrollCreateRecord', () => api.payrollCreateRecord(doc), 'payroll_create_record_cmd', { data: doc }],
  ['payrollCreateLeaveRequest', () => api.payrollCreateLeaveRequest(doc), 'payroll_create_leave_request_cmd', { data: doc }],
  ['payrollGetRecordsByOrg', () => api.payrollGetRecordsByOrg('c1'), 'payroll_get_records_by_org_cmd', { orgId: 'c1' }],
  ['payrollGetRecordsForCurrentOrg', () => api.payrollGetRecordsForCurrentOrg(), 'payroll_get_records_for_current_org_cmd', { limit: 500 }],
  [
    'payrollGetLeaveRequestsForCurrentOrg',
    () => api.payrollGetLeaveRequestsForCurrentOrg(),
    'payroll_get_leave_requests_for_current_org_cmd',
    { limit: 300 },
  ],
  ['payrollUpdateRecord', () => api.payrollUpdateRecord('p1', doc), 'payroll_update_record_cmd', { recordId: 'p1', data: doc }],
  [
    'payrollUpdateLeaveRequest',
    () => api.payrollUpdateLeaveRequest('l1', doc),
    'payroll_update_leave_request_cmd',
    { requestId: 'l1', data: doc },
  ],
  ['payrollDeleteRecord', () => api.payrollDeleteRecord('p1'), 'payroll_delete_record_cmd', { recordId: 'p1' }],
  ['payrollDeleteLeaveRequest', () => api.payrollDeleteLeaveRequest('l1'), 'payroll_delete_leave_request_cmd', { requestId: 'l1' }],
  ['assetsGetAssetsForCurrentOrg', () => api.assetsGetAssetsForCurrentOrg(), 'assets_get_assets_for_current_org_cmd', { limit: 500 }],
  ['assetsCreateAsset', () => api.assetsCreateAsset(doc), 'assets_create_asset_cmd', { data: doc }],
  ['assetsUpdateAsset', () => api.assetsUpdateAsset('a1', doc), 'assets_update_asset_cmd', { assetId: 'a1', data: doc }],
  ['assetsDeleteAsset', () => api.assetsDeleteAsset('a1'), 'assets_delete_asset_cmd', { assetId: 'a1' }],

  ['schoolGetSettings', () => api.schoolGetSettings(), 'school_get_settings_cmd', { orgId: null }],
  ['schoolGetDashboardStats', () => api.schoolGetDashboardStats(), 'school_get_dashboard_stats_cmd', { orgId: null }],
  ['schoolUpdateSettings', () => api.schoolUpdateSettings(doc), 'school_update_settings_cmd', { input: doc }],
  ['schoolGetClasses', () => api.schoolGetClasses(), 'school_get_classes_cmd', { filters: null }],
  [
    'schoolGetClasses with a level',
    () => api.schoolGetClasses({ orgId: null, educationLevel: 'primary' }),
    'school_get_classes_cmd',
    { filters: { orgId: null, educationLevel: 'primary' } },
  ],
  ['schoolGetStudents', () => api.schoolGetStudents(), 'school_get_students_cmd', { filters: null }],
  ['schoolGetStudentsWithBalances', () => api.schoolGetStudentsWithBalances(), 'school_get_students_with_balances_cmd', { filters: null }],
  [
    'schoolGetStudentsWithBalances in part',
    () => api.schoolGetStudentsWithBalances({ orgId: 'c1' }, { limit: 6 }),
    'school_get_students_with_balances_cmd',
    { filters: { orgId: 'c1' }, limit: 6 },
  ],
  ['schoolCreateClass', () => api.schoolCreateClass(doc), 'school_create_class_cmd', { input: doc }],
  ['schoolCreateStudent', () => api.schoolCreateStudent(doc), 'school_create_student_cmd', { input: doc }],
  ['schoolUpdateClass', () => api.schoolUpdateClass('k1', doc), 'school_update_class_cmd', { classId: 'k1', input: doc }],
  ['schoolUpdateStudent', () => api.schoolUpdateStudent('s1', doc), 'school_update_student_cmd', { studentId: 's1', input: doc }],
  ['schoolDeleteClass', () => api.schoolDeleteClass('k1'), 'school_delete_class_cmd', { classId: 'k1' }],
  ['schoolDeleteStudent', () => api.schoolDeleteStudent('s1'), 'school_delete_student_cmd', { studentId: 's1' }],
  [
    'schoolGetStudentTermFeeBalance',
    () => api.schoolGetStudentTermFeeBalance('s1'),
    'school_get_student_term_fee_balance_cmd',
    { studentId: 's1', additionalPayment: 0 },
  ],
  [
    'schoolGetStudentTermFeeBalance of a payment type',
    () => api.schoolGetStudentTermFeeBalance('s1', 45, { paymentTypeId: 'uniform-fee', paymentType: 'Uniform Fee' }),
    'school_get_student_term_fee_balance_cmd',
    { studentId: 's1', additionalPayment: 45, paymentTypeId: 'uniform-fee', paymentType: 'Uniform Fee' },
  ],
  ['schoolGetReceiptFeeInfo', () => api.schoolGetReceiptFeeInfo('s1'), 'school_get_receipt_fee_info_cmd', { studentId: 's1' }],
  [
    'schoolCreateClassesFromTemplates',
    () => api.schoolCreateClassesFromTemplates('tertiary'),
    'school_create_classes_from_templates_cmd',
    { educationLevel: 'tertiary' },
  ],
  ['admissionsGet', () => api.admissionsGet(), 'admissions_get_cmd', { filters: null }],
  ['admissionsGetStats', () => api.admissionsGetStats(), 'admissions_get_stats_cmd', { orgId: null }],
  ['admissionsCreate', () => api.admissionsCreate(doc), 'admissions_create_cmd', { input: doc }],
  ['admissionsUpdate', () => api.admissionsUpdate('d1', doc), 'admissions_update_cmd', { admissionId: 'd1', input: doc }],
  ['admissionsDelete', () => api.admissionsDelete('d1'), 'admissions_delete_cmd', { admissionId: 'd1' }],
  ['admissionsEnroll', () => api.admissionsEnroll('d1'), 'admissions_enroll_cmd', { admissionId: 'd1' }],
  ['academicsGetStats', () => api.academicsGetStats(), 'academics_get_stats_cmd', { orgId: null }],
  ['academicsGetSubjects', () => api.academicsGetSubjects(), 'academics_get_subjects_cmd', { filters: null }],
  ['academicsGetProgrammes', () => api.academicsGetProgrammes({ kind: 'course' }), 'academics_get_programmes_cmd', { filters: { kind: 'course' } }],
  ['academicsCreateSubject', () => api.academicsCreateSubject(doc), 'academics_create_subject_cmd', { input: doc }],
  ['academicsCreateProgramme', () => api.academicsCreateProgramme(doc), 'academics_create_programme_cmd', { input: doc }],
  ['academicsUpdateSubject', () => api.academicsUpdateSubject('j1', doc), 'academics_update_subject_cmd', { subjectId: 'j1', input: doc }],
  [
    'academicsUpdateProgramme',
    () => api.academicsUpdateProgramme('g1', doc),
    'academics_update_programme_cmd',
    { programmeId: 'g1', input: doc },
  ],
  ['academicsDeleteSubject', () => api.academicsDeleteSubject('j1'), 'academics_delete_subject_cmd', { subjectId: 'j1' }],
  ['academicsDeleteProgramme', () => api.academicsDeleteProgramme('g1'), 'academics_delete_programme_cmd', { programmeId: 'g1' }],

  ['feesGetStats', () => api.feesGetStats(), 'fees_get_stats_cmd', {}],
  ['feesGetStructures', () => api.feesGetStructures(), 'fees_get_structures_cmd', { filters: null }],
  ['feesGetInvoices', () => api.feesGetInvoices({ status: 'paid' }), 'fees_get_invoices_cmd', { filters: { status: 'paid' } }],
  [
    'feesGetInvoices in part',
    () => api.feesGetInvoices(null, { educationLevel: 'primary', search: '  ', limit: 500 }),
    'fees_get_invoices_cmd',
    { filters: null, educationLevel: 'primary', search: null, limit: 500 },
  ],
  ['feesGetScholarships', () => api.feesGetScholarships(), 'fees_get_scholarships_cmd', { filters: null }],
  ['feesCreateStructure', () => api.feesCreateStructure(doc), 'fees_create_structure_cmd', { input: doc }],
  ['feesCreateInvoice', () => api.feesCreateInvoice(doc), 'fees_create_invoice_cmd', { input: doc }],
  ['feesCreateScholarship', () => api.feesCreateScholarship(doc), 'fees_create_scholarship_cmd', { input: doc }],
  ['feesUpdateStructure', () => api.feesUpdateStructure('f1', doc), 'fees_update_structure_cmd', { structureId: 'f1', input: doc }],
  ['feesUpdateInvoice', () => api.feesUpdateInvoice('i1', doc), 'fees_update_invoice_cmd', { invoiceId: 'i1', input: doc }],
  [
    'feesUpdateScholarship',
    () => api.feesUpdateScholarship('h1', doc),
    'fees_update_scholarship_cmd',
    { scholarshipId: 'h1', input: doc },
  ],
  ['feesDeleteStructure', () => api.feesDeleteStructure('f1'), 'fees_delete_structure_cmd', { structureId: 'f1' }],
  ['feesDeleteInvoice', () => api.feesDeleteInvoice('i1'), 'fees_delete_invoice_cmd', { invoiceId: 'i1' }],
  ['feesDeleteScholarship', () => api.feesDeleteScholarship('h1'), 'fees_delete_scholarship_cmd', { scholarshipId: 'h1' }],
  ['transportGetStats', () => api.transportGetStats(), 'transport_get_stats_cmd', {}],
  ['transportGetRoutes', () => api.transportGetRoutes(), 'transport_get_routes_cmd', {}],
  ['transportGetAllocations', () => api.transportGetAllocations(), 'transport_get_allocations_cmd', { filters: null }],
  ['transportCreateRoute', () => api.transportCreateRoute(doc), 'transport_create_route_cmd', { input: doc }],
  ['transportCreateAllocation', () => api.transportCreateAllocation(doc), 'transport_create_allocation_cmd', { input: doc }],
  ['transportUpdateRoute', () => api.transportUpdateRoute('t1', doc), 'transport_update_route_cmd', { routeId: 't1', input: doc }],
  [
    'transportUpdateAllocation',
    () => api.transportUpdateAllocation('x1', doc),
    'transport_update_allocation_cmd',
    { allocationId: 'x1', input: doc },
  ],
  ['transportDeleteRoute', () => api.transportDeleteRoute('t1'), 'transport_delete_route_cmd', { routeId: 't1' }],
  ['transportDeleteAllocation', () => api.transportDeleteAllocation('x1'), 'transport_delete_allocation_cmd', { allocationId: 'x1' }],
  ['hostelGetStats', () => api.hostelGetStats(), 'hostel_get_stats_cmd', {}],
  ['hostelGetRooms', () => api.hostelGetRooms(), 'hostel_get_rooms_cmd', { filters: null }],
  ['hostelGetAllocations', () => api.hostelGetAllocations({ status: 'active' }), 'hostel_get_allocations_cmd', { filters: { status: 'active' } }],
  ['hostelCreateRoom', () => api.hostelCreateRoom(doc), 'hostel_create_room_cmd', { input: doc }],
  ['hostelCreateAllocation', () => api.hostelCreateAllocation(doc), 'hostel_create_allocation_cmd', { input: doc }],
  ['hostelUpdateRoom', () => api.hostelUpdateRoom('m1', doc), 'hostel_update_room_cmd', { roomId: 'm1', input: doc }],
  [
    'hostelUpdateAllocation',
    () => api.hostelUpdateAllocation('y1', doc),
    'hostel_update_allocation_cmd',
    { allocationId: 'y1', input: doc },
  ],
  ['hostelDeleteRoom', () => api.hostelDeleteRoom('m1'), 'hostel_delete_room_cmd', { roomId: 'm1' }],
  ['hostelDeleteAllocation', () => api.hostelDeleteAllocation('y1'), 'hostel_delete_allocation_cmd', { allocationId: 'y1' }],

  ['examsGetStats', () => api.examsGetStats(), 'exams_get_stats_cmd', {}],
  ['examsGet', () => api.examsGet(), 'exams_get_cmd', { filters: null }],
  ['examsGetResults', () => api.examsGetResults({ examId: 'e1' }), 'exams_get_results_cmd', { filters: { examId: 'e1' } }],
  ['examsGetResults in part', () => api.examsGetResults(null, { search: 'Moyo', limit: 50 }), 'exams_get_results_cmd', { filters: null, search: 'Moyo', limit: 50 }],
  ['examsCreate', () => api.examsCreate(doc), 'exams_create_cmd', { input: doc }],
  [
    'examsUpsertResult',
    () => api.examsUpsertResult({ examId: 'e1', studentId: 's1', score: 71 }),
    'exams_upsert_result_cmd',
    { input: { examId: 'e1', studentId: 's1', score: 71 } },
  ],
  ['examsUpdate', () => api.examsUpdate('e1', doc), 'exams_update_cmd', { examId: 'e1', input: doc }],
  ['examsDelete', () => api.examsDelete('e1'), 'exams_delete_cmd', { examId: 'e1' }],
  ['examsDeleteResult', () => api.examsDeleteResult('r1'), 'exams_delete_result_cmd', { resultId: 'r1' }],
  ['attendanceGet', () => api.attendanceGet(), 'attendance_get_cmd', { filters: null }],
  ['attendanceGetStats', () => api.attendanceGetStats('2024-03-01'), 'attendance_get_stats_cmd', { date: '2024-03-01', classId: null }],
  ['attendanceGetTermStats', () => api.attendanceGetTermStats('k1'), 'attendance_get_term_stats_cmd', { classId: 'k1' }],
  [
    'attendanceBulkUpsert',
    () => api.attendanceBulkUpsert([{ studentId: 's1', date: '2024-03-01' }]),
    'attendance_bulk_upsert_cmd',
    { entries: [{ studentId: 's1', date: '2024-03-01' }] },
  ],
  ['timetableGetStats', () => api.timetableGetStats(), 'timetable_get_stats_cmd', {}],
  ['timetableGet', () => api.timetableGet(), 'timetable_get_cmd', { filters: null }],
  ['timetableCreate', () => api.timetableCreate(doc), 'timetable_create_cmd', { input: doc }],
  ['timetableUpdate', () => api.timetableUpdate('z1', doc), 'timetable_update_cmd', { slotId: 'z1', input: doc }],
  ['timetableDelete', () => api.timetableDelete('z1'), 'timetable_delete_cmd', { slotId: 'z1' }],
  ['lmsGetStats', () => api.lmsGetStats(), 'lms_get_stats_cmd', {}],
  ['lmsGet', () => api.lmsGet(), 'lms_get_cmd', { filters: null }],
  ['lmsCreate', () => api.lmsCreate(doc), 'lms_create_cmd', { input: doc }],
  ['lmsUpdate', () => api.lmsUpdate('n1', doc), 'lms_update_cmd', { itemId: 'n1', input: doc }],
  ['lmsDelete', () => api.lmsDelete('n1'), 'lms_delete_cmd', { itemId: 'n1' }],

  ['disciplineGet', () => api.disciplineGet(), 'discipline_get_cmd', { filters: null }],
  ['disciplineGetStats', () => api.disciplineGetStats(), 'discipline_get_stats_cmd', { orgId: null }],
  ['disciplineCreate', () => api.disciplineCreate(doc), 'discipline_create_cmd', { input: doc }],
  ['disciplineUpdate', () => api.disciplineUpdate('q1', doc), 'discipline_update_cmd', { recordId: 'q1', input: doc }],
  ['disciplineDelete', () => api.disciplineDelete('q1'), 'discipline_delete_cmd', { recordId: 'q1' }],
  ['healthGet', () => api.healthGet({ recordType: 'all' }), 'health_get_cmd', { filters: { recordType: 'all' } }],
  ['healthGetStats', () => api.healthGetStats(), 'health_get_stats_cmd', { orgId: null }],
  ['healthCreate', () => api.healthCreate(doc), 'health_create_cmd', { input: doc }],
  ['healthUpdate', () => api.healthUpdate('q1', doc), 'health_update_cmd', { recordId: 'q1', input: doc }],
  ['healthDelete', () => api.healthDelete('q1'), 'health_delete_cmd', { recordId: 'q1' }],
  ['securityGet', () => api.securityGet(), 'security_get_cmd', { filters: null }],
  ['securityGetStats', () => api.securityGetStats(), 'security_get_stats_cmd', { orgId: null }],
  ['securityCreate', () => api.securityCreate(doc), 'security_create_cmd', { input: doc }],
  ['securityUpdate', () => api.securityUpdate('q1', doc), 'security_update_cmd', { recordId: 'q1', input: doc }],
  ['securityDelete', () => api.securityDelete('q1'), 'security_delete_cmd', { recordId: 'q1' }],
  ['communicationsGetStats', () => api.communicationsGetStats(), 'communications_get_stats_cmd', {}],
  [
    'communicationsGet',
    () => api.communicationsGet({ kind: 'announcement' }),
    'communications_get_cmd',
    { filters: { kind: 'announcement' } },
  ],
  ['communicationsCreate', () => api.communicationsCreate(doc), 'communications_create_cmd', { input: doc }],
  ['communicationsUpdate', () => api.communicationsUpdate('w1', doc), 'communications_update_cmd', { recordId: 'w1', input: doc }],
  ['communicationsDelete', () => api.communicationsDelete('w1'), 'communications_delete_cmd', { recordId: 'w1' }],
  ['libraryGetStats', () => api.libraryGetStats(), 'library_get_stats_cmd', {}],
  ['libraryGetBooks', () => api.libraryGetBooks(), 'library_get_books_cmd', { filters: null }],
  ['libraryGetLoans', () => api.libraryGetLoans({ status: 'overdue' }), 'library_get_loans_cmd', { filters: { status: 'overdue' } }],
  ['libraryGetLoans in part', () => api.libraryGetLoans(undefined, { limit: 50 }), 'library_get_loans_cmd', { filters: null, search: null, limit: 50 }],
  ['libraryCreateBook', () => api.libraryCreateBook(doc), 'library_create_book_cmd', { input: doc }],
  ['libraryCreateLoan', () => api.libraryCreateLoan(doc), 'library_create_loan_cmd', { input: doc }],
  ['libraryUpdateBook', () => api.libraryUpdateBook('v1', doc), 'library_update_book_cmd', { bookId: 'v1', input: doc }],
  ['libraryDeleteBook', () => api.libraryDeleteBook('v1'), 'library_delete_book_cmd', { bookId: 'v1' }],
  ['libraryReturnLoan', () => api.libraryReturnLoan('o1'), 'library_return_loan_cmd', { loanId: 'o1', fine: null }],
  ['libraryReturnLoan with a fine', () => api.libraryReturnLoan('o1', 2.5), 'library_return_loan_cmd', { loanId: 'o1', fine: 2.5 }],
  ['libraryDeleteLoan', () => api.libraryDeleteLoan('o1'), 'library_delete_loan_cmd', { loanId: 'o1' }],
  ['alumniGetStats', () => api.alumniGetStats(), 'alumni_get_stats_cmd', {}],
  ['alumniGet', () => api.alumniGet(), 'alumni_get_cmd', { filters: null }],
  ['alumniCreate', () => api.alumniCreate(doc), 'alumni_create_cmd', { input: doc }],
  ['alumniUpdate', () => api.alumniUpdate('al1', doc), 'alumni_update_cmd', { recordId: 'al1', input: doc }],
  ['alumniDelete', () => api.alumniDelete('al1'), 'alumni_delete_cmd', { recordId: 'al1' }],
  ['graduationGetStats', () => api.graduationGetStats(), 'graduation_get_stats_cmd', {}],
  ['graduationGet', () => api.graduationGet({ status: 'all' }), 'graduation_get_cmd', { filters: { status: 'all' } }],
  ['graduationCreate', () => api.graduationCreate(doc), 'graduation_create_cmd', { input: doc }],
  ['graduationUpdate', () => api.graduationUpdate('gr1', doc), 'graduation_update_cmd', { recordId: 'gr1', input: doc }],
  ['graduationDelete', () => api.graduationDelete('gr1'), 'graduation_delete_cmd', { recordId: 'gr1' }],
  ['analyticsGetReportsPageData', () => api.analyticsGetReportsPageData(), 'analytics_get_reports_page_data_cmd', { input: { range: '30d' } }],
  [
    'analyticsGetReportsPageData with a range',
    () => api.analyticsGetReportsPageData('90d'),
    'analytics_get_reports_page_data_cmd',
    { input: { range: '90d' } },
  ],
];

describe('the command clients', () => {
  it.each(table)('%s sends its command with its arguments', async (_fn, run, name, args) => {
    answer = async (n) => (n.startsWith('backup_') ? { success: true, data: {} } : { success: true, data: true });
    await run();
    expect(calls).toEqual([{ name, args }]);
  });

  it('covers every client function', () => {
    const shared = new Set([
      'isDesktopShell',
      'hasShellBridge',
      'withDesktopShell',
      'shellRequiredText',
      'domainClient',
      'opt',
      'isoDate',
      'isoRange',
      'trimmedOrNull',
      'partArgs',
      'deleteOutcome',
    ]);
    const clients = Object.entries(api)
      .filter(([name, value]) => typeof value === 'function' && !shared.has(name))
      .map(([name]) => name);
    const tested = new Set(table.map(([fn]) => fn.split(' ')[0]));
    expect(clients.filter((name) => !tested.has(name))).toEqual([]);
  });

  it('hands the answer back unchanged', async () => {
    const envelope = { success: false, error: 'Student not found' };
    answer = async () => envelope;
    await expect(api.schoolDeleteStudent('s9')).resolves.toBe(envelope);
  });

  it('passes a rejection on as its plain text', async () => {
    answer = () => Promise.reject('Access denied: you are not assigned the fees module');
    await expect(api.feesGetStats()).rejects.toBe('Access denied: you are not assigned the fees module');
    answer = () => Promise.reject(new Error('Command finance_get_x not found'));
    await expect(api.financeGetBudgetsByOrg()).rejects.toBe('Command finance_get_x not found');
  });

  it('answers the desktop-required text when the shell bridge is missing', async () => {
    (globalThis as { window?: unknown }).window = {};
    await expect(api.authLogout()).rejects.toMatch(/^Quorin Zelk School requires the desktop application\. /);
    expect(api.hasShellBridge()).toBe(false);
    expect(api.isDesktopShell()).toBe(true);
  });
});

describe('normalised answers', () => {
  it.each([
    ['finance budgets', () => api.financeDeleteBudget('b1'), 'Failed to delete budget'],
    ['payroll records', () => api.payrollDeleteRecord('p1'), 'Failed to delete payroll record'],
    ['leave requests', () => api.payrollDeleteLeaveRequest('l1'), 'Failed to delete leave request'],
  ])('a delete of %s succeeds only with a true data', async (_label, run, fallback) => {
    answer = async () => ({ success: true, data: true });
    await expect(run()).resolves.toEqual({ success: true });
    answer = async () => ({ success: true });
    await expect(run()).resolves.toEqual({ success: false, error: fallback });
    answer = async () => ({ success: false, error: 'Budget not found' });
    await expect(run()).resolves.toEqual({ success: false, error: 'Budget not found' });
  });

  it('the server backup answers its data, else throws the error or its own text', async () => {
    answer = async () => ({ success: true, data: { dbName: 'quorinzelk', files: {}, secrets: {} } });
    await expect(api.exportServerBackupBridge()).resolves.toEqual({ dbName: 'quorinzelk', files: {}, secrets: {} });
    answer = async () => ({ success: true });
    await expect(api.exportServerBackupBridge()).rejects.toThrow('Failed to export database backup');
    answer = async () => ({ success: false, error: 'Invalid server backup payload' });
    await expect(api.restoreServerBackupBridge({})).rejects.toThrow('Invalid server backup payload');
    answer = async () => ({ success: false });
    await expect(api.restoreServerBackupBridge({})).rejects.toThrow('Failed to restore database backup');
    expect(calls.at(-1)).toEqual({ name: 'backup_restore_server_cmd', args: { payload: {} } });
    answer = async () => ({ success: false, error: 'This desktop already has accounts' });
    await expect(api.startDesktopFromBackup({})).rejects.toThrow('This desktop already has accounts');
    answer = async () => ({ success: false });
    await expect(api.startDesktopFromBackup({})).rejects.toThrow('Failed to start this desktop from the backup');
  });

  it('the receipt design answers its data or null, and a failed save its error or its own text', async () => {
    answer = async () => ({ success: true, data: { settings: {}, branding: {} } });
    await expect(api.receiptGetDesignForCurrentOrg()).resolves.toEqual({ settings: {}, branding: {} });
    answer = async () => ({ success: false, error: 'Organization not found' });
    await expect(api.receiptGetDesignForCurrentOrg()).resolves.toBeNull();
    await expect(api.receiptUpdateDesignForCurrentOrg({})).resolves.toEqual({
      success: false,
      error: 'Organization not found',
    });
    answer = async () => ({ success: false });
    await expect(api.receiptUpdateDesignForCurrentOrg({})).resolves.toEqual({
      success: false,
      error: 'Failed to save receipt design',
    });
  });

  it('the developer settings need an organisation and call nothing without one', async () => {
    await expect(api.developerGetSettings(null)).resolves.toEqual({ success: false, error: 'Organisation required' });
    await expect(api.developerGetSettings('')).resolves.toEqual({ success: false, error: 'Organisation required' });
    expect(calls).toEqual([]);
  });
});
