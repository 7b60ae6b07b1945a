// The timetable page's pure logic: the days, the slots it shows, the slot form and the input
// a save sends. The clash rules are the native side's; the page shows its message.
import { putOptional } from '@/lib/records/values';
import { text, type Doc } from '@/lib/records/common';

export const DAYS = [
  { id: 'monday', label: 'Monday' },
  { id: 'tuesday', label: 'Tuesday' },
  { id: 'wednesday', label: 'Wednesday' },
  { id: 'thursday', label: 'Thursday' },
  { id: 'friday', label: 'Friday' },
  { id: 'saturday', label: 'Saturday' },
  { id: 'sunday', label: 'Sunday' },
] as const;

export const PERIODS = Array.from({ length: 12 }, (_, i) => i + 1);

/** A day's label; a stored value that is no known day shows as it is. */
export function dayLabel(day: unknown): string {
  return DAYS.find((d) => d.id === day)?.label ?? text(day);
}

export interface TimetableFigures {
  slots: number;
  classesScheduled: number;
  teachersScheduled: number;
  conflicts: number;
}

export const NO_TIMETABLE_FIGURES: TimetableFigures = { slots: 0, classesScheduled: 0, teachersScheduled: 0, conflicts: 0 };

/**
 * The slots shown, in the answer's order: with all classes, only slots without a class or of one
 * of the level's classes; then the search over class, subject, teacher, room and day label.
 */
export function visibleSlots(slots: readonly Doc[], levelClassIds: ReadonlySet<string>, classFilter: string, query: string): Doc[] {
  const q = query.trim().toLowerCase();
  const found = (s: Doc) =>
    [s.className, s.subjectName, s.teacherName, s.room, dayLabel(s.day)].some((v) => text(v).toLowerCase().includes(q));
  return slots.filter(
    (s) => (classFilter !== '' || text(s.classId) === '' || levelClassIds.has(text(s.classId))) && (q === '' || found(s)),
  );
}

/** The time column: the start or "?", an en dash, the end or "?"; "—" when neither is set. */
export function timeText(slot: Doc): string {
  const start = text(slot.startTime);
  const end = text(slot.endTime);
  if (!start && !end) return '—';
  return `${start || '?'}\u2013${end || '?'}`;
}

export interface SlotForm {
  day: string;
  period: string;
  classId: string;
  subjectId: string;
  subjectName: string;
  teacherName: string;
  room: string;
  startTime: string;
  endTime: string;
  notes: string;
}

export const EMPTY_SLOT_FORM: SlotForm = {
  day: 'monday',
  period: '1',
  classId: '',
  subjectId: '',
  subjectName: '',
  teacherName: '',
  room: '',
  startTime: '',
  endTime: '',
  notes: '',
};

export function slotFormFrom(slot: Doc): SlotForm {
  return {
    day: text(slot.day) || 'monday',
    period: typeof slot.period === 'number' && Number.isFinite(slot.period) ? String(slot.period) : '1',
    classId: text(slot.classId),
    subjectId: text(slot.subjectId),
    subjectName: text(slot.subjectName),
    teacherName: text(slot.teacherName),
    room: text(slot.room),
    startTime: text(slot.startTime),
    endTime: text(slot.endTime),
    notes: text(slot.notes),
  };
}

/** The period sent: an empty or zero entry is 1; none when the entry is no finite number or below zero. */
export function periodValue(raw: string): number | undefined {
  const t = raw.trim();
  if (t === '') return 1;
  const n = Number(t);
  if (!Number.isFinite(n) || n < 0) return undefined;
  return n === 0 ? 1 : n;
}

export function slotFormProblem(form: SlotForm): string | null {
  return periodValue(form.period) === undefined ? 'Period must be a number from 1 to 12' : null;
}

export const canSaveSlot = (form: SlotForm): boolean => form.classId !== '' && slotFormProblem(form) === null;

/** Choosing a subject takes its name, and its teacher when the teacher field is empty. */
export function chooseSubject(form: SlotForm, subjects: readonly Doc[], subjectId: string): SlotForm {
  const subject = subjects.find((s) => text(s._id) === subjectId);
  if (!subject) return { ...form, subjectId: '' };
  const teacher = text(subject.teacherName);
  return {
    ...form,
    subjectId,
    subjectName: text(subject.name),
    teacherName: form.teacherName.trim() === '' && teacher ? teacher : form.teacherName,
  };
}

/** The slot's input: empty optional values left out (sent as null on an edit, so the change is stored). */
export function slotInput(form: SlotForm, subjects: readonly Doc[], editing: boolean): Doc {
  const input: Doc = { day: form.day, period: periodValue(form.period) ?? 1, classId: form.classId };
  const chosen = subjects.find((s) => text(s._id) === form.subjectId);
  putOptional(input, 'subjectId', form.subjectId, editing);
  putOptional(input, 'subjectName', chosen ? text(chosen.name) : form.subjectName.trim(), editing);
  putOptional(input, 'teacherName', form.teacherName.trim(), editing);
  putOptional(input, 'room', form.room.trim(), editing);
  putOptional(input, 'startTime', form.startTime, editing);
  putOptional(input, 'endTime', form.endTime, editing);
  putOptional(input, 'notes', form.notes.trim(), editing);
  return input;
}
