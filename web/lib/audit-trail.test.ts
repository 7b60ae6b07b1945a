import { describe, expect, it } from 'vitest';
import {
  actorName,
  buildAuditDashboard,
  categoryOf,
  filterEvents,
  severityOf,
  trailCsvFilename,
  trailCsvRows,
  type AuditSources,
} from './audit-trail';

const NOW = new Date('2026-03-20T12:00:00.000Z');
const hoursAgo = (h: number) => new Date(NOW.getTime() - h * 3_600_000).toISOString();

function sources(over: Partial<AuditSources> = {}): AuditSources {
  return { orgId: 'org1', auditLogs: [], members: [], payroll: [], cashier: [], expenses: [], overdueInvoices: null, ...over };
}

describe('categories and severities', () => {
  it.each([
    ['cashier_transaction:1', 'Cashier'],
    ['Salary run', 'HR & Payroll'],
    ['payroll', 'HR & Payroll'],
    ['employee record', 'Access control'],
    ['Member', 'Access control'],
    ['invoice', 'Finance'],
    ['BUDGET line', 'Finance'],
    ['stock', 'Inventory'],
    ['security gate', 'Security'],
    ['student', 'Operations'],
    ['cashier payment invoice', 'Cashier'],
  ])('resource %j is %s', (resource, category) => {
    expect(categoryOf(resource)).toBe(category);
  });

  it.each([
    ['role.update', 'high'],
    ['student.delete', 'critical'],
    ['update role then delete', 'critical'],
    ['Permission granted', 'high'],
    ['fees.adjust', 'medium'],
    ['import students', 'low'],
    ['login', 'info'],
  ])('action %j is %s', (action, severity) => {
    expect(severityOf(action)).toBe(severity);
  });
});

describe('actors', () => {
  const members = [
    { _id: { $oid: 'm1' }, firstName: 'Ann', lastName: 'Lee' },
    { id: 'm2', email: 'bo@school.test' },
  ];
  it.each([
    [undefined, 'System'],
    ['', 'System'],
    ['m1', 'Ann Lee'],
    [{ $oid: 'm2' }, 'bo'],
    ['m3', 'Unknown user'],
  ])('%j is %s', (id, name) => {
    expect(actorName(id, members)).toBe(name);
  });
});

describe('audit log entries in the trail', () => {
  it('shows short changes, classifies, and joins the details', () => {
    const d = buildAuditDashboard(
      sources({
        auditLogs: [
          {
            _id: 'a1',
            timestamp: hoursAgo(1),
            action: 'invoice.update',
            resource: 'invoice',
            before: { status: 'sent' },
            after: { status: 'paid' },
            ipAddress: '10.0.0.1',
            userAgent: 'desk',
          },
        ],
      }),
      NOW,
    );
    expect(d.events[0]).toMatchObject({
      id: 'log-a1',
      source: 'audit_log',
      category: 'Finance',
      severity: 'medium',
      actor: 'System',
      summary: 'invoice: {"status":"sent"} → {"status":"paid"}',
      details: '10.0.0.1 · desk',
    });
  });

  it('names long changes only, and falls back on missing texts and times', () => {
    const long = { note: 'x'.repeat(90) };
    const d = buildAuditDashboard(
      sources({ auditLogs: [{ _id: 'a2', action: 'edit', resource: 'student', after: long }, { _id: 'a3' }] }),
      NOW,
    );
    const [a2, a3] = d.events;
    expect(a2.summary).toBe('edit on student (field changes recorded)');
    expect(a2.timestamp).toEqual(NOW);
    expect(a3).toMatchObject({ action: 'Activity', resource: 'resource', summary: 'Activity on resource' });
    expect(a3.details).toBeUndefined();
    const withOneSide = buildAuditDashboard(sources({ auditLogs: [{ action: 'a', resource: 'r', before: 1 }] }), NOW);
    expect(withOneSide.events[0].summary).toBe('r: 1 → —');
  });
});

