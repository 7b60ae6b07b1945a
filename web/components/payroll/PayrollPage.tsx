'use client';

import { useMemo, useState } from 'react';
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
import { usePageMessage, type ShowMessage } from '@/components/common/usePageMessage';
import {
  RecordDialog,
  RecordTable,
  RecordToolbar,
  useRecordActions,
  useRecordList,
  type Lookups,
  type OwnDialog,
  type AnyView,
} from '@/components/records/RecordPage';
import { PageFailureAlert, PageFailureProvider } from '@/components/school/PageFailure';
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
  memberOf,
  netTrend,
  newPayrollForm,
  payrollCsvLines,
  payrollEmployeeName,
  payrollFigures,
  payrollCreateName,
  payrollPayload,
  payrollSearchFields,
  payrollStoredFigures,
  periodsOf,
  periodSummary,
  type Member,
  type PayrollForm,
} from '@/lib/payroll/records';
import { idText, num, text } from '@/lib/records/common';

const SLICES = [
  { key: 'tax', label: 'Tax', color: '#f44336' },
  { key: 'insurance', label: 'Insurance', color: '#2196f3' },
  { key: 'retirement', label: 'Retirement', color: '#ff9800' },
  { key: 'other', label: 'Other', color: '#9e9e9e' },
] as const;


const membersOf = (lookups: Lookups) => (lookups.members ?? []) as Member[];
const NO_RECORDS = { success: true, data: [] as Doc[] };

// The records of the organisation (the newest 500) with the staff their names come from; a
// record opens in the page's dialog, and a delete goes at once.
function recordsView(companyId: string, showMessage: ShowMessage): AnyView {
  const editor: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) => (
      <PayrollDialog record={ctx.editing} members={membersOf(ctx.lookups)} companyId={companyId} showMessage={showMessage} onClose={onClose} onSaved={onSaved} />
    ),
  };
  return {
    commands: { list: () => (companyId ? payrollGetRecordsForCurrentOrg(500) : Promise.resolve(NO_RECORDS)) },
    lookups: { members: () => (companyId ? payrollGetOrgMembersForHr() : Promise.resolve(NO_RECORDS)) },
    filters: [
      {
        key: 'period',
        label: 'Period',
        minWidth: 160,
        options: (rows) => [['all', 'All periods'], ...periodsOf(rows).map((p) => [p, p] as const)],
        local: (row, period) => period === 'all' || text(row.payPeriod) === period,
      },
    ],
    search: { placeholder: 'Search employee or period\u2026', fields: (row, lookups) => payrollSearchFields(membersOf(lookups))(row) },
    columns: [
      { label: 'Employee', cell: (r, lookups) => payrollEmployeeName(membersOf(lookups), r.employeeId) },
      { label: 'Period', cell: (r) => <Chip size="small" variant="outlined" label={typeof r.payPeriod === 'string' && r.payPeriod ? r.payPeriod : '\u2014'} /> },
      { label: 'Gross', cell: (r) => formatUsdAmount(num(r.gross)) },
      { label: 'Deductions', cell: (r) => formatUsdAmount(deductionsSum(r)) },
      { label: 'Net', cell: (r) => <span data-net>{formatUsdAmount(num(r.net))}</span> },
    ],
    quickActions: [
      () => ({ label: 'Edit', dialog: editor }),
      () => ({
        label: 'Delete',
        colour: 'error',
        run: async (recordId) => {
          const answer = await payrollDeleteRecord(recordId);
          if (!answer.success) return { ...answer, error: 'Delete failed' };
          showMessage('Record deleted', 'success');
          return answer;
        },
      }),
    ],
    edits: false,
    actionWords: true,
    empty: { text: 'No payroll records match your filters.' },
    drawn: true,
    newButtons: [{ label: 'New record', preset: null }],
    editor,
  };
}

// The payroll page: pay per employee and period, the totals, the deductions and net pay by
// period, and the records' CSV. The service stores its own statutory figures on a create.
export default function PayrollPage() {
  return (
    <PageFailureProvider>
      <PayrollBody />
    </PageFailureProvider>
  );
}

