import { describe, expect, it } from 'vitest';
import { CASHIER_REPORT_LIMIT, cashierReport, cashierRows, cashierTableCaption, newestTransactions } from './cashierReport';
import { keepInRange, reportBounds, type ReportRange } from './dashboard';
import type { Doc } from '@/lib/records/common';

const same = (amount: number) => amount;
const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).toISOString();

describe('cashier report sums', () => {
  it.each<[string, Doc, { moneyIn: number; refunds: number; net: number; cashier: [string, number]; type: [string, number]; category: [string, number] }]>([
    ['a sale is money in', { type: 'sale', amount: 50, cashierId: 'u1', paymentType: 'Cash', accountCategory: 'Fees' }, { moneyIn: 50, refunds: 0, net: 50, cashier: ['u1', 50], type: ['Cash', 50], category: ['Fees', 50] }],
    ['a deposit is money in', { type: 'deposit', amount: 30, cashierId: 'u1' }, { moneyIn: 30, refunds: 0, net: 30, cashier: ['u1', 30], type: ['Other', 30], category: ['Other', 30] }],
    ['a refund is money out', { type: 'refund', amount: 20, cashierId: 'u2', paymentType: 'Card' }, { moneyIn: 0, refunds: 20, net: -20, cashier: ['u2', -20], type: ['Card', -20], category: ['Other', -20] }],
    ['a withdrawal is money out', { type: 'withdrawal', amount: 5 }, { moneyIn: 0, refunds: 5, net: -5, cashier: ['unknown', -5], type: ['Other', -5], category: ['Other', -5] }],
    ['another type is counted but neither in nor out', { type: 'adjustment', amount: 7, cashierId: 'u3' }, { moneyIn: 0, refunds: 0, net: 0, cashier: ['u3', 0], type: ['Other', 7], category: ['Other', 7] }],
    ['a missing amount is 0', { type: 'sale', cashierId: 'u1' }, { moneyIn: 0, refunds: 0, net: 0, cashier: ['u1', 0], type: ['Other', 0], category: ['Other', 0] }],
  ])('%s', (_name, tx, want) => {
    const r = cashierReport([tx], same);
    expect([r.moneyIn, r.refunds, r.net, r.count]).toEqual([want.moneyIn, want.refunds, want.net, 1]);
    expect([...r.byCashier.entries()]).toEqual([[want.cashier[0], { count: 1, total: want.cashier[1] }]]);
    expect(r.byPaymentType).toEqual([want.type]);
    expect(r.byCategory).toEqual([want.category]);
  });

  it('sums per cashier and sorts the lists by signed value, largest first', () => {
    const r = cashierReport(
      [
        { type: 'sale', amount: 100, cashierId: 'u1', paymentType: 'Cash', accountCategory: 'Fees' },
        { type: 'refund', amount: 40, cashierId: 'u1', paymentType: 'Card', accountCategory: 'Fees' },
        { type: 'sale', amount: 10, cashierId: 'u2', paymentType: 'Card', accountCategory: 'Shop' },
        { type: 'withdrawal', amount: 25, paymentType: 'Bank' },
      ],
      same,
    );
    expect([r.moneyIn, r.refunds, r.net, r.count, r.byCashier.size]).toEqual([110, 65, 45, 4, 3]);
    expect(Object.fromEntries(r.byCashier)).toEqual({
      u1: { count: 2, total: 60 },
      u2: { count: 1, total: 10 },
      unknown: { count: 1, total: -25 },
    });
    expect(r.byPaymentType).toEqual([
      ['Cash', 100],
      ['Bank', -25],
      ['Card', -30],
    ]);
    expect(r.byCategory).toEqual([
      ['Fees', 60],
      ['Shop', 10],
      ['Other', -25],
    ]);
  });

  it('takes each amount into the reporting currency before it is added', () => {
    const toUsd = (amount: number, currency?: string) => (currency === 'ZWG' ? amount / 25 : amount);
    const r = cashierReport(
      [
        { type: 'sale', amount: 250, currency: 'ZWG', paymentType: 'Cash' },
        { type: 'sale', amount: 10, currency: 'USD', paymentType: 'Cash' },
        { type: 'refund', amount: 50, currency: 'ZWG', paymentType: 'Cash' },
      ],
      toUsd,
    );
    expect([r.moneyIn, r.refunds, r.net]).toEqual([20, 2, 18]);
    expect(r.byPaymentType).toEqual([['Cash', 18]]);
  });
});

