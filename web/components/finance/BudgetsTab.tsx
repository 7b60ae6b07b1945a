'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import FormControlLabel from '@mui/material/FormControlLabel';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
import LinearProgress from '@mui/material/LinearProgress';
import Menu from '@mui/material/Menu';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Switch from '@mui/material/Switch';
import Tab from '@mui/material/Tab';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddOutlined from '@mui/icons-material/AddOutlined';
import ArrowDownward from '@mui/icons-material/ArrowDownward';
import ArrowUpward from '@mui/icons-material/ArrowUpward';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import MoreVert from '@mui/icons-material/MoreVert';
import { BarChart } from '@mui/x-charts/BarChart';
import { LineChart } from '@mui/x-charts/LineChart';
import { PieChart } from '@mui/x-charts/PieChart';
import { useReloadAfterSave } from '@/components/common/FiguresReload';
import { usePageMessage } from '@/components/common/usePageMessage';
import {
  financeCreateBudget,
  financeDeleteBudget,
  financeGetBudgetAnalytics,
  financeGetBudgetsByOrg,
  financeGetBudgetVariance,
  financeUpdateBudget,
  financeUpdateBudgetStatus,
  type Doc,
} from '@/lib/api';
import { failureText } from '@/lib/finance/answers';
import {
  BUDGET_CATEGORIES,
  BUDGET_PERIODS,
  BUDGET_STATUSES,
  budgetCsv,
  budgetData,
  budgetForm,
  budgetRow,
  budgetStatus,
  categorySlices,
  chartRows,
  EMPTY_BUDGET_FORM,
  filterBudgets,
  NO_BUDGET_FILTERS,
  statusColour,
  statusLabel,
  varianceView,
  type BudgetFilters,
  type BudgetForm,
} from '@/lib/finance/budgets';
import { countOf, downloadText, formatCount, formatUsdAmount, localDate, MONEY_AXIS } from '@/lib/page-utils';
import { EmptyRow, FigureCards, RecordsTable, SearchBox } from './parts';
import { saveRecord } from './saveRecord';
import type { FinanceTabProps } from './tabContent';
import { num, text } from '@/lib/records/common';


function ChartPaper({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <Paper variant="outlined" sx={{ p: 2, height: '100%' }}>
      <Typography variant="h6" sx={{ mb: 1 }}>
        {title}
      </Typography>
      {children}
    </Paper>
  );
}

