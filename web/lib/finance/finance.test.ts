import { describe, expect, it } from 'vitest';

import { convertForDisplay, currencyStateFrom, formatMoney, INITIAL_CURRENCY_STATE, rateToUsdOf } from './currency';
import { currentMonthBounds, journalChip, modesWithTabs, schoolFigures, syncState, tabsOf } from './frame';
import {
  amountCell,
  canPostAdjustments,
  countedAmount,
  entryMoney,
  incomeStatementView,
  ledgerSettingsForm,
  ledgerSettingsPatch,
  toggleEntry,
} from './ledger';
import {
  EMPTY_PAYMENT_FORM,
  invoiceReference,
  methodSlices,
  NO_PAYMENT_FILTERS,
  originalAmountText,
  payableInvoices,
  paymentAmountView,
  paymentData,
  paymentQuery,
  sourceLabel,
} from './payments';
import {
  emptyInvoiceForm,
  invoiceData,
  isOverdue,
  invoiceStatusSlices,
  recordsFoundText,
  rowReference,
  sendReference,
  type ReceivableRow,
} from './receivables';
import {
  categorySlug,
  countsTowardTermFees,
  defaultFinanceSettings,
  isSchoolFeeType,
  newAccountCategory,
  newPaymentType,
  splitPaymentTypes,
} from './settings';

describe('payment types', () => {
  it.each([
    [{ id: 'x', name: 'School fee' }, true],
    [{ id: 'x', name: 'Schoolfee' }, true],
    [{ id: 'x', name: 'school   FEE' }, true],
    [{ id: 'x', name: 'Enrolment deposit' }, true],
    [{ id: 'x', name: 'Enrollment' }, true],
    [{ id: 'x', name: 'School fees' }, false],
    [{ id: 'x', name: 'Transportation' }, false],
    [{ id: 'uniform-fee', name: 'Anything' }, true],
    [{ id: 'general-sale', name: 'General Sale' }, false],
  ])('%j is a school fee: %s', (type, expected) => {
    expect(isSchoolFeeType(type)).toBe(expected);
  });

  it.each([
    [{ id: 'transport' }, false],
    [{ id: 'x', name: 'Uniform Fee' }, false],
    [{ id: 'tuition-fees' }, true],
    [{ id: 'x', name: 'Enrolment' }, true],
    [{ id: 'general-sale', name: 'General Sale' }, false],
  ])('%j counts toward term fees: %s', (type, expected) => {
    expect(countsTowardTermFees(type)).toBe(expected);
  });

  it('falls back to the built-in types when a side has none enabled', () => {
    const types = defaultFinanceSettings().paymentTypes!.map((t) => ({ ...t, enabled: !['tuition-fees', 'transport', 'uniform-fee'].includes(t.id) }));
    const { school, general } = splitPaymentTypes(types);
    expect(school.map((t) => t.name)).toEqual(['Tuition Fees', 'Transport', 'Uniform Fee']);
    expect(general.map((t) => t.id)).toEqual(['general-sale', 'supplies', 'services', 'misc']);
    expect(splitPaymentTypes([]).general.map((t) => t.name)).toEqual(['General Sale', 'Supplies', 'Services', 'Miscellaneous']);
  });

  it('makes new rows with their ids and slugs', () => {
    const now = 1_700_000_000_000;
    const cat = newAccountCategory('  Mobile  Money ', now, () => 0.5)!;
    expect(cat).toEqual({ id: `cat_${now.toString(36)}_iiiii`, name: 'Mobile  Money', slug: 'mobile_money', enabled: true, method: 'cash' });
    expect(categorySlug('Mobile  Money')).toBe('mobile_money');
    // A new category comes in as its name says until the user says otherwise.
    expect(['Card', 'VISA terminal', 'Cheques', 'Bank transfer', 'Petty cash'].map((n) => newAccountCategory(n)!.method)).toEqual([
      'card', 'card', 'check', 'bank_transfer', 'cash',
    ]);
    expect(newPaymentType('Boarding Fees', now, () => 0)!.id).toBe(`fee_${now.toString(36)}_00000`);
    expect(newAccountCategory('   ')).toBeNull();
  });
});

