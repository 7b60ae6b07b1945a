'use client';

/**
 * The record page of the school modules (discipline, health, security,
 * communications, library, alumni and graduation): one component that a page
 * configures with its texts, its five commands and its editor; or, for a page
 * whose tabs are lists of their own (`views`), with one such set per tab.
 *
 * What it does, in order:
 *  1. Level scope (`levelScoped`, default true): the page gets its own
 *     SchoolLevelProvider and shows the compact level picker; a level change
 *     reloads, and the student picker offers the active students of the level.
 *  2. Loading: on mount and on every level, filter or view change, in parallel, the
 *     list (with the filters that are not "all", and the level), the statistics, the active
 *     students (`picksStudents`) and each of `lookups`. A successful answer
 *     replaces what it feeds; a failed one leaves it and shows its error in the
 *     page's alert (a failed lookup only leaves its list).
 *  3. Header: overline, heading, description; on the right the level picker and
 *     the `newButtons` placed in the header.
 *  4. Counter tiles: one per `counters` entry, read from the statistics (0 when missing).
 *  5. Search: a client-side filter over `search.fields` of each loaded row. A select
 *     filter whose options come from the loaded rows shows once it has a choice.
 *  6. Table: `columns`, then the row actions; `empty` when no row is left.
 *  7. Row actions: `quickActions` (an update with their patch, or a dialog of their
 *     own editor), "Edit" (where the records have an update command), "Delete".
 *  8. Delete asks `deleteQuestion` in the browser's confirmation first.
 *  9. The editor dialog: `editor.newForm(preset)` for a new record,
 *     `editor.formFrom(row)` for an edit; save is off while saving or while
 *     `editor.canSave` says no; `editor.payload` builds what is sent (update
 *     when the record has an `_id`, else create; `editor.save` instead when the
 *     editor has its own command). A failed save shows the error in the dialog
 *     and keeps what was typed.
 * 10. The student picker is a field the editor renders (StudentSelect, fields.tsx)
 *     from `ctx.students`.
 * Every failed quick action and delete shows its error in the page's alert.
 * The `commands`, `lookups` and `filters` objects must keep their identity
 * between renders (declare them outside the page's component).
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from 'react';
import Alert from '@mui/material/Alert';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Grid from '@mui/material/Grid';
import IconButton from '@mui/material/IconButton';
import InputAdornment from '@mui/material/InputAdornment';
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
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import DeleteOutlineRoundedIcon from '@mui/icons-material/DeleteOutlineRounded';
import EditOutlinedIcon from '@mui/icons-material/EditOutlined';
import SearchRoundedIcon from '@mui/icons-material/SearchRounded';
import { schoolGetStudents, type ActionResult } from '@/lib/api';
import { errorText } from '@/lib/bridge';
import { counter, searchRows, serverFilters, studentsOfLevel, text, type Doc } from '@/lib/records/common';
import type { EducationLevel } from '@/lib/school/levels';
import LevelPicker from '@/components/school/LevelPicker';
import { PageFailureAlert, PageFailureProvider, usePageFailure } from '@/components/school/PageFailure';
import { SchoolLevelProvider, useSchoolLevel } from '@/components/school/SchoolLevelProvider';

type Options = readonly (readonly [string, string])[];

/** The five commands of a record module, as the page calls them. */
export interface RecordCommands {
  /** `level` is the active education level (null on a page without level scope). */
  list: (filters: Doc, level: EducationLevel | null) => Promise<ActionResult<Doc[]>>;
  stats: () => Promise<ActionResult<Doc>>;
  create: (input: Doc) => Promise<ActionResult<Doc>>;
  /** Absent for records that are never edited (no "Edit", no patch actions). */
  update?: (recordId: string, input: Doc) => Promise<ActionResult<Doc>>;
  remove: (recordId: string) => Promise<ActionResult<unknown>>;
}

/** A server-side filter: a select beside the search field, or tabs above the table. */
export interface RecordFilter {
  key: string;
  label: string;
  /** Fixed, or made from the loaded rows and the filter's value (a select shown only with a choice). */
  options: Options | ((rows: readonly Doc[], value: string) => Options);
  /** The starting value; "all" (never sent) by default. */
  initial?: string;
  asTabs?: boolean;
}

export interface RecordCounter {
  label: string;
  key: string;
  /** How the number shows; as it is by default. */
  format?: (value: number) => string;
}

export interface RecordColumn {
  label: string;
  cell: (row: Doc) => ReactNode;
  align?: 'left' | 'right';
}

/**
 * An action offered on a row: a change sent as an update (`patch`), or a dialog of
 * its own editor opened on the row (`dialog`, whose `formFrom` reads the row and
 * whose `save` sends it). With an icon it is an icon button, else a text button.
 */
