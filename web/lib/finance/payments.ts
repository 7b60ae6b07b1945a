// The Payments tab's logic: the method chart, the filters it asks the command with, the labels
// and the record-payment form (the figures, charts and list come from the command, over every
// payment).
import { countOf, formatCurrency } from '@/lib/page-utils';
import { moneyValue, rateToUsdOf } from './currency';
import { text } from '@/lib/records/common';

export type Payment = Record<string, unknown>;

export const amountOf = (p: Payment): number => moneyValue(p.amount);

/** The amount as it was taken, when that was in another currency ("ZAR 425.50"); null otherwise. */
export function originalAmountText(p: Payment): string | null {
  const code = text(p.originalCurrency);
  if (code === '' || typeof p.originalAmount !== 'number') return null;
  return formatCurrency(p.originalAmount, code);
}

/**
 * The Amount column: a payment kept in another currency than the reporting one (a mirror of the
 * till made while the books were kept in it) in the reporting currency by its own rate, with what
 * it was taken or kept in beside it; any other as it is.
 */
export function paymentAmountView(
  p: Payment,
  reportingCurrency: string,
  formatConverted: (amount: number, from: string, rateToUsd?: number) => string,
): { amount: string; beside: string | null } {
  const code = text(p.currency);
  const foreign = code !== '' && code.toUpperCase() !== reportingCurrency.toUpperCase();
  return {
    amount: foreign ? formatConverted(amountOf(p), code, rateToUsdOf(p)) : formatCurrency(amountOf(p), code || 'USD'),
    beside: originalAmountText(p) ?? (foreign ? formatCurrency(amountOf(p), code) : null),
  };
}

/** The first "_" becomes a space: bank_transfer reads "bank transfer"; a cheque (stored "check") reads "cheque". */
export const methodLabel = (method: string): string => (method === 'check' ? 'cheque' : method.replace('_', ' '));

/** A method as a receipt or a detail line names it: "Bank transfer", "Cash". */
export const methodName = (method: string): string => {
  const label = methodLabel(method);
  return label.charAt(0).toUpperCase() + label.slice(1);
};

/** The month key yyyy-mm of a time text in local time; null when it is no time. */
export function localMonthKey(value: unknown): string | null {
  if (typeof value !== 'string' || value === '') return null;
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return null;
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
}

/** Local midnight of the first day of the month that holds `now`. */
export const monthStart = (now: Date): Date => new Date(now.getFullYear(), now.getMonth(), 1);

export interface Slice {
  id: string;
  label: string;
  value: number;
  color: string;
}

const SLICE_COLOURS = ['#4caf50', '#2196f3', '#ff9800', '#9c27b0', '#f44336', '#00bcd4'];

/** Totals by key, each slice labelled "{NAME} {percent}%", colours in turn. */
export function slices(totals: ReadonlyMap<string, number>, name: (key: string) => string): Slice[] {
  const all = [...totals.values()].reduce((s, v) => s + v, 0);
  return [...totals.entries()].map(([key, value], i) => ({
    id: key,
    label: `${name(key)} ${all === 0 ? 0 : Math.round((value / all) * 100)}%`,
    value,
    color: SLICE_COLOURS[i % SLICE_COLOURS.length],
  }));
}

/** The donut of completed payments by method, from the native sums ([method, sum], in the order first met). */
export const methodSlices = (byMethod: readonly (readonly [string, number])[]): Slice[] =>
  slices(new Map(byMethod), (m) => methodLabel(m).toUpperCase());

/** Totals by local month, keys ascending, the last `months`. */
export function monthTrend<T>(items: readonly T[], amount: (t: T) => number, when: (t: T) => unknown, months = 6) {
  const totals = new Map<string, number>();
  for (const item of items) {
    const key = localMonthKey(when(item));
    if (key !== null) totals.set(key, (totals.get(key) ?? 0) + amount(item));
  }
  return [...totals.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .slice(-months)
    .map(([month, total]) => ({ month, total }));
}

/** The trend axis: the month number, and "$" with thousands as "k". */
export const monthTick = (month: string): string => String(Number(month.slice(5, 7)));
export const thousandsTick = (v: number): string => `$${v / 1000}k`;
/** The money axis of the finance charts, wide enough for its longest tick ("$0.025k", "$1.25k"). */
export const THOUSANDS_AXIS = { valueFormatter: thousandsTick, width: 64 } as const;

export interface PaymentFilters {
  search: string;
  status: string; // "all" or a status
  method: string; // "all" or a method
}

export const NO_PAYMENT_FILTERS: PaymentFilters = { search: '', status: 'all', method: 'all' };

/** What the command is asked for: the filters that are not "all", and the search. */
export function paymentQuery(f: PaymentFilters): { filters: { status?: string; method?: string }; search: string } {
  const filters: { status?: string; method?: string } = {};
  if (f.status !== 'all') filters.status = f.status;
  if (f.method !== 'all') filters.method = f.method;
  return { filters, search: f.search };
}

export const isFiltered = (f: PaymentFilters) => f.search.trim() !== '' || f.status !== 'all' || f.method !== 'all';

/** The Source column's chip. */
export function sourceLabel(p: Payment): string {
  if (p.sourceType === 'pos') return 'POS';
  if (p.sourceType === 'cashier') return 'Cashier';
  return text(p.invoiceId) !== '' ? 'Invoice' : 'Manual';
}

export const lastEight = (id: unknown): string => text(id).slice(-8);

export const referenceOf = (p: Payment): string => text(p.reference) || text(p.transactionId) || text(p.notes) || '-';

export const paymentsFoundText = (n: number) => `${countOf(n, 'payment')} found`;

// ---- record a payment

export interface PaymentForm {
  invoice: string; // "" for none, else the invoice reference
  amount: string;
  method: string;
  status: string;
  reference: string;
  notes: string;
}

export const EMPTY_PAYMENT_FORM: PaymentForm = {
  invoice: '',
  amount: '',
  method: 'bank_transfer',
  status: 'pending',
  reference: '',
  notes: '',
};

export type Invoice = Record<string, unknown>;

/** The reference a payment names an invoice by: its number, else its `_id`. */
export const invoiceReference = (inv: Invoice): string => text(inv.invoiceId) || text(inv._id);

/** The invoices a payment may name: every one not yet paid. */
export const payableInvoices = (invoices: readonly Invoice[]) => invoices.filter((i) => i.status !== 'paid');

/** A typed amount as a finite number; null when it is not one. */
export function readAmount(typed: string): number | null {
  const t = typed.trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** The payment to send, or the message that stops it. */
export function paymentData(form: PaymentForm, orgId: string | null | undefined): { data: Record<string, unknown> } | { error: string } {
  if (!orgId || form.amount.trim() === '') return { error: 'Please fill in all required fields' };
  const amount = readAmount(form.amount);
  if (amount === null || amount <= 0) return { error: 'Please enter a valid amount' };
  const data: Record<string, unknown> = { orgId };
  if (form.invoice !== '') data.invoiceId = form.invoice;
  data.amount = amount;
  data.method = form.method;
  data.status = form.status;
  if (form.reference.trim() !== '') data.transactionId = form.reference;
  if (form.notes.trim() !== '') data.notes = form.notes;
  return { data };
}
