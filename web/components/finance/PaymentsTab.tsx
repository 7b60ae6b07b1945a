'use client';

import { useMemo, useState } from 'react';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import InputAdornment from '@mui/material/InputAdornment';
import MenuItem from '@mui/material/MenuItem';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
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
import { useFiguresReload } from '@/components/common/FiguresReload';
import { usePageMessage, type ShowMessage } from '@/components/common/usePageMessage';
import { useRecordActions, useRecordList, type AnyView, type OwnDialog } from '@/components/records/RecordPage';
import { RowChip, RowIconButton, RowLine } from '@/components/common/rowParts';
import { PageFailureProvider } from '@/components/school/PageFailure';
import { financeCreatePayment, financeGetInvoicesByOrg, financeGetPaymentsByOrg, type Doc, type PaymentWindowFigures } from '@/lib/api';
import { failureText, thrownText } from '@/lib/finance/answers';
import {
  EMPTY_PAYMENT_FORM,
  invoiceReference,
  isFiltered,
  lastEight,
  methodLabel,
  methodSlices,
  NO_PAYMENT_FILTERS,
  payableInvoices,
  paymentAmountView,
  paymentData,
  paymentQuery,
  paymentsFoundText,
  referenceOf,
  sourceLabel,
  type PaymentForm,
} from '@/lib/finance/payments';
import { PART_ROWS } from '@/lib/list-window';
import { countOf, formatCount, formatDateFields, formatUsdAmount } from '@/lib/page-utils';
import { useCurrency, type CurrencyContextValue } from './CurrencyProvider';
import { DonutAndTrend, FigureCards, RecordsBlock } from './parts';
import type { FinanceTabProps } from './tabProps';
import { text } from '@/lib/records/common';


const NO_FIGURES: PaymentWindowFigures = { totalPaid: 0, count: 0, pending: 0, pendingCount: 0, thisMonth: 0, failed: 0, byMethod: [], trend: [] };

// The rows' icons, made once: a row that mounts takes them as they are.
const METHOD_ICONS = {
  bank: <AccountBalance fontSize="small" />,
  card: <CreditCardOutlined fontSize="small" />,
  phone: <PhoneAndroidOutlined fontSize="small" />,
  check: <ReceiptOutlined fontSize="small" />,
  cash: <LocalAtmOutlined fontSize="small" />,
};
const methodIcon = (method: string) =>
  method === 'bank_transfer'
    ? METHOD_ICONS.bank
    : method === 'card' || method === 'credit_card'
      ? METHOD_ICONS.card
      : method === 'paynow'
        ? METHOD_ICONS.phone
        : method === 'check'
          ? METHOD_ICONS.check
          : METHOD_ICONS.cash;
const STATUS_LOOKS = {
  completed: { color: 'success', icon: <CheckCircleOutlined /> },
  failed: { color: 'error', icon: <ErrorOutlined /> },
  pending: { color: 'warning', icon: <HourglassEmptyOutlined /> },
} as const;
const VIEW_ICON = <VisibilityOutlined fontSize="small" />;

function StatusChip({ status }: { status: string }) {
  const s = status || 'pending';
  const look = Object.hasOwn(STATUS_LOOKS, s) ? STATUS_LOOKS[s as keyof typeof STATUS_LOOKS] : { color: 'default' as const, icon: undefined };
  return <RowChip variant="outlined" color={look.color} icon={look.icon} label={s.toUpperCase()} />;
}

function dateAndTime(value: unknown): [string, string] {
  const d = new Date(text(value));
  if (Number.isNaN(d.getTime())) return ['\u2014', ''];
  return [
    formatDateFields(d, { month: 'short', day: 'numeric', year: 'numeric' }),
    formatDateFields(d, { hour: '2-digit', minute: '2-digit' }),
  ];
}

const PAYMENT_FILTERS = [
  {
    key: 'status',
    label: 'Status',
    minWidth: 140,
    options: [
      ['all', 'All Status'],
      ['completed', 'Completed'],
      ['pending', 'Pending'],
      ['failed', 'Failed'],
    ],
  },
  {
    key: 'method',
    label: 'Method',
    minWidth: 150,
    options: [
      ['all', 'All Methods'],
      ['bank_transfer', 'Bank Transfer'],
      ['credit_card', 'Credit Card'],
      ['cash', 'Cash'],
      ['check', 'Cheque'],
    ],
  },
] as const;
const PART = { limit: PART_ROWS, narrow: 'narrow by status, method or search' };

