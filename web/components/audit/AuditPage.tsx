'use client';

import { useCallback, useEffect, useMemo, useState, type ReactElement } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import LinearProgress from '@mui/material/LinearProgress';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Snackbar from '@mui/material/Snackbar';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import { useTheme } from '@mui/material/styles';
import { Gauge } from '@mui/x-charts/Gauge';
import { LineChart } from '@mui/x-charts/LineChart';
import { PieChart } from '@mui/x-charts/PieChart';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import BadgeOutlined from '@mui/icons-material/BadgeOutlined';
import CheckCircleOutline from '@mui/icons-material/CheckCircleOutlined';
import ErrorOutline from '@mui/icons-material/ErrorOutlined';
import FactCheckOutlined from '@mui/icons-material/FactCheckOutlined';
import HistoryOutlined from '@mui/icons-material/HistoryOutlined';
import HourglassEmptyOutlined from '@mui/icons-material/HourglassEmptyOutlined';
import Inventory2Outlined from '@mui/icons-material/Inventory2Outlined';
import InsightsOutlined from '@mui/icons-material/InsightsOutlined';
import PolicyOutlined from '@mui/icons-material/PolicyOutlined';
import PriorityHighOutlined from '@mui/icons-material/PriorityHighOutlined';
import ReceiptLongOutlined from '@mui/icons-material/ReceiptLongOutlined';
import RefreshOutlined from '@mui/icons-material/RefreshOutlined';
import SecurityOutlined from '@mui/icons-material/SecurityOutlined';
import SettingsSuggestOutlined from '@mui/icons-material/SettingsSuggestOutlined';
import WarningAmberOutlined from '@mui/icons-material/WarningAmberOutlined';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { useAuth } from '@/components/auth/AuthProvider';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import { auditGetAuditLogsByOrg } from '@/lib/api/audit';
import type { ActionResult, Doc } from '@/lib/api/core';
import { financeGetCashierTransactionsFiltered, financeGetExpensesByOrg, financeGetFinancialSummary } from '@/lib/api/finance';
import { payrollGetRecordsByOrg } from '@/lib/api/payroll';
import { usersGetMembers } from '@/lib/api/users';
import {
  buildAuditDashboard,
  CHECK_STATUS_COLORS,
  filterEvents,
  SEVERITIES,
  SEVERITY_COLORS,
  SOURCE_LABELS,
  SOURCES,
  trailCsvFilename,
  trailCsvRows,
  TRAIL_CSV_HEADERS,
  type AuditDashboard,
  type CheckStatus,
  type ComplianceCheck,
  type TrailEvent,
  type TrailFilter,
} from '@/lib/audit-trail';
import { windowOf } from '@/lib/list-window';
import { countOf, downloadCsv, formatCount, formatUsdAmount } from '@/lib/page-utils';

const listOf = (answer: ActionResult<unknown> | null | undefined): Doc[] =>
  answer && answer.success && Array.isArray(answer.data) ? (answer.data as Doc[]) : [];

// A source the page can live without: a refusal or a rejected call leaves it empty.
const optional = <T,>(call: () => Promise<T>): Promise<T | null> => call().catch(() => null);
const skipped = Promise.resolve(null);

async function loadDashboard(orgId: string): Promise<AuditDashboard> {
  const [logs, members, payroll, summary, expenses, cashier] = await Promise.all([
    orgId ? auditGetAuditLogsByOrg(orgId, 150) : skipped,
    usersGetMembers(),
    orgId ? payrollGetRecordsByOrg(orgId) : skipped,
    optional(() => financeGetFinancialSummary(orgId ? { orgId } : {})),
    // The pending expenses only: the newest that make events, and their count.
    orgId ? optional(() => financeGetExpensesByOrg(orgId, {}, { status: 'pending', limit: 15 })) : skipped,
    orgId ? optional(() => financeGetCashierTransactionsFiltered({ orgId, limit: 120 })) : skipped,
  ]);
  const pending = expenses?.success ? windowOf(expenses.data) : { rows: [], total: 0 };
  const summaryData = summary && summary.success && summary.data && typeof summary.data === 'object' ? summary.data : null;
  const overdue = summaryData ? Number((summaryData as Doc).overdueInvoices) : NaN;
  return buildAuditDashboard({
    orgId,
    auditLogs: listOf(logs),
    members: listOf(members),
    payroll: listOf(payroll),
    expenses: pending.rows,
    pendingCount: pending.total,
    cashier: listOf(cashier),
    overdueInvoices: Number.isFinite(overdue) ? overdue : null,
  });
}

