'use client';

import { useCallback, useMemo, type HTMLAttributes, type ReactElement, type ReactNode } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import IconButton from '@mui/material/IconButton';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import { useTheme, type SxProps, type Theme } from '@mui/material/styles';
import DeleteOutlineRoundedIcon from '@mui/icons-material/DeleteOutlineRounded';
import EditOutlinedIcon from '@mui/icons-material/EditOutlined';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { text, type Doc } from '@/lib/records/common';
import type { AnyView, Lookups, QuickAction } from './types';

const NO_LOOKUPS: Lookups = {};

interface Props {
  view: AnyView;
  rows: readonly Doc[];
  onAction: (row: Doc, action: QuickAction) => void;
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
}

const rowKey = (row: Doc, i: number) => text(row._id) || `row-${i}`;

/** A row's word button as wide as its word, so that many actions fit beside many columns. */
const NARROW_BUTTON = { minWidth: 0, px: 0.75 } as const;

// A record page's table: the view's columns, then its row actions; a window over the rows, or
// with `drawn` every row in the document.
export default function RecordTable({ view, rows, onAction, onEdit, onDelete, lookups = NO_LOOKUPS, onOpen, empty: emptyNode }: Props) {
  const tint = useTheme().palette.action.hover;
  const { columns: cells, quickActions, actionWords, narrowActions, actionsTitle, rowTestId = 'record-row', empty } = view;
  const words = actionWords || narrowActions;
  const columns = useMemo<VirtualColumn<Doc>[]>(() => {
    // A row's action: words in a text button, or an icon with its words as the label.
    const control = (key: string | number, label: string, onClick: () => void, icon?: ReactElement, colour?: QuickAction['colour']) =>
      icon ? (
        <Tooltip key={key} title={label}>
          <IconButton size="small" aria-label={label} color={colour} onClick={onClick}>
            {icon}
          </IconButton>
        </Tooltip>
      ) : (
        <Button key={key} size="small" color={colour} onClick={onClick} sx={narrowActions ? NARROW_BUTTON : actionWords ? undefined : { mr: 0.5 }}>
          {label}
        </Button>
      );
    const shown = cells.map((c) => ({ key: c.label, label: c.label, align: c.align, sx: c.sx, render: (row: Doc) => c.cell(row, lookups) }));
    if (!quickActions?.length && !onEdit && !onDelete) return shown;
    return [
      ...shown,
      {
        key: '__actions',
        label: actionsTitle ?? 'Actions',
        align: 'right' as const,
        sx: { whiteSpace: 'nowrap' },
        render: (row: Doc) => (
          <>
            {(quickActions ?? []).map((quick, q) => {
              const action = quick(row);
              return action && control(q, action.label, () => onAction(row, action), action.icon, action.colour);
            })}
            {onEdit && control('edit', 'Edit', () => onEdit(row), words ? undefined : <EditOutlinedIcon fontSize="small" />)}
            {onDelete && control('delete', 'Delete', () => onDelete(row), words ? undefined : <DeleteOutlineRoundedIcon fontSize="small" />, 'error')}
          </>
        ),
      },
    ];
  }, [cells, quickActions, actionWords, narrowActions, words, actionsTitle, onAction, onEdit, onDelete, lookups]);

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

  if (view.drawn) return <DrawnTable rows={rows} columns={columns} rowProps={rowProps} rowSx={view.rowSx} empty={emptyNote} />;
  return (
    <VirtualTable
      rows={rows}
      columns={columns}
      rowKey={rowKey}
      rowProps={rowProps}
      headSx={{ fontWeight: 700 }}
      maxHeight={view.maxHeight}
      flat
      scrollerProps={view.tableTestId ? { 'data-testid': view.tableTestId } : undefined}
      empty={emptyNote}
    />
  );
}

// Every row in the document: for a list that stays short, or one the page has cut to its part.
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
  return (
    <Table size="small">
      <TableHead>
        <TableRow>
          {columns.map((c) => (
            <TableCell key={c.key} align={c.align}>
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
        {rows.map((row, i) => (
          <TableRow key={rowKey(row, i)} {...rowProps(row, i)} sx={rowSx?.(row)}>
            {columns.map((c) => (
              <TableCell key={c.key} align={c.align} sx={c.sx}>
                {c.render(row, i)}
              </TableCell>
            ))}
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
