'use client';

import { memo, useCallback, useEffect, useMemo, useRef, useState, type HTMLAttributes, type ReactElement, type ReactNode } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Checkbox from '@mui/material/Checkbox';
import IconButton from '@mui/material/IconButton';
import Menu from '@mui/material/Menu';
import MenuItem from '@mui/material/MenuItem';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import TableSortLabel from '@mui/material/TableSortLabel';
import Typography from '@mui/material/Typography';
import { useTheme, type SxProps, type Theme } from '@mui/material/styles';
import DeleteOutlineRoundedIcon from '@mui/icons-material/DeleteOutlineRounded';
import EditOutlinedIcon from '@mui/icons-material/EditOutlined';
import MoreVertIcon from '@mui/icons-material/MoreVert';
import { RowCell, RowIconButton, useRowCellLooks, type RowCellLook } from '@/components/common/rowParts';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { sameRecord, text, type Doc } from '@/lib/records/common';
import RowHints from './RowHints';
import type { ColumnSort, Lookups, QuickAction, RowSelection, TableView } from './types';

const NO_LOOKUPS: Lookups = {};

interface Props {
  view: TableView;
  rows: readonly Doc[];
  /** Absent where the rows offer no quick actions. */
  onAction?: (row: Doc, action: QuickAction) => void;
  /** Absent where the rows offer no "Edit". */
  onEdit?: (row: Doc) => void;
  /** Absent where the rows offer no "Delete". */
  onDelete?: (row: Doc) => void;
  /** The view's loaded lookups, for cells that read them. */
  lookups?: Lookups;
  /** A click on a row opens it (its details, in a drawer or dialog of the page's). */
  onOpen?: (row: Doc) => void;
  /** What the table shows with no rows, in place of the view's `empty`. */
  empty?: ReactNode;
  /** A box on each row for a bulk action, before the columns. */
  selection?: RowSelection;
  /** The order shown by the heads of the columns with a `sortKey`. */
  sort?: ColumnSort;
}

const rowKey = (row: Doc, i: number) => text(row._id) || `row-${i}`;
const HEAD_SX = { fontWeight: 700 } as const;

/** A row's word button as wide as its word, so that many actions fit beside many columns. */
const NARROW_BUTTON = { minWidth: 0, px: 0.75 } as const;

