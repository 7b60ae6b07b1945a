// The organisation theme remembered by this device ("qz-org-theme"): its brand
// colour, set as the root's "--qz-primary", and its dark-mode choice, which the
// application theme reads.
import { ORG_THEME_KEY } from './theme-mode';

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

export function saveOrgTheme(theme: OrgTheme): void {
  try {
    window.localStorage.setItem(ORG_THEME_KEY, JSON.stringify(theme));
  } catch {
    // storage unavailable: the theme still applies for this page
  }
  applyOrgTheme(theme);
}

/** Sets the brand colour when there is one; stores nothing and leaves the mode alone. */
export function applyOrgTheme(theme: OrgTheme): void {
  const color = theme.primaryColor;
  if (typeof color === 'string' && color !== '') document.documentElement.style.setProperty('--qz-primary', color);
}