// The payments grow with the school: the newest that pass the filters come from the command,
// with the figures and charts over every payment; the invoices feed the form.
function paymentsView(orgId: string | null | undefined, showMessage: ShowMessage, currency: CurrencyContextValue): AnyView {
  const editor: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) => (
      <PaymentDialog orgId={orgId} invoices={ctx.lookups.invoices ?? []} showMessage={showMessage} onClose={onClose} onSaved={onSaved} />
    ),
  };
  return {
    commands: {
      list: async (sent, _level, part) => {
        if (!orgId) return { success: true, data: { rows: [], total: 0 } };
        const query = paymentQuery({ ...NO_PAYMENT_FILTERS, ...sent, search: part?.search ?? '' });
        const answer = await financeGetPaymentsByOrg(orgId, { ...query, limit: part?.limit ?? PART_ROWS });
        return answer.success ? answer : { ...answer, error: failureText(answer, 'Failed to load payments') };
      },
    },
    lookups: { invoices: () => (orgId ? financeGetInvoicesByOrg(orgId, {}) : Promise.resolve({ success: true, data: [] })) },
    filters: PAYMENT_FILTERS,
    part: PART,
    // Wide enough for the whole placeholder, where the window has the room.
    search: { placeholder: 'Search payments...', minWidth: { sm: 'min(100%, 22ch)' } },
    columns: [
      {
        label: 'Date',
        cell: (p) => {
          const [day, time] = dateAndTime(p.createdAt);
          return (
            <>
              <Typography variant="body2">{day}</Typography>
              <Typography variant="caption" sx={{ color: 'text.secondary' }}>{time}</Typography>
            </>
          );
        },
      },
      {
        label: 'Source',
        cell: (p) => (
          <>
            <RowChip label={sourceLabel(p)} />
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
          </>
        ),
      },
      {
        label: 'Payment Method',
        cell: (p) => {
          const method = text(p.method);
          return (
            <RowLine>
              {methodIcon(method)}
              <span>{method ? methodLabel(method) : 'N/A'}</span>
            </RowLine>
          );
        },
      },
      { label: 'Reference', cell: referenceOf },
      { label: 'Status', cell: (p) => <StatusChip status={text(p.status)} /> },
      {
        label: 'Amount',
        align: 'right',
        sx: { fontWeight: 600 },
        cell: (p) => {
          const { amount, beside } = paymentAmountView(p, currency.reportingCurrency, (a, from, rate) =>
            currency.formatConverted(a, from, undefined, rate),
          );
          return (
            <>
              {amount}
              {beside && (
                <Typography variant="caption" component="div" color="text.secondary" data-testid="payment-original">
                  {beside}
                </Typography>
              )}
            </>
          );
        },
      },
      {
        label: 'Actions',
        cell: () => (
          <RowIconButton hint="View Details">{VIEW_ICON}</RowIconButton>
        ),
      },
    ],
    empty: { text: 'No payments found' },
    drawn: true,
    rowTestId: 'payment-row',
    newButtons: [{ label: 'Record Payment', preset: null }],
    editor,
    figures: (_rows, answer) => ({ ...NO_FIGURES, ...(answer as { figures?: PaymentWindowFigures } | undefined)?.figures }),
  };
}

// Payments: every payment of the organisation (those mirrored from the till and from
// point-of-sale orders included), its figures and charts, and the form that records one.
export default function PaymentsTab(props: FinanceTabProps) {
  return (
    <PageFailureProvider>
      <PaymentsBody {...props} />
    </PageFailureProvider>
  );
}

function PaymentsBody({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage();
  const currency = useCurrency();
  const views = useMemo(() => [paymentsView(orgId, showMessage, currency)], [orgId, showMessage, currency]);
  const list = useRecordList(views, null);
  const actions = useRecordActions(list);
  const figures = list.figures as unknown as PaymentWindowFigures;
  const slices = useMemo(() => methodSlices(figures.byMethod), [figures]);
  // In the reporting currency, by the finance page's one money format (as its header's figures).
  const money = (v: number) => formatUsdAmount(v);
  const filtered = isFiltered({ search: list.query, status: list.values.status, method: list.values.method });

  return (
    <Stack spacing={3} data-testid="payments-tab">
      <FigureCards
        figures={[
          { label: 'Total Paid', value: money(figures.totalPaid), caption: countOf(figures.count, 'payment') },
          { label: 'Pending', value: money(figures.pending), caption: `${formatCount(figures.pendingCount)} pending` },
          { label: 'This Month', value: money(figures.thisMonth), caption: 'Completed payments' },
          { label: 'Failed', value: formatCount(figures.failed), caption: 'Require attention' },
        ]}
      />
      <DonutAndTrend
        donutTitle="Payment Methods"
        donutSubtitle="Distribution breakdown"
        donutEmpty="No payment data available"
        slices={slices}
        trendTitle="Payment Trend"
        trend={figures.trend}
      />
      <RecordsBlock
        title="Payment Records"
        caption={paymentsFoundText(list.total)}
        list={list}
        actions={actions}
        empty={{ title: 'No payments found', hint: filtered ? 'Try adjusting your search or filter criteria' : 'Start recording payments to see them here' }}
      />
      {messageElement}
    </Stack>
  );
}

interface DialogProps {
  orgId: string | null | undefined;
  invoices: readonly Doc[];
  showMessage: ShowMessage;
  onClose: () => void;
  onSaved: () => void;
}

// The form that records a payment; a saved one reloads the list and the page's figures.
function PaymentDialog({ orgId, invoices, showMessage, onClose, onSaved }: DialogProps) {
  const reloadFigures = useFiguresReload();
  const [form, setForm] = useState<PaymentForm>(EMPTY_PAYMENT_FORM);
  const [saving, setSaving] = useState(false);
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
        reloadFigures();
        onSaved();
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
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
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
            <MenuItem value="check">Cheque</MenuItem>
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
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" disabled={saving} onClick={() => void record()}>
          Record Payment
        </Button>
      </DialogActions>
    </Dialog>
  );
}
