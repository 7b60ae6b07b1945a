'use client';

import { useMemo, useState } from 'react';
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
import InputAdornment from '@mui/material/InputAdornment';
import LinearProgress from '@mui/material/LinearProgress';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Switch from '@mui/material/Switch';
import Tab from '@mui/material/Tab';
import TableContainer from '@mui/material/TableContainer';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddOutlined from '@mui/icons-material/AddOutlined';
import ArrowDownward from '@mui/icons-material/ArrowDownward';
import ArrowUpward from '@mui/icons-material/ArrowUpward';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import { BarChart } from '@mui/x-charts/BarChart';
import { LineChart } from '@mui/x-charts/LineChart';
import { PieChart } from '@mui/x-charts/PieChart';
import { useFiguresReload } from '@/components/common/FiguresReload';
import { usePageMessage, type ShowMessage } from '@/components/common/usePageMessage';
import { RecordDialog, RecordTable, useRecordActions, useRecordList, type AnyView, type OwnDialog, type QuickAction, type TableView } from '@/components/records/RecordPage';
import { PageFailureAlert, PageFailureProvider } from '@/components/school/PageFailure';
import {
  financeCreateBudget,
  financeDeleteBudget,
  financeGetBudgetAnalytics,
  financeGetBudgetsByOrg,
  financeGetBudgetVariance,
  financeUpdateBudget,
  financeUpdateBudgetStatus,
  type ActionResult,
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
import { EmptyTitle, FigureCards, SearchBox } from './parts';
import { saveRecord, toldChange, useRecordForm } from './saveRecord';
import type { FinanceTabProps } from './tabProps';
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

const LOAD_FAILED = 'Failed to load budget data';
const orFailure = <T,>(answer: ActionResult<T>): ActionResult<T> => (answer.success ? answer : { ...answer, error: failureText(answer, LOAD_FAILED) });

const varianceOf = async () => orFailure(await financeGetBudgetVariance(null));

// The variance of each approved budget, loaded with the budgets (a lookup of their list) and
// drawn by its own table.
const VARIANCE: TableView = {
  columns: [
    { label: 'Budget Name', cell: (row) => text(row.name) },
    { label: 'Category', cell: (row) => <Chip size="small" variant="outlined" label={text(row.category)} /> },
    { label: 'Budgeted', cell: (row) => formatUsdAmount(row.amount) },
    { label: 'Spent', cell: (row) => formatUsdAmount(row.spent) },
    {
      label: 'Variance',
      cell: (row) => {
        const v = varianceView(row);
        return (
          <Stack direction="row" spacing={0.5} sx={{ alignItems: 'center', color: v.up ? 'success.main' : 'error.main' }}>
            {v.up ? <ArrowUpward fontSize="small" /> : <ArrowDownward fontSize="small" />}
            <span>{formatUsdAmount(v.variance)}</span>
          </Stack>
        );
      },
    },
    { label: 'Variance %', cell: (row) => <span data-testid="variance-percent">{varianceView(row).percent}</span> },
    {
      label: 'Status',
      cell: (row) => {
        const high = varianceView(row).high;
        return <Chip size="small" color={high ? 'warning' : 'success'} label={high ? 'High Variance' : 'On Track'} />;
      },
    },
  ],
  empty: { text: 'No variance data available' },
  drawn: true,
  rowTestId: 'variance-row',
};

// The budgets with their analytics as the list's figures and the variance as a lookup; a row's
// menu edits, approves or rejects one awaiting approval, and deletes after its question.
function budgetsView(orgId: FinanceTabProps['orgId'], show: ShowMessage, reloadFigures: () => void): AnyView {
  const editor: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) => <BudgetDialog orgId={orgId} editing={ctx.editing} show={show} onClose={onClose} onSaved={onSaved} />,
  };
  const deleting: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) => <DeleteBudgetDialog budget={ctx.editing} show={show} onClose={onClose} onSaved={onSaved} />,
  };
  const status = (to: 'approved' | 'rejected'): QuickAction => ({
    label: to === 'approved' ? 'Approve' : 'Reject',
    run: toldChange((id) => financeUpdateBudgetStatus({ budgetId: id, status: to }), { done: to === 'approved' ? 'Budget approved successfully' : 'Budget rejected', failed: 'Failed to update budget status' }, show, reloadFigures),
  });
  const edit: QuickAction = { label: 'Edit', dialog: editor };
  const approve = status('approved');
  const reject = status('rejected');
  const remove: QuickAction = { label: 'Delete', dialog: deleting };
  const pending = (b: Doc) => budgetStatus(b) === 'pending_approval';
  return {
    commands: {
      list: async () => (orgId ? orFailure(await financeGetBudgetsByOrg(null)) : { success: true, data: [] }),
      stats: async () => (orgId ? orFailure(await financeGetBudgetAnalytics({})) : { success: true, data: {} }),
    },
    lookups: { variance: () => (orgId ? varianceOf() : Promise.resolve({ success: true, data: [] })) },
    lookupFailuresShown: true,
    search: { placeholder: 'Search budgets...' },
    columns: [
      {
        label: 'Budget Name',
        cell: (b) => (
          <>
            <Typography variant="body2" sx={{ fontWeight: 600 }}>
              {text(b.name)}
            </Typography>
            <Typography variant="caption" sx={{ color: 'text.secondary' }}>
              {text(b.department)}
            </Typography>
          </>
        ),
      },
      { label: 'Category', cell: (b) => <Chip size="small" variant="outlined" label={text(b.category)} /> },
      { label: 'Period', cell: (b) => text(b.period) },
      {
        label: 'Status',
        cell: (b) => {
          const s = budgetStatus(b);
          return <Chip size="small" color={statusColour(s)} label={statusLabel(s)} data-testid="budget-status" />;
        },
      },
      { label: 'Budgeted', cell: (b) => formatUsdAmount(budgetRow(b).amount) },
      {
        label: 'Spent',
        cell: (b) => {
          const r = budgetRow(b);
          return (
            <Box component="span" sx={{ color: r.overspent ? 'error.main' : undefined }} data-testid="budget-spent">
              {formatUsdAmount(r.spent)}
            </Box>
          );
        },
      },
      {
        label: 'Remaining',
        cell: (b) => {
          const r = budgetRow(b);
          return (
            <Box component="span" sx={{ color: r.remaining < 0 ? 'error.main' : undefined }} data-testid="budget-remaining">
              {formatUsdAmount(r.remaining)}
            </Box>
          );
        },
      },
      {
        label: 'Usage',
        sx: { minWidth: 120 },
        cell: (b) => {
          const r = budgetRow(b);
          return (
            <>
              <LinearProgress variant="determinate" value={r.usage} color={r.usage > 80 ? 'warning' : 'success'} />
              <Typography variant="caption" data-testid="budget-usage">{`${r.usage.toFixed(1)}%`}</Typography>
            </>
          );
        },
      },
    ],
    quickActions: [() => edit, (b) => (pending(b) ? approve : null), (b) => (pending(b) ? reject : null), () => remove],
    actionMenu: true,
    empty: { text: 'No budgets found. Create one to get started.' },
    drawn: true,
    rowTestId: 'budget-row',
    rowData: (b) => ({ 'data-name': text(b.name) }),
    newButtons: [{ label: 'Create Budget', preset: null }],
    editor,
  };
}

