// The Receivables tab's logic: one list of the organisation's invoices, the students' unpaid
// term fees and the money collected at the till or point of sale; its figures, charts and
// filters, and the create-invoice form.
import { countOf } from '@/lib/page-utils';
import { moneyValue } from './currency';
import { lastEight, monthStart, monthTrend, slices, type Invoice, type Payment } from './payments';
import { doc, num, optionalText, searchRows, type Doc } from '@/lib/records/common';

export type ReceivableSource = 'invoice' | 'school_fee' | 'pos' | 'cashier';

export interface ReceivableRow {
  source: ReceivableSource;
  _id: string;
  invoiceId?: string;
  customerName?: string;
  customerEmail?: string;
  studentNumber?: string;
  className?: string;
  termLabel?: string;
  description?: string;
  total: number;
  remaining?: number;
  dueDate?: string;
  createdAt?: string;
  status: string;
  receivedBy?: string;
}


function invoiceRow(inv: Invoice): ReceivableRow {
  const lines = Array.isArray(inv.lines) ? inv.lines : [];
  return {
    source: 'invoice',
    _id: optionalText(inv._id) ?? optionalText(inv.invoiceId) ?? '',
    customerName: optionalText(inv.customerName),
    customerEmail: optionalText(inv.customerEmail),
    description: optionalText(doc(lines[0]).description),
    total: num(inv.total),
    dueDate: optionalText(inv.dueDate),
    createdAt: optionalText(inv.createdAt),
    status: optionalText(inv.status) ?? 'draft',
    invoiceId: optionalText(inv.invoiceId) ?? optionalText(inv._id),
  };
}

function schoolFeeRow(student: Doc, now: Date): ReceivableRow | null {
  const balance = doc(student.feeBalance);
  const perTerm = num(balance.feesPerTerm);
  if (balance.hasClassFees !== true || !(perTerm > 0)) return null;
  const className = optionalText(balance.className) ?? optionalText(student.className);
  const termLabel = optionalText(balance.termLabel);
  const remaining = num(balance.remainingBalance);
  return {
    source: 'school_fee',
    _id: `school-${optionalText(student._id) ?? ''}`,
    customerName: `${optionalText(student.firstName) ?? ''} ${optionalText(student.lastName) ?? ''}`,
    customerEmail: optionalText(student.studentNumber),
    studentNumber: optionalText(student.studentNumber),
    className,
    termLabel,
    description: `${termLabel ?? ''} school fees \u00b7 ${className || 'Class'}`,
    total: perTerm,
    remaining,
    dueDate: now.toISOString(),
    status: remaining > 0 ? 'outstanding' : 'paid',
  };
}

function collectionRow(p: Payment): ReceivableRow | null {
  const source = p.sourceType;
  if ((source !== 'pos' && source !== 'cashier') || p.status !== 'completed' || !(moneyValue(p.amount) > 0)) return null;
  return {
    source,
    _id: `payment-${optionalText(p._id) ?? ''}`,
    customerName: source === 'pos' ? 'POS sale' : 'Cashier sale',
    description: optionalText(p.notes) || optionalText(p.transactionId) || optionalText(p.reference),
    total: moneyValue(p.amount),
    remaining: 0,
    dueDate: optionalText(p.createdAt),
    createdAt: optionalText(p.createdAt),
    status: 'collected',
    receivedBy: optionalText(p.receivedBy),
  };
}

/** The invoice rows, then the school-fee rows, then the collection rows. */
export function receivableRows(invoices: readonly Invoice[], students: readonly Doc[], payments: readonly Payment[], now = new Date()): ReceivableRow[] {
  const rows: ReceivableRow[] = invoices.map(invoiceRow);
  for (const s of students) {
    const row = schoolFeeRow(s, now);
    if (row) rows.push(row);
  }
  for (const p of payments) {
    const row = collectionRow(p);
    if (row) rows.push(row);
  }
  return rows;
}

const before = (iso: string | undefined, now: Date) => {
  if (!iso) return false;
  const t = new Date(iso).getTime();
  return Number.isFinite(t) && t < now.getTime();
};

/** Past its due date and not settled; school fees are never overdue, money collected never is. */
export const isOverdue = (row: ReceivableRow, now = new Date()) =>
  row.source !== 'school_fee' && row.status !== 'paid' && row.status !== 'collected' && before(row.dueDate, now);

export function receivableFigures(rows: readonly ReceivableRow[], now = new Date()) {
  const invoices = rows.filter((r) => r.source === 'invoice');
  const open = invoices.filter((r) => r.status !== 'paid');
  const paid = invoices.filter((r) => r.status === 'paid');
  const school = rows.filter((r) => r.source === 'school_fee' && r.status === 'outstanding');
  const collected = rows.filter((r) => r.source === 'pos' || r.source === 'cashier');
  const overdue = open.filter((r) => before(r.dueDate, now));
  const start = monthStart(now).getTime();
  const sum = (list: readonly ReceivableRow[], v: (r: ReceivableRow) => number = (r) => r.total) =>
    list.reduce((s, r) => s + v(r), 0);
  return {
    total: sum(open) + sum(school, (r) => r.remaining ?? r.total),
    totalCount: invoices.length + collected.length,
    overdue: sum(overdue),
    overdueCount: overdue.length,
    thisMonth: sum(invoices.filter((r) => r.createdAt !== undefined && new Date(r.createdAt).getTime() >= start)),
    paid: sum(paid) + sum(collected),
    paidCount: paid.length + collected.length,
  };
}

