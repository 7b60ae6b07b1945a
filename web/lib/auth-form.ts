// The order and badges of the profiles on the sign-in screen, and the rule of a new password.
import type { PublicProfile } from '@/lib/api/auth';

const NOT_RECENT = 999;

/** Most recently used first, then by display name. */
export function orderProfiles(profiles: readonly PublicProfile[], recent: readonly string[]): PublicProfile[] {
  const rank = (id: string) => {
    const i = recent.indexOf(id);
    return i < 0 ? NOT_RECENT : i;
  };
  return [...profiles].sort(
    (a, b) => rank(a.id) - rank(b.id) || (a.displayName ?? '').localeCompare(b.displayName ?? ''),
  );
}

export type ProfileBadge = 'Last active' | 'Recent' | null;

export function profileBadge(id: string, currentId: string | null | undefined, recent: readonly string[]): ProfileBadge {
  if (currentId && id === currentId) return 'Last active';
  if (recent[0] === id) return 'Recent';
  return null;
}

/** What a profile row shows under the name: the company, else the user name, else the e-mail. */
export function profileRowDetail(p: PublicProfile): string {
  return p.companyName || p.username || p.email;
}

/** What a profile tile shows under the name: "@" and the user name, else the e-mail. */
export function profileTileDetail(p: PublicProfile): string {
  return p.username ? '@' + p.username : p.email;
}

/** The fewest characters a new password (signing up or joining) may have. */
export const MIN_PASSWORD_LENGTH = 8;

/** Why a new password cannot be used, or null; existing accounts sign in with what they have. */
export function newPasswordError(password: string): string | null {
  return [...password].length < MIN_PASSWORD_LENGTH ? `Password must be at least ${MIN_PASSWORD_LENGTH} characters` : null;
}