describe('cashier report range', () => {
  const now = new Date(2026, 4, 15, 10); // 15 May 2026
  const txs: Doc[] = [
    { _id: 'future', createdAt: at(2026, 7, 1) },
    { _id: 'may', createdAt: at(2026, 5, 2) },
    { _id: 'april', createdAt: at(2026, 4, 30) },
    { _id: 'march', createdAt: at(2026, 3, 31, 23) },
    { _id: 'last-year', createdAt: at(2025, 12, 31, 23) },
    { _id: 'undated' },
  ];
  it.each<[string, ReportRange, string, string, string[]]>([
    ['"all" keeps every transaction', 'all', '', '', ['future', 'may', 'april', 'march', 'last-year', 'undated']],
    ['"month" keeps those on or after the 1st', 'month', '', '', ['future', 'may']],
    ['"quarter" keeps those on or after the quarter\'s first day', 'quarter', '', '', ['future', 'may', 'april']],
    ['"year" keeps those on or after 1 January', 'year', '', '', ['future', 'may', 'april', 'march']],
    ['"custom" keeps those between the days, both whole', 'custom', '2026-03-31', '2026-04-30', ['april', 'march']],
    ['"custom" without both days keeps every transaction', 'custom', '2026-03-31', '', ['future', 'may', 'april', 'march', 'last-year', 'undated']],
  ])('%s', (_name, range, start, end, ids) => {
    const kept = keepInRange(txs, range, reportBounds(range, start, end, now));
    expect(kept.map((t) => t._id)).toEqual(ids);
  });
});

describe('cashier report reading and table', () => {
  it('counts only the newest 2,000 of 2,500 transactions', () => {
    const base = Date.UTC(2026, 0, 1);
    // Stored oldest first: the read must still keep the newest.
    const all: Doc[] = Array.from({ length: 2500 }, (_, i) => ({
      _id: `t${i}`,
      type: 'sale',
      amount: 1,
      createdAt: new Date(base + i * 60_000).toISOString(),
    }));
    const newest = newestTransactions(all);
    expect(newest).toHaveLength(CASHIER_REPORT_LIMIT);
    expect([newest[0]._id, newest[1999]._id]).toEqual(['t2499', 't500']);
    const r = cashierReport(newest, same);
    expect([r.count, r.moneyIn]).toEqual([2000, 2000]);
  });

  it('builds the rows of the first hundred with their fallbacks', () => {
    const created = new Date(2026, 4, 3, 9, 5).toISOString();
    const rows = cashierRows([
      { _id: 'a', type: 'refund', amount: 12.5, currency: 'ZWG', paymentType: 'Card', accountCategory: 'Fees', cashierId: 'user_0123456789abcdef', reference: 'R-1', description: 'ignored', createdAt: created },
      { _id: 'b', type: 'sale', amount: 3, description: 'Pens' },
      { type: 'deposit' },
    ]);
    expect(rows[0]).toEqual({
      key: 'a',
      date: 'May 3, 2026, 09:05 AM',
      type: 'Refund',
      paymentType: 'Card',
      category: 'Fees',
      cashier: '89abcdef',
      reference: 'R-1',
      amount: 12.5,
      currency: 'ZWG',
    });
    expect([rows[1].cashier, rows[1].reference, rows[1].date]).toEqual(['\u2014', 'Pens', '']);
    expect([rows[2].key, rows[2].reference, rows[2].amount, rows[2].type]).toEqual(['2', '\u2014', 0, 'Deposit']);
    const many = Array.from({ length: 150 }, (_, i) => ({ _id: `t${i}`, type: 'sale', amount: 1 }));
    expect(cashierRows(many)).toHaveLength(100);
  });

  it.each<[number, string | null]>([
    [0, 'No cashier transactions in this period'],
    [1, null],
    [100, null],
    [101, 'Showing first 100 of 101 transactions'],
    [2000, 'Showing first 100 of 2000 transactions'],
  ])('the caption for %i kept transactions', (n, caption) => {
    expect(cashierTableCaption(n)).toBe(caption);
  });
});
