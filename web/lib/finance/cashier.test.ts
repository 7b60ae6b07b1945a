import { describe, expect, it } from 'vitest';
import { csvText } from '@/lib/page-utils';
import { receiptLines, buildReceiptDesignConfig } from '@/lib/receipt-design';
import {
  buildCashierReceipt,
  cashierFigures,
  csvRows,
  CSV_HEADERS,
  draftComplete,
  EMPTY_DRAFT,
  filterTransactions,
  greetingName,
  NO_FILTER,
  transactionPayload,
} from './cashier';
import { DEFAULT_ACCOUNT_CATEGORIES, DEFAULT_PAYMENT_TYPES } from './settings';

const same = (amount: number) => amount;
const cash = DEFAULT_ACCOUNT_CATEGORIES[0];
const tuition = DEFAULT_PAYMENT_TYPES[0];
const transport = DEFAULT_PAYMENT_TYPES[1];
const generalSale = DEFAULT_PAYMENT_TYPES[3];

describe('cashier figures', () => {
  it('adds money in and out, nets them and sums by category and payment type, signed', () => {
    const f = cashierFigures(
      [
        { type: 'sale', amount: 100, accountCategory: 'Cash', paymentType: 'General Sale' },
        { type: 'refund', amount: 20, accountCategory: 'Bank' },
      ],
      same,
    );
    expect([f.net, f.moneyIn, f.moneyOut, f.count, f.average]).toEqual([80, 100, 20, 2, 40]);
    expect(f.byCategory).toEqual([
      ['Cash', 100],
      ['Bank', -20],
    ]);
    expect(f.byPaymentType).toEqual([
      ['General Sale', 100],
      ['Other', -20],
    ]);
  });

  it('brings each amount into one currency before adding it', () => {
    const toUsd = (amount: number, currency?: string) => (currency === 'ZAR' ? amount / 20 : amount);
    const f = cashierFigures(
      [
        { type: 'sale', amount: 2000, currency: 'ZAR' },
        { type: 'sale', amount: 5, currency: 'USD' },
        { type: 'withdrawal', amount: 200, currency: 'ZAR' },
      ],
      toUsd,
    );
    expect([f.moneyIn, f.moneyOut, f.net]).toEqual([105, 10, 95]);
  });

  it('lets refunds beyond the sales make the net negative (the card shows 0)', () => {
    const f = cashierFigures([{ type: 'sale', amount: 10 }, { type: 'refund', amount: 30 }], same);
    expect(f.net).toBe(-20);
    expect(f.average).toBe(-10);
  });
});

describe('cashier filters and CSV', () => {
  const txs = [
    { _id: 'a', type: 'sale', createdAt: new Date(2026, 2, 2, 10).toISOString(), description: 'Books' },
    { _id: 'b', type: 'refund', createdAt: new Date(2026, 2, 5, 10).toISOString(), reference: 'R-9' },
    { _id: 'c', type: 'sale' },
  ];
  it.each([
    [{ from: '2026-03-02', to: '2026-03-02' }, ['a', 'c']],
    [{ type: 'refund' }, ['b']],
    [{ search: ' r-9 ' }, ['b']],
    [{ search: 'books', from: '2026-03-03' }, []],
  ])('%j keeps %j', (f, ids) => {
    expect(filterTransactions(txs, { ...NO_FILTER, ...f }).map((t) => t._id)).toEqual(ids);
  });

  it('writes no formula and keeps numbers as numbers', () => {
    const out = csvText(CSV_HEADERS, csvRows([{ type: 'sale', description: '=SUM(A1)', amount: -5, currency: 'ZAR' }]));
    expect(out.split('\n')[1]).toBe('"","sale","","","\'=SUM(A1)","","-5","ZAR"');
  });
});

