'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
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
import {
  RecordDialog,
  RecordTable,
  useRecordActions,
  useRecordList,
  type AnyView,
  type ColumnSort,
  type OwnDialog,
  type QuickAction,
  type RecordFilter,
  type RowSelection,
} from '@/components/records/RecordPage';
import { PageFailureAlert, PageFailureProvider } from '@/components/school/PageFailure';
import { financeCreateExpense, financeGetExpensesByOrg, financeUpdateExpense, type Doc, type ExpenseWindow, type ExpenseWindowFigures } from '@/lib/api';
import { failureText } from '@/lib/finance/answers';
import {
  anyExpenseFilter,
  bulkOutcome,
  EXPENSE_CATEGORIES,
  emptyExpenseForm,
  expenseCsv,
  expenseData,
  expenseForm,
  expensePart,
  expenseStatus,
  expenseStatusColour,
  FREQUENCIES,
  isPayrollMirror,
  NO_EXPENSE_FILTERS,
  sortBy,
  toggleAll,
  type ExpenseFilters,
  type ExpenseForm,
  type SortKey,
} from '@/lib/finance/expenses';
import { cutText, PART_ROWS } from '@/lib/list-window';
import { countOf, downloadText, formatCount, formatDateFields, formatUsdAmount, localDate } from '@/lib/page-utils';
import { FigureCards, RefreshButton, SearchBox } from './parts';
import { saveRecord, toldChange, useRecordForm } from './saveRecord';
import type { FinanceTabProps } from './tabProps';
import { text } from '@/lib/records/common';

