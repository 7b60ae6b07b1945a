'use client';

import { useCallback, useEffect, useMemo, useState } from 'react';
import NextLink from 'next/link';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Link from '@mui/material/Link';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import AddRoundedIcon from '@mui/icons-material/AddRounded';
import FigureStrip from '@/components/common/FigureStrip';
import SectionTabBar from '@/components/common/SectionTabBar';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import {
  feesGetInvoices,
  feesGetScholarships,
  feesGetStats,
  feesGetStructures,
  schoolGetClasses,
  schoolGetStudents,
  schoolGetStudentsWithBalances,
} from '@/lib/api';
import { debtorRows, INVOICE_STATUSES, money, ofLevel, SCHOLARSHIP_STATUSES } from '@/lib/fees/fees-page';
import { PART_ROWS, windowOf } from '@/lib/list-window';
import { num, type Doc } from '@/lib/records/common';
import { resolveSchoolTerm } from '@/lib/school/payment-rules';
import DebtorsTab from './DebtorsTab';
import InvoicesTab from './InvoicesTab';
import ScholarshipsTab from './ScholarshipsTab';
import StructuresTab from './StructuresTab';

const TABS = [
  { id: 'structures', label: 'Structures' },
  { id: 'invoices', label: 'Invoices' },
  { id: 'scholarships', label: 'Scholarships' },
  { id: 'debtors', label: 'Debtors' },
] as const;
type TabId = (typeof TABS)[number]['id'];
const ADD_LABEL: Partial<Record<TabId, string>> = { structures: 'Add fee type', invoices: 'New invoice', scholarships: 'Add scholarship' };


export interface FeesData {
  stats: Doc;
  structures: Doc[];
  scholarships: Doc[];
  classes: Doc[];
  students: Doc[];
  balances: Doc[];
}
const EMPTY: FeesData = { stats: {}, structures: [], scholarships: [], classes: [], students: [], balances: [] };

/** How long typing rests before the invoices are searched. */
const SEARCH_PAUSE_MS = 300;

// The fee management page: the catalogue of the active level, class term fees,
// invoices, scholarships and the term's debtors.
export default function FeesPage() {
  return (
    <SchoolLevelProvider>
      <PageFailureProvider>
        <FeesPageBody />
      </PageFailureProvider>
    </SchoolLevelProvider>
  );
}