describe('the new payment', () => {
  const student = { _id: 's1', firstName: 'Tendai', lastName: 'Moyo', studentNumber: 'ST1', className: 'Grade 1' };
  it.each([
    [{ amount: '10' }, generalSale, true],
    [{ amount: '0' }, generalSale, false],
    [{ amount: 'x' }, generalSale, false],
    [{ amount: '10', isSchoolPayment: true }, tuition, false],
    [{ amount: '10', isSchoolPayment: true, studentId: 's1' }, tuition, true],
    [{ amount: '10' }, tuition, false],
  ])('%j of %j is complete: %s', (d, type, complete) => {
    expect(draftComplete({ ...EMPTY_DRAFT, ...d }, cash, type)).toBe(complete);
  });

  it('sends the school keys only for a school payment, the description filled in', () => {
    const data = transactionPayload({
      orgId: 'o1',
      draft: { ...EMPTY_DRAFT, amount: '12.5', isSchoolPayment: true, studentId: 's1' },
      category: cash,
      type: tuition,
      student,
      currency: 'ZAR',
      cashierName: 'Ada',
    });
    expect(Object.keys(data)).toEqual([
      'orgId', 'type', 'amount', 'description', 'reference', 'accountCategoryId', 'accountCategory', 'paymentTypeId',
      'paymentType', 'currency', 'isSchoolPayment', 'studentId', 'studentNumber', 'studentName', 'className', 'cashierName',
    ]);
    expect(data.amount).toBe(12.5);
    expect(data.description).toBe('School fee · Tendai Moyo');
    const plain = transactionPayload({
      orgId: 'o1', draft: { ...EMPTY_DRAFT, amount: '3' }, category: cash, type: generalSale, currency: 'USD', cashierName: 'Ada',
    });
    expect(plain.description).toBe('General Sale · Cash');
    expect(plain).not.toHaveProperty('isSchoolPayment');
  });

  it('greets by first name, then full name, then e-mail', () => {
    expect(greetingName({ firstName: ' Ada ' })).toBe('Ada');
    expect(greetingName({ fullName: 'Grace Hopper' })).toBe('Grace');
    expect(greetingName({ emailAddresses: [{ emailAddress: 'till@school.test' }] })).toBe('till');
    expect(greetingName(null)).toBe('Cashier');
  });
});

describe('the receipt of a transaction', () => {
  const options = { schoolCurrency: 'USD', toSchool: same, now: 0 };
  const fee = (extra: Record<string, unknown>) => ({
    _id: '65a1b2c3d4e5f6071829abcd',
    type: 'sale',
    amount: 150,
    isSchoolPayment: true,
    studentId: 's1',
    studentName: 'Tendai Moyo',
    paymentTypeId: 'tuition-fees',
    paymentType: 'Tuition Fees',
    termFeesTotal: 350,
    schoolTermLabel: 'Term 1 2026',
    ...extra,
  });

  it.each([
    ['a stamp made before the payment counts it', { termFeesPaid: 100, termFeesRemaining: 250 }, [250, 100]],
    ['a stamp that holds it stays', { termFeesPaid: 250, termFeesRemaining: 100 }, [250, 100]],
  ])('%s', (_, stamps, [paid, remaining]) => {
    const r = buildCashierReceipt(fee(stamps), options);
    expect([r.schoolFee?.paidThisTerm, r.schoolFee?.remainingBalance]).toEqual([paid, remaining]);
  });

  it('shows no term block for transport, nor for an old transaction without stamps', () => {
    expect(buildCashierReceipt(fee({ paymentTypeId: 'transport', paymentType: transport.name }), options).schoolFee).toBeUndefined();
    expect(buildCashierReceipt(fee({ termFeesTotal: undefined }), options).schoolFee).toBeUndefined();
  });

  it('numbers, pays and prices the receipt in the transaction’s own currency', () => {
    const r = buildCashierReceipt(
      { _id: '65a1b2c3d4e5f6071829abcd', type: 'deposit', amount: 2400, currency: 'ZAR', paymentMethod: 'bank_transfer', reference: ' ' },
      options,
    );
    expect(r.id).toBe('CASH-1829ABCD');
    expect(r.payment.method).toBe('card');
    const lines = receiptLines(r, buildReceiptDesignConfig({}), () => '');
    expect(lines).toContainEqual({ kind: 'amount', label: 'Total', amount: 'ZAR\u00a02,400.00', bold: true });
    const withRef = buildCashierReceipt({ type: 'deposit', amount: 5, paymentMethod: 'bank_transfer', reference: 'B-1' }, options);
    expect(withRef.payment.cardReference).toBe('B-1');
  });
});
