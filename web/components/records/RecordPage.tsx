'use client';

/**
 * The record page of the school modules: one component that a page configures with its texts,
 * its commands and its editor; or, for a page whose tabs are lists of their own (`views`), with
 * one such set per tab. The discipline, health, security, communications, library, alumni and
 * graduation pages use the plain frame; the hostel, transport, exams and assets pages the
 * workspace frame (`workspace`).
 *
 * What it does, in order:
 *  1. Level scope (`levelScoped`, default true): the page gets its own SchoolLevelProvider and
 *     shows the compact level picker; a level change reloads, and the student picker offers the
 *     active students of the level.
 *  2. Loading (useRecordList): on mount and on every level, filter or view change, in parallel,
 *     the list, the statistics, the active students (`picksStudents`) and each of `lookups`; a
 *     list asked for in parts (`part`) sends the search too, once typing rests.
 *  3. Header: overline, heading, description; the level picker and the `newButtons` placed in
 *     the header. Counters: one per `counters` entry, read from the statistics (or `figures`
 *     of the loaded rows; 0 when missing).
 *  4. Search (RecordToolbar): a filter over `search.fields` of each loaded row (sent instead for a list in
 *     parts); local filters over the loaded rows. A select filter whose options come from the
 *     loaded rows shows once it has a choice.
 *  5. Table (RecordTable): a window over the rows (VirtualTable; every row with `drawn`): `columns`, then the row actions; `empty`
 *     when no row is left; above it the line saying the list is cut (`part`, `cutNote`).
 *  6. Row actions (useRecordActions): `quickActions` (an update with their patch, asked first when it has a
 *     question; or a dialog of its own editor), "Edit" (where the records have an update
 *     command), "Delete" (asking `deleteQuestion` first).
 *  7. The dialog: an editor's (RecordDialog: `editor.newForm(preset)` for a new record,
 *     `editor.formFrom(row)` for an edit, what it sends from `editor.payload`), or the page's
 *     own component (`dialog`); a save closes it and reloads.
 * Every failed quick action and delete shows its error in the page's alert.
 * The `commands`, `lookups` and `filters` objects must keep their identity between renders
 * (declare them outside the page's component).
 */
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';
import Typography from '@mui/material/Typography';
import ListCutNote from '@/components/common/ListCutNote';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import { formatCount } from '@/lib/page-utils';
import { counter } from '@/lib/records/common';
import type { EducationLevel } from '@/lib/school/levels';
import RecordDialog from './RecordDialog';
import RecordTable from './RecordTable';
import RecordToolbar from './RecordToolbar';
import { useRecordActions, useRecordList } from './useRecordList';
import { type AnyEditor, type AnyView, type NewRecordButton, type RecordPageFrame, type RecordPageProps, type RecordTab, type TabbedRecordPageProps } from './types';

export * from './types';
export { useRecordActions, useRecordList, type RecordActions, type RecordList } from './useRecordList';
export { default as RecordDialog } from './RecordDialog';
export { default as RecordTable } from './RecordTable';
export { default as RecordToolbar } from './RecordToolbar';

export default function RecordPage<F, P>(props: RecordPageProps<F, P> | TabbedRecordPageProps) {
  const tabs = 'views' in props ? props.views : null;
  const frame: BodyProps = { ...props, views: tabs ?? [props as AnyView], tabbed: tabs !== null };
  const body = (
    <PageFailureProvider>
      {props.levelScoped === false ? <RecordPageBody {...frame} level={null} /> : <LevelScopedBody {...frame} />}
    </PageFailureProvider>
  );
  return props.levelScoped === false ? body : <SchoolLevelProvider>{body}</SchoolLevelProvider>;
}

type BodyProps = RecordPageFrame & { views: readonly AnyView[]; tabbed: boolean };

function LevelScopedBody(props: BodyProps) {
  const { activeLevel } = useSchoolLevel();
  return <RecordPageBody {...props} level={activeLevel} />;
}