function FeesPageBody() {
  const { activeLevel, settings } = useSchoolLevel();
  const { attempt, clear } = usePageFailure();
  const [tab, setTab] = useState<TabId>('structures');
  const [status, setStatus] = useState('all');
  const [search, setSearch] = useState('');
  const [data, setData] = useState<FeesData>(EMPTY);
  const [invoices, setInvoices] = useState<{ rows: Doc[]; total: number }>({ rows: [], total: 0 });
  const [invoiceSearch, setInvoiceSearch] = useState('');
  const [adding, setAdding] = useState<TabId | null>(null);
  const term = useMemo(() => resolveSchoolTerm(settings), [settings]);
  const filter = useMemo(() => (status === 'all' ? {} : { status }), [status]);

  // The invoices grow with the school: the newest of the level that hold the search are asked for.
  useEffect(() => {
    const timer = setTimeout(() => setInvoiceSearch(search), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [search]);
  const sentSearch = tab === 'invoices' ? invoiceSearch : '';
  const loadInvoices = useCallback(async () => {
    const answer = await attempt(() => feesGetInvoices(filter, { educationLevel: activeLevel, search: sentSearch, limit: PART_ROWS }));
    if (answer?.success) setInvoices(windowOf(answer.data));
  }, [attempt, activeLevel, filter, sentSearch]);

  const loadRest = useCallback(async () => {
    // Each part is replaced only by an answer that succeeded; a failure is shown in the page.
    const [stats, structures, scholarships, classes, students, balances] = await Promise.all([
      attempt(() => feesGetStats()),
      attempt(() => feesGetStructures({ educationLevel: activeLevel })),
      attempt(() => feesGetScholarships(filter)),
      attempt(() => schoolGetClasses({ educationLevel: activeLevel })),
      attempt(() => schoolGetStudents({ status: 'active' })),
      attempt(() => schoolGetStudentsWithBalances({})),
    ]);
    const list = (a: { success: boolean; data?: unknown } | null) => (a?.success && Array.isArray(a.data) ? (a.data as Doc[]) : null);
    setData((d) => ({
      stats: stats?.success && stats.data ? (stats.data as Doc) : d.stats,
      structures: list(structures) ?? d.structures,
      scholarships: list(scholarships) ?? d.scholarships,
      classes: list(classes) ?? d.classes,
      students: list(students) ?? d.students,
      balances: list(balances) ?? d.balances,
    }));
  }, [attempt, activeLevel, filter]);

  useEffect(() => {
    void loadInvoices();
  }, [loadInvoices]);
  useEffect(() => {
    void loadRest();
  }, [loadRest]);
  const load = useCallback(async () => {
    await Promise.all([loadInvoices(), loadRest()]);
  }, [loadInvoices, loadRest]);

  const view = useMemo(
    () => ({
      scholarships: ofLevel(data.scholarships, activeLevel),
      students: ofLevel(data.students, activeLevel),
      debtors: debtorRows(data.balances),
    }),
    [data, activeLevel],
  );

  const changeTab = (id: string) => {
    setTab(id as TabId);
    setSearch('');
    setStatus('all');
    clear();
  };

  const figures: [string, string | number][] = [
    ['Outstanding', money(data.stats.outstanding)],
    ['Collected', money(data.stats.collected)],
    ['Invoices', num(data.stats.invoices)],
    ['Scholarships', num(data.stats.activeScholarships)],
  ];
  const statuses = tab === 'invoices' ? INVOICE_STATUSES : tab === 'scholarships' ? SCHOLARSHIP_STATUSES : null;
  const addLabel = ADD_LABEL[tab];

  return (
    <Box sx={{ p: { xs: 2, md: 3 }, width: '100%' }} data-testid="fees-page">
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ alignItems: { md: 'center' }, justifyContent: 'space-between' }}>
        <Box>
          <Typography variant="overline" color="text.secondary">
            Finance
          </Typography>
          <Typography variant="h4" component="h1">
            Fee management
          </Typography>
          <Typography color="text.secondary" data-testid="fees-intro">
            Fee catalogue, student invoices, scholarships, and debtors for {term.label}. Collect payments in the{' '}
            <Link component={NextLink} href="/cashier" prefetch={false}>
              cash office
            </Link>
            .
          </Typography>
        </Box>
        <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
          <LevelPicker compact />
          {addLabel && (
            <Button variant="contained" startIcon={<AddRoundedIcon />} onClick={() => setAdding(tab)} sx={{ whiteSpace: 'nowrap', flexShrink: 0 }}>
              {addLabel}
            </Button>
          )}
        </Stack>
      </Stack>

      <FigureStrip figures={figures} />

      <PageFailureAlert />

      <Paper>
        <SectionTabBar tabs={TABS} value={tab} onChange={changeTab} ariaLabel="Fee sections" />
        <Box sx={{ p: { xs: 2, md: 3 } }}>
          <Stack direction="row" spacing={2} sx={{ mb: 2 }}>
            <TextField size="small" variant="outlined" placeholder="Search…" value={search} onChange={(e) => setSearch(e.target.value)} slotProps={{ htmlInput: { 'data-testid': 'fees-search' } }} />
            {statuses && (
              <TextField select size="small" variant="outlined" label="Status" value={status} onChange={(e) => setStatus(e.target.value)} sx={{ minWidth: 160 }} data-testid="fees-status">
                <MenuItem value="all">All</MenuItem>
                {statuses.map((s) => (
                  <MenuItem key={s} value={s}>
                    {s}
                  </MenuItem>
                ))}
              </TextField>
            )}
          </Stack>
          {tab === 'structures' && (
            <StructuresTab data={data} search={search} termLabel={term.label} adding={adding === 'structures'} onAddClosed={() => setAdding(null)} reload={load} />
          )}
          {tab === 'invoices' && (
            <InvoicesTab
              invoices={invoices.rows}
              total={invoices.total}
              students={view.students}
              structures={data.structures}
              termLabel={term.label}
              adding={adding === 'invoices'}
              onAddClosed={() => setAdding(null)}
              reload={load}
            />
          )}
          {tab === 'scholarships' && (
            <ScholarshipsTab
              scholarships={view.scholarships}
              students={view.students}
              search={search}
              adding={adding === 'scholarships'}
              onAddClosed={() => setAdding(null)}
              reload={load}
            />
          )}
          {tab === 'debtors' && <DebtorsTab rows={view.debtors} search={search} />}
        </Box>
      </Paper>
    </Box>
  );
}
