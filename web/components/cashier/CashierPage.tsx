'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import Alert from '@mui/material/Alert';
import Autocomplete from '@mui/material/Autocomplete';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CardActionArea from '@mui/material/CardActionArea';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Divider from '@mui/material/Divider';
import Drawer from '@mui/material/Drawer';
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
import LinearProgress from '@mui/material/LinearProgress';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import ToggleButton from '@mui/material/ToggleButton';
import ToggleButtonGroup from '@mui/material/ToggleButtonGroup';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import AccessTimeRounded from '@mui/icons-material/AccessTimeRounded';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import CloseRounded from '@mui/icons-material/CloseRounded';
import FileDownloadOutlined from '@mui/icons-material/FileDownloadOutlined';
import FilterListRounded from '@mui/icons-material/FilterListRounded';
import MoreHorizRounded from '@mui/icons-material/MoreHorizRounded';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import RefreshRounded from '@mui/icons-material/RefreshRounded';
import { useAuth } from '@/components/auth/AuthProvider';
import { usePageMessage } from '@/components/common/usePageMessage';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import ReceiptView from '@/components/receipt/ReceiptView';
import {
  financeCreateCashierTransaction,
  financeGetCashierTransactions,
  financeGetFinanceSettings,
  schoolGetSettings,
  schoolGetStudents,
  schoolGetStudentTermFeeBalance,
} from '@/lib/api';
import {
  buildCashierReceipt,
  cashierFigures,
  CSV_HEADERS,
  csvRows,
  draftComplete,
  EMPTY_DRAFT,
  filterTransactions,
  greetingName,
  isMoneyOut,
  isSchoolFeePaymentType,
  NO_FILTER,
  quickRange,
  studentName,
  transactionPayload,
  TX_TYPES,
  typeLabel,
  type CashierFilter,
  type Doc,
  type Draft,
  type Student,
} from '@/lib/finance/cashier';
import {
  countsTowardTermFees,
  DEFAULT_ACCOUNT_CATEGORIES,
  DEFAULT_PAYMENT_TYPES,
  splitPaymentTypes,
  type AccountCategory,
  type PaymentType,
} from '@/lib/finance/settings';
import { downloadCsv, formatCurrency, localDate } from '@/lib/page-utils';

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const LEVELS: Record<string, string> = { primary: 'Primary', high_school: 'High school', tertiary: 'Tertiary' };
const colorOf = (type: unknown) => TX_TYPES.find((t) => t.value === type)?.color ?? 'default';
const whenText = (iso: unknown) => {
  const at = Date.parse(text(iso));
  return Number.isFinite(at)
    ? new Date(at).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' })
    : '—';
};

function schoolSubtitle(id: string): string {
  if (id.includes('tuition')) return 'Term & class fees';
  if (id.includes('transport')) return 'Bus & travel';
  if (id.includes('uniform')) return 'Kit & dress code';
  return 'School charge';
}
function regularSubtitle(id: string): string {
  if (id.includes('supply') || id.includes('supplies')) return 'Stock & materials';
  if (id.includes('service')) return 'Labour & services';
  if (id.includes('misc')) return 'Other income';
  return 'Counter sale';
}

interface Balance {
  hasClassFees?: boolean;
  termLabel?: string;
  percentPaid?: number;
  feesPerTerm?: number;
  remainingBalance?: number;
}