// Budgets: plan spending by category and period, see what each budget has used (the native
// side counts the category's approved and pending expenses within its dates), approve or
// reject those awaiting approval, and export the list.
export default function BudgetsTab({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage();
  const [budgets, setBudgets] = useState<Doc[]>([]);
  const [variance, setVariance] = useState<Doc[]>([]);
  const [analytics, setAnalytics] = useState<Doc | null>(null);
  const [loading, setLoading] = useState(true);
  const [inner, setInner] = useState(0);
  const [filters, setFilters] = useState<BudgetFilters>(NO_BUDGET_FILTERS);
  const [dialog, setDialog] = useState<{ open: boolean; editing: string | null }>({ open: false, editing: null });
  const [form, setForm] = useState<BudgetForm>(EMPTY_BUDGET_FORM);
  const [saving, setSaving] = useState(false);
  const [menu, setMenu] = useState<{ anchor: HTMLElement; budget: Doc } | null>(null);
  const [deleting, setDeleting] = useState<Doc | null>(null);

  const load = useCallback(async () => {
    if (!orgId) return;
    setLoading(true);
    try {
      const [b, a, v] = await Promise.all([financeGetBudgetsByOrg(null), financeGetBudgetAnalytics({}), financeGetBudgetVariance(null)]);
      setBudgets(b.success && Array.isArray(b.data) ? b.data : []);
      setAnalytics(a.success && a.data ? a.data : null);
      setVariance(v.success && Array.isArray(v.data) ? v.data : []);
      const failed = [b, a, v].find((x) => !x.success);
      if (failed) showMessage(failureText(failed, 'Failed to load budget data'), 'error');
    } catch {
      showMessage('Failed to load budget data', 'error');
    } finally {
      setLoading(false);
    }
  }, [orgId, showMessage]);
  const reloadAfterSave = useReloadAfterSave(load);

  useEffect(() => {
    void load();
  }, [load]);

  const shown = useMemo(() => filterBudgets(budgets, filters), [budgets, filters]);
  const rows = useMemo(() => chartRows(variance), [variance]);
  const set = (patch: Partial<BudgetForm>) => setForm((f) => ({ ...f, ...patch }));
  const closeDialog = () => {
    setDialog({ open: false, editing: null });
    setForm(EMPTY_BUDGET_FORM);
  };

  const save = () =>
    saveRecord({
      built: budgetData(form, orgId, dialog.editing === null),
      editing: dialog.editing,
      create: financeCreateBudget,
      update: financeUpdateBudget,
      texts: { created: 'Budget created successfully', updated: 'Budget updated successfully', failed: 'Failed to save budget' },
      show: showMessage,
      setSaving,
      saved: async () => {
        closeDialog();
        await reloadAfterSave();
      },
    });

  const changeStatus = async (budget: Doc, status: 'approved' | 'rejected') => {
    setMenu(null);
    try {
      const answer = await financeUpdateBudgetStatus({ budgetId: text(budget._id), status });
      if (answer.success) {
        showMessage(status === 'approved' ? 'Budget approved successfully' : 'Budget rejected', 'success');
        await reloadAfterSave();
      } else {
        showMessage(failureText(answer, 'Failed to update budget status'), 'error');
      }
    } catch {
      showMessage('Failed to update budget status', 'error');
    }
  };

  const remove = async () => {
    if (!deleting) return;
    try {
      const outcome = await financeDeleteBudget(text(deleting._id));
      if (outcome.success) {
        showMessage('Budget deleted successfully', 'success');
        setDeleting(null);
        await reloadAfterSave();
      } else {
        showMessage(failureText(outcome, 'Failed to delete budget'), 'error');
      }
    } catch {
      showMessage('Failed to delete budget', 'error');
    }
  };

  const exportCsv = () => {
    try {
      downloadText(`budgets_${localDate()}.csv`, budgetCsv(shown), 'text/csv');
      showMessage('Budget data exported successfully', 'success');
    } catch {
      showMessage('Failed to export budget data', 'error');
    }
  };

  const utilization = num(analytics?.utilizationRate);
  const overallVariance = num(analytics?.variance);

  return (
    <Stack spacing={3} data-testid="budgets-tab">
      <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'center' }}>
        <Typography variant="h5" sx={{ fontWeight: 700 }}>
          Budget Management
        </Typography>
        <Stack direction="row" spacing={1}>
          <Button startIcon={<FileDownloadOutlined />} variant="outlined" disabled={shown.length === 0} onClick={exportCsv}>
            Export
          </Button>
          <Button startIcon={<AddOutlined />} variant="contained" onClick={() => setDialog({ open: true, editing: null })}>
            Create Budget
          </Button>
        </Stack>
      </Stack>

      {loading && !analytics ? (
        <Box sx={{ display: 'flex', justifyContent: 'center', py: 6 }}>
          <CircularProgress />
        </Box>
      ) : null}

      {analytics && (
        <Box>
          <FigureCards
            figures={[
              { label: 'Total Budgeted', value: formatUsdAmount(analytics.totalBudgeted), caption: countOf(num(analytics.budgetsCount), 'approved budget') },
              { label: 'Total Spent', value: formatUsdAmount(analytics.totalSpent), caption: 'Against approved budgets', colour: 'error.main' },
              {
                label: 'Variance',
                value: formatUsdAmount(overallVariance),
                caption: overallVariance >= 0 ? 'Under budget' : 'Over budget',
                colour: overallVariance >= 0 ? 'success.main' : 'error.main',
              },
              { label: 'Utilization Rate', value: `${utilization.toFixed(1)}%`, caption: 'Of the approved amount' },
            ]}
          />
          <LinearProgress
            variant="determinate"
            value={Math.min(utilization, 100)}
            color={utilization > 90 ? 'error' : utilization > 75 ? 'warning' : 'success'}
            sx={{ mt: 1, height: 6, borderRadius: 3 }}
            aria-label="Utilization"
          />
        </Box>
      )}

      <Tabs value={inner} onChange={(_, v: number) => setInner(v)}>
        <Tab label="Overview" />
        <Tab label="Budgets" />
        <Tab label="Analytics" />
        <Tab label="Variance Analysis" />
      </Tabs>

      {inner === 0 && (
        <Grid container spacing={2}>
          <Grid size={{ xs: 12, md: 7 }}>
            <ChartPaper title="Budget vs Actual">
              {rows.length === 0 ? (
                <Typography sx={{ color: 'text.secondary', py: 6, textAlign: 'center' }}>No variance data available</Typography>
              ) : (
                <BarChart
                  height={300}
                  xAxis={[{ scaleType: 'band', data: rows.map((r) => r.name) }]}
                  yAxis={[MONEY_AXIS]}
                  series={[
                    { data: rows.map((r) => r.Budgeted), label: 'Budgeted', color: '#0088FE', valueFormatter: (v) => formatUsdAmount(v) },
                    { data: rows.map((r) => r.Spent), label: 'Spent', color: '#00C49F', valueFormatter: (v) => formatUsdAmount(v) },
                  ]}
                />
              )}
            </ChartPaper>
          </Grid>
          <Grid size={{ xs: 12, md: 5 }}>
            <ChartPaper title="Budget by Category">
              {categorySlices(analytics?.categoryBreakdown).length === 0 ? (
                <Typography sx={{ color: 'text.secondary', py: 6, textAlign: 'center' }}>No category data available</Typography>
              ) : (
                <PieChart height={300} series={[{ data: categorySlices(analytics?.categoryBreakdown), outerRadius: 100 }]} />
              )}
            </ChartPaper>
          </Grid>
        </Grid>
      )}

      {inner === 1 && (
        <Paper variant="outlined" sx={{ p: 2 }}>
          <Stack direction="row" spacing={1.5} useFlexGap sx={{ flexWrap: 'wrap', alignItems: 'center' }}>
            <SearchBox placeholder="Search budgets..." value={filters.search} onChange={(search) => setFilters((f) => ({ ...f, search }))} />
            <TextField select size="small" label="Status" value={filters.status} sx={{ minWidth: 140 }} onChange={(e) => setFilters((f) => ({ ...f, status: e.target.value }))}>
              <MenuItem value="all">All</MenuItem>
              {BUDGET_STATUSES.map((s) => (
                <MenuItem key={s.value} value={s.value}>
                  {s.label}
                </MenuItem>
              ))}
            </TextField>
            <TextField select size="small" label="Period" value={filters.period} sx={{ minWidth: 140 }} onChange={(e) => setFilters((f) => ({ ...f, period: e.target.value }))}>
              <MenuItem value="all">All</MenuItem>
              {BUDGET_PERIODS.map((p) => (
                <MenuItem key={p.value} value={p.value}>
                  {p.label}
                </MenuItem>
              ))}
            </TextField>
            <TextField select size="small" label="Category" value={filters.category} sx={{ minWidth: 160 }} onChange={(e) => setFilters((f) => ({ ...f, category: e.target.value }))}>
              <MenuItem value="all">All</MenuItem>
              {BUDGET_CATEGORIES.map((c) => (
                <MenuItem key={c} value={c}>
                  {c}
                </MenuItem>
              ))}
            </TextField>
            <Button onClick={() => void load()}>Refresh</Button>
          </Stack>
          <Typography variant="h6" sx={{ mt: 2 }}>
            Budgets ({formatCount(shown.length)})
          </Typography>
          <RecordsTable columns={['Budget Name', 'Category', 'Period', 'Status', 'Budgeted', 'Spent', 'Remaining', 'Usage', 'Actions']}>
            {shown.length === 0 ? (
              <EmptyRow colSpan={9} title="No budgets found. Create one to get started." hint="" />
            ) : (
              shown.map((b, i) => {
                const r = budgetRow(b);
                const status = budgetStatus(b);
                return (
                  <TableRow key={text(b._id) || i} data-testid="budget-row" data-name={text(b.name)}>
                    <TableCell>
                      <Typography variant="body2" sx={{ fontWeight: 600 }}>
                        {text(b.name)}
                      </Typography>
                      <Typography variant="caption" sx={{ color: 'text.secondary' }}>
                        {text(b.department)}
                      </Typography>
                    </TableCell>
                    <TableCell>
                      <Chip size="small" variant="outlined" label={text(b.category)} />
                    </TableCell>
                    <TableCell>{text(b.period)}</TableCell>
                    <TableCell>
                      <Chip size="small" color={statusColour(status)} label={statusLabel(status)} data-testid="budget-status" />
                    </TableCell>
                    <TableCell>{formatUsdAmount(r.amount)}</TableCell>
                    <TableCell sx={{ color: r.overspent ? 'error.main' : undefined }} data-testid="budget-spent">
                      {formatUsdAmount(r.spent)}
                    </TableCell>
                    <TableCell sx={{ color: r.remaining < 0 ? 'error.main' : undefined }} data-testid="budget-remaining">
                      {formatUsdAmount(r.remaining)}
                    </TableCell>
                    <TableCell sx={{ minWidth: 120 }}>
                      <LinearProgress variant="determinate" value={r.usage} color={r.usage > 80 ? 'warning' : 'success'} />
                      <Typography variant="caption" data-testid="budget-usage">{`${r.usage.toFixed(1)}%`}</Typography>
                    </TableCell>
                    <TableCell>
                      <IconButton size="small" aria-label="Actions" onClick={(e) => setMenu({ anchor: e.currentTarget, budget: b })}>
                        <MoreVert fontSize="small" />
                      </IconButton>
                    </TableCell>
                  </TableRow>
                );
              })
            )}
          </RecordsTable>
        </Paper>
      )}

      {inner === 2 && (
        <ChartPaper title="Budget Utilization Trends">
          {rows.length === 0 ? (
            <Typography sx={{ color: 'text.secondary', py: 6, textAlign: 'center' }}>No variance data available</Typography>
          ) : (
            <LineChart
              height={300}
              xAxis={[{ scaleType: 'point', data: rows.map((r) => r.name) }]}
              yAxis={[MONEY_AXIS]}
              series={[
                { data: rows.map((r) => r.Budgeted), label: 'Budgeted', area: true, color: '#0088FE' },
                { data: rows.map((r) => r.Spent), label: 'Spent', area: true, color: '#00C49F' },
              ]}
              sx={{ '& .MuiAreaElement-root': { fillOpacity: 0.3 } }}
            />
          )}
        </ChartPaper>
      )}

      {inner === 3 && (
        <Paper variant="outlined" sx={{ p: 2 }}>
          <Typography variant="h6">Budget Variance Analysis</Typography>
          <RecordsTable columns={['Budget Name', 'Category', 'Budgeted', 'Spent', 'Variance', 'Variance %', 'Status']}>
            {variance.length === 0 ? (
              <EmptyRow colSpan={7} title="No variance data available" hint="" />
            ) : (
              variance.map((row, i) => {
                const v = varianceView(row);
                return (
                  <TableRow key={text(row._id) || i} data-testid="variance-row">
                    <TableCell>{text(row.name)}</TableCell>
                    <TableCell>
                      <Chip size="small" variant="outlined" label={text(row.category)} />
                    </TableCell>
                    <TableCell>{formatUsdAmount(row.amount)}</TableCell>
                    <TableCell>{formatUsdAmount(row.spent)}</TableCell>
                    <TableCell sx={{ color: v.up ? 'success.main' : 'error.main' }}>
                      <Stack direction="row" spacing={0.5} sx={{ alignItems: 'center' }}>
                        {v.up ? <ArrowUpward fontSize="small" /> : <ArrowDownward fontSize="small" />}
                        <span>{formatUsdAmount(v.variance)}</span>
                      </Stack>
                    </TableCell>
                    <TableCell data-testid="variance-percent">{v.percent}</TableCell>
                    <TableCell>
                      <Chip size="small" color={v.high ? 'warning' : 'success'} label={v.high ? 'High Variance' : 'On Track'} />
                    </TableCell>
                  </TableRow>
                );
              })
            )}
          </RecordsTable>
        </Paper>
      )}

      <Menu anchorEl={menu?.anchor ?? null} open={menu !== null} onClose={() => setMenu(null)}>
        <MenuItem
          onClick={() => {
            if (!menu) return;
            setForm(budgetForm(menu.budget));
            setDialog({ open: true, editing: text(menu.budget._id) });
            setMenu(null);
          }}
        >
          Edit
        </MenuItem>
        {menu && budgetStatus(menu.budget) === 'pending_approval' && [
          <MenuItem key="approve" onClick={() => void changeStatus(menu.budget, 'approved')}>
            Approve
          </MenuItem>,
          <MenuItem key="reject" onClick={() => void changeStatus(menu.budget, 'rejected')}>
            Reject
          </MenuItem>,
        ]}
        <MenuItem
          onClick={() => {
            setDeleting(menu?.budget ?? null);
            setMenu(null);
          }}
        >
          Delete
        </MenuItem>
      </Menu>

      <Dialog open={deleting !== null} onClose={() => setDeleting(null)}>
        <DialogTitle>Delete Budget</DialogTitle>
        <DialogContent>
          <Typography>{`Are you sure you want to delete "${text(deleting?.name)}"? This action cannot be undone.`}</Typography>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setDeleting(null)}>Cancel</Button>
          <Button color="error" variant="contained" onClick={() => void remove()}>
            Delete
          </Button>
        </DialogActions>
      </Dialog>

      <Dialog open={dialog.open} onClose={closeDialog} fullWidth maxWidth="sm">
        <DialogTitle>{dialog.editing ? 'Edit Budget' : 'Create New Budget'}</DialogTitle>
        <DialogContent>
          <Grid container spacing={2} sx={{ mt: 1 }}>
            <Grid size={12}>
              <TextField fullWidth required label="Budget Name" name="name" value={form.name} onChange={(e) => set({ name: e.target.value })} />
            </Grid>
            <Grid size={6}>
              <TextField fullWidth select required label="Category" name="category" value={form.category} onChange={(e) => set({ category: e.target.value })}>
                {BUDGET_CATEGORIES.map((c) => (
                  <MenuItem key={c} value={c}>
                    {c}
                  </MenuItem>
                ))}
              </TextField>
            </Grid>
            <Grid size={6}>
              <TextField fullWidth select label="Period" name="period" value={form.period} onChange={(e) => set({ period: e.target.value })}>
                {BUDGET_PERIODS.map((p) => (
                  <MenuItem key={p.value} value={p.value}>
                    {p.label}
                  </MenuItem>
                ))}
              </TextField>
            </Grid>
            <Grid size={6}>
              <TextField fullWidth select label="Status" name="status" value={form.status} onChange={(e) => set({ status: e.target.value })}>
                <MenuItem value="draft">Draft</MenuItem>
                <MenuItem value="pending_approval">Pending Approval</MenuItem>
                <MenuItem value="approved">Approved</MenuItem>
              </TextField>
            </Grid>
            <Grid size={6}>
              <TextField
                fullWidth
                required
                type="number"
                label="Budget Amount"
                name="amount"
                value={form.amount}
                onChange={(e) => set({ amount: e.target.value })}
                slotProps={{ input: { startAdornment: <InputAdornment position="start">$</InputAdornment> } }}
              />
            </Grid>
            <Grid size={6}>
              <TextField fullWidth label="Department" name="department" value={form.department} onChange={(e) => set({ department: e.target.value })} />
            </Grid>
            <Grid size={6}>
              <TextField fullWidth label="Project" name="project" value={form.project} onChange={(e) => set({ project: e.target.value })} />
            </Grid>
            <Grid size={6}>
              <TextField fullWidth required type="date" label="Start Date" name="startDate" value={form.startDate} onChange={(e) => set({ startDate: e.target.value })} slotProps={{ inputLabel: { shrink: true } }} />
            </Grid>
            <Grid size={6}>
              <TextField fullWidth required type="date" label="End Date" name="endDate" value={form.endDate} onChange={(e) => set({ endDate: e.target.value })} slotProps={{ inputLabel: { shrink: true } }} />
            </Grid>
            <Grid size={12}>
              <TextField fullWidth multiline rows={3} label="Description" name="description" value={form.description} onChange={(e) => set({ description: e.target.value })} />
            </Grid>
            <Grid size={12}>
              <FormControlLabel control={<Switch checked={form.isRecurring} onChange={(e) => set({ isRecurring: e.target.checked })} />} label="Recurring Budget" />
            </Grid>
          </Grid>
        </DialogContent>
        <DialogActions>
          <Button onClick={closeDialog}>Cancel</Button>
          <Button variant="contained" disabled={saving} onClick={() => void save()}>
            {dialog.editing ? 'Update Budget' : 'Create Budget'}
          </Button>
        </DialogActions>
      </Dialog>
      {messageElement}
    </Stack>
  );
}
