'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Grid from '@mui/material/Grid';
import LinearProgress from '@mui/material/LinearProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TableContainer from '@mui/material/TableContainer';
import ToggleButton from '@mui/material/ToggleButton';
import ToggleButtonGroup from '@mui/material/ToggleButtonGroup';
import Typography from '@mui/material/Typography';
import { BarChart } from '@mui/x-charts/BarChart';
import { PieChart } from '@mui/x-charts/PieChart';
import ListCutNote from '@/components/common/ListCutNote';
import { RecordTable, RecordToolbar, useRecordList, type AnyView, type RecordColumn, type TableView } from '@/components/records/RecordPage';
import { PageFailureAlert, PageFailureProvider } from '@/components/school/PageFailure';
import {
  financeGetSchoolCollections,
  schoolGetDashboardStats,
  schoolGetStudentsWithBalances,
  type DebtorFigures,
  type DebtorWindow,
  type Doc,
  type SchoolCollectionWindow,
  type SchoolFeeTotalsFigures,
  type SchoolPeriod,
} from '@/lib/api';
import {
  defaultSchoolTerm,
  parseTransactionDate,
  EVERY_DEBTOR,
  paymentBucket,
  studentFeeRows,
  type FeeBucket,
  type FeeRow,
} from '@/lib/school/payment-rules';
import { PART_ROWS } from '@/lib/list-window';
import { countOf, formatCount, formatDateFields, formatUsdAmount } from '@/lib/page-utils';
import { EmptyTitle, FigureCards, RefreshButton } from './parts';
import type { FinanceTabProps } from './tabProps';
import { useReportingMoney } from './useSchoolFigures';
import { num, text } from '@/lib/records/common';

const KIND_COLOURS: Record<FeeBucket, string> = { tuition: '#2196f3', transport: '#ff9800', uniform: '#9c27b0', other: '#607d8b' };
const KIND_LABELS: Record<string, string> = { all: 'All types', tuition: 'Tuition', transport: 'Transport', uniform: 'Uniform', other: 'Other' };

type Period = 'month' | 'term' | 'year';
const PERIOD_LABELS: Record<Period, string> = { month: 'This month', term: 'Current term', year: 'This year' };

function periodBounds(period: Period, now = new Date()): { start: Date; end: Date } {
  if (period === 'month')
    return { start: new Date(now.getFullYear(), now.getMonth(), 1), end: new Date(now.getFullYear(), now.getMonth() + 1, 0, 23, 59, 59, 999) };
  if (period === 'year') return { start: new Date(now.getFullYear(), 0, 1), end: new Date(now.getFullYear(), 11, 31, 23, 59, 59, 999) };
  const term = defaultSchoolTerm(now);
  return { start: term.start, end: term.end };
}


/** How many of the largest balances the dashboard lists. */
const TOP_BALANCES = 6;
const NO_DEBTOR_FIGURES: DebtorFigures = { outstandingCount: 0, totalDue: 0, totalBilled: 0, totalPaid: 0, collectionRate: 0 };

// The largest balances still due, and the figures over every student with a term fee.
function useDebtors(orgId: string | null, limit: number) {
  const [debtors, setDebtors] = useState<{ rows: FeeRow[]; figures: DebtorFigures }>({ rows: [], figures: NO_DEBTOR_FIGURES });
  const load = useCallback(async () => {
    if (!orgId) return;
    const answer = await schoolGetStudentsWithBalances({ orgId }, { limit }).catch(() => null);
    if (answer?.success && answer.data) setDebtors({ rows: studentFeeRows(answer.data.rows), figures: answer.data.figures });
  }, [orgId, limit]);
  return { ...debtors, load };
}

const KindChip = ({ tx }: { tx: Doc }) => {
  const kind = paymentBucket(tx);
  return <Chip size="small" label={text(tx.paymentType) || KIND_LABELS[kind]} sx={{ bgcolor: KIND_COLOURS[kind], color: '#fff' }} />;
};