export function invoiceStatusSlices(rows: readonly ReceivableRow[]) {
  const totals = new Map<string, number>();
  for (const r of rows) if (r.source === 'invoice') totals.set(r.status, (totals.get(r.status) ?? 0) + r.total);
  return slices(totals, (s) => s.toUpperCase());
}

export const invoiceTrend = (rows: readonly ReceivableRow[]) =>
  monthTrend(rows.filter((r) => r.source === 'invoice'), (r) => r.total, (r) => r.createdAt);

export interface ReceivableFilters {
  search: string;
  status: string;
}

export const NO_RECEIVABLE_FILTERS: ReceivableFilters = { search: '', status: 'all' };

/** What the search looks in: the customer, the student's number, the description, the total and the id. */
export const receivableSearchFields = (r: Doc) => [r.customerName, r.customerEmail, r.studentNumber, r.description, String(r.total), r._id];

export function filterReceivables(rows: readonly ReceivableRow[], f: ReceivableFilters): ReceivableRow[] {
  const kept = rows.filter((r) => f.status === 'all' || r.status === f.status);
  return searchRows(kept as unknown as Doc[], f.search, receivableSearchFields) as unknown as ReceivableRow[];
}

export function recordsFoundText(rows: readonly ReceivableRow[]): string {
  const n = rows.length;
  const k = rows.filter((r) => r.source === 'pos' || r.source === 'cashier').length;
  const m = rows.filter((r) => r.source === 'school_fee').length;
  let t = `${countOf(n, 'record')} found`;
  if (k > 0) t += ` \u00b7 ${countOf(k, 'POS/cashier collection')}`;
  if (m > 0) t += ` \u00b7 ${countOf(m, 'school fee balance')}`;
  return t;
}

/** The Reference column's text. */
export function rowReference(r: ReceivableRow): string {
  if (r.source === 'school_fee') return r.studentNumber ?? '';
  if (r.source === 'pos' || r.source === 'cashier') return r.description || (r.source === 'pos' ? 'POS' : 'Cashier');
  return `#${lastEight(r.invoiceId)}`;
}

/** What the "Send Invoice" action names the invoice by. */
export const sendReference = (r: ReceivableRow): string => r.invoiceId || r._id;

// ---- create an invoice

export interface InvoiceLineForm {
  description: string;
  quantity: string;
  unitPrice: string;
}

export interface InvoiceForm {
  customerName: string;
  customerEmail: string;
  dueDate: string; // yyyy-mm-dd, or ""
  lines: InvoiceLineForm[];
}

export const emptyInvoiceForm = (): InvoiceForm => ({
  customerName: '',
  customerEmail: '',
  dueDate: '',
  lines: [{ description: '', quantity: '1', unitPrice: '0' }],
});

// A typed number that cannot be read (nothing, text, or beyond every finite number) counts 0.
const finiteOr0 = (n: number) => (Number.isFinite(n) ? n : 0);
export const lineQuantity = (l: InvoiceLineForm) => finiteOr0(Number.parseInt(l.quantity, 10));
export const lineUnitPrice = (l: InvoiceLineForm) => finiteOr0(Number.parseFloat(l.unitPrice));
export const lineTotal = (l: InvoiceLineForm) => lineQuantity(l) * lineUnitPrice(l);
export const invoiceFormTotal = (f: InvoiceForm) => f.lines.reduce((s, l) => s + lineTotal(l), 0);

const THIRTY_DAYS_MS = 2_592_000_000;

export function invoiceData(form: InvoiceForm, orgId: string, now = Date.now()): Record<string, unknown> {
  const data: Record<string, unknown> = { orgId };
  const name = form.customerName.trim();
  const email = form.customerEmail.trim();
  if (name !== '') data.customerName = name;
  if (email !== '') data.customerEmail = email;
  data.lines = form.lines.map((l) => ({
    description: l.description,
    quantity: lineQuantity(l),
    unitPrice: lineUnitPrice(l),
    total: lineTotal(l),
  }));
  data.total = invoiceFormTotal(form);
  data.status = 'draft';
  data.dueDate = /^\d{4}-\d{2}-\d{2}$/.test(form.dueDate)
    ? new Date(`${form.dueDate}T00:00:00.000Z`).toISOString()
    : new Date(now + THIRTY_DAYS_MS).toISOString();
  return data;
}

/** "en-US" short date of a time text; "—" when it is none. */
export function shortDate(value: string | undefined): string {
  if (!value) return '\u2014';
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? '\u2014' : d.toLocaleDateString('en-US');
}