describe('the currency context', () => {
  const state = { ...INITIAL_CURRENCY_STATE, rates: { USD: 1, EUR: 0.92, ZAR: 18.5, ZERO: 0 } };

  it('converts through the US dollar', () => {
    expect(convertForDisplay(100, 'EUR', 'ZAR', state)).toBeCloseTo(2010.87, 2);
    expect(convertForDisplay(100, 'EUR', 'ZERO', state)).toBe(100);
    expect(convertForDisplay(100, 'eur', 'EUR', state)).toBe(100);
    expect(convertForDisplay(100, 'USD', 'eur', state)).toBe(92);
    expect(convertForDisplay(100, 'XYZ', 'EUR', state)).toBe(100);
    expect(convertForDisplay(100, undefined, undefined, { ...state, defaultCurrency: 'EUR', reportingCurrency: 'USD' })).toBeCloseTo(108.6956, 3);
  });

  it('takes a record by the rate it was taken at before the rate table, as the native figures do', () => {
    // R425.50 taken at 18.5 to the dollar; the table says 20 today.
    const today = { ...state, rates: { ...state.rates, ZAR: 20 } };
    expect(convertForDisplay(425.5, 'ZAR', 'USD', today, 1 / 18.5)).toBeCloseTo(23, 9);
    expect(convertForDisplay(425.5, 'ZAR', 'EUR', today, 1 / 18.5)).toBeCloseTo(23 * 0.92, 9);
    expect(convertForDisplay(425.5, 'ZAR', 'USD', today)).toBeCloseTo(21.275, 9);
    expect(convertForDisplay(100, 'USD', 'EUR', today, 5)).toBe(92);  // a dollar amount has no rate of its own
    expect(convertForDisplay(100, 'ZAR', 'USD', today, 0)).toBe(0);
    expect(rateToUsdOf({ exchangeRateToUsd: 0.05 })).toBe(0.05);
    expect(rateToUsdOf({ exchangeRateToUsd: '0.05' })).toBeUndefined();
  });

  it('formats in the reporting currency, or the catalogue symbol for a code without a sign', () => {
    expect(formatMoney('-12.5')).toBe('-$12.50');
    expect(formatMoney(-12.5, { magnitude: true })).toBe('$12.50');
    expect(formatMoney(-1000, { currency: 'ZAR' })).toBe('-R1,000.00');
    expect(formatMoney(1234.5, { currency: 'EUR' })).toBe('\u20ac1,234.50');
    expect(formatMoney(12, { currency: 'ZWL' })).toBe('ZWL12.00');
    expect(formatMoney(12, { currency: 'ZAR' })).toBe('R12.00');
    expect(formatMoney(Number.POSITIVE_INFINITY)).toBe('$0.00');
    expect(formatMoney('abc', {}, { reportingCurrency: 'GBP', currencies: [] })).toBe('\u00a30.00');
  });

  it('takes what each answer of its load gives', () => {
    const loaded = currencyStateFrom(
      { success: true, data: { defaultCurrency: 'EUR' } },
      { success: true, data: { rates: { USD: 1, EUR: 0.9 } } },
      { success: true, data: [{ code: 'EUR', symbol: '\u20ac', decimals: 2 }, { symbol: 3 }] },
      INITIAL_CURRENCY_STATE,
    );
    expect(loaded.defaultCurrency).toBe('EUR');
    expect(loaded.reportingCurrency).toBe('EUR');
    expect(loaded.rates).toEqual({ USD: 1, EUR: 0.9 });
    expect(loaded.currencies).toEqual([{ code: 'EUR', symbol: '\u20ac', decimals: 2 }, { code: 'USD', symbol: '$', decimals: 2 }]);
    const refused = currencyStateFrom({ success: false, error: 'Access denied' }, { success: false }, null, loaded);
    expect(refused).toEqual({ ...loaded, defaultCurrency: 'USD', reportingCurrency: 'USD' });
  });
});

