// The alumni page: its three tabs and kinds, employment statuses, the dialog's
// form by kind and the payload it sends for the active education level.
import { firstTen, localToday, putOptional, text, typedNumber, type Doc } from '@/lib/records/common';
import type { ChipColour } from '@/lib/welfare/discipline';

export type AlumniKind = 'profile' | 'event' | 'donation';

/** The tabs, their kinds and the header button of each. */
export const ALUMNI_TABS = [
  { kind: 'profile', label: 'Directory', button: 'Add alumni' },
  { kind: 'event', label: 'Events', button: 'Add event' },
  { kind: 'donation', label: 'Donations', button: 'Record donation' },
] as const;

export const EMPLOYMENT_STATUSES = [
  ['employed', 'Employed'],
  ['self_employed', 'Self-employed'],
  ['studying', 'Studying'],
  ['unemployed', 'Unemployed'],
  ['unknown', 'Unknown'],
] as const;

export const EMPLOYMENT_COLOURS: Readonly<Record<string, ChipColour>> = {
  employed: 'success',
  self_employed: 'success',
  studying: 'info',
  unemployed: 'warning',
};

export function employmentLabel(status: unknown): string {
  return EMPLOYMENT_STATUSES.find(([v]) => v === status)?.[1] ?? (text(status) || 'Unknown');
}

export function alumniSearchFields(row: Doc): unknown[] {
  return [[row.firstName, row.lastName, row.donorName, row.title].map(text).join(' '), row.program, row.employer, row.email];
}

/** The line under an alumnus's employment: the job title and the employer. */
export function jobLine(row: Doc): string {
  return [text(row.jobTitle), text(row.employer)].filter((t) => t !== '').join(' \u00b7 ');
}

/** The contact of an alumnus: the e-mail, else the phone. */
export const contactOf = (row: Doc): string => text(row.email) || text(row.phone);

/** A donation's amount as shown: the stored number, 0 without one. */
export const amountOf = (row: Doc): number => (typeof row.amount === 'number' && Number.isFinite(row.amount) ? row.amount : 0);

export const donorOf = (row: Doc): string => text(row.donorName) || 'Anonymous';

const TEXTS = ['firstName', 'lastName', 'program', 'employer', 'jobTitle', 'email', 'phone', 'title', 'location', 'donorName', 'notes'] as const;

export interface AlumniForm {
  kind: string;
  firstName: string;
  lastName: string;
  /** A number for a new profile; the typed text once the field is changed. */
  graduationYear: number | string;
  program: string;
  employmentStatus: string;
  employer: string;
  jobTitle: string;
  email: string;
  phone: string;
  title: string;
  eventDate: string;
  location: string;
  donationDate: string;
  donorName: string;
  amount: string;
  notes: string;
}

const blank: Omit<AlumniForm, 'kind'> = {
  firstName: '',
  lastName: '',
  graduationYear: '',
  program: '',
  employmentStatus: 'unknown',
  employer: '',
  jobTitle: '',
  email: '',
  phone: '',
  title: '',
  eventDate: '',
  location: '',
  donationDate: '',
  donorName: '',
  amount: '',
  notes: '',
};

export function newAlumniForm(kind: AlumniKind, now: Date = new Date()): AlumniForm {
  if (kind === 'event') return { ...blank, kind, eventDate: localToday(now) };
  if (kind === 'donation') return { ...blank, kind, amount: '0', donationDate: localToday(now) };
  return { ...blank, kind, graduationYear: now.getFullYear() };
}

export function alumniFormFrom(row: Doc): AlumniForm {
  const year = row.graduationYear;
  return {
    kind: text(row.kind) || 'profile',
    firstName: text(row.firstName),
    lastName: text(row.lastName),
    graduationYear: typeof year === 'number' && Number.isFinite(year) ? year : text(year),
    program: text(row.program),
    employmentStatus: text(row.employmentStatus) || 'unknown',
    employer: text(row.employer),
    jobTitle: text(row.jobTitle),
    email: text(row.email),
    phone: text(row.phone),
    title: text(row.title),
    eventDate: firstTen(row.eventDate),
    location: text(row.location),
    donationDate: firstTen(row.donationDate),
    donorName: text(row.donorName),
    amount: typeof row.amount === 'number' && Number.isFinite(row.amount) ? String(row.amount) : '',
    notes: text(row.notes),
  };
}

/** The kind the dialog shows fields for: a profile unless the form is an event or a donation. */
export const formKind = (form: AlumniForm): AlumniKind =>
  form.kind === 'event' || form.kind === 'donation' ? form.kind : 'profile';

/** What each kind needs: a profile both names, an event a title, a donation an amount above 0. */
export function canSaveAlumni(form: AlumniForm): boolean {
  const kind = formKind(form);
  if (kind === 'event') return form.title.trim() !== '';
  if (kind === 'donation') return (typedNumber(form.amount) ?? 0) > 0;
  return form.firstName.trim() !== '' && form.lastName.trim() !== '';
}

export function alumniPayload(form: AlumniForm, tabKind: AlumniKind, level: string | null, editing: Doc | null): Doc {
  const payload: Doc = { kind: form.kind || tabKind };
  for (const key of TEXTS) putOptional(payload, key, form[key], editing);
  if (formKind(form) === 'profile') payload.employmentStatus = form.employmentStatus;
  putOptional(payload, 'eventDate', form.eventDate, editing);
  putOptional(payload, 'donationDate', form.donationDate, editing);
  const amount = typedNumber(form.amount);
  if (amount !== null) payload.amount = amount;
  if (typeof form.graduationYear === 'number') payload.graduationYear = form.graduationYear;
  else putOptional(payload, 'graduationYear', form.graduationYear, editing);
  if (level) payload.educationLevel = level;
  return payload;
}
