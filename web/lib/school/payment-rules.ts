// School payment rules of the fee views: which cashier transactions are school
// fees and of which kind, their signed amounts and dates, the academic term of a
// date, and students' term balances as fee rows (the views' totals, periods and
// month series are the native side's). The payment-type table is
// web/data/school-payments.json, which the native side reads too; so do the
// shared cases that both sides are tested against.
import rules from '@/data/school-payments.json';
import { num, text, type Doc } from '@/lib/records/common';

export type FeeBucket = 'tuition' | 'transport' | 'uniform' | 'other';

export interface ClientTerm {
  id: string;
  termKey: 'T1' | 'T2' | 'T3';
  label: string;
  start: Date;
  end: Date;
  isCurrent?: boolean;
}

export interface FeeRow {
  _id: string;
  name: string;
  studentNumber: string;
  className: string;
  termLabel: string;
  feesPerTerm: number;
  paidThisTerm: number;
  remaining: number;
  percentPaid: number;
}


const lower = (v: unknown): string => text(v).toLowerCase();

interface Bucket {
  bucket: string;
  typeIds: readonly string[];
  nameParts: readonly string[];
  invoiceFeeTypes?: readonly string[];
}
const BUCKETS: readonly Bucket[] = rules.buckets;
const matches = (b: { typeIds: readonly string[]; nameParts: readonly string[] }, id: string, name: string) =>
  b.typeIds.includes(id) || b.nameParts.some((p) => name.includes(p));

/** The fee bucket of a transaction's payment type. */
export function paymentBucket(tx: Doc): FeeBucket {
  const id = lower(tx.paymentTypeId);
  const name = lower(tx.paymentType);
  const found = BUCKETS.find((b) => matches(b, id, name));
  return (found?.bucket as FeeBucket | undefined) ?? 'other';
}

/**
 * A payment of a kind that pays only invoices of its own, when those count in the term balance
 * (a uniform payment pays "misc" invoices): it lowers the balance by what it pays of them.
 */
export function paysTermInvoicesOfItsKind(tx: Doc): boolean {
  const id = lower(tx.paymentTypeId);
  const name = lower(tx.paymentType);
  const own = BUCKETS.find((b) => rules.outsideTermBalance.includes(b.bucket) && matches(b, id, name));
  return (own?.invoiceFeeTypes ?? []).some((t) => !rules.feeTypesOutsideTermBalance.includes(t));
}

/** The amount's magnitude, negative for money paid out. */
export function signedAmount(tx: Doc): number {
  const magnitude = Math.abs(num(tx.amount));
  return tx.type === 'refund' || tx.type === 'withdrawal' ? -magnitude : magnitude;
}

/** A school fee payment: marked so, or of a school payment type. */
export function isSchoolTransaction(tx: Doc): boolean {
  if (tx.isSchoolPayment === true) return true;
  return matches({ typeIds: rules.schoolTypeIds, nameParts: rules.schoolNameParts }, lower(tx.paymentTypeId), lower(tx.paymentType));
}

// ---- academic terms ----------------------------------------------------------------------------

const endOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999);

/** The calendar third of the date's local year. */
export function defaultSchoolTerm(date: Date = new Date()): ClientTerm {
  const y = date.getFullYear();
  const m = date.getMonth();
  if (m <= 3) return { id: `${y}-T1`, termKey: 'T1', label: `Term 1 · Jan–Apr ${y}`, start: new Date(y, 0, 1), end: endOfDay(new Date(y, 3, 30)) };
  if (m <= 7) return { id: `${y}-T2`, termKey: 'T2', label: `Term 2 · May–Aug ${y}`, start: new Date(y, 4, 1), end: endOfDay(new Date(y, 7, 31)) };
  return { id: `${y}-T3`, termKey: 'T3', label: `Term 3 · Sep–Dec ${y}`, start: new Date(y, 8, 1), end: endOfDay(new Date(y, 11, 31)) };
}

