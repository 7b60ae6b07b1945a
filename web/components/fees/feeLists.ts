// What the fee lists share: the figures strip, the status select and the students their dialogs
// pick from.
import type { RecordFilter } from '@/components/records/RecordPage';
import { feesGetStats, schoolGetStudents, schoolGetStudentsWithBalances, type ActionResult, type Doc } from '@/lib/api';
import { answerOfLevel, termFigures } from '@/lib/fees/fees-page';
import type { EducationLevel } from '@/lib/school/levels';

/** The figures strip: the fee records' counts, and the term's money as its debtors owe and paid it. */
export async function feesFigures(): Promise<ActionResult<Doc>> {
  const [stats, term] = await Promise.all([feesGetStats(), schoolGetStudentsWithBalances({}, { limit: 0 })]);
  if (!stats.success) return stats;
  if (!term.success || !term.data) return { success: false, error: term.error };
  return { ...stats, data: termFigures(stats.data ?? {}, term.data.figures) };
}

/** The status select of a list: "All", then each status as it is stored; sent to the service. */
export const statusFilter = (statuses: readonly string[]): RecordFilter => ({
  key: 'status',
  label: 'Status',
  options: [['all', 'All'], ...statuses.map((s) => [s, s] as const)],
  minWidth: 160,
  testId: 'fees-status',
});

/** The active students of the level (and those of none), for a dialog's student picker. */
export const activeStudentsOfLevel = async (level: EducationLevel | null) => answerOfLevel(await schoolGetStudents({ status: 'active' }), level);
