'use client';

import LinearProgress from '@mui/material/LinearProgress';
import Typography from '@mui/material/Typography';
import { recordTab } from '@/components/records/RecordPage';
import { feesGetStats, schoolGetStudentsWithBalances, type Doc } from '@/lib/api';
import { money } from '@/lib/fees/fees-page';
import { cutText, PART_ROWS } from '@/lib/list-window';
import { num, text } from '@/lib/records/common';
import { studentFeeRows } from '@/lib/school/payment-rules';

const NARROW = 'search by name, number or class';

// The term's debtors of every level, largest balance first: the largest part of those the search
// keeps comes from the command, and the page says when it shows only part of them.
export const DEBTORS = recordTab<never, null>({
  key: 'debtors',
  label: 'Debtors',
  commands: {
    list: async (_sent, _level, part) => {
      const answer = await schoolGetStudentsWithBalances({}, { search: part?.search, limit: part?.limit ?? PART_ROWS });
      return answer.success && answer.data
        ? { ...answer, data: { rows: studentFeeRows(answer.data.rows) as unknown as Doc[], total: answer.data.total } }
        : answer;
    },
    stats: feesGetStats,
  },
  part: { limit: PART_ROWS, narrow: NARROW },
  cutNote: (shown, total) => cutText(shown, total, NARROW, 'largest'),
  search: { placeholder: 'Search\u2026', testId: 'fees-search' },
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
  rowTestId: 'debtor-row',
  newButtons: [],
});
