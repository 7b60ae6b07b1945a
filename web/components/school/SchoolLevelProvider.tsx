'use client';

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { schoolGetSettings } from '@/lib/api';
import {
  activeLevelOf,
  chosenAfterLoad,
  defaultLevelOf,
  enabledLevelsOf,
  institutionTitleOf,
  placeholderSettings,
  type SchoolSettingsDoc,
} from '@/lib/school/level-state';
import { LEVELS, type EducationLevel, type LevelDefinition } from '@/lib/school/levels';

export interface SchoolLevelState {
  settings: SchoolSettingsDoc;
  enabledLevels: EducationLevel[];
  defaultLevel: EducationLevel;
  activeLevel: EducationLevel;
  setActiveLevel: (level: EducationLevel) => void;
  institutionTitle: string;
  refreshSettings: () => Promise<void>;
  loading: boolean;
  /** The definition of the active level. */
  levelConfig: LevelDefinition;
}

const SchoolLevelContext = createContext<SchoolLevelState | null>(null);

// The school's levels as every school page sees them; each page holds its own.
export function SchoolLevelProvider({ children }: { children: ReactNode }) {
  const [settings, setSettings] = useState<SchoolSettingsDoc>(() => placeholderSettings());
  const [chosen, setChosen] = useState<EducationLevel>('primary');
  const [loading, setLoading] = useState(true);

  const refreshSettings = useCallback(async () => {
    try {
      const answer = await schoolGetSettings(null);
      if (answer.success && answer.data) {
        const next = answer.data as SchoolSettingsDoc;
        setSettings(next);
        setChosen((c) => chosenAfterLoad(c, next));
      }
    } catch {
      // the placeholder settings stay
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void refreshSettings();
  }, [refreshSettings]);

  const value = useMemo<SchoolLevelState>(() => {
    const activeLevel = activeLevelOf(chosen, settings);
    return {
      settings,
      enabledLevels: enabledLevelsOf(settings),
      defaultLevel: defaultLevelOf(settings),
      activeLevel,
      setActiveLevel: setChosen,
      institutionTitle: institutionTitleOf(settings),
      refreshSettings,
      loading,
      levelConfig: LEVELS[activeLevel],
    };
  }, [settings, chosen, refreshSettings, loading]);

  return <SchoolLevelContext.Provider value={value}>{children}</SchoolLevelContext.Provider>;
}

export function useSchoolLevel(): SchoolLevelState {
  const state = useContext(SchoolLevelContext);
  if (!state) throw new Error('useSchoolLevel must be used within SchoolLevelProvider');
  return state;
}
