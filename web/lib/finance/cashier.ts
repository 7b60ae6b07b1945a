// The cashier register's pure rules: the greeting, what the list is asked for, the figures of
// its answer, the CSV rows, the new payment's completeness and payload, and the receipt of a
// transaction.
import type { CashierPageFilters, CashierWindow, CashierWindowFigures } from '@/lib/api';
import type { ReceiptRecord } from '@/lib/receipt-design';
import { isSchoolTransaction, paysTermInvoicesOfItsKind } from '@/lib/school/payment-rules';
import { categoryMethod, countsTowardTermFees, type AccountCategory, type PaymentType } from './settings';
import { num, text, type Doc } from '@/lib/records/common';
import { formatDateFields } from '@/lib/page-utils';
import { rateToUsdOf } from './currency';

export type TxType = 'sale' | 'refund' | 'deposit' | 'withdrawal';

export const TX_TYPES: readonly { value: TxType; label: string; color: 'success' | 'error' | 'info' | 'warning' }[] = [
  { value: 'sale', label: 'Sale', color: 'success' },
  { value: 'refund', label: 'Refund', color: 'error' },
  { value: 'deposit', label: 'Deposit', color: 'info' },
  { value: 'withdrawal', label: 'Withdrawal', color: 'warning' },
];


export const isMoneyOut = (type: unknown): boolean => type === 'refund' || type === 'withdrawal';

/** The signed-in user's first name, else the first word of the full name, else the e-mail's local part, else "Cashier". */
export function greetingName(user: Doc | null | undefined): string {
  const first = text(user?.firstName).trim();
  if (first) return first;
  const full = text(user?.fullName).trim().split(/\s+/)[0] ?? '';
  if (full) return full;
  const emails = Array.isArray(user?.emailAddresses) ? (user.emailAddresses as Doc[]) : [];
  const local = text(emails[0]?.emailAddress).split('@')[0]?.trim() ?? '';
  return local || 'Cashier';
}

// ---- filters ---------------------------------------------------------------------------------

export interface CashierFilter {
  search: string;
  type: string;
  categoryId: string;
  paymentTypeId: string;
  from: string; // a local calendar day, yyyy-mm-dd, or ""
  to: string;
}

export const NO_FILTER: CashierFilter = { search: '', type: 'all', categoryId: 'all', paymentTypeId: 'all', from: '', to: '' };

const localDay = (day: string, end: boolean): number | null => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  const d = end
    ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 23, 59, 59, 999)
    : new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getTime();
};

/**
 * What the list command is asked for the filter: the type, category and payment type that are
 * set, the From and To days as the first and last instants of those local days, and the search.
 */
export function cashierQuery(f: CashierFilter): { filters: CashierPageFilters; search: string } {
  const filters: CashierPageFilters = {};
  if (f.type !== 'all') filters.type = f.type;
  if (f.categoryId !== 'all') filters.accountCategoryId = f.categoryId;
  if (f.paymentTypeId !== 'all') filters.paymentTypeId = f.paymentTypeId;
  const from = f.from ? localDay(f.from, false) : null;
  const to = f.to ? localDay(f.to, true) : null;
  if (from !== null) filters.startDate = new Date(from).toISOString();
  if (to !== null) filters.endDate = new Date(to).toISOString();
  return { filters, search: f.search };
}

