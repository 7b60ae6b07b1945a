// The graduation page: statuses and their colours, the step each row offers on
// the way to graduation, the dialog's form and the payload it sends.
import { firstTen, putOptional, recordStudentName, text, type Doc } from '@/lib/records/common';
import type { ChipColour } from '@/lib/welfare/discipline';

export const GRADUATION_STATUSES = [
  ['eligible', 'Eligible'],
  ['pending_clearance', 'Pending clearance'],
  ['cleared', 'Cleared'],
  ['graduated', 'Graduated'],
  ['deferred', 'Deferred'],
] as const;

export const GRADUATION_STATUS_COLOURS: Readonly<Record<string, ChipColour>> = {
  eligible: 'info',
  pending_clearance: 'warning',
  cleared: 'success',
  graduated: 'success',
  deferred: 'error',
};

export function graduationStatusLabel(status: unknown): string {
  return GRADUATION_STATUSES.find(([v]) => v === status)?.[1] ?? text(status);
}

/** The next step of a row: eligible to clearance, clearance to cleared, cleared to graduated. */
export function nextStep(row: Doc): { label: string; status: string } | null {
  if (row.status === 'eligible') return { label: 'Start clearance', status: 'pending_clearance' };
  if (row.status === 'pending_clearance') return { label: 'Clear', status: 'cleared' };
  if (row.status === 'cleared') return { label: 'Graduate', status: 'graduated' };
  return null;
}

export function graduationSearchFields(row: Doc): unknown[] {
  return [recordStudentName(row), row.studentNumber, row.program, row.certificateNumber];
}

export interface GraduationForm {
  studentId: string;
  status: string;
  program: string;
  ceremonyDate: string;
  certificateNumber: string;
  gownSize: string;
  clearanceNotes: string;
  notes: string;
}

const TEXTS = ['certificateNumber', 'gownSize', 'clearanceNotes', 'notes'] as const;

export function newGraduationForm(): GraduationForm {
  return { studentId: '', status: 'eligible', program: '', ceremonyDate: '', certificateNumber: '', gownSize: '', clearanceNotes: '', notes: '' };
}

export function graduationFormFrom(row: Doc): GraduationForm {
  return {
    studentId: text(row.studentId),
    status: text(row.status) || 'eligible',
    program: text(row.program),
    ceremonyDate: firstTen(row.ceremonyDate),
    certificateNumber: text(row.certificateNumber),
    gownSize: text(row.gownSize),
    clearanceNotes: text(row.clearanceNotes),
    notes: text(row.notes),
  };
}

/** A candidate needs a student (an edited one has its own). */
export const canSaveGraduation = (form: GraduationForm): boolean => form.studentId !== '';

export function graduationPayload(form: GraduationForm, level: string | null, editing: Doc | null): Doc {
  const payload: Doc = { studentId: form.studentId, status: form.status };
  putOptional(payload, 'program', form.program, editing);
  putOptional(payload, 'ceremonyDate', form.ceremonyDate, editing);
  for (const key of TEXTS) putOptional(payload, key, form[key], editing);
  if (level) payload.educationLevel = level;
  return payload;
}