const STATUS_ICONS: Record<CheckStatus, ReactElement> = {
  pass: <CheckCircleOutline fontSize="small" />,
  warn: <WarningAmberOutlined fontSize="small" />,
  fail: <ErrorOutline fontSize="small" />,
  pending: <HourglassEmptyOutlined fontSize="small" />,
};

const DOMAIN_ICONS: Record<ComplianceCheck['domain'], ReactElement> = {
  HR: <BadgeOutlined />,
  Operations: <SettingsSuggestOutlined />,
  Security: <SecurityOutlined />,
  Finance: <AccountBalanceOutlined />,
  Inventory: <Inventory2Outlined />,
};

const localTime = (d: Date) => d.toLocaleString();

// "Audit & Compliance": one activity trail over the organisation's modules,
// governance checks, payroll filings and a CSV export of the filtered trail.
export default function AuditPage() {
  const auth = useAuth();
  const orgId = typeof auth.user?.publicMetadata?.companyId === 'string' ? auth.user.publicMetadata.companyId : '';
  const [tab, setTab] = useState(0);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [data, setData] = useState<AuditDashboard | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setFailed(false);
    try {
      setData(await loadDashboard(orgId));
    } catch (e) {
      console.error('Failed to load audit dashboard:', e);
      setFailed(true);
    } finally {
      setLoading(false);
    }
  }, [orgId]);

  useEffect(() => {
    if (auth.isLoaded) void load();
  }, [auth.isLoaded, load]);

  const stats = data?.stats;
  const dash = (v: number | undefined, suffix = '') => (v === undefined ? '—' : `${v}${suffix}`);

  return (
    <ModuleWorkspace
      overline="Governance & traceability"
      title="Audit & Compliance"
      subtitle="Live activity from your ERP modules, automated compliance checks, and exportable audit trails."
      heroIcon={<PolicyOutlined fontSize="large" />}
      heroChips={
        stats && (
          <>
            <Chip variant="outlined" label={countOf(stats.memberCount, 'team member')} />
            <Chip variant="outlined" label={`${formatCount(stats.totalEvents)} total events`} />
          </>
        )
      }
      statCards={[
        { label: 'Events (7d)', value: dash(stats?.eventsLast7Days), icon: <HistoryOutlined fontSize="small" /> },
        {
          label: 'Compliance',
          value: dash(stats?.complianceScore, '%'),
          icon: <FactCheckOutlined fontSize="small" />,
          pulse: !!stats && stats.openIssues > 0,
        },
        {
          label: 'High priority',
          value: dash(stats?.criticalCount),
          icon: <PriorityHighOutlined fontSize="small" />,
          pulse: !!stats && stats.criticalCount > 0,
        },
        { label: 'Audit logs', value: dash(stats?.auditLogCount), icon: <ReceiptLongOutlined fontSize="small" /> },
      ]}
      alertSlot={
        <Box sx={{ display: 'flex', justifyContent: 'flex-end' }}>
          <Tooltip title="Refresh data">
            <span>
              <IconButton aria-label="Refresh data" disabled={loading} onClick={() => void load()}>
                <RefreshOutlined />
              </IconButton>
            </span>
          </Tooltip>
        </Box>
      }
      tabs={[
        { id: 'overview', label: 'Overview', icon: <InsightsOutlined fontSize="small" /> },
        { id: 'trail', label: 'Activity trail', icon: <HistoryOutlined fontSize="small" />, badge: stats?.totalEvents },
        { id: 'compliance', label: 'Compliance', icon: <FactCheckOutlined fontSize="small" />, badge: stats?.openIssues },
        { id: 'payroll', label: 'Payroll filings', icon: <BadgeOutlined fontSize="small" />, badge: data?.payrollFilings.length },
      ]}
      tabIndex={tab}
      onTabChange={setTab}
    >
      {loading ? (
        <Stack role="status" spacing={2} sx={{ alignItems: 'center', py: 8 }}>
          <CircularProgress />
          <Typography sx={{ color: 'text.secondary' }}>Gathering audit data across modules…</Typography>
        </Stack>
      ) : failed || !data ? (
        <Stack spacing={2} sx={{ alignItems: 'center', py: 8 }}>
          <ErrorOutline color="error" fontSize="large" />
          <Typography>Unable to load audit data. Try refreshing.</Typography>
          <Button variant="outlined" onClick={() => void load()}>
            Retry
          </Button>
        </Stack>
      ) : (
        <>
          {tab === 0 && <Overview data={data} />}
          {tab === 1 && <ActivityTrail data={data} />}
          {tab === 2 && <Compliance checks={data.compliance} />}
          {tab === 3 && <PayrollFilings data={data} />}
        </>
      )}
    </ModuleWorkspace>
  );
}

