'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import LinearProgress from '@mui/material/LinearProgress';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TableContainer from '@mui/material/TableContainer';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import PictureAsPdfOutlined from '@mui/icons-material/PictureAsPdfOutlined';
import RefreshOutlined from '@mui/icons-material/RefreshOutlined';
import { usePageMessage } from '@/components/common/usePageMessage';
import { RecordTable, type TableView } from '@/components/records/RecordPage';
import {
  financeGetCashierTransactionsFiltered,
  financeGetExpensesByOrg,
  financeGetFinancialSummary,
  financeGetInvoicesByOrg,
  type Doc,
} from '@/lib/api';
import {
  CASHIER_REPORT_LIMIT,
  cashierReport,
  cashierRows,
  cashierTableCaption,
  newestTransactions,
} from '@/lib/finance/cashierReport';
import { keepInRange, keptExpenses, REPORT_RANGES, reportBounds, reportCsv, reportFigures, reportFileName, type ReportRange } from '@/lib/finance/dashboard';
import { countOf, downloadText, formatCount, formatCurrency, formatDateFields, formatUsdAmount } from '@/lib/page-utils';
import { useCurrency } from './CurrencyProvider';
import { EmptyTitle, FigureCards } from './parts';
import type { FinanceTabProps } from './tabProps';
import { num, text } from '@/lib/records/common';

const shortDate = (r: Doc) => {
  const d = new Date(text(r.createdAt) || text(r.date));
  return Number.isNaN(d.getTime()) ? '' : formatDateFields(d, { month: 'short', day: 'numeric', year: 'numeric' });
};
const amountOf = (r: Doc) => (r.amount !== undefined && r.amount !== null ? r.amount : r.total);

type ReportType = 'summary' | 'detailed' | 'comparative' | 'cashier';

/** How many of a range's invoices and expenses the detailed report lists. */
const RECENT_ROWS = 5;
const NO_EXPENSES = { rows: [] as Doc[], total: 0, approved: 0 };
const datesOf = (bounds: ReturnType<typeof reportBounds>) => (bounds ? { startDate: bounds.start, endDate: bounds.end } : {});

// The first of a range's invoices or expenses: each status the good or the awaited one is tinted.
const recentView = (empty: string, good: string, waiting: string): TableView => ({
  columns: [
    { label: 'Date', cell: shortDate },
    { label: 'Amount', align: 'right', cell: (r) => formatUsdAmount(amountOf(r)) },
    {
      label: 'Status',
      cell: (r) => {
        const status = text(r.status);
        return <Chip size="small" color={status === good ? 'success' : status === waiting ? 'warning' : 'default'} label={status} />;
      },
    },
  ],
  empty: { text: empty },
  drawn: true,
});
const RECENT = [
  { title: 'Recent Invoices', view: recentView('No invoices found', 'paid', 'sent') },
  { title: 'Recent Expenses', view: recentView('No expenses found', 'approved', 'pending') },
] as const;

// Each cashier transaction, its amount in its own currency (the default where it names none).
const cashierView = (defaultCurrency: string): TableView => ({
  columns: [
    { label: 'Date', cell: (r) => text(r.date) },
    { label: 'Type', cell: (r) => text(r.type) && <Chip size="small" label={text(r.type)} /> },
    { label: 'Payment type', cell: (r) => text(r.paymentType) },
    { label: 'Category', cell: (r) => text(r.category) },
    { label: 'Cashier', sx: { fontFamily: 'monospace' }, cell: (r) => text(r.cashier) },
    { label: 'Reference', cell: (r) => text(r.reference) },
    { label: 'Amount', align: 'right', cell: (r) => formatCurrency(num(r.amount), text(r.currency) || defaultCurrency) },
  ],
  empty: { text: '' },
  drawn: true,
  rowTestId: 'cashier-report-row',
});

function Bar({ label, value, height, colour }: { label: string; value: string; height: number; colour: string }) {
  return (
    <Stack sx={{ alignItems: 'center', flex: 1 }} spacing={1} data-bar={label}>
      <Box sx={{ height: 180, width: '100%', display: 'flex', alignItems: 'flex-end', justifyContent: 'center' }}>
        <Box sx={{ width: '60%', height: `${height}%`, bgcolor: colour, borderRadius: 1 }} />
      </Box>
      <Typography variant="body2" sx={{ fontWeight: 600 }}>
        {label}
      </Typography>
      <Typography variant="caption">{value}</Typography>
    </Stack>
  );
}

