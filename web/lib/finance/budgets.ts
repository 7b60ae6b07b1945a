// The Budgets tab's logic: filters, the row figures (remaining, usage), the variance
// display, the form and the CSV.
import { csvText } from '../page-utils';
import { moneyValue } from './currency';
import { num, text } from '@/lib/records/common';

export type Budget = Record<string, unknown>;


export const BUDGET_CATEGORIES = [
  'Operations',
  'Marketing',
  'Sales',
  'HR',
  'IT',
  'R&D',
  'Administration',
  'Facilities',
  'Travel',
  'Training',
] as const;

export const BUDGET_STATUSES: readonly { value: string; label: string }[] = [
  { value: 'draft', label: 'Draft' },
  { value: 'pending_approval', label: 'Pending' },
  { value: 'approved', label: 'Approved' },
  { value: 'rejected', label: 'Rejected' },
];

export const BUDGET_PERIODS: readonly { value: string; label: string }[] = [
  { value: 'monthly', label: 'Monthly' },
  { value: 'quarterly', label: 'Quarterly' },
  { value: 'yearly', label: 'Yearly' },
];

export interface BudgetFilters {
  search: string;
  status: string; // 'all' or a status
  period: string;
  category: string;
}

export const NO_BUDGET_FILTERS: BudgetFilters = { search: '', status: 'all', period: 'all', category: 'all' };

export function filterBudgets(budgets: readonly Budget[], f: BudgetFilters): Budget[] {
  const q = f.search.trim().toLowerCase();
  return budgets.filter((b) => {
    if (q && !text(b.name).toLowerCase().includes(q) && !text(b.category).toLowerCase().includes(q)) return false;
    if (f.status !== 'all' && (text(b.status) || 'draft') !== f.status) return false;
    if (f.period !== 'all' && text(b.period) !== f.period) return false;
    if (f.category !== 'all' && text(b.category) !== f.category) return false;
    return true;
  });
}

export const budgetStatus = (b: Budget): string => text(b.status) || 'draft';
/** "pending_approval" reads "pending approval". */
export const statusLabel = (status: string): string => status.replace(/_/g, ' ');
export function statusColour(status: string): 'success' | 'warning' | 'error' | 'default' {
  if (status === 'approved') return 'success';
  if (status === 'pending_approval') return 'warning';
  if (status === 'rejected') return 'error';
  return 'default';
}

/** Amount, spent, remaining and usage (0..100, 0 without an amount) of one budget. */
export function budgetRow(b: Budget) {
  const amount = moneyValue(b.amount);
  const spent = moneyValue(b.spent);
  const usage = amount > 0 ? Math.min((spent / amount) * 100, 100) : 0;
  return { amount, spent, remaining: amount - spent, usage, overspent: spent > amount };
}

/** "+12.50%", "-10.00%"; above 10 % either way is "High Variance". */
export function varianceView(row: Budget) {
  const variance = num(row.variance);
  const pct = num(row.variancePercentage);
  return {
    variance,
    up: variance > 0,
    percent: `${pct > 0 ? '+' : ''}${pct.toFixed(2)}%`,
    high: Math.abs(pct) > 10,
  };
}

/** The first ten variance rows for the charts, names cut to 15 characters. */
export function chartRows(rows: readonly Budget[]) {
  return rows.slice(0, 10).map((r) => {
    const name = text(r.name);
    return { name: name.length > 15 ? `${name.slice(0, 15)}...` : name, Budgeted: moneyValue(r.amount), Spent: num(r.spent) };
  });
}

export const PIE_COLOURS = ['#0088FE', '#00C49F', '#FFBB28', '#FF8042', '#8884d8', '#82ca9d'];

/** The breakdown by budgeted amount, labelled "{name}: {percent}%". */
export function categorySlices(breakdown: unknown) {
  const entries = Object.entries(breakdown && typeof breakdown === 'object' ? (breakdown as Record<string, unknown>) : {}).map(
    ([name, v]) => ({ name, value: num((v as Record<string, unknown> | null)?.budgeted) }),
  );
  const total = entries.reduce((s, e) => s + e.value, 0);
  return entries.map((e, i) => ({
    id: e.name,
    value: e.value,
    label: `${e.name}: ${total > 0 ? Math.round((e.value / total) * 100) : 0}%`,
    color: PIE_COLOURS[i % PIE_COLOURS.length],
  }));
}

export interface BudgetForm {
  name: string;
  category: string;
  period: string;
  status: string;
  amount: string;
  department: string;
  project: string;
  startDate: string; // yyyy-mm-dd
  endDate: string;
  description: string;
  isRecurring: boolean;
}

export const EMPTY_BUDGET_FORM: BudgetForm = {
  name: '',
  category: '',
  period: 'monthly',
  status: 'draft',
  amount: '',
  department: '',
  project: '',
  startDate: '',
  endDate: '',
  description: '',
  isRecurring: false,
};

/** yyyy-mm-dd of a stored time text (its UTC day, as the form stores days), else "". */
export function dayOf(value: unknown): string {
  const s = text(value);
  if (/^\d{4}-\d{2}-\d{2}/.test(s)) return s.slice(0, 10);
  return '';
}

export function budgetForm(b: Budget): BudgetForm {
  return {
    name: text(b.name),
    category: text(b.category),
    period: text(b.period) || 'monthly',
    status: text(b.status) || 'draft',
    amount: typeof b.amount === 'number' ? String(b.amount) : text(b.amount),
    department: text(b.department),
    project: text(b.project),
    startDate: dayOf(b.startDate),
    endDate: dayOf(b.endDate),
    description: text(b.description),
    isRecurring: b.isRecurring === true,
  };
}

const dayInstant = (day: string): string | null => (day ? `${day}T00:00:00.000Z` : null);

/** The record the form sends, or the message that stops it (a finite positive amount). */
export function budgetData(form: BudgetForm, orgId: string | null, creating: boolean): { data: Budget } | { error: string } {
  const amount = Number(form.amount);
  if (!orgId || !form.name.trim() || form.amount.trim() === '') return { error: 'Please fill in all required fields' };
  if (!Number.isFinite(amount) || amount <= 0) return { error: 'Budget amount must be a positive number' };
  const data: Budget = {
    name: form.name,
    category: form.category,
    period: form.period,
    amount,
    startDate: dayInstant(form.startDate),
    endDate: dayInstant(form.endDate),
    department: form.department,
    project: form.project,
    description: form.description,
    status: form.status,
    isRecurring: form.isRecurring,
  };
  return { data: creating ? { orgId, ...data } : data };
}

const localDay = (v: unknown): string => {
  const d = new Date(text(v));
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString();
};

export const BUDGET_CSV_HEADERS = ['Name', 'Category', 'Period', 'Status', 'Budgeted', 'Spent', 'Remaining', 'Usage %', 'Start Date', 'End Date'];

export function budgetCsvRows(budgets: readonly Budget[]): unknown[][] {
  return budgets.map((b) => {
    const r = budgetRow(b);
    return [text(b.name), text(b.category), text(b.period), budgetStatus(b), r.amount, r.spent, r.remaining, r.usage.toFixed(2), localDay(b.startDate), localDay(b.endDate)];
  });
}

/** Every field quoted, one line per budget. */
export const budgetCsv = (budgets: readonly Budget[]): string => csvText(BUDGET_CSV_HEADERS, budgetCsvRows(budgets));
