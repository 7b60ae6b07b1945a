// What the school-level state derives from the school settings document.
import { isEducationLevel, LEVEL_IDS, levelsTitle, type EducationLevel } from './levels';

export type SchoolSettingsDoc = Record<string, unknown>;

export const DEFAULT_ENABLED_LEVELS: readonly EducationLevel[] = LEVEL_IDS;
export const DEFAULT_LEVEL: EducationLevel = 'primary';

/** The settings shown until the command answers, and when it fails. */
export function placeholderSettings(now: Date = new Date()): SchoolSettingsDoc {
  return { orgId: '', enabledLevels: [...DEFAULT_ENABLED_LEVELS], defaultLevel: DEFAULT_LEVEL, updatedAt: now.toISOString() };
}

export function enabledLevelsOf(settings: SchoolSettingsDoc): EducationLevel[] {
  const raw = settings.enabledLevels;
  const levels = Array.isArray(raw) ? raw.filter(isEducationLevel) : [];
  return levels.length > 0 ? levels : [...DEFAULT_ENABLED_LEVELS];
}

export function defaultLevelOf(settings: SchoolSettingsDoc): EducationLevel {
  return isEducationLevel(settings.defaultLevel) ? settings.defaultLevel : DEFAULT_LEVEL;
}

/** The chosen level once new settings arrive: kept while enabled, else their default. */
export function chosenAfterLoad(chosen: EducationLevel, settings: SchoolSettingsDoc): EducationLevel {
  return enabledLevelsOf(settings).includes(chosen) ? chosen : defaultLevelOf(settings);
}

export function activeLevelOf(chosen: EducationLevel, settings: SchoolSettingsDoc): EducationLevel {
  return enabledLevelsOf(settings).includes(chosen) ? chosen : defaultLevelOf(settings);
}

export function institutionTitleOf(settings: SchoolSettingsDoc): string {
  const name = settings.institutionName;
  if (typeof name === 'string' && name !== '') return name;
  return levelsTitle(enabledLevelsOf(settings));
}