function SumList(props: { title: string; testId: string; entries: [string, number][]; money: (n: number) => string; empty?: string }) {
  const { title, testId, entries, money, empty } = props;
  return (
    <Paper variant="outlined" sx={{ p: 2, height: '100%' }} data-testid={testId}>
      <Typography variant="h6">{title}</Typography>
      {entries.length === 0 && empty ? (
        <Typography variant="body2" sx={{ color: 'text.secondary', mt: 1 }}>
          {empty}
        </Typography>
      ) : (
        entries.map(([name, value]) => (
          <Stack key={name} direction="row" sx={{ justifyContent: 'space-between', py: 0.5 }}>
            <Typography variant="body2">{name}</Typography>
            <Typography variant="body2" sx={{ fontWeight: 600 }}>
              {money(value)}
            </Typography>
          </Stack>
        ))
      )}
    </Paper>
  );
}

// The cashier report: the organisation's newest transactions kept by the chosen range, summed
// in the reporting currency; the table shows each amount in its own currency.
function CashierReport({ txs, range, bounds }: { txs: Doc[] | null; range: ReportRange; bounds: ReturnType<typeof reportBounds> }) {
  const currency = useCurrency();
  const kept = useMemo(() => keepInRange(txs ?? [], range, bounds), [txs, range, bounds]);
  const inReporting = useCallback(
    (amount: number, from?: string, rateToUsd?: number) =>
      currency.convertForDisplay(amount, from, currency.reportingCurrency, rateToUsd),
    [currency],
  );
  const report = useMemo(() => cashierReport(kept, inReporting), [kept, inReporting]);
  const rows = useMemo(() => cashierRows(kept) as unknown as Doc[], [kept]);
  const table = useMemo(() => cashierView(currency.defaultCurrency), [currency.defaultCurrency]);
  if (txs === null) {
    return (
      <Stack sx={{ alignItems: 'center', py: 8 }} spacing={2}>
        <CircularProgress />
        <Typography>Loading cashier transactions…</Typography>
      </Stack>
    );
  }
  const money = (n: number) => currency.formatMoney(n, { currency: currency.reportingCurrency });
  const caption = cashierTableCaption(kept.length);
  return (
    <Stack spacing={3} data-testid="cashier-report">
      <FigureCards
        figures={[
          { label: 'Net collected', value: money(report.net), caption: '', colour: 'success.main' },
          { label: 'Transactions', value: formatCount(report.count), caption: '' },
          { label: 'Cashiers active', value: formatCount(report.byCashier.size), caption: '' },
          { label: 'Refunds', value: money(report.refunds), caption: '' },
        ]}
      />
      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 6 }}>
          <SumList title="By payment type" testId="cashier-payment-types" entries={report.byPaymentType} money={money} empty="No data in this period" />
        </Grid>
        <Grid size={{ xs: 12, md: 6 }}>
          <SumList title="By account category" testId="cashier-categories" entries={report.byCategory} money={money} />
        </Grid>
      </Grid>
      <Paper variant="outlined" sx={{ p: 2 }}>
        <Typography variant="h6">All cashier transactions</Typography>
        <TableContainer sx={{ mt: 2 }}>
          <RecordTable view={table} rows={kept.length === 0 ? [] : rows} empty={<EmptyTitle title={caption ?? ''} />} />
        </TableContainer>
        {caption && kept.length > 0 && (
          <Typography variant="caption" sx={{ display: 'block', mt: 1, color: 'text.secondary' }}>
            {caption}
          </Typography>
        )}
      </Paper>
    </Stack>
  );
}

