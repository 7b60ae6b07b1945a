import { describe, expect, it } from 'vitest';
import { rfcCsvText } from '@/lib/page-utils';
import {
  cutNote,
  editPayrollForm,
  filterPayroll,
  newPayrollForm,
  filterTab,
  netTrend,
  payrollCsvLines,
  payrollFigures,
  payrollCreateName,
  payrollPayload,
  payrollStoredFigures,
  periodSummary,
  tabCreatePayload,
  tabEmployeeName,
  tabFigures,
} from './records';
import { filterLeave, leaveDays, leavePayload, leavePipeline, staffCsvLines, staffFigures, staffName } from './staff';

const members = [
  { id: 'u1', name: 'Moyo, Rudo', email: 'rudo@x' },
  { id: 'u2', name: '', email: 'tino@x' },
];
const records = [
  { _id: 'a', employeeId: 'u1', payPeriod: '2026-06', gross: 1000, net: 757.35, deductions: { tax: 211.15, insurance: 31.5 } },
  { _id: 'b', employeeId: 'gone', payPeriod: '2026-05', gross: 500, net: 395.1, deductions: { tax: 82.4, insurance: 22.5, other: 1 } },
  { _id: 'c', employeeId: 'u1', gross: 100 },
];

describe('the payroll page', () => {
  it('sums the records', () => {
    expect(payrollFigures(records)).toEqual({ records: 3, employees: 2, gross: 1600, net: 757.35 + 395.1, deductions: 1600 - (757.35 + 395.1) });
  });

  it('summarises periods newest first and charts the latest eight oldest first', () => {
    expect(periodSummary(records).map((p) => [p.period, p.count, p.gross])).toEqual([
      ['Unknown', 1, 100],
      ['2026-06', 1, 1000],
      ['2026-05', 1, 500],
    ]);
    const many = Array.from({ length: 10 }, (_, i) => ({ payPeriod: `2026-${String(i + 1).padStart(2, '0')}`, net: i }));
    expect(netTrend(many).map((p) => p.period)).toEqual(['2026-03', '2026-04', '2026-05', '2026-06', '2026-07', '2026-08', '2026-09', '2026-10']);
  });

  it('filters by period and by name or period', () => {
    expect(filterPayroll(records, members, '2026-06', '').map((r) => r._id)).toEqual(['a']);
    expect(filterPayroll(records, members, '', ' RUDO ').map((r) => r._id)).toEqual(['a', 'c']);
    expect(filterPayroll(records, members, '', '2026-05').map((r) => r._id)).toEqual(['b']);
  });

  it('exports the rows, quoting a name with a comma and naming a departed employee "—"', () => {
    expect(rfcCsvText(payrollCsvLines(records.slice(0, 2), members))).toBe(
      'Employee,Period,Gross,Tax,Insurance,Retirement,Other,Net\n' +
        '"Moyo, Rudo",2026-06,1000,211.15,31.5,0,0,757.35\n' +
        '\u2014,2026-05,500,82.4,22.5,0,1,395.1',
    );
    expect(rfcCsvText(payrollCsvLines([], members))).toBe('Employee,Period,Gross,Tax,Insurance,Retirement,Other,Net');
  });

  it('sends the typed numbers and their difference as net on an edit that keeps the gross', () => {
    const form = { ...editPayrollForm(records[0]), gross: '1000', tax: '50', insurance: 'x' };
    expect(payrollPayload(form, records[0])).toEqual({
      employeeId: 'u1',
      payPeriod: '2026-06',
      gross: 1000,
      deductions: { tax: 50, insurance: 0, retirement: 0, other: 0 },
      net: 950,
    });
  });
});

describe('what the payroll dialog shows before Create', () => {
  const typed = { ...newPayrollForm(), employeeId: 'u1', gross: '1200', tax: '120', insurance: '30', retirement: '54' };
  const statutory = { statutory: true, deductions: { tax: 272.95, insurance: 31.5, retirement: 0, other: 0 }, net: 895.55 };
  const asTyped = { statutory: false, deductions: { tax: 120, insurance: 30, retirement: 54, other: 0 }, net: 996 };

  it.each([
    ['a new record: the statutory figures, whatever was typed', null, statutory],
    ['an edit that changes the gross', { gross: 1000 }, statutory],
    ['an edit of a record without a gross', {}, statutory],
    ['an edit that keeps the gross: the typed figures', { gross: 1200 }, asTyped],
    ['a record of another country', { gross: 1000, payrollCountry: 'ZA' }, asTyped],
    ['the first present of payrollCountry and country decides', { gross: 1000, payrollCountry: 7, country: 'ZA' }, statutory],
  ])('%s', (_, editing, want) => {
    expect(payrollStoredFigures(typed, editing)).toEqual(want);
  });

  it('keeps the typed figures without a gross above 0 and sends what it shows', () => {
    expect(payrollStoredFigures({ ...typed, gross: '0' })).toEqual({ ...asTyped, net: -204 });
    expect(payrollPayload(typed)).toEqual({ employeeId: 'u1', payPeriod: typed.payPeriod, gross: 1200, deductions: statutory.deductions, net: 895.55 });
  });

  it('names the employee of a new record by name, else e-mail', () => {
    expect([payrollCreateName(members, 'u1'), payrollCreateName(members, 'u2'), payrollCreateName(members, 'gone')]).toEqual(['Moyo, Rudo', 'tino@x', undefined]);
  });
});

