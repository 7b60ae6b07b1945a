'use client';

import LinearProgress from '@mui/material/LinearProgress';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import Typography from '@mui/material/Typography';
import { money, searchDebtors } from '@/lib/fees/fees-page';
import type { FeeRow } from '@/lib/school/payment-rules';

// The term's debtors of every level, largest balance first.
export default function DebtorsTab({ rows, search }: { rows: FeeRow[]; search: string }) {
  const shown = searchDebtors(rows, search);
  return (
    <Table size="small">
      <TableHead>
        <TableRow>
          <TableCell>Student</TableCell>
          <TableCell>Class</TableCell>
          <TableCell align="right">Term fee</TableCell>
          <TableCell align="right">Paid</TableCell>
          <TableCell align="right">Remaining</TableCell>
          <TableCell sx={{ minWidth: 160 }}>Progress</TableCell>
        </TableRow>
      </TableHead>
      <TableBody>
        {shown.length === 0 && (
          <TableRow>
            <TableCell colSpan={6}>
              <Typography color="text.secondary">No outstanding term balances. Set class fees above or collect via Cashier.</Typography>
            </TableCell>
          </TableRow>
        )}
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
              <LinearProgress variant="determinate" value={Math.max(0, Math.min(100, r.percentPaid))} sx={{ height: 8, borderRadius: 4 }} />
            </TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
