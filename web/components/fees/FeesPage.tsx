'use client';

import NextLink from 'next/link';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Link from '@mui/material/Link';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import FigureStrip from '@/components/common/FigureStrip';
import ListCutNote from '@/components/common/ListCutNote';
import SectionTabBar from '@/components/common/SectionTabBar';
import { RecordDialog, RecordTable, RecordToolbar, useRecordActions, useRecordList, type AnyEditor, type NewRecordButton, type RecordFilter } from '@/components/records/RecordPage';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import { money } from '@/lib/fees/fees-page';
import { num } from '@/lib/records/common';
import { DEBTORS } from './DebtorsTab';
import { useTermLabel } from './FeeDialog';
import { INVOICES } from './InvoicesTab';
import { SCHOLARSHIPS } from './ScholarshipsTab';
import { ClassTermFee, STRUCTURES } from './StructuresTab';

const TABS = [STRUCTURES, INVOICES, SCHOLARSHIPS, DEBTORS];
const SECTIONS = TABS.map((t) => ({ id: t.key, label: t.label }));
const NO_TAB_FILTERS: readonly RecordFilter[] = [];
const TOOLBAR_SX = { mb: 2 } as const;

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
  const { activeLevel } = useSchoolLevel();
  const { clear } = usePageFailure();
  const termLabel = useTermLabel();
  const list = useRecordList(TABS, activeLevel);
  const actions = useRecordActions(list);
  const tab = list.view as (typeof TABS)[number];
  const stats = list.figures;

  const changeTab = (id: string) => {
    list.openView(TABS.findIndex((t) => t.key === id));
    clear();
  };

  const figures: [string, string | number][] = [
    ['Outstanding', money(stats.outstanding)],
    ['Collected', money(stats.collected)],
    ['Invoices', num(stats.invoices)],
    ['Scholarships', num(stats.activeScholarships)],
  ];
  const add = (tab.newButtons as readonly NewRecordButton<unknown>[])[0];
  const table = (
    <RecordTable
      view={tab}
      rows={list.shown}
      onAction={actions.runAction}
      onEdit={tab.editor ? (row) => actions.openEditor(row, tab.editor as AnyEditor) : undefined}
      onDelete={actions.remove}
      lookups={list.lookups}
    />
  );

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
            Fee catalogue, student invoices, scholarships, and debtors for {termLabel}. Collect payments in the{' '}
            <Link component={NextLink} href="/cashier" prefetch={false}>
              cash office
            </Link>
            .
          </Typography>
        </Box>
        <Stack direction="row" spacing={2} sx={{ alignItems: 'center' }}>
          <LevelPicker compact />
          {add && (
            <Button variant="contained" startIcon={add.icon} onClick={() => actions.openNew(add)} sx={{ whiteSpace: 'nowrap', flexShrink: 0 }}>
              {add.label}
            </Button>
          )}
        </Stack>
      </Stack>

      <FigureStrip figures={figures} />

      <PageFailureAlert />

      <Paper>
        <SectionTabBar tabs={SECTIONS} value={tab.key} onChange={changeTab} ariaLabel="Fee sections" />
        <Box sx={{ p: { xs: 2, md: 3 } }}>
          <RecordToolbar list={list} tabFilters={NO_TAB_FILTERS} sx={TOOLBAR_SX} />
          <ListCutNote text={list.cut} />
          {tab === STRUCTURES ? (
            <Stack spacing={3}>
              <ClassTermFee classes={list.lookups.classes ?? []} reload={list.load} />
              {table}
            </Stack>
          ) : (
            table
          )}
        </Box>
      </Paper>
      <RecordDialog list={list} actions={actions} level={activeLevel} />
    </Box>
  );
}
