// How the account menu names the signed-in user.
import type { SessionUser } from '@/lib/api/auth';

export function accountName(user: SessionUser | null | undefined): string {
  const name = user?.fullName || user?.username;
  return name ? name : 'User';
}

export function accountEmail(user: SessionUser | null | undefined): string {
  return user?.emailAddresses?.[0]?.emailAddress ?? '';
}

/** Two letters for an avatar without a picture. */
export function accountInitials(fullName: string | null | undefined, email: string | null | undefined): string {
  const words = (fullName ?? '').trim().split(/\s+/).filter((w) => w !== '');
  let initials: string;
  if (words.length >= 2) initials = Array.from(words[0])[0] + Array.from(words[1])[0];
  else if (words.length === 1) initials = Array.from(words[0]).slice(0, 2).join('');
  else initials = email ? (Array.from(email)[0] ?? 'U') : 'U';
  return initials.toUpperCase();
}
