// The security page: record kinds, the subject and details cells, the dialog's
// form (times in the machine's local time, to the minute) and its payload.
import { DASH, putOptional, recordStudentName, text, type Doc } from '@/lib/records/common';

export const SECURITY_KINDS = [
  ['id_card', 'ID card'],
  ['gate_log', 'Gate log'],
  ['visitor', 'Visitor'],
  ['scan', 'Scan'],
] as const;

export const DIRECTIONS = [
  ['in', 'In'],
  ['out', 'Out'],
] as const;

export const SCAN_METHODS = [
  ['manual', 'Manual'],
  ['qr', 'QR'],
  ['rfid', 'RFID'],
] as const;

export const CARD_STATUSES = [
  ['active', 'Active'],
  ['lost', 'Lost'],
  ['revoked', 'Revoked'],
] as const;

export function securityKindLabel(kind: unknown): string {
  return SECURITY_KINDS.find(([v]) => v === kind)?.[1] ?? text(kind);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** A moment as the local date and time to the minute (the date-and-time field's form). */
export function localMinute(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}T${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** A local date and time of the field as an ISO-8601 UTC instant; null when empty or unreadable. */
export function localToIso(value: string): string | null {
  if (value.trim() === '') return null;
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? null : at.toISOString();
}

/** The "When" cell: the stored instant in the device's own date and time format. */
export function whenText(row: Doc, locale?: string): string {
  const at = text(row.eventAt);
  if (at === '') return DASH;
  const parsed = new Date(at);
  return Number.isNaN(parsed.getTime()) ? at : parsed.toLocaleString(locale);
}

/** The "Subject" cell: who the record is about, and the line beneath it. */
export function subjectOf(row: Doc): { main: string; sub: string } {
  let main: string;
  if (row.kind === 'visitor') main = text(row.visitorName) || 'Visitor';
  else main = recordStudentName(row) || DASH;
  const sub = text(row.studentNumber) || text(row.hostName) || DASH;
  return { main, sub };
}

/** The "Details" cell: direction, gate, card and purpose, as far as the record has them. */
export function detailsOf(row: Doc): string {
  const parts: string[] = [];
  if (text(row.direction)) parts.push(text(row.direction).toUpperCase());
  if (text(row.gate)) parts.push(text(row.gate));
  if (text(row.cardNumber)) parts.push(`Card ${text(row.cardNumber)}`);
  if (text(row.purpose)) parts.push(text(row.purpose));
  return parts.length ? parts.join(' \u00b7 ') : DASH;
}

export function securitySearchFields(row: Doc): unknown[] {
  return [recordStudentName(row), row.studentNumber, row.visitorName, row.cardNumber, row.gate];
}

export interface SecurityForm {
  kind: string;
  eventAt: string;
  studentId: string;
  direction: string;
  gate: string;
  cardNumber: string;
  visitorName: string;
  purpose: string;
  hostName: string;
  notes: string;
  status: string;
  scanMethod: string;
}

export function newSecurityForm(kind = 'gate_log', now: Date = new Date()): SecurityForm {
  return {
    kind,
    eventAt: localMinute(now),
    studentId: '',
    direction: 'in',
    gate: 'Main gate',
    cardNumber: '',
    visitorName: '',
    purpose: '',
    hostName: '',
    notes: '',
    status: 'active',
    scanMethod: 'manual',
  };
}

export function securityFormFrom(row: Doc, now: Date = new Date()): SecurityForm {
  const stored = new Date(text(row.eventAt));
  return {
    kind: text(row.kind) || 'gate_log',
    eventAt: localMinute(text(row.eventAt) && !Number.isNaN(stored.getTime()) ? stored : now),
    studentId: text(row.studentId),
    direction: text(row.direction) || 'in',
    gate: text(row.gate),
    cardNumber: text(row.cardNumber),
    visitorName: text(row.visitorName),
    purpose: text(row.purpose),
    hostName: text(row.hostName),
    notes: text(row.notes),
    status: text(row.status) || 'active',
    scanMethod: text(row.scanMethod) || 'manual',
  };
}

/** An ID card names a student; a visitor has a name. */
export function canSaveSecurity(form: SecurityForm): boolean {
  if (form.kind === 'id_card' && form.studentId === '') return false;
  if (form.kind === 'visitor' && form.visitorName.trim() === '') return false;
  return true;
}

/**
 * Every field of the form, whatever the kind. On an edit the time is sent only
 * when the field was changed: the field holds minutes, and saving an untouched
 * record must keep the stored instant.
 */
export function securityPayload(form: SecurityForm, editing: Doc | null, initial: SecurityForm): Doc {
  const payload: Doc = { kind: form.kind };
  if (!editing || form.eventAt !== initial.eventAt) {
    const at = localToIso(form.eventAt);
    if (at !== null) payload.eventAt = at;
  }
  putOptional(payload, 'studentId', form.studentId, editing, false);
  for (const key of ['visitorName', 'purpose', 'hostName', 'notes', 'gate', 'cardNumber'] as const)
    putOptional(payload, key, form[key], editing);
  payload.direction = form.direction;
  payload.status = form.status;
  payload.scanMethod = form.scanMethod;
  return payload;
}
