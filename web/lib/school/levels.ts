// The education-level model the school pages share: the three levels, their
// labels, the normaliser and the titles made from a list of enabled levels.

export type EducationLevel = 'primary' | 'high_school' | 'tertiary';

/** The three levels, always in this order. */
export const LEVEL_IDS: readonly EducationLevel[] = ['primary', 'high_school', 'tertiary'];

export interface LevelDefinition {
  id: EducationLevel;
  label: string;
  shortLabel: string;
  tagline: string;
  classLabel: string;
  classPlural: string;
  gradeLabel: string;
  guardianLabel: string;
  roomLabel: string;
  teacherLabel: string;
  studentLabel: string;
  gradeSuggestions: readonly string[];
  accent: string;
}

export const LEVELS: Readonly<Record<EducationLevel, LevelDefinition>> = {
  primary: {
    id: 'primary',
    label: 'Primary school',
    shortLabel: 'Primary',
    tagline: 'Foundation phase through upper primary',
    classLabel: 'Class',
    classPlural: 'Classes',
    gradeLabel: 'Grade',
    guardianLabel: 'Parent / guardian',
    roomLabel: 'Classroom',
    teacherLabel: 'Class teacher',
    studentLabel: 'Learner',
    gradeSuggestions: ['Grade 1', 'Grade 2', 'Grade 3', 'Grade 4', 'Grade 5', 'Grade 6', 'Grade 7'],
    accent: '#2e7d32',
  },
  high_school: {
    id: 'high_school',
    label: 'High school',
    shortLabel: 'High school',
    tagline: 'O-Level and A-Level streams',
    classLabel: 'Form',
    classPlural: 'Forms',
    gradeLabel: 'Form / stream',
    guardianLabel: 'Parent / guardian',
    roomLabel: 'Room',
    teacherLabel: 'Form teacher',
    studentLabel: 'Student',
    gradeSuggestions: ['Form 1', 'Form 2', 'Form 3', 'Form 4', 'Lower 6', 'Upper 6'],
    accent: '#1565c0',
  },
  tertiary: {
    id: 'tertiary',
    label: 'Tertiary',
    shortLabel: 'Tertiary',
    tagline: 'College, polytechnic & university programmes',
    classLabel: 'Programme',
    classPlural: 'Programmes',
    gradeLabel: 'Year / level',
    guardianLabel: 'Sponsor / next of kin',
    roomLabel: 'Campus / block',
    teacherLabel: 'Programme coordinator',
    studentLabel: 'Student',
    gradeSuggestions: ['Year 1', 'Year 2', 'Year 3', 'Year 4', 'Semester 1', 'Semester 2'],
    accent: '#6a1b9a',
  },
};

export function isEducationLevel(value: unknown): value is EducationLevel {
  return typeof value === 'string' && (LEVEL_IDS as readonly string[]).includes(value);
}

/** A level id as stored or sent; anything else is the fallback. */
export function normalizeLevel(value: unknown, fallback: EducationLevel = 'primary'): EducationLevel {
  return isEducationLevel(value) ? value : fallback;
}

export function levelDefinition(level: unknown): LevelDefinition {
  return LEVELS[normalizeLevel(level)];
}

const DOT = ' \u00b7 ';

/** The title of a school known only by its levels. */
export function levelsTitle(levels: readonly EducationLevel[]): string {
  if (levels.length === 0) return 'School management';
  if (levels.length === 1) return LEVELS[levels[0]].label;
  if (levels.length === 2) return levels.map((l) => LEVELS[l].shortLabel).join(DOT);
  return LEVEL_IDS.map((l) => LEVELS[l].shortLabel).join(DOT);
}

/** The students page header's scope: all three, the one school's title, or a count. */
export function scopeText(levels: readonly EducationLevel[], institutionTitle: string): string {
  if (levels.length === 3) return 'Primary, high school & tertiary';
  if (levels.length === 1) return institutionTitle;
  return `${levels.length} education levels`;
}

/** The level picker's caption: the tagline before its first dash, trimmed, at most 28 characters. */
export function pickerCaption(level: EducationLevel): string {
  return LEVELS[level].tagline.split('\u2014')[0].trim().slice(0, 28);
}

/**
 * Toggles one level of the enabled list (removed, or appended at the end).
 * The last level cannot be removed (null); a default that is no longer
 * enabled moves to the first remaining level.
 */
export function toggleLevel(
  enabled: readonly EducationLevel[],
  defaultLevel: EducationLevel,
  level: EducationLevel,
): { enabledLevels: EducationLevel[]; defaultLevel: EducationLevel } | null {
  const next = enabled.includes(level) ? enabled.filter((l) => l !== level) : [...enabled, level];
  if (next.length === 0) return null;
  return { enabledLevels: next, defaultLevel: next.includes(defaultLevel) ? defaultLevel : next[0] };
}
