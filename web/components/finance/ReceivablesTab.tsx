'use client';

import { useMemo, useState } from 'react';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import { alpha } from '@mui/material/styles';
import AddOutlined from '@mui/icons-material/AddOutlined';
import DeleteOutlined from '@mui/icons-material/DeleteOutlined';
import SendOutlined from '@mui/icons-material/SendOutlined';
import { useFiguresReload } from '@/components/common/FiguresReload';
import { useAuth } from '@/components/auth/AuthProvider';
import { usePageMessage, type ShowMessage } from '@/components/common/usePageMessage';
import {
  useRecordActions,
  useRecordList,
  type AnyView,
  type OwnDialog,
  type RecordColumn,
} from '@/components/records/RecordPage';
import { PageFailureProvider } from '@/components/school/PageFailure';
import { financeCreateInvoice, financeGetReceivables, financeUpdateInvoice, type Doc, type ReceivableWindow, type ReceivableWindowFigures } from '@/lib/api';
import { failureText, thrownText } from '@/lib/finance/answers';
import {
  emptyInvoiceForm,
  invoiceData,
  invoiceFormTotal,
  invoiceStatusSlices,
  isOverdue,
  lineTotal,
  recordsFoundText,
  rowReference,
  sendReference,
  shortDate,
  type InvoiceForm,
  type ReceivableRow,
} from '@/lib/finance/receivables';
import { cutText, PART_ROWS } from '@/lib/list-window';
import { countOf, formatCount, formatUsdAmount } from '@/lib/page-utils';
import { DonutAndTrend, FigureCards, RecordsBlock } from './parts';
import type { FinanceTabProps } from './tabProps';


function statusColour(status: string) {
  if (status === 'paid' || status === 'collected') return 'success' as const;
  if (status === 'sent') return 'info' as const;
  if (status === 'overdue') return 'error' as const;
  if (status === 'draft') return 'default' as const;
  return 'warning' as const;
}

const rowOf = (d: Doc) => d as unknown as ReceivableRow;
const isCollection = (row: ReceivableRow) => row.source === 'pos' || row.source === 'cashier';

const RECEIVABLE_COLUMNS: RecordColumn[] = [
  {
    label: 'Reference',
    cell: (d) => {
      const row = rowOf(d);
      return (
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <span>{rowReference(row)}</span>
          {row.source === 'school_fee' && <Chip size="small" label="School fees" />}
          {isCollection(row) && <Chip size="small" label={row.source === 'pos' ? 'POS' : 'Cashier'} />}
        </Stack>
      );
    },
  },
  {
    label: 'Customer',
    cell: (d) => {
      const row = rowOf(d);
      return (
        <>
          <Typography variant="body2">{row.customerName || 'N/A'}</Typography>
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            {row.source === 'school_fee' ? row.description : isCollection(row) ? row.receivedBy || row.description : row.customerEmail}
          </Typography>
        </>
      );
    },
  },
  {
    label: 'Due / Term',
    cell: (d) => {
      const row = rowOf(d);
      return (
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <span>{row.source === 'school_fee' ? row.termLabel || 'Current term' : shortDate(row.dueDate)}</span>
          {isOverdue(row, new Date()) && <Chip size="small" color="error" label="OVERDUE" />}
        </Stack>
      );
    },
  },
  { label: 'Status', cell: (d) => <Chip size="small" color={statusColour(rowOf(d).status)} label={(rowOf(d).status || 'draft').toUpperCase()} /> },
  {
    label: 'Amount',
    align: 'right',
    cell: (d) => {
      const row = rowOf(d);
      const school = row.source === 'school_fee';
      return (
        <>
          <Typography variant="body2" sx={{ fontWeight: 600 }}>
            {formatUsdAmount(school ? (row.remaining ?? row.total) : row.total)}
          </Typography>
          {school && (
            <Typography variant="caption" sx={{ color: 'text.secondary' }}>
              of {formatUsdAmount(row.total)} term fees
            </Typography>
          )}
        </>
      );
    },
  },
];

const RECEIVABLE_FILTERS = [
  {
    key: 'status',
    label: 'Status',
    minWidth: 200,
    options: [
      ['all', 'All Status'],
      ['draft', 'Draft'],
      ['sent', 'Sent'],
      ['paid', 'Paid'],
      ['overdue', 'Overdue'],
      ['outstanding', 'School outstanding'],
      ['collected', 'POS / Cashier collected'],
    ],
  },
] as const;
const NARROW = 'narrow by status or search';
const PART = { limit: PART_ROWS, narrow: NARROW };
const NO_FIGURES: ReceivableWindowFigures = { total: 0, totalCount: 0, overdue: 0, overdueCount: 0, thisMonth: 0, paid: 0, paidCount: 0, byStatus: [], trend: [] };
const NO_FOUND = { collections: 0, schoolFees: 0 };