function Overview({ data }: { data: AuditDashboard }) {
  const theme = useTheme();
  const { stats } = data;
  const gaugeColor = stats.complianceScore >= 80 ? '#2e7d32' : stats.complianceScore >= 55 ? '#ed6c02' : '#d32f2f';
  const open = data.compliance.filter((c) => c.status === 'warn' || c.status === 'fail');
  const palette = [
    theme.palette.primary.main,
    theme.palette.secondary.main,
    theme.palette.success.main,
    theme.palette.warning.main,
    theme.palette.info.main,
    '#7e57c2',
  ];
  return (
    <Grid container spacing={2}>
      <Grid size={{ xs: 12, lg: 8 }}>
        <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
          <Typography sx={{ fontWeight: 700 }}>Activity pulse — last 14 days</Typography>
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>
            Combined events from audit logs, inventory, payroll, and finance.
          </Typography>
          <LineChart
            height={240}
            xAxis={[{ scaleType: 'point', data: data.activityByDay.map((b) => b.label) }]}
            yAxis={[{ tickMinStep: 1, valueFormatter: (v: number) => (Number.isInteger(v) ? String(v) : '') }]}
            series={[{ data: data.activityByDay.map((b) => b.count), label: 'Events', area: true, showMark: false, color: theme.palette.primary.main }]}
            sx={{ '& .MuiAreaElement-root': { fillOpacity: 0.18 } }}
          />
        </Paper>
      </Grid>
      <Grid size={{ xs: 12, lg: 4 }}>
        <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
          <Typography sx={{ fontWeight: 700 }}>Compliance health</Typography>
          <Box sx={{ position: 'relative', height: 170 }}>
            <Gauge
              value={stats.complianceScore}
              valueMin={0}
              valueMax={100}
              innerRadius="78%"
              text={() => ''}
              sx={{ '& .MuiGauge-valueArc': { fill: gaugeColor } }}
            />
            <Box sx={{ position: 'absolute', inset: 0, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center' }}>
              <Typography variant="h5" sx={{ fontWeight: 800 }}>
                {stats.complianceScore}%
              </Typography>
              <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                health
              </Typography>
            </Box>
          </Box>
          <Typography variant="body2" sx={{ mt: 1 }}>
            {stats.openIssues === 0 ? 'All checks passing — no open governance issues.' : `${stats.openIssues} item(s) need attention.`}
          </Typography>
          {open.slice(0, 2).map((c) => (
            <Box key={c.id} sx={{ mt: 1 }}>
              <Typography variant="body2" sx={{ fontWeight: 700, color: CHECK_STATUS_COLORS[c.status] }}>
                {c.title}
              </Typography>
              <Typography variant="body2" sx={{ color: 'text.secondary' }}>
                {c.detail}
              </Typography>
            </Box>
          ))}
        </Paper>
      </Grid>
      <Grid size={{ xs: 12, md: 5 }}>
        <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
          <Typography sx={{ fontWeight: 700, mb: 1 }}>Events by domain</Typography>
          {data.categoryBreakdown.length === 0 ? (
            <Typography variant="body2" sx={{ color: 'text.secondary' }}>
              No categorized activity yet.
            </Typography>
          ) : (
            <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
              <PieChart
                width={160}
                height={160}
                hideLegend
                series={[
                  {
                    innerRadius: 48,
                    outerRadius: 72,
                    paddingAngle: 3,
                    data: data.categoryBreakdown.map((c, i) => ({ id: c.category, value: c.count, label: c.category, color: palette[i % palette.length] })),
                  },
                ]}
              />
              <Stack spacing={0.5}>
                {data.categoryBreakdown.slice(0, 5).map((c, i) => (
                  <Stack key={c.category} direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                    <Box sx={{ width: 10, height: 10, borderRadius: '50%', bgcolor: palette[i % palette.length] }} />
                    <Typography variant="body2">
                      {c.category} · {c.count}
                    </Typography>
                  </Stack>
                ))}
              </Stack>
            </Stack>
          )}
        </Paper>
      </Grid>
      <Grid size={{ xs: 12, md: 7 }}>
        <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
          <Typography sx={{ fontWeight: 700, mb: 1 }}>Recent activity</Typography>
          {data.events.length === 0 ? (
            <Typography variant="body2" sx={{ color: 'text.secondary' }}>
              Activity will appear here as your team works across modules.
            </Typography>
          ) : (
            <Stack spacing={1.5}>
              {data.events.slice(0, 8).map((e) => (
                <Box key={e.id} sx={{ borderLeft: 3, borderColor: SEVERITY_COLORS[e.severity], pl: 1.5 }}>
                  <Stack direction="row" spacing={1} sx={{ alignItems: 'center', flexWrap: 'wrap' }}>
                    <Typography variant="body2" sx={{ fontWeight: 700 }}>
                      {e.action}
                    </Typography>
                    <Chip size="small" variant="outlined" label={SOURCE_LABELS[e.source]} />
                    <SeverityChip severity={e.severity} />
                  </Stack>
                  <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                    {[localTime(e.timestamp), e.actor].join(' · ')}
                  </Typography>
                  <Typography variant="body2">{e.summary}</Typography>
                </Box>
              ))}
            </Stack>
          )}
        </Paper>
      </Grid>
    </Grid>
  );
}

function SeverityChip({ severity }: { severity: keyof typeof SEVERITY_COLORS }) {
  return <Chip size="small" label={severity} sx={{ bgcolor: SEVERITY_COLORS[severity], color: '#fff', fontWeight: 600 }} />;
}

const TRAIL_TABLE = { 'data-trail-table': '' };
const TRAIL_COLUMNS: VirtualColumn<TrailEvent>[] = [
  { key: 'when', label: 'When', sx: { whiteSpace: 'nowrap' }, render: (e) => localTime(e.timestamp) },
  { key: 'action', label: 'Action', render: (e) => e.action },
  { key: 'actor', label: 'Actor', render: (e) => e.actor },
  { key: 'domain', label: 'Domain', render: (e) => <Chip size="small" variant="outlined" label={e.category} /> },
  { key: 'source', label: 'Source', render: (e) => SOURCE_LABELS[e.source] },
  { key: 'severity', label: 'Severity', render: (e) => <SeverityChip severity={e.severity} /> },
  {
    key: 'summary',
    label: 'Summary',
    sx: { maxWidth: 360 },
    render: (e) => (
      <Tooltip title={e.details ?? e.summary}>
        <Typography variant="body2" noWrap>
          {e.summary}
        </Typography>
      </Tooltip>
    ),
  },
];

function ActivityTrail({ data }: { data: AuditDashboard }) {
  const [filter, setFilter] = useState<TrailFilter>({ query: '', severity: 'all', source: 'all' });
  const [snack, setSnack] = useState<{ text: string; ok: boolean } | null>(null);
  const passing = useMemo(() => filterEvents(data.events, filter), [data.events, filter]);
  const shown = passing.slice(0, 100);

  const exportCsv = () => {
    const filename = trailCsvFilename();
    const result = downloadCsv(filename, TRAIL_CSV_HEADERS, trailCsvRows(passing));
    setSnack(
      result.success
        ? { text: `Exported ${countOf(result.rowCount, 'event')} to ${result.filename}`, ok: true }
        : { text: result.error, ok: false },
    );
  };

  return (
    <Box>
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={1.5} sx={{ mb: 2 }}>
        <TextField
          size="small"
          name="trailSearch"
          placeholder="Search action, actor, summary…"
          value={filter.query}
          onChange={(e) => setFilter((f) => ({ ...f, query: e.target.value }))}
          sx={{ flexGrow: 1 }}
        />
        <TextField
          select
          size="small"
          label="Severity"
          value={filter.severity}
          onChange={(e) => setFilter((f) => ({ ...f, severity: e.target.value as TrailFilter['severity'] }))}
          sx={{ minWidth: 150 }}
          slotProps={{ select: { SelectDisplayProps: { 'data-select': 'severity' } as object } }}
        >
          <MenuItem value="all">All</MenuItem>
          {SEVERITIES.map((s) => (
            <MenuItem key={s} value={s}>
              {s}
            </MenuItem>
          ))}
        </TextField>
        <TextField
          select
          size="small"
          label="Source"
          value={filter.source}
          onChange={(e) => setFilter((f) => ({ ...f, source: e.target.value as TrailFilter['source'] }))}
          sx={{ minWidth: 170 }}
          slotProps={{ select: { SelectDisplayProps: { 'data-select': 'source' } as object } }}
        >
          <MenuItem value="all">All sources</MenuItem>
          {SOURCES.map((s) => (
            <MenuItem key={s} value={s}>
              {SOURCE_LABELS[s]}
            </MenuItem>
          ))}
        </TextField>
        <Button variant="outlined" disabled={passing.length === 0} onClick={exportCsv}>
          Export CSV
        </Button>
      </Stack>
      {passing.length === 0 ? (
        <Typography sx={{ color: 'text.secondary', textAlign: 'center', py: 6 }}>No events match your filters.</Typography>
      ) : (
        <>
          <VirtualTable
            rows={shown}
            columns={TRAIL_COLUMNS}
            rowKey={(e) => e.id}
            rowProps={(e) => ({ 'data-event': e.id })}
            headSx={{ fontWeight: 700 }}
            scrollerProps={TRAIL_TABLE}
          />
          {passing.length > 100 && (
            <Typography variant="body2" sx={{ color: 'text.secondary', mt: 1 }}>
              {`Showing first 100 of ${formatCount(passing.length)} events. Export CSV for the full filtered set.`}
            </Typography>
          )}
        </>
      )}
      <Snackbar open={snack !== null} autoHideDuration={5000} onClose={() => setSnack(null)}>
        <Alert variant="filled" severity={snack?.ok ? 'success' : 'error'} onClose={() => setSnack(null)}>
          {snack?.text}
        </Alert>
      </Snackbar>
    </Box>
  );
}

function Compliance({ checks }: { checks: ComplianceCheck[] }) {
  return (
    <Grid container spacing={2}>
      {checks.map((c) => (
        <Grid key={c.id} size={{ xs: 12, md: 6 }}>
          <Paper variant="outlined" sx={{ p: 2, height: '100%' }} data-check={c.id}>
            <Stack direction="row" spacing={1.5} sx={{ alignItems: 'center' }}>
              <Box sx={{ color: 'text.secondary', display: 'flex' }}>{DOMAIN_ICONS[c.domain]}</Box>
              <Box sx={{ flexGrow: 1 }}>
                <Typography sx={{ fontWeight: 700 }}>{c.title}</Typography>
                <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                  {c.domain}
                </Typography>
              </Box>
              <Chip
                size="small"
                icon={STATUS_ICONS[c.status]}
                label={c.status}
                sx={{ bgcolor: CHECK_STATUS_COLORS[c.status], color: '#fff', '& .MuiChip-icon': { color: '#fff' } }}
              />
            </Stack>
            <Typography variant="body2" sx={{ mt: 1.5 }}>
              {c.detail}
            </Typography>
            {c.recommendation && (
              <Box sx={{ mt: 1.5, p: 1.5, borderRadius: 1, bgcolor: 'action.hover' }}>
                <Typography variant="caption" sx={{ fontWeight: 700 }}>
                  Recommended action
                </Typography>
                <Typography variant="body2">{c.recommendation}</Typography>
              </Box>
            )}
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mt: 1.5 }}>
              <LinearProgress
                variant="determinate"
                value={c.score}
                sx={{ flexGrow: 1, height: 6, borderRadius: 3, '& .MuiLinearProgress-bar': { bgcolor: CHECK_STATUS_COLORS[c.status] } }}
              />
              <Typography variant="caption">{c.score}%</Typography>
            </Stack>
          </Paper>
        </Grid>
      ))}
    </Grid>
  );
}

