'use client';

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import CssBaseline from '@mui/material/CssBaseline';
import { ThemeProvider } from '@mui/material/styles';
import { ORG_THEME_KEY, themeModeFromStored } from '@/lib/theme-mode';
import { createAppTheme, type ThemeMode } from './theme';

// The interface's theme with its baseline styles. The pre-rendered pages are
// light; the stored organisation theme may switch to dark once the page runs,
// and a change of that key made by another window follows.
export default function AppTheme({ children }: { children: ReactNode }) {
  const [mode, setMode] = useState<ThemeMode>('light');

  useEffect(() => {
    setMode(themeModeFromStored(readStoredTheme()));
    const onStorage = (event: StorageEvent) => {
      if (event.key === ORG_THEME_KEY && event.newValue !== event.oldValue) {
        setMode(themeModeFromStored(event.newValue));
      }
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);

  const theme = useMemo(() => createAppTheme(mode), [mode]);
  return (
    <ThemeProvider theme={theme}>
      <CssBaseline />
      {children}
    </ThemeProvider>
  );
}

function readStoredTheme(): string | null {
  try {
    return window.localStorage.getItem(ORG_THEME_KEY);
  } catch {
    return null;
  }
}
