'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Grid from '@mui/material/Grid';
import LinearProgress from '@mui/material/LinearProgress';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import ToggleButton from '@mui/material/ToggleButton';
import ToggleButtonGroup from '@mui/material/ToggleButtonGroup';
import Typography from '@mui/material/Typography';
import { BarChart } from '@mui/x-charts/BarChart';
import { PieChart } from '@mui/x-charts/PieChart';
import ListCutNote from '@/components/common/ListCutNote';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import {
  financeGetCashierTransactionsFiltered,
  schoolGetDashboardStats,
  schoolGetStudentsWithBalances,
  type Doc,
} from '@/lib/api';
import {
  defaultSchoolTerm,
  feeCollectionSummary,
  isSchoolTransaction,
  monthlySchoolFeeSeries,
  normaliseTransaction,
  parseTransactionDate,
  paymentBucket,
  schoolFeeTotals,
  signedAmount,
  studentFeeRows,
  transactionInPeriod,
  type FeeBucket,
  type FeeRow,
} from '@/lib/school/payment-rules';
import { cutText, firstPart } from '@/lib/list-window';
import { countOf, formatCount, formatUsdAmount } from '@/lib/page-utils';
import { EmptyRow, FigureCards, RecordsTable, RefreshButton, SearchBox } from './parts';
import type { FinanceTabProps } from './tabContent';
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

// The organisation's school payments, normalised; each amount signed and, when taken in another
// currency, brought into the reporting currency.
function useSchoolTransactions(orgId: string | null) {
  const currency = useCurrency();
  const [txs, setTxs] = useState<Doc[]>([]);
  const load = useCallback(async () => {
    const answer = await financeGetCashierTransactionsFiltered(orgId ? { orgId } : null).catch(() => null);
    if (answer?.success && Array.isArray(answer.data))
      setTxs((answer.data as Doc[]).map(normaliseTransaction).filter(isSchoolTransaction));
  }, [orgId]);
  const amountOf = useCallback(
    (tx: Doc) => currency.convertForDisplay(signedAmount(tx), text(tx.currency) || undefined, currency.reportingCurrency),
    [currency],
  );
  const money = (n: number) => currency.formatMoney(n, { currency: currency.reportingCurrency });
  return { txs, load, amountOf, money };
}

function useFeeRows(orgId: string | null) {
  const [rows, setRows] = useState<FeeRow[]>([]);
  const load = useCallback(async () => {
    if (!orgId) return;
    const answer = await schoolGetStudentsWithBalances({ orgId }).catch(() => null);
    if (answer?.success && Array.isArray(answer.data)) setRows(studentFeeRows(answer.data as Doc[]));
  }, [orgId]);
  return { rows, load };
}

const byDateDesc = (a: Doc, b: Doc) =>
  (parseTransactionDate(b.createdAt)?.getTime() ?? -Infinity) - (parseTransactionDate(a.createdAt)?.getTime() ?? -Infinity);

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