function PayrollFilings({ data }: { data: AuditDashboard }) {
  if (data.payrollFilings.length === 0) {
    return (
      <Stack spacing={1} sx={{ alignItems: 'center', py: 8, textAlign: 'center' }}>
        <BadgeOutlined color="disabled" fontSize="large" />
        <Typography sx={{ fontWeight: 700 }}>No payroll filings on record</Typography>
        <Typography sx={{ color: 'text.secondary' }}>
          Process payroll in Finance → Payroll to build a verifiable compensation trail for audits.
        </Typography>
      </Stack>
    );
  }
  return (
    <Grid container spacing={2}>
      {data.payrollFilings.map((f) => (
        <Grid key={f.id} size={{ xs: 12, sm: 6, lg: 4 }}>
          <Paper variant="outlined" sx={{ p: 2 }}>
            <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'flex-start' }}>
              <Box>
                <Typography variant="overline">Pay period</Typography>
                <Typography sx={{ fontWeight: 700 }}>{f.period}</Typography>
              </Box>
              <Chip size="small" color="success" variant="outlined" label="On file" />
            </Stack>
            <Stack spacing={0.5} sx={{ mt: 1 }}>
              <Row label="Records" value={formatCount(f.recordCount)} />
              <Row label="Net disbursed" value={formatUsdAmount(f.totalNet)} />
              <Row label="Tax withheld" value={formatUsdAmount(f.totalTax)} />
            </Stack>
            {f.lastUpdated && (
              <Typography variant="caption" sx={{ color: 'text.secondary', display: 'block', mt: 1 }}>
                Last updated {f.lastUpdated.toLocaleDateString()}
              </Typography>
            )}
          </Paper>
        </Grid>
      ))}
    </Grid>
  );
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
      <Typography variant="body2" sx={{ color: 'text.secondary' }}>
        {label}
      </Typography>
      <Typography variant="body2" sx={{ fontWeight: 600 }}>
        {value}
      </Typography>
    </Stack>
  );
}
