// The audit page's view of an organisation: one activity trail built from the
// audit log, payroll, cashier and expense records, the governance checks over
// it, the payroll filings and the figures. Everything is recomputed from the
// loaded records; nothing is stored.
import { formatUsdAmount, memberDisplayName } from '@/lib/page-utils';
import { idText, type Doc } from '@/lib/records/common';

export type TrailSource = 'audit_log' | 'stock_movement' | 'payroll' | 'expense' | 'cashier';
export type Severity = 'critical' | 'high' | 'medium' | 'low' | 'info';
export type CheckStatus = 'pass' | 'warn' | 'fail' | 'pending';

export const SOURCE_LABELS: Readonly<Record<TrailSource, string>> = {
  audit_log: 'Audit log',
  stock_movement: 'Inventory',
  payroll: 'Payroll',
  expense: 'Expense',
  cashier: 'Cashier',
};
export const SOURCES = Object.keys(SOURCE_LABELS) as TrailSource[];

export const SEVERITY_COLORS: Readonly<Record<Severity, string>> = {
  critical: '#d32f2f',
  high: '#ed6c02',
  medium: '#0288d1',
  low: '#5c6bc0',
  info: '#2e7d32',
};
export const SEVERITIES = Object.keys(SEVERITY_COLORS) as Severity[];

export const CHECK_STATUS_COLORS: Readonly<Record<CheckStatus, string>> = {
  pass: '#2e7d32',
  warn: '#ed6c02',
  fail: '#d32f2f',
  pending: '#757575',
};
const CHECK_SCORES: Readonly<Record<CheckStatus, number>> = { pass: 100, warn: 55, pending: 35, fail: 0 };

export interface TrailEvent {
  id: string;
  source: TrailSource;
  timestamp: Date;
  action: string;
  actor: string;
  resource: string;
  category: string;
  severity: Severity;
  summary: string;
  details?: string;
}

export interface ComplianceCheck {
  id: string;
  title: string;
  domain: 'HR' | 'Operations' | 'Security' | 'Finance' | 'Inventory';
  status: CheckStatus;
  score: number;
  detail: string;
  recommendation?: string;
}

export interface PayrollFiling {
  id: string;
  period: string;
  recordCount: number;
  totalNet: number;
  totalTax: number;
  lastUpdated: Date | null;
}

export interface DayBucket {
  date: string;
  label: string;
  count: number;
}

export interface AuditStats {
  totalEvents: number;
  eventsLast7Days: number;
  criticalCount: number;
  complianceScore: number;
  openIssues: number;
  auditLogCount: number;
  memberCount: number;
}

export interface AuditDashboard {
  events: TrailEvent[];
  compliance: ComplianceCheck[];
  payrollFilings: PayrollFiling[];
  activityByDay: DayBucket[];
  categoryBreakdown: { category: string; count: number }[];
  stats: AuditStats;
}

/** What the page loaded; a skipped or failed source is an empty list. */
export interface AuditSources {
  orgId: string;
  auditLogs: readonly Doc[];
  members: readonly Doc[];
  payroll: readonly Doc[];
  cashier: readonly Doc[];
  /** The newest pending expenses (any others are left out); `pendingCount` counts them all when given. */
  expenses: readonly Doc[];
  pendingCount?: number;
  /** The financial summary's `overdueInvoices`; null without data. */
  overdueInvoices: number | null;
}

const DAY_MS = 86_400_000;

const isAbsent = (v: unknown) => v === undefined || v === null;

/** A date, or a value whose text reads as one; null otherwise. */
export function parseDate(v: unknown): Date | null {
  if (v instanceof Date) return Number.isNaN(v.getTime()) ? null : v;
  if (isAbsent(v)) return null;
  const d = new Date(String(v));
  return Number.isNaN(d.getTime()) ? null : d;
}

const dateOr = (v: unknown, now: Date) => parseDate(v) ?? now;

/** The first value that is a non-empty text. */
function firstText(...values: unknown[]): string | undefined {
  for (const v of values) if (typeof v === 'string' && v !== '') return v;
  return undefined;
}

