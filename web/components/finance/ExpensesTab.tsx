'use client';

import { useMemo, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Checkbox from '@mui/material/Checkbox';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import FormControlLabel from '@mui/material/FormControlLabel';
import InputAdornment from '@mui/material/InputAdornment';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TableContainer from '@mui/material/TableContainer';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddOutlined from '@mui/icons-material/AddOutlined';
import CheckOutlined from '@mui/icons-material/CheckOutlined';
import CloseOutlined from '@mui/icons-material/CloseOutlined';
import EditOutlined from '@mui/icons-material/EditOutlined';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import FilterListOutlined from '@mui/icons-material/FilterListOutlined';
import { useFiguresReload } from '@/components/common/FiguresReload';
import ListCutNote from '@/components/common/ListCutNote';
import { usePageMessage, type ShowMessage } from '@/components/common/usePageMessage';
import { RecordDialog, RecordTable, useRecordActions, useRecordList, type AnyView, type OwnDialog, type QuickAction } from '@/components/records/RecordPage';
import { PageFailureAlert, PageFailureProvider } from '@/components/school/PageFailure';
import { financeCreateExpense, financeGetExpensesByOrg, financeUpdateExpense, type Doc } from '@/lib/api';
import { failureText } from '@/lib/finance/answers';
import {
  anyExpenseFilter,
  bulkOutcome,
  EXPENSE_CATEGORIES,
  emptyExpenseForm,
  expenseCsv,
  expenseData,
  expenseFigures,
  expenseForm,
  expenseStatus,
  expenseStatusColour,
  filterExpenses,
  FREQUENCIES,
  isPayrollMirror,
  NO_EXPENSE_FILTERS,
  sortBy,
  toggleAll,
  type ExpenseFilters,
  type ExpenseForm,
  type SortKey,
} from '@/lib/finance/expenses';
import { cutText, firstPart } from '@/lib/list-window';
import { countOf, downloadText, formatCount, formatUsdAmount, localDate } from '@/lib/page-utils';
import { FigureCards, RefreshButton, SearchBox } from './parts';
import { saveRecord, toldChange, useRecordForm } from './saveRecord';
import type { FinanceTabProps } from './tabProps';
import { text } from '@/lib/records/common';

const shortDate = (v: unknown) => {
  const d = new Date(text(v));
  return Number.isNaN(d.getTime()) ? '-' : d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
};

// An approval or a rejection, told in the tab's message.
const statusAction = (status: 'approved' | 'rejected', show: ShowMessage, reloadFigures: () => void): QuickAction => ({
  label: status === 'approved' ? 'Approve' : 'Reject',
  icon: status === 'approved' ? <CheckOutlined fontSize="small" /> : <CloseOutlined fontSize="small" />,
  run: toldChange(
    (id) => financeUpdateExpense(id, { status }),
    status === 'approved' ? { done: 'Expense approved', failed: 'Failed to approve expense' } : { done: 'Expense rejected', failed: 'Failed to reject expense' },
    show,
    reloadFigures,
  ),
});

// Every expense of the organisation is loaded; the tab filters, sorts and cuts them itself, with
// the figures, the selection of all and the export over every expense the filters keep.
function expensesView(orgId: FinanceTabProps['orgId'], show: ShowMessage, reloadFigures: () => void): AnyView {
  const editor: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) => <ExpenseDialog orgId={orgId} editing={ctx.editing} show={show} onClose={onClose} onSaved={onSaved} />,
  };
  const approve = statusAction('approved', show, reloadFigures);
  const reject = statusAction('rejected', show, reloadFigures);
  const edit: QuickAction = { label: 'Edit', icon: <EditOutlined fontSize="small" />, dialog: editor };
  return {
    commands: {
      list: async () => {
        if (!orgId) return { success: true, data: [] };
        const answer = await financeGetExpensesByOrg(orgId, {});
        return answer.success ? answer : { ...answer, error: failureText(answer, 'Failed to load expenses') };
      },
    },
    search: { placeholder: 'Search expenses...' },
    columns: [
      { label: 'Date', sortKey: 'date', cell: (e) => shortDate(e.date) },
      {
        label: 'Category',
        sortKey: 'category',
        cell: (e) => (
          <Stack direction="row" spacing={0.5}>
            <Chip size="small" variant="outlined" label={text(e.category)} />
            {isPayrollMirror(e) && <Chip size="small" color="info" label="From payroll" />}
          </Stack>
        ),
      },
      {
        label: 'Description',
        cell: (e) => (
          <>
            {text(e.description) || '-'}
            {e.isRecurring === true && <Chip size="small" sx={{ ml: 1 }} label={`Recurring: ${text(e.recurringFrequency)}`} />}
          </>
        ),
      },
      { label: 'Amount', sortKey: 'amount', cell: (e) => formatUsdAmount(e.amount) },
      {
        label: 'Status',
        cell: (e) => {
          const status = expenseStatus(e);
          return <Chip size="small" color={expenseStatusColour(status)} label={status.toUpperCase()} data-testid="expense-status" />;
        },
      },
    ],
    quickActions: [(e) => (expenseStatus(e) === 'pending' ? approve : null), (e) => (expenseStatus(e) === 'pending' ? reject : null), () => edit],
    empty: { text: 'No expenses found' },
    drawn: true,
    rowTestId: 'expense-row',
    rowData: (e) => ({ 'data-description': text(e.description) }),
    newButtons: [{ label: 'Record Expense', preset: null }],
    editor,
  };
}

