'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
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
import { alpha } from '@mui/material/styles';
import AddOutlined from '@mui/icons-material/AddOutlined';
import DeleteOutlined from '@mui/icons-material/DeleteOutlined';
import SendOutlined from '@mui/icons-material/SendOutlined';
import { useReloadAfterSave } from '@/components/common/FiguresReload';
import { useAuth } from '@/components/auth/AuthProvider';
import { usePageMessage } from '@/components/common/usePageMessage';
import {
  financeCreateInvoice,
  financeGetInvoicesByOrg,
  financeGetPaymentsByOrg,
  financeUpdateInvoice,
  schoolGetStudentsWithBalances,
  type ActionResult,
  type Doc,
} from '@/lib/api';
import { failureText, thrownText } from '@/lib/finance/answers';
import {
  emptyInvoiceForm,
  filterReceivables,
  invoiceData,
  invoiceFormTotal,
  invoiceStatusSlices,
  invoiceTrend,
  isOverdue,
  lineTotal,
  NO_RECEIVABLE_FILTERS,
  receivableFigures,
  receivableRows,
  recordsFoundText,
  rowReference,
  sendReference,
  shortDate,
  type InvoiceForm,
  type ReceivableFilters,
  type ReceivableRow,
} from '@/lib/finance/receivables';
import { countOf, formatCount, formatUsdAmount } from '@/lib/page-utils';
import { DonutAndTrend, EmptyRow, FigureCards, RecordsHeader, RecordsTable, SearchBox } from './parts';
import type { FinanceTabProps } from './tabContent';

const listOf = (a: ActionResult<Doc[]>): Doc[] => (a.success && Array.isArray(a.data) ? a.data : []);

function statusColour(status: string) {
  if (status === 'paid' || status === 'collected') return 'success' as const;
  if (status === 'sent') return 'info' as const;
  if (status === 'overdue') return 'error' as const;
  if (status === 'draft') return 'default' as const;
  return 'warning' as const;
}

function Cells({ row, now, onSend }: { row: ReceivableRow; now: Date; onSend: (row: ReceivableRow) => void }) {
  const overdue = isOverdue(row, now);
  const collection = row.source === 'pos' || row.source === 'cashier';
  const school = row.source === 'school_fee';
  return (
    <TableRow data-testid="receivable-row" sx={overdue ? (t) => ({ bgcolor: alpha(t.palette.error.main, 0.06) }) : undefined}>
      <TableCell>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <span>{rowReference(row)}</span>
          {school && <Chip size="small" label="School fees" />}
          {collection && <Chip size="small" label={row.source === 'pos' ? 'POS' : 'Cashier'} />}
        </Stack>
      </TableCell>
      <TableCell>
        <Typography variant="body2">{row.customerName || 'N/A'}</Typography>
        <Typography variant="caption" sx={{ color: 'text.secondary' }}>
          {school ? row.description : collection ? row.receivedBy || row.description : row.customerEmail}
        </Typography>
      </TableCell>
      <TableCell>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <span>{school ? row.termLabel || 'Current term' : shortDate(row.dueDate)}</span>
          {overdue && <Chip size="small" color="error" label="OVERDUE" />}
        </Stack>
      </TableCell>
      <TableCell>
        <Chip size="small" color={statusColour(row.status)} label={(row.status || 'draft').toUpperCase()} />
      </TableCell>
      <TableCell align="right">
        <Typography variant="body2" sx={{ fontWeight: 600 }}>
          {formatUsdAmount(school ? (row.remaining ?? row.total) : row.total)}
        </Typography>
        {school && (
          <Typography variant="caption" sx={{ color: 'text.secondary' }}>
            of {formatUsdAmount(row.total)} term fees
          </Typography>
        )}
      </TableCell>
      <TableCell>
        {row.source === 'invoice' && row.status === 'draft' && (
          <Tooltip title="Send Invoice">
            <IconButton size="small" aria-label="Send Invoice" onClick={() => onSend(row)}>
              <SendOutlined fontSize="small" />
            </IconButton>
          </Tooltip>
        )}
      </TableCell>
    </TableRow>
  );
}