// Budgets: plan spending by category and period, see what each budget has used (the native
// side counts the category's approved and pending expenses within its dates), approve or
// reject those awaiting approval, and export the list.
export default function BudgetsTab(props: FinanceTabProps) {
  return (
    <PageFailureProvider>
      <BudgetsBody {...props} />
    </PageFailureProvider>
  );
}

function BudgetsBody({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage();
  const reloadFigures = useFiguresReload();
  const views = useMemo(() => [budgetsView(orgId, showMessage, reloadFigures)], [orgId, showMessage, reloadFigures]);
  const list = useRecordList(views, null);
  const actions = useRecordActions(list);
  const [inner, setInner] = useState(0);
  const [filters, setFilters] = useState<BudgetFilters>(NO_BUDGET_FILTERS);
  const [add] = list.view.newButtons as readonly { label: string; preset: unknown }[];

  const shown = useMemo(() => filterBudgets(list.rows, filters), [list.rows, filters]);
  const variance = list.lookups.variance ?? [];
  const rows = useMemo(() => chartRows(variance), [variance]);
  // The analytics, once an answer has brought them.
  const analytics = Object.keys(list.figures).length > 0 ? list.figures : null;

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
          <Button startIcon={<AddOutlined />} variant="contained" onClick={() => actions.openNew(add)}>
            {add.label}
          </Button>
        </Stack>
      </Stack>

      <PageFailureAlert />

      {list.loading && !analytics ? (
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
            <SearchBox placeholder={list.view.search.placeholder} value={filters.search} onChange={(search) => setFilters((f) => ({ ...f, search }))} />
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
            <Button onClick={() => void list.load()}>Refresh</Button>
          </Stack>
          <Typography variant="h6" sx={{ mt: 2 }}>
            Budgets ({formatCount(shown.length)})
          </Typography>
          <TableContainer sx={{ mt: 2 }}>
            <RecordTable view={list.view} rows={shown} onAction={actions.runAction} empty={<EmptyTitle title={list.view.empty.text} />} />
          </TableContainer>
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
          <TableContainer sx={{ mt: 2 }}>
            <RecordTable view={VARIANCE} rows={variance} empty={<EmptyTitle title={VARIANCE.empty.text} />} />
          </TableContainer>
        </Paper>
      )}

      <RecordDialog list={list} actions={actions} level={null} />
      {messageElement}
    </Stack>
  );
}

