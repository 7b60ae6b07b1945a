import { describe, expect, it } from 'vitest';
import { csvText } from '@/lib/page-utils';
import { receiptLines, buildReceiptDesignConfig } from '@/lib/receipt-design';
import {
  buildCashierReceipt,
  cashierQuery,
  csvRows,
  CSV_HEADERS,
  draftComplete,
  EMPTY_DRAFT,
  figuresOf,
  greetingName,
  NO_FILTER,
  transactionPayload,
  whenText,
} from './cashier';
import { methodName } from './payments';
import { DEFAULT_ACCOUNT_CATEGORIES, DEFAULT_PAYMENT_TYPES } from './settings';

const same = (amount: number) => amount;
const cash = DEFAULT_ACCOUNT_CATEGORIES[0];
const bank = DEFAULT_ACCOUNT_CATEGORIES[1];
const other = DEFAULT_ACCOUNT_CATEGORIES[2];
const tuition = DEFAULT_PAYMENT_TYPES[0];
const transport = DEFAULT_PAYMENT_TYPES[1];
const generalSale = DEFAULT_PAYMENT_TYPES[3];

describe('what the cash office asks for', () => {
  it('sends the filters that are set, the local days as their first and last instants', () => {
    const q = cashierQuery({ ...NO_FILTER, search: ' r-9 ', type: 'refund', categoryId: 'bank', from: '2026-03-02', to: '2026-03-05' });
    expect(q).toEqual({
      filters: {
        type: 'refund',
        accountCategoryId: 'bank',
        startDate: new Date(2026, 2, 2).toISOString(),
        endDate: new Date(2026, 2, 5, 23, 59, 59, 999).toISOString(),
      },
      search: ' r-9 ',
    });
    expect(cashierQuery({ ...NO_FILTER, from: 'March' })).toEqual({ filters: {}, search: '' });
  });

  it('reads the figures of the answer, nothing where it has none', () => {
    const f = figuresOf({
      rows: [],
      total: 2,
      figures: { currency: 'ZAR', moneyIn: 100, moneyOut: 20, net: 80, count: 2, average: 40, byCategory: [['Cash', 100]], byPaymentType: [] },
    });
    expect([f.currency, f.net, f.byCategory]).toEqual(['ZAR', 80, [['Cash', 100]]]);
    expect(figuresOf(null)).toEqual({ currency: 'USD', moneyIn: 0, moneyOut: 0, net: 0, count: 0, average: 0, byCategory: [], byPaymentType: [] });
  });

  it('writes no formula in the CSV and keeps numbers as numbers', () => {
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
      'orgId', 'type', 'amount', 'description', 'reference', 'accountCategoryId', 'accountCategory', 'paymentMethod', 'paymentTypeId',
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

  it('stores how the money came by its category, and the receipt and its reprint print that method', () => {
    const card = { id: 'cat_1', name: 'Card', slug: 'card', enabled: true, method: 'card' };
    const cheque = { id: 'cat_2', name: 'Cheque', slug: 'cheque', enabled: true };  // saved before categories had a method
    const mobile = { id: 'cat_3', name: 'Mobile Money', slug: 'mobile_money', enabled: true, method: 'bank_transfer' };
    const paid = (category: typeof cash) =>
      transactionPayload({
        orgId: 'o1', draft: { ...EMPTY_DRAFT, type: 'deposit', amount: '40', reference: 'BT-7' }, category, type: generalSale,
        currency: 'USD', cashierName: 'Ada',
      });
    const printed = (category: typeof cash) =>
      receiptLines(buildCashierReceipt(paid(category), { schoolCurrency: 'USD', toSchool: same }), buildReceiptDesignConfig({}), () => '')
        .filter((l) => l.kind === 'text' && l.text.startsWith('Payment: '))
        .map((l) => (l as { text: string }).text);
    expect([cash, bank, other, card, cheque, mobile].map((c) => paid(c).paymentMethod)).toEqual([
      'cash', 'bank_transfer', 'cash', 'card', 'check', 'bank_transfer',
    ]);
    // A bank transfer prints as one, with its reference as the transfer's, never as a card's.
    expect(printed(bank)).toEqual(['Payment: Bank transfer']);
    const bankReceipt = buildCashierReceipt(paid(bank), { schoolCurrency: 'USD', toSchool: same });
    expect(bankReceipt.payment).toEqual({ method: 'bank_transfer', paidAmount: 40, reference: 'BT-7' });
    expect(buildCashierReceipt(paid(card), { schoolCurrency: 'USD', toSchool: same }).payment.cardReference).toBe('BT-7');
    expect([cash, other, card, cheque].map(printed)).toEqual([['Payment: Cash'], ['Payment: Cash'], ['Payment: Card'], ['Payment: Cheque']]);
  });

  it('greets by first name, then full name, then e-mail', () => {
    expect(greetingName({ firstName: ' Ada ' })).toBe('Ada');
    expect(greetingName({ fullName: 'Grace Hopper' })).toBe('Grace');
    expect(greetingName({ emailAddresses: [{ emailAddress: 'till@school.test' }] })).toBe('till');
    expect(greetingName(null)).toBe('Cashier');
  });
});

describe('the register\'s rows and details', () => {
  it('dates a row of this year without the year and one of another year with it', () => {
    const now = new Date(2026, 5, 15);
    expect(whenText(new Date(2026, 2, 4, 9, 5).toISOString(), now)).toBe('Mar 4, 09:05 AM');
    expect(whenText(new Date(2025, 11, 30, 16, 40).toISOString(), now)).toBe('Dec 30, 2025, 04:40 PM');
    expect(whenText('', now)).toBe('\u2014');
  });

  it('names a stored method in words', () => {
    expect(['bank_transfer', 'cash', 'credit_card', 'paynow', 'check'].map(methodName)).toEqual(['Bank transfer', 'Cash', 'Credit card', 'Paynow', 'Cheque']);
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

  it('shows a uniform payment\'s term block as its stamps say: what it paid of the misc invoices', () => {
    const uniform = fee({ paymentTypeId: 'uniform-fee', paymentType: 'Uniform Fee', amount: 100, termFeesPaid: 45, termFeesRemaining: 305 });
    const r = buildCashierReceipt(uniform, options);
    expect([r.schoolFee?.paidThisTerm, r.schoolFee?.remainingBalance]).toEqual([45, 305]);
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
    expect(r.payment.method).toBe('bank_transfer');
    const lines = receiptLines(r, buildReceiptDesignConfig({}), () => '');
    expect(lines).toContainEqual({ kind: 'amount', label: 'Total', amount: 'ZAR\u00a02,400.00', bold: true });
    const card = buildCashierReceipt({ type: 'sale', amount: 5, paymentMethod: 'card', reference: 'C-1' }, options);
    expect(card.payment.cardReference).toBe('C-1');
    const paynow = buildCashierReceipt({ type: 'sale', amount: 5, paymentMethod: 'paynow', reference: '0771' }, options);
    expect(paynow.payment).toMatchObject({ method: 'paynow', paynowNumber: '0771' });
  });
});
