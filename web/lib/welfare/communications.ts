// The communications page: kinds, tabs, statuses, the quick action of a row,
// the dialog's form and its payload. Nothing here delivers a message.
import { firstTen, putOptional, text, type Doc } from '@/lib/records/common';
import type { ChipColour } from './discipline';

export const COMMUNICATION_KINDS = [
  ['announcement', 'Announcement'],
  ['sms', 'SMS'],
  ['email', 'Email'],
  ['whatsapp', 'WhatsApp'],
  ['template', 'Template'],
] as const;

/** The tabs, their kinds and the header button of each. */
export const COMMUNICATION_TABS = [
  { kind: 'announcement', label: 'Announcements', button: 'New announcement' },
  { kind: 'sms', label: 'Bulk SMS', button: 'Compose SMS' },
  { kind: 'email', label: 'Email', button: 'Compose email' },
  { kind: 'template', label: 'Templates', button: 'New template' },
] as const;

export const COMMUNICATION_STATUSES = [
  ['draft', 'Draft'],
  ['scheduled', 'Scheduled'],
  ['published', 'Published'],
  ['sent', 'Sent'],
  ['archived', 'Archived'],
] as const;

export const COMMUNICATION_STATUS_COLOURS: Readonly<Record<string, ChipColour>> = {
  draft: 'default',
  scheduled: 'info',
  sent: 'success',
  published: 'success',
  archived: 'warning',
};

export const AUDIENCES = [
  ['all', 'All'],
  ['students', 'Students'],
  ['parents', 'Parents'],
  ['staff', 'Staff'],
  ['class', 'Class'],
] as const;

export function communicationKindLabel(kind: unknown): string {
  return COMMUNICATION_KINDS.find(([v]) => v === kind)?.[1] ?? text(kind);
}

export function communicationSearchFields(row: Doc): unknown[] {
  return [row.title, row.body, communicationKindLabel(row.kind)];
}

/** The "Updated" cell: the calendar date of the last change, else of the creation. */
export function updatedText(row: Doc): string {
  return firstTen(row.updatedAt) || firstTen(row.createdAt);
}

/** A draft or scheduled record can be published (announcements) or marked sent (the rest). */
export function deliveryAction(row: Doc): { label: string; status: string } | null {
  if (row.status !== 'draft' && row.status !== 'scheduled') return null;
  return row.kind === 'announcement' ? { label: 'Publish', status: 'published' } : { label: 'Mark sent', status: 'sent' };
}

export interface CommunicationForm {
  title: string;
  kind: string;
  status: string;
  audience: string;
  body: string;
  channel: string;
  scheduledAt: string;
  classId: string;
  className: string;
  notes: string;
}

export function newCommunicationForm(kind: string): CommunicationForm {
  return {
    title: '',
    kind,
    status: 'draft',
    audience: 'all',
    body: '',
    channel: kind === 'announcement' ? 'in-app' : kind,
    scheduledAt: '',
    classId: '',
    className: '',
    notes: '',
  };
}

export function communicationFormFrom(row: Doc): CommunicationForm {
  return {
    title: text(row.title),
    kind: text(row.kind),
    status: text(row.status),
    audience: text(row.audience),
    body: text(row.body),
    channel: text(row.channel),
    scheduledAt: text(row.scheduledAt).slice(0, 16),
    classId: text(row.classId),
    className: text(row.className),
    notes: text(row.notes),
  };
}

export function canSaveCommunication(form: CommunicationForm): boolean {
  return form.title.trim() !== '';
}

/** The form as the service takes it; the class goes with its loaded name whatever the audience. */
export function communicationPayload(form: CommunicationForm, classes: readonly Doc[], editing: Doc | null): Doc {
  const payload: Doc = { title: form.title.trim(), kind: form.kind, status: form.status, audience: form.audience };
  for (const key of ['body', 'channel', 'notes'] as const) putOptional(payload, key, form[key], editing);
  // The schedule is stored as typed: a local date and time without a zone.
  putOptional(payload, 'scheduledAt', form.scheduledAt, editing, false);
  putOptional(payload, 'classId', form.classId, editing, false);
  const klass = form.classId ? classes.find((c) => c._id === form.classId) : undefined;
  putOptional(payload, 'className', klass ? text(klass.name) : '', editing, false);
  return payload;
}