export type QuickAction = { label: string; icon?: ReactElement } & (
  | { patch: Doc }
  | { dialog: AnyEditor }
);
/** The action a row offers; null where the row does not offer it. */
export type RecordQuickAction = (row: Doc) => QuickAction | null;

/** A button that opens the dialog for a new record with `preset` handed to `editor.newForm`. */
export interface NewRecordButton<P> {
  label: string;
  preset: P;
  /** The dialog's title; `editor.newTitle` when absent. */
  dialogTitle?: string;
  /** "header" (default) beside the level picker, or "search" beside the filters. */
  placement?: 'header' | 'search';
  icon?: ReactElement;
}

/** What the editor sees besides its form. */
export interface EditorContext {
  /** The active students of the active level (with `picksStudents`). */
  students: Doc[];
  /** The loaded lists of `lookups`, by name. */
  lookups: Readonly<Record<string, Doc[]>>;
  /** The record being edited; null for a new one. */
  editing: Doc | null;
  /** The active education level; null on a page without level scope. */
  level: EducationLevel | null;
}

export interface RecordEditor<F, P> {
  newTitle: string;
  editTitle: string;
  newForm: (preset: P) => F;
  formFrom: (row: Doc) => F;
  canSave: (form: F) => boolean;
  /** The input sent; `initial` is the form as the dialog opened. */
  payload: (form: F, ctx: EditorContext & { initial: F }) => Doc;
  fields: (form: F, set: (patch: Partial<F>) => void, ctx: EditorContext) => ReactNode;
  /** Sends the form by a command of its own instead of the page's create or update. */
  save?: (form: F, ctx: EditorContext & { initial: F }) => Promise<ActionResult<unknown>>;
  /** "Create record", "Save changes" and "Saving…" unless given. */
  saveLabels?: { create: string; update: string; saving?: string };
  /** The dialog may be closed while its save runs. */
  closableWhileSaving?: boolean;
}

/** One list of records: its commands, filters, table, row actions and editor. */
export interface RecordView<F, P> {
  commands: RecordCommands;
  lookups?: Readonly<Record<string, () => Promise<ActionResult<Doc[]>>>>;
  filters?: readonly RecordFilter[];
  search: { placeholder: string; fields: (row: Doc) => readonly unknown[] };
  columns: readonly RecordColumn[];
  quickActions?: readonly RecordQuickAction[];
  deleteQuestion: string;
  empty: { icon: ReactElement; text: string };
  /** The heading of the row actions' column; "Actions" by default. */
  actionsTitle?: string;
  /** The new-record buttons, or a function of the filters' values (a tab's own button). */
  newButtons: readonly NewRecordButton<P>[] | ((filters: Readonly<Record<string, string>>) => readonly NewRecordButton<P>[]);
  editor: RecordEditor<F, P>;
}

// Editors and views of different forms side by side (the tabs of a page, a row's own dialog):
// each is type-checked where it is declared (recordTab), and held here without its form type.
type AnyEditor = RecordEditor<any, any>;
type AnyView = RecordView<any, any>;

/** A tab of a page with several lists; make one with `recordTab`. */
export type RecordTab = AnyView & { key: string; label: string };
/** A tab of its own list, its editor's form checked here and forgotten in the page's list of tabs. */
export const recordTab = <F, P>(tab: RecordView<F, P> & { key: string; label: string }): RecordTab => tab;

interface RecordPageFrame {
  /** Names the page for tests: `data-testid="<testId>-page"`. */
  testId: string;
  overline: string;
  title: string;
  description: string;
  levelScoped?: boolean;
  picksStudents?: boolean;
  counters: readonly RecordCounter[];
}

export type RecordPageProps<F, P> = RecordPageFrame & RecordView<F, P>;
/** A page whose tabs each show a list of their own; the counters come from the open tab's statistics. */
export type TabbedRecordPageProps = RecordPageFrame & { views: readonly RecordTab[] };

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

interface DialogState {
  editor: AnyEditor;
  editing: Doc | null;
  title: string;
  form: unknown;
  initial: unknown;
}

const rowKey = (row: Doc, i: number) => text(row._id) || `row-${i}`;
const startingValues = (filters: readonly RecordFilter[] = []) =>
  Object.fromEntries(filters.map((f) => [f.key, f.initial ?? 'all']));