/** A date text: "YYYY-MM-DD" as that local day, anything else as the platform reads it. */
function readDate(value: unknown): Date | null {
  if (typeof value !== 'string' || value === '') return null;
  const ymd = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  const d = ymd ? new Date(Number(ymd[1]), Number(ymd[2]) - 1, Number(ymd[3])) : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The school's current term: its calendar when it has one, else its term structure. */
export function resolveSchoolTerm(settings?: Doc | null, date: Date = new Date()): ClientTerm {
  const calendar = Array.isArray(settings?.academicCalendar) ? (settings.academicCalendar as unknown[]) : [];
  if (calendar.length > 0) {
    const terms: ClientTerm[] = [];
    calendar.forEach((raw, i) => {
      const e = (raw && typeof raw === 'object' ? raw : {}) as Doc;
      const start = readDate(e.startDate);
      const endDay = readDate(e.endDate);
      if (!start || !endDay) return;
      terms.push({ id: text(e._id) || `cal-${i}`, termKey: 'T1', label: text(e.name), start, end: endOfDay(endDay), isCurrent: e.isCurrent === true });
    });
    if (terms.length > 0) {
      const t = date.getTime();
      const inside = terms.find((c) => c.start.getTime() <= t && t <= c.end.getTime());
      if (inside) return inside;
      const current = terms.find((c) => c.isCurrent);
      if (current) return current;
      const ahead = terms.filter((c) => c.start.getTime() > t).sort((a, b) => a.start.getTime() - b.start.getTime())[0];
      if (ahead) return ahead;
      return terms.reduce((a, b) => (b.end.getTime() > a.end.getTime() ? b : a));
    }
  }
  if ((settings?.termStructure ?? 'terms') === 'semesters') {
    const y = date.getFullYear();
    if (date.getMonth() <= 5) return { id: `${y}-S1`, termKey: 'T1', label: `Semester 1 · Jan–Jun ${y}`, start: new Date(y, 0, 1), end: endOfDay(new Date(y, 5, 30)) };
    return { id: `${y}-S2`, termKey: 'T2', label: `Semester 2 · Jul–Dec ${y}`, start: new Date(y, 6, 1), end: endOfDay(new Date(y, 11, 31)) };
  }
  return defaultSchoolTerm(date);
}

// ---- dates and periods -------------------------------------------------------------------------

/** A transaction's date, kept within the years 2000 to 2100 (others move to the reference year). */
export function parseTransactionDate(value: unknown, now: Date = new Date()): Date | null {
  if (value === undefined || value === null || value === '') return null;
  let d: Date;
  if (value instanceof Date) d = new Date(value.getTime());
  else if (typeof value === 'number') d = new Date(value < 1_000_000_000_000 ? value * 1000 : value);
  else d = new Date(String(value));
  if (Number.isNaN(d.getTime())) return null;
  const y = d.getFullYear();
  if (y < 2000 || y > 2100) d.setFullYear(now.getFullYear());
  return d;
}

// ---- students' term balances ----------------------------------------------------------------------

/** The limit that asks the students-with-balances command for every student who still owes. */
export const EVERY_DEBTOR = Number.MAX_SAFE_INTEGER;

/** One row per student whose class has a term fee, from the students-with-balances answer. */
export function studentFeeRows(students: readonly Doc[]): FeeRow[] {
  const rows: FeeRow[] = [];
  for (const s of students) {
    const b = (s.feeBalance && typeof s.feeBalance === 'object' ? s.feeBalance : {}) as Doc;
    const fees = num(b.feesPerTerm);
    if (b.hasClassFees !== true || !(fees > 0)) continue;
    const paid = num(b.paidThisTerm);
    rows.push({
      _id: String(s._id ?? ''),
      name: `${text(s.firstName)} ${text(s.lastName)}`.trim(),
      studentNumber: text(s.studentNumber),
      className: text(b.className) || text(s.className),
      termLabel: text(b.termLabel),
      feesPerTerm: fees,
      paidThisTerm: paid,
      remaining: num(b.remainingBalance),
      percentPaid: Math.min(100, (paid / fees) * 100),
    });
  }
  return rows;
}
