import { describe, expect, it } from 'vitest';

import { changeText, expenseCategorySlices, healthScore, keepInRange, periodBounds, priorBounds, reportBounds, reportCsv, revenueCaption, summaryFigures } from './dashboard';

describe('finance dashboard', () => {
  it.each([
    [{ totalRevenue: 10000, totalExpenses: 6000, accountsReceivable: 2000, overdueInvoices: 1 }, 100, 'excellent'],
    [{ totalRevenue: 0, totalExpenses: 500 }, 80, 'excellent'],
    // A loss of any size scores 100 − 20: the score's rule reads "excellent" at 80 and above.
    [{ totalRevenue: 161705.58, totalExpenses: 1056745.76 }, 80, 'excellent'],
    [{ totalRevenue: 1000, totalExpenses: 2000, accountsReceivable: 10, overdueInvoices: 2 }, 76, 'good'],
    [{ totalRevenue: 100, totalExpenses: 100, accountsReceivable: 1, overdueInvoices: 3 }, 20, 'critical'],
  ])('health of %j is %s, %s', (summary, score, status) => {
    const h = healthScore(summary);
    expect(h.score).toBeCloseTo(score, 6);
    expect(h.status).toBe(status);
  });

  it('has no health without a summary', () => {
    expect(healthScore(null)).toEqual({ score: 0, status: 'unknown', colour: 'default' });
  });

  it.each([
    [250, 0, '+100%'],
    [0, 0, 'No change'],
    [90, 100, '-10.0%'],
    [112.5, 100, '+12.5%'],
  ])('%s against %s is %s', (c, p, want) => {
    expect(changeText(c, p)).toBe(want);
  });

  it('starts the week on Sunday and ends it on Saturday', () => {
    const sunday = new Date(2026, 11, 13, 15, 0);
    const saturday = new Date(2026, 11, 19, 9, 0);
    expect(periodBounds('week', {}, sunday)?.start).toEqual(new Date(2026, 11, 13, 0, 0, 0, 0));
    expect(periodBounds('week', {}, saturday)?.end).toEqual(new Date(2026, 11, 19, 23, 59, 59, 999));
    expect(periodBounds('custom', { start: sunday }, sunday)).toBeNull();
  });

  it('puts the prior period right before the period, as long', () => {
    const b = { start: new Date(2026, 2, 1), end: new Date(2026, 2, 10, 23, 59, 59, 999) };
    const p = priorBounds(b);
    expect(p.end.getTime()).toBe(b.start.getTime() - 1);
    expect(p.end.getTime() - p.start.getTime()).toBe(b.end.getTime() - b.start.getTime());
  });

  it('captions the revenue with its parts above 0', () => {
    const money = (n: number) => `$${n}`;
    expect(revenueCaption(summaryFigures({ invoiceRevenue: 5, posRevenue: 2 }), '+100%', money)).toBe('$5 invoices \u00b7 $2 POS \u00b7 +100% vs prior period');
    expect(revenueCaption(summaryFigures({}), 'No change', money)).toBe('No change vs prior period');
  });
});

describe('financial reports', () => {
  it('keeps records from the start, and for a custom range to its end', () => {
    const now = new Date(2026, 4, 20);
    const q = reportBounds('quarter', '', '', now);
    expect(q?.start).toEqual(new Date(2026, 3, 1));
    expect(q?.end).toEqual(new Date(2026, 5, 30, 23, 59, 59, 999));
    const records = [{ createdAt: new Date(2026, 3, 2).toISOString() }, { date: new Date(2026, 2, 31).toISOString() }, { createdAt: new Date(2026, 6, 1).toISOString() }];
    expect(keepInRange(records, 'quarter', q)).toHaveLength(2);
    expect(keepInRange(records, 'custom', reportBounds('custom', '2026-04-01', '2026-06-30', now))).toHaveLength(1);
    expect(keepInRange(records, 'all', null)).toHaveLength(3);
  });

  it('pies the five largest category sums, each with its share of all', () => {
    const sums: [string, number][] = [['Rent', 100], ['Travel', 300], ['Other', 50], ['Food', 25], ['Fuel', 25], ['Ink', 500]];
    expect(expenseCategorySlices(sums).map((s) => s.label)).toEqual(['Ink 50%', 'Travel 30%', 'Rent 10%', 'Other 5%', 'Food 3%']);
    expect(expenseCategorySlices([['Rent', 0]])).toEqual([{ id: 'Rent', value: 0, label: 'Rent 0%', color: '#4caf50' }]);
  });

  it('writes the CSV with a quoted customer name and refuses an empty period', () => {
    expect(reportCsv('all', { totalRevenue: 0, totalExpenses: 0 }, [], [])).toBeNull();
    const csv = reportCsv(
      'month',
      { totalRevenue: 300, totalExpenses: 100, netIncome: 200, invoiceRevenue: 300 },
      [{ _id: 'i1', createdAt: '2026-03-05T12:00:00.000Z', total: 300, status: 'paid', customerName: 'Ash, Ltd' }],
      [{ _id: 'e1', date: '2026-03-06T12:00:00.000Z', amount: 100, status: 'approved' }],
    )!.split('\n');
    expect(csv.slice(0, 11)).toEqual([
      'Financial Report Summary',
      'Date Range: month',
      '',
      'Metric,Value',
      'Total Revenue,300',
      'Invoice Revenue,300',
      'Cashier Revenue,0',
      'POS Revenue,0',
      'Total Expenses,100',
      'Net Income,200',
      'Profit Margin,66.67%',
    ]);
    expect(csv[14]).toBe('i1,"Mar 5, 2026",300,paid,"Ash, Ltd"');
    expect(csv[18]).toBe('e1,"Mar 6, 2026",100,approved,N/A');
  });
});
