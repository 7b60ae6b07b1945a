// What the payroll pages compute from the loaded payroll records and staff list: names,
// figures, the by-period summary, the filters and the CSV lines. Pure, so it is tested apart.
import { doc, idText, searchRows, text, type Doc } from '@/lib/records/common';
import { calculateZwDeductions, recordNet } from './zw';

export type Member = { id?: unknown; name?: unknown; email?: unknown; role?: unknown; department?: unknown };

/** A number, or a text that reads as one; anything else reads as 0. */
const amountOf = (v: unknown): number => {
  const n = typeof v === 'number' ? v : Number(v ?? 0);
  return Number.isFinite(n) ? n : 0;
};

export const DEDUCTION_KEYS = ['tax', 'insurance', 'retirement', 'other'] as const;
export type DeductionKey = (typeof DEDUCTION_KEYS)[number];

/** A deduction of a record's `deductions` (0 when absent). */
export const deductionOf = (record: Doc, key: DeductionKey): number => amountOf(doc(record.deductions)[key]);
/** The four deductions of a record, summed. */
export const deductionsSum = (record: Doc): number => DEDUCTION_KEYS.reduce((s, k) => s + deductionOf(record, k), 0);

/** The member the id names, compared as stored and as text. */
export function memberOf(members: readonly Member[], id: unknown): Member | undefined {
  const wanted = idText(id);
  return members.find((m) => m.id === id || idText(m.id) === wanted);
}

// ---- the payroll page ------------------------------------------------------------------------------

/** The employee of a record on the payroll page: the member's name, else "—". */
export function payrollEmployeeName(members: readonly Member[], employeeId: unknown): string {
  const name = memberOf(members, employeeId)?.name;
  return typeof name === 'string' && name !== '' ? name : '\u2014';
}

export function payrollFigures(records: readonly Doc[]) {
  const gross = records.reduce((s, r) => s + amountOf(r.gross), 0);
  const net = records.reduce((s, r) => s + amountOf(r.net), 0);
  const employees = new Set(records.map((r) => idText(r.employeeId))).size;
  return { records: records.length, employees, gross, net, deductions: gross - net };
}

export interface PeriodRow {
  period: string;
  count: number;
  gross: number;
  net: number;
}

/** Records by pay period ("Unknown" when empty), newest period first. */
export function periodSummary(records: readonly Doc[]): PeriodRow[] {
  const rows = new Map<string, PeriodRow>();
  for (const r of records) {
    const period = text(r.payPeriod) || 'Unknown';
    const row = rows.get(period) ?? { period, count: 0, gross: 0, net: 0 };
    row.count += 1;
    row.gross += amountOf(r.gross);
    row.net += amountOf(r.net);
    rows.set(period, row);
  }
  return [...rows.values()].sort((a, b) => (a.period < b.period ? 1 : a.period > b.period ? -1 : 0));
}

/** The eight latest periods, oldest first, for the net-pay chart. */
export const netTrend = (records: readonly Doc[]): PeriodRow[] => periodSummary(records).slice(0, 8).reverse();

/** Every distinct non-empty period, newest first. */
export const periodsOf = (records: readonly Doc[]): string[] =>
  [...new Set(records.map((r) => text(r.payPeriod)).filter((p) => p !== ''))].sort().reverse();

/** The Records tab's rows: the chosen period ('' for all) and the query on name or period. */
/** What the search looks in: the employee's name and the pay period. */
export const payrollSearchFields = (members: readonly Member[]) => (r: Doc) => [payrollEmployeeName(members, r.employeeId), r.payPeriod];

export function filterPayroll(records: readonly Doc[], members: readonly Member[], period: string, query: string): Doc[] {
  return searchRows(
    records.filter((r) => period === '' || text(r.payPeriod) === period),
    query,
    payrollSearchFields(members),
  );
}

export const PAYROLL_CSV_HEADER = ['Employee', 'Period', 'Gross', 'Tax', 'Insurance', 'Retirement', 'Other', 'Net'];