describe('the finance frame', () => {
  it('shows the rows that have content and the modes that have rows', () => {
    const has = (id: string) => ['ops-payments', 'ops-settings', 'ledger-journal'].includes(id);
    expect(tabsOf('ops', has).map((t) => t.label)).toEqual(['Payments', 'Settings']);
    expect(modesWithTabs(has)).toEqual(['ops', 'ledger']);
  });

  it('compares the two nets within a dollar', () => {
    expect(syncState(1200.4, 1200.9)).toEqual({ inSync: true, difference: expect.closeTo(0.5) });
    expect(syncState(1200, 1201)).toEqual({ inSync: false, difference: 1 });
    expect(journalChip(0)).toBe('Ledger empty');
    expect(journalChip(3)).toBe('3 journals');
  });

  it("heads the school view with this term's school payments by type and what students still owe", () => {
    // The term's totals and the students' figures as the native side answers them.
    const term = { total: 355, tuition: 250, transport: 80, uniform: 25, other: 0, count: 4 };
    const owed = { outstandingCount: 1, totalDue: 900, totalBilled: 2400, totalPaid: 1500, collectionRate: 62.5 };
    expect(schoolFigures(term, owed)).toEqual({ tuition: 250, transport: 80, uniform: 25, total: 355, outstanding: 900, collectionRate: 62.5 });
    expect(schoolFigures(null, null)).toEqual({ tuition: 0, transport: 0, uniform: 0, total: 0, outstanding: 0, collectionRate: 0 });
  });

  it('covers the local month', () => {
    const { startDate, endDate } = currentMonthBounds(new Date(2024, 1, 15, 10));
    expect([startDate.getDate(), startDate.getHours()]).toEqual([1, 0]);
    expect([endDate.getMonth(), endDate.getDate(), endDate.getHours(), endDate.getMinutes()]).toEqual([1, 29, 23, 59]);
  });
});

