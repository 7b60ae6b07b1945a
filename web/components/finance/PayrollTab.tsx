'use client';

import { useMemo, useState } from 'react';
import Alert from '@mui/material/Alert';
import Avatar from '@mui/material/Avatar';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import InputAdornment from '@mui/material/InputAdornment';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddOutlined from '@mui/icons-material/AddOutlined';
import { BarChart } from '@mui/x-charts/BarChart';
import { PieChart } from '@mui/x-charts/PieChart';
import { useFiguresReload } from '@/components/common/FiguresReload';
import { usePageMessage, type ShowMessage } from '@/components/common/usePageMessage';
import {
  RecordDialog,
  RecordTable,
  RecordToolbar,
  useRecordActions,
  useRecordList,
  type AnyView,
  type Lookups,
  type OwnDialog,
} from '@/components/records/RecordPage';
import { PageFailureAlert, PageFailureProvider } from '@/components/school/PageFailure';
import type { Doc } from '@/lib/api/core';
import {
  payrollCreateRecord,
  payrollDeleteRecord,
  payrollGetOrgMembersForHr,
  payrollGetRecordsForCurrentOrg,
  payrollUpdateRecord,
} from '@/lib/api/payroll';
import { failureText, thrownText } from '@/lib/finance/answers';
import { THOUSANDS_AXIS } from '@/lib/finance/payments';
import { countOf, downloadText, formatCount, formatUsdAmount, rfcCsvText } from '@/lib/page-utils';
import {
  DEDUCTION_KEYS,
  deductionOf,
  cutNote,
  deductionsSum,
  memberOf,
  tabByPeriod,
  tabCreatePayload,
  tabCsvLines,
  tabEmployeeName,
  tabFigures,
  tabSearchFields,
  type Member,
} from '@/lib/payroll/records';
import { calculateZwDeductions, recordNet } from '@/lib/payroll/zw';
import { FigureCards, RefreshButton } from './parts';
import type { FinanceTabProps } from './tabProps';
import { idText } from '@/lib/records/common';

const SLICE_COLOURS = ['#4caf50', '#2196f3', '#ff9800', '#9c27b0', '#f44336'];
const SLICE_NAMES = { tax: 'Tax', insurance: 'Insurance', retirement: 'Retirement', other: 'Other' } as const;

interface Form {
  employeeId: string;
  payPeriod: string;
  gross: string;
  tax: string;
  insurance: string;
  retirement: string;
  other: string;
}
const EMPTY_FORM: Form = { employeeId: '', payPeriod: '', gross: '', tax: '', insurance: '', retirement: '', other: '' };

const grossNumber = (text: string) => {
  const n = Number.parseFloat(text);
  return Number.isFinite(n) ? n : 0;
};

const membersOf = (lookups: Lookups) => (lookups.members ?? []) as Member[];

// The organisation's records (the newest 500) with the staff their names come from; a record
// opens in the calculator, and a delete asks in a dialog of its own.
function payrollTabView(showMessage: ShowMessage): AnyView {
  const editor: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) => (
      <PayrollRecordDialog record={ctx.editing} members={membersOf(ctx.lookups)} showMessage={showMessage} onClose={onClose} onSaved={onSaved} />
    ),
  };
  const confirmDelete: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) =>
      ctx.editing && <ConfirmDelete record={ctx.editing} members={membersOf(ctx.lookups)} showMessage={showMessage} onClose={onClose} onSaved={onSaved} />,
  };
  return {
    commands: { list: () => payrollGetRecordsForCurrentOrg(500) },
    lookups: { members: payrollGetOrgMembersForHr },
    filters: [
      {
        key: 'period',
        label: 'Pay Period',
        minWidth: 180,
        options: (rows) => [['all', 'All Periods'], ...[...new Set(rows.map((r) => (typeof r.payPeriod === 'string' ? r.payPeriod : '')).filter(Boolean))].sort().map((p) => [p, p] as const)],
        local: (row, period) => period === 'all' || row.payPeriod === period,
      },
    ],
    search: { placeholder: 'Search by employee, period, or amount...', fields: (row, lookups) => tabSearchFields(membersOf(lookups))(row), minWidth: { sm: 'min(100%, 44ch)' } },
    columns: [
      {
        label: 'Employee',
        cell: (r, lookups) => {
          const name = tabEmployeeName(membersOf(lookups), r.employeeId);
          return (
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
              <Avatar sx={{ width: 28, height: 28, fontSize: 14 }}>{(Array.from(name)[0] ?? '?').toUpperCase()}</Avatar>
              <span>{name}</span>
            </Stack>
          );
        },
      },
      { label: 'Pay Period', cell: (r) => <Chip size="small" label={typeof r.payPeriod === 'string' && r.payPeriod ? r.payPeriod : 'N/A'} /> },
      { label: 'Gross Pay', cell: (r) => formatUsdAmount(r.gross) },
      { label: 'Deductions', cell: (r) => formatUsdAmount(deductionsSum(r)) },
      { label: 'Net Pay', cell: (r) => <span data-net>{formatUsdAmount(recordNet(r))}</span> },
      { label: 'Date', cell: (r) => (typeof r.createdAt === 'string' ? new Date(r.createdAt).toLocaleDateString() : '') },
    ],
    quickActions: [() => ({ label: 'Edit', dialog: editor }), () => ({ label: 'Delete', colour: 'error', dialog: confirmDelete })],
    edits: false,
    actionWords: true,
    empty: { text: 'No payroll records found' },
    drawn: true,
    rowData: (r) => ({ 'data-payroll-row': idText(r._id) }),
    newButtons: [{ label: 'New Payroll Record', preset: null }],
    editor,
  };
}

