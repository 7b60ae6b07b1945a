// The finance Dashboard and Reports tabs' logic: periods and the prior period, the change
// texts, the health score, the category pie, the report ranges, figures and CSV.
import { csvCellWhenNeeded, formatDateFields, localDate } from '../page-utils';
import { moneyValue } from './currency';
import { num, text, type Doc } from '@/lib/records/common';
import type { ExpenseWindowFilters } from '@/lib/api';


export interface Bounds {
  start: Date;
  end: Date;
}

export type PeriodKey = 'today' | 'week' | 'month' | 'year' | 'custom';

export const PERIODS: readonly { key: PeriodKey; label: string }[] = [
  { key: 'today', label: 'Today' },
  { key: 'week', label: 'This Week' },
  { key: 'month', label: 'This Month' },
  { key: 'year', label: 'This Year' },
  { key: 'custom', label: 'Custom' },
];

/** The period's local bounds; "custom" without both dates has none. */
export function periodBounds(key: PeriodKey, custom: Partial<Bounds>, now = new Date()): Bounds | null {
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  switch (key) {
    case 'today':
      return { start: new Date(y, m, d, 0, 0, 0, 0), end: new Date(y, m, d, 23, 59, 59, 0) };
    case 'week': {
      const sunday = d - now.getDay();
      return { start: new Date(y, m, sunday, 0, 0, 0, 0), end: new Date(y, m, sunday + 6, 23, 59, 59, 999) };
    }
    case 'month':
      return { start: new Date(y, m, 1, 0, 0, 0, 0), end: new Date(y, m + 1, 0, 23, 59, 59, 0) };
    case 'year':
      return { start: new Date(y, 0, 1, 0, 0, 0, 0), end: new Date(y, 11, 31, 23, 59, 59, 0) };
    case 'custom':
      return custom.start && custom.end ? { start: custom.start, end: custom.end } : null;
  }
}

/** As long as the period, ending 1 ms before it starts. */
export function priorBounds(b: Bounds): Bounds {
  const end = b.start.getTime() - 1;
  return { start: new Date(end - (b.end.getTime() - b.start.getTime())), end: new Date(end) };
}

/** "No change", "+100%", or the signed change with one decimal. */
export function changeText(current: number, prior: number): string {
  if (prior === 0) return current === 0 ? 'No change' : '+100%';
  const d = ((current - prior) / Math.abs(prior)) * 100;
  return `${d > 0 ? '+' : ''}${d.toFixed(1)}%`;
}

export interface SummaryFigures {
  revenue: number;
  expenses: number;
  netIncome: number;
  receivable: number;
  payable: number;
  overdue: number;
  invoiceRevenue: number;
  cashierRevenue: number;
  posRevenue: number;
}

/** The summary keys the pages read; a missing value counts 0. */
export function summaryFigures(summary: unknown): SummaryFigures {
  const s = (summary && typeof summary === 'object' ? summary : {}) as Doc;
  return {
    revenue: num(s.totalRevenue),
    expenses: num(s.totalExpenses),
    netIncome: num(s.netIncome),
    receivable: num(s.accountsReceivable),
    payable: num(s.accountsPayable),
    overdue: num(s.overdueInvoices),
    invoiceRevenue: num(s.invoiceRevenue),
    cashierRevenue: num(s.cashierRevenue),
    posRevenue: num(s.posRevenue),
  };
}

export type HealthStatus = 'critical' | 'needs attention' | 'good' | 'excellent' | 'unknown';

export function healthScore(summary: unknown): { score: number; status: HealthStatus; colour: 'error' | 'warning' | 'success' | 'default' } {
  if (!summary || typeof summary !== 'object') return { score: 0, status: 'unknown', colour: 'default' };
  const f = summaryFigures(summary);
  const rev = f.revenue;
  const exp = f.expenses;
  let score = 100;
  if (rev > 0) score += Math.max(0, ((rev - exp) / rev) * 40);
  score += rev > exp ? 30 : -20;
  if (f.receivable > 0 && f.overdue > 0) score -= (f.overdue / f.receivable) * 20;
  if (exp < 0.7 * rev) score += 10;
  score = Math.min(100, Math.max(0, score));
  if (score < 40) return { score, status: 'critical', colour: 'error' };
  if (score < 60) return { score, status: 'needs attention', colour: 'warning' };
  if (score < 80) return { score, status: 'good', colour: 'success' };
  return { score, status: 'excellent', colour: 'success' };
}

/** "Total Revenue"'s caption: its parts above 0, then the change. */
export function revenueCaption(f: SummaryFigures, change: string, money: (n: number) => string): string {
  const parts: string[] = [];
  if (f.invoiceRevenue > 0) parts.push(`${money(f.invoiceRevenue)} invoices`);
  if (f.cashierRevenue > 0) parts.push(`${money(f.cashierRevenue)} cashier`);
  if (f.posRevenue > 0) parts.push(`${money(f.posRevenue)} POS`);
  return parts.length ? `${parts.join(' \u00b7 ')} \u00b7 ${change} vs prior period` : `${change} vs prior period`;
}

export const CATEGORY_COLOURS = ['#4caf50', '#ff9800', '#f44336', '#2196f3', '#9c27b0'];

/**
 * The five largest of the expenses' sums by category (in the order first met; "Other" without
 * one), labelled "{name} {percent}%".
 */
export function expenseCategorySlices(byCategory: readonly (readonly [string, number])[]) {
  const all = byCategory.reduce((s, [, v]) => s + v, 0);
  return [...byCategory]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 5)
    .map(([name, value], i) => ({
      id: name,
      value,
      label: `${name} ${all === 0 ? 0 : Math.round((value / all) * 100)}%`,
      color: CATEGORY_COLOURS[i % CATEGORY_COLOURS.length],
    }));
}

