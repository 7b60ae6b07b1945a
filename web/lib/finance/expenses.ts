// The Expenses tab's logic: what its filters and order ask for, the form, the bulk outcome and
// the CSV.
import { csvCellWhenNeeded, localDate } from '../page-utils';
import { moneyValue } from './currency';
import { text } from '@/lib/records/common';
import type { ExpensePart, ExpenseWindowFilters } from '@/lib/api';

export type Expense = Record<string, unknown>;

const timeOf = (v: unknown): number => {
  const t = new Date(text(v)).getTime();
  return Number.isFinite(t) ? t : Number.NaN;
};

export const EXPENSE_CATEGORIES = [
  'Office Supplies',
  'Travel',
  'Utilities',
  'Marketing',
  'Professional Services',
  'Equipment',
  'Software & Subscriptions',
  'Rent & Facilities',
  'Training & Development',
  'Meals & Entertainment',
  'Insurance',
  'Other',
] as const;

export const FREQUENCIES: readonly { value: string; label: string }[] = [
  { value: 'weekly', label: 'Weekly' },
  { value: 'monthly', label: 'Monthly' },
  { value: 'quarterly', label: 'Quarterly' },
  { value: 'yearly', label: 'Yearly' },
];

export type SortKey = 'date' | 'category' | 'amount';

export interface ExpenseFilters {
  search: string;
  category: string; // 'all' or a category
  status: string;
  from: string; // yyyy-mm-dd, local calendar day
  to: string;
  sort: SortKey;
  direction: 'asc' | 'desc';
}

export const NO_EXPENSE_FILTERS: ExpenseFilters = { search: '', category: 'all', status: 'all', from: '', to: '', sort: 'date', direction: 'desc' };

export const anyExpenseFilter = (f: ExpenseFilters): boolean =>
  f.search.trim() !== '' || f.category !== 'all' || f.status !== 'all' || f.from !== '' || f.to !== '';

const localDayStart = (day: string): number => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 0, 0, 0, 0).getTime();
};

/**
 * What the tab asks the native side for: the filters set (the days as their bounds in the
 * machine's calendar, the To day whole) and the order.
 */
export function expensePart(f: ExpenseFilters, limit: number): ExpensePart {
  const filters: ExpenseWindowFilters = {};
  const search = f.search.trim();
  if (search) filters.search = search;
  if (f.category !== 'all') filters.category = f.category;
  if (f.status !== 'all') filters.status = f.status;
  if (f.from) filters.from = new Date(localDayStart(f.from)).toISOString();
  if (f.to) filters.to = new Date(localDayStart(f.to) + 86_399_999).toISOString();
  return { filters, sort: f.sort, direction: f.direction, limit };
}

/** A click on a sortable header: the active one turns round, another starts descending. */
export function sortBy(f: ExpenseFilters, key: SortKey): ExpenseFilters {
  if (f.sort === key) return { ...f, direction: f.direction === 'asc' ? 'desc' : 'asc' };
  return { ...f, sort: key, direction: 'desc' };
}

export const expenseStatus = (e: Expense): string => text(e.status) || 'pending';
export function expenseStatusColour(status: string): 'success' | 'warning' | 'error' {
  return status === 'approved' ? 'success' : status === 'rejected' ? 'error' : 'warning';
}
export const isPayrollMirror = (e: Expense): boolean => text(e.sourceType) === 'payroll';

/** What the header check box does: select every shown expense, or clear when all are selected. */
export function toggleAll(selected: ReadonlySet<string>, shownIds: readonly string[]): Set<string> {
  const all = shownIds.length > 0 && shownIds.every((id) => selected.has(id));
  return all ? new Set() : new Set(shownIds);
}

/** "3 expenses approved", or "{k} of {n} approved: {first error}" when some failed. */
export function bulkOutcome(
  verb: 'approved' | 'rejected',
  answers: readonly { success?: boolean; error?: unknown }[],
): { text: string; severity: 'success' | 'error' } {
  const n = answers.length;
  const k = answers.filter((a) => a.success === true).length;
  if (k === n) return { text: `${n} expenses ${verb}`, severity: 'success' };
  const first = answers.find((a) => a.success !== true);
  const error = typeof first?.error === 'string' && first.error ? first.error : `Failed to ${verb === 'approved' ? 'approve' : 'reject'} expense`;
  return { text: `${k} of ${n} ${verb}: ${error}`, severity: 'error' };
}

export interface ExpenseForm {
  category: string;
  amount: string;
  description: string;
  date: string; // yyyy-mm-dd
  isRecurring: boolean;
  recurringFrequency: string;
}

export const emptyExpenseForm = (now = new Date()): ExpenseForm => ({
  category: '',
  amount: '',
  description: '',
  date: localDate(now),
  isRecurring: false,
  recurringFrequency: '',
});

export function expenseForm(e: Expense, now = new Date()): ExpenseForm {
  const day = text(e.date);
  return {
    category: text(e.category),
    amount: typeof e.amount === 'number' ? String(e.amount) : text(e.amount),
    description: text(e.description),
    date: /^\d{4}-\d{2}-\d{2}/.test(day) ? day.slice(0, 10) : localDate(now),
    isRecurring: e.isRecurring === true,
    recurringFrequency: text(e.recurringFrequency),
  };
}

/**
 * The record the form sends, or the message that stops it. A new expense is "pending"; an
 * edit sends no status, so an approved expense stays approved.
 */
export function expenseData(form: ExpenseForm, orgId: string | null, creating: boolean): { data: Expense } | { error: string } {
  if (!orgId || !form.category || form.amount.trim() === '') return { error: 'Please fill in all required fields' };
  const amount = Number(form.amount);
  if (!Number.isFinite(amount) || amount <= 0) return { error: 'Amount must be a positive number' };
  const data: Expense = {
    orgId,
    category: form.category,
    description: form.description,
    amount,
    date: `${form.date || localDate()}T00:00:00.000Z`,
  };
  if (creating) data.status = 'pending';
  if (form.isRecurring && form.recurringFrequency) {
    data.isRecurring = true;
    data.recurringFrequency = form.recurringFrequency;
  }
  return { data };
}

const localDay = (v: unknown): string => {
  const t = timeOf(v);
  return Number.isNaN(t) ? '' : new Date(t).toLocaleDateString();
};

/** Date, category, description (always quoted), amount, status. */
export function expenseCsv(expenses: readonly Expense[]): string {
  const lines = ['Date,Category,Description,Amount,Status'];
  for (const e of expenses) {
    const description = csvCellWhenNeeded(text(e.description));
    const quoted = description.startsWith('"') ? description : `"${description}"`;
    lines.push(
      [csvCellWhenNeeded(localDay(e.date)), csvCellWhenNeeded(text(e.category)), quoted, moneyValue(e.amount), csvCellWhenNeeded(text(e.status))].join(','),
    );
  }
  return lines.join('\n');
}
