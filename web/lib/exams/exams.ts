// The exams page's rules: the kinds and statuses of an assessment, what the assessments' search
// looks in, the status shortcuts, and the assessment and score forms with the inputs they send.
import { numberEntry, putOptional } from '@/lib/records/values';
import type { EducationLevel } from '@/lib/school/levels';
import { text, type Doc } from '@/lib/records/common';

export type { Doc };
export type ChipColour = 'default' | 'info' | 'success' | 'warning';

export const EXAM_KINDS = [
  { id: 'ca', label: 'Continuous assessment' },
  { id: 'test', label: 'Test' },
  { id: 'assignment', label: 'Assignment' },
  { id: 'midterm', label: 'Mid-term' },
  { id: 'final', label: 'Final' },
  { id: 'exam', label: 'Exam' },
] as const;

export const EXAM_STATUSES = [
  { id: 'scheduled', label: 'Scheduled', colour: 'info' },
  { id: 'in_progress', label: 'In progress', colour: 'warning' },
  { id: 'grading', label: 'Grading', colour: 'warning' },
  { id: 'published', label: 'Published', colour: 'success' },
  { id: 'closed', label: 'Closed', colour: 'default' },
] as const satisfies readonly { id: string; label: string; colour: ChipColour }[];

export function kindLabel(kind: unknown): string {
  return EXAM_KINDS.find((k) => k.id === kind)?.label ?? text(kind);
}

/** The status chip: the stored value with its first underscore as a blank, in the status's colour. */
export function statusChip(status: unknown): { label: string; colour: ChipColour } {
  const colour = EXAM_STATUSES.find((s) => s.id === status)?.colour ?? 'default';
  return { label: text(status).replace('_', ' '), colour };
}

/** The shortcut a listed assessment offers: scheduled to grading, grading to published. */
export function statusShortcut(status: unknown): { label: string; status: string } | null {
  if (status === 'scheduled') return { label: 'Grade', status: 'grading' };
  if (status === 'grading') return { label: 'Publish', status: 'published' };
  return null;
}

export const studentName = (r: Doc): string => `${text(r.studentFirstName)} ${text(r.studentLastName)}`;

/** What the assessments' search looks in: the title, the class and subject, the kind's label. */
export const examSearchFields = (e: Doc) => [e.title, e.className, e.subjectName, kindLabel(e.kind)];

/** Score over maximum, as the results table shows it. */
export function scoreText(result: Doc): string {
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '—');
  return `${n(result.score)} / ${n(result.maxScore)}`;
}

// ---- the assessment dialog ----------------------------------------------------------------------

export interface AssessmentForm {
  title: string;
  kind: string;
  status: string;
  examDate: string;
  maxScore: string;
  classId: string;  // "" for None
  subjectId: string;  // "" for None
  term: string;
  notes: string;
}

export function emptyAssessmentForm(today: string): AssessmentForm {
  return { title: '', kind: 'exam', status: 'scheduled', examDate: today, maxScore: '100', classId: '', subjectId: '', term: '', notes: '' };
}

export function assessmentFormFrom(exam: Doc, today: string): AssessmentForm {
  const max = exam.maxScore;
  return {
    title: text(exam.title),
    kind: text(exam.kind) || 'exam',
    status: text(exam.status) || 'scheduled',
    examDate: text(exam.examDate).slice(0, 10) || today,
    maxScore: typeof max === 'number' && Number.isFinite(max) ? String(max) : '',
    classId: text(exam.classId),
    subjectId: text(exam.subjectId),
    term: text(exam.term),
    notes: text(exam.notes),
  };
}

/** The maximum sent: the entry, 100 for an empty or zero one; undefined when it is no number. */
export function maxScoreValue(entry: string): number | undefined {
  const n = numberEntry(entry);
  if (n === undefined) return undefined;
  return n === null || n === 0 ? 100 : n;
}

/** Save needs a title, a date and a maximum that is a number. */
export function canSaveAssessment(form: AssessmentForm): boolean {
  return form.title.trim() !== '' && form.examDate !== '' && maxScoreValue(form.maxScore) !== undefined;
}

/**
 * The assessment's input. A create leaves out no class, no subject and empty texts; an edit
 * sends them as null, the looked-up class or subject name too, so the cleared field is stored.
 */
export function assessmentInput(form: AssessmentForm, level: EducationLevel, editing: boolean): Doc {
  const input: Doc = {
    title: form.title.trim(),
    kind: form.kind,
    status: form.status || 'scheduled',
    examDate: form.examDate,
    maxScore: maxScoreValue(form.maxScore) ?? 100,
  };
  putOptional(input, 'classId', form.classId, editing);
  if (editing && form.classId === '') input.className = null;
  putOptional(input, 'subjectId', form.subjectId, editing);
  if (editing && form.subjectId === '') input.subjectName = null;
  input.educationLevel = level;
  putOptional(input, 'term', form.term.trim(), editing);
  putOptional(input, 'notes', form.notes.trim(), editing);
  return input;
}

// ---- the score dialog ---------------------------------------------------------------------------

export interface ScoreForm {
  examId: string;
  studentId: string;
  score: string;
  remarks: string;
}

export const EMPTY_SCORE_FORM: Readonly<ScoreForm> = { examId: '', studentId: '', score: '0', remarks: '' };

/** The score sent: the entry, 0 for an empty one; undefined when it is no number. */
export function scoreValue(entry: string): number | undefined {
  const n = numberEntry(entry);
  return n === null ? 0 : n;
}

export function canSaveScore(form: ScoreForm): boolean {
  return form.examId !== '' && form.studentId !== '' && scoreValue(form.score) !== undefined;
}

export function scoreInput(form: ScoreForm): { examId: string; studentId: string; score: number; remarks?: string } {
  const input: { examId: string; studentId: string; score: number; remarks?: string } = {
    examId: form.examId,
    studentId: form.studentId,
    score: scoreValue(form.score) ?? 0,
  };
  const remarks = form.remarks.trim();
  if (remarks !== '') input.remarks = remarks;
  return input;
}
