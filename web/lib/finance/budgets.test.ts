import { describe, expect, it } from 'vitest';

import { budgetCsv, budgetData, budgetForm, budgetRow, EMPTY_BUDGET_FORM, filterBudgets, NO_BUDGET_FILTERS, varianceView } from './budgets';
import {
  bulkOutcome,
  emptyExpenseForm,
  expenseCsv,
  expenseData,
  expensePart,
  NO_EXPENSE_FILTERS,
  sortBy,
  toggleAll,
} from './expenses';

describe('budget rows', () => {
  it.each([
    [{ amount: 1000, spent: 1250 }, { remaining: -250, usage: 100, overspent: true }],
    [{ amount: 0, spent: 40 }, { remaining: -40, usage: 0, overspent: true }],
    [{ amount: 400, spent: 100 }, { remaining: 300, usage: 25, overspent: false }],
    [{ amount: 400 }, { remaining: 400, usage: 0, overspent: false }],
  ])('%j', (budget, want) => {
    expect(budgetRow(budget)).toMatchObject(want);
  });

  it.each([
    [12.5, 25, '+12.50%', true, true],
    [-10, -5, '-10.00%', false, false],
    [0, 0, '0.00%', false, false],
  ])('variance %s %% reads %s', (pct, variance, percent, high, up) => {
    expect(varianceView({ variancePercentage: pct, variance })).toMatchObject({ percent, high, up });
  });

  it('filters by text, status (missing is draft), period and category', () => {
    const budgets = [
      { name: 'Field trips', category: 'Travel', period: 'monthly', status: 'approved' },
      { name: 'Laptops', category: 'IT', period: 'yearly' },
    ];
    const names = (f: Partial<typeof NO_BUDGET_FILTERS>) => filterBudgets(budgets, { ...NO_BUDGET_FILTERS, ...f }).map((b) => b.name);
    expect(names({ search: 'TRAV' })).toEqual(['Field trips']);
    expect(names({ status: 'draft' })).toEqual(['Laptops']);
    expect(names({ period: 'monthly', category: 'IT' })).toEqual([]);
  });

  it('sends a positive finite amount, the days at UTC midnight and the organisation only on create', () => {
    const form = { ...EMPTY_BUDGET_FORM, name: 'Trips', category: 'Travel', amount: '1500', startDate: '2026-03-01' };
    expect(budgetData(form, 'org1', true)).toEqual({
      data: expect.objectContaining({ orgId: 'org1', amount: 1500, startDate: '2026-03-01T00:00:00.000Z', endDate: null }),
    });
    expect('orgId' in (budgetData(form, 'org1', false) as { data: object }).data).toBe(false);
    for (const amount of ['', 'abc', '-5', '1e400'])
      expect(budgetData({ ...form, amount }, 'org1', true)).toHaveProperty('error');
    expect(budgetData(form, null, true)).toEqual({ error: 'Please fill in all required fields' });
    expect(budgetForm({ amount: 20, startDate: '2026-03-01T00:00:00.000Z' })).toMatchObject({ amount: '20', startDate: '2026-03-01', name: '' });
  });

  it('quotes every CSV field and keeps formulas out', () => {
    const csv = budgetCsv([{ name: '=cmd', category: 'IT', amount: 100, spent: 25 }]).split('\n');
    expect(csv[0]).toBe('"Name","Category","Period","Status","Budgeted","Spent","Remaining","Usage %","Start Date","End Date"');
    expect(csv[1]).toBe('"\'=cmd","IT","","draft","100","25","75","25.00","",""');
  });
});

describe('expenses', () => {
  const list = [
    { _id: 'a', category: 'Travel', description: 'Bus', amount: 30, date: '2026-03-02T00:00:00.000Z', status: 'approved' },
    { _id: 'b', category: 'Equipment', description: 'Desk', amount: 120, date: '2026-03-05T00:00:00.000Z', status: 'pending' },
    { _id: 'c', category: 'Utilities', description: 'Power, March', amount: 50, date: '2026-03-09T00:00:00.000Z', status: 'rejected' },
  ];
  it('asks for the filters set, each day as its bounds in the machine\'s calendar, and the order', () => {
    expect(expensePart(NO_EXPENSE_FILTERS, 500)).toEqual({ filters: {}, sort: 'date', direction: 'desc', limit: 500 });
    const part = expensePart({ ...sortBy(NO_EXPENSE_FILTERS, 'category'), search: '  desk ', category: 'Equipment', status: 'pending', from: '2026-03-05', to: '2026-03-05' }, 20);
    expect(part).toEqual({
      filters: {
        search: 'desk',
        category: 'Equipment',
        status: 'pending',
        from: new Date(2026, 2, 5).toISOString(),
        to: new Date(new Date(2026, 2, 6).getTime() - 1).toISOString(),
      },
      sort: 'category',
      direction: 'desc',
      limit: 20,
    });
    expect(sortBy(sortBy(NO_EXPENSE_FILTERS, 'category'), 'category').direction).toBe('asc');
  });

  it('says how many of a bulk action went through, with the first error', () => {
    expect(bulkOutcome('approved', [{ success: true }, { success: true }])).toEqual({ text: '2 expenses approved', severity: 'success' });
    expect(bulkOutcome('approved', [{ success: true }, { success: false, error: 'Expense not found' }, { success: true }])).toEqual({
      text: '2 of 3 approved: Expense not found',
      severity: 'error',
    });
    expect(toggleAll(new Set(['a']), ['a', 'b'])).toEqual(new Set(['a', 'b']));
    expect(toggleAll(new Set(['a', 'b']), ['a', 'b'])).toEqual(new Set());
  });

  it('records a new expense as pending and leaves an edited one its status', () => {
    const form = { ...emptyExpenseForm(new Date(2026, 2, 4)), category: 'Travel', amount: '12.5' };
    expect(form.date).toBe('2026-03-04');
    expect(expenseData(form, 'org1', true)).toEqual({
      data: { orgId: 'org1', category: 'Travel', description: '', amount: 12.5, date: '2026-03-04T00:00:00.000Z', status: 'pending' },
    });
    expect((expenseData(form, 'org1', false) as { data: object }).data).not.toHaveProperty('status');
    expect(expenseData({ ...form, isRecurring: true, recurringFrequency: 'monthly' }, 'org1', true)).toMatchObject({
      data: { isRecurring: true, recurringFrequency: 'monthly' },
    });
    expect(expenseData({ ...form, amount: 'Infinity' }, 'org1', true)).toHaveProperty('error');
  });

  it('writes the CSV with the description always quoted', () => {
    const lines = expenseCsv([list[2], { category: 'Other', description: '@x' }]).split('\n');
    expect(lines[0]).toBe('Date,Category,Description,Amount,Status');
    expect(lines[1].endsWith(',Utilities,"Power, March",50,rejected')).toBe(true);
    expect(lines[2]).toBe(',Other,"\'@x",0,');
  });
});
