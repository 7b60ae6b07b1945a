// The admissions page's rules: the statuses with their chips, the actions a row
// offers, the search, and the application form with the input it sends.
import { searchRows, text, type Doc } from '@/lib/records/common';

export type ChipColour = 'default' | 'info' | 'success' | 'error' | 'warning' | 'primary';

export interface ApplicationStatus {
  id: string;
  label: string;
  colour: ChipColour;
}

/** The statuses, in the order of the status filter. */
export const APPLICATION_STATUSES: readonly ApplicationStatus[] = [
  { id: 'pending', label: 'Pending', colour: 'default' },
  { id: 'interview', label: 'Interview', colour: 'info' },
  { id: 'accepted', label: 'Accepted', colour: 'success' },
  { id: 'rejected', label: 'Rejected', colour: 'error' },
  { id: 'waitlisted', label: 'Waitlisted', colour: 'warning' },
  { id: 'enrolled', label: 'Enrolled', colour: 'primary' },
];

/** A status's chip; an unknown status shows its raw value on a neutral chip. */
export function statusChip(status: unknown): { label: string; colour: ChipColour } {
  const known = APPLICATION_STATUSES.find((s) => s.id === status);
  if (known) return { label: known.label, colour: known.colour };
  return { label: typeof status === 'string' ? status : String(status ?? ''), colour: 'default' };
}

export type RowAction = 'accept' | 'reject' | 'enrol' | 'edit' | 'delete';

/** The buttons of one application's row. */
export function rowActions(status: unknown): RowAction[] {
  if (status === 'enrolled') return [];
  const decide: RowAction[] = status === 'pending' || status === 'interview' || status === 'waitlisted' ? ['accept', 'reject'] : [];
  const enrol: RowAction[] = status === 'accepted' ? ['enrol'] : [];
  return [...decide, ...enrol, 'edit', 'delete'];
}


/** What the search looks in: the application's number, names and guardian. */
export const applicationFields = (a: Doc) => [a.applicationNumber, a.firstName, a.lastName, a.guardianName];

/** The applications whose number, names or guardian hold the query (trimmed, any case). */
export const searchApplications = (list: readonly Doc[], query: string): Doc[] => searchRows(list, query, applicationFields);

export interface ApplicationForm {
  firstName: string;
  lastName: string;
  dateOfBirth: string;
  gender: string;
  guardianName: string;
  guardianPhone: string;
  guardianEmail: string;
  previousSchool: string;
  programApplied: string;
  status: string;
  interviewDate: string;
  notes: string;
}

const FORM_KEYS = [
  'firstName',
  'lastName',
  'dateOfBirth',
  'gender',
  'guardianName',
  'guardianPhone',
  'guardianEmail',
  'previousSchool',
  'programApplied',
  'status',
  'interviewDate',
  'notes',
] as const satisfies readonly (keyof ApplicationForm)[];

export const EMPTY_APPLICATION_FORM: Readonly<ApplicationForm> = {
  firstName: '',
  lastName: '',
  dateOfBirth: '',
  gender: '',
  guardianName: '',
  guardianPhone: '',
  guardianEmail: '',
  previousSchool: '',
  programApplied: '',
  status: 'pending',
  interviewDate: '',
  notes: '',
};

/** The form of a stored application; dates by their first ten characters. */
export function applicationFormFrom(doc: Doc): ApplicationForm {
  const form = { ...EMPTY_APPLICATION_FORM };
  for (const k of FORM_KEYS) form[k] = text(doc[k]);
  form.dateOfBirth = form.dateOfBirth.slice(0, 10);
  form.interviewDate = form.interviewDate.slice(0, 10);
  if (form.status === '') form.status = 'pending';
  return form;
}

export function canSaveApplication(form: ApplicationForm): boolean {
  return form.firstName.trim() !== '' && form.lastName.trim() !== '';
}

/**
 * What a save sends: every field as it stands, the active level, and the status
 * ("pending" for a new application). An empty gender or interview date is left
 * out of a new application and cleared (null) on an edit.
 */
export function applicationInput(form: ApplicationForm, educationLevel: string, editing: boolean): Doc {
  const input: Doc = {};
  for (const k of FORM_KEYS) input[k] = form[k];
  for (const k of ['gender', 'interviewDate'] as const) {
    if (form[k] !== '') continue;
    if (editing) input[k] = null;
    else delete input[k];
  }
  input.educationLevel = educationLevel;
  input.status = editing ? form.status : 'pending';
  return input;
}

/** The statuses the edit dialog offers; "enrolled" only to an enrolled application. */
export function dialogStatuses(current: string): string[] {
  const base = ['pending', 'interview', 'waitlisted', 'accepted', 'rejected'];
  return current === 'enrolled' ? [...base, 'enrolled'] : base;
}

export const capitalised = (s: string) => (s === '' ? s : s[0].toUpperCase() + s.slice(1));
