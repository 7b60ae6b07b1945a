// The reports page's pure logic: the period options, the values read from a report (every
// missing number 0, every missing list empty), the chart's data sets per tab, the trend CSV
// and the export file names.
import { spreadsheetSafe } from '@/lib/page-utils';
import { doc, docs, num, type Doc } from '@/lib/records/common';

export const PERIOD_OPTIONS: readonly { value: string; label: string }[] = [
  { value: 'term', label: 'Current term' },
  { value: '7d', label: 'Last 7 days' },
  { value: '30d', label: 'Last 30 days' },
  { value: '90d', label: 'Last 3 months' },
  { value: '12m', label: 'Last 12 months' },
];

export const REPORT_TABS = ['Overview', 'Fees', 'Attendance', 'Admissions'] as const;

export function periodLabel(range: string): string {
  return PERIOD_OPTIONS.find((o) => o.value === range)?.label ?? range;
}

/**
 * What the trend chart covers: its months, which are whole calendar months and not the period's
 * days (six of them for "Last 30 days"), so the caption names them as the axis shows them.
 */
export function trendLabel(months: number): string {
  return months === 1 ? 'This month' : `Last ${months} months`;
}

/** A value as text: a text as it is, any other value written out, an absent one empty. */
const textOf = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));

export interface TrendPoint {
  label: string;
  fees: number;
  newStudents: number;
  attendanceMarks: number;
}
export interface FeeRow {
  method: string;
  count: number;
  amount: number;
}
export interface AdmissionRow {
  status: string;
  count: number;
}
export interface ReportView {
  summary: Doc;
  fees: number;
  feeRows: FeeRow[];
  admissionRows: AdmissionRow[];
  breakdown: { present: number; absent: number; late: number };
  trend: TrendPoint[];
}

/** The fees of a trend entry or of the summary: `feesCollected`, else `financeRevenue`, else 0. */
export function feesOf(entry: unknown): number {
  const o = doc(entry);
  if (typeof o.feesCollected === 'number' && Number.isFinite(o.feesCollected)) return o.feesCollected;
  return num(o.financeRevenue);
}

export function reportView(report: unknown): ReportView {
  const r = doc(report);
  const summary = doc(r.summary);
  const feeMix = docs(r.feeMix);
  const fees = feeMix.length > 0 ? feeMix : docs(r.paymentMix);
  const breakdown = r.attendanceBreakdown && typeof r.attendanceBreakdown === 'object' ? doc(r.attendanceBreakdown) : null;
  return {
    summary,
    fees: feesOf(summary),
    feeRows: fees.map((f) => ({ method: textOf(f.method), count: num(f.count), amount: num(f.amount) })),
    admissionRows: docs(r.admissionsMix).map((a) => ({ status: textOf(a.status), count: num(a.count) })),
    breakdown: breakdown
      ? { present: num(breakdown.present), absent: num(breakdown.absent), late: num(breakdown.late) }
      : { present: num(summary.attendancePresent), absent: num(summary.attendanceAbsent), late: num(summary.attendanceLate) },
    trend: docs(r.trend).map((t) => ({
      label: textOf(t.label),
      fees: feesOf(t),
      newStudents: num(t.newStudents),
      attendanceMarks: num(t.attendanceMarks),
    })),
  };
}

/** Each word's first letter in capitals, for display: "waitlisted" -> "Waitlisted". */
export const titleCase = (s: string): string => s.replace(/(^|\s)(\p{L})/gu, (_, sep: string, c: string) => sep + c.toUpperCase());

export interface ChartSeries {
  label: string;
  key: 'fees' | 'newStudents' | 'attendanceMarks';
  color: string;
  fill: string;
  axis: 'left' | 'right';
}

/** The chart's data sets of a tab (0 Overview, 1 Fees, 2 Attendance, 3 Admissions). */
export function chartSeries(tab: number): ChartSeries[] {
  switch (tab) {
    case 1:
      return [{ label: 'Fees collected', key: 'fees', color: '#0AA775', fill: 'rgba(10, 167, 117, 0.12)', axis: 'left' }];
    case 2:
      return [{ label: 'Attendance marks', key: 'attendanceMarks', color: '#2196f3', fill: 'rgba(33, 150, 243, 0.1)', axis: 'left' }];
    case 3:
      return [{ label: 'New students', key: 'newStudents', color: '#667eea', fill: 'rgba(102, 126, 234, 0.1)', axis: 'left' }];
    default:
      return [
        { label: 'Fees collected', key: 'fees', color: '#0AA775', fill: 'rgba(10, 167, 117, 0.1)', axis: 'left' },
        { label: 'New students', key: 'newStudents', color: '#667eea', fill: 'rgba(102, 126, 234, 0.08)', axis: 'right' },
      ];
  }
}

/** The left axis shows money on the Overview and Fees tabs, counts on the others. */
export const moneyAxis = (tab: number): boolean => tab === 0 || tab === 1;

/** The trend as CSV text, or null when there is nothing to export. */
export function trendCsv(trend: readonly TrendPoint[]): string | null {
  if (trend.length === 0) return null;
  const whole = (v: number) => String(Math.trunc(v));
  const lines = trend.map((t) => [spreadsheetSafe(t.label), t.fees.toFixed(2), whole(t.newStudents), whole(t.attendanceMarks)].join(','));
  return ['Period,Fees collected,New students,Attendance marks', ...lines].join('\n');
}

export const reportFileName = (range: string, extension: 'csv' | 'pdf'): string => `school-reports-${range}.${extension}`;

/** A4 portrait in millimetres: the image across the full width, its height by its ratio. */
export const A4_MM = { width: 210, height: 297 } as const;
export function pdfImageSize(pixelWidth: number, pixelHeight: number): { width: number; height: number } {
  const width = A4_MM.width;
  return { width, height: pixelWidth > 0 ? (pixelHeight / pixelWidth) * width : 0 };
}