describe('payroll, cashier and expense records in the trail', () => {
  it('takes the newest 40 payroll records as events but counts all of them', () => {
    const payroll = Array.from({ length: 45 }, (_, i) => ({
      _id: `p${i}`,
      payPeriod: i < 40 ? '2026-02' : '2026-01',
      net: 100,
      deductions: { tax: 10 },
      createdAt: hoursAgo(100 + i),
    }));
    const d = buildAuditDashboard(sources({ payroll }), NOW);
    expect(d.events.filter((e) => e.source === 'payroll')).toHaveLength(40);
    expect(d.compliance[0]).toMatchObject({ status: 'pass', detail: '45 payroll record(s) on file.' });
    expect(d.compliance[0].recommendation).toBeUndefined();
    expect(d.payrollFilings.map((f) => [f.period, f.recordCount, f.totalNet, f.totalTax])).toEqual([
      ['2026-02', 40, 4000, 400],
      ['2026-01', 5, 500, 50],
    ]);
    expect(d.events[0].summary).toBe('Net pay $100.00 for 2026-02');
  });

  it('shows a refund as an outflow', () => {
    const d = buildAuditDashboard(
      sources({ cashier: [{ _id: 'c1', type: 'refund', amount: 25, paymentType: 'Cash', cashierName: '  Tendai ' }] }),
      NOW,
    );
    expect(d.events[0]).toMatchObject({
      action: 'Cashier refund',
      actor: 'Tendai',
      resource: 'Cash',
      severity: 'medium',
      summary: '-$25.00 — Cash',
    });
    const sale = buildAuditDashboard(sources({ cashier: [{ amount: -7 }] }), NOW).events[0];
    expect(sale).toMatchObject({ action: 'Cashier sale', severity: 'low', summary: '+$7.00 — sale', resource: 'Cashier payment' });
  });

  it.each([
    [3, 'warn'],
    [4, 'fail'],
    [0, 'pass'],
  ])('%i pending expenses make the check %s', (count, status) => {
    const expenses = [
      ...Array.from({ length: count }, (_, i) => ({ _id: `e${i}`, status: i % 2 ? 'PENDING' : 'pending', amount: 5 })),
      { _id: 'approved', status: 'approved' },
    ];
    const d = buildAuditDashboard(sources({ expenses }), NOW);
    expect(d.compliance[3].status).toBe(status);
    expect(d.events).toHaveLength(count);
  });

  it('makes at most 15 events of pending expenses but reports all of them', () => {
    const expenses = Array.from({ length: 20 }, (_, i) => ({ _id: `e${i}`, status: 'pending', amount: 5, category: 'Fuel' }));
    const d = buildAuditDashboard(sources({ expenses }), NOW);
    expect(d.events).toHaveLength(15);
    expect(d.events[0]).toMatchObject({ resource: 'Fuel', summary: '$5.00 pending review', category: 'Finance' });
    expect(d.compliance[3].detail).toBe('20 expense(s) pending approval.');
    // The page receives the newest of them and their count.
    const part = buildAuditDashboard(sources({ expenses: expenses.slice(0, 15), pendingCount: 240 }), NOW);
    expect(part.events).toHaveLength(15);
    expect(part.compliance[3].detail).toBe('240 expense(s) pending approval.');
  });
});