describe('a list cut by its limit', () => {
  it('says so only when it came back full', () => {
    expect(cutNote(499, 500, 'payroll records')).toBeNull();
    expect(cutNote(500, 500, 'payroll records')).toBe('Showing the newest 500 payroll records; older ones are not listed.');
  });
});

describe('the finance payroll tab', () => {
  it('names employees by name, e-mail, else "Unknown Employee"', () => {
    expect(['u1', 'u2', 'gone'].map((id) => tabEmployeeName(members, id))).toEqual(['Moyo, Rudo', 'tino@x', 'Unknown Employee']);
  });

  it('figures and search over amounts', () => {
    const f = tabFigures(records);
    expect(f.deductions).toBeCloseTo(211.15 + 31.5 + 82.4 + 22.5 + 1, 9);
    expect(f.employees).toBe(2);
    expect(tabFigures([]).deductionsPct).toBe('0');
    expect(filterTab(records, members, '', '757').map((r) => r._id)).toEqual(['a']);
  });

  it('creates with the calculator figures of the gross', () => {
    const data = tabCreatePayload(members[0], '2026-06', 1000);
    expect(data).toMatchObject({ employeeId: 'u1', employeeName: 'Moyo, Rudo', zwPaye: 205, net: 757.35, employerCost: 1031.5 });
    expect(data.deductions).toEqual({ tax: 211.15, insurance: 31.5, paye: 205, aidsLevy: 6.15, nssaEmployee: 31.5, nssaEmployer: 31.5 });
  });
});

describe('the staff and leave page', () => {
  it.each([
    ['5 to 7 January', '2026-01-05T09:00:00Z', '2026-01-07T09:00:00Z', 3],
    ['the same day', '2026-01-05T09:00:00Z', '2026-01-05T17:00:00Z', 1],
    ['an end before the start', '2026-01-07T09:00:00Z', '2026-01-05T09:00:00Z', 1],
  ])('leave days: %s', (_what, start, end, days) => {
    expect(leaveDays(new Date(start), new Date(end))).toBe(days);
  });

  it('sends a pending request with a default reason', () => {
    const now = new Date('2026-01-01T10:00:00.123Z');
    const p = leavePayload({ employeeId: 'u1', leaveType: 'Sick', startDate: new Date('2026-01-05T09:00:00Z'), endDate: new Date('2026-01-06T09:00:00Z'), reason: '  ' }, now);
    expect(p).toEqual({
      employeeId: 'u1',
      leaveType: 'Sick',
      status: 'Pending',
      startDate: '2026-01-05T09:00:00.000Z',
      endDate: '2026-01-06T09:00:00.000Z',
      days: 2,
      reason: 'Leave request',
      submittedDate: '2026-01-01T10:00:00.123Z',
    });
  });

  it('counts the figures, with a fallback for each statutory amount', () => {
    const f = staffFigures(
      [{ id: 'u1', department: 'Maths' }, { id: 'u2', department: '' }, { id: 'u3', department: 'Maths' }],
      [{ status: 'Pending' }, { status: 'On hold' }],
      [
        { gross: 1000, net: 757.35, zwPaye: 205, zwNssaEmployee: 31.5, employerCost: 1031.5 },
        { gross: 500, netPay: 400, deductions: { tax: 20, insurance: 5 }, zwNssaEmployer: 22.5 },
      ],
    );
    expect(f).toMatchObject({ employees: 3, departments: 1, pendingLeave: 1, grossPayroll: 1500, netPayroll: 1157.35, payeTotal: 225, nssaTotal: 36.5, employerCost: 1554, payrollRuns: 2, avgGross: 750 });
    expect(staffFigures([], [], [{ gross: 10 }]).avgGross).toBe(0);
  });

  it('leaves another status out of the pipeline but keeps it in the list', () => {
    const leave = [{ status: 'Pending' }, { status: 'Approved' }, { status: 'On hold' }];
    expect(leavePipeline(leave)).toEqual([{ status: 'Pending', count: 1 }, { status: 'Approved', count: 1 }]);
    expect(filterLeave(leave, [], 'all', '')).toHaveLength(3);
  });

  it('names by member, else the id, and searches leave by that name', () => {
    expect([staffName(members, 'u1'), staffName(members, 'x9'), staffName(members, undefined)]).toEqual(['Moyo, Rudo', 'x9', '\u2014']);
    const leave = [{ employeeId: 'u1', leaveType: 'Annual', status: 'Pending' }, { employeeId: 'u2', leaveType: 'Sick', reason: 'flu', status: 'Approved' }];
    expect(filterLeave(leave, members, 'all', 'rudo')).toHaveLength(1);
    expect(filterLeave(leave, members, 'Approved', 'FLU')).toHaveLength(1);
  });

  it('exports every member, a formula-like text neutralised', () => {
    expect(rfcCsvText(staffCsvLines([{ name: '=cmd', email: 'a@x', role: 'teacher' }]))).toBe('Name,Email,Role,Department\n\'=cmd,a@x,teacher,');
  });
});
