import { describe, expect, it } from 'vitest';
import shared from '@/data/school-payments.cases.json';
import {
  defaultSchoolTerm,
  feeCollectionSummary,
  isSchoolTransaction,
  monthlySchoolFeeSeries,
  normaliseTransaction,
  parseTransactionDate,
  paymentBucket,
  resolveSchoolTerm,
  schoolFeeTotals,
  signedAmount,
  studentFeeRows,
  transactionInPeriod,
} from './payment-rules';
import type { Doc } from '@/lib/records/common';

const day = (text: string) => {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(y, m - 1, d);
};

describe('the rules shared with the native side', () => {
  it.each(shared.paymentTypes.map((c) => [c.name, c] as const))('payment type: %s', (_name, c) => {
    const tx: Doc = { paymentTypeId: c.typeId, paymentType: c.typeName };
    expect(isSchoolTransaction(tx)).toBe(c.school);
    expect(paymentBucket(tx)).toBe(c.bucket);
  });

  it.each(shared.terms.map((c) => [c.name, c] as const))('term: %s', (_name, c) => {
    expect(transactionInPeriod(c.tx as Doc, 'term', null, day(c.termDate))).toBe(c.inTerm);
  });
});

describe('amounts and buckets', () => {
  it('signs money paid out and buckets by type', () => {
    const refund = { type: 'refund', amount: 50, paymentType: 'Tuition Fees' };
    expect(signedAmount(refund)).toBe(-50);
    expect(signedAmount({ type: 'withdrawal', amount: -20 })).toBe(-20);
    expect(signedAmount({ type: 'sale', amount: -20 })).toBe(20);
    expect(signedAmount({ type: 'sale' })).toBe(0);
    const totals = schoolFeeTotals([refund, { type: 'sale', amount: 30, isSchoolPayment: true, paymentType: 'General Sale' }]);
    expect(totals).toEqual({ total: -20, tuition: -50, transport: 0, uniform: 0, other: 30, transactionCount: 2 });
  });

  it('leaves non-school payments out and converts through the given amount', () => {
    const txs = [
      { type: 'sale', amount: 10, paymentType: 'General Sale' },
      { type: 'sale', amount: 10, paymentTypeId: 'transport', currency: 'ZAR' },
    ];
    const inDollars = (tx: Doc) => (tx.currency === 'ZAR' ? signedAmount(tx) / 20 : signedAmount(tx));
    expect(schoolFeeTotals(txs, null, null, 'all', inDollars)).toMatchObject({ total: 0.5, transport: 0.5, transactionCount: 1 });
  });

  it('builds the last months, other payments in the total only', () => {
    const txs = [
      { type: 'sale', amount: 100, paymentTypeId: 'tuition-fees', createdAt: '2026-01-10T10:00:00' },
      { type: 'sale', amount: 40, isSchoolPayment: true, paymentType: 'General Sale', createdAt: '2026-01-12T10:00:00' },
      { type: 'sale', amount: 25, paymentTypeId: 'uniform-fee', createdAt: '2026-03-02T10:00:00' },
      { type: 'sale', amount: 5, paymentTypeId: 'transport', createdAt: '2025-12-02T10:00:00' },
    ];
    expect(monthlySchoolFeeSeries(txs, 2)).toEqual([
      { month: '2026-01', tuition: 100, transport: 0, uniform: 0, total: 140 },
      { month: '2026-03', tuition: 0, transport: 0, uniform: 25, total: 25 },
    ]);
  });
});

