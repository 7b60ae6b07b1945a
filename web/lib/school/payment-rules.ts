// School payment rules of the fee views: which cashier transactions are school
// fees and of which kind, their signed amounts, the academic term of a date,
// periods, totals, month series, and students' term balances as fee rows. The
// payment-type table is web/data/school-payments.json, which the native side
// reads too; so do the shared cases that both sides are tested against.
import rules from '@/data/school-payments.json';
import { num, text, type Doc } from '@/lib/records/common';

export type FeeBucket = 'tuition' | 'transport' | 'uniform' | 'other';
export type Period = 'all' | 'term' | 'month' | string;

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

export interface SchoolFeeTotals {
  total: number;
  tuition: number;
  transport: number;
  uniform: number;
  other: number;
  transactionCount: number;
}

export interface MonthTotals {
  month: string;
  tuition: number;
  transport: number;
  uniform: number;
  total: number;
}

export interface CollectionSummary {
  outstandingCount: number;
  totalDue: number;
  totalBilled: number;
  totalPaid: number;
  collectionRate: number;
  topOutstanding: FeeRow[];
}

const lower = (v: unknown): string => text(v).toLowerCase();

interface Bucket {
  bucket: string;
  typeIds: readonly string[];
  nameParts: readonly string[];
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

// The years a term's text names: in a label every run of exactly four digits from
// 1900 to 2199; in an id only a leading "YYYY-", since calendar ids are hexadecimal.
function labelYears(s: string): number[] {
  return (s.match(/\d+/g) ?? []).filter((run) => run.length === 4).map(Number).filter((y) => y >= 1900 && y <= 2199);
}
function idYears(s: string): number[] {
  const m = /^(\d{4})-/.exec(s);
  return m ? [Number(m[1])] : [];
}

type TermNaming = 'names' | 'other-year' | 'silent';

// Whether a transaction's term stamp names the term t. A stamp naming another year
// never does (Term 1 of last year is not this year's Term 1); a label without a
// year ("Term 3 fees") is of the year it was paid in, or of any year without a date.
function termNaming(tx: Doc, t: ClientTerm): TermNaming {
  const years = [t.start.getFullYear(), t.end.getFullYear()];
  const ofTerm = (ys: number[]) => ys.some((y) => years.includes(y));
  const id = text(tx.schoolTermId);
  const label = text(tx.schoolTermLabel);
  const named = [...idYears(id), ...labelYears(label)];
  if (named.length > 0 && !ofTerm(named)) return 'other-year';
  if (id !== '' && (id === t.id || (ofTerm(idYears(id)) && id.endsWith(`-${t.termKey}`)))) return 'names';
  const l = label.toLowerCase();
  const paid = parseTransactionDate(tx.createdAt);
  const labelled = labelYears(label).length > 0 ? labelYears(label) : paid ? [paid.getFullYear()] : years;
  if (ofTerm(labelled) && (l.includes(t.termKey.toLowerCase()) || l.includes(`term ${t.termKey.slice(1)}`))) return 'names';
  return 'silent';
}

function inDays(date: Date | null, start?: Date | null, end?: Date | null): boolean {
  if (!date) return true;
  const from = start ? new Date(start.getFullYear(), start.getMonth(), start.getDate()) : null;
  const to = end ? endOfDay(end) : null;
  return (!from || date.getTime() >= from.getTime()) && (!to || date.getTime() <= to.getTime());
}

/** Whether a transaction falls in the period: a term, or the days from start to end. */
export function transactionInPeriod(tx: Doc, period: Period, start?: Date | null, end?: Date | null, now: Date = new Date()): boolean {
  if (period === 'all' || (!start && !end)) return true;
  const date = parseTransactionDate(tx.createdAt, now);
  if (period === 'term') {
    const t = defaultSchoolTerm(end ?? now);
    const naming = termNaming(tx, t);
    if (naming !== 'silent') return naming === 'names';
    return inDays(date, t.start, t.end);
  }
  return inDays(date, start, end);
}

/** The record with its `createdAt` taken from `completedAt` or `date` when it has none. */
export function normaliseTransaction(tx: Doc): Doc {
  const when = tx.createdAt ?? tx.completedAt ?? tx.date;
  if (when !== undefined && when !== null) return { ...tx, createdAt: when };
  if (tx._id === undefined) return { ...tx, createdAt: new Date().toISOString() };
  return { ...tx };
}

// ---- totals ---------------------------------------------------------------------------------------

/**
 * The school fee totals of a period. `amountOf` gives a transaction's signed
 * amount in the currency shown; transactions in several currencies must be
 * converted by it before they are added.
 */
export function schoolFeeTotals(
  txs: readonly Doc[],
  start?: Date | null,
  end?: Date | null,
  period?: Period,
  amountOf: (tx: Doc) => number = signedAmount,
): SchoolFeeTotals {
  const p = period ?? (start || end ? 'month' : 'all');
  const totals: SchoolFeeTotals = { total: 0, tuition: 0, transport: 0, uniform: 0, other: 0, transactionCount: 0 };
  for (const raw of txs) {
    const tx = normaliseTransaction(raw);
    if (!isSchoolTransaction(tx) || !transactionInPeriod(tx, p, start, end)) continue;
    const amount = amountOf(tx);
    totals.total += amount;
    totals[paymentBucket(tx)] += amount;
    totals.transactionCount += 1;
  }
  return totals;
}

const monthKey = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;

/** The last `n` months of school fees, by bucket ("other" counts in the total only). */
export function monthlySchoolFeeSeries(txs: readonly Doc[], n = 6, amountOf: (tx: Doc) => number = signedAmount): MonthTotals[] {
  const months = new Map<string, MonthTotals>();
  for (const raw of txs) {
    const tx = normaliseTransaction(raw);
    if (!isSchoolTransaction(tx)) continue;
    const key = monthKey(parseTransactionDate(tx.createdAt) ?? new Date());
    const row = months.get(key) ?? { month: key, tuition: 0, transport: 0, uniform: 0, total: 0 };
    const amount = amountOf(tx);
    row.total += amount;
    const bucket = paymentBucket(tx);
    if (bucket !== 'other') row[bucket] += amount;
    months.set(key, row);
  }
  return [...months.keys()].sort().slice(-n).map((k) => months.get(k) as MonthTotals);
}

// ---- students' term balances ----------------------------------------------------------------------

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

/** What is owed and collected over the rows, with the six largest balances. */
export function feeCollectionSummary(rows: readonly FeeRow[]): CollectionSummary {
  const outstanding = rows.filter((r) => r.remaining > 0);
  const totalBilled = rows.reduce((sum, r) => sum + r.feesPerTerm, 0);
  const totalPaid = rows.reduce((sum, r) => sum + r.paidThisTerm, 0);
  return {
    outstandingCount: outstanding.length,
    totalDue: outstanding.reduce((sum, r) => sum + r.remaining, 0),
    totalBilled,
    totalPaid,
    collectionRate: totalBilled > 0 ? (totalPaid / totalBilled) * 100 : 0,
    topOutstanding: [...outstanding].sort((a, b) => b.remaining - a.remaining).slice(0, 6),
  };
}