function Heading({ title, caption, onRefresh, children }: { title: string; caption: string; onRefresh: () => void; children?: React.ReactNode }) {
  return (
    <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { md: 'center' } }}>
      <Box>
        <Typography variant="h6">{title}</Typography>
        <Typography variant="body2" color="text.secondary">
          {caption}
        </Typography>
      </Box>
      <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
        {children}
        <RefreshButton onClick={onRefresh} />
      </Stack>
    </Stack>
  );
}

function OutstandingList({ rows }: { rows: readonly FeeRow[] }) {
  if (rows.length === 0)
    return (
      <Box sx={{ py: 4, textAlign: 'center' }}>
        <Typography sx={{ fontWeight: 600 }}>All caught up</Typography>
        <Typography variant="body2" color="text.secondary">
          No outstanding term fee balances
        </Typography>
      </Box>
    );
  return (
    <Stack spacing={1.5}>
      {rows.map((r) => (
        <Box key={r._id} data-testid="outstanding-balance">
          <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
            <Box>
              <Typography variant="body2" sx={{ fontWeight: 600 }}>
                {r.name}
              </Typography>
              <Typography variant="caption" color="text.secondary">
                {r.className || 'Class'} · {r.termLabel || 'Current term'}
              </Typography>
            </Box>
            <Typography variant="body2" color="warning.main" sx={{ fontWeight: 700 }}>
              {formatUsdAmount(r.remaining)}
            </Typography>
          </Stack>
          <LinearProgress
            variant="determinate"
            value={Math.max(0, Math.min(100, r.percentPaid))}
            sx={{ my: 0.5, '& .MuiLinearProgress-bar': { bgcolor: r.percentPaid >= 100 ? '#1b5e20' : '#1976d2' } }}
          />
          <Typography variant="caption" color="text.secondary">
            {Math.round(r.percentPaid)}% paid · {formatUsdAmount(r.paidThisTerm)} of {formatUsdAmount(r.feesPerTerm)}
          </Typography>
        </Box>
      ))}
    </Stack>
  );
}

// ---- Dashboard ---------------------------------------------------------------------------------

/** How many of the period's collections the dashboard lists. */
const RECENT_ROWS = 8;
const NO_TOTALS: SchoolFeeTotalsFigures = { total: 0, tuition: 0, transport: 0, uniform: 0, other: 0, count: 0 };

/** What the dashboard asks for of a period: its days, or the term (the default term of now). */
function schoolPeriod(period: Period): SchoolPeriod {
  if (period === 'term') return { kind: 'term' };
  const { start, end } = periodBounds(period);
  return { kind: period, from: start.toISOString(), to: end.toISOString() };
}

