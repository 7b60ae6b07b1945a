// The organisation theme kept in the web view's storage; the interface reads
// only its dark-mode flag to pick the light or dark palette.
export const ORG_THEME_KEY = 'qz-org-theme';

export function themeModeFromStored(raw: string | null | undefined): 'light' | 'dark' {
  if (!raw) return 'light';
  try {
    const parsed: unknown = JSON.parse(raw);
    if (parsed && typeof parsed === 'object' && (parsed as { darkMode?: unknown }).darkMode === true) {
      return 'dark';
    }
  } catch {
    // unreadable text counts as no stored theme
  }
  return 'light';
}
