'use client';

import { useMemo } from 'react';
import LinearProgress from '@mui/material/LinearProgress';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableRow from '@mui/material/TableRow';
import Typography from '@mui/material/Typography';
import ListCutNote from '@/components/common/ListCutNote';
import { money, searchDebtors } from '@/lib/fees/fees-page';
import { cutText, firstPart } from '@/lib/list-window';
import type { FeeRow } from '@/lib/school/payment-rules';
import { EmptyRow, HeaderRow } from './RecordTable';

// The term's debtors of every level, largest balance first; the table draws the largest part of
// them and says so.
export default function DebtorsTab({ rows, search }: { rows: FeeRow[]; search: string }) {
  const found = useMemo(() => firstPart(searchDebtors(rows, search)), [rows, search]);
  const shown = found.rows;
  return (
    <>
      <ListCutNote text={cutText(shown.length, found.total, 'search by name, number or class', 'largest')} />
      <Table size="small">
        <HeaderRow columns={['Student', 'Class', 'Term fee>', 'Paid>', 'Remaining>', 'Progress']} />
        <TableBody>
          {shown.length === 0 && <EmptyRow colSpan={6} text="No outstanding term balances. Set class fees above or collect via Cashier." />}
          {shown.map((r) => (
            <TableRow key={r._id} data-testid="debtor-row">
              <TableCell>
                <Typography sx={{ fontWeight: 700 }}>{r.name}</Typography>
                <Typography variant="caption" color="text.secondary">
                  {r.studentNumber}
                </Typography>
              </TableCell>
              <TableCell>{r.className || '—'}</TableCell>
              <TableCell align="right">{money(r.feesPerTerm)}</TableCell>
              <TableCell align="right">{money(r.paidThisTerm)}</TableCell>
              <TableCell align="right" sx={{ fontWeight: 700, color: 'error.main' }}>
                {money(r.remaining)}
              </TableCell>
              <TableCell>
                <LinearProgress variant="determinate" value={Math.max(0, Math.min(100, r.percentPaid))} sx={{ height: 8, borderRadius: 4, minWidth: 140 }} />
              </TableCell>
            </TableRow>
          ))}
        </TableBody>
      </Table>
    </>
  );
}