const shortDate = (v: unknown) => {
  const d = new Date(text(v));
  return Number.isNaN(d.getTime()) ? '-' : formatDateFields(d, { month: 'short', day: 'numeric', year: 'numeric' });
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

// The tab's filters and order, each a value of the list's; the search is the list's own.
const EXPENSE_FILTERS: readonly RecordFilter[] = (['category', 'status', 'from', 'to', 'sort', 'direction'] as const).map((key) => ({
  key,
  label: key,
  options: [],
  initial: String(NO_EXPENSE_FILTERS[key]),
}));
const NARROW = 'narrow by the filters or search';
const PART = { limit: PART_ROWS, narrow: NARROW };

const filtersOf = (sent: Doc, search: string): ExpenseFilters => ({ ...NO_EXPENSE_FILTERS, ...(sent as Partial<ExpenseFilters>), search });

// The expenses grow with the organisation: the first that pass the filters, in the order chosen,
// come from the command with the figures over all of them; the export and the selection of all
// take every one that passes.
function expensesView(orgId: FinanceTabProps['orgId'], show: ShowMessage, reloadFigures: () => void): AnyView {
  const editor: OwnDialog<null> = {
    dialog: ({ ctx, onClose, onSaved }) => <ExpenseDialog orgId={orgId} editing={ctx.editing} show={show} onClose={onClose} onSaved={onSaved} />,
  };
  const approve = statusAction('approved', show, reloadFigures);
  const reject = statusAction('rejected', show, reloadFigures);
  const edit: QuickAction = { label: 'Edit', icon: <EditOutlined fontSize="small" />, dialog: editor };
  return {
    commands: {
      list: async (sent, _level, part) => {
        if (!orgId) return { success: true, data: { rows: [], total: 0 } };
        const answer = await financeGetExpensesByOrg(orgId, {}, expensePart(filtersOf(sent, part?.search ?? ''), part?.limit ?? PART_ROWS));
        return answer.success ? answer : { ...answer, error: failureText(answer, 'Failed to load expenses') };
      },
    },
    filters: EXPENSE_FILTERS,
    part: PART,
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
    cutNote: (shown, total) => cutText(shown, total, NARROW, 'first'),
    figures: (_rows, answer) => ({ ...NO_FIGURES, ...(answer as ExpenseWindow | undefined)?.figures }),
  };
}

const NO_FIGURES: ExpenseWindowFigures = { count: 0, total: 0, approved: 0, approvedCount: 0, pending: 0, pendingCount: 0, rejected: 0, byCategory: [] };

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
  const [showFilters, setShowFilters] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const { setFilter, setQuery } = list;

  const filters = filtersOf(list.values, list.query);
  const setFilters = useCallback(
    (patch: Partial<ExpenseFilters>) => {
      for (const [key, value] of Object.entries(patch)) {
        if (key === 'search') setQuery(String(value));
        else {
          const filter = EXPENSE_FILTERS.find((f) => f.key === key);
          if (filter) setFilter(filter, String(value));
        }
      }
    },
    [setFilter, setQuery],
  );
  const figures = list.figures as unknown as ExpenseWindowFigures;
  const { rows, total } = list;
  const allSelected = rows.length > 0 && selected.size >= total && rows.every((e) => selected.has(text(e._id)));
  const [add] = list.view.newButtons as readonly { label: string; preset: unknown }[];

  // Every expense that passes the filters, not only the part on the page.
  const everyPassing = async (): Promise<Doc[] | null> => {
    if (total <= rows.length) return [...rows];
    if (!orgId) return [];
    const answer = await financeGetExpensesByOrg(orgId, {}, expensePart(filters, total));
    if (!answer.success) {
      showMessage(failureText(answer, 'Failed to load expenses'), 'error');
      return null;
    }
    return answer.data?.rows ?? [];
  };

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

  const exportCsv = async () => {
    try {
      const all = await everyPassing();
      if (!all) return;
      downloadText(`expenses_${localDate()}.csv`, expenseCsv(all), 'text/csv');
      showMessage('Expenses exported successfully', 'success');
    } catch {
      showMessage('Failed to export expenses', 'error');
    }
  };

  const toggle = useCallback(
    (id: string) =>
      setSelected((s) => {
        const next = new Set(s);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    [],
  );
  const toggleEvery = async () => {
    if (allSelected) return setSelected(new Set());
    const all = await everyPassing().catch(() => null);
    if (all) setSelected((s) => toggleAll(s, all.map((e) => text(e._id)).filter(Boolean)));
  };
  const toggleEveryRef = useRef(toggleEvery);
  useEffect(() => {
    toggleEveryRef.current = toggleEvery;
  });
  // The boxes and the sortable heads keep their identity while nothing they show changes, so the
  // table's rows are not drawn again for a key typed in the search.
  const selection = useMemo<RowSelection>(
    () => ({
      selected,
      all: allSelected,
      onToggle: toggle,
      onToggleAll: () => void toggleEveryRef.current(),
      allLabel: 'Select all expenses',
      rowLabel: (e) => `Select ${text(e.description) || 'expense'}`,
    }),
    [selected, allSelected, toggle],
  );
  const { sort: sortKey, direction } = filters;
  const sort = useMemo<ColumnSort>(
    () => ({
      key: sortKey,
      direction,
      onSort: (key) => {
        const next = sortBy({ ...NO_EXPENSE_FILTERS, sort: sortKey, direction }, key as SortKey);
        setFilters({ sort: next.sort, direction: next.direction });
      },
    }),
    [sortKey, direction, setFilters],
  );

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
          { label: 'Total Expenses', value: formatUsdAmount(figures.total), caption: countOf(total, 'expense') },
          { label: 'Approved', value: formatUsdAmount(figures.approved), caption: 'Approved spending', colour: 'success.main' },
          { label: 'Pending Approval', value: formatUsdAmount(figures.pending), caption: countOf(figures.pendingCount, 'item'), colour: 'warning.main' },
          { label: 'Rejected', value: formatUsdAmount(figures.rejected), caption: 'Not paid', colour: 'error.main' },
        ]}
      />

      <Paper variant="outlined" sx={{ p: 2 }}>
        <Stack direction="row" spacing={1.5} useFlexGap sx={{ flexWrap: 'wrap', alignItems: 'center' }}>
          <SearchBox placeholder={list.view.search.placeholder} value={filters.search} onChange={(search) => setFilters({ search })} />
          <Button startIcon={<FilterListOutlined />} onClick={() => setShowFilters((v) => !v)}>
            Filters
          </Button>
          <Button startIcon={<FileDownloadOutlined />} onClick={() => void exportCsv()}>
            Export
          </Button>
          <RefreshButton onClick={() => void list.load()} />
        </Stack>
        {showFilters && (
          <Stack direction="row" spacing={1.5} useFlexGap sx={{ flexWrap: 'wrap', mt: 2 }}>
            <TextField select size="small" label="Category" value={filters.category} sx={{ minWidth: 180 }} onChange={(e) => setFilters({ category: e.target.value })}>
              <MenuItem value="all">All Categories</MenuItem>
              {EXPENSE_CATEGORIES.map((c) => (
                <MenuItem key={c} value={c}>
                  {c}
                </MenuItem>
              ))}
            </TextField>
            <TextField select size="small" label="Status" value={filters.status} sx={{ minWidth: 140 }} onChange={(e) => setFilters({ status: e.target.value })}>
              <MenuItem value="all">All Status</MenuItem>
              <MenuItem value="pending">Pending</MenuItem>
              <MenuItem value="approved">Approved</MenuItem>
              <MenuItem value="rejected">Rejected</MenuItem>
            </TextField>
            <TextField size="small" type="date" label="From Date" value={filters.from} onChange={(e) => setFilters({ from: e.target.value })} slotProps={{ inputLabel: { shrink: true } }} />
            <TextField size="small" type="date" label="To Date" value={filters.to} onChange={(e) => setFilters({ to: e.target.value })} slotProps={{ inputLabel: { shrink: true } }} />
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
        <Typography variant="h6">Expense Records ({formatCount(total)})</Typography>
        <ListCutNote text={list.cut} sx={{ mt: 1 }} />
        {list.loading ? (
          <Box sx={{ display: 'flex', justifyContent: 'center', py: 6 }}>
            <CircularProgress />
          </Box>
        ) : (
          <TableContainer sx={{ mt: 1 }}>
            <RecordTable
              view={list.view}
              rows={rows}
              onAction={actions.runAction}
              selection={selection}
              sort={sort}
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
