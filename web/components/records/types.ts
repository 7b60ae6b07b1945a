// What a record page is configured with: its lists (views), their commands, filters, search,
// columns, row actions and editors, and the frame around them.
import type { ReactElement, ReactNode } from 'react';
import type { SxProps, Theme } from '@mui/material/styles';
import type { ActionResult, ListPart, ListWindow } from '@/lib/api';
import type { Doc } from '@/lib/records/common';
import type { EducationLevel } from '@/lib/school/levels';

export type Options = readonly (readonly [string, string])[];
export type Lookups = Readonly<Record<string, Doc[]>>;

/** The commands of a record module, as the page calls them. */
export interface RecordCommands {
  /**
   * `level` is the active education level (null on a page without level scope); `part` is sent
   * for a list asked for in parts (the view's `part`), which answers its newest part and its count.
   */
  list: (filters: Doc, level: EducationLevel | null, part?: ListPart) => Promise<ActionResult<Doc[] | ListWindow>>;
  /** The figures of the counters; a view without it counts its loaded rows (`figures`). */
  stats?: () => Promise<ActionResult<Doc>>;
  /** Absent for records the page creates only through a dialog of its own. */
  create?: (input: Doc) => Promise<ActionResult<Doc>>;
  /** Absent for records that are never edited (no "Edit", no patch actions). */
  update?: (recordId: string, input: Doc) => Promise<ActionResult<Doc>>;
  /** Absent for records the page only shows (no "Delete"). */
  remove?: (recordId: string) => Promise<ActionResult<unknown>>;
}

/** A filter: a select beside the search field, or tabs above the table. */
export interface RecordFilter {
  key: string;
  label: string;
  /** Fixed, or made from the loaded rows, the filter's value and the lookups (a select shown only with a choice). */
  options: Options | ((rows: readonly Doc[], value: string, lookups: Lookups) => Options);
  /** The starting value; "all" (never sent) by default. */
  initial?: string;
  asTabs?: boolean;
  /** Applied to the loaded rows instead of being sent: whether the row passes the value. */
  local?: (row: Doc, value: string) => boolean;
  /** The select's form name; "filter-<key>" by default. */
  name?: string;
  minWidth?: number;
  /** Icons before the labels of a filter shown as the workspace's section tabs, by value. */
  icons?: Readonly<Record<string, ReactElement>>;
  /** The select's test id. */
  testId?: string;
}

export interface RecordCounter {
  label: string;
  key: string;
  /** How the number shows; as it is by default. */
  format?: (value: number) => string;
  /** The card's icon in the workspace frame. */
  icon?: ReactElement;
}

export interface RecordColumn {
  label: string;
  /** The cell of a row; `lookups` are the view's loaded lookups (a name read from another list). */
  cell: (row: Doc, lookups: Lookups) => ReactNode;
  align?: 'left' | 'right';
  /** Cell style of the column (an sx object). */
  sx?: Record<string, unknown>;
  /** The key the column's head sorts by, with the table's `sort`. */
  sortKey?: string;
}

/** The order a table's sortable heads show; the page sorts the rows it hands the table. */
export interface ColumnSort {
  key: string;
  direction: 'asc' | 'desc';
  onSort: (key: string) => void;
}

/** The rows picked for a bulk action: a box on each row, and one over every row it covers. */
export interface RowSelection {
  selected: ReadonlySet<string>;
  /** Every row the box over them covers is picked. */
  all: boolean;
  onToggle: (recordId: string) => void;
  onToggleAll: () => void;
  /** The boxes' labels: the one over them all, and a row's. */
  allLabel: string;
  rowLabel: (row: Doc) => string;
}

