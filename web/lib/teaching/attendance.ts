// The attendance page's pure logic: the register's students and their chosen statuses, the
// entries a save sends, and the figures and captions the page shows.
import { normalizeLevel, type EducationLevel } from '@/lib/school/levels';
import { figuresFrom } from './figures';
import { num, text, type Doc } from '@/lib/records/common';



export const ATTENDANCE_STATUSES = [
  { id: 'present', label: 'Present', color: 'success' },
  { id: 'absent', label: 'Absent', color: 'error' },
  { id: 'late', label: 'Late', color: 'warning' },
  { id: 'excused', label: 'Excused', color: 'info' },
] as const;

export type StatusMap = Readonly<Record<string, string>>;

/** Student id to stored status; a later record of the same student overrides an earlier one. */
export function statusMapFrom(records: readonly Doc[]): StatusMap {
  const map: Record<string, string> = {};
  for (const r of records) {
    const id = text(r.studentId);
    if (id !== '' && typeof r.status === 'string') map[id] = r.status;
  }
  return map;
}

/** A student's status on the register: "present" until one is chosen or stored. */
export const statusOf = (map: StatusMap, studentId: string): string => map[studentId] ?? 'present';

/** The register's students: the active level's, of the chosen class when one is, in the answer's order. */
export function registerStudents(students: readonly Doc[], level: EducationLevel, classId: string): Doc[] {
  return students.filter(
    (s) => normalizeLevel(s.educationLevel) === level && (classId === '' || text(s.classId) === classId),
  );
}

export interface RegisterEntry {
  studentId: string;
  classId?: string;
  date: string;
  status: string;
  method: 'manual';
}

/** One entry per listed student, in register order: the chosen class, else the student's own (left out when none). */
export function registerEntries(students: readonly Doc[], map: StatusMap, date: string, classId: string): RegisterEntry[] {
  return students.map((s) => {
    const studentId = text(s._id);
    const cls = classId || text(s.classId);
    return { studentId, ...(cls ? { classId: cls } : {}), date, status: statusOf(map, studentId), method: 'manual' };
  });
}

export interface DayFigures {
  present: number;
  absent: number;
  late: number;
  excused: number;
  total: number;
}

export const NO_DAY_FIGURES: DayFigures = { present: 0, absent: 0, late: 0, excused: 0, total: 0 };

export const dayFiguresFrom = (data: unknown): DayFigures => figuresFrom(NO_DAY_FIGURES, data);

export interface TermFigures {
  attendanceRate: number;
  total: number;
  label: string;
}

export function termFiguresFrom(data: unknown): TermFigures {
  const d = (data ?? {}) as Doc;
  const term = d.term && typeof d.term === 'object' ? (d.term as Doc) : {};
  return { attendanceRate: num(d.attendanceRate), total: num(d.total), label: text(term.label) };
}

/** The fourth card: the term's rate once it arrived (captioned by the term), else the day's marks. */
export function fourthCard(term: TermFigures | null, day: DayFigures): { label: string; value: string; caption?: string } {
  const label = term && term.label !== '' ? 'Term %' : 'Marked';
  if (!term) return { label, value: String(day.total) };
  return { label, value: `${term.attendanceRate}%`, ...(term.label ? { caption: term.label } : {}) };
}

export function emptyRegisterText(classChosen: boolean): string {
  return `No active students found for this level${classChosen ? ' and class' : ''}.`;
}

export function savedCaption(count: number, date: string): string {
  return `${count} record(s) saved for ${date}.`;
}
