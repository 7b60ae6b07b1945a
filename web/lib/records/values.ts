// What the campus pages (transport, hostel, exams, teaching) share: a stored value as their
// tables show it and the number and optional fields of their dialogs.
import { text, type Doc } from '@/lib/records/common';

/** A stored value as the tables show it: "—" for nothing. */
export const shown = (v: unknown): string => {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  const t = text(v).trim();
  return t === '' ? '—' : t;
};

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