// The invoices, the students' unpaid term fees and the money collected at the till or point of
// sale in one list, built natively (the school's balances come from its own module: without it,
// no school-fee rows): the first rows that pass the status and the search, with the figures and
// charts over every row; a draft invoice is sent from its row.
function receivablesView(orgId: string | null | undefined, showMessage: ShowMessage, reloadFigures: () => void): AnyView {
  const editor: OwnDialog<null> = {
    dialog: ({ onClose, onSaved }) => <InvoiceDialog orgId={orgId} showMessage={showMessage} onClose={onClose} onSaved={onSaved} />,
  };
  return {
    commands: {
      list: async (sent, _level, part) => {
        if (!orgId) return { success: true, data: { rows: [], total: 0 } };
        const answer = await financeGetReceivables(orgId, { filters: sent as { status?: string }, search: part?.search, limit: part?.limit ?? PART_ROWS });
        return answer.success ? answer : { ...answer, error: failureText(answer, 'Failed to load receivables') };
      },
    },
    filters: RECEIVABLE_FILTERS,
    part: PART,
    search: { placeholder: 'Search customer, student, reference\u2026', minWidth: { sm: 'min(100%, 40ch)' } },
    columns: RECEIVABLE_COLUMNS,
    quickActions: [
      (d) => {
        const row = rowOf(d);
        if (row.source !== 'invoice' || row.status !== 'draft') return null;
        return {
          label: 'Send Invoice',
          icon: <SendOutlined fontSize="small" />,
          run: async () => {
            const answer = await financeUpdateInvoice(sendReference(row), { status: 'sent' });
            if (!answer.success) return { ...answer, error: failureText(answer, 'Failed to send invoice') };
            showMessage('Invoice sent successfully', 'success');
            reloadFigures();
            return answer;
          },
        };
      },
    ],
    empty: { text: 'No receivables found' },
    drawn: true,
    cutNote: (shown, total) => cutText(shown, total, NARROW, 'first'),
    rowTestId: 'receivable-row',
    rowSx: (d) => (isOverdue(rowOf(d), new Date()) ? (t) => ({ bgcolor: alpha(t.palette.error.main, 0.06) }) : undefined),
    newButtons: [{ label: 'Create Invoice', preset: null }],
    editor,
    // The figures, and how many collections and school-fee balances the rows found hold.
    figures: (_rows, answer) => {
      const window = answer as ReceivableWindow | undefined;
      return { ...NO_FIGURES, ...window?.figures, found: window?.found ?? NO_FOUND };
    },
  };
}

// Receivables: the organisation's invoices, the students' unpaid term fees and the money
// collected at the till or point of sale in one list, and the invoice form.
export default function ReceivablesTab(props: FinanceTabProps) {
  const { isLoaded } = useAuth();
  if (!isLoaded) return null;
  return (
    <PageFailureProvider>
      <ReceivablesBody {...props} />
    </PageFailureProvider>
  );
}