// Expenses: record, edit, filter, sort, approve and reject (singly or in bulk) and export the
// organisation's expenses; those mirrored from payroll say so.
export default function ExpensesTab(props: FinanceTabProps) {
  return (
    <PageFailureProvider>
      <ExpensesBody {...props} />
    </PageFailureProvider>
  );
}

function ExpensesBody({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage();
  const reloadFigures = useFiguresReload();
  const views = useMemo(() => [expensesView(orgId, showMessage, reloadFigures)], [orgId, showMessage, reloadFigures]);
  const list = useRecordList(views, null);
  const actions = useRecordActions(list);
  const [filters, setFilters] = useState<ExpenseFilters>(NO_EXPENSE_FILTERS);
  const [showFilters, setShowFilters] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());

  const shown = useMemo(() => filterExpenses(list.rows, filters), [list.rows, filters]);
  const figures = useMemo(() => expenseFigures(shown), [shown]);
  const drawn = useMemo(() => firstPart(shown).rows, [shown]);
  const shownIds = useMemo(() => shown.map((e) => text(e._id)).filter(Boolean), [shown]);
  const allSelected = shownIds.length > 0 && shownIds.every((id) => selected.has(id));
  const [add] = list.view.newButtons as readonly { label: string; preset: unknown }[];

  const bulk = async (status: 'approved' | 'rejected') => {
    try {
      const answers = await Promise.all([...selected].map((id) => financeUpdateExpense(id, { status })));
      const outcome = bulkOutcome(status, answers);
      showMessage(outcome.text, outcome.severity);
      setSelected(new Set());
      if (answers.some((a) => a.success)) reloadFigures();
      await list.load();
    } catch {
      showMessage(status === 'approved' ? 'Failed to approve expenses' : 'Failed to reject expenses', 'error');
    }
  };

  const exportCsv = () => {
    try {
      downloadText(`expenses_${localDate()}.csv`, expenseCsv(shown), 'text/csv');
      showMessage('Expenses exported successfully', 'success');
    } catch {
      showMessage('Failed to export expenses', 'error');
    }
  };

  const toggle = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <Stack spacing={3} data-testid="expenses-tab">
      <Stack direction="row" sx={{ justifyContent: 'space-between', alignItems: 'center' }}>
        <Box>
          <Typography variant="h5" sx={{ fontWeight: 700 }}>
            Expense Management
          </Typography>
          <Typography variant="body2" sx={{ color: 'text.secondary' }}>
            Track, approve, and manage all business expenses
          </Typography>
        </Box>
        <Stack direction="row" spacing={1}>
          <Button onClick={() => void list.load()}>Refresh</Button>
          <Button variant="contained" startIcon={<AddOutlined />} onClick={() => actions.openNew(add)}>
            {add.label}
          </Button>
        </Stack>
      </Stack>

      <FigureCards
        figures={[
          { label: 'Total Expenses', value: formatUsdAmount(figures.total), caption: countOf(shown.length, 'expense') },
          { label: 'Approved', value: formatUsdAmount(figures.approved), caption: 'Approved spending', colour: 'success.main' },
          { label: 'Pending Approval', value: formatUsdAmount(figures.pending), caption: countOf(figures.pendingCount, 'item'), colour: 'warning.main' },
          { label: 'Rejected', value: formatUsdAmount(figures.rejected), caption: 'Not paid', colour: 'error.main' },
        ]}
      />

      <Paper variant="outlined" sx={{ p: 2 }}>
        <Stack direction="row" spacing={1.5} useFlexGap sx={{ flexWrap: 'wrap', alignItems: 'center' }}>
          <SearchBox placeholder={list.view.search.placeholder} value={filters.search} onChange={(search) => setFilters((f) => ({ ...f, search }))} />
          <Button startIcon={<FilterListOutlined />} onClick={() => setShowFilters((v) => !v)}>
            Filters
          </Button>
          <Button startIcon={<FileDownloadOutlined />} onClick={exportCsv}>
            Export
          </Button>
          <RefreshButton onClick={() => void list.load()} />
        </Stack>
        {showFilters && (
          <Stack direction="row" spacing={1.5} useFlexGap sx={{ flexWrap: 'wrap', mt: 2 }}>
            <TextField select size="small" label="Category" value={filters.category} sx={{ minWidth: 180 }} onChange={(e) => setFilters((f) => ({ ...f, category: e.target.value }))}>
              <MenuItem value="all">All Categories</MenuItem>
              {EXPENSE_CATEGORIES.map((c) => (
                <MenuItem key={c} value={c}>
                  {c}
                </MenuItem>
              ))}
            </TextField>
            <TextField select size="small" label="Status" value={filters.status} sx={{ minWidth: 140 }} onChange={(e) => setFilters((f) => ({ ...f, status: e.target.value }))}>
              <MenuItem value="all">All Status</MenuItem>
              <MenuItem value="pending">Pending</MenuItem>
              <MenuItem value="approved">Approved</MenuItem>
              <MenuItem value="rejected">Rejected</MenuItem>
            </TextField>
            <TextField size="small" type="date" label="From Date" value={filters.from} onChange={(e) => setFilters((f) => ({ ...f, from: e.target.value }))} slotProps={{ inputLabel: { shrink: true } }} />
            <TextField size="small" type="date" label="To Date" value={filters.to} onChange={(e) => setFilters((f) => ({ ...f, to: e.target.value }))} slotProps={{ inputLabel: { shrink: true } }} />
          </Stack>
        )}
      </Paper>

      {selected.size > 0 && (
        <Paper variant="outlined" sx={{ p: 1.5, bgcolor: 'action.hover' }} data-testid="bulk-bar">
          <Stack direction="row" spacing={1.5} sx={{ alignItems: 'center' }}>
            <Typography sx={{ fontWeight: 600 }}>{selected.size} selected</Typography>
            <Button color="success" variant="contained" onClick={() => void bulk('approved')}>
              Approve All
            </Button>
            <Button color="error" variant="outlined" onClick={() => void bulk('rejected')}>
              Reject All
            </Button>
            <Button onClick={() => setSelected(new Set())}>Clear Selection</Button>
          </Stack>
        </Paper>
      )}

      <Paper variant="outlined" sx={{ p: 2 }}>
        <PageFailureAlert />
        <Typography variant="h6">Expense Records ({formatCount(shown.length)})</Typography>
        <ListCutNote text={cutText(drawn.length, shown.length, 'narrow by the filters or search', 'first')} sx={{ mt: 1 }} />
        {list.loading || list.refreshing ? (
          <Box sx={{ display: 'flex', justifyContent: 'center', py: 6 }}>
            <CircularProgress />
          </Box>
        ) : (
          <TableContainer sx={{ mt: 1 }}>
            <RecordTable
              view={list.view}
              rows={drawn}
              onAction={actions.runAction}
              selection={{
                selected,
                all: allSelected,
                onToggle: toggle,
                onToggleAll: () => setSelected((s) => toggleAll(s, shownIds)),
                allLabel: 'Select all expenses',
                rowLabel: (e) => `Select ${text(e.description) || 'expense'}`,
              }}
              sort={{ key: filters.sort, direction: filters.direction, onSort: (key) => setFilters((f) => sortBy(f, key as SortKey)) }}
              empty={
                <Box sx={{ textAlign: 'center', py: 6 }}>{anyExpenseFilter(filters) ? 'No expenses match your filters' : list.view.empty.text}</Box>
              }
            />
          </TableContainer>
        )}
      </Paper>

      <RecordDialog list={list} actions={actions} level={null} />
      {messageElement}
    </Stack>
  );
}