function PayrollBody() {
  const auth = useAuth();
  const companyId = typeof auth.user?.publicMetadata?.companyId === 'string' ? auth.user.publicMetadata.companyId : '';
  const [messageElement, showMessage] = usePageMessage({ duration: 4000, horizontal: 'center' });
  const views = useMemo(() => [recordsView(companyId, showMessage)], [companyId, showMessage]);
  const list = useRecordList(views, null);
  const actions = useRecordActions(list);
  const [tab, setTab] = useState(0);
  const records = list.rows;
  const members = membersOf(list.lookups);

  const figures = useMemo(() => payrollFigures(records), [records]);
  const summary = useMemo(() => periodSummary(records), [records]);
  const trend = useMemo(() => netTrend(records), [records]);
  const slices = useMemo(
    () =>
      SLICES.map((s) => ({ id: s.key, label: s.label, color: s.color, value: records.reduce((t, r) => t + deductionOf(r, s.key), 0) })).filter(
        (s) => s.value > 0,
      ),
    [records],
  );

  const exportCsv = () => {
    try {
      downloadText(`payroll-${new Date().toISOString().slice(0, 10)}.csv`, rfcCsvText(payrollCsvLines(list.shown, members)), 'text/csv');
    } catch (e) {
      showMessage(e instanceof Error && e.message ? e.message : 'Export failed', 'error');
    }
  };
  const cut = cutNote(records.length, 500, 'payroll records');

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
            <Button variant="outlined" onClick={() => void list.load()}>
              Refresh
            </Button>
            <Button variant="contained" onClick={() => actions.openNew({ label: 'New record', preset: null })}>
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
        alertSlot={
          <>
            <PageFailureAlert />
            {cut && <Alert severity="info">{cut}</Alert>}
          </>
        }
        tabIndex={tab}
        onTabChange={setTab}
      >
        {list.loading ? (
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
            <RecordToolbar list={list} tabFilters={[]} />
            <RecordTable view={list.view} rows={list.shown} onAction={actions.runAction} lookups={list.lookups} />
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
      <RecordDialog list={list} actions={actions} level={null} />
      {messageElement}
    </>
  );
}

interface DialogProps {
  record: Doc | null;
  members: readonly Member[];
  companyId: string;
  showMessage: ShowMessage;
  onClose: () => void;
  onSaved: () => void;
}

// A new record, or the one being edited; the stored statutory figures show once there is a gross.
function PayrollDialog({ record, members, companyId, showMessage, onClose, onSaved }: DialogProps) {
  const [form, setForm] = useState<PayrollForm>(() => (record ? editPayrollForm(record) : newPayrollForm()));
  const editing = record !== null;

  const save = async () => {
    if (!companyId || !form.employeeId || !form.payPeriod || !form.gross) {
      showMessage('Employee, period, and gross pay are required', 'error');
      return;
    }
    const payload = payrollPayload(form, record);
    const employeeName = payrollCreateName(members, form.employeeId);
    try {
      const answer = !record
        ? await payrollCreateRecord({ orgId: companyId, ...payload, ...(employeeName ? { employeeName } : {}) })
        : await payrollUpdateRecord(idText(record._id), {
            ...payload,
            employeeName: payrollEmployeeName(members, form.employeeId),
          });
      if (!answer.success) {
        showMessage(answer.error || 'Save failed', 'error');
        return;
      }
      showMessage(editing ? 'Payroll record updated' : 'Payroll record created', 'success');
      onSaved();
    } catch (e) {
      showMessage(e instanceof Error && e.message ? e.message : 'Save failed', 'error');
    }
  };

  const stored = payrollStoredFigures(form, record);
  const memberName = (m: Member) => (typeof m.name === 'string' ? m.name : '');

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{editing ? 'Edit payroll record' : 'New payroll record'}</DialogTitle>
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
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" onClick={() => void save()}>
          {editing ? 'Save' : 'Create'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
