// The organisation's double-entry ledger.
import { domainClient, isoRange, opt, type ActionResult, type DateRange, type Doc } from './core';

const call = domainClient('accounting');

export const accountingGetSettings = (orgId?: string | null) =>
  call<ActionResult<Doc>>('accounting_get_settings_cmd', { orgId: opt(orgId) });
export const accountingGetChartOfAccounts = (orgId?: string | null) =>
  call<ActionResult<Doc[]>>('accounting_get_chart_of_accounts_cmd', { orgId: opt(orgId) });
export const accountingGetTrialBalance = (orgId?: string | null) =>
  call<ActionResult<Doc[]>>('accounting_get_trial_balance_cmd', { orgId: opt(orgId) });
export const accountingBackfill = (orgId?: string | null) =>
  call<ActionResult<{ posted: number }>>('accounting_backfill_cmd', { orgId: opt(orgId) });

// The settings update and the reconciliation require the organisation id (null is refused).
export const accountingUpdateSettings = (orgId: string, patch: Doc) =>
  call<ActionResult<boolean>>('accounting_update_settings_cmd', { orgId, patch });

export const accountingGetJournalEntries = (orgId?: string | null, limit: number = 100) =>
  call<ActionResult<Doc[]>>('accounting_get_journal_entries_cmd', { orgId: opt(orgId), limit });

export const accountingGetStatements = (orgId?: string | null, range?: DateRange | null) =>
  call<ActionResult<Doc>>('accounting_get_statements_cmd', { orgId: opt(orgId), range: isoRange(range) });

export const accountingReconcile = (orgId: string, countedCash: number, countedBank: number, notes?: string | null) =>
  call<ActionResult<Doc>>('accounting_reconcile_cmd', { orgId, countedCash, countedBank, notes: opt(notes) });