// The finance page's payroll tab: monthly US-dollar records under the Zimbabwean statutory
// deductions, computed here as the gross is typed.
export default function PayrollTab(_props: FinanceTabProps) {
  return (
    <PageFailureProvider>
      <PayrollTabBody />
    </PageFailureProvider>
  );
}

function PayrollTabBody() {
  const [messageElement, showMessage] = usePageMessage();
  const views = useMemo(() => [payrollTabView(showMessage)], [showMessage]);
  const list = useRecordList(views, null);
  const actions = useRecordActions(list);
  const records = list.rows;
  const members = membersOf(list.lookups);

  const figures = useMemo(() => tabFigures(records), [records]);
  const byPeriod = useMemo(() => tabByPeriod(records), [records]);
  const slices = useMemo(() => {
    const sums = DEDUCTION_KEYS.map((k) => records.reduce((s, r) => s + deductionOf(r, k), 0));
    const all = sums.reduce((s, v) => s + v, 0);
    return DEDUCTION_KEYS.map((k, i) => ({ id: k, value: sums[i], color: SLICE_COLOURS[i], label: `${SLICE_NAMES[k]}: ${all ? Math.round((sums[i] / all) * 100) : 0}%` })).filter(
      (s) => s.value !== 0,
    );
  }, [records]);
  const openCreate = () => actions.openNew({ label: 'New Payroll Record', preset: null });

  const exportCsv = () => {
    try {
      downloadText(`payroll-report-${new Date().toISOString().slice(0, 10)}.csv`, rfcCsvText(tabCsvLines(list.shown, members)), 'text/csv');
      showMessage('Payroll report exported successfully', 'success');
    } catch (e) {
      showMessage(thrownText(e, 'Export failed'), 'error');
    }
  };

  if (list.loading) {
    return (
      <Stack spacing={2} sx={{ alignItems: 'center', py: 8 }}>
        <CircularProgress />
        <Typography>Loading payroll data...</Typography>
      </Stack>
    );
  }

  const count = countOf(list.shown.length, 'record');
  const cut = cutNote(records.length, 500, 'payroll records');
  return (
    <Stack spacing={3} data-testid="finance-payroll-tab">
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between' }}>
        <Box>
          <Typography variant="h5" sx={{ fontWeight: 700 }}>
            Payroll Management
          </Typography>
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>
            Zimbabwe USD payroll — ZIMRA PAYE, NSSA &amp; AIDS levy auto-calculated. Salaries post to Finance expenses.
          </Typography>
        </Box>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <RefreshButton onClick={() => void list.load()} />
          <Button variant="contained" startIcon={<AddOutlined />} onClick={openCreate}>
            New Payroll Record
          </Button>
        </Stack>
      </Stack>

      <PageFailureAlert />
      {cut && <Alert severity="info">{cut}</Alert>}
      <FigureCards
        figures={[
          { label: 'Total Gross Pay', value: formatUsdAmount(figures.gross), caption: countOf(records.length, 'record') },
          { label: 'Total Deductions', value: formatUsdAmount(figures.deductions), caption: `${figures.deductionsPct}% of gross` },
          { label: 'Total Net Pay', value: formatUsdAmount(figures.net), caption: `Avg: ${formatUsdAmount(figures.avgNet)}` },
          { label: 'Employees Paid', value: formatCount(figures.employees), caption: 'Active employees' },
        ]}
      />

      <Grid container spacing={2}>
        <Grid size={{ xs: 12, md: 7 }}>
          <Paper variant="outlined" sx={{ p: 2 }}>
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
              <Typography variant="h6">Payroll by Period</Typography>
              <Chip size="small" label="Gross" />
              <Chip size="small" label="Net" />
            </Stack>
            {byPeriod.length > 0 && (
              <BarChart
                height={260}
                xAxis={[{ scaleType: 'band', data: byPeriod.map((p) => p.period) }]}
                yAxis={[THOUSANDS_AXIS]}
                series={[
                  { label: 'Gross Pay', data: byPeriod.map((p) => p.gross), color: '#4caf50' },
                  { label: 'Net Pay', data: byPeriod.map((p) => p.net), color: '#2196f3' },
                ]}
              />
            )}
          </Paper>
        </Grid>
        <Grid size={{ xs: 12, md: 5 }}>
          <Paper variant="outlined" sx={{ p: 2 }}>
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
              <Typography variant="h6">Deductions Breakdown</Typography>
              <Chip size="small" label="Breakdown" />
            </Stack>
            {slices.length > 0 && <PieChart height={260} series={[{ data: slices, outerRadius: 90 }]} />}
          </Paper>
        </Grid>
      </Grid>

      <Paper variant="outlined" sx={{ p: 2 }}>
        <RecordToolbar list={list} tabFilters={[]} sx={{ alignItems: { md: 'center' } }}>
          <Button variant="outlined" onClick={exportCsv}>
            Export CSV
          </Button>
        </RecordToolbar>
      </Paper>

      <Paper variant="outlined" sx={{ p: 2 }}>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <Typography variant="h6">Payroll Records</Typography>
          <Chip size="small" label={count} data-testid="payroll-record-count" />
        </Stack>
        <Box sx={{ mt: 2 }}>
          <RecordTable
            view={list.view}
            rows={list.shown}
            onAction={actions.runAction}
            lookups={list.lookups}
            empty={
              <Box sx={{ textAlign: 'center', py: 6 }}>
                <Typography sx={{ fontWeight: 600 }}>No payroll records found</Typography>
                <Button sx={{ mt: 1 }} onClick={openCreate}>
                  Create First Record
                </Button>
              </Box>
            }
          />
        </Box>
      </Paper>
      <RecordDialog list={list} actions={actions} level={null} />
      {messageElement}
    </Stack>
  );
}