function RecordPageBody(props: BodyProps & { level: EducationLevel | null }) {
  const { views, tabbed, picksStudents = false, level } = props;
  const { attempt } = usePageFailure();
  const [tab, setTab] = useState(0);
  const view = views[Math.min(tab, views.length - 1)];
  const { commands, lookups, filters = [], editor } = view;
  const [values, setValues] = useState<Record<string, string>>(() => startingValues(view.filters));
  const [rows, setRows] = useState<Doc[]>([]);
  const [stats, setStats] = useState<Doc>({});
  const [students, setStudents] = useState<Doc[]>([]);
  const [lists, setLists] = useState<Record<string, Doc[]>>({});
  const [query, setQuery] = useState('');
  const [dialog, setDialog] = useState<DialogState | null>(null);
  // The open view's commands: a list that answers after its tab was left is not shown.
  const shownCommands = useRef(commands);
  shownCommands.current = commands;

  const load = useCallback(async () => {
    const lookupNames = Object.keys(lookups ?? {});
    const [list, figures, active, found] = await Promise.all([
      attempt(() => commands.list(serverFilters(values), level)),
      attempt(() => commands.stats()),
      picksStudents ? attempt(() => schoolGetStudents({ status: 'active' })) : Promise.resolve(null),
      // A lookup feeds a field only, and may come from a module the member cannot open: its failure is quiet.
      Promise.all(lookupNames.map((name) => lookups![name]().catch(() => null))),
    ]);
    if (list?.success && Array.isArray(list.data) && shownCommands.current === commands) setRows(list.data);
    if (figures?.success && figures.data && typeof figures.data === 'object') setStats(figures.data);
    if (active?.success && Array.isArray(active.data)) setStudents(active.data as Doc[]);
    setLists((before) => {
      const next = { ...before };
      lookupNames.forEach((name, i) => {
        const answer = found[i];
        if (answer?.success && Array.isArray(answer.data)) next[name] = answer.data;
      });
      return next;
    });
  }, [attempt, commands, lookups, picksStudents, values, level]);

  useEffect(() => {
    void load();
  }, [load]);

  const levelStudents = useMemo(() => (level ? studentsOfLevel(students, level) : students), [students, level]);
  const shown = useMemo(() => searchRows(rows, query, view.search.fields), [rows, query, view.search.fields]);
  const buttons = typeof view.newButtons === 'function' ? view.newButtons(values) : view.newButtons;
  const optionsOf = (f: RecordFilter): Options => (typeof f.options === 'function' ? f.options(rows, values[f.key]) : f.options);

  const setFilter = (filter: RecordFilter, value: string) => {
    setValues((v) => ({ ...v, [filter.key]: value }));
    if (filter.asTabs) setQuery('');
  };
  // Another list: its own filters from their start, no search, no rows of the one left.
  const openView = (i: number) => {
    setTab(i);
    setValues(startingValues(views[i].filters));
    setQuery('');
    setRows([]);
  };

  const openNew = (button: NewRecordButton<unknown>) => {
    const form = editor.newForm(button.preset);
    setDialog({ editor, editing: null, title: button.dialogTitle ?? editor.newTitle, form, initial: form });
  };
  const openEditor = (row: Doc, with_: AnyEditor) => {
    const form = with_.formFrom(row);
    setDialog({ editor: with_, editing: row, title: with_.editTitle, form, initial: form });
  };

  const change = async (row: Doc, patch: Doc, update: NonNullable<RecordCommands['update']>) => {
    const answer = await attempt(() => update(text(row._id), patch), 'The change failed');
    if (answer?.success) await load();
  };
  const runAction = (row: Doc, action: QuickAction) => {
    if ('dialog' in action) openEditor(row, action.dialog);
    else if (commands.update) void change(row, action.patch, commands.update);
  };
  const remove = async (row: Doc) => {
    if (!window.confirm(view.deleteQuestion)) return;
    const answer = await attempt(() => commands.remove(text(row._id)), 'The delete failed');
    if (answer?.success) await load();
  };

  const tabFilters = filters.filter((f) => f.asTabs);
  const selectFilters = filters.filter((f) => !f.asTabs && optionsOf(f).length > 1);
  const newButton = (b: NewRecordButton<unknown>, variant: 'contained' | 'outlined') => (
    <Button key={b.label} variant={variant} startIcon={b.icon} onClick={() => openNew(b)}>
      {b.label}
    </Button>
  );
  const headerButtons = buttons.filter((b) => (b.placement ?? 'header') === 'header');
  const searchButtons = buttons.filter((b) => b.placement === 'search');

  return (
    <Box sx={{ width: '100%', maxWidth: 1400 }} data-testid={`${props.testId}-page`}>
      <Stack
        direction={{ xs: 'column', md: 'row' }}
        spacing={2}
        sx={{ justifyContent: 'space-between', alignItems: { md: 'center' }, mb: 3 }}
      >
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
                {c.format ? c.format(counter(stats, c.key)) : counter(stats, c.key)}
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
        {tabFilters.map((f) => (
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
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ p: 2, alignItems: { md: 'center' } }}>
          <TextField
            size="small"
            name="record-search"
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
              name={`filter-${f.key}`}
              value={values[f.key]}
              onChange={(e) => setFilter(f, e.target.value)}
              sx={{ minWidth: 170 }}
              slotProps={{ select: { SelectDisplayProps: { 'data-select': `filter-${f.key}` } as object } }}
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
        <TableContainer>
          <Table size="small" stickyHeader>
            <TableHead>
              <TableRow>
                {view.columns.map((c) => (
                  <TableCell key={c.label} align={c.align} sx={{ fontWeight: 700 }}>
                    {c.label}
                  </TableCell>
                ))}
                <TableCell align="right" sx={{ fontWeight: 700 }}>
                  {view.actionsTitle ?? 'Actions'}
                </TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {shown.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={view.columns.length + 1} sx={{ py: 6, textAlign: 'center', color: 'text.secondary' }}>
                    <Box sx={{ color: 'text.disabled', mb: 1, '& svg': { fontSize: 40 } }}>{view.empty.icon}</Box>
                    <Typography data-testid="records-empty">{view.empty.text}</Typography>
                  </TableCell>
                </TableRow>
              ) : (
                shown.map((row, i) => (
                  <TableRow key={rowKey(row, i)} hover data-testid="record-row">
                    {view.columns.map((c) => (
                      <TableCell key={c.label} align={c.align}>
                        {c.cell(row)}
                      </TableCell>
                    ))}
                    <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                      {(view.quickActions ?? []).map((quick, q) => {
                        const action = quick(row);
                        if (!action) return null;
                        return action.icon ? (
                          <Tooltip key={q} title={action.label}>
                            <IconButton size="small" aria-label={action.label} onClick={() => runAction(row, action)}>
                              {action.icon}
                            </IconButton>
                          </Tooltip>
                        ) : (
                          <Button key={q} size="small" onClick={() => runAction(row, action)} sx={{ mr: 0.5 }}>
                            {action.label}
                          </Button>
                        );
                      })}
                      {commands.update && (
                        <Tooltip title="Edit">
                          <IconButton size="small" aria-label="Edit" onClick={() => openEditor(row, editor)}>
                            <EditOutlinedIcon fontSize="small" />
                          </IconButton>
                        </Tooltip>
                      )}
                      <Tooltip title="Delete">
                        <IconButton size="small" aria-label="Delete" color="error" onClick={() => void remove(row)}>
                          <DeleteOutlineRoundedIcon fontSize="small" />
                        </IconButton>
                      </Tooltip>
                    </TableCell>
                  </TableRow>
                ))
              )}
            </TableBody>
          </Table>
        </TableContainer>
      </Paper>

      {dialog && (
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
      )}
    </Box>
  );
}

