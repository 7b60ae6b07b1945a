// The health page: record types, the dialog's form and the payload it sends.
import { firstTen, localToday, putOptional, recordStudentName, text, type Doc } from '@/lib/records/common';

export const HEALTH_TYPES = [
  ['clinic_visit', 'Clinic visit'],
  ['immunization', 'Immunization'],
  ['chronic_condition', 'Chronic condition'],
  ['medication', 'Medication'],
  ['emergency', 'Emergency'],
] as const;

export function healthTypeLabel(type: unknown): string {
  return HEALTH_TYPES.find(([v]) => v === type)?.[1] ?? text(type);
}

export function healthSearchFields(row: Doc): unknown[] {
  return [recordStudentName(row), row.studentNumber, row.title, healthTypeLabel(row.type)];
}

const OPTIONAL_TEXTS = ['notes', 'diagnosis', 'treatment', 'medication', 'allergy', 'vaccineName', 'dose', 'provider'] as const;

export interface HealthForm {
  studentId: string;
  type: string;
  title: string;
  recordDate: string;
  notes: string;
  diagnosis: string;
  treatment: string;
  medication: string;
  allergy: string;
  vaccineName: string;
  dose: string;
  nextDueDate: string;
  severity: string;
  provider: string;
}

export function newHealthForm(today: string = localToday()): HealthForm {
  return {
    studentId: '',
    type: 'clinic_visit',
    title: '',
    recordDate: today,
    notes: '',
    diagnosis: '',
    treatment: '',
    medication: '',
    allergy: '',
    vaccineName: '',
    dose: '',
    nextDueDate: '',
    severity: 'medium',
    provider: '',
  };
}

export function healthFormFrom(row: Doc, today: string = localToday()): HealthForm {
  const form = newHealthForm(today);
  form.studentId = text(row.studentId);
  form.type = text(row.type) || 'clinic_visit';
  form.title = text(row.title);
  form.recordDate = firstTen(row.recordDate) || today;
  for (const key of OPTIONAL_TEXTS) form[key] = text(row[key]);
  form.nextDueDate = firstTen(row.nextDueDate);
  form.severity = text(row.severity) || 'medium';
  return form;
}

export function canSaveHealth(form: HealthForm): boolean {
  return form.studentId !== '' && form.title.trim() !== '';
}

/** The form as the service takes it; clearing "Next due" on an edit sends null, so the date goes. */
export function healthPayload(form: HealthForm, editing: Doc | null): Doc {
  const payload: Doc = {
    studentId: form.studentId,
    type: form.type,
    title: form.title.trim(),
    recordDate: form.recordDate,
    severity: form.severity,
  };
  for (const key of OPTIONAL_TEXTS) putOptional(payload, key, form[key], editing);
  putOptional(payload, 'nextDueDate', form.nextDueDate, editing);
  return payload;
}
