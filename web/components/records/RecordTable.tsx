'use client';

import { useCallback, useMemo, type ReactElement } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import IconButton from '@mui/material/IconButton';
import Tooltip from '@mui/material/Tooltip';
import Typography from '@mui/material/Typography';
import DeleteOutlineRoundedIcon from '@mui/icons-material/DeleteOutlineRounded';
import EditOutlinedIcon from '@mui/icons-material/EditOutlined';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { text, type Doc } from '@/lib/records/common';
import type { AnyView, QuickAction } from './types';

interface Props {
  view: AnyView;
  rows: readonly Doc[];
  onAction: (row: Doc, action: QuickAction) => void;
  /** Absent where the rows offer no "Edit". */
  onEdit?: (row: Doc) => void;
  onDelete: (row: Doc) => void;
}

const rowKey = (row: Doc, i: number) => text(row._id) || `row-${i}`;

// A record page's table: a window over the rows, the view's columns, then its row actions.
export default function RecordTable({ view, rows, onAction, onEdit, onDelete }: Props) {
  const { columns: cells, quickActions, actionWords, actionsTitle, rowTestId = 'record-row', empty } = view;
  const columns = useMemo<VirtualColumn<Doc>[]>(() => {
    // A row's action: words in a text button, or an icon with its words as the label.
    const control = (key: string | number, label: string, onClick: () => void, icon?: ReactElement, colour?: 'error') =>
      icon ? (
        <Tooltip key={key} title={label}>
          <IconButton size="small" aria-label={label} color={colour} onClick={onClick}>
            {icon}
          </IconButton>
        </Tooltip>
      ) : (
        <Button key={key} size="small" color={colour} onClick={onClick} sx={actionWords ? undefined : { mr: 0.5 }}>
          {label}
        </Button>
      );
    return [
      ...cells.map((c) => ({ key: c.label, label: c.label, align: c.align, sx: c.sx, render: (row: Doc) => c.cell(row) })),
      {
        key: '__actions',
        label: actionsTitle ?? 'Actions',
        align: 'right' as const,
        sx: { whiteSpace: 'nowrap' },
        render: (row: Doc) => (
          <>
            {(quickActions ?? []).map((quick, q) => {
              const action = quick(row);
              return action && control(q, action.label, () => onAction(row, action), action.icon);
            })}
            {onEdit && control('edit', 'Edit', () => onEdit(row), actionWords ? undefined : <EditOutlinedIcon fontSize="small" />)}
            {control('delete', 'Delete', () => onDelete(row), actionWords ? undefined : <DeleteOutlineRoundedIcon fontSize="small" />, 'error')}
          </>
        ),
      },
    ];
  }, [cells, quickActions, actionWords, actionsTitle, onAction, onEdit, onDelete]);

  const rowProps = useCallback(() => ({ 'data-testid': rowTestId }), [rowTestId]);

  return (
    <VirtualTable
      rows={rows}
      columns={columns}
      rowKey={rowKey}
      rowProps={rowProps}
      headSx={{ fontWeight: 700 }}
      flat
      scrollerProps={view.tableTestId ? { 'data-testid': view.tableTestId } : undefined}
      empty={
        empty.icon ? (
          <Box sx={{ py: 6, textAlign: 'center', color: 'text.secondary' }}>
            <Box sx={{ color: 'text.disabled', mb: 1, '& svg': { fontSize: 40 } }}>{empty.icon}</Box>
            <Typography data-testid="records-empty">{empty.text}</Typography>
          </Box>
        ) : (
          <Typography color="text.secondary" data-testid="records-empty">
            {empty.text}
          </Typography>
        )
      }
    />
  );
}