const textOr = (v: unknown, fallback: string) => (isAbsent(v) ? fallback : String(v));
const numberOr = (...values: unknown[]) => {
  for (const v of values) {
    if (isAbsent(v)) continue;
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
};

export function categoryOf(resource: string): string {
  const r = resource.toLowerCase();
  const has = (...words: string[]) => words.some((w) => r.includes(w));
  if (has('cashier')) return 'Cashier';
  if (has('payroll', 'salary')) return 'HR & Payroll';
  if (has('user', 'member', 'employee')) return 'Access control';
  if (has('invoice', 'payment', 'expense', 'budget')) return 'Finance';
  if (has('inventory', 'stock', 'product')) return 'Inventory';
  if (has('security')) return 'Security';
  return 'Operations';
}

export function severityOf(action: string): Severity {
  const a = action.toLowerCase();
  const has = (...words: string[]) => words.some((w) => a.includes(w));
  if (has('delete', 'remove', 'revoke')) return 'critical';
  if (has('security', 'permission', 'role')) return 'high';
  if (has('update', 'change', 'modify', 'adjust')) return 'medium';
  if (has('create', 'add', 'import')) return 'low';
  return 'info';
}

/** The display name of an actor id among the members. */
export function actorName(id: unknown, members: readonly Doc[]): string {
  const key = idText(id);
  if (key === '') return 'System';
  const member = members.find((m) => idText(isAbsent(m._id) ? m.id : m._id) === key);
  return member ? memberDisplayName(member) : 'Unknown user';
}

function logSummary(entry: Doc, action: string, resource: string): string {
  if (isAbsent(entry.before) && isAbsent(entry.after)) return `${action} on ${resource}`;
  const json = (v: unknown) => (isAbsent(v) ? '—' : JSON.stringify(v));
  const before = json(entry.before);
  const after = json(entry.after);
  if (before.length > 80 || after.length > 80) return `${action} on ${resource} (field changes recorded)`;
  return `${resource}: ${before} → ${after}`;
}

function logEvent(entry: Doc, members: readonly Doc[], now: Date): TrailEvent {
  const action = textOr(entry.action, 'Activity');
  const resource = textOr(entry.resource, 'resource');
  const details = [entry.ipAddress, entry.userAgent].filter((v) => !isAbsent(v)).map(String);
  const event: TrailEvent = {
    id: `log-${idText(entry._id)}`,
    source: 'audit_log',
    timestamp: dateOr(entry.timestamp, now),
    action,
    actor: actorName(entry.actorId, members),
    resource,
    category: categoryOf(resource),
    severity: severityOf(action),
    summary: logSummary(entry, action, resource),
  };
  if (details.length > 0) event.details = details.join(' · ');
  return event;
}

function payrollEvent(record: Doc, members: readonly Doc[], now: Date): TrailEvent {
  const period = firstText(record.payPeriod) ?? 'Pay period';
  const actor = firstText(idText(record.employeeId)) ? record.employeeId : record.processedBy;
  return {
    id: `payroll-${idText(record._id)}`,
    source: 'payroll',
    timestamp: dateOr(isAbsent(record.createdAt) ? record.updatedAt : record.createdAt, now),
    action: 'Payroll processed',
    actor: actorName(actor, members),
    resource: period,
    category: 'HR & Payroll',
    severity: 'info',
    summary: `Net pay ${formatUsdAmount(numberOr(record.net, record.gross))} for ${period}`,
  };
}

function cashierEvent(tx: Doc, members: readonly Doc[], now: Date): TrailEvent {
  const type = firstText(tx.type) ?? 'sale';
  const outflow = type === 'refund' || type === 'withdrawal';
  const cashierName = typeof tx.cashierName === 'string' ? tx.cashierName.trim() : '';
  return {
    id: `cashier-${idText(tx._id)}`,
    source: 'cashier',
    timestamp: dateOr(tx.createdAt, now),
    action: `Cashier ${type}`,
    actor: cashierName !== '' ? cashierName : actorName(tx.cashierId, members),
    resource: firstText(tx.description, tx.paymentType) ?? 'Cashier payment',
    category: 'Cashier',
    severity: outflow ? 'medium' : 'low',
    summary: `${outflow ? '-' : '+'}${formatUsdAmount(numberOr(tx.amount), { magnitude: true })} — ${firstText(tx.paymentType) ?? type}`,
  };
}

function expenseEvent(expense: Doc, members: readonly Doc[], now: Date): TrailEvent {
  const actor = firstText(idText(expense.submittedBy)) ? expense.submittedBy : expense.userId;
  return {
    id: `expense-${idText(expense._id)}`,
    source: 'expense',
    timestamp: dateOr(isAbsent(expense.createdAt) ? expense.date : expense.createdAt, now),
    action: 'Expense awaiting approval',
    actor: actorName(actor, members),
    resource: firstText(expense.category, expense.description) ?? 'Expense',
    category: 'Finance',
    severity: 'medium',
    summary: `${formatUsdAmount(numberOr(expense.amount))} pending review`,
  };
}

const isPendingExpense = (e: Doc) => typeof e.status === 'string' && e.status.toLowerCase() === 'pending';

function check(
  id: string,
  title: string,
  domain: ComplianceCheck['domain'],
  status: CheckStatus,
  detail: string,
  recommendation?: string,
): ComplianceCheck {
  const c: ComplianceCheck = { id, title, domain, status, score: CHECK_SCORES[status], detail };
  if (recommendation !== undefined) c.recommendation = recommendation;
  return c;
}

interface Counts {
  hasOrg: boolean;
  payrollCount: number;
  recentAuditLogs: number;
  eventsLast7Days: number;
  auditLogCount: number;
  movementCount: number;
  memberCount: number;
  pendingExpenses: number;
  overdueInvoices: number;
}

function complianceChecks(n: Counts): ComplianceCheck[] {
  const trailPass = n.recentAuditLogs >= 5 || n.eventsLast7Days >= 8;
  return [
    check(
      'payroll',
      'Payroll filings',
      'HR',
      n.payrollCount > 0 ? 'pass' : n.hasOrg ? 'warn' : 'pending',
      n.payrollCount > 0 ? `${n.payrollCount} payroll record(s) on file.` : 'No payroll records found for this organization.',
      n.payrollCount === 0 ? 'Process payroll in Finance → Payroll to establish a filing trail.' : undefined,
    ),
    check(
      'trail',
      'Activity trail coverage',
      'Operations',
      trailPass ? 'pass' : n.auditLogCount > 0 || n.movementCount > 0 ? 'warn' : 'pending',
      `${n.auditLogCount} audit log(s), ${n.movementCount} inventory movement(s) in the last 30 days.`,
      trailPass ? undefined : 'Enable audit logging on sensitive actions and keep inventory movements documented.',
    ),
    check(
      'access',
      'User roster review',
      'Security',
      n.memberCount > 0 ? 'pass' : 'fail',
      n.memberCount > 0
        ? `${n.memberCount} active member(s) registered.`
        : 'No members found — access controls cannot be validated.',
      n.memberCount === 0 ? 'Invite team members via Admin → Users.' : undefined,
    ),
    check(
      'expenses',
      'Expense approvals',
      'Finance',
      n.pendingExpenses === 0 ? 'pass' : n.pendingExpenses <= 3 ? 'warn' : 'fail',
      n.pendingExpenses === 0 ? 'No expenses awaiting approval.' : `${n.pendingExpenses} expense(s) pending approval.`,
      n.pendingExpenses > 0 ? 'Review pending items in Finance → Expenses.' : undefined,
    ),
    check(
      'receivables',
      'Overdue receivables',
      'Finance',
      n.overdueInvoices === 0 ? 'pass' : n.overdueInvoices <= 2 ? 'warn' : 'fail',
      n.overdueInvoices === 0
        ? 'No overdue invoices reported this period.'
        : `${n.overdueInvoices} overdue invoice(s) on the books.`,
      n.overdueInvoices > 0 ? 'Follow up in Finance → Receivables.' : undefined,
    ),
    check(
      'inventory',
      'Inventory movement log',
      'Inventory',
      n.movementCount > 0 ? 'pass' : 'warn',
      n.movementCount > 0
        ? `${n.movementCount} stock movement(s) recorded in the last 30 days.`
        : 'No recent stock movements — inventory changes may be untracked.',
      n.movementCount === 0 ? 'Record stock in/out in Inventory → Movements.' : undefined,
    ),
  ];
}

function payrollFilings(records: readonly Doc[]): PayrollFiling[] {
  const groups = new Map<string, PayrollFiling>();
  for (const r of records) {
    const period = firstText(r.payPeriod) ?? 'Unknown';
    let g = groups.get(period);
    if (!g) {
      g = { id: period, period, recordCount: 0, totalNet: 0, totalTax: 0, lastUpdated: null };
      groups.set(period, g);
    }
    g.recordCount += 1;
    g.totalNet += numberOr(r.net, r.gross);
    const deductions = r.deductions && typeof r.deductions === 'object' ? (r.deductions as Doc) : {};
    g.totalTax += numberOr(deductions.tax);
    const updated = parseDate(isAbsent(r.updatedAt) ? r.createdAt : r.updatedAt);
    if (updated && (!g.lastUpdated || updated > g.lastUpdated)) g.lastUpdated = updated;
  }
  return [...groups.values()].sort((a, b) => {
    if (!a.lastUpdated || !b.lastUpdated) return (a.lastUpdated ? 0 : 1) - (b.lastUpdated ? 0 : 1);
    return b.lastUpdated.getTime() - a.lastUpdated.getTime();
  });
}

function activityByDay(events: readonly TrailEvent[], now: Date): DayBucket[] {
  const localStart = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 13).getTime();
  const todayUtc = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
  const buckets: DayBucket[] = [];
  for (let i = 13; i >= 0; i--) {
    const day = new Date(todayUtc - i * DAY_MS);
    buckets.push({
      date: day.toISOString().slice(0, 10),
      label: day.toLocaleDateString('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' }),
      count: 0,
    });
  }
  const byDate = new Map(buckets.map((b) => [b.date, b]));
  for (const e of events) {
    if (e.timestamp.getTime() < localStart) continue;
    const b = byDate.get(e.timestamp.toISOString().slice(0, 10));
    if (b) b.count += 1;
  }
  return buckets;
}

