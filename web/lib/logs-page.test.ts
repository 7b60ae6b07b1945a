import { describe, expect, it } from 'vitest';
import { auditRow, counters, filterAudit, filterLogs, filterQueue, statusColor, timeDisplay } from './logs-page';

describe('audit rows', () => {
  it.each([
    [{ _id: 'a1', action: 'update', actorName: 'Ada', resource: 'invoices', createdAt: 't', summary: 'changed' },
     { id: 'a1', action: 'update', actor: 'Ada', resource: 'invoices', createdAt: 't', details: 'changed' }],
    [{ id: 7, userId: 'u9', collection: 'payments', timestamp: '2026-01-01', message: 'paid' },
     { id: '7', action: 'Activity', actor: 'u9', resource: 'payments', createdAt: '2026-01-01', details: 'paid' }],
    [{ summary: 5, message: 'used' }, { id: 'audit-3', action: 'Activity', actor: 'System', resource: '—', createdAt: '', details: 'used' }],
    [{ date: 'd', summary: { x: 1 } }, { id: 'audit-3', action: 'Activity', actor: 'System', resource: '—', createdAt: 'd' }],
  ])('%j becomes %j', (entry, row) => {
    expect(auditRow(entry, 3)).toEqual(row);
  });
});

describe('counters and filters', () => {
  const logs = [
    { operation: 'full', collection: 'school_students', status: 'success' },
    { operation: 'push', collection: 'invoices', status: 'failed', error: 'Timed Out' },
    { operation: 'pull', collection: 'payments', status: 'skipped' },
  ];
  const queue = [
    { collection: 'School_Students', operation: 'update' },
    { collection: 'invoices', operation: 'delete', error: 'refused' },
  ];

  it('counts successes and failures only, skipped in neither', () => {
    expect(counters([], logs, queue)).toEqual({ auditEvents: 0, syncSuccess: 1, syncFailed: 1, queuePending: 2 });
  });

  it('searches trimmed and in any letter case, and combines the status filter', () => {
    expect(filterLogs(logs, '  STUDENTS ', 'all').map((e) => e.collection)).toEqual(['school_students']);
    expect(filterLogs(logs, 'timed out', 'all').map((e) => e.collection)).toEqual(['invoices']);
    expect(filterLogs(logs, '', 'skipped').map((e) => e.collection)).toEqual(['payments']);
    expect(filterLogs(logs, 'invoices', 'success')).toEqual([]);
    expect(filterQueue(queue, 'students').map((q) => q.operation)).toEqual(['update']);
    expect(filterQueue(queue, 'REFUSED').map((q) => q.operation)).toEqual(['delete']);
    const rows = [auditRow({ action: 'login', actorName: 'Ada' }, 0), auditRow({ action: 'export', summary: 'CSV of fees' }, 1)];
    expect(filterAudit(rows, 'csv').map((r) => r.action)).toEqual(['export']);
    expect(filterAudit(rows, 'ADA').map((r) => r.action)).toEqual(['login']);
    expect(filterAudit(rows, ' ')).toHaveLength(2);
  });

  it('colours the status chip', () => {
    expect([statusColor('success'), statusColor('failed'), statusColor('skipped')]).toEqual(['success', 'error', 'default']);
  });
});

describe('times', () => {
  it('shows "—" without a value and a text that is no date as it is', () => {
    expect(timeDisplay(undefined)).toBe('—');
    expect(timeDisplay('')).toBe('—');
    expect(timeDisplay('yesterday-ish')).toBe('yesterday-ish');
    expect(timeDisplay('2026-01-02T03:04:05.000Z', 'en-GB')).toBe(new Date('2026-01-02T03:04:05.000Z').toLocaleString('en-GB'));
  });
});
