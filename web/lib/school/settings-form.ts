// The school settings tab's form: its defaults, filling it from the stored
// settings, the one-main-campus and one-current-period rules, and the save.
import { LEVEL_IDS, type EducationLevel } from './levels';
import { text, type Doc } from '@/lib/records/common';

export interface Campus {
  _id?: string;
  name: string;
  address: string;
  phone: string;
  isMain: boolean;
}

export interface CalendarPeriod {
  _id?: string;
  name: string;
  startDate: string;
  endDate: string;
  isCurrent: boolean;
}

export interface SettingsForm {
  enabledLevels: EducationLevel[];
  defaultLevel: EducationLevel;
  institutionName: string;
  address: string;
  phone: string;
  email: string;
  accreditationNumber: string;
  currency: string;
  timezone: string;
  gradingSystem: string;
  termStructure: string;
  campuses: Campus[];
  academicCalendar: CalendarPeriod[];
}

export const DEFAULT_SETTINGS_FORM: SettingsForm = {
  enabledLevels: [...LEVEL_IDS],
  defaultLevel: 'primary',
  institutionName: '',
  address: '',
  phone: '',
  email: '',
  accreditationNumber: '',
  currency: 'USD',
  timezone: 'Africa/Harare',
  gradingSystem: 'percentage',
  termStructure: 'terms',
  campuses: [],
  academicCalendar: [],
};

export const CURRENCIES = ['USD', 'ZWL', 'ZAR', 'GBP'] as const;
export const TIMEZONES = ['Africa/Harare', 'Africa/Johannesburg', 'UTC'] as const;
export const GRADING_SYSTEMS: readonly { label: string; value: string }[] = [
  { label: 'Percentage', value: 'percentage' },
  { label: 'Letter grades', value: 'letter' },
  { label: 'GPA (4.0)', value: 'gpa_4' },
  { label: 'GPA (5.0)', value: 'gpa_5' },
];
export const TERM_STRUCTURES: readonly { label: string; value: string }[] = [
  { label: 'Terms', value: 'terms' },
  { label: 'Semesters', value: 'semesters' },
  { label: 'Trimesters', value: 'trimesters' },
];


function campusFrom(v: unknown): Campus {
  const d = (v && typeof v === 'object' ? v : {}) as Doc;
  const c: Campus = { name: text(d.name), address: text(d.address), phone: text(d.phone), isMain: d.isMain === true };
  if (typeof d._id === 'string') c._id = d._id;
  return c;
}

function periodFrom(v: unknown): CalendarPeriod {
  const d = (v && typeof v === 'object' ? v : {}) as Doc;
  const p: CalendarPeriod = {
    name: text(d.name),
    startDate: text(d.startDate).slice(0, 10),
    endDate: text(d.endDate).slice(0, 10),
    isCurrent: d.isCurrent === true,
  };
  if (typeof d._id === 'string') p._id = d._id;
  return p;
}

/** The form from the stored settings: a missing key keeps its default. */
export function formFromSettings(settings: Doc | undefined | null): SettingsForm {
  const form: SettingsForm = { ...DEFAULT_SETTINGS_FORM, campuses: [], academicCalendar: [] };
  if (!settings) return form;
  if (Array.isArray(settings.enabledLevels)) form.enabledLevels = settings.enabledLevels as EducationLevel[];
  if (typeof settings.defaultLevel === 'string') form.defaultLevel = settings.defaultLevel as EducationLevel;
  for (const key of [
    'institutionName',
    'address',
    'phone',
    'email',
    'accreditationNumber',
    'currency',
    'timezone',
    'gradingSystem',
    'termStructure',
  ] as const) {
    if (typeof settings[key] === 'string') form[key] = settings[key] as string;
  }
  if (Array.isArray(settings.campuses)) form.campuses = settings.campuses.map(campusFrom);
  if (Array.isArray(settings.academicCalendar)) form.academicCalendar = settings.academicCalendar.map(periodFrom);
  return form;
}

/** Sets one entry's flag; switching it on switches it off on every other entry. */
export function setExclusive<T extends object, K extends keyof T>(list: readonly T[], index: number, key: K, on: boolean): T[] {
  return list.map((entry, i) => {
    if (i === index) return { ...entry, [key]: on };
    if (on && entry[key]) return { ...entry, [key]: false };
    return entry;
  });
}

export function newCampus(): Campus {
  return { name: '', address: '', phone: '', isMain: false };
}

/** A new period: the first of January to the thirtieth of April of this year. */
export function newPeriod(now: Date = new Date()): CalendarPeriod {
  const year = now.getFullYear();
  return { name: '', startDate: `${year}-01-01`, endDate: `${year}-04-30`, isCurrent: false };
}

/** The whole form as the update command's input. */
export function settingsInput(form: SettingsForm): Doc {
  return {
    enabledLevels: form.enabledLevels,
    defaultLevel: form.defaultLevel,
    institutionName: form.institutionName,
    address: form.address,
    phone: form.phone,
    email: form.email,
    accreditationNumber: form.accreditationNumber,
    currency: form.currency,
    timezone: form.timezone,
    gradingSystem: form.gradingSystem,
    termStructure: form.termStructure,
    campuses: form.campuses,
    academicCalendar: form.academicCalendar,
  };
}

/** The message beside the save button after an answer. */
export function saveMessage(answer: { success?: boolean; error?: string } | null | undefined): string {
  if (answer?.success) return 'Settings saved.';
  return answer?.error || 'Failed to save';
}

/** A message that says "saved" is a success. */
export function isSuccessMessage(message: string): boolean {
  return message.includes('saved');
}
