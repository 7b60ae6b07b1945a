'use client';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import CircularProgress from '@mui/material/CircularProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { useAuth } from '@/components/auth/AuthProvider';
import ListCutNote from '@/components/common/ListCutNote';
import { usePageMessage } from '@/components/common/usePageMessage';
import {
  financeGetCashierTransactions,
  financeGetFinanceSettings,
  schoolGetSettings,
  schoolGetStudents,
  type CashierWindow,
} from '@/lib/api';
import {
  cashierQuery,
  CSV_HEADERS,
  csvRows,
  figuresOf,
  greetingName,
  NO_FILTER,
  type CashierFilter,
  type Student,
} from '@/lib/finance/cashier';
import { DEFAULT_ACCOUNT_CATEGORIES, DEFAULT_PAYMENT_TYPES, type AccountCategory, type PaymentType } from '@/lib/finance/settings';
import { cutText, PART_ROWS } from '@/lib/list-window';
import { countOf, downloadCsv, localDate } from '@/lib/page-utils';
import CashierFigures from './CashierFigures';
import CashierFilterBar from './CashierFilterBar';
import CashierHeader from './CashierHeader';
import CashierTable from './CashierTable';
import NewPaymentDialog from './NewPaymentDialog';
import PaymentDrawer from './PaymentDrawer';
import ReceiptDialog from './ReceiptDialog';
import { text, type Doc } from '@/lib/records/common';

/** How long typing rests before the search is asked for. */
const SEARCH_PAUSE_MS = 300;

