'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Link from 'next/link';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import { BarChart } from '@mui/x-charts/BarChart';
import { PieChart } from '@mui/x-charts/PieChart';
import { useAuth } from '@/components/auth/AuthProvider';
import { usePageMessage } from '@/components/common/usePageMessage';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import type { Doc } from '@/lib/api/core';
import {
  payrollCreateRecord,
  payrollDeleteRecord,
  payrollGetOrgMembersForHr,
  payrollGetRecordsForCurrentOrg,
  payrollUpdateRecord,
} from '@/lib/api/payroll';
import { downloadText, formatCount, formatUsdAmount, MONEY_AXIS, rfcCsvText } from '@/lib/page-utils';
import {
  cutNote,
  DEDUCTION_KEYS,
  deductionOf,
  deductionsSum,
  editPayrollForm,
  filterPayroll,
  memberOf,
  netTrend,
  newPayrollForm,
  payrollCsvLines,
  payrollEmployeeName,
  payrollFigures,
  payrollCreateName,
  payrollPayload,
  payrollStoredFigures,
  periodsOf,
  periodSummary,
  type Member,
  type PayrollForm,
} from '@/lib/payroll/records';
import { idText, num } from '@/lib/records/common';

const SLICES = [
  { key: 'tax', label: 'Tax', color: '#f44336' },
  { key: 'insurance', label: 'Insurance', color: '#2196f3' },
  { key: 'retirement', label: 'Retirement', color: '#ff9800' },
  { key: 'other', label: 'Other', color: '#9e9e9e' },
] as const;


