'use client';

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import CircularProgress from '@mui/material/CircularProgress';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { useAuth } from '@/components/auth/AuthProvider';
import ListCutNote from '@/components/common/ListCutNote';
import { usePageMessage } from '@/components/common/usePageMessage';
import { useRecordList } from '@/components/records/RecordPage';
import { PageFailureAlert, PageFailureProvider } from '@/components/school/PageFailure';
import {
  financeGetCashierTransactions,
  financeGetFinanceSettings,
  schoolGetSettings,
  schoolGetStudents,
  type CashierWindowFigures,
} from '@/lib/api';
import {
  cashierQuery,
  CSV_HEADERS,
  csvRows,
  greetingName,
  type CashierFilter,
  type Student,
} from '@/lib/finance/cashier';
import { DEFAULT_ACCOUNT_CATEGORIES, DEFAULT_PAYMENT_TYPES, type AccountCategory, type PaymentType } from '@/lib/finance/settings';
import { countOf, downloadCsv, localDate } from '@/lib/page-utils';
import CashierFigures from './CashierFigures';
import CashierFilterBar from './CashierFilterBar';
import CashierHeader from './CashierHeader';
import CashierTable, { cashierFilterOf, setCashierFilter, useCashierView } from './CashierTable';
import NewPaymentDialog from './NewPaymentDialog';
import PaymentDrawer from './PaymentDrawer';
import ReceiptDialog from './ReceiptDialog';
import { text, type Doc } from '@/lib/records/common';

// The cash office's counter: the newest transactions that pass the filters, with the figures
// over all of them, a new payment (school fees linked to a student), and each transaction's
// details and receipt.
export default function CashierPage() {
  const auth = useAuth();
  if (!auth.isLoaded) return <OpeningRegister />;
  return (
    <PageFailureProvider>
      <CashierBody />
    </PageFailureProvider>
  );
}

function OpeningRegister() {
  return (
    <Stack role="status" sx={{ alignItems: 'center', justifyContent: 'center', py: 10 }} spacing={2}>
      <CircularProgress />
      <Typography color="text.secondary">Opening your register…</Typography>
    </Stack>
  );
}

function CashierBody() {
  const auth = useAuth();
  const user = auth.user;
  const orgId = text(user?.publicMetadata?.companyId) || null;
  const [snackbar, show] = usePageMessage({ duration: 4000, horizontal: 'center' });

  const view = useCashierView();
  const views = useMemo(() => [view], [view]);
  const list = useRecordList(views, null);
  const [categories, setCategories] = useState<AccountCategory[]>(DEFAULT_ACCOUNT_CATEGORIES.map((c) => ({ ...c })));
  const [types, setTypes] = useState<PaymentType[]>(DEFAULT_PAYMENT_TYPES.map((t) => ({ ...t })));
  const [categoryId, setCategoryId] = useState('cash');
  const [students, setStudents] = useState<Student[]>([]);
  const [schoolCurrency, setSchoolCurrency] = useState<string | null>(null);
  const [panel, setPanel] = useState(true);
  const [dialog, setDialog] = useState({ open: false, session: 0 });
  const [detail, setDetail] = useState<Doc | null>(null);
  const [receiptTx, setReceiptTx] = useState<Doc | null>(null);

  const cashierName = greetingName(user as unknown as Doc);
  // The filter bar's inputs keep their identity between the list's loads and answers: it is drawn
  // again only when what it shows changed.
  const { values, query, setQuery, setFilter } = list;
  const filter = useMemo(() => cashierFilterOf({ values, query }), [values, query]);
  const onFilter = useCallback((patch: Partial<CashierFilter>) => setCashierFilter({ setQuery, setFilter }, patch), [setQuery, setFilter]);
  const togglePanel = useCallback(() => setPanel((p) => !p), []);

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

  const rows = list.rows;
  const total = list.total;
  const figures = list.figures as unknown as CashierWindowFigures;
  // The term figures are in the school's currency, US dollars unless its settings name one.
  const schoolCode = schoolCurrency ?? 'USD';
  const openNew = useCallback(() => setDialog((d) => ({ open: true, session: d.session + 1 })), []);
  const closeNew = () => setDialog((d) => ({ ...d, open: false }));

  // Every transaction that passes goes into the file, not only the part on the page.
  const exportCsv = async () => {
    const filename = `cashier-${localDate()}.csv`;
    try {
      const answer = total > rows.length ? await financeGetCashierTransactions(null, { ...cashierQuery(filter), limit: total }) : null;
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

  const exportRef = useRef(exportCsv);
  useLayoutEffect(() => {
    exportRef.current = exportCsv;
  });
  const onExport = useCallback(() => void exportRef.current(), []);

  if (list.loading) return <OpeningRegister />;

  return (
    <Stack spacing={2} sx={{ width: '100%' }} data-testid="cashier-page">
      <CashierHeader
        cashierName={cashierName}
        inView={total}
        refreshing={list.refreshing}
        onRefresh={() => void list.load()}
        onCreate={openNew}
      />
      <CashierFigures figures={figures} />
      <PageFailureAlert />
      <Paper sx={{ p: 2 }}>
        <CashierFilterBar
          filter={filter}
          onFilter={onFilter}
          categories={categories}
          types={types}
          panel={panel}
          onTogglePanel={togglePanel}
          canExport={total > 0}
          onExport={onExport}
        />
        <ListCutNote text={list.cut} sx={{ mt: 2 }} />
        <CashierTable list={list} onOpen={setDetail} onCreate={openNew} />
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
          void list.load();
        }}
        show={show}
      />
      <PaymentDrawer tx={detail} schoolCode={schoolCode} onClose={() => setDetail(null)} onReceipt={setReceiptTx} />
      <ReceiptDialog tx={receiptTx} schoolCode={schoolCode} onClose={() => setReceiptTx(null)} />
      {snackbar}
    </Stack>
  );
}