// The cash office's counter: the newest transactions that pass the filters, with the figures
// over all of them, a new payment (school fees linked to a student), and each transaction's
// details and receipt.
export default function CashierPage() {
  const auth = useAuth();
  const user = auth.user;
  const orgId = text(user?.publicMetadata?.companyId) || null;
  const [snackbar, show] = usePageMessage({ duration: 4000, horizontal: 'center' });

  const [list, setList] = useState<CashierWindow | null>(null);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [categories, setCategories] = useState<AccountCategory[]>(DEFAULT_ACCOUNT_CATEGORIES.map((c) => ({ ...c })));
  const [types, setTypes] = useState<PaymentType[]>(DEFAULT_PAYMENT_TYPES.map((t) => ({ ...t })));
  const [categoryId, setCategoryId] = useState('cash');
  const [students, setStudents] = useState<Student[]>([]);
  const [schoolCurrency, setSchoolCurrency] = useState<string | null>(null);
  const [filter, setFilter] = useState<CashierFilter>(NO_FILTER);
  const [search, setSearch] = useState('');
  const [panel, setPanel] = useState(true);
  const [dialog, setDialog] = useState({ open: false, session: 0 });
  const [detail, setDetail] = useState<Doc | null>(null);
  const [receiptTx, setReceiptTx] = useState<Doc | null>(null);
  const latest = useRef(0);

  const cashierName = greetingName(user as unknown as Doc);
  // The search is asked for once typing rests; the other filters at once.
  useEffect(() => {
    const timer = setTimeout(() => setSearch(filter.search), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [filter.search]);
  const query = useMemo(() => cashierQuery({ ...filter, search }), [filter, search]);

  const loadTransactions = useCallback(
    async (first: boolean) => {
      if (first) setLoading(true);
      else setRefreshing(true);
      const mine = ++latest.current;
      const failed = (message: string) => {
        setList(null);
        show(message, 'error');
      };
      try {
        const answer = await financeGetCashierTransactions(null, { ...query, limit: PART_ROWS });
        if (mine !== latest.current) return;
        if (answer?.success) setList(answer.data ?? null);
        else failed(answer?.error || 'Failed to load cashier payments');
      } catch {
        if (mine === latest.current) failed('Failed to load cashier payments');
      } finally {
        if (mine === latest.current) {
          setLoading(false);
          setRefreshing(false);
        }
      }
    },
    [query, show],
  );

  const loaded = useRef(false);
  useEffect(() => {
    if (!auth.isLoaded) return;
    void loadTransactions(!loaded.current);
    loaded.current = true;
  }, [auth.isLoaded, loadTransactions]);

  useEffect(() => {
    if (!auth.isLoaded) return;
    let live = true;
    if (orgId)
      financeGetFinanceSettings(orgId)
        .then((answer) => {
          if (!live || !answer?.success || !answer.data) return;
          const data = answer.data as Doc;
          const cats = (Array.isArray(data.accountCategories) ? (data.accountCategories as AccountCategory[]) : []).filter((c) => c.enabled);
          const kinds = (Array.isArray(data.paymentTypes) ? (data.paymentTypes as PaymentType[]) : []).filter((t) => t.enabled);
          setCategories(cats);
          setTypes(kinds);
          setCategoryId((id) => (cats.some((c) => c.id === id) ? id : (cats[0]?.id ?? '')));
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

  const rows = list?.rows ?? [];
  const total = list?.total ?? 0;
  const figures = useMemo(() => figuresOf(list), [list]);
  // The term figures are in the school's currency, US dollars unless its settings name one.
  const schoolCode = schoolCurrency ?? 'USD';
  const openNew = useCallback(() => setDialog((d) => ({ open: true, session: d.session + 1 })), []);
  const closeNew = () => setDialog((d) => ({ ...d, open: false }));

  // Every transaction that passes goes into the file, not only the part on the page.
  const exportCsv = async () => {
    const filename = `cashier-${localDate()}.csv`;
    try {
      const answer = total > rows.length ? await financeGetCashierTransactions(null, { ...query, limit: total }) : null;
      if (answer && !answer.success) {
        show(answer.error || 'Failed to load cashier payments', 'error');
        return;
      }
      const result = downloadCsv(filename, CSV_HEADERS, csvRows(answer?.data?.rows ?? rows));
      if (result.success) show(`Exported ${countOf(result.rowCount, 'payment')} to ${result.filename}`, 'success');
      else show(result.error, 'error');
    } catch {
      show('Failed to load cashier payments', 'error');
    }
  };

  if (loading && !list)
    return (
      <Stack sx={{ alignItems: 'center', justifyContent: 'center', py: 10 }} spacing={2}>
        <CircularProgress />
        <Typography color="text.secondary">Opening your register…</Typography>
      </Stack>
    );

  return (
    <Stack spacing={2} sx={{ width: '100%' }} data-testid="cashier-page">
      <CashierHeader
        cashierName={cashierName}
        inView={total}
        refreshing={refreshing}
        onRefresh={() => void loadTransactions(false)}
        onCreate={openNew}
      />
      <CashierFigures figures={figures} />
      <Paper sx={{ p: 2 }}>
        <CashierFilterBar
          filter={filter}
          onFilter={(patch) => setFilter((f) => ({ ...f, ...patch }))}
          categories={categories}
          types={types}
          panel={panel}
          onTogglePanel={() => setPanel((p) => !p)}
          canExport={total > 0}
          onExport={() => void exportCsv()}
        />
        <ListCutNote text={cutText(rows.length, total, 'narrow by date, type or search')} sx={{ mt: 2 }} />
        <CashierTable rows={rows} refreshing={refreshing} onOpen={setDetail} onCreate={openNew} />
      </Paper>

      <NewPaymentDialog
        key={dialog.session}
        open={dialog.open}
        orgId={orgId}
        cashierName={cashierName}
        categories={categories}
        types={types}
        categoryId={categoryId}
        onCategory={setCategoryId}
        students={students}
        schoolCode={schoolCode}
        onClose={closeNew}
        onRecorded={(tx) => {
          closeNew();
          if (tx) setReceiptTx(tx);
          void loadTransactions(false);
        }}
        show={show}
      />
      <PaymentDrawer tx={detail} schoolCode={schoolCode} onClose={() => setDetail(null)} onReceipt={setReceiptTx} />
      <ReceiptDialog tx={receiptTx} schoolCode={schoolCode} onClose={() => setReceiptTx(null)} />
      {snackbar}
    </Stack>
  );
}
