'use client';

import { useEffect, useMemo, useRef, useState } from 'react';
import Alert from '@mui/material/Alert';
import Autocomplete, { createFilterOptions } from '@mui/material/Autocomplete';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CardActionArea from '@mui/material/CardActionArea';
import Chip from '@mui/material/Chip';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
import LinearProgress from '@mui/material/LinearProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import ToggleButton from '@mui/material/ToggleButton';
import ToggleButtonGroup from '@mui/material/ToggleButtonGroup';
import Typography from '@mui/material/Typography';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import CloseRounded from '@mui/icons-material/CloseRounded';
import MoreHorizRounded from '@mui/icons-material/MoreHorizRounded';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import type { ShowMessage } from '@/components/common/usePageMessage';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import { financeCreateCashierTransaction, schoolGetStudentTermFeeBalance } from '@/lib/api';
import {
  draftComplete,
  EMPTY_DRAFT,
  isSchoolFeePaymentType,
  studentName,
  transactionPayload,
  TX_TYPES,
  type Draft,
  type Student,
} from '@/lib/finance/cashier';
import { splitPaymentTypes, type AccountCategory, type PaymentType } from '@/lib/finance/settings';
import { formatCurrency } from '@/lib/page-utils';
import type { Doc } from '@/lib/records/common';

const LEVELS: Record<string, string> = { primary: 'Primary', high_school: 'High school', tertiary: 'Tertiary' };

const studentLabel = (s: Student) => `${studentName(s)} (${s.studentNumber ?? ''})`;
// A school's students run to thousands: the picker shows the first matches of what is typed.
const filterStudents = createFilterOptions<Student>({ limit: 50, stringify: studentLabel });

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

interface Props {
  open: boolean;
  orgId: string | null;
  cashierName: string;
  categories: readonly AccountCategory[];
  types: readonly PaymentType[];
  /** The selected category: kept from one payment to the next. */
  categoryId: string;
  onCategory: (id: string) => void;
  students: readonly Student[];
  /** The school's currency, in which the term figures are kept. */
  schoolCode: string;
  onClose: () => void;
  onRecorded: (tx: Doc | undefined) => void;
  show: ShowMessage;
}

// The new payment: its category, regular or school mode, the student and the term balance,
// the payment type, the transaction type, the amount and what it is recorded with. Mounted
// anew (a new key) for each new payment, it starts with a fresh draft and the first regular
// payment type, and stays open with its draft after a failed recording.
export default function NewPaymentDialog(props: Props) {
  const { categories, types, categoryId, onCategory, students, schoolCode, show } = props;
  const currency = useCurrency();
  const split = useMemo(() => splitPaymentTypes(types), [types]);
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const [typeId, setTypeId] = useState(() => split.general[0]?.id ?? types[0]?.id ?? '');
  const [recording, setRecording] = useState(false);
  const [balance, setBalance] = useState<Balance | null>(null);
  const balanceRequest = useRef(0);

  const category = categories.find((c) => c.id === categoryId);
  const paymentType = types.find((t) => t.id === typeId);
  const modeTypes = draft.isSchoolPayment ? split.school : split.general;
  const student = students.find((s) => s._id === draft.studentId);
  const complete = draftComplete(draft, category, paymentType);

  // The balance preview: only the answer to the newest request is shown.
  useEffect(() => {
    if (!props.open || !draft.isSchoolPayment || !draft.studentId) {
      setBalance(null);
      return;
    }
    const typed = Number(draft.amount);
    // The typed amount is in the till's currency; the balance is kept in the school's. The native
    // side counts what this type of payment will pay of the term's invoices.
    const additional = paymentType && Number.isFinite(typed) ? currency.convertForDisplay(typed, currency.defaultCurrency, schoolCode) : 0;
    const payment = paymentType ? { paymentTypeId: paymentType.id, paymentType: paymentType.name } : undefined;
    const mine = ++balanceRequest.current;
    schoolGetStudentTermFeeBalance(draft.studentId, additional, payment)
      .then((answer) => {
        if (mine === balanceRequest.current && answer?.success && answer.data) setBalance(answer.data as Balance);
      })
      .catch(() => {});
  }, [props.open, draft.isSchoolPayment, draft.studentId, draft.amount, paymentType, currency, schoolCode]);

  const switchMode = (school: boolean) => {
    setDraft((d) => ({ ...d, isSchoolPayment: school, studentId: school ? d.studentId : undefined }));
    const list = school ? split.school : split.general;
    if (!list.some((t) => t.id === typeId)) setTypeId(list[0]?.id ?? '');
  };

  const record = async () => {
    if (!props.orgId || !category || !paymentType || draft.amount === '') return;
    if ((draft.isSchoolPayment || isSchoolFeePaymentType(paymentType)) && !student) return;
    setRecording(true);
    try {
      const data = transactionPayload({
        orgId: props.orgId,
        draft,
        category,
        type: paymentType,
        student,
        currency: currency.defaultCurrency,
        cashierName: props.cashierName,
      });
      const answer = await financeCreateCashierTransaction(data);
      if (answer?.success) {
        show('Payment recorded successfully', 'success');
        props.onRecorded(answer.data as Doc | undefined);
      } else show(answer?.error || 'Failed to record', 'error');
    } catch {
      show('Failed to record transaction', 'error');
    } finally {
      setRecording(false);
    }
  };

  return (
    <Dialog open={props.open} onClose={props.onClose} fullWidth maxWidth="md">
      <DialogTitle>
        <Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>
          <Typography variant="h6" sx={{ flex: 1 }}>
            New payment <Chip size="small" label={draft.isSchoolPayment ? 'School fees' : 'Regular'} sx={{ ml: 1 }} />
          </Typography>
          <IconButton aria-label="Close" onClick={props.onClose}>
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
            <Tabs value={category ? categoryId : false} onChange={(_, v) => onCategory(v)} variant="fullWidth">
              {categories.map((c) => (
                <Tab
                  key={c.id}
                  value={c.id}
                  label={c.name}
                  iconPosition="start"
                  icon={c.slug === 'cash' ? <PaymentsOutlined /> : c.slug === 'bank' ? <AccountBalanceOutlined /> : <MoreHorizRounded />}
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
                getOptionLabel={studentLabel}
                isOptionEqualToValue={(a, b) => a._id === b._id}
                filterOptions={filterStudents}
                noOptionsText="No active students — enrol them in School module"
                renderOption={(optionProps, s) => {
                  const { key, ...rest } = optionProps as typeof optionProps & { key: string };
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
                {currency.formatMoney(Number(draft.amount), { currency: currency.defaultCurrency })} · {paymentType?.name} · {draft.type}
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
        <Button onClick={props.onClose}>Cancel</Button>
        <Button variant="contained" disabled={!complete || recording} onClick={() => void record()}>
          {recording ? 'Recording…' : draft.isSchoolPayment ? 'Record school fee' : 'Record payment'}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
