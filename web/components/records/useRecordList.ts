'use client';

// The loader of a record page and its row actions, apart from any frame: a page that draws its
// own header and tabs (the fees page) uses these with the toolbar, the table and the dialog.
import { startTransition, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { usePageFailure } from '@/components/school/PageFailure';
import { schoolGetStudents } from '@/lib/api';
import { latestCall, SKIPPED } from '@/lib/latest-call';
import { cutText, firstPart, PART_ROWS, windowOf } from '@/lib/list-window';
import { sameRecord, searchRows, serverFilters, studentsOfLevel, text, type Doc } from '@/lib/records/common';
import type { EducationLevel } from '@/lib/school/levels';
import { isOwnDialog, type AnyEditor, type DialogState, type AnyView, type Lookups, type NewRecordButton, type Options, type QuickAction, type RecordFilter } from './types';

/**
 * How long typing rests before a list in parts is searched: only keys that come together (a
 * burst, a paste) go as one search, since one load runs at a time and keys typed meanwhile ask
 * for one more; a longer rest would be waited on after the last key.
 */
const SEARCH_PAUSE_MS = 50;

const NO_FILTERS: readonly RecordFilter[] = [];
const startingValues = (filters: readonly RecordFilter[] = NO_FILTERS) => Object.fromEntries(filters.map((f) => [f.key, f.initial ?? 'all']));

export interface RecordList {
  /** The open list and its index among the page's lists. */
  view: AnyView;
  tab: number;
  /** Another list: its own filters from their start, no search, no rows of the one left. */
  openView: (i: number) => void;
  values: Readonly<Record<string, string>>;
  setFilter: (filter: RecordFilter, value: string) => void;
  optionsOf: (filter: RecordFilter) => Options;
  query: string;
  setQuery: (query: string) => void;
  /** The loaded rows; `total` passed the filters and search where the list came in parts. */
  rows: readonly Doc[];
  total: number;
  /** The rows the local filters and the search keep, before the page's own cut. */
  found: readonly Doc[];
  /** The rows the table shows: the local filters, the search and the page's own cut applied. */
  shown: readonly Doc[];
  /** The line saying the list is cut; null when it is whole. */
  cut: string | null;
  /** The counters' figures: the statistics answer, or the view's figures of the loaded rows. */
  figures: Doc;
  /** The active students (of the level, with level scope), with `picksStudents`. */
  students: Doc[];
  lookups: Lookups;
  /** Loads the list, the statistics, the students and the lookups again (after a save). */
  load: () => Promise<void>;
  /** Until the first load of the page has answered. */
  loading: boolean;
  /** While a later load (a filter, a save, a refresh) is on its way. */
  refreshing: boolean;
}

/**
 * Loads the open view on mount and on every level, filter or view change, in parallel: the list
 * (with the filters that are neither "all" nor local, and the level), the statistics, the active
 * students and each lookup; a filter or a search loads the list alone. A list in parts sends the
 * search too, once typing rests, and answers its newest part with its count. A successful answer
 * replaces what it feeds, drawn without holding up what the user types; a failed one leaves it and
 * shows its error in the page's alert (a failed lookup only leaves its list, unless the view shows
 * lookup failures).
 * The views' `commands`, `lookups` and `filters` must keep their identity between renders.
 */
export function useRecordList(views: readonly AnyView[], level: EducationLevel | null, picksStudents = false): RecordList {
  const { attempt } = usePageFailure();
  const [tab, setTab] = useState(0);
  const view = views[Math.min(tab, views.length - 1)];
  const { commands, lookups, lookupFailuresShown, filters = NO_FILTERS, part } = view;
  const [values, setValues] = useState<Record<string, string>>(() => startingValues(view.filters));
  const [list, setList] = useState<{ rows: Doc[]; total: number; data?: unknown }>({ rows: [], total: 0 });
  const [stats, setStats] = useState<Doc>({});
  const [students, setStudents] = useState<Doc[]>([]);
  const [lists, setLists] = useState<Record<string, Doc[]>>({});
  const [query, setQuery] = useState('');
  const [sentQuery, setSentQuery] = useState('');
  const [loaded, setLoaded] = useState({ list: false, beside: false });
  const [busy, setBusy] = useState({ list: true, beside: true });
  // Only the latest load is shown: an answer to a search typed over, or of a tab that was left,
  // may come after the one that replaced it.
  const latest = useRef({ list: 0, beside: 0 });
  // One list call at a time, the newest next: keys typed while a search is answered ask for one more.
  const [listCall] = useState(latestCall<Awaited<ReturnType<typeof attempt>>>);
  // A local search follows the typing when the page has the time: each key is shown at once.
  const typed = useDeferredValue(query);

  // A list in parts is searched natively, once typing rests.
  useEffect(() => {
    if (!part) return;
    const timer = setTimeout(() => setSentQuery(query), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [part, query]);
  const searched = part ? sentQuery : '';
  const localQuery = part ? '' : typed;

  const loadList = useCallback(async () => {
    const mine = ++latest.current.list;
    setBusy((b) => ({ ...b, list: true }));
    const sent = serverFilters(Object.fromEntries(filters.filter((f) => !f.local).map((f) => [f.key, values[f.key] ?? 'all'])));
    const answer = await listCall(() => attempt(() => commands.list(sent, level, part ? { search: searched, limit: part.limit } : undefined)));
    if (answer === SKIPPED || mine !== latest.current.list) return;
    startTransition(() => {
      if (answer?.success) setList({ ...windowOf(answer.data), data: answer.data });
      setLoaded((l) => ({ ...l, list: true }));
      setBusy((b) => ({ ...b, list: false }));
    });
  }, [attempt, commands, filters, part, values, level, searched]);

  // The statistics, the students and the lookups do not follow the filters or the search.
  const loadBeside = useCallback(async () => {
    const mine = ++latest.current.beside;
    setBusy((b) => ({ ...b, beside: true }));
    const lookupNames = Object.keys(lookups ?? {});
    const [figures, active, found] = await Promise.all([
      commands.stats ? attempt(commands.stats) : Promise.resolve(null),
      picksStudents ? attempt(() => schoolGetStudents({ status: 'active' })) : Promise.resolve(null),
      // A lookup feeds a field only, and may come from a module the member cannot open: its failure
      // is quiet unless the view shows it.
      Promise.all(
        lookupNames.map((name) => (lookupFailuresShown ? attempt(() => lookups![name](level)) : lookups![name](level).catch(() => null))),
      ),
    ]);
    if (mine !== latest.current.beside) return;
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
    setLoaded((l) => ({ ...l, beside: true }));
    setBusy((b) => ({ ...b, beside: false }));
  }, [attempt, commands, lookups, lookupFailuresShown, picksStudents, level]);

  const load = useCallback(async () => {
    await Promise.all([loadList(), loadBeside()]);
  }, [loadList, loadBeside]);

  useEffect(() => {
    void loadList();
  }, [loadList]);
  useEffect(() => {
    void loadBeside();
  }, [loadBeside]);

  const rows = list.rows;
  const levelStudents = useMemo(() => (level ? studentsOfLevel(students, level) : students), [students, level]);
  const found = useMemo(() => {
    const shows = view.shows;
    const kept = filters.reduce((r, f) => (f.local ? r.filter((row) => f.local!(row, values[f.key] ?? 'all')) : r), shows ? rows.filter(shows) : rows);
    const fields = view.search.fields;
    const searchedRows = !fields || !localQuery ? kept : searchRows(kept, localQuery, (row) => fields(row, lists));
    return { all: searchedRows, ...(view.drawnPart ? firstPart(searchedRows, view.drawnPart.limit ?? PART_ROWS) : { rows: searchedRows, total: searchedRows.length }) };
  }, [rows, filters, values, localQuery, view.shows, view.search.fields, view.drawnPart, lists]);
  const { figures: figuresOf } = view;
  const answered = useMemo(() => (commands.stats ? stats : (figuresOf?.(rows, list.data) ?? {})), [commands.stats, stats, figuresOf, rows, list.data]);
  // Each answer brings the figures anew, most often as they were (a list's figures may be over
  // every record, whatever the filters): those kept stay the same object, so the cards and
  // charts drawn of them are not drawn again.
  const [keptFigures, keepFigures] = useState(answered);
  const unchanged = sameRecord(keptFigures, answered);
  if (!unchanged) keepFigures(answered);
  const figures = unchanged ? keptFigures : answered;
  const optionsOf = (f: RecordFilter): Options => (typeof f.options === 'function' ? f.options(rows, values[f.key], lists) : f.options);
  const drawn = view.drawnPart;
  const cut = drawn
    ? cutText(found.rows.length, found.total, drawn.narrow, drawn.which)
    : view.cutNote
      ? view.cutNote(rows.length, list.total)
      : part
        ? cutText(rows.length, list.total, part.narrow)
        : null;

  const setFilter = useCallback((filter: RecordFilter, value: string) => {
    setValues((v) => ({ ...v, [filter.key]: value }));
    if (filter.asTabs && !filter.local) setQuery('');
  }, []);
  const openView = (i: number) => {
    setTab(i);
    setValues(startingValues(views[i].filters));
    setQuery('');
    setSentQuery('');
    setList({ rows: [], total: 0 });
  };

  return {
    view,
    tab,
    openView,
    values,
    setFilter,
    optionsOf,
    query,
    setQuery,
    rows,
    total: list.total,
    found: found.all,
    shown: found.rows,
    cut,
    figures,
    students: levelStudents,
    lookups: lists,
    load,
    loading: !(loaded.list && loaded.beside),
    refreshing: loaded.list && loaded.beside && (busy.list || busy.beside),
  };
}

export interface RecordActions {
  /** The open dialog; null when none is. */
  dialog: DialogState | null;
  setDialog: (update: (d: DialogState | null) => DialogState | null) => void;
  openNew: (button: NewRecordButton<unknown>) => void;
  openEditor: (row: Doc, editor: AnyEditor) => void;
  /** A row's quick action: its dialog, or its patch sent once its question is answered yes. */
  runAction: (row: Doc, action: QuickAction) => void;
  /** Absent where the records have no delete command. */
  remove?: (row: Doc) => void;
}

/**
 * The row actions and the dialog of the open list: a change or a delete asks its question first,
 * shows a failure in the page's alert and reloads after a success.
 */
export function useRecordActions(list: RecordList): RecordActions {
  const { attempt } = usePageFailure();
  const { view, load } = list;
  const { commands } = view;
  const [dialog, setDialog] = useState<DialogState | null>(null);

  const openNew = (button: NewRecordButton<unknown>) => {
    const editor = view.editor as AnyEditor | undefined;
    if (!editor) return;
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

  // The latest load, so that the row actions (and the table's columns made of them) keep their
  // identity while the filters and the search change what a load asks for.
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  }, [load]);
  const change = useCallback(
    async (call: () => Promise<{ success: boolean; error?: string }>, failure: string) => {
      const answer = await attempt(call, failure);
      if (answer?.success) await loadRef.current();
    },
    [attempt],
  );
  const runAction = useCallback(
    (row: Doc, action: QuickAction) => {
      if ('dialog' in action) openEditor(row, action.dialog);
      else if ('run' in action) {
        if (!action.confirm || window.confirm(action.confirm)) void change(() => action.run(text(row._id)), 'The change failed');
      } else if (commands.update && (!action.confirm || window.confirm(action.confirm)))
        void change(() => commands.update!(text(row._id), action.patch), 'The change failed');
    },
    [commands, change, openEditor],
  );
  const remove = useCallback(
    (row: Doc) => {
      if (commands.remove && window.confirm(view.deleteQuestion ?? 'Delete this record?')) void change(() => commands.remove!(text(row._id)), 'The delete failed');
    },
    [commands, change, view.deleteQuestion],
  );

  return { dialog, setDialog, openNew, openEditor, runAction, remove: commands.remove ? remove : undefined };
}
