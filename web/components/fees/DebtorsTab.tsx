'use client';

import LinearProgress from '@mui/material/LinearProgress';
import Typography from '@mui/material/Typography';
import { recordTab } from '@/components/records/RecordPage';
import { schoolGetStudentsWithBalances, type Doc } from '@/lib/api';
import { debtorFields, money } from '@/lib/fees/fees-page';
import { num, text } from '@/lib/records/common';
import { EVERY_DEBTOR, studentFeeRows } from '@/lib/school/payment-rules';
import { feesFigures } from './feeLists';

// The term's debtors of every level, largest balance first, searched here (the list does not grow
// with history); the table draws the largest part of them and says so.
export const DEBTORS = recordTab<never, null>({
  key: 'debtors',
  label: 'Debtors',
  commands: {
    list: async () => {
      const answer = await schoolGetStudentsWithBalances({}, { limit: EVERY_DEBTOR });
      return answer.success && answer.data ? { ...answer, data: studentFeeRows(answer.data.rows) as unknown as Doc[] } : answer;
    },
    stats: feesFigures,
  },
  search: { placeholder: 'Search\u2026', fields: debtorFields, testId: 'fees-search' },
  columns: [
    {
      label: 'Student',
      cell: (r) => (
        <>
          <Typography sx={{ fontWeight: 700 }}>{text(r.name)}</Typography>
          <Typography variant="caption" color="text.secondary">
            {text(r.studentNumber)}
          </Typography>
        </>
      ),
    },
    { label: 'Class', cell: (r) => text(r.className) || '\u2014' },
    { label: 'Term fee', align: 'right', cell: (r) => money(r.feesPerTerm) },
    { label: 'Paid', align: 'right', cell: (r) => money(r.paidThisTerm) },
    { label: 'Remaining', align: 'right', sx: { fontWeight: 700, color: 'error.main' }, cell: (r) => money(r.remaining) },
    {
      label: 'Progress',
      cell: (r) => <LinearProgress variant="determinate" value={Math.max(0, Math.min(100, num(r.percentPaid)))} sx={{ height: 8, borderRadius: 4, minWidth: 140 }} />,
    },
  ],
  empty: { text: 'No outstanding term balances. Set class fees above or collect via Cashier.' },
  drawn: true,
  drawnPart: { narrow: 'search by name, number or class', which: 'largest' },
  rowTestId: 'debtor-row',
  newButtons: [],
});