function RecordPageBody(props: BodyProps & { level: EducationLevel | null }) {
  const { views, tabbed, picksStudents = false, level, workspace } = props;
  const { clear } = usePageFailure();
  const list = useRecordList(views, level, picksStudents);
  const actions = useRecordActions(list);
  const { view, tab, values, optionsOf } = list;
  const openView = (i: number) => {
    list.openView(i);
    if (workspace) clear();
  };

  const buttons = typeof view.newButtons === 'function' ? view.newButtons(values) : view.newButtons;
  const tabFilters = (view.filters ?? []).filter((f) => f.asTabs);
  // The workspace's section tabs: the lists, or else the first filter shown as tabs.
  const sectionFilter = workspace && !tabbed ? tabFilters[0] : undefined;
  const sections = workspace
    ? tabbed
      ? views.map((v, i) => ({ id: String(i), label: (v as RecordTab).label, icon: (v as RecordTab).icon }))
      : sectionFilter
        ? optionsOf(sectionFilter).map(([value, label]) => ({ id: value, label, icon: sectionFilter.icons?.[value] }))
        : []
    : null;
  const sectionIndex = tabbed ? tab : sectionFilter ? Math.max(0, optionsOf(sectionFilter).findIndex(([v]) => v === values[sectionFilter.key])) : 0;
  const onSection = (i: number) => {
    if (tabbed) openView(i);
    else if (sectionFilter) list.setFilter(sectionFilter, optionsOf(sectionFilter)[i][0]);
  };
  const newButton = (b: NewRecordButton<unknown>, variant: 'contained' | 'outlined') => (
    <Button key={b.label} variant={b.variant ?? variant} startIcon={b.icon} onClick={() => actions.openNew(b)}>
      {b.label}
    </Button>
  );
  const headerButtons = buttons.filter((b) => (b.placement ?? 'header') === 'header');
  const searchButtons = buttons.filter((b) => b.placement === 'search');
  const counterValue = (c: (typeof props.counters)[number]) => (c.format ?? formatCount)(counter(list.figures, c.key));

  const listBody = (
    <>
      <RecordToolbar
        list={list}
        tabFilters={tabFilters.filter((f) => f !== sectionFilter)}
        sx={workspace && !props.levelInToolbar ? { mb: 2 } : { ...(workspace ? { mb: 2 } : { p: 2 }), alignItems: { md: 'center' } }}
        lead={level && props.levelInToolbar && <LevelPicker compact />}
      >
        {searchButtons.map((b) => newButton(b, 'outlined'))}
      </RecordToolbar>
      <ListCutNote text={list.cut} sx={workspace ? { mb: 2 } : { mx: 2, mb: 2 }} />
      <RecordTable
        view={view}
        rows={list.shown}
        onAction={actions.runAction}
        onEdit={view.editor && (view.edits ?? !!view.commands.update) ? (row) => actions.openEditor(row, view.editor as AnyEditor) : undefined}
        onDelete={actions.remove}
        lookups={list.lookups}
      />
    </>
  );

  const dialogElement = <RecordDialog list={list} actions={actions} level={level} />;

  if (workspace && sections)
    return (
      <Box sx={{ width: '100%', display: 'flex', flexDirection: 'column', alignItems: 'center' }} data-testid={`${props.testId}-page`}>
        <ModuleWorkspace
          overline={props.overline}
          title={props.title}
          subtitle={props.description}
          heroIcon={workspace.heroIcon}
          heroChips={
            <Stack direction="row" spacing={2} sx={{ alignItems: 'center', flexWrap: 'wrap' }} useFlexGap>
              {level && !props.levelInToolbar && <LevelPicker compact />}
              {headerButtons.map((b, i) => newButton(b, i === 0 ? 'contained' : 'outlined'))}
            </Stack>
          }
          statCards={props.counters.map((c) => ({ label: c.label, value: counterValue(c), icon: c.icon }))}
          alertSlot={<PageFailureAlert />}
          tabs={sections}
          tabIndex={sectionIndex}
          onTabChange={onSection}
        >
          {listBody}
        </ModuleWorkspace>
        {dialogElement}
      </Box>
    );

  return (
    <Box sx={{ width: '100%' }} data-testid={`${props.testId}-page`}>
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ justifyContent: 'space-between', alignItems: { md: 'center' }, mb: 3 }}>
        <Box>
          <Typography variant="overline" sx={{ color: 'primary.dark', fontWeight: 700, letterSpacing: '0.1em' }}>
            {props.overline}
          </Typography>
          <Typography variant="h4" component="h1" sx={{ fontWeight: 800 }}>
            {props.title}
          </Typography>
          <Typography sx={{ color: 'text.secondary', mt: 0.5, maxWidth: 720 }}>{props.description}</Typography>
        </Box>
        <Stack direction="row" spacing={1.5} useFlexGap sx={{ alignItems: 'center', flexWrap: 'wrap', justifyContent: { md: 'flex-end' } }}>
          {level && !props.levelInToolbar && <LevelPicker compact />}
          {headerButtons.map((b, i) => newButton(b, i === 0 ? 'contained' : 'outlined'))}
        </Stack>
      </Stack>

      <Grid container spacing={2} sx={{ mb: 3 }}>
        {props.counters.map((c) => (
          <Grid key={c.label} size={{ xs: 6, md: 3 }}>
            <Paper variant="outlined" sx={{ p: 2 }} data-testid={`counter-${c.key}`}>
              <Typography variant="caption" sx={{ color: 'text.secondary', fontWeight: 700, letterSpacing: '0.08em' }}>
                {c.label.toUpperCase()}
              </Typography>
              <Typography variant="h4" sx={{ fontWeight: 700 }} data-counter={c.key}>
                {counterValue(c)}
              </Typography>
            </Paper>
          </Grid>
        ))}
      </Grid>

      <PageFailureAlert />

      <Paper sx={{ p: 0, overflow: 'hidden' }}>
        {tabbed && (
          <Tabs
            value={tab}
            onChange={(_, i: number) => openView(i)}
            variant="scrollable"
            scrollButtons="auto"
            sx={{ borderBottom: 1, borderColor: 'divider', px: 1 }}
          >
            {views.map((v, i) => (
              <Tab key={i} value={i} label={(v as RecordTab).label} />
            ))}
          </Tabs>
        )}
        {listBody}
      </Paper>
      {dialogElement}
    </Box>
  );
}
