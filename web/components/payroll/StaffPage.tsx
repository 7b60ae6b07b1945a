'use client';

import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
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
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import { BarChart } from '@mui/x-charts/BarChart';
import { PieChart } from '@mui/x-charts/PieChart';
import { usePageMessage } from '@/components/common/usePageMessage';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import type { Doc } from '@/lib/api/core';
import {
  payrollCreateLeaveRequest,
  payrollDeleteLeaveRequest,
  payrollGetLeaveRequestsForCurrentOrg,
  payrollGetOrgMembersForHr,
  payrollGetRecordsForCurrentOrg,
  payrollUpdateLeaveRequest,
} from '@/lib/api/payroll';
import { countOf, downloadText, formatCount, formatUsdAmount, rfcCsvText } from '@/lib/page-utils';
import { cutNote, type Member } from '@/lib/payroll/records';
import {
  filterLeave,
  filterMembers,
  LEAVE_STATUSES,
  LEAVE_TYPES,
  leavePayload,
  leavePipeline,
  recordNetPaid,
  recordNssa,
  roleCounts,
  runPaye,
  shortDate,
  staffCsvLines,
  staffFigures,
  staffName,
} from '@/lib/payroll/staff';
import { idText, text } from '@/lib/records/common';

const ROLE_COLOURS = ['#0AA775', '#2196f3', '#ff9800', '#9c27b0', '#f44336'];
const PIPELINE_COLOURS: Record<string, string> = { Pending: '#ff9800', Approved: '#0AA775', Rejected: '#757575' };

// A date-and-time field's text (local time, to the minute) and back.
const localInput = (d: Date) => new Date(d.getTime() - d.getTimezoneOffset() * 60_000).toISOString().slice(0, 16);
const emptyLeaveForm = () => {
  const now = new Date();
  return { employeeId: '', leaveType: 'Annual', start: localInput(now), end: localInput(new Date(now.getTime() + 86_400_000)), reason: '' };
};


// A figure with its line beneath.
function Tile({ value, beneath }: { value: ReactNode; beneath: string }) {
  return (
    <Box>
      {value}
      <Typography variant="caption" component="div" sx={{ color: 'text.secondary' }}>
        {beneath}
      </Typography>
    </Box>
  );
}