// The payroll page: pay per employee and period, the totals, the deductions and net pay by
// period, and the records' CSV. The service stores its own statutory figures on a create.
export default function PayrollPage() {
  const auth = useAuth();
  const companyId = typeof auth.user?.publicMetadata?.companyId === 'string' ? auth.user.publicMetadata.companyId : '';
  const [records, setRecords] = useState<Doc[]>([]);
  const [members, setMembers] = useState<Member[]>([]);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState(0);
  const [query, setQuery] = useState('');
  const [period, setPeriod] = useState('');
  const [dialog, setDialog] = useState<{ mode: 'create' } | { mode: 'edit'; record: Doc } | null>(null);
  const [form, setForm] = useState<PayrollForm>(() => newPayrollForm());
  const [messageElement, showMessage] = usePageMessage({ duration: 4000, horizontal: 'center' });

  const load = useCallback(async () => {
    if (!companyId) {
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      const [list, staff] = await Promise.all([payrollGetRecordsForCurrentOrg(500), payrollGetOrgMembersForHr()]);
      if (list.success) setRecords(Array.isArray(list.data) ? list.data : []);
      if (staff.success) setMembers(Array.isArray(staff.data) ? (staff.data as Member[]) : []);
    } catch {
      showMessage('Failed to load payroll data', 'error');
    } finally {
      setLoading(false);
    }
  }, [companyId, showMessage]);
  useEffect(() => {
    void load();
  }, [load]);

  const figures = useMemo(() => payrollFigures(records), [records]);
  const shown = useMemo(() => filterPayroll(records, members, period, query), [records, members, period, query]);
  const summary = useMemo(() => periodSummary(records), [records]);
  const trend = useMemo(() => netTrend(records), [records]);
  const slices = useMemo(
    () =>
      SLICES.map((s) => ({ id: s.key, label: s.label, color: s.color, value: records.reduce((t, r) => t + deductionOf(r, s.key), 0) })).filter(
        (s) => s.value > 0,
      ),
    [records],
  );

  const openCreate = () => {
    setForm(newPayrollForm());
    setDialog({ mode: 'create' });
  };
  const openEdit = (record: Doc) => {
    setForm(editPayrollForm(record));
    setDialog({ mode: 'edit', record });
  };
  const close = () => {
    setDialog(null);
    setForm(newPayrollForm());
  };

  const save = async () => {
    if (!dialog) return;
    if (!companyId || !form.employeeId || !form.payPeriod || !form.gross) {
      showMessage('Employee, period, and gross pay are required', 'error');
      return;
    }
    const payload = payrollPayload(form, dialog.mode === 'edit' ? dialog.record : null);
    const employeeName = payrollCreateName(members, form.employeeId);
    try {
      const answer =
        dialog.mode === 'create'
          ? await payrollCreateRecord({ orgId: companyId, ...payload, ...(employeeName ? { employeeName } : {}) })
          : await payrollUpdateRecord(idText(dialog.record._id), {
              ...payload,
              employeeName: payrollEmployeeName(members, form.employeeId),
            });
      if (!answer.success) {
        showMessage(answer.error || 'Save failed', 'error');
        return;
      }
      showMessage(dialog.mode === 'create' ? 'Payroll record created' : 'Payroll record updated', 'success');
      close();
      void load();
    } catch (e) {
      showMessage(e instanceof Error && e.message ? e.message : 'Save failed', 'error');
    }
  };

  const remove = async (record: Doc) => {
    try {
      const answer = await payrollDeleteRecord(idText(record._id));
      if (!answer.success) return showMessage('Delete failed', 'error');
      showMessage('Record deleted', 'success');
      void load();
    } catch {
      showMessage('Delete failed', 'error');
    }
  };

  const exportCsv = () => {
    try {
      downloadText(`payroll-${new Date().toISOString().slice(0, 10)}.csv`, rfcCsvText(payrollCsvLines(shown, members)), 'text/csv');
    } catch (e) {
      showMessage(e instanceof Error && e.message ? e.message : 'Export failed', 'error');
    }
  };

  const stored = payrollStoredFigures(form, dialog?.mode === 'edit' ? dialog.record : null);
  const nameOf = (id: unknown) => payrollEmployeeName(members, id);
  const memberName = (m: Member) => (typeof m.name === 'string' ? m.name : '');

  return (
    <>
      <ModuleWorkspace
        overline="Compensation"
        title="Payroll"
        subtitle="Process pay runs, track deductions, and review payroll by period."
        heroIcon={<PaymentsOutlined />}
        heroChips={
          <>
            <Button component={Link} href="/hr" variant="text">
              Open HR
            </Button>
            <Button variant="outlined" onClick={exportCsv}>
              Export CSV
            </Button>
            <Button variant="outlined" onClick={() => void load()}>
              Refresh
            </Button>
            <Button variant="contained" onClick={openCreate}>
              New record
            </Button>
          </>
        }
        statCards={[
          { label: 'Records', value: figures.records },
          { label: 'Employees paid', value: figures.employees },
          { label: 'Gross pay', value: formatUsdAmount(figures.gross) },
          { label: 'Deductions', value: formatUsdAmount(figures.deductions) },
          { label: 'Net pay', value: formatUsdAmount(figures.net) },
        ]}
        tabs={[
          { id: 'overview', label: 'Overview' },
          { id: 'records', label: `Records (${formatCount(records.length)})` },
          { id: 'periods', label: 'By period' },
        ]}
        alertSlot={cutNote(records.length, 500, 'payroll records') && <Alert severity="info">{cutNote(records.length, 500, 'payroll records')}</Alert>}
        tabIndex={tab}
        onTabChange={setTab}
      >
        {loading ? (
          <Box sx={{ display: 'flex', justifyContent: 'center', py: 8 }}>
            <CircularProgress />
          </Box>
        ) : tab === 0 ? (
          <Grid container spacing={2}>
            <Grid size={{ xs: 12, md: 5 }}>
              <Paper variant="outlined" sx={{ p: 2 }}>
                <Typography variant="h6">Deductions breakdown</Typography>
                {slices.length === 0 ? (
                  <Typography sx={{ color: 'text.secondary', py: 6 }}>No payroll records yet.</Typography>
                ) : (
                  <PieChart
                    height={260}
                    series={[{ data: slices, innerRadius: 50, outerRadius: 90 }]}
                    slotProps={{ legend: { direction: 'horizontal', position: { vertical: 'bottom', horizontal: 'center' } } }}
                  />
                )}
              </Paper>
            </Grid>
            <Grid size={{ xs: 12, md: 7 }}>
              <Paper variant="outlined" sx={{ p: 2 }}>
                <Typography variant="h6">Net pay by period</Typography>
                {trend.length === 0 ? (
                  <Typography sx={{ color: 'text.secondary', py: 6 }}>Add payroll records to see trends.</Typography>
                ) : (
                  <BarChart
                    height={260}
                    hideLegend
                    xAxis={[{ scaleType: 'band', data: trend.map((p) => p.period) }]}
                    yAxis={[MONEY_AXIS]}
                    series={[{ data: trend.map((p) => p.net), color: 'rgba(10, 167, 117, 0.75)' }]}
                  />
                )}
              </Paper>
            </Grid>
          </Grid>
        ) : tab === 1 ? (
          <Stack spacing={2}>
            <Stack direction="row" spacing={2}>
              <TextField size="small" placeholder="Search employee or period…" value={query} onChange={(e) => setQuery(e.target.value)} />
              <TextField select size="small" label="Period" value={period} onChange={(e) => setPeriod(e.target.value)} slotProps={{ select: { displayEmpty: true }, inputLabel: { shrink: true } }} sx={{ minWidth: 160 }}>
                <MenuItem value="">All periods</MenuItem>
                {periodsOf(records).map((p) => (
                  <MenuItem key={p} value={p}>
                    {p}
                  </MenuItem>
                ))}
              </TextField>
            </Stack>
            <Table size="small">
              <TableHead>
                <TableRow>
                  {['Employee', 'Period', 'Gross', 'Deductions', 'Net', 'Actions'].map((h) => (
                    <TableCell key={h}>{h}</TableCell>
                  ))}
                </TableRow>
              </TableHead>
              <TableBody>
                {shown.length === 0 ? (
                  <TableRow>
                    <TableCell colSpan={6} align="center">
                      No payroll records match your filters.
                    </TableCell>
                  </TableRow>
                ) : (
                  shown.map((r) => (
                    <TableRow key={idText(r._id)} data-payroll-row={idText(r._id)}>
                      <TableCell>{nameOf(r.employeeId)}</TableCell>
                      <TableCell>
                        <Chip size="small" variant="outlined" label={typeof r.payPeriod === 'string' && r.payPeriod ? r.payPeriod : '\u2014'} />
                      </TableCell>
                      <TableCell>{formatUsdAmount(num(r.gross))}</TableCell>
                      <TableCell>{formatUsdAmount(deductionsSum(r))}</TableCell>
                      <TableCell data-net>{formatUsdAmount(num(r.net))}</TableCell>
                      <TableCell>
                        <Button size="small" onClick={() => openEdit(r)}>
                          Edit
                        </Button>
                        <Button size="small" color="error" onClick={() => void remove(r)}>
                          Delete
                        </Button>
                      </TableCell>
                    </TableRow>
                  ))
                )}
              </TableBody>
            </Table>
          </Stack>
        ) : (
          <Table size="small">
            <TableHead>
              <TableRow>
                {['Pay period', 'Records', 'Gross', 'Net'].map((h) => (
                  <TableCell key={h}>{h}</TableCell>
                ))}
              </TableRow>
            </TableHead>
            <TableBody>
              {summary.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={4} align="center">
                    No pay periods to summarise.
                  </TableCell>
                </TableRow>
              ) : (
                summary.map((p) => (
                  <TableRow key={p.period}>
                    <TableCell>{p.period}</TableCell>
                    <TableCell>{p.count}</TableCell>
                    <TableCell>{formatUsdAmount(p.gross)}</TableCell>
                    <TableCell>{formatUsdAmount(p.net)}</TableCell>
                  </TableRow>
                ))
              )}
            </TableBody>
          </Table>
        )}
      </ModuleWorkspace>

      <Dialog open={dialog !== null} onClose={close} fullWidth maxWidth="sm">
        <DialogTitle>{dialog?.mode === 'edit' ? 'Edit payroll record' : 'New payroll record'}</DialogTitle>
        <DialogContent>
          <Stack spacing={2} sx={{ mt: 1 }}>
            <TextField select name="employeeId" label="Employee" value={form.employeeId} onChange={(e) => setForm((f) => ({ ...f, employeeId: e.target.value }))}>
              {(memberOf(members, form.employeeId) || !form.employeeId ? members : [...members, { id: form.employeeId, name: form.employeeId }]).map((m) => (
                <MenuItem key={idText(m.id)} value={idText(m.id)}>
                  {memberName(m)}
                </MenuItem>
              ))}
            </TextField>
            <TextField name="payPeriod" label="Pay period (YYYY-MM)" placeholder="2026-06" value={form.payPeriod} onChange={(e) => setForm((f) => ({ ...f, payPeriod: e.target.value }))} />
            <TextField name="gross" label="Gross pay" type="number" value={form.gross} onChange={(e) => setForm((f) => ({ ...f, gross: e.target.value }))} />
            <Stack direction="row" spacing={1}>
              {DEDUCTION_KEYS.map((k) => (
                <TextField
                  key={k}
                  name={k}
                  label={k[0].toUpperCase() + k.slice(1)}
                  type="number"
                  value={stored.statutory ? String(stored.deductions[k]) : form[k]}
                  disabled={stored.statutory}
                  onChange={(e) => setForm((f) => ({ ...f, [k]: e.target.value }))}
                />
              ))}
            </Stack>
            {stored.statutory && (
              <Typography variant="caption" sx={{ color: 'text.secondary' }} data-testid="payroll-statutory-note">
                Zimbabwe statutory deductions of the gross: PAYE with the AIDS levy as tax, NSSA as insurance.
              </Typography>
            )}
            <Typography sx={{ textAlign: 'right', fontWeight: 600 }} data-testid="payroll-dialog-net">
              Deductions: {formatUsdAmount(DEDUCTION_KEYS.reduce((t, k) => t + stored.deductions[k], 0))} {'\u00b7'} Net pay:{' '}
              {formatUsdAmount(stored.net)}
            </Typography>
          </Stack>
        </DialogContent>
        <DialogActions>
          <Button onClick={close}>Cancel</Button>
          <Button variant="contained" onClick={() => void save()}>
            {dialog?.mode === 'edit' ? 'Save' : 'Create'}
          </Button>
        </DialogActions>
      </Dialog>
      {messageElement}
    </>
  );
}
