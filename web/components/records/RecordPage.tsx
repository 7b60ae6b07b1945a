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
 *  2. Loading: on mount and on every level, filter or view change, in parallel, the list (with
 *     the filters that are neither "all" nor local, and the level), the statistics, the active
 *     students (`picksStudents`) and each of `lookups`. A list asked for in parts (`part`) sends
 *     the search too, once typing rests, and answers its newest part with its count. A
 *     successful answer replaces what it feeds; a failed one leaves it and shows its error in
 *     the page's alert (a failed lookup only leaves its list).
 *  3. Header: overline, heading, description; the level picker and the `newButtons` placed in
 *     the header. Counters: one per `counters` entry, read from the statistics (or `figures`
 *     of the loaded rows; 0 when missing).
 *  4. Search: a filter over `search.fields` of each loaded row (sent instead for a list in
 *     parts); local filters over the loaded rows. A select filter whose options come from the
 *     loaded rows shows once it has a choice.
 *  5. Table: a window over the rows (VirtualTable): `columns`, then the row actions; `empty`
 *     when no row is left; above it the line saying the list is cut (`part`, `cutNote`).
 *  6. Row actions: `quickActions` (an update with their patch, asked first when it has a
 *     question; or a dialog of its own editor), "Edit" (where the records have an update
 *     command), "Delete" (asking `deleteQuestion` first).
 *  7. The dialog: an editor's (RecordDialog: `editor.newForm(preset)` for a new record,
 *     `editor.formFrom(row)` for an edit, what it sends from `editor.payload`), or the page's
 *     own component (`dialog`); a save closes it and reloads.
 * Every failed quick action and delete shows its error in the page's alert.
 * The `commands`, `lookups` and `filters` objects must keep their identity between renders
 * (declare them outside the page's component).
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Grid from '@mui/material/Grid';
import InputAdornment from '@mui/material/InputAdornment';
import MenuItem from '@mui/material/MenuItem';
import Paper from '@mui/material/Paper';
import Stack from '@mui/material/Stack';
import Tab from '@mui/material/Tab';
import Tabs from '@mui/material/Tabs';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import SearchRoundedIcon from '@mui/icons-material/SearchRounded';
import ListCutNote from '@/components/common/ListCutNote';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';
import ModuleWorkspace from '@/components/workspace/ModuleWorkspace';
import { schoolGetStudents } from '@/lib/api';
import { cutText, windowOf } from '@/lib/list-window';
import { formatCount } from '@/lib/page-utils';
import { counter, searchRows, serverFilters, studentsOfLevel, text, type Doc } from '@/lib/records/common';
import type { EducationLevel } from '@/lib/school/levels';
import RecordDialog, { type DialogState } from './RecordDialog';
import RecordTable from './RecordTable';
import {
  isOwnDialog,
  type AnyEditor,
  type AnyView,
  type NewRecordButton,
  type Options,
  type QuickAction,
  type RecordFilter,
  type RecordPageFrame,
  type RecordPageProps,
  type RecordTab,
  type TabbedRecordPageProps,
} from './types';

export * from './types';

/** How long typing rests before a list in parts is searched. */
const SEARCH_PAUSE_MS = 300;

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

const NO_FILTERS: readonly RecordFilter[] = [];
const startingValues = (filters: readonly RecordFilter[] = NO_FILTERS) => Object.fromEntries(filters.map((f) => [f.key, f.initial ?? 'all']));

function RecordPageBody(props: BodyProps & { level: EducationLevel | null }) {
  const { views, tabbed, picksStudents = false, level, workspace } = props;
  const { attempt, clear } = usePageFailure();
  const [tab, setTab] = useState(0);
  const view = views[Math.min(tab, views.length - 1)];
  const { commands, lookups, filters = NO_FILTERS, part } = view;
  const [values, setValues] = useState<Record<string, string>>(() => startingValues(view.filters));
  const [list, setList] = useState<{ rows: Doc[]; total: number }>({ rows: [], total: 0 });
  const [stats, setStats] = useState<Doc>({});
  const [students, setStudents] = useState<Doc[]>([]);
  const [lists, setLists] = useState<Record<string, Doc[]>>({});
  const [query, setQuery] = useState('');
  const [sentQuery, setSentQuery] = useState('');
  const [dialog, setDialog] = useState<DialogState | null>(null);
  // The open view's commands: a list that answers after its tab was left is not shown.
  const shownCommands = useRef(commands);
  shownCommands.current = commands;

  // A list in parts is searched natively, once typing rests.
  useEffect(() => {
    if (!part) return;
    const timer = setTimeout(() => setSentQuery(query), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [part, query]);
  const searched = part ? sentQuery : '';

  const load = useCallback(async () => {
    const lookupNames = Object.keys(lookups ?? {});
    const sent = serverFilters(Object.fromEntries(filters.filter((f) => !f.local).map((f) => [f.key, values[f.key] ?? 'all'])));
    const [answer, figures, active, found] = await Promise.all([
      attempt(() => commands.list(sent, level, part ? { search: searched, limit: part.limit } : undefined)),
      commands.stats ? attempt(commands.stats) : Promise.resolve(null),
      picksStudents ? attempt(() => schoolGetStudents({ status: 'active' })) : Promise.resolve(null),
      // A lookup feeds a field only, and may come from a module the member cannot open: its failure is quiet.
      Promise.all(lookupNames.map((name) => lookups![name](level).catch(() => null))),
    ]);
    if (answer?.success && shownCommands.current === commands) setList(windowOf(answer.data));
    if (figures?.success && figures.data && typeof figures.data === 'object') setStats(figures.data);
    if (active?.success && Array.isArray(active.data)) setStudents(active.data as Doc[]);
    setLists((before) => {
      const next = { ...before };
      lookupNames.forEach((name, i) => {
        const found_ = found[i];
        if (found_?.success && Array.isArray(found_.data)) next[name] = found_.data;
      });
      return next;
    });
  }, [attempt, commands, filters, lookups, part, picksStudents, values, level, searched]);

  useEffect(() => {
    void load();
  }, [load]);

  const rows = list.rows;
  const levelStudents = useMemo(() => (level ? studentsOfLevel(students, level) : students), [students, level]);
  const shown = useMemo(() => {
    const kept = filters.reduce((r, f) => (f.local ? r.filter((row) => f.local!(row, values[f.key] ?? 'all')) : r), rows);
    return part || !view.search.fields ? kept : searchRows(kept, query, view.search.fields);
  }, [rows, filters, values, part, query, view.search.fields]);
  const figures = commands.stats ? stats : (view.figures?.(rows) ?? {});
  const buttons = typeof view.newButtons === 'function' ? view.newButtons(values) : view.newButtons;
  const optionsOf = (f: RecordFilter): Options => (typeof f.options === 'function' ? f.options(rows, values[f.key], lists) : f.options);
  const cut = view.cutNote ? view.cutNote(rows.length, list.total) : part ? cutText(rows.length, list.total, part.narrow) : null;

  const setFilter = (filter: RecordFilter, value: string) => {
    setValues((v) => ({ ...v, [filter.key]: value }));
    if (filter.asTabs && !filter.local) setQuery('');
  };
  // Another list: its own filters from their start, no search, no rows of the one left.
  const openView = (i: number) => {
    setTab(i);
    setValues(startingValues(views[i].filters));
    setQuery('');
    setSentQuery('');
    setList({ rows: [], total: 0 });
    if (workspace) clear();
  };

  const openNew = (button: NewRecordButton<unknown>) => {
    const editor = view.editor as AnyEditor;
    if (isOwnDialog(editor)) setDialog({ editor, editing: null, preset: button.preset });
    else {
      const form = editor.newForm(button.preset);
      setDialog({ editor, editing: null, title: button.dialogTitle ?? editor.newTitle, form, initial: form });
    }
  };
  const openEditor = useCallback((row: Doc, editor: AnyEditor) => {
    if (isOwnDialog(editor)) setDialog({ editor, editing: row, preset: null });
    else {
      const form = editor.formFrom(row);
      setDialog({ editor, editing: row, title: editor.editTitle, form, initial: form });
    }
  }, []);

  const change = useCallback(
    async (call: () => Promise<{ success: boolean; error?: string }>, failure: string) => {
      const answer = await attempt(call, failure);
      if (answer?.success) await load();
    },
    [attempt, load],
  );
  const runAction = useCallback(
    (row: Doc, action: QuickAction) => {
      if ('dialog' in action) openEditor(row, action.dialog);
      else if (commands.update && (!action.confirm || window.confirm(action.confirm)))
        void change(() => commands.update!(text(row._id), action.patch), 'The change failed');
    },
    [commands, change, openEditor],
  );
  const remove = useCallback(
    (row: Doc) => {
      if (window.confirm(view.deleteQuestion)) void change(() => commands.remove(text(row._id)), 'The delete failed');
    },
    [commands, change, view.deleteQuestion],
  );

  const tabFilters = filters.filter((f) => f.asTabs);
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
    else if (sectionFilter) setFilter(sectionFilter, optionsOf(sectionFilter)[i][0]);
  };
  const barFilters = tabFilters.filter((f) => f !== sectionFilter);
  const selectFilters = filters.filter((f) => !f.asTabs && optionsOf(f).length > 1);
  const newButton = (b: NewRecordButton<unknown>, variant: 'contained' | 'outlined') => (
    <Button key={b.label} variant={variant} startIcon={b.icon} onClick={() => openNew(b)}>
      {b.label}
    </Button>
  );
  const headerButtons = buttons.filter((b) => (b.placement ?? 'header') === 'header');
  const searchButtons = buttons.filter((b) => b.placement === 'search');
  const counterValue = (c: (typeof props.counters)[number]) => (c.format ?? formatCount)(counter(figures, c.key));

  const listBody = (
    <>
      {barFilters.map((f) => (
        <Tabs
          key={f.key}
          value={values[f.key]}
          onChange={(_, v: string) => setFilter(f, v)}
          variant="scrollable"
          scrollButtons="auto"
          sx={{ borderBottom: 1, borderColor: 'divider', px: 1 }}
        >
          {optionsOf(f).map(([value, label]) => (
            <Tab key={value} value={value} label={label} />
          ))}
        </Tabs>
      ))}
      <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={workspace ? { mb: 2 } : { p: 2, alignItems: { md: 'center' } }}>
        <TextField
          size="small"
          name={view.search.name ?? 'record-search'}
          placeholder={view.search.placeholder}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          sx={{ flex: 1, minWidth: 220 }}
          slotProps={{
            input: {
              startAdornment: (
                <InputAdornment position="start">
                  <SearchRoundedIcon fontSize="small" />
                </InputAdornment>
              ),
            },
          }}
        />
        {selectFilters.map((f) => (
          <TextField
            key={f.key}
            select
            size="small"
            label={f.label}
            name={f.name ?? `filter-${f.key}`}
            value={values[f.key]}
            onChange={(e) => setFilter(f, e.target.value)}
            sx={{ minWidth: f.minWidth ?? 170 }}
            slotProps={{ select: { SelectDisplayProps: { 'data-select': f.name ?? `filter-${f.key}` } as object } }}
          >
            {optionsOf(f).map(([value, label]) => (
              <MenuItem key={value} value={value}>
                {label}
              </MenuItem>
            ))}
          </TextField>
        ))}
        {searchButtons.map((b) => newButton(b, 'outlined'))}
      </Stack>
      <ListCutNote text={cut} sx={workspace ? { mb: 2 } : { mx: 2, mb: 2 }} />
      <RecordTable
        view={view}
        rows={shown}
        onAction={runAction}
        onEdit={(view.edits ?? !!commands.update) ? (row) => openEditor(row, view.editor as AnyEditor) : undefined}
        onDelete={remove}
      />
    </>
  );

  const dialogElement = dialog && (
    <RecordDialog
      state={dialog}
      commands={commands}
      ctx={{ students: levelStudents, lookups: lists, editing: dialog.editing, level }}
      onForm={(form) => setDialog((d) => (d ? { ...d, form } : d))}
      onClose={() => setDialog(null)}
      onSaved={() => {
        setDialog(null);
        void load();
      }}
    />
  );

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
              {level && <LevelPicker compact />}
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
    <Box sx={{ width: '100%', maxWidth: 1400 }} data-testid={`${props.testId}-page`}>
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
          {level && <LevelPicker compact />}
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
