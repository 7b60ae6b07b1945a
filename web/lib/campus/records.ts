// What the transport and hostel pages share: reading answered records, the student picker's
// labels and the number fields of their dialogs.

export type Doc = Record<string, unknown>;

export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
/** A stored value as the tables show it: "—" for nothing. */
export const shown = (v: unknown): string => {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  const t = text(v).trim();
  return t === '' ? '—' : t;
};

/** A student in a picker: first and last name, the number in brackets when there is one. */
export function studentOptionLabel(student: Doc): string {
  const name = [text(student.firstName), text(student.lastName)].join(' ').trim();
  const number = text(student.studentNumber);
  return number ? `${name} (${number})` : name;
}

/**
 * A number field as typed: empty is no value; anything else must be a finite number, and a
 * whole one where `whole` is set. Gives undefined when the entry cannot be sent.
 */
export function numberEntry(raw: string, { whole = false } = {}): number | null | undefined {
  const t = raw.trim();
  if (t === '') return null;
  const n = Number(t);
  if (!Number.isFinite(n) || (whole && !Number.isInteger(n))) return undefined;
  return n;
}

/** Sets an optional field on a dialog's input: left out when empty on a create, null on an edit. */
export function putOptional(input: Doc, key: string, value: unknown, editing: boolean): void {
  if (value !== '' && value !== null && value !== undefined) input[key] = value;
  else if (editing) input[key] = null;
}
