// What the fee lists share: the status select and the students their dialogs pick from.
import type { RecordFilter } from '@/components/records/RecordPage';
import { schoolGetStudents } from '@/lib/api';
import { answerOfLevel } from '@/lib/fees/fees-page';
import type { EducationLevel } from '@/lib/school/levels';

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