export function SchoolsDashboard({ orgId }: FinanceTabProps) {
  const { amountOf, money } = useReportingMoney();
  const { rows: largest, figures: summary, load: loadRows } = useDebtors(orgId, TOP_BALANCES);
  const [stats, setStats] = useState<Doc>({});
  const [period, setPeriod] = useState<Period>('term');
  // The period's newest collections, with the totals of the period and of every school payment.
  const [collections, setCollections] = useState<{ rows: Doc[]; figures: SchoolCollectionWindow['figures'] | null }>({ rows: [], figures: null });
  const [loading, setLoading] = useState(true);

  const loadCollections = useCallback(async () => {
    const answer = await financeGetSchoolCollections(orgId, { limit: RECENT_ROWS, period: schoolPeriod(period) }).catch(() => null);
    if (answer?.success && answer.data) setCollections({ rows: answer.data.rows, figures: answer.data.figures });
  }, [orgId, period]);
  const load = useCallback(async () => {
    const statsRead = schoolGetDashboardStats(orgId)
      .then((a) => {
        if (a?.success && a.data) setStats(a.data as Doc);
      })
      .catch(() => {});
    await Promise.all([loadRows(), statsRead]);
    setLoading(false);
  }, [orgId, loadRows]);
  useEffect(() => {
    void load();
  }, [load]);
  useEffect(() => {
    void loadCollections();
  }, [loadCollections]);

  const recentView = useMemo(() => recentCollectionsView(amountOf, money), [amountOf, money]);
  const label = PERIOD_LABELS[period];
  const totals = collections.figures?.period ?? NO_TOTALS;
  const allTime = collections.figures?.allTime ?? NO_TOTALS;
  const trend = collections.figures?.trend ?? [];
  const mix = (['tuition', 'transport', 'uniform', 'other'] as const)
    .map((k, id) => ({ id, label: KIND_LABELS[k], value: totals[k], color: KIND_COLOURS[k] }))
    .filter((s) => s.value > 0);
  const mixTotal = mix.reduce((sum, s) => sum + s.value, 0);
  const recent = collections.rows;

  if (loading)
    return (
      <Box sx={{ display: 'flex', justifyContent: 'center', py: 8 }}>
        <CircularProgress />
      </Box>
    );

  const institution = text(stats.institutionName);
  const rateTone = summary.collectionRate >= 80 ? 'safe' : summary.collectionRate >= 50 ? 'warning' : 'danger';
  return (
    <Stack spacing={2} data-testid="schools-dashboard" data-collection-tone={rateTone}>
      <Heading
        title="School finance overview"
        caption={
          institution
            ? `${institution} — fees collected, transport, uniform, and outstanding balances.`
            : 'Track tuition, transport, uniform collections and term fee balances.'
        }
        onRefresh={() => void Promise.all([load(), loadCollections()])}
      >
        <ToggleButtonGroup size="small" exclusive value={period} onChange={(_, v) => v && setPeriod(v)}>
          {(['month', 'term', 'year'] as const).map((p) => (
            <ToggleButton key={p} value={p}>
              {p === 'month' ? 'This month' : p === 'term' ? 'This term' : 'This year'}
            </ToggleButton>
          ))}
        </ToggleButtonGroup>
      </Heading>
      <FigureCards
        figures={[
          { label: `Total collected · ${label}`, value: money(totals.total), caption: countOf(totals.count, 'payment') },
          { label: 'Tuition fees', value: money(totals.tuition), caption: 'Term & class fees' },
          { label: 'Transport fees', value: money(totals.transport), caption: 'Bus & travel' },
          { label: 'Uniform fees', value: money(totals.uniform), caption: 'Kit & dress code' },
          {
            label: 'Outstanding fees',
            value: formatUsdAmount(summary.totalDue),
            caption: `${countOf(summary.outstandingCount, 'student')} with balance`,
          },
          {
            label: 'Collection rate',
            value: `${summary.collectionRate.toFixed(0)}%`,
            caption: `${formatUsdAmount(summary.totalPaid)} of ${formatUsdAmount(summary.totalBilled)} billed`,
          },
          { label: 'Enrolled students', value: formatCount(num(stats.activeStudents)), caption: `${formatCount(num(stats.totalStudents))} total on roll` },
          { label: 'All-time collections', value: money(allTime.total), caption: `${formatCount(num(stats.schoolPayments))} school transactions` },
        ]}
      />
      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 5 }}>
          <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
            <Typography variant="h6">Fee mix</Typography>
            <Typography variant="caption" color="text.secondary">
              {label} breakdown by category
            </Typography>
            {mix.length === 0 ? (
              <Typography color="text.secondary" sx={{ py: 8, textAlign: 'center' }}>
                No school payments in this period
              </Typography>
            ) : (
              <PieChart
                height={240}
                series={[
                  {
                    innerRadius: 58,
                    outerRadius: 88,
                    data: mix,
                    arcLabel: (item) => `${item.label} ${Math.round((item.value / mixTotal) * 100)}%`,
                  },
                ]}
              />
            )}
          </Paper>
        </Grid>
        <Grid size={{ xs: 12, md: 7 }}>
          <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
            <Typography variant="h6">Collections trend</Typography>
            <Typography variant="caption" color="text.secondary">
              Last 6 months by fee type
            </Typography>
            {trend.every((m) => m.total === 0) ? (
              <Typography color="text.secondary" sx={{ py: 8, textAlign: 'center' }}>
                No collection history yet
              </Typography>
            ) : (
              <BarChart
                height={240}
                xAxis={[{ scaleType: 'band', data: trend.map((m) => m.month) }]}
                yAxis={[{ valueFormatter: (v: number) => (v >= 1000 ? `$${Math.round(v / 1000)}k` : `$${v}`), width: 64 }]}
                series={(['tuition', 'transport', 'uniform'] as const).map((k) => ({
                  label: KIND_LABELS[k],
                  color: KIND_COLOURS[k],
                  data: trend.map((m) => m[k]),
                }))}
              />
            )}
          </Paper>
        </Grid>
        <Grid size={{ xs: 12, md: 7 }}>
          <Paper variant="outlined" sx={{ p: 2 }}>
            <Typography variant="h6">Recent collections</Typography>
            <TableContainer sx={{ mt: 2 }}>
              <RecordTable view={recentView} rows={recent} empty={<EmptyTitle title={`No payments in ${label.toLowerCase()}`} />} />
            </TableContainer>
          </Paper>
        </Grid>
        <Grid size={{ xs: 12, md: 5 }}>
          <Paper variant="outlined" sx={{ p: 2 }}>
            <Typography variant="h6">Outstanding balances</Typography>
            <Typography variant="caption" color="text.secondary" component="div" sx={{ mb: 1 }}>
              Students with term fees still due
            </Typography>
            <OutstandingList rows={largest} />
          </Paper>
        </Grid>
      </Grid>
    </Stack>
  );
}