/** What an editor or a dialog of the page's own sees besides its form. */
export interface EditorContext {
  /** The active students (of the active level, on a page with level scope), with `picksStudents`. */
  students: Doc[];
  /** The loaded lists of `lookups`, by name. */
  lookups: Lookups;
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

/** A dialog component of the page's own (a form with its own rules), opened on a row or for a new record. */
export interface OwnDialog<P> {
  dialog: (props: { ctx: EditorContext; preset: P; onClose: () => void; onSaved: () => void }) => ReactNode;
}

export type AnyEditor = RecordEditor<any, any> | OwnDialog<any>;

/** The open dialog: an editor's with its form, or a component of the page's own. */
export type DialogState =
  | { editor: RecordEditor<any, any>; editing: Doc | null; title: string; form: unknown; initial: unknown }
  | { editor: OwnDialog<any>; editing: Doc | null; preset: unknown };

/**
 * An action offered on a row: a change sent as an update (`patch`) or by a command of its own
 * (`run`, given the record's id), asked first when it has a `confirm` question; or a dialog of
 * its own editor opened on the row. With an icon it is an icon button, else a text button.
 */
export type QuickAction = { label: string; icon?: ReactElement; colour?: 'primary' | 'success' | 'error' } & (
  | { patch: Doc; confirm?: string }
  | { run: (recordId: string) => Promise<ActionResult<unknown>>; confirm?: string }
  | { dialog: AnyEditor }
);
/** The action a row offers; null where the row does not offer it. */
export type RecordQuickAction = (row: Doc) => QuickAction | null;

/** A button that opens the dialog for a new record with `preset` handed to the editor. */
export interface NewRecordButton<P> {
  label: string;
  preset: P;
  /** The dialog's title; `editor.newTitle` when absent. */
  dialogTitle?: string;
  /** "header" (default) beside the level picker, or "search" beside the filters. */
  placement?: 'header' | 'search';
  /** The button's look; beside the filters "outlined" unless given. */
  variant?: 'contained' | 'outlined';
  icon?: ReactElement;
}

/** One list of records: its commands, filters, table, row actions and editor. */
export interface RecordView<F, P> {
  commands: RecordCommands;
  /** Lists the editors and filters need, loaded with the view (for the active level). */
  lookups?: Readonly<Record<string, (level: EducationLevel | null) => Promise<ActionResult<Doc[]>>>>;
  /**
   * A failed lookup shows its error in the page's alert too. By default it only leaves its list,
   * for a lookup from a module the member may not open.
   */
  lookupFailuresShown?: boolean;
  filters?: readonly RecordFilter[];
  /** The loaded rows the table shows, before the filters and the search; the figures count them all. */
  shows?: (row: Doc) => boolean;
  /**
   * The search field: what it looks in (a list in parts is searched natively instead), and its
   * form name ("record-search" by default), the test id of its input and its least width (220
   * pixels, or a width by breakpoint).
   */
  search: {
    placeholder: string;
    fields?: (row: Doc, lookups: Lookups) => readonly unknown[];
    name?: string;
    testId?: string;
    minWidth?: number | string | Readonly<Record<string, number | string>>;
  };
  columns: readonly RecordColumn[];
  quickActions?: readonly RecordQuickAction[];
  /** The question a delete asks first (with a delete command). */
  deleteQuestion?: string;
  /** Without an icon the empty table says its text plainly. */
  empty: { icon?: ReactElement; text: string };
  /** The heading of the row actions' column; "Actions" by default. */
  actionsTitle?: string;
  /** "Edit" and "Delete" as words (text buttons), not icons. */
  actionWords?: boolean;
  /** The row's actions as the items of a menu behind one "Actions" button. */
  actionMenu?: boolean;
  /** The actions as words in buttons as wide as their words, so that many fit beside many columns. */
  narrowActions?: boolean;
  /** Whether rows offer "Edit"; by default where the records have an update command. */
  edits?: boolean;
  /** Rows in alternate tints. */
  striped?: boolean;
  /** More attributes of a row's element, by the row (data-* for tests). */
  rowData?: (row: Doc) => Record<`data-${string}`, string>;
  /** A drawn table's row style by the row (an overdue one tinted). */
  rowSx?: (row: Doc) => SxProps<Theme> | undefined;
  /** The tallest the windowed table grows before it scrolls, in pixels. */
  maxHeight?: number;
  /** The test id of each row ("record-row") and of the table's scrolling box. */
  rowTestId?: string;
  tableTestId?: string;
  /** The new-record buttons, or a function of the filters' values (a tab's own button). */
  newButtons: readonly NewRecordButton<P>[] | ((filters: Readonly<Record<string, string>>) => readonly NewRecordButton<P>[]);
  /** Absent for records the page only shows (no new-record buttons, no "Edit"). */
  editor?: RecordEditor<F, P> | OwnDialog<P>;
  /**
   * A list that grows with the school: asked for in parts, its search sent with it, and the page
   * says when it shows only the newest `limit` and how to narrow it.
   */
  part?: { limit: number; narrow: string };
  /**
   * Every row drawn in the document (a plain table), not a window over the rows: for a list that
   * stays short, or one cut by `drawnPart`.
   */
  drawn?: boolean;
  /**
   * A list answered whole that the page cuts itself: the first `limit` (PART_ROWS by default) of
   * the rows the search leaves, and the line saying so (`cutText` with `narrow` and `which`).
   */
  drawnPart?: { limit?: number; narrow: string; which?: string };
  /** The line shown when the loaded list is not the whole (`total` above the rows). */
  cutNote?: (shown: number, total: number) => string | null;
  /**
   * The counters' figures, for a view without a statistics command: from the loaded rows, or from
   * the list's answer (`answer`, its data as it came) where the figures come with the list.
   */
  figures?: (rows: readonly Doc[], answer: unknown) => Doc;
}

// Editors and views of different forms side by side (the tabs of a page, a row's own dialog):
// each is type-checked where it is declared (recordTab), and held here without its form type.
export type AnyView = RecordView<any, any>;
/** What a record table draws: a list's view, or the columns of rows a page has loaded itself. */
export type TableView = Pick<AnyView, 'columns' | 'empty'> & Partial<Omit<AnyView, 'columns' | 'empty'>>;

/** A tab of a page with several lists; make one with `recordTab`. */
export type RecordTab = AnyView & { key: string; label: string; icon?: ReactElement };
/** A tab of its own list, its editor's form checked here and forgotten in the page's list of tabs. */
export const recordTab = <F, P>(tab: RecordView<F, P> & { key: string; label: string; icon?: ReactElement }): RecordTab => tab;

export interface RecordPageFrame {
  /** Names the page for tests: `data-testid="<testId>-page"`. */
  testId: string;
  overline: string;
  title: string;
  description: string;
  levelScoped?: boolean;
  /** The level picker at the start of the search row instead of in the header. */
  levelInToolbar?: boolean;
  picksStudents?: boolean;
  counters: readonly RecordCounter[];
  /**
   * The frame of the module workspaces: a hero card with its icon, the new-record buttons and
   * the counters as figure cards, the lists (or a filter shown as tabs) as section tabs, and the
   * table in the card below.
   */
  workspace?: { heroIcon: ReactElement };
}

export type RecordPageProps<F, P> = RecordPageFrame & RecordView<F, P>;
/** A page whose tabs each show a list of their own; the counters come from the open tab's statistics. */
export type TabbedRecordPageProps = RecordPageFrame & { views: readonly RecordTab[] };

export const isOwnDialog = (editor: AnyEditor): editor is OwnDialog<any> => 'dialog' in editor;