describe('payments', () => {
  const payments = [
    { _id: 'a', amount: 40, status: 'completed', method: 'bank_transfer' },
    { _id: 'b', amount: 60, status: 'completed', method: 'cash', sourceType: 'cashier' },
    { _id: 'c', amount: 25, status: 'pending', invoiceId: 'INV-00000001', reference: 'CHQ-7' },
    { _id: 'd', amount: 99, status: 'failed', method: 'card' },
  ];

  it('shows beside a mirrored payment what the till took in another currency', () => {
    expect(originalAmountText({ amount: 23, currency: 'USD', originalAmount: 425.5, originalCurrency: 'ZAR' })).toBe('ZAR\u00a0425.50');
    expect(originalAmountText({ amount: 23, currency: 'USD' })).toBeNull();
    expect(originalAmountText({ amount: 23, originalAmount: '425.5', originalCurrency: 'ZAR' })).toBeNull();
  });

  it('shows a payment kept in another currency in the reporting one, what it was kept in beside it', () => {
    const state = { ...INITIAL_CURRENCY_STATE, rates: { USD: 1, ZAR: 20 } };
    const inUsd = (amount: number, from: string, rate?: number) => formatMoney(convertForDisplay(amount, from, 'USD', state, rate));
    const rand = { amount: 925, currency: 'ZAR', exchangeRateToUsd: 1 / 18.5, sourceType: 'cashier' };
    expect(paymentAmountView(rand, 'USD', inUsd)).toEqual({ amount: '$50.00', beside: 'ZAR\u00a0925.00' });
    const taken = { amount: 23, currency: 'USD', originalAmount: 425.5, originalCurrency: 'ZAR' };
    expect(paymentAmountView(taken, 'USD', inUsd)).toEqual({ amount: '$23.00', beside: 'ZAR\u00a0425.50' });
    expect(paymentAmountView({ amount: 40 }, 'USD', inUsd)).toEqual({ amount: '$40.00', beside: null });
  });

  it('draws the methods the command summed, in its order', () => {
    expect(methodSlices([['bank_transfer', 40], ['cash', 60], ['unknown', 0]]).map((s) => s.label)).toEqual([
      'BANK TRANSFER 40%',
      'CASH 60%',
      'UNKNOWN 0%',
    ]);
    expect(methodSlices([['check', 10]]).map((s) => s.label)).toEqual(['CHEQUE 100%']);  // stored "check"
    expect(methodSlices([])).toEqual([]);
  });

  it('asks for the filters that are set, and labels the sources', () => {
    expect(paymentQuery(NO_PAYMENT_FILTERS)).toEqual({ filters: {}, search: '' });
    expect(paymentQuery({ search: ' chq ', status: 'failed', method: 'credit_card' })).toEqual({
      filters: { status: 'failed', method: 'credit_card' },
      search: ' chq ',
    });
    expect(payments.map(sourceLabel)).toEqual(['Manual', 'Cashier', 'Invoice', 'Manual']);
  });

  it('sends a finite amount and names the invoice by its number, else its id', () => {
    const invoices = [{ _id: 'i1', invoiceId: 'INV-1', status: 'sent' }, { _id: 'i2', status: 'draft' }, { _id: 'i3', status: 'paid' }];
    expect(payableInvoices(invoices).map(invoiceReference)).toEqual(['INV-1', 'i2']);
    const form = { ...EMPTY_PAYMENT_FORM, invoice: 'INV-1', amount: '12.50', reference: ' ', notes: 'n' };
    expect(paymentData(form, 'org')).toEqual({
      data: { orgId: 'org', invoiceId: 'INV-1', amount: 12.5, method: 'bank_transfer', status: 'pending', notes: 'n' },
    });
    expect(paymentData({ ...form, amount: '' }, 'org')).toEqual({ error: 'Please fill in all required fields' });
    expect(paymentData(form, null)).toEqual({ error: 'Please fill in all required fields' });
    for (const bad of ['1e400', 'abc', '-5', '0']) expect(paymentData({ ...form, amount: bad }, 'org')).toEqual({ error: 'Please enter a valid amount' });
  });
});

describe('receivables', () => {
  const now = new Date('2026-03-15T12:00:00Z');
  // Rows as the native side builds them.
  const rows: ReceivableRow[] = [
    { source: 'invoice', _id: 'i1', invoiceId: 'INV-000000A1', total: 100, status: 'draft', dueDate: '2026-03-14T00:00:00.000Z' },
    { source: 'invoice', _id: 'i3', invoiceId: 'i3', total: 30, status: 'sent', dueDate: '2026-04-01T00:00:00.000Z' },
    { source: 'invoice', _id: 'i4', total: 30, status: 'paid', dueDate: '2026-01-01T00:00:00.000Z' },
    { source: 'school_fee', _id: 'school-s1', studentNumber: 'ST1', total: 350, remaining: 100, status: 'outstanding', dueDate: '2026-03-15T11:00:00.000Z' },
    { source: 'school_fee', _id: 'school-s2', total: 350, remaining: 0, status: 'paid', dueDate: '2026-03-15T11:00:00.000Z' },
    { source: 'cashier', _id: 'payment-p1', description: 'Blazer', total: 40, remaining: 0, status: 'collected', dueDate: '2026-03-02T00:00:00.000Z' },
    { source: 'pos', _id: 'payment-p2', total: 5, remaining: 0, status: 'collected', dueDate: '2026-03-02T00:00:00.000Z' },
  ];

  it('names each row, and only an unsettled invoice past its day is overdue', () => {
    expect(rows.map(rowReference)).toEqual(['#000000A1', '#i3', '#', 'ST1', '', 'Blazer', 'POS']);
    expect(sendReference(rows[0])).toBe('INV-000000A1');
    expect(sendReference(rows[2])).toBe('i4');
    expect(rows.filter((r) => isOverdue(r, now)).map((r) => r._id)).toEqual(['i1']);  // collected money is never overdue
  });

  it('says how many records were found and of what', () => {
    expect(recordsFoundText(6, 1, 2)).toBe('6 records found \u00b7 1 POS/cashier collection \u00b7 2 school fee balances');
    expect(recordsFoundText(1, 0, 0)).toBe('1 record found');
    expect(invoiceStatusSlices([['draft', 100], ['sent', 300]]).map((s) => s.label)).toEqual(['DRAFT 25%', 'SENT 75%']);
  });

  it('builds the invoice the dialog sends', () => {
    const form = emptyInvoiceForm();
    form.customerName = '  Acme ';
    form.lines = [
      { description: 'Books', quantity: '2.7', unitPrice: '12.5' },
      { description: 'Bad', quantity: 'x', unitPrice: '1e400' },
    ];
    const now30 = Date.UTC(2026, 0, 1);
    expect(invoiceData(form, 'org', now30)).toEqual({
      orgId: 'org',
      customerName: 'Acme',
      lines: [
        { description: 'Books', quantity: 2, unitPrice: 12.5, total: 25 },
        { description: 'Bad', quantity: 0, unitPrice: 0, total: 0 },
      ],
      total: 25,
      status: 'draft',
      dueDate: '2026-01-31T00:00:00.000Z',
    });
    expect(invoiceData({ ...form, dueDate: '2026-05-02' }, 'org').dueDate).toBe('2026-05-02T00:00:00.000Z');
  });
});