/** "Dec 1, 2026 - Dec 31, 2026", or "Select date range". */
export function rangeText(b: Bounds | null): string {
  if (!b) return 'Select date range';
  const f = (d: Date) => formatDateFields(d, { month: 'short', day: 'numeric', year: 'numeric' });
  return `${f(b.start)} - ${f(b.end)}`;
}

/** The last 8 characters of the invoice number, else of the id, else "N/A". */
export function invoiceShortRef(i: Doc): string {
  const ref = text(i.invoiceId) || text(i._id);
  return ref ? ref.slice(-8) : 'N/A';
}

// ---- reports ----------------------------------------------------------------------------------

export type ReportRange = 'all' | 'month' | 'quarter' | 'year' | 'custom';

export const REPORT_RANGES: readonly { key: ReportRange; label: string }[] = [
  { key: 'all', label: 'All Time' },
  { key: 'month', label: 'This Month' },
  { key: 'quarter', label: 'This Quarter' },
  { key: 'year', label: 'This Year' },
  { key: 'custom', label: 'Custom Range' },
];

const dayStart = (day: string): Date => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 0, 0, 0, 0);
};
const dayEnd = (day: string): Date => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 23, 59, 59, 999);
};

export function reportBounds(key: ReportRange, startDay: string, endDay: string, now = new Date()): Bounds | null {
  const y = now.getFullYear();
  const m = now.getMonth();
  switch (key) {
    case 'all':
      return null;
    case 'month':
      return { start: new Date(y, m, 1), end: new Date(y, m + 1, 0, 23, 59, 59, 999) };
    case 'quarter': {
      const q = Math.floor(m / 3) * 3;
      return { start: new Date(y, q, 1), end: new Date(y, q + 3, 0, 23, 59, 59, 999) };
    }
    case 'year':
      return { start: new Date(y, 0, 1), end: new Date(y, 11, 31, 23, 59, 59, 999) };
    case 'custom':
      return startDay && endDay ? { start: dayStart(startDay), end: dayEnd(endDay) } : null;
  }
}

const recordTime = (r: Doc): number => new Date(text(r.createdAt) || text(r.date)).getTime();

/** The records on or after the range's start (and, for "custom", on or before its end). */
export function keepInRange(records: readonly Doc[], key: ReportRange, b: Bounds | null): Doc[] {
  if (!b) return [...records];
  return records.filter((r) => {
    const t = recordTime(r);
    if (!(t >= b.start.getTime())) return false;
    return key !== 'custom' || t <= b.end.getTime();
  });
}

/** What the native side keeps of a range's expenses, as keepInRange keeps records. */
export function keptExpenses(key: ReportRange, b: Bounds | null): ExpenseWindowFilters {
  if (!b) return {};
  return key === 'custom' ? { recordedFrom: b.start.toISOString(), recordedTo: b.end.toISOString() } : { recordedFrom: b.start.toISOString() };
}

/** The report's figures: the summary's, the kept invoices' counts and the kept expenses' approved count. */
export function reportFigures(summary: unknown, invoices: readonly Doc[], approvedExpenses: number) {
  const f = summaryFigures(summary);
  const s = (summary && typeof summary === 'object' ? summary : {}) as Doc;
  const net = typeof s.netIncome === 'number' ? f.netIncome : f.revenue - f.expenses;
  const status = (r: Doc) => text(r.status);
  return {
    ...f,
    netIncome: net,
    margin: f.revenue > 0 ? (net / f.revenue) * 100 : 0,
    paidInvoices: invoices.filter((i) => status(i) === 'paid').length,
    pendingInvoices: invoices.filter((i) => status(i) === 'sent' || status(i) === 'overdue').length,
    overdueInvoices: invoices.filter((i) => status(i) === 'overdue').length,
    approvedExpenses,
  };
}

const shortDate = (r: Doc): string => {
  const t = recordTime(r);
  return Number.isNaN(t) ? '' : formatDateFields(new Date(t), { month: 'short', day: 'numeric', year: 'numeric' });
};

/** The report CSV, or null when there is nothing to export. */
export function reportCsv(range: ReportRange, summary: unknown, invoices: readonly Doc[], expenses: readonly Doc[]): string | null {
  const f = reportFigures(summary, invoices, 0);
  if (invoices.length === 0 && expenses.length === 0 && f.revenue <= 0 && f.expenses <= 0) return null;
  const amount = (r: Doc) => (r.amount !== undefined && r.amount !== null ? moneyValue(r.amount) : moneyValue(r.total));
  const line = (cells: readonly unknown[]) => cells.map(csvCellWhenNeeded).join(',');
  const lines = [
    'Financial Report Summary',
    `Date Range: ${range}`,
    '',
    'Metric,Value',
    line(['Total Revenue', f.revenue]),
    line(['Invoice Revenue', f.invoiceRevenue]),
    line(['Cashier Revenue', f.cashierRevenue]),
    line(['POS Revenue', f.posRevenue]),
    line(['Total Expenses', f.expenses]),
    line(['Net Income', f.netIncome]),
    line(['Profit Margin', `${f.margin.toFixed(2)}%`]),
    '',
    'Invoices',
    'ID,Date,Amount,Status,Customer',
    ...invoices.map((i) => line([text(i._id) || text(i.id), shortDate(i), amount(i), text(i.status), text(i.customerName) || 'N/A'])),
    '',
    'Expenses',
    'ID,Date,Amount,Status,Category',
    ...expenses.map((e) => line([text(e._id) || text(e.id), shortDate(e), amount(e), text(e.status), text(e.category) || 'N/A'])),
  ];
  return lines.join('\n');
}

export const reportFileName = (now = new Date()): string => `financial-report-${localDate(now)}.csv`;
