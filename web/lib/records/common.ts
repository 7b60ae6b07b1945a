// Reading the values of answered records, once for every page (the readers below), and the
// pure logic every school record page shares: the search box, the counters, the student
// picker and the shaping of a payload.
import { normalizeLevel, type EducationLevel } from '@/lib/school/levels';

/** A stored record as the native side answers it. */
export type Doc = Record<string, unknown>;

/** What an absent value shows. */
export const DASH = '\u2014';

/** A text value; anything else reads as empty. */
export const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A text value; anything else reads as absent. */
export const optionalText = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** A finite number; anything else reads as 0. */
export const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** An object value (not a list); anything else reads as an empty record. */
export const doc = (v: unknown): Doc => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Doc) : {});

/** A list value, each entry read as a record; anything else reads as no entries. */
export const docs = (v: unknown): Doc[] => (Array.isArray(v) ? v.map(doc) : []);

const recordTexts = new WeakMap<object, string>();
const recordText = (row: object): string => {
  let t = recordTexts.get(row);
  if (t === undefined) recordTexts.set(row, (t = JSON.stringify(row)));
  return t;
};

/** The same record: the same object, or one with the same fields and values (a new answer's copy). */
export const sameRecord = (a: object, b: object): boolean => a === b || recordText(a) === recordText(b);

/** An id compared as text: a string, the text of {"$oid"}, any other value's text; absent is empty. */
export function idText(v: unknown): string {
  if (v === undefined || v === null) return '';
  if (typeof v === 'string') return v;
  const oid = doc(v).$oid;
  return typeof oid === 'string' ? oid : String(v);
}

/** A stored date shown as its calendar date: the first ten characters. */
export const firstTen = (v: unknown): string => text(v).slice(0, 10);

const pad = (n: number) => String(n).padStart(2, '0');

/** The machine's local date as year-month-day: the default of a form's date. */
export function localToday(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** A counter of a statistics answer: its number, 0 when missing or not a number. */
export function counter(stats: unknown, key: string): number {
  return num(doc(stats)[key]);
}

/** The rows whose search fields, lower-cased, hold the trimmed, lower-cased query. */
export function searchRows(rows: readonly Doc[], query: string, fieldsOf: (row: Doc) => readonly unknown[]): Doc[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...rows];
  return rows.filter((row) => fieldsOf(row).some((f) => text(f).toLowerCase().includes(q)));
}

/** The list filters sent to the service: each value, left out when it is "all". */
export function serverFilters(values: Readonly<Record<string, string>>, omitted = 'all'): Doc {
  const out: Doc = {};
  for (const [key, value] of Object.entries(values)) if (value !== omitted) out[key] = value;
  return out;
}

/** The students the picker offers: those of the active level (anything unknown counts as primary). */
export function studentsOfLevel(students: readonly Doc[], level: EducationLevel): Doc[] {
  return students.filter((s) => normalizeLevel(s.educationLevel) === level);
}

/** A picker entry: first name, last name and the student number in parentheses. */
export function studentLabel(student: Doc): string {
  const name = `${text(student.firstName)} ${text(student.lastName)}`.trim();
  const number = text(student.studentNumber);
  return number ? `${name} (${number})` : name;
}

/** The student a record keeps: first and last name joined by a space. */
export function recordStudentName(row: Doc): string {
  return `${text(row.studentFirstName)} ${text(row.studentLastName)}`.trim();
}

/**
 * Puts an optional text field into a payload: trimmed, left out when empty on a
 * new record; on an edit, a field the user cleared is sent as null so the
 * stored value goes too.
 */
export function putOptional(payload: Doc, key: string, value: string, editing: Doc | null, trim = true): void {
  const v = trim ? value.trim() : value;
  if (v !== '') payload[key] = v;
  else if (editing && editing[key] !== undefined && editing[key] !== null) payload[key] = null;
}

/** A number typed into a field: the finite number, or null for a blank or unreadable one. */
export function typedNumber(value: string): number | null {
  if (value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}