export function payrollCsvLines(records: readonly Doc[], members: readonly Member[]): unknown[][] {
  return [
    PAYROLL_CSV_HEADER,
    ...records.map((r) => [
      payrollEmployeeName(members, r.employeeId),
      text(r.payPeriod),
      amountOf(r.gross),
      ...DEDUCTION_KEYS.map((k) => deductionOf(r, k)),
      amountOf(r.net),
    ]),
  ];
}

export interface PayrollForm {
  employeeId: string;
  payPeriod: string;
  gross: string;
  tax: string;
  insurance: string;
  retirement: string;
  other: string;
}

/** The current UTC month as year-month. */
export const currentUtcMonth = (now: Date = new Date()): string => now.toISOString().slice(0, 7);

export const newPayrollForm = (now: Date = new Date()): PayrollForm => ({
  employeeId: '',
  payPeriod: currentUtcMonth(now),
  gross: '',
  tax: '',
  insurance: '',
  retirement: '',
  other: '',
});

export function editPayrollForm(record: Doc): PayrollForm {
  const d = (k: DeductionKey) => String(deductionOf(record, k));
  return {
    employeeId: idText(record.employeeId),
    payPeriod: text(record.payPeriod),
    gross: String(amountOf(record.gross)),
    tax: d('tax'),
    insurance: d('insurance'),
    retirement: d('retirement'),
    other: d('other'),
  };
}

const field = (v: string): number => {
  const n = Number.parseFloat(v);
  return Number.isFinite(n) ? n : 0;
};

// The service's country test: the first present of `payrollCountry` and `country` decides, and
// only a text other than "ZW" is another country.
function isZimbabwean(record: Doc): boolean {
  const v = record.payrollCountry !== undefined ? record.payrollCountry : record.country;
  return typeof v !== 'string' || v === 'ZW';
}

export interface StoredPayrollFigures {
  /** The statutory figures of the gross replace whatever deductions were typed. */
  statutory: boolean;
  deductions: Record<DeductionKey, number>;
  net: number;
}

/**
 * The deductions and net the service will store for the form: a Zimbabwean gross above 0 gets
 * the statutory figures of the shared calculator, on an edit only when it changes the gross
 * (`editing` is the record being edited); otherwise the typed numbers, net the rest.
 */
export function payrollStoredFigures(form: PayrollForm, editing: Doc | null = null): StoredPayrollFigures {
  const gross = field(form.gross);
  const grossChanged = editing === null || typeof editing.gross !== 'number' || editing.gross !== gross;
  if (gross > 0 && grossChanged && isZimbabwean(editing ?? {})) {
    const d = calculateZwDeductions(gross);
    return { statutory: true, deductions: { tax: d.paye + d.aidsLevy, insurance: d.nssaEmployee, retirement: 0, other: 0 }, net: d.net };
  }
  const deductions = { tax: field(form.tax), insurance: field(form.insurance), retirement: field(form.retirement), other: field(form.other) };
  const net = gross - deductions.tax - deductions.insurance - deductions.retirement - deductions.other;
  return { statutory: false, deductions, net };
}

/** The numbers the payroll page sends: the figures that will be stored (see payrollStoredFigures). */
export function payrollPayload(form: PayrollForm, editing: Doc | null = null) {
  const { deductions, net } = payrollStoredFigures(form, editing);
  return { employeeId: form.employeeId, payPeriod: form.payPeriod, gross: field(form.gross), deductions, net };
}

/** The employee's label a new record carries (its expense is described by it): the member's name, else e-mail. */
export function payrollCreateName(members: readonly Member[], employeeId: unknown): string | undefined {
  const m = memberOf(members, employeeId);
  return text(m?.name) || text(m?.email) || undefined;
}

// ---- the finance payroll tab ----------------------------------------------------------------------

/** The employee of a record on the finance tab: the member's name, else e-mail, else "Unknown Employee". */
export function tabEmployeeName(members: readonly Member[], employeeId: unknown): string {
  const m = memberOf(members, employeeId);
  const name = text(m?.name) || text(m?.email);
  return name || 'Unknown Employee';
}

