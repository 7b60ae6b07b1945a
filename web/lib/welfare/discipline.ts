// The discipline page: incident types and their colours, the dialog's form and
// the payload it sends.
import { DASH, firstTen, localToday, putOptional, recordStudentName, text, typedNumber, type Doc } from '@/lib/records/common';

export type ChipColour = 'default' | 'info' | 'success' | 'warning' | 'error';

export const INCIDENT_TYPES = [
  ['warning', 'Warning'],
  ['detention', 'Detention'],
  ['suspension', 'Suspension'],
  ['expulsion', 'Expulsion'],
  ['behavior_points', 'Behavior points'],
  ['parent_meeting', 'Parent meeting'],
  ['commendation', 'Commendation'],
] as const;

export const INCIDENT_TYPE_COLOURS: Readonly<Record<string, ChipColour>> = {
  warning: 'warning',
  detention: 'warning',
  suspension: 'error',
  expulsion: 'error',
  behavior_points: 'info',
  parent_meeting: 'default',
  commendation: 'success',
};

export const INCIDENT_STATUSES = [
  ['open', 'Open'],
  ['resolved', 'Resolved'],
  ['appealed', 'Appealed'],
] as const;

export const INCIDENT_STATUS_COLOURS: Readonly<Record<string, ChipColour>> = {
  open: 'warning',
  resolved: 'success',
  appealed: 'info',
};

export const SEVERITIES = [
  ['low', 'Low'],
  ['medium', 'Medium'],
  ['high', 'High'],
  ['critical', 'Critical'],
] as const;

export function incidentTypeLabel(type: unknown): string {
  return INCIDENT_TYPES.find(([v]) => v === type)?.[1] ?? text(type);
}

/** The points column: "—" without points, a leading "+" on a positive number. */
export function pointsText(points: unknown): string {
  if (typeof points !== 'number' || !Number.isFinite(points)) return DASH;
  return points > 0 ? `+${points}` : String(points);
}

export function disciplineSearchFields(row: Doc): unknown[] {
  return [recordStudentName(row), row.studentNumber, row.description, incidentTypeLabel(row.type)];
}

export interface DisciplineForm {
  studentId: string;
  incidentDate: string;
  type: string;
  status: string;
  severity: string;
  points: string;
  description: string;
  actionTaken: string;
  location: string;
  reportedBy: string;
  parentMeetingDate: string;
  notes: string;
  parentNotified: boolean;
  classId: unknown;
}

export function newDisciplineForm(today: string = localToday()): DisciplineForm {
  return {
    studentId: '',
    incidentDate: today,
    type: 'warning',
    status: 'open',
    severity: 'medium',
    points: '',
    description: '',
    actionTaken: '',
    location: '',
    reportedBy: '',
    parentMeetingDate: '',
    notes: '',
    parentNotified: false,
    classId: undefined,
  };
}

export function disciplineFormFrom(row: Doc, today: string = localToday()): DisciplineForm {
  const points = row.points;
  return {
    studentId: text(row.studentId),
    incidentDate: firstTen(row.incidentDate) || today,
    type: text(row.type) || 'warning',
    status: text(row.status) || 'open',
    severity: text(row.severity) || 'medium',
    points: typeof points === 'number' && Number.isFinite(points) ? String(points) : '',
    description: text(row.description),
    actionTaken: text(row.actionTaken),
    location: text(row.location),
    reportedBy: text(row.reportedBy),
    parentMeetingDate: firstTen(row.parentMeetingDate),
    notes: text(row.notes),
    parentNotified: row.parentNotified === true,
    classId: row.classId,
  };
}

/** A student chosen, a description typed, and a points field that is blank or a number. */
export function canSaveDiscipline(form: DisciplineForm): boolean {
  return form.studentId !== '' && form.description.trim() !== '' && (form.points.trim() === '' || typedNumber(form.points) !== null);
}

export function disciplinePayload(form: DisciplineForm, editing: Doc | null): Doc {
  const payload: Doc = {
    studentId: form.studentId,
    incidentDate: form.incidentDate,
    type: form.type,
    status: form.status,
    severity: form.severity,
    description: form.description.trim(),
  };
  for (const key of ['actionTaken', 'location', 'reportedBy', 'notes'] as const) putOptional(payload, key, form[key], editing);
  putOptional(payload, 'parentMeetingDate', form.parentMeetingDate, editing);
  // A blank field sends nothing, so a new incident takes its type's points.
  const points = typedNumber(form.points);
  if (points !== null) payload.points = points;
  else if (editing && typeof editing.points === 'number') payload.points = null;
  payload.parentNotified = form.parentNotified;
  if (editing && form.classId !== undefined) payload.classId = form.classId;
  return payload;
}