export function SchoolsDashboard({ orgId }: FinanceTabProps) {
  const { txs, load: loadTxs, amountOf, money } = useSchoolTransactions(orgId);
  const { rows, load: loadRows } = useFeeRows(orgId);
  const [stats, setStats] = useState<Doc>({});
  const [period, setPeriod] = useState<Period>('term');
  const [loading, setLoading] = useState(true);

  const load = useCallback(async () => {
    const statsRead = schoolGetDashboardStats(orgId)
      .then((a) => {
        if (a?.success && a.data) setStats(a.data as Doc);
      })
      .catch(() => {});
    await Promise.all([loadTxs(), loadRows(), statsRead]);
    setLoading(false);
  }, [orgId, loadTxs, loadRows]);
  useEffect(() => {
    void load();
  }, [load]);

  const { start, end } = periodBounds(period);
  const label = PERIOD_LABELS[period];
  const totals = useMemo(() => schoolFeeTotals(txs, start, end, period, amountOf), [txs, start, end, period, amountOf]);
  const allTime = useMemo(() => schoolFeeTotals(txs, null, null, undefined, amountOf), [txs, amountOf]);
  const summary = useMemo(() => feeCollectionSummary(rows), [rows]);
  const trend = useMemo(() => monthlySchoolFeeSeries(txs, 6, amountOf), [txs, amountOf]);
  const mix = (['tuition', 'transport', 'uniform', 'other'] as const)
    .map((k, id) => ({ id, label: KIND_LABELS[k], value: totals[k], color: KIND_COLOURS[k] }))
    .filter((s) => s.value > 0);
  const mixTotal = mix.reduce((sum, s) => sum + s.value, 0);
  const recent = txs.filter((tx) => transactionInPeriod(tx, period, start, end)).sort(byDateDesc).slice(0, 8);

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
        onRefresh={() => void load()}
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
          { label: `Total collected · ${label}`, value: money(totals.total), caption: countOf(totals.transactionCount, 'payment') },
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
          { label: 'All-time collections', value: money(allTime.total), caption: `${num(stats.schoolPayments)} school transactions` },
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
            <RecordsTable columns={['Student', 'Type', 'Date', 'Amount']}>
              {recent.length === 0 ? (
                <EmptyRow colSpan={4} title={`No payments in ${label.toLowerCase()}`} hint="" />
              ) : (
                recent.map((tx, i) => {
                  const at = parseTransactionDate(tx.createdAt);
                  return (
                    <TableRow key={text(tx._id) || i} data-testid="recent-collection">
                      <TableCell>
                        <Typography variant="body2">{text(tx.studentName) || 'Walk-in'}</Typography>
                        {text(tx.className) && (
                          <Typography variant="caption" color="text.secondary">
                            {text(tx.className)}
                          </Typography>
                        )}
                      </TableCell>
                      <TableCell>
                        <KindChip tx={tx} />
                      </TableCell>
                      <TableCell>{at ? at.toLocaleDateString('en-US', { month: 'short', day: 'numeric' }) : '—'}</TableCell>
                      <TableCell align="right" sx={{ color: 'success.main' }}>
                        {money(amountOf(tx))}
                      </TableCell>
                    </TableRow>
                  );
                })
              )}
            </RecordsTable>
          </Paper>
        </Grid>
        <Grid size={{ xs: 12, md: 5 }}>
          <Paper variant="outlined" sx={{ p: 2 }}>
            <Typography variant="h6">Outstanding balances</Typography>
            <Typography variant="caption" color="text.secondary" component="div" sx={{ mb: 1 }}>
              Students with term fees still due
            </Typography>
            <OutstandingList rows={summary.topOutstanding} />
          </Paper>
        </Grid>
      </Grid>
    </Stack>
  );
}

// ---- Collections -------------------------------------------------------------------------------