/** The quick ranges of the filter panel, as local calendar days. */
export function quickRange(which: 'today' | 'week' | 'month' | 'all', now: Date = new Date()): { from: string; to: string } {
  const day = (d: Date) =>
    `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const today = day(now);
  if (which === 'today') return { from: today, to: today };
  if (which === 'week') return { from: day(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 7)), to: today };
  if (which === 'month') return { from: day(new Date(now.getFullYear(), now.getMonth(), 1)), to: today };
  return { from: '', to: '' };
}

// ---- figures ---------------------------------------------------------------------------------

/** The figures of an answer (the native side adds them over every transaction that passes). */
export function figuresOf(window: CashierWindow | null | undefined): CashierWindowFigures {
  const f = window?.figures;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const pairs = (v: unknown): [string, number][] =>
    Array.isArray(v) ? v.filter((p): p is [string, number] => Array.isArray(p) && typeof p[0] === 'string').map(([l, x]) => [l, n(x)]) : [];
  return {
    currency: typeof f?.currency === 'string' && f.currency ? f.currency : 'USD',
    moneyIn: n(f?.moneyIn),
    moneyOut: n(f?.moneyOut),
    net: n(f?.net),
    count: n(f?.count),
    average: n(f?.average),
    byCategory: pairs(f?.byCategory),
    byPaymentType: pairs(f?.byPaymentType),
  };
}

// ---- CSV -------------------------------------------------------------------------------------

export const CSV_HEADERS = ['Date', 'Type', 'Category', 'Payment Type', 'Description', 'Reference', 'Amount', 'Currency'];

export function csvRows(rows: readonly Doc[]): unknown[][] {
  return rows.map((tx) => {
    const at = Date.parse(text(tx.createdAt));
    return [
      Number.isFinite(at) ? new Date(at).toISOString() : '',
      text(tx.type),
      text(tx.accountCategory),
      text(tx.paymentType),
      text(tx.description),
      text(tx.reference),
      num(tx.amount),
      text(tx.currency),
    ];
  });
}

// ---- the new payment -------------------------------------------------------------------------

export interface Draft {
  type: TxType;
  amount: string;
  description: string;
  reference: string;
  isSchoolPayment: boolean;
  studentId?: string;
}

export const EMPTY_DRAFT: Draft = { type: 'sale', amount: '', description: '', reference: '', isSchoolPayment: false };

/** The typed amount when it is a finite number above 0. */
export function draftAmount(amount: string): number | null {
  if (amount.trim() === '') return null;
  const n = Number(amount);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** A school fee type by the rule the native side uses too. */
export const isSchoolFeePaymentType = (t: PaymentType | undefined): boolean =>
  !!t && isSchoolTransaction({ paymentTypeId: t.id, paymentType: t.name });

export function draftComplete(draft: Draft, category: AccountCategory | undefined, type: PaymentType | undefined): boolean {
  if (!category || !type || draftAmount(draft.amount) === null) return false;
  if ((draft.isSchoolPayment || isSchoolFeePaymentType(type)) && !draft.studentId) return false;
  return true;
}

export interface Student {
  _id: string;
  firstName?: string;
  lastName?: string;
  studentNumber?: string;
  className?: string;
  educationLevel?: string;
}

export const studentName = (s: Student): string => `${s.firstName ?? ''} ${s.lastName ?? ''}`.trim();

/** The payload of the record command, in the order the native side stores it. */
export function transactionPayload(input: {
  orgId: string;
  draft: Draft;
  category: AccountCategory;
  type: PaymentType;
  student?: Student;
  currency: string;
  cashierName: string;
}): Doc {
  const { draft, category, type, student } = input;
  const school = draft.isSchoolPayment || (!!student && isSchoolFeePaymentType(type));
  const description =
    draft.description.trim() !== ''
      ? draft.description
      : school && student
        ? `School fee · ${studentName(student)}`
        : `${type.name} · ${category.name}`;
  const method = categoryMethod(category);
  const data: Doc = {
    orgId: input.orgId,
    type: draft.type,
    amount: Number(draft.amount),
    description,
    reference: draft.reference,
    accountCategoryId: category.id,
    accountCategory: category.name,
    paymentMethod: method,
    paymentTypeId: type.id,
    paymentType: type.name,
    currency: input.currency,
  };
  if (school) data.isSchoolPayment = true;
  if (school && student) {
    data.studentId = student._id;
    data.studentNumber = student.studentNumber;
    data.studentName = studentName(student);
    data.className = student.className;
  }
  data.cashierName = input.cashierName;
  return data;
}

/**
 * `createdAt` as the register's table shows it: short month, day, hour and minute, and the year
 * when it is not this year's (a long list reaches back past January).
 */
export function whenText(iso: unknown, now = new Date()): string {
  const at = new Date(Date.parse(text(iso)));
  if (Number.isNaN(at.getTime())) return '\u2014';
  return formatDateFields(at, {
    month: 'short',
    day: 'numeric',
    ...(at.getFullYear() === now.getFullYear() ? {} : { year: 'numeric' }),
    hour: '2-digit',
    minute: '2-digit',
  });
}

// ---- the receipt -----------------------------------------------------------------------------

const TYPE_LABELS: Record<string, string> = { sale: 'Sale', refund: 'Refund', deposit: 'Deposit', withdrawal: 'Withdrawal' };
export const typeLabel = (type: unknown): string => TYPE_LABELS[text(type)] ?? (text(type) || 'Payment');

const countsTowardTerm = (tx: Doc) => countsTowardTermFees({ id: tx.paymentTypeId, name: tx.paymentType });

/**
 * The receipt of a transaction. Its amount is in the transaction's own currency; the term block
 * (from the stamps made when it was recorded, never today's position) in the school's, with
 * `toSchool` taking the amount into it.
 */
export function buildCashierReceipt(
  tx: Doc,
  options: {
    schoolCurrency: string;
    toSchool: (amount: number, currency?: string, rateToUsd?: number) => number;
    now?: number;
  },
): ReceiptRecord {
  const now = options.now ?? Date.now();
  const id = text(tx._id);
  const reference = text(tx.reference).trim();
  const receiptId = reference || (id ? `CASH-${id.slice(-8).toUpperCase()}` : `CASH-${now}`);
  const amount = Math.abs(num(tx.amount));
  const currency = text(tx.currency) || undefined;
  const school = isSchoolTransaction(tx) && !!tx.studentId;
  const studentPart =
    school && text(tx.studentName)
      ? `Student: ${text(tx.studentName)}${tx.studentNumber ? ` (${text(tx.studentNumber)})` : ''}${
          tx.className ? ` · ${text(tx.className)}` : ''
        }`
      : '';
  const name =
    text(tx.description).trim() ||
    [studentPart, text(tx.paymentType), typeLabel(tx.type), text(tx.accountCategory)].filter((p) => p).join(' · ');
  // The method the transaction stores (a bank transfer is no card payment); cash without one.
  const method = text(tx.paymentMethod) || 'cash';
  const at = Date.parse(text(tx.createdAt));

  const receipt: ReceiptRecord = {
    id: receiptId,
    date: new Date(Number.isFinite(at) ? at : now).toISOString(),
    entries: [{ item: { id: id || receiptId, name, price: amount, img: '' }, qty: 1 }],
    subtotal: amount,
    tax: 0,
    total: amount,
    payment: { method },
    currency,
  };
  const cashier = text(tx.cashierName).trim();
  if (cashier) receipt.cashierName = cashier;
  if (!isMoneyOut(tx.type)) receipt.payment.paidAmount = amount;
  if (reference) {
    receipt.payment.reference = reference;
    if (method === 'paynow') receipt.payment.paynowNumber = reference;
    if (method === 'card') receipt.payment.cardReference = reference;
  }

  const total = num(tx.termFeesTotal);
  const whole = countsTowardTerm(tx);
  // A payment that pays only its own kind's invoices (a uniform) shows its stamps as they are.
  if (school && (whole || paysTermInvoicesOfItsKind(tx)) && total > 0) {
    let paid = num(tx.termFeesPaid);
    let remaining = num(tx.termFeesRemaining);
    const inSchool = options.toSchool(amount, currency, rateToUsdOf(tx));
    // A stamp made before this payment was counted: count it now.
    if (whole && inSchool > 0 && !isMoneyOut(tx.type) && Math.abs(paid + remaining - total) < 0.02 && paid < inSchool - 0.02) {
      paid += inSchool;
      remaining = Math.max(0, total - paid);
    }
    receipt.schoolFee = {
      studentNumber: text(tx.studentNumber) || undefined,
      studentName: text(tx.studentName) || undefined,
      className: text(tx.className) || undefined,
      termLabel: text(tx.schoolTermLabel) || 'Current term',
      termFeesTotal: total,
      paidThisTerm: paid,
      remainingBalance: remaining,
      percentPaid: Math.min(100, Math.round((paid / total) * 100)),
      currency: options.schoolCurrency,
    };
  }
  return receipt;
}