// ---- Collections -------------------------------------------------------------------------------

const studentCell = (name: unknown, number: unknown) => (
  <>
    {text(name) || '—'} {text(number) && <Chip size="small" label={text(number)} sx={{ fontFamily: 'monospace' }} />}
  </>
);

const amountColumn = (amountOf: (tx: Doc) => number, money: (n: number) => string, colour: (amount: number) => string): RecordColumn => ({
  label: 'Amount',
  align: 'right',
  cell: (tx) => {
    const amount = amountOf(tx);
    return (
      <Box component="span" sx={{ color: colour(amount) }}>
        {money(amount)}
      </Box>
    );
  },
});

// The dashboard's latest collections of the period, which it picks from its own load.
function recentCollectionsView(amountOf: (tx: Doc) => number, money: (n: number) => string): TableView {
  return {
    columns: [
      {
        label: 'Student',
        cell: (tx) => (
          <>
            <Typography variant="body2">{text(tx.studentName) || 'Walk-in'}</Typography>
            {text(tx.className) && (
              <Typography variant="caption" color="text.secondary">
                {text(tx.className)}
              </Typography>
            )}
          </>
        ),
      },
      { label: 'Type', cell: (tx) => <KindChip tx={tx} /> },
      {
        label: 'Date',
        cell: (tx) => {
          const at = parseTransactionDate(tx.createdAt);
          return at ? formatDateFields(at, { month: 'short', day: 'numeric' }) : '—';
        },
      },
      amountColumn(amountOf, money, () => 'success.main'),
    ],
    empty: { text: '' },
    drawn: true,
    rowTestId: 'recent-collection',
  };
}

const KIND_FILTER = {
  key: 'kind',
  label: 'Fee type',
  minWidth: 160,
  options: Object.entries(KIND_LABELS),
};
const COLLECTIONS_PLACEHOLDER = 'Search student, class, reference…';

const COLLECTIONS_PART = { limit: PART_ROWS, narrow: 'narrow by fee type or search' };

