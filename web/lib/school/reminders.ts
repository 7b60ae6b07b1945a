// Guardian reminders: one personalised message per active student of a level,
// and the links that open it in the chat, text-message or e-mail handler.
import { LEVELS, normalizeLevel, type EducationLevel } from './levels';
import { formatCount } from '@/lib/page-utils';
import { text, type Doc } from '@/lib/records/common';


export type Channel = 'whatsapp' | 'sms' | 'email';

export const DEFAULT_MESSAGE_TEMPLATE =
  'Hello {{guardianName}}, reminder regarding {{studentName}} ({{studentNumber}}) in {{className}}: {{customNote}}.';
export const DEFAULT_SUBJECT_TEMPLATE = 'School reminder: {{studentName}}';
export const DEFAULT_CUSTOM_NOTE = 'Please check your portal for details.';
export const PLACEHOLDERS = '{{guardianName}} {{studentName}} {{studentNumber}} {{className}} {{customNote}}';

export interface ReminderRow {
  student: Doc;
  message: string;
  subject: string;
  phone: string;
  email: string;
}

/** The counts above the list, written as the pages write counts ("Students: 1,594"). */
export function contactCounts(rows: readonly Pick<ReminderRow, 'phone' | 'email'>[]): string[] {
  return [
    `Students: ${formatCount(rows.length)}`,
    `With phone: ${formatCount(rows.filter((r) => r.phone !== '').length)}`,
    `With email: ${formatCount(rows.filter((r) => r.email !== '').length)}`,
  ];
}

/** Replaces each {{name}} by its value (nothing when unknown), then folds white space. */
export function fillTemplate(template: string, values: Readonly<Record<string, string>>): string {
  return template
    .replace(/\{\{(\w+)\}\}/g, (_, name: string) => (Object.prototype.hasOwnProperty.call(values, name) ? values[name] : ''))
    .replace(/\s+/g, ' ')
    .trim();
}

export function placeholderValues(student: Doc, level: EducationLevel, customNote: string): Record<string, string> {
  const guardian = text(student.guardianName).trim();
  const note = customNote.trim();
  return {
    guardianName: guardian !== '' ? guardian : LEVELS[level].guardianLabel,
    studentName: `${text(student.firstName)} ${text(student.lastName)}`.trim(),
    studentNumber: text(student.studentNumber) || 'N/A',
    className: text(student.className) || 'Unassigned class',
    customNote: note !== '' ? note : 'Please contact the school office.',
  };
}

/** The rows: active students of the level, in the answer's order. */
export function reminderRows(
  students: readonly Doc[],
  level: EducationLevel,
  templates: { message: string; subject: string; customNote: string },
): ReminderRow[] {
  return students
    .filter((s) => normalizeLevel(s.educationLevel) === level && s.status === 'active')
    .map((student) => {
      const values = placeholderValues(student, level, templates.customNote);
      return {
        student,
        message: fillTemplate(templates.message, values),
        subject: fillTemplate(templates.subject, values),
        phone: text(student.guardianPhone).replace(/[^\d+]/g, ''),
        email: text(student.guardianEmail).trim(),
      };
    });
}

export function hasContact(row: ReminderRow, channel: Channel): boolean {
  return channel === 'email' ? row.email !== '' : row.phone !== '';
}

export function reminderLink(row: ReminderRow, channel: Channel): string {
  const message = encodeURIComponent(row.message);
  if (channel === 'whatsapp') return `https://wa.me/${row.phone.replace(/\D/g, '')}?text=${message}`;
  if (channel === 'sms') return `sms:${row.phone}?body=${message}`;
  return `mailto:${row.email}?subject=${encodeURIComponent(row.subject)}&body=${message}`;
}

export function noContactWarning(channel: Channel): string {
  return `No ${channel} contact details found for the selected students.`;
}

/** The notice after a send: a success when every window opened, else a warning. */
export function sendNotice(channel: Channel, opened: number, tried: number): { severity: 'success' | 'warning'; text: string } {
  const head = `${channel.toUpperCase()} opened for `;
  if (opened === tried) return { severity: 'success', text: `${head}${opened} ${opened === 1 ? 'student' : 'students'}.` };
  return { severity: 'warning', text: `${head}${opened}/${tried}. Some popups may be blocked.` };
}