// A record page's table: the rows' boxes, the view's columns, then its row actions; a window
// over the rows, or with `drawn` every row in the document.
export default function RecordTable({ view, rows, onAction, onEdit, onDelete, lookups = NO_LOOKUPS, onOpen, empty: emptyNode, selection, sort }: Props) {
  const tint = useTheme().palette.action.hover;
  const { columns: cells, quickActions, actionWords, narrowActions, actionMenu, actionsTitle, rowTestId = 'record-row', empty } = view;
  const words = actionWords || narrowActions;
  const [menu, setMenu] = useState<{ anchor: HTMLElement; row: Doc } | null>(null);
  const columns = useMemo<VirtualColumn<Doc>[]>(() => {
    // A row's action: words in a text button, or an icon with its words as the label.
    const control = (key: string | number, label: string, onClick: () => void, icon?: ReactElement, colour?: QuickAction['colour']) =>
      icon ? (
        <RowIconButton key={key} hint={label} color={colour} onClick={onClick}>
          {icon}
        </RowIconButton>
      ) : (
        <Button key={key} size="small" color={colour} onClick={onClick} sx={narrowActions ? NARROW_BUTTON : actionWords ? undefined : { mr: 0.5 }}>
          {label}
        </Button>
      );
    const head = (c: (typeof cells)[number]) => {
      if (!sort || !c.sortKey) return c.label;
      const active = sort.key === c.sortKey;
      return (
        <TableSortLabel active={active} direction={active ? sort.direction : 'desc'} onClick={() => sort.onSort(c.sortKey!)}>
          {c.label}
        </TableSortLabel>
      );
    };
    const boxes: VirtualColumn<Doc>[] = selection
      ? [
          {
            key: '__select',
            padding: 'checkbox',
            label: (
              <Checkbox
                checked={selection.all}
                indeterminate={selection.selected.size > 0 && !selection.all}
                onChange={selection.onToggleAll}
                slotProps={{ input: { 'aria-label': selection.allLabel } }}
              />
            ),
            render: (row: Doc) => (
              <Checkbox
                checked={selection.selected.has(text(row._id))}
                onChange={() => selection.onToggle(text(row._id))}
                slotProps={{ input: { 'aria-label': selection.rowLabel(row) } }}
              />
            ),
          },
        ]
      : [];
    const shown = [...boxes, ...cells.map((c) => ({ key: c.label, label: head(c), align: c.align, sx: c.sx, render: (row: Doc) => c.cell(row, lookups) }))];
    if (!quickActions?.length && !onEdit && !onDelete) return shown;
    return [
      ...shown,
      {
        key: '__actions',
        label: actionsTitle ?? 'Actions',
        align: 'right' as const,
        sx: { whiteSpace: 'nowrap' },
        render: (row: Doc) =>
          actionMenu ? (
            <IconButton size="small" aria-label="Actions" onClick={(e) => setMenu({ anchor: e.currentTarget, row })}>
              <MoreVertIcon fontSize="small" />
            </IconButton>
          ) : (
            <>
              {(quickActions ?? []).map((quick, q) => {
                const action = quick(row);
                return action && control(q, action.label, () => onAction?.(row, action), action.icon, action.colour);
              })}
              {onEdit && control('edit', 'Edit', () => onEdit(row), words ? undefined : <EditOutlinedIcon fontSize="small" />)}
              {onDelete && control('delete', 'Delete', () => onDelete(row), words ? undefined : <DeleteOutlineRoundedIcon fontSize="small" />, 'error')}
            </>
          ),
      },
    ];
  }, [cells, quickActions, actionWords, narrowActions, actionMenu, words, actionsTitle, onAction, onEdit, onDelete, lookups, selection, sort]);

  const { striped, rowData } = view;
  const rowProps = useCallback(
    (row: Doc, i: number) => ({
      'data-testid': rowTestId,
      'data-row-id': rowKey(row, i),
      ...rowData?.(row),
      ...(onOpen && { onClick: () => onOpen(row) }),
      ...((onOpen || striped) && { style: { cursor: onOpen ? 'pointer' : undefined, backgroundColor: striped && i % 2 ? tint : undefined } }),
    }),
    [rowTestId, onOpen, striped, tint, rowData],
  );
  const emptyNote = emptyNode ?? (empty.icon ? (
    <Box sx={{ py: 6, textAlign: 'center', color: 'text.secondary' }}>
      <Box sx={{ color: 'text.disabled', mb: 1, '& svg': { fontSize: 40 } }}>{empty.icon}</Box>
      <Typography data-testid="records-empty">{empty.text}</Typography>
    </Box>
  ) : (
    <Typography color="text.secondary" data-testid="records-empty">
      {empty.text}
    </Typography>
  ));

  // The open row's menu: its quick actions, then "Edit" and "Delete" where the rows offer them.
  const items = menu
    ? [
        ...(quickActions ?? []).flatMap((quick) => {
          const action = quick(menu.row);
          return action ? [{ label: action.label, run: () => onAction?.(menu.row, action) }] : [];
        }),
        ...(onEdit ? [{ label: 'Edit', run: () => onEdit(menu.row) }] : []),
        ...(onDelete ? [{ label: 'Delete', run: () => onDelete(menu.row) }] : []),
      ]
    : [];
  const rowMenu = actionMenu && (
    <Menu anchorEl={menu?.anchor ?? null} open={menu !== null} onClose={() => setMenu(null)}>
      {items.map((item) => (
        <MenuItem
          key={item.label}
          onClick={() => {
            setMenu(null);
            item.run();
          }}
        >
          {item.label}
        </MenuItem>
      ))}
    </Menu>
  );

  // The window over the rows is drawn again only when they, their columns or the table change
  // (not on every key typed in the page's search); the empty note only counts without rows.
  const { maxHeight, tableTestId } = view;
  const shownEmpty = rows.length === 0 ? emptyNote : null;
  const windowed = useMemo(
    () =>
      view.drawn ? null : (
        <VirtualTable
          rows={rows}
          columns={columns}
          rowKey={rowKey}
          rowProps={rowProps}
          headSx={HEAD_SX}
          maxHeight={maxHeight}
          flat
          scrollerProps={tableTestId ? { 'data-testid': tableTestId } : undefined}
          empty={shownEmpty}
        />
      ),
    [view.drawn, rows, columns, rowProps, maxHeight, tableTestId, shownEmpty],
  );

  return (
    <RowHints>
      {view.drawn ? <DrawnTable rows={rows} columns={columns} rowProps={rowProps} rowSx={view.rowSx} empty={emptyNote} /> : windowed}
      {rowMenu}
    </RowHints>
  );
}

/**
 * How many rows a drawn table draws of a new list, and how many more each frame while the end of
 * those drawn is near the view: about what a window shows, so that a new search or filter paints
 * its first rows soon.
 */
export const DRAWN_STEP = 12;

/**
 * How many of `rows` a drawn table draws: DRAWN_STEP of a new list; as many as before when the
 * list starts with the row it started with before (the same list loaded again after a change,
 * scrolled as it was).
 */