function ReceivablesBody({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage();
  const reloadFigures = useFiguresReload();
  const views = useMemo(() => [receivablesView(orgId, showMessage, reloadFigures)], [orgId, showMessage, reloadFigures]);
  const list = useRecordList(views, null);
  const actions = useRecordActions(list);
  const figures = list.figures as unknown as ReceivableWindowFigures & Pick<ReceivableWindow, 'found'>;
  const { found } = figures;
  const slices = useMemo(() => invoiceStatusSlices(figures.byStatus), [figures]);
  const filtered = list.query.trim() !== '' || list.values.status !== 'all';

  // Until the first answer, nothing is known: no figures and no "No receivables found".
  if (list.loading)
    return (
      <Stack role="status" spacing={2} sx={{ alignItems: 'center', py: 10 }} data-testid="receivables-tab">
        <CircularProgress />
        <Typography sx={{ color: 'text.secondary' }}>Loading receivables\u2026</Typography>
      </Stack>
    );
  return (
    <Stack spacing={3} data-testid="receivables-tab">
      <FigureCards
        figures={[
          { label: 'Total Receivables', value: formatUsdAmount(figures.total), caption: countOf(figures.totalCount, 'invoice') },
          { label: 'Overdue', value: formatUsdAmount(figures.overdue), caption: `${formatCount(figures.overdueCount)} overdue` },
          { label: 'This Month', value: formatUsdAmount(figures.thisMonth), caption: 'Total invoiced' },
          { label: 'Paid', value: formatUsdAmount(figures.paid), caption: `${formatCount(figures.paidCount)} paid` },
        ]}
      />
      <DonutAndTrend
        donutTitle="Invoice Status"
        donutSubtitle="Distribution by status"
        donutEmpty="No invoice data available"
        slices={slices}
        trendTitle="Invoice Trend"
        trend={figures.trend}
      />
      <RecordsBlock
        title="Receivable Records"
        caption={recordsFoundText(list.total, found.collections, found.schoolFees)}
        list={list}
        actions={actions}
        empty={{ title: 'No receivables found', hint: filtered ? 'Try adjusting your search or filter criteria' : 'Create invoices or record school fee balances with remaining amounts' }}
      />
      {messageElement}
    </Stack>
  );
}

interface DialogProps {
  orgId: string | null | undefined;
  showMessage: ShowMessage;
  onClose: () => void;
  onSaved: () => void;
}

// The invoice form with its lines; a created invoice reloads the list and the page's figures.
function InvoiceDialog({ orgId, showMessage, onClose, onSaved }: DialogProps) {
  const reloadFigures = useFiguresReload();
  const [form, setForm] = useState<InvoiceForm>(emptyInvoiceForm);
  const [saving, setSaving] = useState(false);

  const create = async () => {
    if (!orgId) return;
    setSaving(true);
    try {
      const answer = await financeCreateInvoice(invoiceData(form, orgId));
      if (answer.success) {
        showMessage('Invoice created successfully', 'success');
        reloadFigures();
        onSaved();
      } else {
        showMessage(failureText(answer, 'Failed to create invoice'), 'error');
      }
    } catch (e) {
      showMessage(thrownText(e, 'Failed to create invoice'), 'error');
    } finally {
      setSaving(false);
    }
  };

  const setLine = (i: number, patch: Partial<InvoiceForm['lines'][number]>) =>
    setForm((f) => ({ ...f, lines: f.lines.map((l, j) => (j === i ? { ...l, ...patch } : l)) }));

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="md">
      <DialogTitle>
        Create New Invoice
        <Typography variant="body2" sx={{ color: 'text.secondary' }}>Add a new invoice for your customer</Typography>
      </DialogTitle>
      <DialogContent>
        <Grid container spacing={2} sx={{ mt: 0.5 }}>
          <Grid size={{ xs: 12, sm: 4 }}>
            <TextField fullWidth label="Customer Name" name="customerName" value={form.customerName}
              onChange={(e) => setForm((f) => ({ ...f, customerName: e.target.value }))} />
          </Grid>
          <Grid size={{ xs: 12, sm: 4 }}>
            <TextField fullWidth label="Customer Email" name="customerEmail" value={form.customerEmail}
              onChange={(e) => setForm((f) => ({ ...f, customerEmail: e.target.value }))} />
          </Grid>
          <Grid size={{ xs: 12, sm: 4 }}>
            <TextField fullWidth type="date" label="Due Date" name="dueDate" value={form.dueDate}
              slotProps={{ inputLabel: { shrink: true } }}
              onChange={(e) => setForm((f) => ({ ...f, dueDate: e.target.value }))} />
          </Grid>
        </Grid>
        <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'center', mt: 3, mb: 1 }}>
          <Typography variant="subtitle1" sx={{ fontWeight: 600 }}>Invoice Line Items</Typography>
          <Button startIcon={<AddOutlined />}
            onClick={() => setForm((f) => ({ ...f, lines: [...f.lines, { description: '', quantity: '1', unitPrice: '0' }] }))}>
            Add Item
          </Button>
        </Stack>
        <Stack spacing={1.5}>
          {form.lines.map((line, i) => (
            <Stack key={i} direction={{ xs: 'column', sm: 'row' }} spacing={1.5} sx={{ alignItems: { sm: 'center' } }}>
              <TextField label="Description" name={`line-${i}-description`} value={line.description} sx={{ flex: 3 }}
                onChange={(e) => setLine(i, { description: e.target.value })} />
              <TextField label="Qty" type="number" name={`line-${i}-quantity`} value={line.quantity} sx={{ flex: 1 }}
                onChange={(e) => setLine(i, { quantity: e.target.value })} />
              <TextField label="Unit Price" type="number" name={`line-${i}-unitPrice`} value={line.unitPrice} sx={{ flex: 1.5 }}
                slotProps={{ input: { startAdornment: <InputAdornment position="start">$</InputAdornment> } }}
                onChange={(e) => setLine(i, { unitPrice: e.target.value })} />
              <TextField label="Total" value={formatUsdAmount(lineTotal(line))} sx={{ flex: 1.5 }}
                slotProps={{ input: { readOnly: true } }} />
              <IconButton aria-label="Remove line" disabled={form.lines.length === 1}
                onClick={() => setForm((f) => ({ ...f, lines: f.lines.filter((_, j) => j !== i) }))}>
                <DeleteOutlined />
              </IconButton>
            </Stack>
          ))}
        </Stack>
        <Typography variant="h6" sx={{ mt: 2, textAlign: 'right' }}>
          Total Amount: {formatUsdAmount(invoiceFormTotal(form))}
        </Typography>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" disabled={saving} onClick={() => void create()}>
          Create Invoice
        </Button>
      </DialogActions>
    </Dialog>
  );
}