export function tabFigures(records: readonly Doc[]) {
  const gross = records.reduce((s, r) => s + amountOf(r.gross), 0);
  const deductions = records.reduce((s, r) => s + deductionsSum(r), 0);
  const net = records.reduce((s, r) => s + recordNet(r), 0);
  return {
    gross,
    deductions,
    deductionsPct: gross > 0 ? ((deductions / gross) * 100).toFixed(1) : '0',
    net,
    avgNet: records.length > 0 ? net / records.length : 0,
    employees: new Set(records.map((r) => idText(r.employeeId))).size,
  };
}

/** Gross and net by period ("Unknown" when missing), periods ascending as text. */
export function tabByPeriod(records: readonly Doc[]): PeriodRow[] {
  const rows = new Map<string, PeriodRow>();
  for (const r of records) {
    const period = text(r.payPeriod) || 'Unknown';
    const row = rows.get(period) ?? { period, count: 0, gross: 0, net: 0 };
    row.count += 1;
    row.gross += amountOf(r.gross);
    row.net += amountOf(r.net);
    rows.set(period, row);
  }
  return [...rows.values()].sort((a, b) => (a.period < b.period ? -1 : a.period > b.period ? 1 : 0));
}

/** The query on employee name, period, or gross or net written as numbers. */
/** What the finance tab's search looks in: the employee's name, the period, the gross and the net. */
export const tabSearchFields = (members: readonly Member[]) => (r: Doc) => [
  tabEmployeeName(members, r.employeeId),
  text(r.payPeriod),
  String(amountOf(r.gross)),
  String(recordNet(r)),
];

export function filterTab(records: readonly Doc[], members: readonly Member[], period: string, query: string): Doc[] {
  return searchRows(
    records.filter((r) => period === '' || text(r.payPeriod) === period),
    query,
    tabSearchFields(members),
  );
}

export function tabCsvLines(records: readonly Doc[], members: readonly Member[], now: Date = new Date()): unknown[][] {
  const date = (v: unknown) => (typeof v === 'string' && v !== '' ? new Date(v).toLocaleDateString() : '');
  return [
    ['Payroll Report'],
    [`Generated: ${now.toLocaleDateString()}`],
    [],
    ['Employee', 'Pay Period', 'Gross Pay', 'Tax', 'Insurance', 'Retirement', 'Other Deductions', 'Total Deductions', 'Net Pay', 'Date'],
    ...records.map((r) => [
      tabEmployeeName(members, r.employeeId),
      text(r.payPeriod) || 'N/A',
      amountOf(r.gross),
      ...DEDUCTION_KEYS.map((k) => deductionOf(r, k)),
      deductionsSum(r),
      amountOf(r.net),
      date(r.createdAt),
    ]),
  ];
}

/** What the finance tab sends to create a record: the page's own figures of the gross. */
export function tabCreatePayload(member: Member, payPeriod: string, gross: number): Doc {
  const d = calculateZwDeductions(gross);
  return {
    employeeId: idText(member.id),
    employeeName: text(member.name),
    payPeriod,
    payrollCountry: 'ZW',
    currency: 'USD',
    gross,
    deductions: {
      tax: d.paye + d.aidsLevy,
      insurance: d.nssaEmployee,
      paye: d.paye,
      aidsLevy: d.aidsLevy,
      nssaEmployee: d.nssaEmployee,
      nssaEmployer: d.nssaEmployer,
    },
    zwPaye: d.paye,
    zwAidsLevy: d.aidsLevy,
    zwNssaEmployee: d.nssaEmployee,
    zwNssaEmployer: d.nssaEmployer,
    employerCost: d.employerCost,
    net: d.net,
    netPay: d.net,
  };
}

/** What a page says when a list came back as long as its limit: older ones were left out. */
export const cutNote = (count: number, limit: number, what: string): string | null =>
  count >= limit ? `Showing the newest ${limit} ${what}; older ones are not listed.` : null;