describe('ledger views', () => {
  it('shows the first 16 income lines and the net of all', () => {
    const lines = Array.from({ length: 20 }, (_, i) => ({ code: String(4000 + i), amount: 1 }));
    const view = incomeStatementView({ incomeStatement: { lines, netIncome: 20 }, balanceSheet: { assets: 5 } });
    expect(view.lines).toHaveLength(16);
    expect(view).toMatchObject({ netIncome: 20, assets: 5, liabilities: 0, equity: 0 });
  });

  it('opens one journal block at a time and dashes empty amounts', () => {
    expect(toggleEntry(null, 'a')).toBe('a');
    expect(toggleEntry('a', 'b')).toBe('b');
    expect(toggleEntry('b', 'b')).toBeNull();
    expect(amountCell(0, String)).toBe('\u2014');
    expect(amountCell(undefined, String)).toBe('\u2014');
    expect(amountCell(12, String)).toBe('12');
    // An entry kept in rand while the books are reported in dollars shows its own currency.
    expect(amountCell(925, entryMoney({ currency: 'ZAR' }, 'USD'))).toBe('ZAR\u00a0925.00');
    expect(amountCell(925, entryMoney({ currency: 'usd' }, 'USD'))).toBe('$925.00');
    expect(amountCell(925, entryMoney({}, 'USD'))).toBe('$925.00');
  });

  it('posts adjustments only with both counts typed', () => {
    expect(canPostAdjustments('', '')).toBe(false);
    expect(canPostAdjustments('10', '')).toBe(false);
    expect(canPostAdjustments('10', 'abc')).toBe(false);
    expect(canPostAdjustments('10', '1e400')).toBe(false);
    expect(canPostAdjustments('0', '-2.5')).toBe(true);
    expect(countedAmount('')).toBe(0);
  });

  it('reads and writes the ledger settings', () => {
    expect(ledgerSettingsForm({ basis: 'cash', cashOpeningBalance: 12.5 })).toEqual({
      basis: 'cash',
      autoPostFromOps: true,
      cashOpeningBalance: '12.5',
      bankOpeningBalance: '0',
    });
    expect(ledgerSettingsForm({ autoPostFromOps: false }).autoPostFromOps).toBe(false);
    expect(ledgerSettingsPatch({ basis: 'accrual', autoPostFromOps: false, cashOpeningBalance: 'x', bankOpeningBalance: '3' })).toEqual({
      basis: 'accrual',
      autoPostFromOps: false,
      cashOpeningBalance: 0,
      bankOpeningBalance: 3,
    });
  });
});