interface RecordDialogProps {
  state: DialogState;
  commands: RecordCommands;
  ctx: EditorContext;
  onForm: (form: unknown) => void;
  onClose: () => void;
  onSaved: () => void;
}

function RecordDialog({ state, commands, ctx, onForm, onClose, onSaved }: RecordDialogProps) {
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const { editor, form, editing } = state;
  const id = editing ? text(editing._id) : '';
  const labels = editor.saveLabels ?? { create: 'Create record', update: 'Save changes' };
  const locked = saving && !editor.closableWhileSaving;
  const set = (patch: Partial<unknown>) => onForm({ ...(form as object), ...(patch as object) });

  const save = async () => {
    if (!editor.canSave(form)) return;
    setSaving(true);
    setFailure(null);
    try {
      const sent = { ...ctx, initial: state.initial };
      const answer = editor.save
        ? await editor.save(form, sent)
        : id && commands.update
          ? await commands.update(id, editor.payload(form, sent))
          : await commands.create(editor.payload(form, sent));
      if (answer?.success) onSaved();
      else setFailure(answer?.error || 'The record could not be saved');
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open fullWidth maxWidth="md" onClose={() => !locked && onClose()} data-testid="record-dialog">
      <DialogTitle>{state.title}</DialogTitle>
      <DialogContent dividers>
        {failure && (
          <Alert severity="error" sx={{ mb: 2 }} data-testid="dialog-alert" onClose={() => setFailure(null)}>
            {failure}
          </Alert>
        )}
        <Stack spacing={2} sx={{ pt: 1 }}>
          {editor.fields(form, set, ctx)}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose} disabled={locked}>
          Cancel
        </Button>
        <Button variant="contained" onClick={() => void save()} disabled={saving || !editor.canSave(form)}>
          {saving ? (labels.saving ?? 'Saving\u2026') : id ? labels.update : labels.create}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
