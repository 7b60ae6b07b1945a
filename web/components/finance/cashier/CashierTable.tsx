'use client';

import { useMemo } from 'react';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import CircularProgress from '@mui/material/CircularProgress';
import Typography from '@mui/material/Typography';
import { useCurrency } from '@/components/finance/CurrencyProvider';
import { RecordTable, type AnyView, type RecordColumn, type RecordCommands, type RecordFilter, type RecordList } from '@/components/records/RecordPage';
import { RowChip } from '@/components/common/rowParts';
import { financeGetCashierTransactions, type CashierWindow } from '@/lib/api';
import { cashierQuery, figuresOf, isMoneyOut, NO_FILTER, typeLabel, whenText, type CashierFilter } from '@/lib/finance/cashier';
import { rateToUsdOf } from '@/lib/finance/currency';
import { PART_ROWS } from '@/lib/list-window';
import { formatCurrency } from '@/lib/page-utils';
import { text, type Doc } from '@/lib/records/common';
import { colorOf } from './parts';

// The filters the filter bar sets, sent with the search; the type, category and payment type
// are "all" until chosen, the days empty.
export const CASHIER_FILTERS: readonly RecordFilter[] = [
  ...(['type', 'categoryId', 'paymentTypeId'] as const).map((key) => ({ key, label: key, options: [] })),
  ...(['from', 'to'] as const).map((key) => ({ key, label: key, options: [], initial: '' })),
];

const COMMANDS: RecordCommands = {
  list: async (sent, _level, part) => {
    const filter: CashierFilter = { ...NO_FILTER, ...(sent as Partial<CashierFilter>), search: part?.search ?? '' };
    const answer = await financeGetCashierTransactions(null, { ...cashierQuery(filter), limit: part?.limit ?? PART_ROWS });
    return answer.success ? answer : { ...answer, error: answer.error || 'Failed to load cashier payments' };
  },
};
const PART = { limit: PART_ROWS, narrow: 'narrow by date, type or search' };

/** The filter bar's filter: the list's search and its filters' values. */
export const cashierFilterOf = (list: Pick<RecordList, 'values' | 'query'>): CashierFilter => ({
  ...NO_FILTER,
  ...(list.values as Partial<CashierFilter>),
  search: list.query,
});

/** Sets what the filter bar changed: the search, or a filter's value. */
export function setCashierFilter(list: Pick<RecordList, 'setQuery' | 'setFilter'>, patch: Partial<CashierFilter>) {
  for (const [key, value] of Object.entries(patch)) {
    if (key === 'search') list.setQuery(value);
    else {
      const filter = CASHIER_FILTERS.find((f) => f.key === key);
      if (filter) list.setFilter(filter, value);
    }
  }
}

// The transactions that pass the filters, newest first, with the figures over all of them; the
// amounts in the till's currency.
export function useCashierView(): AnyView {
  const currency = useCurrency();
  return useMemo(() => {
    const columns: RecordColumn[] = [
      { label: 'When', cell: (tx) => whenText(tx.createdAt) },
      { label: 'Type', cell: (tx) => <RowChip label={typeLabel(tx.type)} color={colorOf(tx.type)} /> },
      { label: 'Category', cell: (tx) => text(tx.accountCategory) || '\u2014' },
      { label: 'Payment', cell: (tx) => text(tx.paymentType) || '\u2014' },
      {
        label: 'Details',
        cell: (tx) => (
          <>
            <Typography variant="body2">{text(tx.description) || text(tx.reference) || '\u2014'}</Typography>
            {tx.isSchoolPayment === true && text(tx.studentName) && (
              <RowChip variant="outlined" label={`${text(tx.studentName)}${tx.studentNumber ? ` · ${text(tx.studentNumber)}` : ''}`} />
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
        label: 'Amount',
        align: 'right',
        cell: (tx) => {
          const out = isMoneyOut(tx.type);
          const amount = Math.abs(Number(tx.amount) || 0);
          const code = text(tx.currency);
          const foreign = code !== '' && code.toUpperCase() !== currency.reportingCurrency.toUpperCase();
          return (
            <>
              <Box component="span" sx={{ fontWeight: 700, color: out ? 'error.main' : 'success.main' }}>
                {out ? '\u2212' : '+'}
                {currency.formatConverted(amount, code || undefined, undefined, rateToUsdOf(tx))}
              </Box>
              {foreign && (
                <Typography variant="caption" component="div" color="text.secondary" data-testid="cashier-original">
                  {formatCurrency(amount, code)}
                </Typography>
              )}
            </>
          );
        },
      },
    ];
    return {
      commands: COMMANDS,
      filters: CASHIER_FILTERS,
      part: PART,
      search: { placeholder: 'Search' },
      columns,
      empty: { text: 'No payments yet' },
      newButtons: [],
      striped: true,
      maxHeight: 560,
      rowTestId: 'cashier-row',
      tableTestId: 'cashier-table',
      figures: (_rows, answer) => figuresOf(answer as CashierWindow | undefined) as unknown as Doc,
    };
  }, [currency]);
}

interface Props {
  list: RecordList;
  onOpen: (tx: Doc) => void;
  onCreate: () => void;
}

// The table of the open list; a row opens its details.
export default function CashierTable({ list, onOpen, onCreate }: Props) {
  return (
    <Box sx={{ mt: 2 }}>
      <RecordTable
        view={list.view}
        rows={list.shown}
        onAction={() => {}}
        onOpen={onOpen}
        empty={
          list.refreshing ? (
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
