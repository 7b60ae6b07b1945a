// The learning-materials page's pure logic: kinds and statuses, the items of the active level,
// the item form and the input a save sends.
import { text, type Doc } from '@/lib/records/common';
import { normalizeLevel, type EducationLevel } from '@/lib/school/levels';
import { numberEntry, putOptional } from '@/lib/records/values';

export const LMS_KINDS = [
  { id: 'course', label: 'Course' },
  { id: 'assignment', label: 'Assignment' },
  { id: 'quiz', label: 'Quiz' },
  { id: 'forum', label: 'Forum' },
  { id: 'material', label: 'Material' },
] as const;

export const LMS_STATUSES = [
  { id: 'draft', label: 'Draft', color: 'default' },
  { id: 'published', label: 'Published', color: 'success' },
  { id: 'closed', label: 'Closed', color: 'warning' },
] as const;

export function lmsKindLabel(kind: unknown): string {
  return LMS_KINDS.find((k) => k.id === kind)?.label ?? text(kind);
}

export function statusColour(status: unknown): 'default' | 'success' | 'warning' {
  return LMS_STATUSES.find((s) => s.id === status)?.color ?? 'default';
}

export interface LmsFigures {
  total: number;
  course: number;
  assignment: number;
  quiz: number;
  forum: number;
  material: number;
  published: number;
}

export const NO_LMS_FIGURES: LmsFigures = { total: 0, course: 0, assignment: 0, quiz: 0, forum: 0, material: 0, published: 0 };

/** The items of the active level (an item without a level shows on every level), then the search. */
export function visibleItems(items: readonly Doc[], level: EducationLevel, query: string): Doc[] {
  const q = query.trim().toLowerCase();
  const found = (i: Doc) =>
    [i.title, i.className, i.subjectName, lmsKindLabel(i.kind)].some((v) => text(v).toLowerCase().includes(q));
  return items.filter(
    (i) => (text(i.educationLevel) === '' || normalizeLevel(i.educationLevel) === level) && (q === '' || found(i)),
  );
}

export const canPublish = (item: Doc): boolean => item.status === 'draft';

/** The due column: the date's first ten characters. */
export const dueText = (item: Doc): string => text(item.dueDate).slice(0, 10);

export interface ItemForm {
  title: string;
  kind: string;
  status: string;
  description: string;
  classId: string;
  className: string;
  subjectId: string;
  subjectName: string;
  dueDate: string;
  maxScore: string;
  contentUrl: string;
  notes: string;
}

export const EMPTY_ITEM_FORM: ItemForm = {
  title: '',
  kind: 'course',
  status: 'draft',
  description: '',
  classId: '',
  className: '',
  subjectId: '',
  subjectName: '',
  dueDate: '',
  maxScore: '',
  contentUrl: '',
  notes: '',
};

export function itemFormFrom(item: Doc): ItemForm {
  return {
    title: text(item.title),
    kind: text(item.kind) || 'course',
    status: text(item.status) || 'draft',
    description: text(item.description),
    classId: text(item.classId),
    className: text(item.className),
    subjectId: text(item.subjectId),
    subjectName: text(item.subjectName),
    dueDate: dueText(item),
    maxScore: typeof item.maxScore === 'number' && Number.isFinite(item.maxScore) ? String(item.maxScore) : '',
    contentUrl: text(item.contentUrl),
    notes: text(item.notes),
  };
}

export function itemFormProblem(form: ItemForm): string | null {
  return numberEntry(form.maxScore) === undefined ? 'Max score must be a number' : null;
}

export const canSaveItem = (form: ItemForm): boolean => form.title.trim() !== '' && itemFormProblem(form) === null;

const nameAmong = (list: readonly Doc[], id: string, typed: string): string => {
  const chosen = id ? list.find((d) => text(d._id) === id) : undefined;
  return chosen ? text(chosen.name) : typed.trim();
};

/** The item's input: empty values left out (sent as null on an edit, so the change is stored). */
export function itemInput(
  form: ItemForm,
  level: EducationLevel,
  classes: readonly Doc[],
  subjects: readonly Doc[],
  editing: boolean,
): Doc {
  const input: Doc = { title: form.title.trim(), kind: form.kind, status: form.status || 'draft' };
  putOptional(input, 'description', form.description.trim(), editing);
  putOptional(input, 'classId', form.classId, editing);
  putOptional(input, 'className', nameAmong(classes, form.classId, form.className), editing);
  putOptional(input, 'subjectId', form.subjectId, editing);
  putOptional(input, 'subjectName', nameAmong(subjects, form.subjectId, form.subjectName), editing);
  putOptional(input, 'dueDate', form.dueDate, editing);
  putOptional(input, 'maxScore', numberEntry(form.maxScore), editing);
  putOptional(input, 'contentUrl', form.contentUrl.trim(), editing);
  input.educationLevel = level;
  putOptional(input, 'notes', form.notes.trim(), editing);
  return input;
}
