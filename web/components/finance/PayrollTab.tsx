'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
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
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddOutlined from '@mui/icons-material/AddOutlined';
import { BarChart } from '@mui/x-charts/BarChart';
import { PieChart } from '@mui/x-charts/PieChart';
import { useReloadAfterSave } from '@/components/common/FiguresReload';
import { usePageMessage } from '@/components/common/usePageMessage';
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
  filterTab,
  memberOf,
  tabByPeriod,
  tabCreatePayload,
  tabCsvLines,
  tabEmployeeName,
  tabFigures,
  type Member,
} from '@/lib/payroll/records';
import { calculateZwDeductions, recordNet } from '@/lib/payroll/zw';
import { FigureCards, RecordsTable, RefreshButton, SearchBox } from './parts';
import type { FinanceTabProps } from './tabContent';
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

// The finance page's payroll tab: monthly US-dollar records under the Zimbabwean statutory
// deductions, computed here as the gross is typed.
export default function PayrollTab(_props: FinanceTabProps) {
  const [records, setRecords] = useState<Doc[]>([]);
  const [members, setMembers] = useState<Member[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState('');
  const [period, setPeriod] = useState('');
  const [dialog, setDialog] = useState<{ mode: 'create' } | { mode: 'edit'; record: Doc } | null>(null);
  const [form, setForm] = useState<Form>(EMPTY_FORM);
  const [confirm, setConfirm] = useState<Doc | null>(null);
  const [messageElement, showMessage] = usePageMessage();

  const load = useCallback(
    async (refreshing = false) => {
      if (!refreshing) setLoading(true);
      try {
        const [list, staff] = await Promise.all([payrollGetRecordsForCurrentOrg(500), payrollGetOrgMembersForHr()]);
        if (list.success) setRecords(Array.isArray(list.data) ? list.data : []);
        if (staff.success) setMembers(Array.isArray(staff.data) ? (staff.data as Member[]) : []);
      } catch {
        showMessage('Failed to load payroll data', 'error');
      } finally {
        setLoading(false);
      }
    },
    [showMessage],
  );
  const refreshList = useCallback(() => load(true), [load]);
  const reloadAfterSave = useReloadAfterSave(refreshList);
  useEffect(() => {
    void load();
  }, [load]);

  const figures = useMemo(() => tabFigures(records), [records]);
  const shown = useMemo(() => filterTab(records, members, period, search), [records, members, period, search]);
  const periods = useMemo(() => [...new Set(records.map((r) => (typeof r.payPeriod === 'string' ? r.payPeriod : '')).filter(Boolean))].sort(), [records]);
  const byPeriod = useMemo(() => tabByPeriod(records), [records]);
  const slices = useMemo(() => {
    const sums = DEDUCTION_KEYS.map((k) => records.reduce((s, r) => s + deductionOf(r, k), 0));
    const all = sums.reduce((s, v) => s + v, 0);
    return DEDUCTION_KEYS.map((k, i) => ({ id: k, value: sums[i], color: SLICE_COLOURS[i], label: `${SLICE_NAMES[k]}: ${all ? Math.round((sums[i] / all) * 100) : 0}%` })).filter(
      (s) => s.value !== 0,
    );
  }, [records]);

  const typedGross = form.gross.trim() === '' ? null : grossNumber(form.gross);
  const calc = typedGross === null ? null : calculateZwDeductions(typedGross);
  const shownNet = calc ? calc.net : grossNumber(form.gross) - grossNumber(form.tax) - grossNumber(form.insurance);

  const setGross = (text: string) => {
    const d = calculateZwDeductions(text.trim() === '' ? 0 : grossNumber(text));
    setForm((f) => ({ ...f, gross: text, tax: String(d.paye + d.aidsLevy), insurance: String(d.nssaEmployee), retirement: '', other: '' }));
  };

  const openCreate = () => {
    setForm(EMPTY_FORM);
    setDialog({ mode: 'create' });
  };
  const openEdit = (record: Doc) => {
    const gross = typeof record.gross === 'number' ? record.gross : 0;
    const d = calculateZwDeductions(gross);
    setForm({
      employeeId: idText(record.employeeId),
      payPeriod: typeof record.payPeriod === 'string' ? record.payPeriod : '',
      gross: String(gross),
      tax: String(gross === 0 ? deductionOf(record, 'tax') : d.paye + d.aidsLevy),
      insurance: String(gross === 0 ? deductionOf(record, 'insurance') : d.nssaEmployee),
      retirement: '',
      other: '',
    });
    setDialog({ mode: 'edit', record });
  };

  const save = async () => {
    if (!dialog) return;
    if (!form.employeeId || !form.payPeriod.trim() || form.gross.trim() === '') {
      showMessage('Please fill in all required fields', 'error');
      return;
    }
    const member = memberOf(members, form.employeeId) ?? { id: form.employeeId };
    const data = tabCreatePayload(member, form.payPeriod, grossNumber(form.gross));
    try {
      if (dialog.mode === 'create') {
        const answer = await payrollCreateRecord(data);
        if (!answer.success) return showMessage(failureText(answer, 'Failed to create payroll record'), 'error');
        showMessage('Payroll record created successfully', 'success');
      } else {
        const answer = await payrollUpdateRecord(idText(dialog.record._id), data);
        if (!answer.success) return showMessage(failureText(answer, 'Failed to update payroll record'), 'error');
        showMessage('Payroll record updated successfully', 'success');
      }
      setDialog(null);
      setForm(EMPTY_FORM);
      void reloadAfterSave();
    } catch (e) {
      showMessage(thrownText(e, dialog.mode === 'create' ? 'Failed to create payroll record' : 'Failed to update payroll record'), 'error');
    }
  };

  const remove = async () => {
    if (!confirm) return;
    const record = confirm;
    setConfirm(null);
    try {
      const answer = await payrollDeleteRecord(idText(record._id));
      if (!answer.success) return showMessage(answer.error || 'Failed to delete payroll record', 'error');
      showMessage('Payroll record deleted successfully', 'success');
      void reloadAfterSave();
    } catch (e) {
      showMessage(thrownText(e, 'Failed to delete payroll record'), 'error');
    }
  };

  const exportCsv = () => {
    try {
      downloadText(`payroll-report-${new Date().toISOString().slice(0, 10)}.csv`, rfcCsvText(tabCsvLines(shown, members)), 'text/csv');
      showMessage('Payroll report exported successfully', 'success');
    } catch (e) {
      showMessage(thrownText(e, 'Export failed'), 'error');
    }
  };

  if (loading) {
    return (
      <Stack spacing={2} sx={{ alignItems: 'center', py: 8 }}>
        <CircularProgress />
        <Typography>Loading payroll data...</Typography>
      </Stack>
    );
  }

  const count = countOf(shown.length, 'record');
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
          <RefreshButton onClick={() => void load(true)} />
          <Button variant="contained" startIcon={<AddOutlined />} onClick={openCreate}>
            New Payroll Record
          </Button>
        </Stack>
      </Stack>

      {cutNote(records.length, 500, 'payroll records') && <Alert severity="info">{cutNote(records.length, 500, 'payroll records')}</Alert>}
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
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ alignItems: { md: 'center' } }}>
          <SearchBox placeholder="Search by employee, period, or amount..." value={search} onChange={setSearch} />
          <TextField select size="small" label="Pay Period" value={period} onChange={(e) => setPeriod(e.target.value)} slotProps={{ select: { displayEmpty: true }, inputLabel: { shrink: true } }} sx={{ minWidth: 180 }}>
            <MenuItem value="">All Periods</MenuItem>
            {periods.map((p) => (
              <MenuItem key={p} value={p}>
                {p}
              </MenuItem>
            ))}
          </TextField>
          <Button variant="outlined" onClick={exportCsv}>
            Export CSV
          </Button>
        </Stack>
      </Paper>

      <Paper variant="outlined" sx={{ p: 2 }}>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <Typography variant="h6">Payroll Records</Typography>
          <Chip size="small" label={count} data-testid="payroll-record-count" />
        </Stack>
        <RecordsTable columns={['Employee', 'Pay Period', 'Gross Pay', 'Deductions', 'Net Pay', 'Date', 'Actions']}>
          {shown.length === 0 ? (
            <TableRow>
              <TableCell colSpan={7} align="center" sx={{ py: 6 }}>
                <Typography sx={{ fontWeight: 600 }}>No payroll records found</Typography>
                <Button sx={{ mt: 1 }} onClick={openCreate}>
                  Create First Record
                </Button>
              </TableCell>
            </TableRow>
          ) : (
            shown.map((r) => {
              const name = tabEmployeeName(members, r.employeeId);
              return (
                <TableRow key={idText(r._id)} data-payroll-row={idText(r._id)}>
                  <TableCell>
                    <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
                      <Avatar sx={{ width: 28, height: 28, fontSize: 14 }}>{(Array.from(name)[0] ?? '?').toUpperCase()}</Avatar>
                      <span>{name}</span>
                    </Stack>
                  </TableCell>
                  <TableCell>
                    <Chip size="small" label={typeof r.payPeriod === 'string' && r.payPeriod ? r.payPeriod : 'N/A'} />
                  </TableCell>
                  <TableCell>{formatUsdAmount(r.gross)}</TableCell>
                  <TableCell>{formatUsdAmount(deductionsSum(r))}</TableCell>
                  <TableCell data-net>{formatUsdAmount(recordNet(r))}</TableCell>
                  <TableCell>{typeof r.createdAt === 'string' ? new Date(r.createdAt).toLocaleDateString() : ''}</TableCell>
                  <TableCell>
                    <Button size="small" onClick={() => openEdit(r)}>
                      Edit
                    </Button>
                    <Button size="small" color="error" onClick={() => setConfirm(r)}>
                      Delete
                    </Button>
                  </TableCell>
                </TableRow>
              );
            })
          )}
        </RecordsTable>
      </Paper>

      <Dialog open={dialog !== null} onClose={() => setDialog(null)} fullWidth maxWidth="sm">
        <DialogTitle>{dialog?.mode === 'edit' ? 'Edit Payroll Record' : 'Create Payroll Record'}</DialogTitle>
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
              helperText={dialog?.mode === 'edit' ? undefined : 'Enter the pay period (e.g., month/year format)'}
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
                {formatUsdAmount(dialog?.mode === 'edit' && !calc ? 0 : shownNet)}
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
          <Button onClick={() => setDialog(null)}>Cancel</Button>
          <Button variant="contained" onClick={() => void save()}>
            {dialog?.mode === 'edit' ? 'Update Record' : 'Create Record'}
          </Button>
        </DialogActions>
      </Dialog>

      <Dialog open={confirm !== null} onClose={() => setConfirm(null)}>
        <DialogTitle>Confirm Delete</DialogTitle>
        <DialogContent>
          <Typography>Are you sure you want to delete this payroll record for {confirm ? tabEmployeeName(members, confirm.employeeId) : ''}?</Typography>
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>
            This action cannot be undone.
          </Typography>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setConfirm(null)}>Cancel</Button>
          <Button color="error" variant="contained" onClick={() => void remove()}>
            Delete
          </Button>
        </DialogActions>
      </Dialog>
      {messageElement}
    </Stack>
  );
}
