// What the staff and leave page computes from the staff list, the leave requests and the
// payroll records: the figures, names, the leave days, the filters and the staff CSV.
import { doc, idText, text, type Doc } from '@/lib/records/common';
import { formatDateFields } from '@/lib/page-utils';
import { memberOf, type Member } from './records';

export const LEAVE_TYPES = ['Annual', 'Sick', 'Personal', 'Maternity', 'Paternity', 'Unpaid'] as const;
export const LEAVE_STATUSES = ['Pending', 'Approved', 'Rejected'] as const;

const n = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** The member's name, else the id itself, else "—". */
export function staffName(members: readonly Member[], id: unknown): string {
  const name = memberOf(members, id)?.name;
  if (typeof name === 'string' && name !== '') return name;
  const raw = idText(id);
  return raw !== '' ? raw : '\u2014';
}

export const recordPaye = (r: Doc): number => n(r.zwPaye) ?? n(doc(r.deductions).paye) ?? n(doc(r.deductions).tax) ?? 0;
/** PAYE of one run in the recent-runs table: `zwPaye`, else the `paye` of `deductions`, else 0. */
export const runPaye = (r: Doc): number => n(r.zwPaye) ?? n(doc(r.deductions).paye) ?? 0;
export const recordNssa = (r: Doc): number => n(r.zwNssaEmployee) ?? n(doc(r.deductions).insurance) ?? 0;
export const recordNetPaid = (r: Doc): number => n(r.net) ?? n(r.netPay) ?? 0;

export function staffFigures(members: readonly Member[], leave: readonly Doc[], records: readonly Doc[]) {
  const grossPayroll = records.reduce((s, r) => s + (n(r.gross) ?? 0), 0);
  const departments = new Set(members.map((m) => text(m.department)).filter((d) => d !== '')).size;
  return {
    employees: members.length,
    departments,
    pendingLeave: leave.filter((l) => l.status === 'Pending').length,
    grossPayroll,
    netPayroll: records.reduce((s, r) => s + recordNetPaid(r), 0),
    payeTotal: records.reduce((s, r) => s + recordPaye(r), 0),
    nssaTotal: records.reduce((s, r) => s + recordNssa(r), 0),
    employerCost: records.reduce((s, r) => s + (n(r.employerCost) ?? (n(r.gross) ?? 0) + (n(r.zwNssaEmployer) ?? 0)), 0),
    payrollRuns: records.length,
    avgGross: members.length > 0 ? grossPayroll / Math.max(records.length, 1) : 0,
  };
}

/** Member counts per role ("Staff" when empty), in order of first appearance. */
export function roleCounts(members: readonly Member[]): { role: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const m of members) {
    const role = text(m.role) || 'Staff';
    counts.set(role, (counts.get(role) ?? 0) + 1);
  }
  return [...counts].map(([role, count]) => ({ role, count }));
}

/** Pending, approved and rejected counts, the zero ones left out. */
export function leavePipeline(leave: readonly Doc[]): { status: string; count: number }[] {
  return LEAVE_STATUSES.map((status) => ({ status, count: leave.filter((l) => l.status === status).length })).filter(
    (s) => s.count > 0,
  );
}

/** Whole days from start to end (cut toward zero) plus one, at least 1. */
export function leaveDays(start: Date, end: Date): number {
  const days = Math.trunc((end.getTime() - start.getTime()) / 86_400_000) + 1;
  return Math.max(1, days);
}

export function filterMembers(members: readonly Member[], query: string): Member[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...members];
  return members.filter((m) => [m.name, m.email, m.role, m.department].some((f) => text(f).toLowerCase().includes(q)));
}

/** The chosen status ("all" for any) and the query on employee, type or reason. */
export function filterLeave(leave: readonly Doc[], members: readonly Member[], status: string, query: string): Doc[] {
  const q = query.trim().toLowerCase();
  return leave.filter((l) => {
    if (status !== 'all' && l.status !== status) return false;
    if (q === '') return true;
    return [staffName(members, l.employeeId), text(l.leaveType), text(l.reason)].some((f) => f.toLowerCase().includes(q));
  });
}

/** What a leave request sends. */
export function leavePayload(form: { employeeId: string; leaveType: string; startDate: Date; endDate: Date; reason: string }, now: Date = new Date()): Doc {
  return {
    employeeId: form.employeeId,
    leaveType: form.leaveType,
    status: 'Pending',
    startDate: form.startDate.toISOString(),
    endDate: form.endDate.toISOString(),
    days: leaveDays(form.startDate, form.endDate),
    reason: form.reason.trim() || 'Leave request',
    submittedDate: now.toISOString(),
  };
}

export function staffCsvLines(members: readonly Member[]): unknown[][] {
  return [
    ['Name', 'Email', 'Role', 'Department'],
    ...members.map((m) => [text(m.name), text(m.email), text(m.role), text(m.department)]),
  ];
}

/** A stored date in the "en-US" short form, "—" when absent. */
export function shortDate(v: unknown): string {
  if (typeof v !== 'string' || v === '') return '\u2014';
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? '\u2014' : formatDateFields(d, { month: 'short', day: 'numeric', year: 'numeric' });
}
