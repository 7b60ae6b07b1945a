'use client';

/**
 * The record page of the school modules (discipline, health, security,
 * communications; library, alumni and graduation to come): one component that
 * a page configures with its texts, its five commands and its editor.
 *
 * What it does, in order:
 *  1. Level scope (`levelScoped`, default true): the page gets its own
 *     SchoolLevelProvider and shows the compact level picker; a level change
 *     reloads, and the student picker offers the active students of the level.
 *  2. Loading: on mount and on every level or filter change, in parallel, the
 *     list (with the filters that are not "all"), the statistics, the active
 *     students (`picksStudents`) and each of `lookups`. A successful answer
 *     replaces what it feeds; a failed one leaves it and shows its error in the
 *     page's alert (a failed lookup only leaves its list).
 *  3. Header: overline, heading, description; on the right the level picker and
 *     the `newButtons` placed in the header.
 *  4. Counter tiles: one per `counters` entry, read from the statistics (0 when missing).
 *  5. Search: a client-side filter over `search.fields` of each loaded row.
 *  6. Table: `columns`, then the row actions; `empty` when no row is left.
 *  7. Row actions: `quickActions` (an update with their patch), "Edit", "Delete".
 *  8. Delete asks `deleteQuestion` in the browser's confirmation first.
 *  9. The editor dialog: `editor.newForm(preset)` for a new record,
 *     `editor.formFrom(row)` for an edit; save is off while saving or while
 *     `editor.canSave` says no; `editor.payload` builds what is sent (update
 *     when the record has an `_id`, else create). A failed save shows the
 *     error in the dialog and keeps what was typed.
 * 10. The student picker is a field the editor renders (StudentSelect, fields.tsx)
 *     from `ctx.students`.
 * Every failed quick action and delete shows its error in the page's alert.
 * The `commands`, `lookups` and `filters` objects must keep their identity
 * between renders (declare them outside the page's component).
 */
import { useCallback, useEffect, useMemo, useState, type ReactElement, type ReactNode } from 'react';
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
  list: (filters: Doc) => Promise<ActionResult<Doc[]>>;
  stats: () => Promise<ActionResult<Doc>>;
  create: (input: Doc) => Promise<ActionResult<Doc>>;
  update: (recordId: string, input: Doc) => Promise<ActionResult<Doc>>;
  remove: (recordId: string) => Promise<ActionResult<unknown>>;
}

/** A server-side filter: a select beside the search field, or tabs above the table. */
export interface RecordFilter {
  key: string;
  label: string;
  options: Options;
  /** The starting value; "all" (never sent) by default. */
  initial?: string;
  asTabs?: boolean;
}

export interface RecordCounter {
  label: string;
  key: string;
}

export interface RecordColumn {
  label: string;
  cell: (row: Doc) => ReactNode;
}

/** A one-field change offered on a row; null where the row does not offer it. */
export type RecordQuickAction = (row: Doc) => { label: string; icon: ReactElement; patch: Doc } | null;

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
  /** "Create record" and "Save changes" unless given. */
  saveLabels?: { create: string; update: string };
  /** The dialog may be closed while its save runs. */
  closableWhileSaving?: boolean;
}

