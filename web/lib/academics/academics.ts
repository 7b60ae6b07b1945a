// The academics page's rules: the structure kinds, the searches of its three tabs,
// and the subject and structure forms with the inputs they send. A create leaves
// out what is empty; an edit sends an emptied field as null so the change is stored.
import { normalizeLevel, type EducationLevel } from '@/lib/school/levels';
import { text, type Doc } from '@/lib/records/common';


export const STRUCTURE_KINDS = [
  { id: 'faculty', label: 'Faculty' },
  { id: 'department', label: 'Department' },
  { id: 'programme', label: 'Programme' },
  { id: 'course', label: 'Course' },
] as const;

export type StructureKind = (typeof STRUCTURE_KINDS)[number]['id'];

export function kindLabel(kind: unknown): string {
  return STRUCTURE_KINDS.find((k) => k.id === kind)?.label ?? (typeof kind === 'string' ? kind : '');
}

/** A new structure item starts as a faculty at the tertiary level, else as a programme. */
export function defaultKind(level: EducationLevel): StructureKind {
  return level === 'tertiary' ? 'faculty' : 'programme';
}

const numberText = (v: unknown): string => (typeof v === 'number' && Number.isFinite(v) ? String(v) : text(v));

function matches(doc: Doc, query: string, values: (d: Doc) => unknown[]): boolean {
  return values(doc).some((v) => text(v).toLowerCase().includes(query));
}

function search(list: readonly Doc[], query: string, values: (d: Doc) => unknown[]): Doc[] {
  const q = query.trim().toLowerCase();
  return q === '' ? [...list] : list.filter((d) => matches(d, q, values));
}

export const searchSubjects = (list: readonly Doc[], query: string) =>
  search(list, query, (d) => [d.name, d.code, d.teacherName, d.department]);
export const searchStructure = (list: readonly Doc[], query: string) =>
  search(list, query, (d) => [d.name, d.code, d.headName, kindLabel(d.kind)]);
export const searchClasses = (list: readonly Doc[], query: string) =>
  search(list, query, (d) => [d.name, d.gradeLevel, d.stream, d.program]);

/** The classes whose normalised level is the active one. */
export function classesOfLevel(classes: readonly Doc[], level: EducationLevel): Doc[] {
  return classes.filter((c) => normalizeLevel(c.educationLevel) === level);
}

/** A credits field's number: none when it is empty or not a finite number. */
export function creditsValue(field: string): number | undefined {
  const t = field.trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/** Save needs a name, and a credits field that is empty or a finite number. */
export function canSaveCatalogueForm(form: { name: string; credits: string }): boolean {
  return form.name.trim() !== '' && (form.credits.trim() === '' || creditsValue(form.credits) !== undefined);
}

// Sets an optional text: trimmed when it holds something, else left out (create) or null (edit).
function putOptional(input: Doc, key: string, value: string | number | undefined, editing: boolean) {
  const v = typeof value === 'string' ? value.trim() : value;
  if (v !== undefined && v !== '') input[key] = v;
  else if (editing) input[key] = null;
}

// ---- subjects ---------------------------------------------------------------------------

export interface SubjectForm {
  name: string;
  code: string;
  credits: string;
  department: string;
  teacherName: string;
  notes: string;
}

export const EMPTY_SUBJECT_FORM: Readonly<SubjectForm> = { name: '', code: '', credits: '', department: '', teacherName: '', notes: '' };

export function subjectFormFrom(doc: Doc): SubjectForm {
  return {
    name: text(doc.name),
    code: text(doc.code),
    credits: numberText(doc.credits),
    department: text(doc.department),
    teacherName: text(doc.teacherName),
    notes: text(doc.notes),
  };
}

/** A subject save: the form, the stored `faculty` kept, and the active level. */
export function subjectInput(form: SubjectForm, level: EducationLevel, original: Doc | null): Doc {
  const editing = original !== null;
  const input: Doc = { name: form.name.trim() };
  putOptional(input, 'code', form.code, editing);
  putOptional(input, 'department', form.department, editing);
  const faculty = text(original?.faculty).trim();
  if (faculty !== '') input.faculty = faculty;
  putOptional(input, 'teacherName', form.teacherName, editing);
  putOptional(input, 'notes', form.notes, editing);
  input.educationLevel = level;
  putOptional(input, 'credits', creditsValue(form.credits), editing);
  return input;
}

// ---- the academic structure ---------------------------------------------------------------

export interface StructureForm {
  name: string;
  kind: string;
  code: string;
  parentId: string;  // "" for None
  headName: string;
  duration: string;
  credits: string;
  notes: string;
}

export function emptyStructureForm(level: EducationLevel): StructureForm {
  return { name: '', kind: defaultKind(level), code: '', parentId: '', headName: '', duration: '', credits: '', notes: '' };
}

export function structureFormFrom(doc: Doc): StructureForm {
  return {
    name: text(doc.name),
    kind: text(doc.kind),
    code: text(doc.code),
    parentId: text(doc.parentId),
    headName: text(doc.headName),
    duration: text(doc.duration),
    credits: numberText(doc.credits),
    notes: text(doc.notes),
  };
}

/** The parent choices: every loaded item but the one being edited, as "Kind · Name". */
export function parentOptions(items: readonly Doc[], editingId: string | null): { id: string; label: string }[] {
  return items
    .filter((d) => text(d._id) !== '' && text(d._id) !== editingId)
    .map((d) => ({ id: text(d._id), label: `${kindLabel(d.kind)} \u00b7 ${text(d.name)}` }));
}

/**
 * A structure save. The parent's name is the chosen item's among the loaded ones, else
 * the stored `parentName`; "None" leaves both out of a new item and clears them (null)
 * on an edit.
 */
export function structureInput(form: StructureForm, level: EducationLevel, items: readonly Doc[], original: Doc | null): Doc {
  const editing = original !== null;
  const input: Doc = { name: form.name.trim(), kind: form.kind };
  putOptional(input, 'code', form.code, editing);
  if (form.parentId === '') {
    putOptional(input, 'parentId', undefined, editing);
    putOptional(input, 'parentName', undefined, editing);
  } else {
    input.parentId = form.parentId;
    const parent = items.find((d) => d._id === form.parentId);
    putOptional(input, 'parentName', parent ? text(parent.name) : text(original?.parentName), editing);
  }
  putOptional(input, 'headName', form.headName, editing);
  putOptional(input, 'duration', form.duration, editing);
  putOptional(input, 'notes', form.notes, editing);
  input.educationLevel = level;
  putOptional(input, 'credits', creditsValue(form.credits), editing);
  return input;
}