function categoryBreakdown(events: readonly TrailEvent[]): { category: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const e of events) counts.set(e.category, (counts.get(e.category) ?? 0) + 1);
  return [...counts].map(([category, count]) => ({ category, count })).sort((a, b) => b.count - a.count);
}

export function buildAuditDashboard(src: AuditSources, now: Date = new Date()): AuditDashboard {
  const { members } = src;
  const pending = src.expenses.filter(isPendingExpense);
  const events = [
    ...src.auditLogs.map((e) => logEvent(e, members, now)),
    ...src.payroll.slice(0, 40).map((r) => payrollEvent(r, members, now)),
    ...src.cashier.slice(0, 80).map((t) => cashierEvent(t, members, now)),
    ...pending.slice(0, 15).map((e) => expenseEvent(e, members, now)),
  ].sort((a, b) => b.timestamp.getTime() - a.timestamp.getTime());

  const sevenDaysAgo = now.getTime() - 7 * DAY_MS;
  const thirtyDaysAgo = now.getTime() - 30 * DAY_MS;
  const counts: Counts = {
    hasOrg: src.orgId !== '',
    payrollCount: src.payroll.length,
    recentAuditLogs: src.auditLogs.filter((e) => {
      const t = parseDate(e.timestamp);
      return t !== null && t.getTime() >= thirtyDaysAgo;
    }).length,
    eventsLast7Days: events.filter((e) => e.timestamp.getTime() >= sevenDaysAgo).length,
    auditLogCount: src.auditLogs.length,
    movementCount: 0,
    memberCount: members.length,
    pendingExpenses: src.pendingCount ?? pending.length,
    overdueInvoices: src.overdueInvoices ?? 0,
  };
  const compliance = complianceChecks(counts);
  const score = Math.round(compliance.reduce((sum, c) => sum + c.score, 0) / compliance.length);
  return {
    events,
    compliance,
    payrollFilings: payrollFilings(src.payroll),
    activityByDay: activityByDay(events, now),
    categoryBreakdown: categoryBreakdown(events),
    stats: {
      totalEvents: events.length,
      eventsLast7Days: counts.eventsLast7Days,
      criticalCount: events.filter((e) => e.severity === 'critical' || e.severity === 'high').length,
      complianceScore: score,
      openIssues: compliance.filter((c) => c.status === 'warn' || c.status === 'fail').length,
      auditLogCount: counts.auditLogCount,
      memberCount: counts.memberCount,
    },
  };
}

export interface TrailFilter {
  query: string;
  severity: Severity | 'all';
  source: TrailSource | 'all';
}

export function filterEvents(events: readonly TrailEvent[], f: TrailFilter): TrailEvent[] {
  const q = f.query.trim().toLowerCase();
  return events.filter((e) => {
    if (f.severity !== 'all' && e.severity !== f.severity) return false;
    if (f.source !== 'all' && e.source !== f.source) return false;
    if (q === '') return true;
    return [e.action, e.actor, e.summary, e.category].some((t) => t.toLowerCase().includes(q));
  });
}

export const TRAIL_CSV_HEADERS = ['Timestamp', 'Source', 'Action', 'Actor', 'Category', 'Severity', 'Summary'];

export function trailCsvRows(events: readonly TrailEvent[]): string[][] {
  return events.map((e) => [e.timestamp.toISOString(), e.source, e.action, e.actor, e.category, e.severity, e.summary]);
}

export function trailCsvFilename(now: Date = new Date()): string {
  return `audit-trail-${now.toISOString().slice(0, 10)}.csv`;
}
