'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import AccountBalance from '@mui/icons-material/AccountBalance';
import CheckCircleOutlined from '@mui/icons-material/CheckCircleOutlined';
import CreditCardOutlined from '@mui/icons-material/CreditCardOutlined';
import ErrorOutlined from '@mui/icons-material/ErrorOutlined';
import HourglassEmptyOutlined from '@mui/icons-material/HourglassEmptyOutlined';
import LocalAtmOutlined from '@mui/icons-material/LocalAtmOutlined';
import PhoneAndroidOutlined from '@mui/icons-material/PhoneAndroidOutlined';
import ReceiptOutlined from '@mui/icons-material/ReceiptOutlined';
import VisibilityOutlined from '@mui/icons-material/VisibilityOutlined';
import { useReloadAfterSave } from '@/components/common/FiguresReload';
import ListCutNote from '@/components/common/ListCutNote';
import { usePageMessage } from '@/components/common/usePageMessage';
import { financeCreatePayment, financeGetInvoicesByOrg, financeGetPaymentsByOrg, type Doc, type PaymentWindowFigures } from '@/lib/api';
import { failureText, thrownText } from '@/lib/finance/answers';
import {
  amountOf,
  EMPTY_PAYMENT_FORM,
  invoiceReference,
  isFiltered,
  lastEight,
  methodLabel,
  methodSlices,
  NO_PAYMENT_FILTERS,
  payableInvoices,
  paymentData,
  paymentQuery,
  paymentsFoundText,
  referenceOf,
  sourceLabel,
  type PaymentFilters,
  type PaymentForm,
} from '@/lib/finance/payments';
import { cutText, PART_ROWS } from '@/lib/list-window';
import { countOf, formatCount, formatUsdAmount } from '@/lib/page-utils';
import { DonutAndTrend, EmptyRow, FigureCards, RecordsHeader, RecordsTable, SearchBox } from './parts';
import type { FinanceTabProps } from './tabContent';
import { text } from '@/lib/records/common';


const NO_FIGURES: PaymentWindowFigures = { totalPaid: 0, count: 0, pending: 0, pendingCount: 0, thisMonth: 0, failed: 0, byMethod: [], trend: [] };
/** How long typing rests before the payments are searched. */
const SEARCH_PAUSE_MS = 300;

function MethodIcon({ method }: { method: string }) {
  if (method === 'bank_transfer') return <AccountBalance fontSize="small" />;
  if (method === 'card' || method === 'credit_card') return <CreditCardOutlined fontSize="small" />;
  if (method === 'paynow') return <PhoneAndroidOutlined fontSize="small" />;
  if (method === 'check') return <ReceiptOutlined fontSize="small" />;
  return <LocalAtmOutlined fontSize="small" />;
}

function StatusChip({ status }: { status: string }) {
  const s = status || 'pending';
  const look =
    s === 'completed'
      ? { color: 'success' as const, icon: <CheckCircleOutlined /> }
      : s === 'failed'
        ? { color: 'error' as const, icon: <ErrorOutlined /> }
        : s === 'pending'
          ? { color: 'warning' as const, icon: <HourglassEmptyOutlined /> }
          : { color: 'default' as const, icon: undefined };
  return <Chip size="small" variant="outlined" color={look.color} icon={look.icon} label={s.toUpperCase()} />;
}

function dateAndTime(value: unknown): [string, string] {
  const d = new Date(text(value));
  if (Number.isNaN(d.getTime())) return ['\u2014', ''];
  return [
    d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }),
    d.toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit' }),
  ];
}