describe('the checks and the figures', () => {
  it('scores an organisation without data 58', () => {
    const d = buildAuditDashboard(sources(), NOW);
    expect(d.compliance.map((c) => [c.id, c.status, c.score])).toEqual([
      ['payroll', 'warn', 55],
      ['trail', 'pending', 35],
      ['access', 'fail', 0],
      ['expenses', 'pass', 100],
      ['receivables', 'pass', 100],
      ['inventory', 'warn', 55],
    ]);
    expect(d.stats.complianceScore).toBe(58);
    expect(d.stats.openIssues).toBe(3);
    expect(d.compliance[1].detail).toBe('0 audit log(s), 0 inventory movement(s) in the last 30 days.');
  });

  it('reads pending payroll without an organisation, and overdue invoices from the summary', () => {
    const d = buildAuditDashboard(sources({ orgId: '', overdueInvoices: 3, members: [{ id: 'm' }] }), NOW);
    expect(d.compliance[0].status).toBe('pending');
    expect(d.compliance[2]).toMatchObject({ status: 'pass', detail: '1 active member(s) registered.' });
    expect(d.compliance[4]).toMatchObject({ status: 'fail', detail: '3 overdue invoice(s) on the books.' });
    expect(buildAuditDashboard(sources({ overdueInvoices: 2 }), NOW).compliance[4].status).toBe('warn');
  });

  it('passes the trail check with five recent entries, and never reaches 100', () => {
    const auditLogs = Array.from({ length: 5 }, (_, i) => ({ _id: `a${i}`, timestamp: hoursAgo(24 * 20 + i) }));
    const d = buildAuditDashboard(sources({ auditLogs, members: [{ id: 'm' }], payroll: [{ _id: 'p' }] }), NOW);
    expect(d.compliance[1].status).toBe('pass');
    expect(d.stats.eventsLast7Days).toBe(1); // the undated payroll record counts as now
    expect(d.stats.complianceScore).toBe(93);
  });

  it('counts the last seven days, the high-priority events and the domains', () => {
    const auditLogs = [
      { _id: '1', timestamp: hoursAgo(2), action: 'delete', resource: 'student' },
      { _id: '2', timestamp: hoursAgo(3), action: 'role change', resource: 'user' },
      { _id: '3', timestamp: hoursAgo(24 * 8), action: 'create', resource: 'invoice' },
      { _id: '4', timestamp: hoursAgo(24 * 9), action: 'create', resource: 'invoice' },
    ];
    const d = buildAuditDashboard(sources({ auditLogs }), NOW);
    expect(d.stats).toMatchObject({ totalEvents: 4, eventsLast7Days: 2, criticalCount: 2, auditLogCount: 4 });
    expect(d.categoryBreakdown).toEqual([
      { category: 'Finance', count: 2 },
      { category: 'Operations', count: 1 },
      { category: 'Access control', count: 1 },
    ]);
    expect(d.activityByDay).toHaveLength(14);
    expect(d.activityByDay[13]).toMatchObject({ date: '2026-03-20', label: 'Mar 20', count: 2 });
    expect(d.activityByDay[0].date).toBe('2026-03-07');
    expect(d.activityByDay.reduce((s, b) => s + b.count, 0)).toBe(4);
  });
});

describe('the activity trail filters and export', () => {
  const d = buildAuditDashboard(
    sources({
      auditLogs: [
        { _id: '1', timestamp: hoursAgo(1), action: 'student.delete', resource: 'student' },
        { _id: '2', timestamp: hoursAgo(2), action: 'fees.update', resource: 'invoice' },
      ],
      cashier: [{ _id: 'c', createdAt: hoursAgo(3), amount: 4, paymentType: 'EcoCash' }],
    }),
    NOW,
  );

  it.each([
    [{ query: '', severity: 'all', source: 'all' }, ['log-1', 'log-2', 'cashier-c']],
    [{ query: '  ECOCASH ', severity: 'all', source: 'all' }, ['cashier-c']],
    [{ query: 'finance', severity: 'all', source: 'all' }, ['log-2']],
    [{ query: '', severity: 'critical', source: 'all' }, ['log-1']],
    [{ query: '', severity: 'all', source: 'cashier' }, ['cashier-c']],
    [{ query: 'student', severity: 'all', source: 'cashier' }, []],
  ] as const)('%j keeps %j', (filter, ids) => {
    expect(filterEvents(d.events, filter).map((e) => e.id)).toEqual(ids);
  });

  it('writes one row per event and names the file by the UTC date', () => {
    expect(trailCsvRows(d.events.slice(2))).toEqual([
      [hoursAgo(3), 'cashier', 'Cashier sale', 'System', 'Cashier', 'low', '+$4.00 — EcoCash'],
    ]);
    expect(trailCsvFilename(NOW)).toBe('audit-trail-2026-03-20.csv');
  });
});