// "HR & Payroll": the staff, workforce and payroll figures, the staff list and the leave
// requests with their approval. Serves both "/staff" and "/hr".
export default function StaffPage() {
  const [members, setMembers] = useState<Member[]>([]);
  const [leave, setLeave] = useState<Doc[]>([]);
  const [records, setRecords] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState(0);
  const [query, setQuery] = useState('');
  const [status, setStatus] = useState('all');
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState(emptyLeaveForm);
  const [messageElement, showMessage] = usePageMessage({ duration: 4000, horizontal: 'center' });

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [staff, requests, list] = await Promise.all([
        payrollGetOrgMembersForHr(),
        payrollGetLeaveRequestsForCurrentOrg(300),
        payrollGetRecordsForCurrentOrg(500),
      ]);
      if (staff.success) setMembers(Array.isArray(staff.data) ? (staff.data as Member[]) : []);
      if (requests.success) setLeave(Array.isArray(requests.data) ? requests.data : []);
      if (list.success) setRecords(Array.isArray(list.data) ? list.data : []);
    } catch {
      showMessage('Failed to load HR data', 'error');
    } finally {
      setLoading(false);
    }
  }, [showMessage]);
  useEffect(() => {
    void load();
  }, [load]);

  const f = useMemo(() => staffFigures(members, leave, records), [members, leave, records]);
  const shownMembers = useMemo(() => filterMembers(members, query), [members, query]);
  // The one search text filters the leave list only while its tab is shown.
  const shownLeave = useMemo(() => filterLeave(leave, members, status, tab === 2 ? query : ''), [leave, members, status, query, tab]);
  const roles = useMemo(() => roleCounts(members), [members]);
  const pipeline = useMemo(() => leavePipeline(leave), [leave]);
  const breakdown = [
    { id: 'gross', label: 'Gross', value: f.grossPayroll, color: '#0AA775' },
    { id: 'paye', label: 'PAYE', value: f.payeTotal, color: '#f44336' },
    { id: 'nssa', label: 'NSSA', value: f.nssaTotal, color: '#2196f3' },
    { id: 'net', label: 'Net paid', value: f.netPayroll, color: '#9c27b0' },
  ].filter((s) => s.value > 0);

  const decide = async (request: Doc, decision: 'Approved' | 'Rejected') => {
    try {
      const answer = await payrollUpdateLeaveRequest(idText(request._id), { status: decision });
      if (!answer.success) return showMessage('Update failed', 'error');
      showMessage(`Leave ${decision.toLowerCase()}`, 'success');
      void load();
    } catch {
      showMessage('Update failed', 'error');
    }
  };

  const remove = async (request: Doc) => {
    try {
      const answer = await payrollDeleteLeaveRequest(idText(request._id));
      if (!answer.success) return;
      showMessage('Leave request deleted', 'success');
      void load();
    } catch {
      // a failed delete shows nothing
    }
  };

  const submit = async () => {
    const start = new Date(form.start);
    const end = new Date(form.end);
    if (!form.employeeId || Number.isNaN(start.getTime()) || Number.isNaN(end.getTime())) {
      showMessage('Employee and dates are required', 'error');
      return;
    }
    try {
      const answer = await payrollCreateLeaveRequest(leavePayload({ employeeId: form.employeeId, leaveType: form.leaveType, startDate: start, endDate: end, reason: form.reason }));
      if (!answer.success) return showMessage(answer.error || 'Failed to submit', 'error');
      showMessage('Leave request submitted', 'success');
      setOpen(false);
      setForm(emptyLeaveForm());
      void load();
    } catch (e) {
      showMessage(e instanceof Error && e.message ? e.message : 'Failed to submit', 'error');
    }
  };

  const exportCsv = () => {
    try {
      downloadText(`employees-${new Date().toISOString().slice(0, 10)}.csv`, rfcCsvText(staffCsvLines(members)), 'text/csv');
    } catch (e) {
      showMessage(e instanceof Error && e.message ? e.message : 'Export failed', 'error');
    }
  };

  const statusColour = (s: unknown) => (s === 'Approved' ? 'success' : s === 'Rejected' ? 'error' : 'warning');

  return (
    <>
      <ModuleWorkspace
        overline="People operations"
        title="HR & Payroll"
        subtitle="Workforce KPIs with ZIMRA PAYE, NSSA, and AIDS levy — salaries flow to Finance expenses."
        heroIcon={<GroupsOutlined />}
        heroChips={
          <>
            <Chip size="small" label="Zimbabwe USD payroll" />
            <Button variant="outlined" onClick={exportCsv}>
              Export CSV
            </Button>
            <Button variant="outlined" onClick={() => void load()}>
              Refresh
            </Button>
            <Button component={Link} href="/payroll" variant="text">
              Open payroll
            </Button>
            <Button variant="contained" onClick={() => setOpen(true)}>
              Request leave
            </Button>
          </>
        }
        statCards={[
          { label: 'Headcount', value: f.employees },
          { label: 'Gross payroll', value: <Tile value={formatUsdAmount(f.grossPayroll, { whole: true })} beneath={countOf(f.payrollRuns, 'run')} /> },
          { label: 'Net paid', value: <Tile value={formatUsdAmount(f.netPayroll, { whole: true })} beneath="Take-home" /> },
          { label: 'Employer cost', value: <Tile value={formatUsdAmount(f.employerCost, { whole: true })} beneath="Gross + NSSA employer" /> },
          { label: 'PAYE + AIDS', value: <Tile value={formatUsdAmount(f.payeTotal, { whole: true })} beneath="Statutory tax" /> },
          { label: 'NSSA (employee)', value: <Tile value={formatUsdAmount(f.nssaTotal, { whole: true })} beneath="4.5% capped" /> },
          { label: 'Pending leave', value: f.pendingLeave },
          {
            label: 'Avg gross / run',
            value: <Tile value={formatUsdAmount(f.avgGross, { whole: true })} beneath={f.departments > 0 ? `${f.departments} dept` : 'No dept set'} />,
          },
        ]}
        tabs={[
          { id: 'overview', label: 'Overview' },
          { id: 'employees', label: `Employees (${formatCount(members.length)})` },
          { id: 'leave', label: `Leave (${formatCount(leave.length)})` },
        ]}
        alertSlot={
          (cutNote(leave.length, 300, 'leave requests') || cutNote(records.length, 500, 'payroll records')) && (
            <Alert severity="info">
              {[cutNote(leave.length, 300, 'leave requests'), cutNote(records.length, 500, 'payroll records')].filter(Boolean).join(' ')}
            </Alert>
          )
        }
        tabIndex={tab}
        onTabChange={setTab}
      >
        {loading ? (
          <Box sx={{ display: 'flex', justifyContent: 'center', py: 8 }}>
            <CircularProgress />
          </Box>
        ) : tab === 0 ? (
          <Stack spacing={2}>
            <Grid container spacing={2}>
              <Grid size={{ xs: 12, md: 4 }}>
                <Paper variant="outlined" sx={{ p: 2 }}>
                  <Typography variant="h6">Employees by role</Typography>
                  {roles.length === 0 ? (
                    <Typography sx={{ color: 'text.secondary', py: 6 }}>No employees in your organisation yet.</Typography>
                  ) : (
                    <PieChart
                      height={240}
                      series={[{ innerRadius: 45, outerRadius: 85, data: roles.map((r, i) => ({ id: r.role, label: r.role, value: r.count, color: ROLE_COLOURS[i % ROLE_COLOURS.length] })) }]}
                      slotProps={{ legend: { direction: 'horizontal', position: { vertical: 'bottom', horizontal: 'center' } } }}
                    />
                  )}
                </Paper>
              </Grid>
              <Grid size={{ xs: 12, md: 4 }}>
                <Paper variant="outlined" sx={{ p: 2 }}>
                  <Typography variant="h6">Payroll breakdown (ZW)</Typography>
                  {breakdown.length === 0 ? (
                    <Stack spacing={1} sx={{ py: 4 }}>
                      <Typography sx={{ color: 'text.secondary' }}>No payroll runs yet.</Typography>
                      <Button component={Link} href="/finance" variant="outlined">
                        Run payroll in Finance
                      </Button>
                    </Stack>
                  ) : (
                    <PieChart
                      height={240}
                      series={[{ innerRadius: 45, outerRadius: 85, data: breakdown }]}
                      slotProps={{ legend: { direction: 'horizontal', position: { vertical: 'bottom', horizontal: 'center' } } }}
                    />
                  )}
                </Paper>
              </Grid>
              <Grid size={{ xs: 12, md: 4 }}>
                <Paper variant="outlined" sx={{ p: 2 }}>
                  <Typography variant="h6">Leave pipeline</Typography>
                  {pipeline.length === 0 ? (
                    <Typography sx={{ color: 'text.secondary', py: 6 }}>No leave requests recorded.</Typography>
                  ) : (
                    <BarChart
                      height={240}
                      hideLegend
                      xAxis={[{ scaleType: 'band', data: pipeline.map((p) => p.status), colorMap: { type: 'ordinal', colors: pipeline.map((p) => PIPELINE_COLOURS[p.status]) } }]}
                      series={[{ label: 'Requests', data: pipeline.map((p) => p.count) }]}
                    />
                  )}
                </Paper>
              </Grid>
            </Grid>
            {records.length > 0 && (
              <Paper variant="outlined" sx={{ p: 2 }}>
                <Typography variant="h6">Recent payroll runs</Typography>
                <Table size="small">
                  <TableHead>
                    <TableRow>
                      {['Period', 'Employee', 'Gross', 'PAYE', 'NSSA', 'Net'].map((h) => (
                        <TableCell key={h}>{h}</TableCell>
                      ))}
                    </TableRow>
                  </TableHead>
                  <TableBody>
                    {records.slice(0, 5).map((r) => (
                      <TableRow key={idText(r._id)}>
                        <TableCell>{text(r.payPeriod) || '\u2014'}</TableCell>
                        <TableCell>{text(r.employeeName) || staffName(members, r.employeeId)}</TableCell>
                        <TableCell>{formatUsdAmount(typeof r.gross === 'number' ? r.gross : 0, { whole: true })}</TableCell>
                        <TableCell>{formatUsdAmount(runPaye(r), { whole: true })}</TableCell>
                        <TableCell>{formatUsdAmount(recordNssa(r), { whole: true })}</TableCell>
                        <TableCell>{formatUsdAmount(recordNetPaid(r), { whole: true })}</TableCell>
                      </TableRow>
                    ))}
                  </TableBody>
                </Table>
              </Paper>
            )}
          </Stack>
        ) : tab === 1 ? (
          <Stack spacing={2}>
            <TextField size="small" placeholder="Search employees…" value={query} onChange={(e) => setQuery(e.target.value)} sx={{ maxWidth: 360 }} />
            <Table size="small">
              <TableHead>
                <TableRow>
                  {['Name', 'Email', 'Role', 'Department'].map((h) => (
                    <TableCell key={h}>{h}</TableCell>
                  ))}
                </TableRow>
              </TableHead>
              <TableBody>
                {shownMembers.length === 0 ? (
                  <TableRow>
                    <TableCell colSpan={4} align="center">
                      No employees found.
                    </TableCell>
                  </TableRow>
                ) : (
                  shownMembers.map((m, i) => (
                    <TableRow key={`${idText(m.id)}-${i}`} data-member-row={idText(m.id)}>
                      <TableCell>{text(m.name)}</TableCell>
                      <TableCell>{text(m.email)}</TableCell>
                      <TableCell>
                        <Chip size="small" variant="outlined" label={text(m.role) || 'staff'} />
                      </TableCell>
                      <TableCell>{text(m.department) || '\u2014'}</TableCell>
                    </TableRow>
                  ))
                )}
              </TableBody>
            </Table>
          </Stack>
        ) : (
          <Stack spacing={2}>
            <Stack direction="row" spacing={2}>
              <TextField size="small" placeholder="Search leave requests…" value={query} onChange={(e) => setQuery(e.target.value)} />
              <TextField select size="small" label="Status" value={status} onChange={(e) => setStatus(e.target.value)} sx={{ minWidth: 160 }}>
                <MenuItem value="all">All</MenuItem>
                {LEAVE_STATUSES.map((s) => (
                  <MenuItem key={s} value={s}>
                    {s}
                  </MenuItem>
                ))}
              </TextField>
            </Stack>
            <Table size="small">
              <TableHead>
                <TableRow>
                  {['Employee', 'Type', 'Dates', 'Days', 'Status', 'Actions'].map((h) => (
                    <TableCell key={h}>{h}</TableCell>
                  ))}
                </TableRow>
              </TableHead>
              <TableBody>
                {shownLeave.length === 0 ? (
                  <TableRow>
                    <TableCell colSpan={6} align="center">
                      No leave requests.
                    </TableCell>
                  </TableRow>
                ) : (
                  shownLeave.map((l) => (
                    <TableRow key={idText(l._id)} data-leave-row={idText(l._id)}>
                      <TableCell>{staffName(members, l.employeeId)}</TableCell>
                      <TableCell>{text(l.leaveType)}</TableCell>
                      <TableCell>
                        {shortDate(l.startDate)} – {shortDate(l.endDate)}
                      </TableCell>
                      <TableCell>{typeof l.days === 'number' ? l.days : ''}</TableCell>
                      <TableCell>
                        <Chip size="small" variant="outlined" color={statusColour(l.status)} label={text(l.status)} data-leave-status />
                      </TableCell>
                      <TableCell>
                        {l.status === 'Pending' && (
                          <>
                            <Button size="small" color="success" onClick={() => void decide(l, 'Approved')}>
                              Approve
                            </Button>
                            <Button size="small" color="warning" onClick={() => void decide(l, 'Rejected')}>
                              Reject
                            </Button>
                          </>
                        )}
                        <Button size="small" color="error" onClick={() => void remove(l)}>
                          Delete
                        </Button>
                      </TableCell>
                    </TableRow>
                  ))
                )}
              </TableBody>
            </Table>
          </Stack>
        )}
      </ModuleWorkspace>

      <Dialog open={open} onClose={() => setOpen(false)} fullWidth maxWidth="sm">
        <DialogTitle>New leave request</DialogTitle>
        <DialogContent>
          <Stack spacing={2} sx={{ mt: 1 }}>
            <TextField select name="employeeId" label="Employee" value={form.employeeId} onChange={(e) => setForm((v) => ({ ...v, employeeId: e.target.value }))}>
              {members.map((m, i) => (
                <MenuItem key={`${idText(m.id)}-${i}`} value={idText(m.id)}>
                  {text(m.name)}
                </MenuItem>
              ))}
            </TextField>
            <TextField select name="leaveType" label="Leave type" value={form.leaveType} onChange={(e) => setForm((v) => ({ ...v, leaveType: e.target.value }))}>
              {LEAVE_TYPES.map((t) => (
                <MenuItem key={t} value={t}>
                  {t}
                </MenuItem>
              ))}
            </TextField>
            <Stack direction="row" spacing={2}>
              <TextField name="startDate" label="Start" type="datetime-local" value={form.start} onChange={(e) => setForm((v) => ({ ...v, start: e.target.value }))} fullWidth slotProps={{ inputLabel: { shrink: true } }} />
              <TextField name="endDate" label="End" type="datetime-local" value={form.end} onChange={(e) => setForm((v) => ({ ...v, end: e.target.value }))} fullWidth slotProps={{ inputLabel: { shrink: true } }} />
            </Stack>
            <TextField name="reason" label="Reason" multiline rows={2} value={form.reason} onChange={(e) => setForm((v) => ({ ...v, reason: e.target.value }))} />
          </Stack>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setOpen(false)}>Cancel</Button>
          <Button variant="contained" onClick={() => void submit()}>
            Submit
          </Button>
        </DialogActions>
      </Dialog>
      {messageElement}
    </>
  );
}
