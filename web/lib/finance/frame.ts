// The finance page's frame: its three views (modes), the tab table of each, the header texts,
// the month the ledger figures cover and the operations-to-ledger comparison.
//
// A tab is one row of FINANCE_TABS; the page shows a row once a content component is
// registered for its id (components/finance/tabContent.tsx), in the table's order, and offers
// a mode once it has a tab to show.
import { countOf } from '@/lib/page-utils';
import { doc, num, type Doc } from '@/lib/records/common';

export type FinanceMode = 'ops' | 'ledger' | 'schools';

export interface FinanceTabRow {
  id: string;
  mode: FinanceMode;
  label: string;
  description: string;
}

export const FINANCE_MODES: readonly { id: FinanceMode; label: string }[] = [
  { id: 'ops', label: 'Operations' },
  { id: 'ledger', label: 'General ledger' },
  { id: 'schools', label: 'Schools' },
];

export const FINANCE_TABS: readonly FinanceTabRow[] = [
  { id: 'ops-dashboard', mode: 'ops', label: 'Dashboard', description: 'Cashflow overview' },
  { id: 'ops-payments', mode: 'ops', label: 'Payments', description: 'Outgoing payments' },
  { id: 'ops-receivables', mode: 'ops', label: 'Receivables', description: 'Invoices & AR' },
  { id: 'ops-budgets', mode: 'ops', label: 'Budgets', description: 'Plan & track' },
  { id: 'ops-payroll', mode: 'ops', label: 'Payroll', description: 'Staff compensation' },
  { id: 'ops-expenses', mode: 'ops', label: 'Expenses', description: 'Cost tracking' },
  { id: 'ops-reports', mode: 'ops', label: 'Reports', description: 'Ops exports' },
  { id: 'ops-settings', mode: 'ops', label: 'Settings', description: 'Currency & cashier' },
  { id: 'ledger-overview', mode: 'ledger', label: 'Statements', description: 'P&L & trial balance' },
  { id: 'ledger-journal', mode: 'ledger', label: 'Journal', description: 'Posted entries' },
  { id: 'ledger-coa', mode: 'ledger', label: 'Chart of accounts', description: 'GL accounts' },
  { id: 'ledger-reconcile', mode: 'ledger', label: 'Reconcile', description: 'Cash & bank' },
  { id: 'ledger-settings', mode: 'ledger', label: 'Settings', description: 'Basis & auto-post' },
  { id: 'schools-dashboard', mode: 'schools', label: 'Dashboard', description: 'Fees & collections' },
  { id: 'schools-collections', mode: 'schools', label: 'Collections', description: 'Payment ledger' },
  { id: 'schools-outstanding', mode: 'schools', label: 'Outstanding', description: 'Unpaid term fees' },
];

/** The mode's rows that have content, in table order. */
export function tabsOf(mode: FinanceMode, hasContent: (id: string) => boolean): FinanceTabRow[] {
  return FINANCE_TABS.filter((t) => t.mode === mode && hasContent(t.id));
}

/** The modes that have at least one tab to show. */
export function modesWithTabs(hasContent: (id: string) => boolean): FinanceMode[] {
  return FINANCE_MODES.map((m) => m.id).filter((m) => tabsOf(m, hasContent).length > 0);
}

export const MODE_HEADER: Readonly<Record<FinanceMode, { overline: string; subtitle: string }>> = {
  ops: {
    overline: 'Operations accounting',
    subtitle: 'Run the business \u2014 invoices, payments, payroll, expenses, and ops reporting.',
  },
  schools: {
    overline: 'School accounting',
    subtitle: 'School fees \u2014 tuition, transport, uniform collections, and outstanding balances.',
  },
  ledger: {
    overline: 'General ledger',
    subtitle: 'The books \u2014 double-entry ledger, financial statements, and reconciliation.',
  },
};

/** From local midnight of the month's first day to 23:59:59 local of its last day. */
export function currentMonthBounds(now = new Date()): { startDate: Date; endDate: Date } {
  const startDate = new Date(now.getFullYear(), now.getMonth(), 1, 0, 0, 0, 0);
  const endDate = new Date(now.getFullYear(), now.getMonth() + 1, 0, 23, 59, 59, 0);
  return { startDate, endDate };
}


/** The summary and statement figures the header and the bridge bar read (a missing one is 0). */
export function ledgerFigures(summary: unknown, statements: unknown) {
  const s = doc(summary);
  const income = doc(doc(statements).incomeStatement);
  const balance = doc(doc(statements).balanceSheet);
  return {
    totalRevenue: num(s.totalRevenue),
    totalExpenses: num(s.totalExpenses),
    opsNet: num(s.netIncome),
    overdueInvoices: num(s.overdueInvoices),
    glRevenue: num(income.revenue),
    glExpenses: num(income.expenses),
    glNet: num(income.netIncome),
    assets: num(balance.assets),
    liabilities: num(balance.liabilities),
  };
}

/** "In sync" within a dollar, else the difference the chip shows. */
export function syncState(opsNet: number, glNet: number): { inSync: boolean; difference: number } {
  const difference = glNet - opsNet;
  return { inSync: Math.abs(difference) < 1, difference };
}

/** "{n} journals", or "Ledger empty". */
export function journalChip(count: number): string {
  return count > 0 ? countOf(count, 'journal') : 'Ledger empty';
}

/** The school view's header figures. */
export interface SchoolFigures {
  tuition: number;
  transport: number;
  uniform: number;
  total: number;
  outstanding: number;
  collectionRate: number;
}

export const NO_SCHOOL_FIGURES: Readonly<SchoolFigures> = { tuition: 0, transport: 0, uniform: 0, total: 0, outstanding: 0, collectionRate: 0 };

/**
 * The school view's header: this term's school payments by fee type (the native totals of the
 * default term of today), and what the students still owe this term with the share collected
 * (the native figures of the students with a term fee).
 */
export function schoolFigures(
  term: Pick<SchoolFigures, 'tuition' | 'transport' | 'uniform' | 'total'> | null,
  owed: { totalDue: number; collectionRate: number } | null,
): SchoolFigures {
  return {
    tuition: term?.tuition ?? 0,
    transport: term?.transport ?? 0,
    uniform: term?.uniform ?? 0,
    total: term?.total ?? 0,
    outstanding: owed?.totalDue ?? 0,
    collectionRate: owed?.collectionRate ?? 0,
  };
}
