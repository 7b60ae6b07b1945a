'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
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
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TableSortLabel from '@mui/material/TableSortLabel';
import TextField from '@mui/material/TextField';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import AddOutlined from '@mui/icons-material/AddOutlined';
import CheckOutlined from '@mui/icons-material/CheckOutlined';
import CloseOutlined from '@mui/icons-material/CloseOutlined';
import EditOutlined from '@mui/icons-material/EditOutlined';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import FilterListOutlined from '@mui/icons-material/FilterListOutlined';
import { useReloadAfterSave } from '@/components/common/FiguresReload';
import ListCutNote from '@/components/common/ListCutNote';
import { usePageMessage } from '@/components/common/usePageMessage';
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
import { saveRecord } from './saveRecord';
import type { FinanceTabProps } from './tabContent';
import { text } from '@/lib/records/common';

const shortDate = (v: unknown) => {
  const d = new Date(text(v));
  return Number.isNaN(d.getTime()) ? '-' : d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
};

// Expenses: record, edit, filter, sort, approve and reject (singly or in bulk) and export the
// organisation's expenses; those mirrored from payroll say so.
export default function ExpensesTab({ orgId }: FinanceTabProps) {
  const [messageElement, showMessage] = usePageMessage();
  const [expenses, setExpenses] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(true);
  const [filters, setFilters] = useState<ExpenseFilters>(NO_EXPENSE_FILTERS);
  const [showFilters, setShowFilters] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [dialog, setDialog] = useState<{ open: boolean; editing: string | null }>({ open: false, editing: null });
  const [form, setForm] = useState<ExpenseForm>(() => emptyExpenseForm());
  const [receipt, setReceipt] = useState('');
  const [saving, setSaving] = useState(false);

  const load = useCallback(async () => {
    if (!orgId) return;
    setLoading(true);
    try {
      const answer = await financeGetExpensesByOrg(orgId, {});
      setExpenses(answer.success && Array.isArray(answer.data) ? answer.data : []);
      if (!answer.success) showMessage(failureText(answer, 'Failed to load expenses'), 'error');
    } catch {
      showMessage('Failed to load expenses', 'error');
    } finally {
      setLoading(false);
    }
  }, [orgId, showMessage]);
  const reloadAfterSave = useReloadAfterSave(load);

  useEffect(() => {
    void load();
  }, [load]);

  const shown = useMemo(() => filterExpenses(expenses, filters), [expenses, filters]);
  const figures = useMemo(() => expenseFigures(shown), [shown]);
  // The table draws the first part of what the filters keep; the figures, the selection of all
  // and the export cover every expense they keep.
  const drawn = useMemo(() => firstPart(shown).rows, [shown]);
  const shownIds = useMemo(() => shown.map((e) => text(e._id)).filter(Boolean), [shown]);
  const allSelected = shownIds.length > 0 && shownIds.every((id) => selected.has(id));
  const set = (patch: Partial<ExpenseForm>) => setForm((f) => ({ ...f, ...patch }));
  const closeDialog = () => {
    setDialog({ open: false, editing: null });
    setForm(emptyExpenseForm());
    setReceipt('');
  };

  const save = () =>
    saveRecord({
      built: expenseData(form, orgId, dialog.editing === null),
      editing: dialog.editing,
      create: financeCreateExpense,
      update: financeUpdateExpense,
      texts: { created: 'Expense recorded successfully', updated: 'Expense updated successfully', failed: 'Failed to record expense' },
      show: showMessage,
      setSaving,
      saved: async () => {
        closeDialog();
        await reloadAfterSave();
      },
    });

  const setStatus = async (id: string, status: 'approved' | 'rejected') => {
    const failed = status === 'approved' ? 'Failed to approve expense' : 'Failed to reject expense';
    try {
      const answer = await financeUpdateExpense(id, { status });
      if (answer.success) showMessage(status === 'approved' ? 'Expense approved' : 'Expense rejected', 'success');
      else showMessage(failureText(answer, failed), 'error');
      await (answer.success ? reloadAfterSave() : load());
    } catch {
      showMessage(failed, 'error');
    }
  };

  const bulk = async (status: 'approved' | 'rejected') => {
    try {
      const answers = await Promise.all([...selected].map((id) => financeUpdateExpense(id, { status })));
      const outcome = bulkOutcome(status, answers);
      showMessage(outcome.text, outcome.severity);
      setSelected(new Set());
      await (answers.some((a) => a.success) ? reloadAfterSave() : load());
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

  const sortHead = (key: SortKey, label: string) => (
    <TableCell>
      <TableSortLabel active={filters.sort === key} direction={filters.sort === key ? filters.direction : 'desc'} onClick={() => setFilters((f) => sortBy(f, key))}>
        {label}
      </TableSortLabel>
    </TableCell>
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
          <Button onClick={() => void load()}>Refresh</Button>
          <Button variant="contained" startIcon={<AddOutlined />} onClick={() => setDialog({ open: true, editing: null })}>
            Record Expense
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
          <SearchBox placeholder="Search expenses..." value={filters.search} onChange={(search) => setFilters((f) => ({ ...f, search }))} />
          <Button startIcon={<FilterListOutlined />} onClick={() => setShowFilters((v) => !v)}>
            Filters
          </Button>
          <Button startIcon={<FileDownloadOutlined />} onClick={exportCsv}>
            Export
          </Button>
          <RefreshButton onClick={() => void load()} />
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
        <Typography variant="h6">Expense Records ({formatCount(shown.length)})</Typography>
        <ListCutNote text={cutText(drawn.length, shown.length, 'narrow by the filters or search', 'first')} sx={{ mt: 1 }} />
        {loading ? (
          <Box sx={{ display: 'flex', justifyContent: 'center', py: 6 }}>
            <CircularProgress />
          </Box>
        ) : (
          <TableContainer sx={{ mt: 1 }}>
            <Table size="small">
              <TableHead>
                <TableRow>
                  <TableCell padding="checkbox">
                    <Checkbox
                      checked={allSelected}
                      indeterminate={selected.size > 0 && !allSelected}
                      onChange={() => setSelected((s) => toggleAll(s, shownIds))}
                      slotProps={{ input: { 'aria-label': 'Select all expenses' } }}
                    />
                  </TableCell>
                  {sortHead('date', 'Date')}
                  {sortHead('category', 'Category')}
                  <TableCell>Description</TableCell>
                  {sortHead('amount', 'Amount')}
                  <TableCell>Status</TableCell>
                  <TableCell>Actions</TableCell>
                </TableRow>
              </TableHead>
              <TableBody>
                {shown.length === 0 ? (
                  <TableRow>
                    <TableCell colSpan={7} align="center" sx={{ py: 6 }}>
                      {anyExpenseFilter(filters) ? 'No expenses match your filters' : 'No expenses found'}
                    </TableCell>
                  </TableRow>
                ) : (
                  drawn.map((e, i) => {
                    const id = text(e._id);
                    const status = expenseStatus(e);
                    return (
                      <TableRow key={id || i} data-testid="expense-row" data-description={text(e.description)}>
                        <TableCell padding="checkbox">
                          <Checkbox checked={selected.has(id)} onChange={() => toggle(id)} slotProps={{ input: { 'aria-label': `Select ${text(e.description) || 'expense'}` } }} />
                        </TableCell>
                        <TableCell>{shortDate(e.date)}</TableCell>
                        <TableCell>
                          <Stack direction="row" spacing={0.5}>
                            <Chip size="small" variant="outlined" label={text(e.category)} />
                            {isPayrollMirror(e) && <Chip size="small" color="info" label="From payroll" />}
                          </Stack>
                        </TableCell>
                        <TableCell>
                          {text(e.description) || '-'}
                          {e.isRecurring === true && <Chip size="small" sx={{ ml: 1 }} label={`Recurring: ${text(e.recurringFrequency)}`} />}
                        </TableCell>
                        <TableCell>{formatUsdAmount(e.amount)}</TableCell>
                        <TableCell>
                          <Chip size="small" color={expenseStatusColour(status)} label={status.toUpperCase()} data-testid="expense-status" />
                        </TableCell>
                        <TableCell>
                          {status === 'pending' && (
                            <>
                              <Tooltip title="Approve">
                                <IconButton size="small" aria-label="Approve" onClick={() => void setStatus(id, 'approved')}>
                                  <CheckOutlined fontSize="small" />
                                </IconButton>
                              </Tooltip>
                              <Tooltip title="Reject">
                                <IconButton size="small" aria-label="Reject" onClick={() => void setStatus(id, 'rejected')}>
                                  <CloseOutlined fontSize="small" />
                                </IconButton>
                              </Tooltip>
                            </>
                          )}
                          <Tooltip title="Edit">
                            <IconButton
                              size="small"
                              aria-label="Edit"
                              onClick={() => {
                                setForm(expenseForm(e));
                                setDialog({ open: true, editing: id });
                              }}
                            >
                              <EditOutlined fontSize="small" />
                            </IconButton>
                          </Tooltip>
                        </TableCell>
                      </TableRow>
                    );
                  })
                )}
              </TableBody>
            </Table>
          </TableContainer>
        )}
      </Paper>

      <Dialog open={dialog.open} onClose={closeDialog} fullWidth maxWidth="sm">
        <DialogTitle>{dialog.editing ? 'Edit Expense' : 'Record New Expense'}</DialogTitle>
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
          <Button onClick={closeDialog}>Cancel</Button>
          <Button variant="contained" disabled={saving} onClick={() => void save()}>
            {dialog.editing ? 'Update Expense' : 'Record Expense'}
          </Button>
        </DialogActions>
      </Dialog>
      {messageElement}
    </Stack>
  );
}