interface DialogProps {
  members: readonly Member[];
  showMessage: ShowMessage;
  onClose: () => void;
  onSaved: () => void;
}

const formOf = (record: Doc | null): Form => {
  if (!record) return EMPTY_FORM;
  const gross = typeof record.gross === 'number' ? record.gross : 0;
  const d = calculateZwDeductions(gross);
  return {
    employeeId: idText(record.employeeId),
    payPeriod: typeof record.payPeriod === 'string' ? record.payPeriod : '',
    gross: String(gross),
    tax: String(gross === 0 ? deductionOf(record, 'tax') : d.paye + d.aidsLevy),
    insurance: String(gross === 0 ? deductionOf(record, 'insurance') : d.nssaEmployee),
    retirement: '',
    other: '',
  };
};

// A new record or the one being edited, its deductions computed as the gross is typed; a save
// reloads the list and the page's figures.
function PayrollRecordDialog({ record, members, showMessage, onClose, onSaved }: DialogProps & { record: Doc | null }) {
  const reloadFigures = useFiguresReload();
  const [form, setForm] = useState<Form>(() => formOf(record));
  const typedGross = form.gross.trim() === '' ? null : grossNumber(form.gross);
  const calc = typedGross === null ? null : calculateZwDeductions(typedGross);
  const shownNet = calc ? calc.net : grossNumber(form.gross) - grossNumber(form.tax) - grossNumber(form.insurance);

  const setGross = (text: string) => {
    const d = calculateZwDeductions(text.trim() === '' ? 0 : grossNumber(text));
    setForm((f) => ({ ...f, gross: text, tax: String(d.paye + d.aidsLevy), insurance: String(d.nssaEmployee), retirement: '', other: '' }));
  };

  const save = async () => {
    if (!form.employeeId || !form.payPeriod.trim() || form.gross.trim() === '') {
      showMessage('Please fill in all required fields', 'error');
      return;
    }
    const member = memberOf(members, form.employeeId) ?? { id: form.employeeId };
    const data = tabCreatePayload(member, form.payPeriod, grossNumber(form.gross));
    try {
      if (!record) {
        const answer = await payrollCreateRecord(data);
        if (!answer.success) return showMessage(failureText(answer, 'Failed to create payroll record'), 'error');
        showMessage('Payroll record created successfully', 'success');
      } else {
        const answer = await payrollUpdateRecord(idText(record._id), data);
        if (!answer.success) return showMessage(failureText(answer, 'Failed to update payroll record'), 'error');
        showMessage('Payroll record updated successfully', 'success');
      }
      reloadFigures();
      onSaved();
    } catch (e) {
      showMessage(thrownText(e, !record ? 'Failed to create payroll record' : 'Failed to update payroll record'), 'error');
    }
  };

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{record ? 'Edit Payroll Record' : 'Create Payroll Record'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <TextField select name="employeeId" label="Employee" value={form.employeeId} onChange={(e) => setForm((f) => ({ ...f, employeeId: e.target.value }))} slotProps={{ htmlInput: { 'data-testid': 'payroll-employee' } }}>
            {members.map((m) => (
              <MenuItem key={idText(m.id)} value={idText(m.id)}>
                {(typeof m.name === 'string' && m.name) || (typeof m.email === 'string' && m.email) || 'Unknown'}
              </MenuItem>
            ))}
          </TextField>
          <TextField
            name="payPeriod"
            label="Pay Period"
            placeholder="e.g., 2024-01, January 2024"
            helperText={record ? undefined : 'Enter the pay period (e.g., month/year format)'}
            value={form.payPeriod}
            onChange={(e) => setForm((f) => ({ ...f, payPeriod: e.target.value }))}
            slotProps={{ htmlInput: { 'data-testid': 'payroll-period' } }}
          />
          <TextField
            name="gross"
            label="Gross Pay (USD monthly)"
            type="number"
            helperText="Zimbabwe statutory deductions applied automatically"
            value={form.gross}
            onChange={(e) => setGross(e.target.value)}
            slotProps={{ input: { startAdornment: <InputAdornment position="start">$</InputAdornment> }, htmlInput: { 'data-testid': 'payroll-gross' } }}
          />
          <Typography variant="subtitle2">Zimbabwe deductions (auto)</Typography>
          <Stack direction="row" spacing={2}>
            <TextField name="tax" label="PAYE + AIDS levy" value={form.tax} slotProps={{ input: { readOnly: true }, htmlInput: { 'data-testid': 'payroll-tax' } }} fullWidth />
            <TextField name="insurance" label="NSSA (employee)" value={form.insurance} slotProps={{ input: { readOnly: true }, htmlInput: { 'data-testid': 'payroll-nssa' } }} fullWidth />
          </Stack>
          <Paper variant="outlined" sx={{ p: 2, bgcolor: 'action.hover' }}>
            <Typography variant="body2">Calculated Net Pay:</Typography>
            <Typography variant="h5" sx={{ fontWeight: 700 }} data-testid="payroll-calculated-net">
              {formatUsdAmount(record && !calc ? 0 : shownNet)}
            </Typography>
            {calc && (
              <Typography variant="caption" data-testid="payroll-employer-cost">
                Employer cost {formatUsdAmount(calc.employerCost)} incl. NSSA employer
              </Typography>
            )}
          </Paper>
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={() => void save()}>
          {record ? 'Update Record' : 'Create Record'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

// The question before a delete, with the employee's name.
function ConfirmDelete({ record, members, showMessage, onClose, onSaved }: DialogProps & { record: Doc }) {
  const reloadFigures = useFiguresReload();
  const remove = async () => {
    onClose();
    try {
      const answer = await payrollDeleteRecord(idText(record._id));
      if (!answer.success) return showMessage(answer.error || 'Failed to delete payroll record', 'error');
      showMessage('Payroll record deleted successfully', 'success');
      reloadFigures();
      onSaved();
    } catch (e) {
      showMessage(thrownText(e, 'Failed to delete payroll record'), 'error');
    }
  };

  return (
    <Dialog open onClose={onClose}>
      <DialogTitle>Confirm Delete</DialogTitle>
      <DialogContent>
        <Typography>Are you sure you want to delete this payroll record for {tabEmployeeName(members, record.employeeId)}?</Typography>
        <Typography variant="body2" sx={{ color: 'text.secondary' }}>
          This action cannot be undone.
        </Typography>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button color="error" variant="contained" onClick={() => void remove()}>
          Delete
        </Button>
      </DialogActions>
    </Dialog>
  );
}