// The question a delete asks first; a delete reloads the list and the page's figures.
function DeleteBudgetDialog({ budget, show, onClose, onSaved }: { budget: Doc | null; show: ShowMessage; onClose: () => void; onSaved: () => void }) {
  const reloadFigures = useFiguresReload();
  const remove = async () => {
    try {
      const outcome = await financeDeleteBudget(text(budget?._id));
      if (outcome.success) {
        show('Budget deleted successfully', 'success');
        reloadFigures();
        onSaved();
      } else {
        show(failureText(outcome, 'Failed to delete budget'), 'error');
      }
    } catch {
      show('Failed to delete budget', 'error');
    }
  };
  return (
    <Dialog open onClose={onClose}>
      <DialogTitle>Delete Budget</DialogTitle>
      <DialogContent>
        <Typography>{`Are you sure you want to delete "${text(budget?.name)}"? This action cannot be undone.`}</Typography>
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

// The form that creates or edits a budget; a save reloads the list and the page's figures.
function BudgetDialog({
  orgId,
  editing,
  show,
  onClose,
  onSaved,
}: {
  orgId: FinanceTabProps['orgId'];
  editing: Doc | null;
  show: ShowMessage;
  onClose: () => void;
  onSaved: () => void;
}) {
  const reloadFigures = useFiguresReload();
  const { form, set, saving, setSaving, editingId } = useRecordForm<BudgetForm>(editing, budgetForm, () => EMPTY_BUDGET_FORM);

  const save = () =>
    saveRecord({
      built: budgetData(form, orgId, editingId === null),
      editing: editingId,
      create: financeCreateBudget,
      update: financeUpdateBudget,
      texts: { created: 'Budget created successfully', updated: 'Budget updated successfully', failed: 'Failed to save budget' },
      show,
      setSaving,
      saved: async () => {
        reloadFigures();
        onSaved();
      },
    });

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{editingId ? 'Edit Budget' : 'Create New Budget'}</DialogTitle>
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
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" disabled={saving} onClick={() => void save()}>
          {editingId ? 'Update Budget' : 'Create Budget'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
