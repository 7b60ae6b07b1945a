'use client';

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { errorText } from '@/lib/bridge';
import { developerGetSettings, overridesResolveOrDefault, type DeveloperSettings } from '@/lib/api/developer';
import { THEME_DEFAULT_CONTENT, THEME_PATH } from '@/lib/developer/overrides';
import { runBootstrapScript, runModuleHooks, stopDeveloperRuntime } from '@/lib/developer/runtime';
import { applyOrgTheme } from '@/lib/org-theme';

export interface DeveloperRuntime {
  loading: boolean;
  settings: DeveloperSettings | null;
  devModeEnabled: boolean;
  lastError: string | null;
  refresh: () => Promise<void>;
  runModuleHook: (moduleName: string) => void;
}

const OUTSIDE: DeveloperRuntime = {
  loading: false,
  settings: null,
  devModeEnabled: false,
  lastError: null,
  refresh: async () => {},
  runModuleHook: () => {},
};

const Runtime = createContext<DeveloperRuntime | null>(null);

export function useDeveloperRuntime(): DeveloperRuntime {
  return useContext(Runtime) ?? OUTSIDE;
}

/** Applies the organisation's "ui/theme.json" (its primaryColor); any failure leaves the colour as it was. */
export async function applyThemeOverride(): Promise<void> {
  try {
    const answer = await overridesResolveOrDefault(THEME_PATH, THEME_DEFAULT_CONTENT);
    const loose = answer as { data?: { content?: unknown }; content?: unknown } | null;
    const content = loose?.data?.content ?? loose?.content;
    if (typeof content !== 'string' || content === '') return;
    const theme = JSON.parse(content) as { primaryColor?: unknown; darkMode?: unknown };
    applyOrgTheme({
      primaryColor: typeof theme?.primaryColor === 'string' ? theme.primaryColor : undefined,
      darkMode: theme?.darkMode === true,
    });
  } catch {
    // no theme override
  }
}

// Loads the organisation's developer settings and, while developer mode is on,
// applies the theme override and runs the bootstrap script in its sandbox.
export function DeveloperRuntimeProvider({ orgId, children }: { orgId?: string | null; children: ReactNode }) {
  const [loading, setLoading] = useState(true);
  const [settings, setSettings] = useState<DeveloperSettings | null>(null);
  const [lastError, setLastError] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    if (!orgId) {
      setSettings(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    try {
      const answer = await developerGetSettings(orgId);
      if (!answer || !answer.success || !answer.data) {
        setLastError(answer?.error || 'Failed to load developer settings');
        setSettings(null);
      } else {
        setSettings(answer.data);
        setLastError(null);
      }
    } catch (e) {
      setLastError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, [orgId]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // Another organisation's code never outlives its organisation in this window.
  useEffect(() => () => stopDeveloperRuntime(), [orgId]);

  const devModeEnabled = settings?.devModeEnabled === true;
  const script = settings?.bootstrapScript;
  const variables = settings?.variables;
  useEffect(() => {
    if (!devModeEnabled) return;
    void applyThemeOverride();
    let live = true;
    void runBootstrapScript(typeof script === 'string' ? script : '', variables ?? {}).then((outcome) => {
      if (live && !outcome.ok && outcome.error !== 'Bootstrap superseded') {
        setLastError(outcome.error || 'Bootstrap script failed');
      }
    });
    return () => {
      live = false;
    };
  }, [devModeEnabled, script, variables]);

  const runModuleHook = useCallback(
    (moduleName: string) => {
      if (settings?.devModeEnabled === true) runModuleHooks(moduleName, settings.variables ?? {});
    },
    [settings],
  );

  const value = useMemo<DeveloperRuntime>(
    () => ({ loading, settings, devModeEnabled, lastError, refresh, runModuleHook }),
    [loading, settings, devModeEnabled, lastError, refresh, runModuleHook],
  );
  return <Runtime.Provider value={value}>{children}</Runtime.Provider>;
}