export interface RecordPageProps<F, P> {
  /** Names the page for tests: `data-testid="<testId>-page"`. */
  testId: string;
  overline: string;
  title: string;
  description: string;
  levelScoped?: boolean;
  picksStudents?: boolean;
  commands: RecordCommands;
  lookups?: Readonly<Record<string, () => Promise<ActionResult<Doc[]>>>>;
  filters?: readonly RecordFilter[];
  counters: readonly RecordCounter[];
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

export default function RecordPage<F, P>(props: RecordPageProps<F, P>) {
  const body = (
    <PageFailureProvider>
      {props.levelScoped === false ? <RecordPageBody {...props} level={null} /> : <LevelScopedBody {...props} />}
    </PageFailureProvider>
  );
  return props.levelScoped === false ? body : <SchoolLevelProvider>{body}</SchoolLevelProvider>;
}

function LevelScopedBody<F, P>(props: RecordPageProps<F, P>) {
  const { activeLevel } = useSchoolLevel();
  return <RecordPageBody {...props} level={activeLevel} />;
}

interface DialogState<F> {
  editing: Doc | null;
  title: string;
  form: F;
  initial: F;
}

const rowKey = (row: Doc, i: number) => text(row._id) || `row-${i}`;

function RecordPageBody<F, P>(props: RecordPageProps<F, P> & { level: EducationLevel | null }) {
  const { commands, lookups, filters = [], picksStudents = false, level, editor } = props;
  const { attempt } = usePageFailure();
  const [values, setValues] = useState<Record<string, string>>(() =>
    Object.fromEntries(filters.map((f) => [f.key, f.initial ?? 'all'])),
  );
  const [rows, setRows] = useState<Doc[]>([]);
  const [stats, setStats] = useState<Doc>({});
  const [students, setStudents] = useState<Doc[]>([]);
  const [lists, setLists] = useState<Record<string, Doc[]>>({});
  const [query, setQuery] = useState('');
  const [dialog, setDialog] = useState<DialogState<F> | null>(null);

  const load = useCallback(async () => {
    const lookupNames = Object.keys(lookups ?? {});
    const [list, figures, active, found] = await Promise.all([
      attempt(() => commands.list(serverFilters(values))),
      attempt(() => commands.stats()),
      picksStudents ? attempt(() => schoolGetStudents({ status: 'active' })) : Promise.resolve(null),
      // A lookup feeds a field only, and may come from a module the member cannot open: its failure is quiet.
      Promise.all(lookupNames.map((name) => lookups![name]().catch(() => null))),
    ]);
    if (list?.success && Array.isArray(list.data)) setRows(list.data);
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
  }, [attempt, commands, lookups, picksStudents, values]);

  useEffect(() => {
    void load();
  }, [load, level]);

  const levelStudents = useMemo(() => (level ? studentsOfLevel(students, level) : students), [students, level]);
  const shown = useMemo(() => searchRows(rows, query, props.search.fields), [rows, query, props.search.fields]);
  const buttons = typeof props.newButtons === 'function' ? props.newButtons(values) : props.newButtons;

  const setFilter = (filter: RecordFilter, value: string) => {
    setValues((v) => ({ ...v, [filter.key]: value }));
    if (filter.asTabs) setQuery('');
  };

  const openNew = (button: NewRecordButton<P>) => {
    const form = editor.newForm(button.preset);
    setDialog({ editing: null, title: button.dialogTitle ?? editor.newTitle, form, initial: form });
  };
  const openEdit = (row: Doc) => {
    const form = editor.formFrom(row);
    setDialog({ editing: row, title: editor.editTitle, form, initial: form });
  };

  const change = async (row: Doc, patch: Doc) => {
    const answer = await attempt(() => commands.update(text(row._id), patch), 'The change failed');
    if (answer?.success) await load();
  };
  const remove = async (row: Doc) => {
    if (!window.confirm(props.deleteQuestion)) return;
    const answer = await attempt(() => commands.remove(text(row._id)), 'The delete failed');
    if (answer?.success) await load();
  };

  const tabFilters = filters.filter((f) => f.asTabs);
  const selectFilters = filters.filter((f) => !f.asTabs);
  const newButton = (b: NewRecordButton<P>, variant: 'contained' | 'outlined') => (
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
                {counter(stats, c.key)}
              </Typography>
            </Paper>
          </Grid>
        ))}
      </Grid>

      <PageFailureAlert />

      <Paper sx={{ p: 0, overflow: 'hidden' }}>
        {tabFilters.map((f) => (
          <Tabs
            key={f.key}
            value={values[f.key]}
            onChange={(_, v: string) => setFilter(f, v)}
            variant="scrollable"
            scrollButtons="auto"
            sx={{ borderBottom: 1, borderColor: 'divider', px: 1 }}
          >
            {f.options.map(([value, label]) => (
              <Tab key={value} value={value} label={label} />
            ))}
          </Tabs>
        ))}
        <Stack direction={{ xs: 'column', md: 'row' }} spacing={2} sx={{ p: 2, alignItems: { md: 'center' } }}>
          <TextField
            size="small"
            name="record-search"
            placeholder={props.search.placeholder}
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
              {f.options.map(([value, label]) => (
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
                {props.columns.map((c) => (
                  <TableCell key={c.label} sx={{ fontWeight: 700 }}>
                    {c.label}
                  </TableCell>
                ))}
                <TableCell align="right" sx={{ fontWeight: 700 }}>
                  {props.actionsTitle ?? 'Actions'}
                </TableCell>
              </TableRow>
            </TableHead>
            <TableBody>
              {shown.length === 0 ? (
                <TableRow>
                  <TableCell colSpan={props.columns.length + 1} sx={{ py: 6, textAlign: 'center', color: 'text.secondary' }}>
                    <Box sx={{ color: 'text.disabled', mb: 1, '& svg': { fontSize: 40 } }}>{props.empty.icon}</Box>
                    <Typography data-testid="records-empty">{props.empty.text}</Typography>
                  </TableCell>
                </TableRow>
              ) : (
                shown.map((row, i) => (
                  <TableRow key={rowKey(row, i)} hover data-testid="record-row">
                    {props.columns.map((c) => (
                      <TableCell key={c.label}>{c.cell(row)}</TableCell>
                    ))}
                    <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
                      {(props.quickActions ?? []).map((quick, q) => {
                        const action = quick(row);
                        return (
                          action && (
                            <Tooltip key={q} title={action.label}>
                              <IconButton size="small" aria-label={action.label} onClick={() => void change(row, action.patch)}>
                                {action.icon}
                              </IconButton>
                            </Tooltip>
                          )
                        );
                      })}
                      <Tooltip title="Edit">
                        <IconButton size="small" aria-label="Edit" onClick={() => openEdit(row)}>
                          <EditOutlinedIcon fontSize="small" />
                        </IconButton>
                      </Tooltip>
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
          editor={editor}
          commands={commands}
          ctx={{ students: levelStudents, lookups: lists, editing: dialog.editing }}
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

interface RecordDialogProps<F, P> {
  state: DialogState<F>;
  editor: RecordEditor<F, P>;
  commands: RecordCommands;
  ctx: EditorContext;
  onForm: (form: F) => void;
  onClose: () => void;
  onSaved: () => void;
}

function RecordDialog<F, P>({ state, editor, commands, ctx, onForm, onClose, onSaved }: RecordDialogProps<F, P>) {
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const { form, editing } = state;
  const id = editing ? text(editing._id) : '';
  const labels = editor.saveLabels ?? { create: 'Create record', update: 'Save changes' };
  const locked = saving && !editor.closableWhileSaving;
  const set = (patch: Partial<F>) => onForm({ ...form, ...patch });

  const save = async () => {
    if (!editor.canSave(form)) return;
    setSaving(true);
    setFailure(null);
    try {
      const input = editor.payload(form, { ...ctx, initial: state.initial });
      const answer = id ? await commands.update(id, input) : await commands.create(input);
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
          {saving ? 'Saving\u2026' : id ? labels.update : labels.create}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