export function SchoolsCollections({ orgId }: FinanceTabProps) {
  const { txs, load, amountOf, money } = useSchoolTransactions(orgId);
  const [search, setSearch] = useState('');
  const [kind, setKind] = useState('all');
  useEffect(() => {
    void load();
  }, [load]);
  const totals = useMemo(() => schoolFeeTotals(txs, null, null, undefined, amountOf), [txs, amountOf]);
  const needle = search.trim().toLowerCase();
  // The table draws the newest part of what the fee type and the search keep.
  const found = useMemo(
    () =>
      firstPart(
        [...txs]
          .sort(byDateDesc)
          .filter((tx) => kind === 'all' || paymentBucket(tx) === kind)
          .filter(
            (tx) =>
              !needle ||
              ['studentName', 'studentNumber', 'className', 'paymentType', 'reference'].some((k) => text(tx[k]).toLowerCase().includes(needle)),
          ),
      ),
    [txs, kind, needle],
  );
  const rows = found.rows;
  return (
    <Stack spacing={2}>
      <Heading
        title="Fee collections ledger"
        caption="Every school payment recorded through Cashier — tuition, transport, and uniform."
        onRefresh={() => void load()}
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
        <Stack direction="row" spacing={1.5}>
          <SearchBox placeholder="Search student, class, reference…" value={search} onChange={setSearch} />
          <TextField select size="small" label="Fee type" value={kind} onChange={(e) => setKind(e.target.value)} sx={{ minWidth: 160 }}>
            {Object.entries(KIND_LABELS).map(([value, name]) => (
              <MenuItem key={value} value={value}>
                {name}
              </MenuItem>
            ))}
          </TextField>
        </Stack>
        <ListCutNote text={cutText(rows.length, found.total, 'narrow by fee type or search')} sx={{ mt: 2 }} />
        <RecordsTable columns={['Date', 'Student', 'Class', 'Fee type', 'Term', 'Reference', 'Amount']}>
          {rows.length === 0 ? (
            <EmptyRow colSpan={7} title="No school collections found" hint="" />
          ) : (
            rows.map((tx, i) => {
              const at = parseTransactionDate(tx.createdAt);
              const amount = amountOf(tx);
              return (
                <TableRow key={text(tx._id) || i} data-testid="collection-row">
                  <TableCell>
                    {at
                      ? at.toLocaleString('en-US', { month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit' })
                      : '—'}
                  </TableCell>
                  <TableCell>
                    {text(tx.studentName) || '—'}{' '}
                    {text(tx.studentNumber) && <Chip size="small" label={text(tx.studentNumber)} sx={{ fontFamily: 'monospace' }} />}
                  </TableCell>
                  <TableCell>{text(tx.className) || '—'}</TableCell>
                  <TableCell>
                    <KindChip tx={tx} />
                  </TableCell>
                  <TableCell>{text(tx.schoolTermLabel) || '—'}</TableCell>
                  <TableCell>{text(tx.reference) || '—'}</TableCell>
                  <TableCell align="right" sx={{ color: amount < 0 ? 'error.main' : 'success.main' }}>
                    {money(amount)}
                  </TableCell>
                </TableRow>
              );
            })
          )}
        </RecordsTable>
      </Paper>
    </Stack>
  );
}

// ---- Outstanding -------------------------------------------------------------------------------

export function SchoolsOutstanding({ orgId }: FinanceTabProps) {
  const { rows, load } = useFeeRows(orgId);
  const [search, setSearch] = useState('');
  useEffect(() => {
    void load();
  }, [load]);
  const summary = useMemo(() => feeCollectionSummary(rows), [rows]);
  const needle = search.trim().toLowerCase();
  // The table draws the largest part of the balances the search keeps.
  const found = useMemo(
    () =>
      firstPart(
        rows
          .filter((r) => r.remaining > 0)
          .filter((r) => !needle || [r.name, r.studentNumber, r.className, r.termLabel].some((v) => v.toLowerCase().includes(needle)))
          .sort((a, b) => b.remaining - a.remaining),
      ),
    [rows, needle],
  );
  const shown = found.rows;
  return (
    <Stack spacing={2}>
      <Heading
        title="Outstanding term fees"
        caption="Students with unpaid class fees for the current term — collect via Cashier."
        onRefresh={() => void load()}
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
        <SearchBox placeholder="Search student, class, term…" value={search} onChange={setSearch} />
        <ListCutNote text={cutText(shown.length, found.total, 'search by student, class or term', 'largest')} sx={{ mt: 2 }} />
        <RecordsTable columns={['Student', 'Class', 'Term', 'Progress', 'Term fee', 'Paid', 'Balance']}>
          {shown.length === 0 ? (
            <EmptyRow colSpan={7} title={needle ? 'No matching outstanding balances' : 'All term fees collected'} hint="" />
          ) : (
            shown.map((r) => (
              <TableRow key={r._id} data-testid="outstanding-row">
                <TableCell>
                  {r.name} {r.studentNumber && <Chip size="small" label={r.studentNumber} sx={{ fontFamily: 'monospace' }} />}
                </TableCell>
                <TableCell>{r.className || '—'}</TableCell>
                <TableCell>{r.termLabel || 'Current term'}</TableCell>
                <TableCell sx={{ minWidth: 140 }}>
                  <LinearProgress variant="determinate" value={Math.max(0, Math.min(100, r.percentPaid))} />
                  <Typography variant="caption">{Math.round(r.percentPaid)}%</Typography>
                </TableCell>
                <TableCell>{formatUsdAmount(r.feesPerTerm)}</TableCell>
                <TableCell sx={{ color: 'success.main' }}>{formatUsdAmount(r.paidThisTerm)}</TableCell>
                <TableCell sx={{ color: 'warning.main' }}>{formatUsdAmount(r.remaining)}</TableCell>
              </TableRow>
            ))
          )}
        </RecordsTable>
      </Paper>
    </Stack>
  );
}
