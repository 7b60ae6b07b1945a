// The Receivables tab's logic: the rows of its one list (the organisation's invoices, the
// students' unpaid term fees and the money collected at the till or point of sale, built
// natively), which are overdue, the charts' slices, and the create-invoice form.
import { countOf } from '@/lib/page-utils';
import { lastEight, slices } from './payments';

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


const before = (iso: string | undefined, now: Date) => {
  if (!iso) return false;
  const t = new Date(iso).getTime();
  return Number.isFinite(t) && t < now.getTime();
};

/** Past its due date and not settled; school fees are never overdue, money collected never is. */
export const isOverdue = (row: ReceivableRow, now = new Date()) =>
  row.source !== 'school_fee' && row.status !== 'paid' && row.status !== 'collected' && before(row.dueDate, now);

/** The donut of invoice totals by status, from the native sums ([status, total], in the order first met). */
export const invoiceStatusSlices = (byStatus: readonly (readonly [string, number])[]) => slices(new Map(byStatus), (s) => s.toUpperCase());

/** "{n} records found", with the collections and the school fee balances among them when there are any. */
export function recordsFoundText(n: number, collections: number, schoolFees: number): string {
  let t = `${countOf(n, 'record')} found`;
  if (collections > 0) t += ` \u00b7 ${countOf(collections, 'POS/cashier collection')}`;
  if (schoolFees > 0) t += ` \u00b7 ${countOf(schoolFees, 'school fee balance')}`;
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
