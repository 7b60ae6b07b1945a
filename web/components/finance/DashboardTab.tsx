'use client';

import { useCallback, useEffect, useId, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import LinearProgress from '@mui/material/LinearProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import ToggleButton from '@mui/material/ToggleButton';
import ToggleButtonGroup from '@mui/material/ToggleButtonGroup';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import DateRangeOutlined from '@mui/icons-material/DateRangeOutlined';
import RefreshOutlined from '@mui/icons-material/RefreshOutlined';
import { LineChart, lineClasses } from '@mui/x-charts/LineChart';
import { PieChart } from '@mui/x-charts/PieChart';
import { financeGetExpensesByOrg, financeGetFinancialSummary, financeGetFinanceMonthlyTrends, financeGetInvoicesByOrg, type Doc } from '@/lib/api';
import {
  changeText,
  expenseCategorySlices,
  healthScore,
  invoiceShortRef,
  periodBounds,
  PERIODS,
  priorBounds,
  rangeText,
  revenueCaption,
  summaryFigures,
  type Bounds,
  type PeriodKey,
} from '@/lib/finance/dashboard';
import { THOUSANDS_AXIS } from '@/lib/finance/payments';
import { formatCount, formatUsdAmount } from '@/lib/page-utils';
import { useCurrency } from './CurrencyProvider';
import { FigureCards } from './parts';
import type { FinanceTabProps } from './tabProps';
import { text } from '@/lib/records/common';

/** How many of the period's invoices and expenses the dashboard lists. */
const RECENT_ROWS = 5;
const NO_EXPENSES = { rows: [] as Doc[], byCategory: [] as [string, number][], pendingCount: 0 };

const localDay = (v: unknown) => {
  const d = new Date(text(v));
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString();
};
const dayInput = (d: Date | undefined) =>
  d ? `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}` : '';
const fromDayInput = (day: string, end: boolean): Date | undefined => {
  if (!day) return undefined;
  const [y, m, d] = day.split('-').map(Number);
  return end ? new Date(y, m - 1, d, 23, 59, 59, 999) : new Date(y, m - 1, d, 0, 0, 0, 0);
};

function invoiceColour(status: string): 'success' | 'error' | 'info' | 'default' {
  return status === 'paid' ? 'success' : status === 'overdue' ? 'error' : status === 'sent' ? 'info' : 'default';
}
function expenseColour(status: string): 'success' | 'error' | 'warning' {
  return status === 'approved' ? 'success' : status === 'rejected' ? 'error' : 'warning';
}

interface RecentItem {
  key: string;
  title: string;
  caption: string;
  chips: { label: string; colour: 'success' | 'error' | 'info' | 'warning' | 'default'; outlined?: boolean }[];
  amount: string;
  amountColour?: string;
}

// One of the two lists of the period's first records. A long description wraps; the chips and
// the amount keep their width, so the amount is never cut.
function RecentCard({ title, empty, items }: { title: string; empty: string; items: readonly RecentItem[] }) {
  return (
    <Paper variant="outlined" sx={{ p: 2 }}>
      <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
        <Typography variant="h6">{title}</Typography>
        <Button size="small">View All</Button>
      </Stack>
      {items.length === 0 ? (
        <Typography sx={{ color: 'text.secondary', py: 3 }}>{empty}</Typography>
      ) : (
        items.map((item) => (
          <Stack key={item.key} direction="row" spacing={1} sx={{ py: 1, alignItems: 'center' }} data-testid="recent-item">
            <Box sx={{ flex: 1, minWidth: 0 }}>
              <Typography variant="body2" sx={{ fontWeight: 600, overflowWrap: 'anywhere' }}>
                {item.title}
              </Typography>
              <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                {item.caption}
              </Typography>
            </Box>
            {item.chips.map((c) => (
              <Chip key={c.label} size="small" variant={c.outlined ? 'outlined' : 'filled'} color={c.colour} label={c.label} sx={{ flexShrink: 0 }} />
            ))}
            <Typography variant="body2" sx={{ color: item.amountColour, flexShrink: 0, whiteSpace: 'nowrap' }} data-testid="recent-amount">
              {item.amount}
            </Typography>
          </Stack>
        ))
      )}
    </Paper>
  );
}

const TREND_SERIES = [
  { id: 'revenue', colour: '#4caf50' },
  { id: 'expenses', colour: '#f44336' },
] as const;

// The operations dashboard: a period against the one before it, the health score, the trend
// and category charts, and the period's latest invoices and expenses.
export default function DashboardTab({ orgId }: FinanceTabProps) {
  const { formatMoney } = useCurrency();
  // Gradient ids of the trend areas, unique in the document.
  const gradient = `trend${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const money = useCallback((v: unknown) => formatMoney(v), [formatMoney]);
  const [period, setPeriod] = useState<PeriodKey>('month');
  const [custom, setCustom] = useState<Partial<Bounds>>({});
  const [summary, setSummary] = useState<Doc | null>(null);
  const [prior, setPrior] = useState<Doc | null>(null);
  const [invoices, setInvoices] = useState<Doc[]>([]);
  // The period's first expenses, with the figures over all of them.
  const [expenses, setExpenses] = useState<{ rows: Doc[]; byCategory: [string, number][]; pendingCount: number }>(NO_EXPENSES);
  const [trend, setTrend] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [draft, setDraft] = useState({ start: '', end: '' });

  const bounds = useMemo(() => periodBounds(period, custom), [period, custom]);

  const load = useCallback(
    async (refresh: boolean) => {
      if (!orgId) return;
      if (refresh) setRefreshing(true);
      else setLoading(true);
      try {
        const range = bounds ? { startDate: bounds.start, endDate: bounds.end } : {};
        const before = bounds ? priorBounds(bounds) : null;
        const [s, p, i, e, t] = await Promise.all([
          financeGetFinancialSummary({ orgId, ...range }),
          before ? financeGetFinancialSummary({ orgId, startDate: before.start, endDate: before.end }) : Promise.resolve(null),
          financeGetInvoicesByOrg(orgId, range),
          financeGetExpensesByOrg(orgId, range, { filters: {}, limit: RECENT_ROWS }),
          financeGetFinanceMonthlyTrends({ orgId, months: 6 }),
        ]);
        if (s.success) setSummary(s.data ?? null);
        setPrior(p && p.success ? (p.data ?? null) : null);
        if (i.success) setInvoices(Array.isArray(i.data) ? i.data : []);
        if (e.success && e.data) setExpenses({ rows: e.data.rows, byCategory: e.data.figures.byCategory, pendingCount: e.data.figures.pendingCount });
        if (t.success) setTrend(Array.isArray(t.data) ? t.data : []);
      } catch (error) {
        console.error('Error loading dashboard data:', error);
      } finally {
        setLoading(false);
        setRefreshing(false);
      }
    },
    [orgId, bounds],
  );

  useEffect(() => {
    void load(false);
  }, [load]);

  const f = summaryFigures(summary);
  const p = summaryFigures(prior);
  const health = healthScore(summary);
  const slices = useMemo(() => expenseCategorySlices(expenses.byCategory), [expenses]);
  const margin = f.revenue > 0 ? (f.netIncome / f.revenue) * 100 : 0;
  const { pendingCount } = expenses;
  const draftInvalid = draft.start !== '' && draft.end !== '' && draft.start > draft.end;

  if (loading) {
    return (
      <Stack sx={{ alignItems: 'center', py: 8 }} spacing={2}>
        <CircularProgress />
        <Typography>Loading financial data...</Typography>
      </Stack>
    );
  }

  return (
    <Stack spacing={3} data-testid="finance-dashboard">
      <Stack direction="row" spacing={2} useFlexGap sx={{ justifyContent: 'space-between', flexWrap: 'wrap' }}>
        <Box>
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
            <Typography variant="h5" sx={{ fontWeight: 700, whiteSpace: 'nowrap' }}>
              Financial Overview
            </Typography>
            {period === 'custom' && bounds && <Chip size="small" color="primary" label="Custom Range" />}
          </Stack>
          <Typography variant="body2" sx={{ color: 'text.secondary' }} data-testid="dashboard-range">
            {rangeText(bounds)}
          </Typography>
        </Box>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <ToggleButtonGroup
            exclusive
            size="small"
            sx={{ '& .MuiToggleButton-root': { whiteSpace: 'nowrap', textTransform: 'none' } }}
            value={period}
            onChange={(_, v: PeriodKey | null) => {
              if (!v) return;
              if (v !== 'custom') setCustom({});
              setPeriod(v);
            }}
          >
            {PERIODS.map((x) => (
              <ToggleButton key={x.key} value={x.key}>
                {x.label}
              </ToggleButton>
            ))}
          </ToggleButtonGroup>
          <Tooltip title="Refresh data">
            <IconButton aria-label="Refresh data" onClick={() => void load(true)} disabled={refreshing}>
              <RefreshOutlined />
            </IconButton>
          </Tooltip>
          <Button
            variant="outlined"
            sx={{ whiteSpace: 'nowrap' }}
            startIcon={<DateRangeOutlined />}
            onClick={() => {
              setDraft({ start: dayInput(custom.start), end: dayInput(custom.end) });
              setDialogOpen(true);
            }}
          >
            Custom Range
          </Button>
        </Stack>
      </Stack>

      <Paper variant="outlined" sx={{ p: 2 }} data-testid="health-score">
        <Typography variant="h6">Financial Health Score</Typography>
        <Stack direction="row" spacing={2} sx={{ alignItems: 'center', my: 1 }}>
          <Typography variant="h3" sx={{ fontWeight: 700, color: health.colour === 'default' ? 'text.secondary' : `${health.colour}.main` }}>
            {Math.round(health.score)}
          </Typography>
          <Chip color={health.colour} label={health.status.toUpperCase()} />
        </Stack>
        <LinearProgress variant="determinate" value={health.score} color={health.colour === 'default' ? 'inherit' : health.colour} />
      </Paper>

      <FigureCards
        figures={[
          {
            label: 'Total Revenue',
            value: money(f.revenue),
            caption: revenueCaption(f, changeText(f.revenue, p.revenue), money),
            colour: f.revenue > 0 ? 'success.main' : undefined,
          },
          { label: 'Total Expenses', value: money(f.expenses), caption: `${changeText(f.expenses, p.expenses)} vs prior period` },
          {
            label: 'Net Income',
            value: formatUsdAmount(f.netIncome),
            caption: `${changeText(f.netIncome, p.netIncome)} vs prior period`,
            colour: f.netIncome >= 0 ? 'success.main' : 'error.main',
          },
          {
            label: 'Accounts Receivable',
            value: money(f.receivable),
            caption: `${f.overdue} overdue`,
            colour: f.overdue > 0 ? 'warning.main' : undefined,
          },
        ]}
      />

      {(f.invoiceRevenue > 0 || f.cashierRevenue > 0 || f.posRevenue > 0) && (
        <Stack direction="row" spacing={1}>
          <Chip variant="outlined" label={`Invoices ${money(f.invoiceRevenue)}`} />
          <Chip variant="outlined" color={f.cashierRevenue > 0 ? 'success' : 'default'} label={`Cashier ${money(f.cashierRevenue)}`} />
          <Chip variant="outlined" label={`POS ${money(f.posRevenue)}`} />
        </Stack>
      )}

      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 8 }}>
          <Paper variant="outlined" sx={{ p: 2 }}>
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
              <Typography variant="h6">Revenue vs Expenses Trend</Typography>
              <Chip size="small" label="Last 6 Months" />
            </Stack>
            <LineChart
              height={300}
              xAxis={[{ scaleType: 'point', data: trend.map((t) => text(t.month)) }]}
              yAxis={[THOUSANDS_AXIS]}
              series={TREND_SERIES.map((x) => ({
                id: x.id,
                data: trend.map((t) => Number(t[x.id]) || 0),
                label: x.id,
                area: true,
                color: x.colour,
                valueFormatter: (v: number | null) => money(v),
              }))}
              sx={Object.fromEntries<{ fill: string }>(TREND_SERIES.map((x) => [`& .${lineClasses.area}[data-series="${x.id}"]`, { fill: `url(#${gradient}-${x.id})` }]))}
            >
              <defs>
                {TREND_SERIES.map((x) => (
                  <linearGradient key={x.id} id={`${gradient}-${x.id}`} x1="0" y1="0" x2="0" y2="1">
                    <stop offset="0%" stopColor={x.colour} stopOpacity={0.3} />
                    <stop offset="100%" stopColor={x.colour} stopOpacity={0} />
                  </linearGradient>
                ))}
              </defs>
            </LineChart>
          </Paper>
        </Grid>
        <Grid size={{ xs: 12, md: 4 }}>
          <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
            <Typography variant="h6">Expense by Category</Typography>
            {slices.length === 0 ? (
              <Typography sx={{ color: 'text.secondary', py: 6, textAlign: 'center' }}>No expense data available</Typography>
            ) : (
              <PieChart
                height={300}
                series={[{ data: slices, outerRadius: 90, valueFormatter: (v) => money(v.value) }]}
                slotProps={{ legend: { direction: 'horizontal', position: { vertical: 'bottom', horizontal: 'center' } } }}
              />
            )}
          </Paper>
        </Grid>
      </Grid>

      <FigureCards
        figures={[
          { label: 'Accounts Payable', value: money(f.payable), caption: 'Pending payments' },
          { label: 'Profit Margin', value: `${margin.toFixed(1)}%`, caption: 'Net income / revenue' },
          { label: 'Pending Expenses', value: formatCount(pendingCount), caption: 'Awaiting approval' },
          { label: 'Overdue Invoices', value: formatCount(f.overdue), caption: 'Past due' },
        ]}
      />

      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 6 }}>
          <RecentCard
            title="Recent Invoices"
            empty="No recent invoices"
            items={invoices.slice(0, RECENT_ROWS).map((inv, i) => {
              const status = text(inv.status) || 'draft';
              return {
                key: text(inv._id) || String(i),
                title: `Invoice #${invoiceShortRef(inv)}`,
                caption: localDay(inv.createdAt) || localDay(inv.dueDate),
                chips: [{ label: status.toUpperCase(), colour: invoiceColour(status) }],
                amount: money(inv.total),
              };
            })}
          />
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <RecentCard
            title="Recent Expenses"
            empty="No recent expenses"
            items={expenses.rows.slice(0, RECENT_ROWS).map((e, i) => {
              const status = text(e.status) || 'pending';
              return {
                key: text(e._id) || String(i),
                title: text(e.description) || 'Expense',
                caption: localDay(e.date),
                chips: [
                  { label: text(e.category), colour: 'default' as const, outlined: true },
                  { label: status.toUpperCase(), colour: expenseColour(status) },
                ],
                amount: money(e.amount),
                amountColour: 'error.main',
              };
            })}
          />
        </Grid>
      </Grid>

      <Dialog open={dialogOpen} onClose={() => setDialogOpen(false)}>
        <DialogTitle>Select Custom Date Range</DialogTitle>
        <DialogContent>
          <Stack spacing={2} sx={{ mt: 1 }}>
            <TextField type="date" label="Start Date" name="customStart" value={draft.start} onChange={(e) => setDraft((d) => ({ ...d, start: e.target.value }))} slotProps={{ inputLabel: { shrink: true } }} />
            <TextField
              type="date"
              label="End Date"
              name="customEnd"
              value={draft.end}
              onChange={(e) => setDraft((d) => ({ ...d, end: e.target.value }))}
              slotProps={{ inputLabel: { shrink: true }, htmlInput: { min: draft.start || undefined } }}
            />
            {draftInvalid && <Typography color="error">End date must be after start date</Typography>}
          </Stack>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setDialogOpen(false)}>Cancel</Button>
          <Button
            variant="contained"
            disabled={!draft.start || !draft.end || draftInvalid}
            onClick={() => {
              setCustom({ start: fromDayInput(draft.start, false), end: fromDayInput(draft.end, true) });
              setPeriod('custom');
              setDialogOpen(false);
            }}
          >
            Apply Range
          </Button>
        </DialogActions>
      </Dialog>
    </Stack>
  );
}