// Payments: every payment of the organisation (those mirrored from the till and from
// point-of-sale orders included), its figures and charts, and the form that records one.
export default function PaymentsTab({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage();
  // The payments grow with the school: the newest that pass the filters come from the command,
  // with the figures and charts over every payment.
  const [payments, setPayments] = useState<{ rows: Doc[]; total: number; figures: PaymentWindowFigures }>({ rows: [], total: 0, figures: NO_FIGURES });
  const [invoices, setInvoices] = useState<Doc[]>([]);
  const [filters, setFilters] = useState<PaymentFilters>(NO_PAYMENT_FILTERS);
  const [sentSearch, setSentSearch] = useState('');
  const [dialogOpen, setDialogOpen] = useState(false);
  const [form, setForm] = useState<PaymentForm>(EMPTY_PAYMENT_FORM);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    const timer = setTimeout(() => setSentSearch(filters.search), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [filters.search]);
  const { status, method } = filters;
  const query = useMemo(() => paymentQuery({ search: sentSearch, status, method }), [status, method, sentSearch]);

  const load = useCallback(async () => {
    if (!orgId) return;
    try {
      const [p, i] = await Promise.all([financeGetPaymentsByOrg(orgId, { ...query, limit: PART_ROWS }), financeGetInvoicesByOrg(orgId, {})]);
      if (p.success && p.data) setPayments({ rows: p.data.rows ?? [], total: p.data.total ?? 0, figures: { ...NO_FIGURES, ...p.data.figures } });
      setInvoices(i.success && Array.isArray(i.data) ? i.data : []);
      const failed = [p, i].find((a) => !a.success);
      if (failed) showMessage(failureText(failed, 'Failed to load payments'), 'error');
    } catch {
      showMessage('Failed to load payments', 'error');
    }
  }, [orgId, query, showMessage]);

  const reloadAfterSave = useReloadAfterSave(load);
  useEffect(() => {
    void load();
  }, [load]);

  const figures = payments.figures;
  const shown = payments.rows;
  const set = (patch: Partial<PaymentForm>) => setForm((f) => ({ ...f, ...patch }));

  const record = async () => {
    const built = paymentData(form, orgId);
    if ('error' in built) {
      showMessage(built.error, 'error');
      return;
    }
    setSaving(true);
    try {
      const answer = await financeCreatePayment(built.data);
      if (answer.success) {
        showMessage('Payment recorded successfully', 'success');
        setDialogOpen(false);
        setForm(EMPTY_PAYMENT_FORM);
        await reloadAfterSave();
      } else {
        showMessage(failureText(answer, 'Failed to record payment'), 'error');
      }
    } catch (e) {
      showMessage(thrownText(e, 'Failed to record payment'), 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Stack spacing={3} data-testid="payments-tab">
      <FigureCards
        figures={[
          { label: 'Total Paid', value: formatUsdAmount(figures.totalPaid), caption: countOf(figures.count, 'payment') },
          { label: 'Pending', value: formatUsdAmount(figures.pending), caption: `${formatCount(figures.pendingCount)} pending` },
          { label: 'This Month', value: formatUsdAmount(figures.thisMonth), caption: 'Completed payments' },
          { label: 'Failed', value: formatCount(figures.failed), caption: 'Require attention' },
        ]}
      />
      <DonutAndTrend
        donutTitle="Payment Methods"
        donutSubtitle="Distribution breakdown"
        donutEmpty="No payment data available"
        slices={methodSlices(figures.byMethod)}
        trendTitle="Payment Trend"
        trend={figures.trend}
      />
      <Paper variant="outlined" sx={{ p: 2 }}>
        <RecordsHeader
          title="Payment Records"
          caption={paymentsFoundText(payments.total)}
          onRefresh={() => void load()}
          action={{ label: 'Record Payment', onClick: () => setDialogOpen(true) }}
        >
          <SearchBox placeholder="Search payments..." value={filters.search} onChange={(search) => setFilters((f) => ({ ...f, search }))} />
          <TextField select size="small" label="Status" value={filters.status} sx={{ minWidth: 140 }}
            onChange={(e) => setFilters((f) => ({ ...f, status: e.target.value }))}>
            <MenuItem value="all">All Status</MenuItem>
            <MenuItem value="completed">Completed</MenuItem>
            <MenuItem value="pending">Pending</MenuItem>
            <MenuItem value="failed">Failed</MenuItem>
          </TextField>
          <TextField select size="small" label="Method" value={filters.method} sx={{ minWidth: 150 }}
            onChange={(e) => setFilters((f) => ({ ...f, method: e.target.value }))}>
            <MenuItem value="all">All Methods</MenuItem>
            <MenuItem value="bank_transfer">Bank Transfer</MenuItem>
            <MenuItem value="credit_card">Credit Card</MenuItem>
            <MenuItem value="cash">Cash</MenuItem>
            <MenuItem value="check">Check</MenuItem>
          </TextField>
        </RecordsHeader>
        <ListCutNote text={cutText(shown.length, payments.total, 'narrow by status, method or search')} sx={{ my: 2 }} />
        <RecordsTable columns={['Date', 'Source', 'Payment Method', 'Reference', 'Status', 'Amount', 'Actions']}>
          {shown.length === 0 ? (
            <EmptyRow
              colSpan={7}
              title="No payments found"
              hint={isFiltered(filters) ? 'Try adjusting your search or filter criteria' : 'Start recording payments to see them here'}
            />
          ) : (
            shown.map((p, i) => {
              const [day, time] = dateAndTime(p.createdAt);
              const method = text(p.method);
              return (
                <TableRow key={text(p._id) || i} data-testid="payment-row">
                  <TableCell>
                    <Typography variant="body2">{day}</Typography>
                    <Typography variant="caption" sx={{ color: 'text.secondary' }}>{time}</Typography>
                  </TableCell>
                  <TableCell>
                    <Chip size="small" label={sourceLabel(p)} />
                    {text(p.invoiceId) && (
                      <Typography variant="caption" component="div" sx={{ color: 'text.secondary' }}>
                        #{lastEight(p.invoiceId)}
                      </Typography>
                    )}
                    {text(p.receivedBy) && (
                      <Typography variant="caption" component="div" sx={{ color: 'text.secondary' }}>
                        {text(p.receivedBy)}
                      </Typography>
                    )}
                  </TableCell>
                  <TableCell>
                    <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                      <MethodIcon method={method} />
                      <span>{method ? methodLabel(method) : 'N/A'}</span>
                    </Stack>
                  </TableCell>
                  <TableCell>{referenceOf(p)}</TableCell>
                  <TableCell><StatusChip status={text(p.status)} /></TableCell>
                  <TableCell align="right" sx={{ fontWeight: 600 }}>{formatUsdAmount(amountOf(p))}</TableCell>
                  <TableCell>
                    <Tooltip title="View Details">
                      <IconButton size="small" aria-label="View Details"><VisibilityOutlined fontSize="small" /></IconButton>
                    </Tooltip>
                  </TableCell>
                </TableRow>
              );
            })
          )}
        </RecordsTable>
      </Paper>

      <Dialog open={dialogOpen} onClose={() => setDialogOpen(false)} fullWidth maxWidth="sm">
        <DialogTitle>
          Record New Payment
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>Create a new payment record</Typography>
        </DialogTitle>
        <DialogContent>
          <Stack spacing={2} sx={{ mt: 1 }}>
            <TextField select label="Invoice (Optional)" name="invoice" value={form.invoice} onChange={(e) => set({ invoice: e.target.value })}>
              <MenuItem value="">None</MenuItem>
              {payableInvoices(invoices).map((inv) => (
                <MenuItem key={invoiceReference(inv)} value={invoiceReference(inv)}>
                  #{lastEight(invoiceReference(inv))} - {formatUsdAmount(inv.total)}
                </MenuItem>
              ))}
            </TextField>
            <TextField
              label="Amount"
              name="amount"
              type="number"
              required
              value={form.amount}
              onChange={(e) => set({ amount: e.target.value })}
              slotProps={{ input: { startAdornment: <InputAdornment position="start">$</InputAdornment> } }}
            />
            <TextField select label="Payment Method" name="method" value={form.method} onChange={(e) => set({ method: e.target.value })}>
              <MenuItem value="bank_transfer">Bank Transfer</MenuItem>
              <MenuItem value="card">Card</MenuItem>
              <MenuItem value="cash">Cash</MenuItem>
              <MenuItem value="paynow">PayNow</MenuItem>
              <MenuItem value="check">Check</MenuItem>
            </TextField>
            <TextField select label="Status" name="status" value={form.status} onChange={(e) => set({ status: e.target.value })}>
              <MenuItem value="pending">Pending</MenuItem>
              <MenuItem value="completed">Completed</MenuItem>
              <MenuItem value="failed">Failed</MenuItem>
            </TextField>
            <TextField
              label="Reference Number"
              name="reference"
              placeholder="Transaction reference or check number"
              value={form.reference}
              onChange={(e) => set({ reference: e.target.value })}
            />
            <TextField
              label="Notes"
              name="notes"
              multiline
              rows={3}
              placeholder="Additional notes or comments..."
              value={form.notes}
              onChange={(e) => set({ notes: e.target.value })}
            />
          </Stack>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setDialogOpen(false)}>Cancel</Button>
          <Button variant="contained" disabled={saving} onClick={() => void record()}>
            Record Payment
          </Button>
        </DialogActions>
      </Dialog>
      {messageElement}
    </Stack>
  );
}