// The cash office's counter: today's transactions with their figures, a new payment (school
// fees linked to a student), and each transaction's receipt.
export default function CashierPage() {
  const auth = useAuth();
  const user = auth.user;
  const orgId = text(user?.publicMetadata?.companyId) || null;
  const currency = useCurrency();
  const [snackbar, show] = usePageMessage({ duration: 4000, horizontal: 'center' });

  const [txs, setTxs] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [categories, setCategories] = useState<AccountCategory[]>(DEFAULT_ACCOUNT_CATEGORIES.map((c) => ({ ...c })));
  const [types, setTypes] = useState<PaymentType[]>(DEFAULT_PAYMENT_TYPES.map((t) => ({ ...t })));
  const [categoryId, setCategoryId] = useState('cash');
  const [typeId, setTypeId] = useState('general-sale');
  const [students, setStudents] = useState<Student[]>([]);
  const [schoolCurrency, setSchoolCurrency] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const [filter, setFilter] = useState<CashierFilter>(NO_FILTER);
  const [panel, setPanel] = useState(true);
  const [dialog, setDialog] = useState(false);
  const [recording, setRecording] = useState(false);
  const [detail, setDetail] = useState<Doc | null>(null);
  const [receiptTx, setReceiptTx] = useState<Doc | null>(null);
  const [balance, setBalance] = useState<Balance | null>(null);
  const [clock, setClock] = useState('');
  const balanceRequest = useRef(0);

  const cashierName = greetingName(user as unknown as Doc);

  useEffect(() => {
    const tick = () =>
      setClock(new Date().toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit', second: '2-digit' }));
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, []);

  const loadTransactions = useCallback(
    async (first: boolean) => {
      if (first) setLoading(true);
      else setRefreshing(true);
      try {
        const answer = await financeGetCashierTransactions(null);
        if (answer?.success) setTxs(Array.isArray(answer.data) ? (answer.data as Doc[]) : []);
        else {
          setTxs([]);
          show(answer?.error || 'Failed to load cashier payments', 'error');
        }
      } catch {
        setTxs([]);
        show('Failed to load cashier payments', 'error');
      } finally {
        setLoading(false);
        setRefreshing(false);
      }
    },
    [show],
  );

  useEffect(() => {
    if (auth.isLoaded) void loadTransactions(true);
  }, [auth.isLoaded, loadTransactions]);

  useEffect(() => {
    if (!auth.isLoaded) return;
    let live = true;
    if (orgId)
      financeGetFinanceSettings(orgId)
        .then((answer) => {
          if (!live || !answer?.success || !answer.data) return;
          const data = answer.data as Doc;
          const cats = (Array.isArray(data.accountCategories) ? (data.accountCategories as AccountCategory[]) : []).filter(
            (c) => c.enabled,
          );
          const kinds = (Array.isArray(data.paymentTypes) ? (data.paymentTypes as PaymentType[]) : []).filter((t) => t.enabled);
          setCategories(cats);
          setTypes(kinds);
          setCategoryId((id) => (cats.some((c) => c.id === id) ? id : (cats[0]?.id ?? '')));
          setTypeId((id) => (kinds.some((t) => t.id === id) ? id : (kinds[0]?.id ?? '')));
        })
        .catch(() => {});
    schoolGetStudents({ status: 'active' })
      .then((answer) => {
        if (live && answer?.success && Array.isArray(answer.data)) setStudents(answer.data as unknown as Student[]);
      })
      .catch(() => {});
    schoolGetSettings(null)
      .then((answer) => {
        const code = answer?.success ? text((answer.data as Doc | undefined)?.currency).trim() : '';
        if (live) setSchoolCurrency(code || null);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [auth.isLoaded, orgId]);

  const rows = useMemo(() => filterTransactions(txs, filter), [txs, filter]);
  const inReporting = useCallback(
    (amount: number, from?: string) => currency.convertForDisplay(amount, from, currency.reportingCurrency),
    [currency],
  );
  const figures = useMemo(() => cashierFigures(rows, inReporting), [rows, inReporting]);
  const money = (n: number) => currency.formatMoney(n, { currency: currency.reportingCurrency, magnitude: false });
  const txMoney = (tx: Doc) => formatCurrency(Math.abs(Number(tx.amount) || 0), text(tx.currency) || currency.defaultCurrency);

  // The term figures are in the school's currency, US dollars unless its settings name one.
  const schoolCode = schoolCurrency ?? 'USD';
  const category = categories.find((c) => c.id === categoryId);
  const paymentType = types.find((t) => t.id === typeId);
  const split = useMemo(() => splitPaymentTypes(types), [types]);
  const modeTypes = draft.isSchoolPayment ? split.school : split.general;
  const student = students.find((s) => s._id === draft.studentId);
  const complete = draftComplete(draft, category, paymentType);

  // The balance preview: only the answer to the newest request is shown.
  useEffect(() => {
    if (!dialog || !draft.isSchoolPayment || !draft.studentId) {
      setBalance(null);
      return;
    }
    const counts = paymentType ? countsTowardTermFees(paymentType) : false;
    const typed = Number(draft.amount);
    // The typed amount is in the till's currency; the balance is kept in the school's.
    const additional = counts && Number.isFinite(typed) ? currency.convertForDisplay(typed, currency.defaultCurrency, schoolCode) : 0;
    const mine = ++balanceRequest.current;
    schoolGetStudentTermFeeBalance(draft.studentId, additional)
      .then((answer) => {
        if (mine === balanceRequest.current && answer?.success && answer.data) setBalance(answer.data as Balance);
      })
      .catch(() => {});
  }, [dialog, draft.isSchoolPayment, draft.studentId, draft.amount, paymentType, currency, schoolCode]);

  const openNew = () => {
    setDraft(EMPTY_DRAFT);
    setTypeId(split.general[0]?.id ?? types[0]?.id ?? '');
    setDialog(true);
  };

  const switchMode = (school: boolean) => {
    setDraft((d) => ({ ...d, isSchoolPayment: school, studentId: school ? d.studentId : undefined }));
    const list = school ? split.school : split.general;
    if (!list.some((t) => t.id === typeId)) setTypeId(list[0]?.id ?? '');
  };

  const record = async () => {
    if (!orgId || !category || !paymentType || draft.amount === '') return;
    if ((draft.isSchoolPayment || isSchoolFeePaymentType(paymentType)) && !student) return;
    setRecording(true);
    try {
      const data = transactionPayload({
        orgId,
        draft,
        category,
        type: paymentType,
        student,
        currency: currency.defaultCurrency,
        cashierName,
      });
      const answer = await financeCreateCashierTransaction(data);
      if (answer?.success) {
        show('Payment recorded successfully', 'success');
        setDraft(EMPTY_DRAFT);
        setTypeId(split.general[0]?.id ?? types[0]?.id ?? '');
        setDialog(false);
        if (answer.data) setReceiptTx(answer.data as Doc);
        void loadTransactions(false);
      } else show(answer?.error || 'Failed to record', 'error');
    } catch {
      show('Failed to record transaction', 'error');
    } finally {
      setRecording(false);
    }
  };

  const exportCsv = () => {
    const filename = `cashier-${localDate()}.csv`;
    const result = downloadCsv(filename, CSV_HEADERS, csvRows(rows));
    if (result.success) show(`Exported ${result.rowCount} payments to ${result.filename}`, 'success');
    else show(result.error, 'error');
  };

  if (loading && txs.length === 0)
    return (
      <Stack sx={{ alignItems: 'center', justifyContent: 'center', py: 10 }} spacing={2}>
        <CircularProgress />
        <Typography color="text.secondary">Opening your register…</Typography>
      </Stack>
    );

  const receipt = receiptTx
    ? buildCashierReceipt(receiptTx, {
        schoolCurrency: schoolCode,
        toSchool: (amount, from) => currency.convertForDisplay(amount, from, schoolCode),
      })
    : null;

  return (
    <Stack spacing={2} data-testid="cashier-page">
      <Paper sx={{ p: 2.5 }}>
        <Stack direction={{ xs: 'column', sm: 'row' }} spacing={2} sx={{ justifyContent: 'space-between' }}>
          <Box>
            <Typography variant="overline" color="text.secondary">
              Cashier register
            </Typography>
            <Typography variant="h5" sx={{ fontWeight: 700 }}>
              Hello, {cashierName}
            </Typography>
            <Stack direction="row" spacing={0.75} sx={{ alignItems: 'center', color: 'text.secondary' }}>
              <AccessTimeRounded fontSize="small" />
              <Typography variant="body2">
                {clock} · {rows.length} payments in view
              </Typography>
            </Stack>
          </Box>
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
            <Tooltip title="Refresh">
              <span>
                <IconButton aria-label="Refresh" disabled={refreshing} onClick={() => void loadTransactions(false)}>
                  <RefreshRounded sx={refreshing ? { animation: 'spin 1s linear infinite' } : undefined} />
                </IconButton>
              </span>
            </Tooltip>
            <Button variant="contained" onClick={openNew}>
              Create transaction
            </Button>
          </Stack>
        </Stack>
      </Paper>

      <Box sx={{ display: 'grid', gap: 2, gridTemplateColumns: { xs: '1fr 1fr', md: 'repeat(4, 1fr)' } }}>
        {(
          [
            ['Net collected', money(Math.max(0, figures.net)), 'After refunds'],
            ['Money in', money(figures.moneyIn), 'Sales & deposits'],
            ['Money out', money(figures.moneyOut), 'Refunds'],
            ['Transactions', String(figures.count), figures.count > 0 ? `Avg ${money(figures.average)}` : 'None yet'],
          ] as const
        ).map(([label, value, caption]) => (
          <Paper key={label} sx={{ p: 2 }} data-figure={label}>
            <Typography variant="body2" color="text.secondary">
              {label}
            </Typography>
            <Typography variant="h6" sx={{ fontWeight: 700 }} data-figure-value>
              {value}
            </Typography>
            <Typography variant="caption" color="text.secondary">
              {caption}
            </Typography>
          </Paper>
        ))}
      </Box>

      <Box sx={{ display: 'grid', gap: 2, gridTemplateColumns: { xs: '1fr', md: '1fr 1fr' } }}>
        {(
          [
            ['By category', figures.byCategory],
            ['By payment type', figures.byPaymentType],
          ] as const
        )
          .filter(([, entries]) => entries.length > 0)
          .map(([title, entries]) => {
            const largest = Math.max(1, ...entries.map(([, v]) => Math.abs(v)));
            return (
              <Paper key={title} sx={{ p: 2 }}>
                <Typography sx={{ fontWeight: 600, mb: 1 }}>{title}</Typography>
                <Stack spacing={1}>
                  {entries.map(([label, value]) => (
                    <Box key={label}>
                      <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
                        <Typography variant="body2">{label}</Typography>
                        <Typography variant="body2" color={value < 0 ? 'error' : undefined}>
                          {currency.formatMoney(Math.round(value), { currency: currency.reportingCurrency, magnitude: false }).replace(/\.00$/, '')}
                        </Typography>
                      </Stack>
                      <LinearProgress variant="determinate" value={(Math.abs(value) / largest) * 100} />
                    </Box>
                  ))}
                </Stack>
              </Paper>
            );
          })}
      </Box>

      <Paper sx={{ p: 2 }}>
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={1.5} sx={{ alignItems: { md: 'center' } }}>
          <TextField
            size="small"
            placeholder="Search reference, type, description…"
            value={filter.search}
            onChange={(e) => setFilter((f) => ({ ...f, search: e.target.value }))}
            sx={{ minWidth: 260 }}
          />
          <Stack direction="row" spacing={0.75} sx={{ flexWrap: 'wrap' }}>
            {(
              [
                ['all', 'All'],
                ['sale', 'Sales'],
                ['deposit', 'Deposits'],
                ['refund', 'Refunds'],
                ['withdrawal', 'Withdrawals'],
              ] as const
            ).map(([value, label]) => (
              <Chip
                key={value}
                label={label}
                color={filter.type === value ? 'primary' : 'default'}
                variant={filter.type === value ? 'filled' : 'outlined'}
                onClick={() => setFilter((f) => ({ ...f, type: value }))}
              />
            ))}
          </Stack>
          <Box sx={{ flex: 1 }} />
          <Tooltip title="Toggle filters">
            <IconButton aria-label="Toggle filters" onClick={() => setPanel((p) => !p)}>
              <FilterListRounded />
            </IconButton>
          </Tooltip>
          <Tooltip title="Export CSV">
            <span>
              <IconButton aria-label="Export CSV" disabled={rows.length === 0} onClick={exportCsv}>
                <FileDownloadOutlined />
              </IconButton>
            </span>
          </Tooltip>
        </Stack>
        {panel && (
          <Stack direction={{ xs: 'column', md: 'row' }} spacing={1.5} sx={{ mt: 2, alignItems: { md: 'center' } }}>
            <TextField
              size="small"
              type="date"
              label="From"
              value={filter.from}
              onChange={(e) => setFilter((f) => ({ ...f, from: e.target.value }))}
              slotProps={{ inputLabel: { shrink: true } }}
            />
            <TextField
              size="small"
              type="date"
              label="To"
              value={filter.to}
              onChange={(e) => setFilter((f) => ({ ...f, to: e.target.value }))}
              slotProps={{ inputLabel: { shrink: true } }}
            />
            {(
              [
                ['today', 'Today'],
                ['week', '7 days'],
                ['month', 'This month'],
                ['all', 'All'],
              ] as const
            ).map(([which, label]) => (
              <Chip key={which} label={label} variant="outlined" onClick={() => setFilter((f) => ({ ...f, ...quickRange(which) }))} />
            ))}
            <TextField
              select
              size="small"
              label="Category"
              value={filter.categoryId}
              onChange={(e) => setFilter((f) => ({ ...f, categoryId: e.target.value }))}
              sx={{ minWidth: 150 }}
            >
              <MenuItem value="all">All</MenuItem>
              {categories.map((c) => (
                <MenuItem key={c.id} value={c.id}>
                  {c.name}
                </MenuItem>
              ))}
            </TextField>
            <TextField
              select
              size="small"
              label="Payment type"
              value={filter.paymentTypeId}
              onChange={(e) => setFilter((f) => ({ ...f, paymentTypeId: e.target.value }))}
              sx={{ minWidth: 170 }}
            >
              <MenuItem value="all">All</MenuItem>
              {types.map((t) => (
                <MenuItem key={t.id} value={t.id}>
                  {t.name}
                </MenuItem>
              ))}
            </TextField>
          </Stack>
        )}

        <TableContainer sx={{ mt: 2, maxHeight: 560 }}>
          <Table stickyHeader size="small" data-testid="cashier-table">
            <TableHead>
              <TableRow>
                {['When', 'Type', 'Category', 'Payment', 'Details'].map((h) => (
                  <TableCell key={h}>{h}</TableCell>
                ))}
                <TableCell align="right">Amount</TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {refreshing && rows.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={6} align="center">
                    <CircularProgress size={24} />
                  </TableCell>
                </TableRow>
              ) : rows.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={6} align="center" sx={{ py: 5 }}>
                    <Typography sx={{ fontWeight: 600 }}>No payments yet</Typography>
                    <Typography variant="body2" color="text.secondary" sx={{ mb: 1 }}>
                      Record your first transaction or adjust filters
                    </Typography>
                    <Button variant="outlined" onClick={openNew}>
                      Create transaction
                    </Button>
                  </TableCell>
                </TableRow>
              ) : (
                rows.map((tx, i) => {
                  const out = isMoneyOut(tx.type);
                  const details = text(tx.description) || text(tx.reference) || '—';
                  return (
                    <TableRow
                      key={text(tx._id) || i}
                      hover
                      onClick={() => setDetail(tx)}
                      sx={{ cursor: 'pointer', bgcolor: i % 2 ? 'action.hover' : undefined }}
                      data-row-id={text(tx._id)}
                    >
                      <TableCell>{whenText(tx.createdAt)}</TableCell>
                      <TableCell>
                        <Chip size="small" label={typeLabel(tx.type)} color={colorOf(tx.type)} />
                      </TableCell>
                      <TableCell>{text(tx.accountCategory) || '—'}</TableCell>
                      <TableCell>{text(tx.paymentType) || '—'}</TableCell>
                      <TableCell>
                        <Typography variant="body2">{details}</Typography>
                        {tx.isSchoolPayment === true && text(tx.studentName) && (
                          <Chip
                            size="small"
                            variant="outlined"
                            label={`${text(tx.studentName)}${tx.studentNumber ? ` · ${text(tx.studentNumber)}` : ''}`}
                          />
                        )}
                        {text(tx.reference) && text(tx.description) && (
                          <Typography variant="caption" color="text.secondary" component="div">
                            Ref: {text(tx.reference)}
                          </Typography>
                        )}
                      </TableCell>
                      <TableCell align="right" sx={{ fontWeight: 700, color: out ? 'error.main' : 'success.main' }}>
                        {out ? '\u2212' : '+'}
                        {currency.formatConverted(Number(tx.amount) || 0, text(tx.currency) || undefined)}
                      </TableCell>
                    </TableRow>
                  );
                })
              )}
            </TableBody>
          </Table>
        </TableContainer>
      </Paper>

      <Dialog open={dialog} onClose={() => setDialog(false)} fullWidth maxWidth="md">
        <DialogTitle>
          <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
            <Typography variant="h6" sx={{ flex: 1 }}>
              New payment{' '}
              <Chip size="small" label={draft.isSchoolPayment ? 'School fees' : 'Regular'} sx={{ ml: 1 }} />
            </Typography>
            <IconButton aria-label="Close" onClick={() => setDialog(false)}>
              <CloseRounded />
            </IconButton>
          </Stack>
          <Typography variant="body2" color="text.secondary">
            {paymentType?.name ?? 'Pick category'} · {category?.name ?? 'Pick method'}
          </Typography>
        </DialogTitle>
        <DialogContent dividers>
          <Stack spacing={2}>
            {categories.length > 0 && (
              <Tabs value={category ? categoryId : false} onChange={(_, v) => setCategoryId(v)} variant="fullWidth">
                {categories.map((c) => (
                  <Tab
                    key={c.id}
                    value={c.id}
                    label={c.name}
                    iconPosition="start"
                    icon={
                      c.slug === 'cash' ? <PaymentsOutlined /> : c.slug === 'bank' ? <AccountBalanceOutlined /> : <MoreHorizRounded />
                    }
                  />
                ))}
              </Tabs>
            )}
            <Box>
              <Typography variant="subtitle2" sx={{ mb: 1 }}>
                What is this payment for?
              </Typography>
              <ToggleButtonGroup
                exclusive
                fullWidth
                value={draft.isSchoolPayment ? 'school' : 'regular'}
                onChange={(_, v) => v && switchMode(v === 'school')}
              >
                <ToggleButton value="school">
                  <Stack>
                    <span>School fees</span>
                    <Typography variant="caption">Tuition, transport, uniform</Typography>
                  </Stack>
                </ToggleButton>
                <ToggleButton value="regular">
                  <Stack>
                    <span>Regular expense</span>
                    <Typography variant="caption">Sales, supplies & services</Typography>
                  </Stack>
                </ToggleButton>
              </ToggleButtonGroup>
            </Box>

            {draft.isSchoolPayment && (
              <Paper variant="outlined" sx={{ p: 2 }}>
                <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 1 }}>
                  <Typography variant="subtitle2">Link to student</Typography>
                  <Chip size="small" color="warning" label="Required" />
                </Stack>
                <Autocomplete
                  options={students}
                  value={student ?? null}
                  onChange={(_, s) => setDraft((d) => ({ ...d, studentId: s?._id }))}
                  getOptionLabel={(s) => `${studentName(s)} (${s.studentNumber ?? ''})`}
                  isOptionEqualToValue={(a, b) => a._id === b._id}
                  noOptionsText="No active students — enrol them in School module"
                  renderOption={(props, s) => {
                    const { key, ...rest } = props as typeof props & { key: string };
                    const level = s.educationLevel ? (LEVELS[s.educationLevel] ?? s.educationLevel) : '';
                    return (
                      <li key={key} {...rest}>
                        <Box>
                          <Typography sx={{ fontWeight: 700 }}>{studentName(s)}</Typography>
                          <Typography variant="caption" sx={{ fontFamily: 'monospace' }}>
                            {s.studentNumber ?? ''}
                            {s.className ? ` · ${s.className}` : ''}
                            {level ? ` · ${level}` : ''}
                          </Typography>
                        </Box>
                      </li>
                    );
                  }}
                  renderInput={(params) => <TextField {...params} placeholder="Search name or student number…" />}
                />
                {balance && balance.hasClassFees && (
                  <Box sx={{ mt: 1.5 }} data-testid="balance-preview">
                    <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
                      <Typography variant="body2">{balance.termLabel}</Typography>
                      <Typography variant="body2">{balance.percentPaid ?? 0}% paid</Typography>
                    </Stack>
                    <LinearProgress
                      variant="determinate"
                      color={(balance.remainingBalance ?? 0) <= 0 ? 'success' : 'primary'}
                      value={Math.max(0, Math.min(100, balance.percentPaid ?? 0))}
                      sx={{ my: 0.5 }}
                    />
                    <Stack direction="row" sx={{ justifyContent: 'space-between' }}>
                      <Typography variant="caption">Term fees {formatCurrency(balance.feesPerTerm ?? 0, schoolCode)}</Typography>
                      {(balance.remainingBalance ?? 0) > 0 ? (
                        <Typography variant="caption" color="error">
                          {formatCurrency(balance.remainingBalance, schoolCode)} remaining
                        </Typography>
                      ) : (
                        <Typography variant="caption" color="success.main">
                          Fully paid
                        </Typography>
                      )}
                    </Stack>
                  </Box>
                )}
                {balance && student && balance.hasClassFees === false && (
                  <Alert severity="warning" sx={{ mt: 1.5 }}>
                    Assign this student to a class with fees per term in School → Classes.
                  </Alert>
                )}
              </Paper>
            )}

            <Box>
              <Typography variant="subtitle2" sx={{ mb: 1 }}>
                {draft.isSchoolPayment ? 'Fee category' : 'Expense category'}
              </Typography>
              {modeTypes.length === 0 ? (
                <Typography color="text.secondary">No categories configured — add them in Finance settings.</Typography>
              ) : (
                <Box sx={{ display: 'grid', gap: 1, gridTemplateColumns: { xs: '1fr 1fr', md: '1fr 1fr 1fr' } }}>
                  {modeTypes.map((t) => {
                    const id = t.id.toLowerCase();
                    const selected = t.id === typeId;
                    return (
                      <Card key={t.id} variant="outlined" sx={{ borderColor: selected ? 'primary.main' : undefined }}>
                        <CardActionArea sx={{ p: 1.5 }} onClick={() => setTypeId(t.id)} data-payment-type={t.id}>
                          <Typography sx={{ fontWeight: 600 }}>{t.name}</Typography>
                          <Typography variant="caption" color="text.secondary">
                            {draft.isSchoolPayment ? schoolSubtitle(id) : regularSubtitle(id)}
                          </Typography>
                          {selected && <Chip size="small" color="primary" label="Selected" sx={{ ml: 1 }} />}
                        </CardActionArea>
                      </Card>
                    );
                  })}
                </Box>
              )}
            </Box>

            <Box>
              <Typography variant="subtitle2" sx={{ mb: 1 }}>
                Transaction type
              </Typography>
              <Stack direction="row" spacing={1}>
                {TX_TYPES.map((t) => (
                  <Chip
                    key={t.value}
                    label={t.label}
                    color={t.color}
                    variant={draft.type === t.value ? 'filled' : 'outlined'}
                    onClick={() => setDraft((d) => ({ ...d, type: t.value }))}
                  />
                ))}
              </Stack>
            </Box>

            <TextField
              label="Amount"
              type="number"
              value={draft.amount}
              autoFocus={!draft.isSchoolPayment}
              onChange={(e) => setDraft((d) => ({ ...d, amount: e.target.value }))}
              slotProps={{
                htmlInput: { min: 0, step: 0.01, name: 'amount' },
                input: { startAdornment: <InputAdornment position="start">$</InputAdornment> },
              }}
            />
            <Stack direction={{ xs: 'column', md: 'row' }} spacing={2}>
              <TextField
                fullWidth
                label="Reference"
                placeholder="Receipt #, invoice…"
                value={draft.reference}
                onChange={(e) => setDraft((d) => ({ ...d, reference: e.target.value }))}
              />
              <TextField
                fullWidth
                label="Description"
                placeholder="Optional note"
                value={draft.description}
                onChange={(e) => setDraft((d) => ({ ...d, description: e.target.value }))}
              />
            </Stack>
            {complete && (
              <Paper variant="outlined" sx={{ p: 1.5, bgcolor: 'action.hover' }}>
                <Typography variant="caption" color="text.secondary">
                  You are recording
                </Typography>
                <Typography sx={{ fontWeight: 600 }}>
                  ${Number(draft.amount).toFixed(2)} · {paymentType?.name} · {draft.type}
                </Typography>
                {draft.isSchoolPayment && student && (
                  <Typography variant="body2">
                    {studentName(student)} ({student.studentNumber ?? ''})
                  </Typography>
                )}
              </Paper>
            )}
          </Stack>
        </DialogContent>
        <DialogActions>
          <Button onClick={() => setDialog(false)}>Cancel</Button>
          <Button variant="contained" disabled={!complete || recording} onClick={() => void record()}>
            {recording ? 'Recording…' : draft.isSchoolPayment ? 'Record school fee' : 'Record payment'}
          </Button>
        </DialogActions>
      </Dialog>

      <Drawer anchor="right" open={detail !== null} onClose={() => setDetail(null)}>
        {detail && (
          <Box sx={{ width: { xs: '100vw', sm: 400 }, p: 3 }} data-testid="cashier-drawer">
            <Stack direction="row" spacing={1} sx={{ alignItems: 'center', mb: 2 }}>
              <Typography variant="h6" sx={{ flex: 1 }}>
                Payment details
              </Typography>
              <Chip size="small" label={typeLabel(detail.type)} color={colorOf(detail.type)} />
              <IconButton aria-label="Close" onClick={() => setDetail(null)}>
                <CloseRounded />
              </IconButton>
            </Stack>
            <Typography variant="h4" sx={{ fontWeight: 700, color: isMoneyOut(detail.type) ? 'error.main' : 'success.main' }}>
              {isMoneyOut(detail.type) ? '\u2212' : '+'}
              {txMoney(detail)}
            </Typography>
            <Stack spacing={1} sx={{ mt: 2 }}>
              {detailRows(detail, schoolCode).map(([label, value, color]) =>
                label === '-' ? (
                  <Divider key={`d${value}`} />
                ) : (
                  <Stack key={label} direction="row" sx={{ justifyContent: 'space-between' }}>
                    <Typography variant="body2" color="text.secondary">
                      {label}
                    </Typography>
                    <Typography variant="body2" color={color}>
                      {value || '—'}
                    </Typography>
                  </Stack>
                ),
              )}
            </Stack>
            <Button variant="outlined" sx={{ mt: 3 }} onClick={() => setReceiptTx(detail)}>
              View receipt
            </Button>
          </Box>
        )}
      </Drawer>

      <Dialog open={receipt !== null} onClose={() => setReceiptTx(null)} fullWidth maxWidth="xs">
        <DialogTitle>
          <Stack direction="row" sx={{ alignItems: 'center' }}>
            <Box sx={{ flex: 1 }}>
              <Typography variant="h6">Transaction receipt</Typography>
              <Typography variant="caption" color="text.secondary">
                Print or close when finished
              </Typography>
            </Box>
            <IconButton aria-label="Close receipt" onClick={() => setReceiptTx(null)}>
              <CloseRounded />
            </IconButton>
          </Stack>
        </DialogTitle>
        <DialogContent>{receipt && <ReceiptView receipt={receipt} onClose={() => setReceiptTx(null)} />}</DialogContent>
      </Dialog>
      {snackbar}
    </Stack>
  );
}

// The drawer's label-value rows ("-" marks a divider).
function detailRows(tx: Doc, schoolCode: string): [string, string, string?][] {
  const at = Date.parse(text(tx.createdAt));
  const date = Number.isFinite(at)
    ? new Date(at).toLocaleString('en-US', {
        weekday: 'short',
        month: 'long',
        day: 'numeric',
        year: 'numeric',
        hour: '2-digit',
        minute: '2-digit',
      })
    : '';
  const rows: [string, string, string?][] = [
    ['Date', date],
    ['-', '1'],
    ['Category', text(tx.accountCategory)],
    ['Payment type', text(tx.paymentType)],
    ['Reference', text(tx.reference)],
    ['Description', text(tx.description)],
  ];
  if (tx.isSchoolPayment === true) {
    const name = text(tx.studentName);
    rows.push(['Student', name ? `${name}${tx.studentNumber ? ` (${text(tx.studentNumber)})` : ''}` : '']);
    if (text(tx.className)) rows.push(['Class', text(tx.className)]);
    if (text(tx.schoolTermLabel)) rows.push(['Term', text(tx.schoolTermLabel)]);
    const total = Number(tx.termFeesTotal) || 0;
    if (total > 0) {
      const remaining = Number(tx.termFeesRemaining) || 0;
      rows.push(['Term fees', formatCurrency(total, schoolCode)]);
      rows.push(['Paid this term', formatCurrency(Number(tx.termFeesPaid) || 0, schoolCode)]);
      rows.push(['Remaining', formatCurrency(remaining, schoolCode), remaining > 0 ? 'error' : 'success.main']);
    }
  }
  if (text(tx.paymentMethod)) rows.push(['Method', text(tx.paymentMethod)]);
  return rows;
}