describe('terms', () => {
  it('cuts the year into thirds', () => {
    expect(defaultSchoolTerm(day('2026-04-30'))).toMatchObject({ id: '2026-T1', termKey: 'T1', label: 'Term 1 · Jan–Apr 2026' });
    expect(defaultSchoolTerm(day('2026-05-01'))).toMatchObject({ id: '2026-T2', label: 'Term 2 · May–Aug 2026' });
    const t3 = defaultSchoolTerm(day('2026-12-31'));
    expect(t3.id).toBe('2026-T3');
    expect(t3.end.getHours()).toBe(23);
    expect(t3.end.getMilliseconds()).toBe(999);
  });

  it('follows the calendar, then the term structure', () => {
    const calendar = [
      { _id: 'a', name: 'Term 1 2026', startDate: '2026-01-12', endDate: '2026-04-03' },
      { name: 'Term 2 2026', startDate: '2026-05-04', endDate: '2026-08-07', isCurrent: true },
      { name: 'Broken', startDate: 'soon', endDate: '2026-12-01' },
    ];
    expect(resolveSchoolTerm({ academicCalendar: calendar }, day('2026-04-03')).id).toBe('a');
    expect(resolveSchoolTerm({ academicCalendar: calendar }, day('2026-04-20'))).toMatchObject({ id: 'cal-1', label: 'Term 2 2026' });
    expect(resolveSchoolTerm({ academicCalendar: calendar.slice(0, 1) }, day('2025-11-01')).id).toBe('a');  // the next to start
    expect(resolveSchoolTerm({ academicCalendar: calendar.slice(0, 1) }, day('2026-11-01')).id).toBe('a');  // the latest to end
    expect(resolveSchoolTerm({ termStructure: 'semesters' }, day('2026-07-01'))).toMatchObject({ id: '2026-S2', label: 'Semester 2 · Jul–Dec 2026' });
    expect(resolveSchoolTerm({ termStructure: 'trimesters' }, day('2026-07-01')).id).toBe('2026-T2');
    expect(resolveSchoolTerm(null, day('2026-02-01')).id).toBe('2026-T1');
  });

  it('reads transaction dates within the years 2000 to 2100', () => {
    const now = day('2026-06-15');
    const old = parseTransactionDate('1999-03-04T05:06:07', now);
    expect([old?.getFullYear(), old?.getMonth(), old?.getDate(), old?.getHours()]).toEqual([2026, 2, 4, 5]);
    expect(parseTransactionDate(1_767_225_600, now)?.getTime()).toBe(1_767_225_600_000);  // seconds
    expect(parseTransactionDate(1_767_225_600_000, now)?.getTime()).toBe(1_767_225_600_000);
    expect(parseTransactionDate('', now)).toBeNull();
    expect(parseTransactionDate('not a date', now)).toBeNull();
  });

  it('places transactions in a term by its stamp of the same year, else by date', () => {
    const t1 = [day('2026-01-01'), day('2026-04-30')] as const;
    expect(transactionInPeriod({ schoolTermLabel: 'Term 1 2026', createdAt: '2025-11-02T10:00:00' }, 'term', ...t1)).toBe(true);
    expect(transactionInPeriod({ schoolTermId: '2026-T1', createdAt: '2025-11-02T10:00:00' }, 'term', ...t1)).toBe(true);
    // A label without a year is no stamp: the payment of 2025 stays in 2025.
    expect(transactionInPeriod({ schoolTermLabel: 'Term 1', createdAt: '2025-02-02T10:00:00' }, 'term', ...t1)).toBe(false);
    expect(transactionInPeriod({ createdAt: '2026-03-02T10:00:00' }, 'month', day('2026-03-02'), day('2026-03-02'))).toBe(true);
    expect(transactionInPeriod({ createdAt: '2026-03-03T00:00:00' }, 'month', day('2026-03-02'), day('2026-03-02'))).toBe(false);
    expect(transactionInPeriod({}, 'month', day('2026-03-02'), null)).toBe(true);  // no date counts as inside
    expect(transactionInPeriod({ createdAt: '2020-01-01' }, 'all', day('2026-03-02'), null)).toBe(true);
  });

  it('takes a mirrored record date from completedAt or date', () => {
    expect(normaliseTransaction({ _id: 'a', completedAt: 'x', date: 'y' }).createdAt).toBe('x');
    expect(normaliseTransaction({ _id: 'a', date: 'y' }).createdAt).toBe('y');
    expect(normaliseTransaction({ _id: 'a' }).createdAt).toBeUndefined();
    expect(typeof normaliseTransaction({}).createdAt).toBe('string');
  });
});

describe('fee rows', () => {
  const student = (id: string, balance: Doc | undefined, extra: Doc = {}) => ({ _id: id, firstName: 'Tendai', lastName: 'Moyo', ...extra, feeBalance: balance });

  it('keeps the students whose class has a term fee', () => {
    const rows = studentFeeRows([
      student('a', { hasClassFees: true, feesPerTerm: 400, paidThisTerm: 100, remainingBalance: 300, className: 'Grade 1', termLabel: 'T' }),
      student('b', { hasClassFees: false, feesPerTerm: 0 }),
      student('c', undefined),
      student('d', { hasClassFees: true, feesPerTerm: 300, paidThisTerm: 450, remainingBalance: 0 }, { className: 'Form 1A', lastName: undefined }),
    ]);
    expect(rows).toEqual([
      { _id: 'a', name: 'Tendai Moyo', studentNumber: '', className: 'Grade 1', termLabel: 'T', feesPerTerm: 400, paidThisTerm: 100, remaining: 300, percentPaid: 25 },
      { _id: 'd', name: 'Tendai', studentNumber: '', className: 'Form 1A', termLabel: '', feesPerTerm: 300, paidThisTerm: 450, remaining: 0, percentPaid: 100 },
    ]);
    const summary = feeCollectionSummary(rows);
    expect(summary).toMatchObject({ outstandingCount: 1, totalDue: 300, totalBilled: 700, totalPaid: 550 });
    expect(summary.collectionRate).toBeCloseTo(78.571, 2);
    expect(feeCollectionSummary([]).collectionRate).toBe(0);
  });

  it('lists at most six largest balances', () => {
    const rows = [1, 7, 3, 9, 5, 2, 8].map((r, i) => ({ _id: String(i), name: '', studentNumber: '', className: '', termLabel: '', feesPerTerm: 10, paidThisTerm: 0, remaining: r, percentPaid: 0 }));
    expect(feeCollectionSummary(rows).topOutstanding.map((r) => r.remaining)).toEqual([9, 8, 7, 5, 3, 2]);
  });
});
