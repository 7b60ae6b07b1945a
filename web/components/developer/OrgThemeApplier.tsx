'use client';

import { useEffect } from 'react';
import { applyOrgTheme, loadOrgTheme } from '@/lib/org-theme';

/** Applies the theme this device remembers, once when mounted. */
export default function OrgThemeApplier() {
  useEffect(() => {
    applyOrgTheme(loadOrgTheme());
  }, []);
  return null;
}