// Receivables: the organisation's invoices, the students' unpaid term fees and the money
// collected at the till or point of sale in one list, and the invoice form.
export default function ReceivablesTab({ orgId }: FinanceTabProps) {
  const { isLoaded } = useAuth();
  const [messageElement, showMessage] = usePageMessage();
  const [rows, setRows] = useState<ReceivableRow[]>([]);
  const [filters, setFilters] = useState<ReceivableFilters>(NO_RECEIVABLE_FILTERS);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [form, setForm] = useState<InvoiceForm>(emptyInvoiceForm);
  const [saving, setSaving] = useState(false);

  const load = useCallback(async () => {
    if (!orgId) return;
    try {
      const [invoices, students, payments] = await Promise.all([
        financeGetInvoicesByOrg(orgId, {}),
        // The school's balances come from its own module: without it, no school-fee rows.
        schoolGetStudentsWithBalances({ orgId }).catch((): ActionResult<Doc[]> => ({ success: false })),
        financeGetPaymentsByOrg(orgId),
      ]);
      setRows(receivableRows(listOf(invoices), listOf(students), listOf(payments)));
      const failed = [invoices, payments].find((a) => !a.success);
      if (failed) showMessage(failureText(failed, 'Failed to load receivables'), 'error');
    } catch {
      showMessage('Failed to load receivables', 'error');
    }
  }, [orgId, showMessage]);
  const reloadAfterSave = useReloadAfterSave(load);

  useEffect(() => {
    if (isLoaded) void load();
  }, [isLoaded, load]);

  const now = new Date();
  const figures = receivableFigures(rows, now);
  const shown = useMemo(() => filterReceivables(rows, filters), [rows, filters]);

  const send = async (row: ReceivableRow) => {
    try {
      const answer = await financeUpdateInvoice(sendReference(row), { status: 'sent' });
      if (answer.success) {
        showMessage('Invoice sent successfully', 'success');
        await reloadAfterSave();
      } else {
        showMessage(failureText(answer, 'Failed to send invoice'), 'error');
      }
    } catch {
      showMessage('Failed to send invoice', 'error');
    }
  };

  const create = async () => {
    if (!orgId) return;
    setSaving(true);
    try {
      const answer = await financeCreateInvoice(invoiceData(form, orgId));
      if (answer.success) {
        showMessage('Invoice created successfully', 'success');
        setDialogOpen(false);
        setForm(emptyInvoiceForm());
        await reloadAfterSave();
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
        slices={invoiceStatusSlices(rows)}
        trendTitle="Invoice Trend"
        trend={invoiceTrend(rows)}
      />
      <Paper variant="outlined" sx={{ p: 2 }}>
        <RecordsHeader
          title="Receivable Records"
          caption={recordsFoundText(shown)}
          onRefresh={() => void load()}
          action={{ label: 'Create Invoice', onClick: () => setDialogOpen(true) }}
        >
          <SearchBox
            placeholder={'Search customer, student, reference\u2026'}
            value={filters.search}
            onChange={(search) => setFilters((f) => ({ ...f, search }))}
          />
          <TextField select size="small" label="Status" value={filters.status} sx={{ minWidth: 200 }}
            onChange={(e) => setFilters((f) => ({ ...f, status: e.target.value }))}>
            <MenuItem value="all">All Status</MenuItem>
            <MenuItem value="draft">Draft</MenuItem>
            <MenuItem value="sent">Sent</MenuItem>
            <MenuItem value="paid">Paid</MenuItem>
            <MenuItem value="overdue">Overdue</MenuItem>
            <MenuItem value="outstanding">School outstanding</MenuItem>
            <MenuItem value="collected">POS / Cashier collected</MenuItem>
          </TextField>
        </RecordsHeader>
        <RecordsTable columns={['Reference', 'Customer', 'Due / Term', 'Status', 'Amount', 'Actions']}>
          {shown.length === 0 ? (
            <EmptyRow
              colSpan={6}
              title="No receivables found"
              hint={
                filters.search.trim() !== '' || filters.status !== 'all'
                  ? 'Try adjusting your search or filter criteria'
                  : 'Create invoices or record school fee balances with remaining amounts'
              }
            />
          ) : (
            shown.map((row) => <Cells key={row._id} row={row} now={now} onSend={(r) => void send(r)} />)
          )}
        </RecordsTable>
      </Paper>

      <Dialog open={dialogOpen} onClose={() => setDialogOpen(false)} fullWidth maxWidth="md">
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
          <Button onClick={() => setDialogOpen(false)}>Cancel</Button>
          <Button variant="contained" disabled={saving} onClick={() => void create()}>
            Create Invoice
          </Button>
        </DialogActions>
      </Dialog>
      {messageElement}
    </Stack>
  );
}