// Financial reports: a range's figures with the profitability ratios, its invoices and
// expenses, and the CSV and printed exports.
export default function ReportsTab({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage({ duration: 5000, horizontal: 'center' });
  const [range, setRange] = useState<ReportRange>('all');
  const [startDay, setStartDay] = useState('');
  const [endDay, setEndDay] = useState('');
  const [type, setType] = useState<ReportType>('summary');
  const [summary, setSummary] = useState<Doc | null>(null);
  const [invoices, setInvoices] = useState<Doc[]>([]);
  // The first of the range's expenses, how many there are and how many of them are approved.
  const [expenses, setExpenses] = useState<{ rows: Doc[]; total: number; approved: number }>(NO_EXPENSES);
  const [loading, setLoading] = useState(true);
  const [cashierTxs, setCashierTxs] = useState<Doc[] | null>(null);

  const bounds = useMemo(() => reportBounds(range, startDay, endDay), [range, startDay, endDay]);

  const load = useCallback(async () => {
    if (!orgId) return;
    setLoading(true);
    try {
      const [s, i, e] = await Promise.all([
        financeGetFinancialSummary({ orgId, ...datesOf(bounds) }),
        financeGetInvoicesByOrg(orgId, datesOf(bounds)),
        financeGetExpensesByOrg(orgId, datesOf(bounds), { filters: keptExpenses(range, bounds), limit: RECENT_ROWS }),
      ]);
      if (s.success) setSummary(s.data ?? null);
      if (i.success) setInvoices(keepInRange(Array.isArray(i.data) ? i.data : [], range, bounds));
      if (e.success && e.data) setExpenses({ rows: e.data.rows, total: e.data.total, approved: e.data.figures.approvedCount });
    } catch (error) {
      console.error('Error loading reports data:', error);
    } finally {
      setLoading(false);
    }
  }, [orgId, bounds, range]);

  useEffect(() => {
    void load();
  }, [load]);

  // Read once, when the cashier report is first shown; its range is then applied here.
  const wantCashier = type === 'cashier' && cashierTxs === null;
  useEffect(() => {
    if (!wantCashier || !orgId) return;
    let live = true;
    financeGetCashierTransactionsFiltered({ orgId, limit: CASHIER_REPORT_LIMIT })
      .then((answer) => {
        if (!live) return;
        if (!answer.success) showMessage(answer.error || 'Failed to load cashier transactions', 'error');
        setCashierTxs(answer.success && Array.isArray(answer.data) ? newestTransactions(answer.data) : []);
      })
      .catch((error) => {
        console.error('Error loading cashier transactions:', error);
        if (live) setCashierTxs([]);
      });
    return () => {
      live = false;
    };
  }, [wantCashier, orgId, showMessage]);

  const f = reportFigures(summary, invoices, expenses.approved);
  const both = f.revenue + f.expenses;
  const scale = both === 0 ? 1 : both;
  const barHeight = (v: number) => Math.max((Math.abs(v) / scale) * 100, 10);

  // Every expense of the range goes into the file, not only the first shown.
  const exportCsv = async () => {
    try {
      const all = orgId && expenses.total > expenses.rows.length
        ? await financeGetExpensesByOrg(orgId, datesOf(bounds), { filters: keptExpenses(range, bounds), limit: expenses.total })
        : null;
      if (all && !all.success) {
        showMessage(all.error || 'CSV export failed', 'error');
        return;
      }
      const kept = all?.data?.rows ?? expenses.rows;
      const csv = reportCsv(range, summary, invoices, kept);
      if (csv === null) {
        showMessage('No data to export for this period', 'error');
        return;
      }
      const name = reportFileName();
      downloadText(name, csv, 'text/csv;charset=utf-8');
      showMessage(`Exported ${name} (${countOf(invoices.length, 'invoice')}, ${countOf(kept.length, 'expense')})`, 'success');
    } catch {
      showMessage('CSV export failed', 'error');
    }
  };

  if (loading) {
    return (
      <Stack sx={{ alignItems: 'center', py: 8 }} spacing={2}>
        <CircularProgress />
        <Typography>Loading financial reports...</Typography>
      </Stack>
    );
  }

  return (
    <Stack spacing={3} data-testid="finance-reports">
      <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'center' }}>
        <Box>
          <Typography variant="h5" sx={{ fontWeight: 700 }}>
            Financial Reports
          </Typography>
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>
            Comprehensive financial analysis and insights
          </Typography>
        </Box>
        <Stack direction="row" spacing={1}>
          <Tooltip title="Export to CSV">
            <Button variant="outlined" startIcon={<FileDownloadOutlined />} onClick={() => void exportCsv()}>
              CSV
            </Button>
          </Tooltip>
          <Tooltip title="Export to PDF">
            <Button variant="outlined" startIcon={<PictureAsPdfOutlined />} onClick={() => window.print()}>
              PDF
            </Button>
          </Tooltip>
          <Tooltip title="Refresh Data">
            <IconButton aria-label="Refresh Data" onClick={() => window.location.reload()}>
              <RefreshOutlined />
            </IconButton>
          </Tooltip>
        </Stack>
      </Stack>

      <Paper variant="outlined" sx={{ p: 2 }}>
        <Stack direction="row" spacing={2} useFlexGap sx={{ flexWrap: 'wrap' }}>
          <TextField select size="small" label="Date Range" name="reportRange" value={range} sx={{ minWidth: 160 }} onChange={(e) => setRange(e.target.value as ReportRange)}>
            {REPORT_RANGES.map((r) => (
              <MenuItem key={r.key} value={r.key}>
                {r.label}
              </MenuItem>
            ))}
          </TextField>
          {range === 'custom' && (
            <>
              <TextField size="small" type="date" label="Start Date" name="reportStart" value={startDay} onChange={(e) => setStartDay(e.target.value)} slotProps={{ inputLabel: { shrink: true } }} />
              <TextField size="small" type="date" label="End Date" name="reportEnd" value={endDay} onChange={(e) => setEndDay(e.target.value)} slotProps={{ inputLabel: { shrink: true } }} />
            </>
          )}
          <TextField select size="small" label="Report Type" value={type} sx={{ minWidth: 160 }} onChange={(e) => setType(e.target.value as ReportType)}>
            <MenuItem value="summary">Summary</MenuItem>
            <MenuItem value="detailed">Detailed</MenuItem>
            <MenuItem value="comparative">Comparative</MenuItem>
            <MenuItem value="cashier">Cashier transactions</MenuItem>
          </TextField>
        </Stack>
      </Paper>

      {type === 'cashier' ? (
        <CashierReport txs={cashierTxs} range={range} bounds={bounds} />
      ) : (
        <>
          <FigureCards
            figures={[
              {
                label: 'Total Revenue',
                value: formatUsdAmount(f.revenue),
                caption: `${f.paidInvoices} paid invoices${f.cashierRevenue > 0 || f.posRevenue > 0 ? ` \u00b7 Cashier ${formatUsdAmount(f.cashierRevenue)} \u00b7 POS ${formatUsdAmount(f.posRevenue)}` : ''}`,
              },
              { label: 'Total Expenses', value: formatUsdAmount(f.expenses), caption: `${f.approvedExpenses} approved` },
              {
                label: 'Accounts Receivable',
                value: formatUsdAmount(f.receivable),
                caption: `${f.pendingInvoices} pending${f.overdueInvoices > 0 ? ` \u00b7 ${f.overdueInvoices} overdue` : ''}`,
              },
              {
                label: 'Net Income',
                value: formatUsdAmount(f.netIncome),
                caption: `${f.margin.toFixed(2)}% margin`,
                colour: f.netIncome >= 0 ? 'success.main' : 'error.main',
              },
            ]}
          />

          <Grid container spacing={2}>
            <Grid size={{ xs: 12, md: 7 }}>
              <Paper variant="outlined" sx={{ p: 2 }}>
                <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                  <Typography variant="h6">Financial Overview</Typography>
                  <Chip size="small" color="success" label="Revenue" />
                  <Chip size="small" color="error" label="Expenses" />
                </Stack>
                <Stack direction="row" spacing={2} sx={{ mt: 2 }}>
                  <Bar label="Revenue" value={formatUsdAmount(f.revenue)} height={barHeight(f.revenue)} colour="#4caf50" />
                  <Bar label="Expenses" value={formatUsdAmount(f.expenses)} height={barHeight(f.expenses)} colour="#f44336" />
                  <Bar label="Net Income" value={formatUsdAmount(f.netIncome)} height={barHeight(f.netIncome)} colour={f.netIncome >= 0 ? '#4caf50' : '#ffb300'} />
                </Stack>
              </Paper>
            </Grid>
            <Grid size={{ xs: 12, md: 5 }}>
              <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
                <Typography variant="h6">Profitability Analysis</Typography>
                <Typography variant="body2" sx={{ mt: 2 }}>
                  Profit Margin: {`${f.margin.toFixed(2)}%`}
                </Typography>
                <LinearProgress variant="determinate" value={Math.min(Math.abs(f.margin), 100)} sx={{ my: 1 }} />
                <Typography variant="body2">Revenue Ratio: {`${(both === 0 ? 0 : (f.revenue / both) * 100).toFixed(1)}%`}</Typography>
                <Typography variant="body2">Expense Ratio: {`${(both === 0 ? 0 : (f.expenses / both) * 100).toFixed(1)}%`}</Typography>
              </Paper>
            </Grid>
          </Grid>

          {type !== 'summary' && (
            <Grid container spacing={2}>
              {RECENT.map(({ title, view }, b) => ({ title, view, ...(b === 0 ? { rows: invoices, total: invoices.length } : expenses) })).map((block) => (
                <Grid key={block.title} size={{ xs: 12, md: 6 }}>
                  <Paper variant="outlined" sx={{ p: 2 }}>
                    <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                      <Typography variant="h6">{block.title}</Typography>
                      <Chip size="small" label={`${formatCount(block.total)} total`} />
                    </Stack>
                    <TableContainer sx={{ mt: 2 }}>
                      <RecordTable view={block.view} rows={block.rows.slice(0, RECENT_ROWS)} empty={<EmptyTitle title={block.view.empty.text} />} />
                    </TableContainer>
                  </Paper>
                </Grid>
              ))}
            </Grid>
          )}
        </>
      )}
      {messageElement}
    </Stack>
  );
}
