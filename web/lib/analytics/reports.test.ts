import { describe, expect, it } from 'vitest';
import { spreadsheetSafe } from '@/lib/page-utils';
import { formatCount } from '@/lib/page-utils';
import { chartSeries, moneyAxis, pdfImageSize, periodLabel, reportFileName, reportView, titleCase, trendCsv, trendLabel } from '@/lib/analytics/reports';

describe('the period', () => {
  it.each([
    ['90d', 'Last 3 months'],
    ['term', 'Current term'],
    ['12m', 'Last 12 months'],
    ['weekly', 'weekly'],
  ])('%s is labelled %s', (range, label) => expect(periodLabel(range)).toBe(label));

  // The trend's months as the native side gives them: 6 for 7 and 30 days, 3 for 90 days and the term, 12 for 12 months.
  it.each([
    [6, 'Last 6 months'],
    [3, 'Last 3 months'],
    [12, 'Last 12 months'],
    [1, 'This month'],
  ])('a trend of %i months is captioned %s', (months, label) => expect(trendLabel(months)).toBe(label));

  it('names both exports after the range', () => {
    expect(reportFileName('90d', 'csv')).toBe('school-reports-90d.csv');
    expect(reportFileName('30d', 'pdf')).toBe('school-reports-30d.pdf');
  });
});

describe('reading a report', () => {
  it('takes the payment mix when the fee mix is empty, and the summary when the breakdown is missing', () => {
    const v = reportView({
      summary: { attendancePresent: 4, attendanceAbsent: 1, attendanceLate: 2, financeRevenue: 80 },
      feeMix: [],
      paymentMix: [{ method: 'tuition', count: 2, amount: 80 }],
    });
    expect(v.feeRows).toEqual([{ method: 'tuition', count: 2, amount: 80 }]);
    expect(v.breakdown).toEqual({ present: 4, absent: 1, late: 2 });
    expect(v.fees).toBe(80);
  });

  it('counts every missing number as 0 and every missing list as empty', () => {
    const v = reportView(null);
    expect(v).toEqual({ summary: {}, fees: 0, feeRows: [], admissionRows: [], breakdown: { present: 0, absent: 0, late: 0 }, trend: [] });
    expect(formatCount(v.summary.attendanceRate)).toBe('0');
  });

  it('charts and exports a trend entry without fees by its finance revenue', () => {
    const v = reportView({ trend: [{ label: 'Mar 26', feesCollected: null, financeRevenue: 120.5, newStudents: 3 }] });
    expect(v.trend).toEqual([{ label: 'Mar 26', fees: 120.5, newStudents: 3, attendanceMarks: 0 }]);
    expect(trendCsv(v.trend)).toBe('Period,Fees collected,New students,Attendance marks\nMar 26,120.50,3,0');
  });
});

describe('display texts', () => {
  it.each([
    [1234, '1,234'],
    [87, '87'],
    [2.34567, '2.346'],
    [undefined, '0'],
  ])('count %s shows as %s', (n, shown) => expect(formatCount(n)).toBe(shown));

  it.each([
    ['waitlisted', 'Waitlisted'],
    ['tuition fees', 'Tuition Fees'],
    ['', ''],
  ])('%s is shown as %s', (raw, shown) => expect(titleCase(raw)).toBe(shown));
});

describe('the trend CSV', () => {
  it('is nothing for an empty trend', () => expect(trendCsv([])).toBeNull());

  it('writes two decimals and whole counts, joined without quotes or a final line break', () => {
    expect(
      trendCsv([
        { label: 'Jan 26', fees: 1000, newStudents: 2, attendanceMarks: 40 },
        { label: 'Feb 26', fees: 0.5, newStudents: 0, attendanceMarks: 0 },
      ]),
    ).toBe('Period,Fees collected,New students,Attendance marks\nJan 26,1000.00,2,40\nFeb 26,0.50,0,0');
  });

  it('keeps a label from reading as a formula', () => {
    expect(trendCsv([{ label: '=SUM(A1)', fees: 1, newStudents: 0, attendanceMarks: 0 }])).toContain("\n'=SUM(A1),1.00");
    for (const t of ['=1', '+1', '-1', '@x', '\tx', '\rx']) expect(spreadsheetSafe(t)).toBe("'" + t);
    expect(spreadsheetSafe('Mar 26')).toBe('Mar 26');
  });
});

describe('the chart', () => {
  it('has two data sets on the overview, the second on the right axis, and one on the other tabs', () => {
    expect(chartSeries(0).map((s) => [s.label, s.axis])).toEqual([
      ['Fees collected', 'left'],
      ['New students', 'right'],
    ]);
    expect(chartSeries(1).map((s) => s.fill)).toEqual(['rgba(10, 167, 117, 0.12)']);
    expect(chartSeries(2).map((s) => s.label)).toEqual(['Attendance marks']);
    expect(chartSeries(3).map((s) => s.color)).toEqual(['#667eea']);
    expect([0, 1, 2, 3].map(moneyAxis)).toEqual([true, true, false, false]);
  });

  it('lays the captured image across an A4 page by its ratio', () => {
    expect(pdfImageSize(2000, 1000)).toEqual({ width: 210, height: 105 });
    expect(pdfImageSize(0, 10)).toEqual({ width: 210, height: 0 });
  });
});
