import { describe, expect, it } from 'vitest';
import shared from '@/data/school-payments.cases.json';
import {
  defaultSchoolTerm,
  isSchoolTransaction,
  parseTransactionDate,
  paymentBucket,
  paysTermInvoicesOfItsKind,
  resolveSchoolTerm,
  signedAmount,
  studentFeeRows,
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
});

describe('payments of one kind of invoice', () => {
  it.each<[string, Doc, boolean]>([
    ['a uniform pays misc invoices, which count in the term', { paymentTypeId: 'uniform-fee' }, true],
    ['a uniform by name', { paymentTypeId: 'x', paymentType: 'School uniform' }, true],
    ['transport pays transport invoices, which do not', { paymentTypeId: 'transport' }, false],
    ['tuition counts whole instead', { paymentTypeId: 'tuition-fees' }, false],
    ['a sale is no such payment', { paymentTypeId: 'general-sale' }, false],
  ])('%s', (_name, tx, expected) => {
    expect(paysTermInvoicesOfItsKind(tx)).toBe(expected);
  });
});

describe('amounts', () => {
  it('signs money paid out', () => {
    expect(signedAmount({ type: 'refund', amount: 50, paymentType: 'Tuition Fees' })).toBe(-50);
    expect(signedAmount({ type: 'withdrawal', amount: -20 })).toBe(-20);
    expect(signedAmount({ type: 'sale', amount: -20 })).toBe(20);
    expect(signedAmount({ type: 'sale' })).toBe(0);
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
  });
});