// The school payments grow with the school: the newest of the fee type that hold the search come
// from the command, with the totals over every school payment.
function collectionsView(orgId: string | null, amountOf: (tx: Doc) => number, money: (n: number) => string): AnyView {
  return {
    commands: {
      list: async (sent, _level, part) => {
        const answer = await financeGetSchoolCollections(orgId, { filters: sent as { kind?: string }, search: part?.search, limit: part?.limit ?? PART_ROWS });
        return answer.success ? answer : { ...answer, error: answer.error || 'Failed to load school collections' };
      },
    },
    filters: [KIND_FILTER],
    part: COLLECTIONS_PART,
    // Wide enough for the whole placeholder, where the window has the room.
    search: {
      placeholder: COLLECTIONS_PLACEHOLDER,
      minWidth: { sm: `min(100%, ${COLLECTIONS_PLACEHOLDER.length + 4}ch)` },
    },
    columns: [
      {
        label: 'Date',
        cell: (tx) => {
          const at = parseTransactionDate(tx.createdAt);
          return at ? formatDateFields(at, { month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit' }) : '—';
        },
      },
      { label: 'Student', cell: (tx) => studentCell(tx.studentName, tx.studentNumber) },
      { label: 'Class', cell: (tx) => text(tx.className) || '—' },
      { label: 'Fee type', cell: (tx) => <KindChip tx={tx} /> },
      { label: 'Term', cell: (tx) => text(tx.schoolTermLabel) || '—' },
      { label: 'Reference', cell: (tx) => text(tx.reference) || '—' },
      amountColumn(amountOf, money, (amount) => (amount < 0 ? 'error.main' : 'success.main')),
    ],
    empty: { text: 'No school collections found' },
    drawn: true,
    rowTestId: 'collection-row',
    newButtons: [],
    figures: (_rows, answer) => ({ ...NO_TOTALS, ...(answer as SchoolCollectionWindow | undefined)?.figures.allTime }),
  };
}

export function SchoolsCollections(props: FinanceTabProps) {
  return (
    <PageFailureProvider>
      <CollectionsBody {...props} />
    </PageFailureProvider>
  );
}

function CollectionsBody({ orgId }: FinanceTabProps) {
  const { amountOf, money } = useReportingMoney();
  const views = useMemo(() => [collectionsView(orgId, amountOf, money)], [orgId, amountOf, money]);
  const list = useRecordList(views, null);
  const totals = list.figures as unknown as SchoolFeeTotalsFigures;
  return (
    <Stack spacing={2}>
      <Heading
        title="Fee collections ledger"
        caption="Every school payment recorded through Cashier — tuition, transport, and uniform."
        onRefresh={() => void list.load()}
      />
      <FigureCards
        figures={[
          { label: 'Tuition', value: money(totals.tuition), caption: '' },
          { label: 'Transport', value: money(totals.transport), caption: '' },
          { label: 'Uniform', value: money(totals.uniform), caption: '' },
          { label: 'Total collected', value: money(totals.total), caption: '' },
        ]}
      />
      <Paper variant="outlined" sx={{ p: 2 }}>
        <PageFailureAlert />
        <Stack direction="row" spacing={1.5}>
          <RecordToolbar list={list} tabFilters={[]} inline />
        </Stack>
        <ListCutNote text={list.cut} sx={{ mt: 2 }} />
        <TableContainer sx={{ mt: 2 }}>
          <RecordTable view={list.view} rows={list.shown} empty={<EmptyTitle title={list.view.empty.text} />} />
        </TableContainer>
      </Paper>
    </Stack>
  );
}

// ---- Outstanding -------------------------------------------------------------------------------

const OUTSTANDING_PLACEHOLDER = 'Search student, class, term…';
const feeRow = (row: Doc) => row as unknown as FeeRow;

// The balances still due, largest first, searched here (the list does not grow with history, and
// a key answers sooner than a native search that works out every balance again): the table draws
// the largest part of those the search keeps, the figures cover every student with a term fee.
function outstandingView(orgId: string | null): AnyView {
  return {
    commands: {
      list: async () => {
        if (!orgId) return { success: true, data: [] };
        const answer = await schoolGetStudentsWithBalances({ orgId }, { limit: EVERY_DEBTOR });
        if (!answer.success || !answer.data) return answer;
        return { ...answer, data: { ...answer.data, rows: studentFeeRows(answer.data.rows) as unknown as Doc[] } };
      },
    },
    figures: (_rows, answer) => ({ ...NO_DEBTOR_FIGURES, ...(answer as DebtorWindow | undefined)?.figures }),
    search: {
      placeholder: OUTSTANDING_PLACEHOLDER,
      fields: (row) => {
        const r = feeRow(row);
        return [r.name, r.studentNumber, r.className, r.termLabel];
      },
      minWidth: { sm: `min(100%, ${OUTSTANDING_PLACEHOLDER.length + 4}ch)` },
    },
    columns: [
      { label: 'Student', cell: (row) => studentCell(feeRow(row).name, feeRow(row).studentNumber) },
      { label: 'Class', cell: (row) => feeRow(row).className || '—' },
      { label: 'Term', cell: (row) => feeRow(row).termLabel || 'Current term' },
      {
        label: 'Progress',
        sx: { minWidth: 140 },
        cell: (row) => {
          const r = feeRow(row);
          return (
            <>
              <LinearProgress variant="determinate" value={Math.max(0, Math.min(100, r.percentPaid))} />
              <Typography variant="caption">{Math.round(r.percentPaid)}%</Typography>
            </>
          );
        },
      },
      { label: 'Term fee', cell: (row) => formatUsdAmount(feeRow(row).feesPerTerm) },
      { label: 'Paid', sx: { color: 'success.main' }, cell: (row) => formatUsdAmount(feeRow(row).paidThisTerm) },
      { label: 'Balance', sx: { color: 'warning.main' }, cell: (row) => formatUsdAmount(feeRow(row).remaining) },
    ],
    empty: { text: 'All term fees collected' },
    drawn: true,
    drawnPart: { narrow: 'search by student, class or term', which: 'largest' },
    rowTestId: 'outstanding-row',
    newButtons: [],
  };
}

export function SchoolsOutstanding(props: FinanceTabProps) {
  return (
    <PageFailureProvider>
      <OutstandingBody {...props} />
    </PageFailureProvider>
  );
}

function OutstandingBody({ orgId }: FinanceTabProps) {
  const views = useMemo(() => [outstandingView(orgId)], [orgId]);
  const list = useRecordList(views, null);
  const summary = list.figures as unknown as DebtorFigures;
  return (
    <Stack spacing={2}>
      <Heading
        title="Outstanding term fees"
        caption="Students with unpaid class fees for the current term — collect via Cashier."
        onRefresh={() => void list.load()}
      />
      <FigureCards
        figures={[
          {
            label: 'Total outstanding',
            value: formatUsdAmount(summary.totalDue),
            caption: `${countOf(summary.outstandingCount, 'student')} with balance due`,
          },
          { label: 'Term fees billed', value: formatUsdAmount(summary.totalBilled), caption: 'Across all enrolled classes' },
          {
            label: 'Collected this term',
            value: formatUsdAmount(summary.totalPaid),
            caption: `${summary.collectionRate.toFixed(0)}% collection rate`,
          },
        ]}
      />
      <Paper variant="outlined" sx={{ p: 2 }}>
        <PageFailureAlert />
        <RecordToolbar list={list} tabFilters={[]} inline />
        <ListCutNote text={list.cut} sx={{ mt: 2 }} />
        <TableContainer sx={{ mt: 2 }}>
          <RecordTable
            view={list.view}
            rows={list.shown}
           
            empty={<EmptyTitle title={list.query.trim() ? 'No matching outstanding balances' : list.view.empty.text} />}
          />
        </TableContainer>
      </Paper>
    </Stack>
  );
}