export function drawnCount(before: { first: string | null; count: number } | null, first: string | null): number {
  return before && first !== null && before.first === first ? before.count : DRAWN_STEP;
}

// Every row in the document, for a list that stays short or one the page has cut to its part:
// the first DRAWN_STEP, and more as the end of those comes near the view, so that a new search
// or filter draws only what is seen.
function DrawnTable({
  rows,
  columns,
  rowProps,
  rowSx,
  empty,
}: {
  rows: readonly Doc[];
  columns: readonly VirtualColumn<Doc>[];
  rowProps: (row: Doc, i: number) => HTMLAttributes<HTMLTableRowElement>;
  rowSx?: (row: Doc) => SxProps<Theme> | undefined;
  empty: ReactNode;
}) {
  const first = rows.length ? rowKey(rows[0], 0) : null;
  const [drawn, setDrawn] = useState<{ rows: readonly Doc[]; first: string | null; count: number }>(() => ({ rows, first, count: DRAWN_STEP }));
  let current = drawn;
  if (drawn.rows !== rows) {
    current = { rows, first, count: drawnCount(drawn, first) };
    setDrawn(current);
  }
  const { count } = current;
  const more = count < rows.length;
  const looks = useRowCellLooks(columns, 'small');
  const end = useRef<HTMLTableRowElement>(null);
  useEffect(() => {
    const mark = end.current;
    if (!more || !mark) return;
    const observer = new IntersectionObserver(
      (seen) => {
        if (seen.some((s) => s.isIntersecting)) setDrawn((d) => (d.rows === rows ? { ...d, count: d.count + DRAWN_STEP } : d));
      },
      { rootMargin: '600px 0px' },
    );
    observer.observe(mark);
    return () => observer.disconnect();
  }, [rows, count, more]);
  return (
    <Table size="small">
      <TableHead>
        <TableRow>
          {columns.map((c) => (
            <TableCell key={c.key} align={c.align} padding={c.padding}>
              {c.label}
            </TableCell>
          ))}
        </TableRow>
      </TableHead>
      <TableBody>
        {rows.length === 0 && (
          <TableRow>
            <TableCell colSpan={columns.length}>{empty}</TableCell>
          </TableRow>
        )}
        <DrawnRows rows={rows} count={count} columns={columns} looks={looks} rowProps={rowProps} rowSx={rowSx} />
        {more && (
          <tr ref={end} aria-hidden data-testid="drawn-end">
            <td colSpan={columns.length} style={{ height: 1, padding: 0, border: 0 }} />
          </tr>
        )}
      </TableBody>
    </Table>
  );
}

// The drawn rows, drawn again only when they or their columns change (not on every key typed
// in the page's search); of those, a row is drawn again only when its record, its columns or its
// stripe changed (a new answer brings every record anew, most often as it was).
const DrawnRows = memo(function DrawnRows({
  rows,
  count,
  columns,
  looks,
  rowProps,
  rowSx,
}: {
  rows: readonly Doc[];
  count: number;
  columns: readonly VirtualColumn<Doc>[];
  looks: readonly RowCellLook[];
  rowProps: (row: Doc, i: number) => HTMLAttributes<HTMLTableRowElement>;
  rowSx?: (row: Doc) => SxProps<Theme> | undefined;
}) {
  return rows
    .slice(0, count)
    .map((row, i) => <DrawnRow key={rowKey(row, i)} row={row} index={i} columns={columns} looks={looks} rowProps={rowProps} rowSx={rowSx} />);
});

interface RowProps {
  row: Doc;
  index: number;
  columns: readonly VirtualColumn<Doc>[];
  looks: readonly RowCellLook[];
  rowProps: (row: Doc, i: number) => HTMLAttributes<HTMLTableRowElement>;
  rowSx?: (row: Doc) => SxProps<Theme> | undefined;
}

const DrawnRow = memo(function DrawnRow({ row, index, columns, looks, rowProps, rowSx }: RowProps) {
  return (
    <TableRow {...rowProps(row, index)} sx={rowSx?.(row)}>
      {columns.map((c, i) => (
        <RowCell key={c.key} look={looks[i]}>
          {c.render(row, index)}
        </RowCell>
      ))}
    </TableRow>
  );
}, sameRow);

// The table's row attributes read the index only for the stripe (and for the key of a record
// without an id, which is the row's key too).
function sameRow(a: RowProps, b: RowProps): boolean {
  return (
    a.index % 2 === b.index % 2 &&
    a.columns === b.columns &&
    a.looks === b.looks &&
    a.rowProps === b.rowProps &&
    a.rowSx === b.rowSx &&
    sameRecord(a.row, b.row)
  );
}

