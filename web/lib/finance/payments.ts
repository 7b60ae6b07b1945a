// The Payments tab's logic: the figures, the method and month charts, the filters and the
// record-payment form.
import { countOf } from '@/lib/page-utils';
import { moneyValue } from './currency';

export type Payment = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const amountOf = (p: Payment): number => moneyValue(p.amount);
const statusOf = (p: Payment) => text(p.status);

/** The first "_" becomes a space: bank_transfer reads "bank transfer". */
export const methodLabel = (method: string): string => method.replace('_', ' ');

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

function createdOnOrAfter(value: unknown, start: Date): boolean {
  if (typeof value !== 'string') return false;
  const t = new Date(value).getTime();
  return Number.isFinite(t) && t >= start.getTime();
}

export function paymentFigures(payments: readonly Payment[], now = new Date()) {
  const completed = payments.filter((p) => statusOf(p) === 'completed');
  const pending = payments.filter((p) => statusOf(p) === 'pending');
  const start = monthStart(now);
  const sum = (list: readonly Payment[]) => list.reduce((s, p) => s + amountOf(p), 0);
  return {
    totalPaid: sum(completed),
    count: payments.length,
    pending: sum(pending),
    pendingCount: pending.length,
    thisMonth: sum(completed.filter((p) => createdOnOrAfter(p.createdAt, start))),
    failed: payments.filter((p) => statusOf(p) === 'failed').length,
  };
}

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

export function methodSlices(payments: readonly Payment[]): Slice[] {
  const totals = new Map<string, number>();
  for (const p of payments) {
    if (statusOf(p) !== 'completed') continue;
    const method = text(p.method) || 'unknown';
    totals.set(method, (totals.get(method) ?? 0) + amountOf(p));
  }
  return slices(totals, (m) => methodLabel(m).toUpperCase());
}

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

export const paymentTrend = (payments: readonly Payment[]) =>
  monthTrend(payments.filter((p) => statusOf(p) === 'completed'), amountOf, (p) => p.createdAt);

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

export function filterPayments(payments: readonly Payment[], f: PaymentFilters): Payment[] {
  const q = f.search.trim().toLowerCase();
  return payments.filter((p) => {
    if (f.status !== 'all' && statusOf(p) !== f.status) return false;
    if (f.method !== 'all' && text(p.method) !== f.method) return false;
    if (q === '') return true;
    const fields = [p.reference, p.transactionId, p.notes, p.receivedBy, p.sourceType, p.invoiceId]
      .map((v) => text(v).toLowerCase())
      .concat(typeof p.amount === 'number' ? String(p.amount) : text(p.amount));
    return fields.some((v) => v.includes(q));
  });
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
