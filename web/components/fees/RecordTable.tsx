'use client';

import { useCallback, useState, type ReactNode } from 'react';
import Button from '@mui/material/Button';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Typography from '@mui/material/Typography';
import { usePageFailure } from '@/components/school/PageFailure';
import type { Doc } from '@/lib/records/common';

type Answer = { success: boolean; error?: string };

/** A table's head: its column titles, a title ending in ">" aligned right (amounts, actions). */
export function HeaderRow({ columns }: { columns: readonly string[] }) {
  return (
    <TableHead>
      <TableRow>
        {columns.map((c) => (
          <TableCell key={c} align={c.endsWith('>') ? 'right' : 'left'}>
            {c.replace(/>$/, '')}
          </TableCell>
        ))}
      </TableRow>
    </TableHead>
  );
}

/** The row a table shows when it has nothing to list. */
export function EmptyRow({ colSpan, text }: { colSpan: number; text: string }) {
  return (
    <TableRow>
      <TableCell colSpan={colSpan}>
        <Typography color="text.secondary">{text}</Typography>
      </TableCell>
    </TableRow>
  );
}

interface ActionProps {
  onEdit: () => void;
  onDelete: () => void;
  children?: ReactNode;
}

/** A row's word button: as wide as its word, so a row's actions fit beside its columns. */
export const ROW_BUTTON = { minWidth: 0, px: 0.75 } as const;

/** A record's actions: any of its own first, then Edit and Delete. */
export function RowActionButtons({ onEdit, onDelete, children }: ActionProps) {
  return (
    <>
      {children}
      <Button size="small" onClick={onEdit} sx={ROW_BUTTON}>
        Edit
      </Button>
      <Button size="small" color="error" onClick={onDelete} sx={ROW_BUTTON}>
        Delete
      </Button>
    </>
  );
}

/** The same in a table's last cell. */
export function RowActions(props: ActionProps) {
  return (
    <TableCell align="right" sx={{ whiteSpace: 'nowrap' }}>
      <RowActionButtons {...props} />
    </TableCell>
  );
}

/**
 * The dialog of a tab's records: the record being edited, or a new one while the
 * page's add button is on; a save closes it and reloads. `ask` runs a change (a delete,
 * "Mark paid") once the user says yes to its question; a refused change is shown in the
 * page's alert.
 */
export function useRecordEditor(adding: boolean, onAddClosed: () => void, reload: () => Promise<void>) {
  const { attempt } = usePageFailure();
  const [editing, setEditing] = useState<Doc | null>(null);
  /** Runs a change of one record from the table; the page reloads after a success. */
  const change = useCallback(
    async (call: () => Promise<Answer>) => {
      const answer = await attempt(call);
      if (answer?.success) await reload();
    },
    [attempt, reload],
  );
  const ask = useCallback(
    async (question: string, call: () => Promise<Answer>) => {
      if (window.confirm(question)) await change(call);
    },
    [change],
  );
  const close = () => {
    setEditing(null);
    onAddClosed();
  };
  return {
    editing,
    edit: setEditing,
    open: adding || editing !== null,
    dialog: {
      onClose: close,
      onSaved: () => {
        close();
        void reload();
      },
    },
    ask,
  };
}