// The form that records or edits an expense; a save reloads the list and the page's figures.
function ExpenseDialog({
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
  const { form, set, saving, setSaving, editingId } = useRecordForm<ExpenseForm>(editing, expenseForm, emptyExpenseForm);
  const [receipt, setReceipt] = useState('');

  const save = () =>
    saveRecord({
      built: expenseData(form, orgId, editingId === null),
      editing: editingId,
      create: financeCreateExpense,
      update: financeUpdateExpense,
      texts: { created: 'Expense recorded successfully', updated: 'Expense updated successfully', failed: 'Failed to record expense' },
      show,
      setSaving,
      saved: async () => {
        reloadFigures();
        onSaved();
      },
    });

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{editingId ? 'Edit Expense' : 'Record New Expense'}</DialogTitle>
      <DialogContent>
        <Stack spacing={2} sx={{ mt: 1 }}>
          <TextField select required label="Category" name="category" value={form.category} onChange={(e) => set({ category: e.target.value })}>
            {EXPENSE_CATEGORIES.map((c) => (
              <MenuItem key={c} value={c}>
                {c}
              </MenuItem>
            ))}
          </TextField>
          <TextField
            required
            type="number"
            label="Amount"
            name="amount"
            value={form.amount}
            onChange={(e) => set({ amount: e.target.value })}
            slotProps={{ input: { startAdornment: <InputAdornment position="start">$</InputAdornment> } }}
          />
          <TextField multiline rows={3} label="Description" name="description" placeholder="Enter expense description..." value={form.description} onChange={(e) => set({ description: e.target.value })} />
          <TextField required type="date" label="Date" name="date" value={form.date} onChange={(e) => set({ date: e.target.value })} slotProps={{ inputLabel: { shrink: true } }} />
          <FormControlLabel control={<Checkbox checked={form.isRecurring} onChange={(e) => set({ isRecurring: e.target.checked })} />} label="This is a recurring expense" />
          <TextField select label="Recurring Frequency" name="recurringFrequency" disabled={!form.isRecurring} value={form.recurringFrequency} onChange={(e) => set({ recurringFrequency: e.target.value })}>
            {FREQUENCIES.map((f) => (
              <MenuItem key={f.value} value={f.value}>
                {f.label}
              </MenuItem>
            ))}
          </TextField>
          <Button component="label" variant="outlined">
            {receipt || 'Click to upload receipt (optional)'}
            <input hidden type="file" accept="image/*,application/pdf" onChange={(e) => setReceipt(e.target.files?.[0]?.name ?? '')} />
          </Button>
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="contained" disabled={saving} onClick={() => void save()}>
          {editingId ? 'Update Expense' : 'Record Expense'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
