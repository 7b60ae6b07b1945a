// The logs page's rules: audit rows from audit entries, the counters, the
// search and status filter of the three lists, and how times show.
import type { Doc } from '@/lib/api/core';

export interface AuditRow {
  id: string;
  action: string;
  actor: string;
  resource: string;
  createdAt: string;
  details?: string;
}

const present = (v: unknown) => v !== undefined && v !== null;
const firstPresent = (...values: unknown[]) => values.find(present);

export function auditRow(entry: Doc, index: number): AuditRow {
  const row: AuditRow = {
    id: String(firstPresent(entry._id, entry.id) ?? `audit-${index}`),
    action: String(firstPresent(entry.action) ?? 'Activity'),
    actor: String(firstPresent(entry.actorName, entry.actor, entry.userName, entry.userId) ?? 'System'),
    resource: String(firstPresent(entry.resource, entry.collection) ?? '—'),
    createdAt: String(firstPresent(entry.createdAt, entry.timestamp, entry.date) ?? ''),
  };
  if (typeof entry.summary === 'string') row.details = entry.summary;
  else if (typeof entry.message === 'string') row.details = entry.message;
  return row;
}

export const auditRows = (entries: readonly Doc[]) => entries.map(auditRow);

export interface Counters {
  auditEvents: number;
  syncSuccess: number;
  syncFailed: number;
  queuePending: number;
}

export function counters(audit: readonly AuditRow[], logs: readonly Doc[], queue: readonly Doc[]): Counters {
  return {
    auditEvents: audit.length,
    syncSuccess: logs.filter((e) => e.status === 'success').length,
    syncFailed: logs.filter((e) => e.status === 'failed').length,
    queuePending: queue.length,
  };
}

export const STATUS_FILTERS: readonly { value: string; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'success', label: 'Success' },
  { value: 'failed', label: 'Failed' },
  { value: 'skipped', label: 'Skipped' },
];

const needle = (search: string) => search.trim().toLowerCase();
const holds = (n: string, ...values: unknown[]) =>
  values.some((v) => present(v) && String(v).toLowerCase().includes(n));

export function filterAudit(rows: readonly AuditRow[], search: string): AuditRow[] {
  const n = needle(search);
  if (n === '') return [...rows];
  return rows.filter((r) => holds(n, r.action, r.actor, r.resource, r.details));
}

export function filterLogs(entries: readonly Doc[], search: string, status: string): Doc[] {
  const n = needle(search);
  return entries.filter(
    (e) => (status === 'all' || e.status === status) && (n === '' || holds(n, e.operation, e.collection, e.error)),
  );
}

export function filterQueue(items: readonly Doc[], search: string): Doc[] {
  const n = needle(search);
  if (n === '') return [...items];
  return items.filter((i) => holds(n, i.collection, i.operation, i.error));
}

export function statusColor(status: unknown): 'success' | 'error' | 'default' {
  if (status === 'success') return 'success';
  if (status === 'failed') return 'error';
  return 'default';
}

/** "—" without a value; a text that is no date as it is; a date in the locale's form. */
export function timeDisplay(value: unknown, locale?: string): string {
  if (!present(value) || value === '') return '—';
  const text = String(value);
  const t = Date.parse(text);
  return Number.isNaN(t) ? text : new Date(t).toLocaleString(locale);
}
