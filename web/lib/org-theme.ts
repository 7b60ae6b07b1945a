// The organisation theme this device remembers (brand colour and dark-mode
// choice) and the one thing applying it does: set the root's --qz-primary.
import { ORG_THEME_KEY } from '@/lib/theme-mode';

export interface OrgTheme {
  primaryColor?: string;
  darkMode?: boolean;
}

export function loadOrgTheme(): OrgTheme {
  try {
    const raw = window.localStorage.getItem(ORG_THEME_KEY);
    if (!raw) return {};
    const parsed: unknown = JSON.parse(raw);
    return parsed && typeof parsed === 'object' ? (parsed as OrgTheme) : {};
  } catch {
    return {};
  }
}

export function applyOrgTheme(theme: OrgTheme): void {
  if (typeof theme.primaryColor === 'string' && theme.primaryColor !== '') {
    document.documentElement.style.setProperty('--qz-primary', theme.primaryColor);
  }
}

export function saveOrgTheme(theme: OrgTheme): void {
  window.localStorage.setItem(ORG_THEME_KEY, JSON.stringify(theme));
  applyOrgTheme(theme);
}
