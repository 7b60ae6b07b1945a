'use client';

import { useCallback, useMemo } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Chip from '@mui/material/Chip';
import CircularProgress from '@mui/material/CircularProgress';
import Typography from '@mui/material/Typography';
import { useTheme } from '@mui/material/styles';
import VirtualTable, { type VirtualColumn } from '@/components/common/VirtualTable';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import { isMoneyOut, typeLabel, whenText } from '@/lib/finance/cashier';
import { colorOf } from './parts';
import { text, type Doc } from '@/lib/records/common';

interface Props {
  rows: readonly Doc[];
  refreshing: boolean;
  onOpen: (tx: Doc) => void;
  onCreate: () => void;
}

// The transactions in view, newest first, as a window over the list; a row opens its details.
export default function CashierTable({ rows, refreshing, onOpen, onCreate }: Props) {
  const currency = useCurrency();
  const tint = useTheme().palette.action.hover;
  const columns = useMemo<VirtualColumn<Doc>[]>(
    () => [
      { key: 'when', label: 'When', render: (tx) => whenText(tx.createdAt) },
      { key: 'type', label: 'Type', render: (tx) => <Chip size="small" label={typeLabel(tx.type)} color={colorOf(tx.type)} /> },
      { key: 'category', label: 'Category', render: (tx) => text(tx.accountCategory) || '\u2014' },
      { key: 'payment', label: 'Payment', render: (tx) => text(tx.paymentType) || '\u2014' },
      {
        key: 'details',
        label: 'Details',
        render: (tx) => (
          <>
            <Typography variant="body2">{text(tx.description) || text(tx.reference) || '\u2014'}</Typography>
            {tx.isSchoolPayment === true && text(tx.studentName) && (
              <Chip
                size="small"
                variant="outlined"
                label={`${text(tx.studentName)}${tx.studentNumber ? ` · ${text(tx.studentNumber)}` : ''}`}
              />
            )}
            {text(tx.reference) && text(tx.description) && (
              <Typography variant="caption" color="text.secondary" component="div">
                Ref: {text(tx.reference)}
              </Typography>
            )}
          </>
        ),
      },
      {
        key: 'amount',
        label: 'Amount',
        align: 'right',
        render: (tx) => {
          const out = isMoneyOut(tx.type);
          return (
            <Box component="span" sx={{ fontWeight: 700, color: out ? 'error.main' : 'success.main' }}>
              {out ? '\u2212' : '+'}
              {currency.formatConverted(Math.abs(Number(tx.amount) || 0), text(tx.currency) || undefined)}
            </Box>
          );
        },
      },
    ],
    [currency],
  );
  const rowProps = useCallback(
    (tx: Doc, i: number) => ({
      onClick: () => onOpen(tx),
      style: { cursor: 'pointer', backgroundColor: i % 2 ? tint : undefined },
      'data-row-id': text(tx._id),
    }),
    [onOpen, tint],
  );

  return (
    <Box sx={{ mt: 2 }}>
      <VirtualTable
        rows={rows}
        columns={columns}
        rowKey={(tx, i) => text(tx._id) || String(i)}
        rowProps={rowProps}
        maxHeight={560}
        flat
        scrollerProps={{ 'data-testid': 'cashier-table' }}
        empty={
          refreshing ? (
            <Box sx={{ textAlign: 'center' }}>
              <CircularProgress size={24} />
            </Box>
          ) : (
            <Box sx={{ textAlign: 'center', py: 5 }}>
              <Typography sx={{ fontWeight: 600 }}>No payments yet</Typography>
              <Typography variant="body2" color="text.secondary" sx={{ mb: 1 }}>
                Record your first transaction or adjust filters
              </Typography>
              <Button variant="outlined" onClick={onCreate}>
                Create transaction
              </Button>
            </Box>
          )
        }
      />
    </Box>
  );
}
